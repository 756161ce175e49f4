/*
 * Works out the radii, angles and path of contact of a gear pair in one pass, then verifies them
 * on request. The module and tip data are either taken as given or derived from the two pitch
 * radii, and the contact lengths and remaining angles then follow from formulas common to both
 * cases. Verification comes last and reads the finished values, first the centre distance and then
 * the teeth. A failure is printed and flagged through level, but it changes no result.
 */
#include "gear_geometry.h"

#include <cmath>

#include "korcore.h"

namespace {

// The text is passed through "%s", so a percent sign in it would print as it stands.
void Say(const char* text) { KorFprintf(stderr, "%s", text); }

// The first three checks are independent; a failure of the third ends the checks.
// Returns 1 when the checks may go on.
int CheckCentreDistance(double aw, double ra1, double ra2, double rb1, double rb2, double rw1,
                        int* level) {
  // With the axes further apart than the sum of the tip radii, the tip circles do not meet and the
  // teeth cannot touch.
  if (aw > ra1 + ra2) {
    Say("\nYou have to verify:");
    KorFprintf(stderr, "\n  working centre distance  < sum of the gears tip radius: %f < %f", aw,
               ra1 + ra2);
    Say("\n  INCREASE gears tip radius");
    Say("\n  OR DECREASE working centre distance ");
    *level = 2;
  }
  // Overlapping base circles have no common inner tangent, and that tangent is the line of action
  // of involute teeth.
  if (rb1 + rb2 > aw) {
    Say("\nYou have to verify:");
    KorFprintf(stderr, "\n  working centre distance  < sum of the gears base radius: %f < %f",
               rb1 + rb2, aw);
    Say("\n  DECREASE gears pitch radius or number of theeth or normal module ");
    Say("\n  OR INCREASE working centre distance ");
    *level = 2;
  }
  // With given-module teeth rw2 is aw - rw1, so a pitch radius above the centre distance makes it
  // negative and the teeth checks would have nothing meaningful to compare.
  if (rw1 > aw) {
    Say("\nYou have to verify:");
    KorFprintf(stderr, "\n  working centre distance < local gear working pitch radius: %f < %f",
               rw1, aw);
    Say("\n  DECREASE local gear working pitch radius ");
    Say("\n  OR INCREASE working centre distance ");
    *level = 2;
    return 0;
  }
  return 1;
}

// A "You have to verify" report: the comparison with its two values and two remedies.
void Verify(const char* comparison, double a, double b, const char* first, const char* second) {
  Say("\nYou have to verify:");
  // The comparison text is itself the format, so it must hold exactly two conversions for a
  // double, filled by a and then b.
  KorFprintf(stderr, comparison, a, b);
  Say(first);
  Say(second);
}

// Checks 4 to 12: only the first condition that holds is reported.
void CheckTeeth(double r2, double ra2, double rb2, double r1, double ra1, double rf1, double rb1,
                double gf, double ga, double rw1, double rw2, double alphaWt, int* level) {
  // Distances on the line of action from the pitch point to its tangent points on the local and
  // the mating base circle; contact past them would leave the involute flank. With rw1 = 0.02 m
  // and 20 degrees the approach limit is 0.02 * 0.342 = 0.00684 m.
  const double approachLimit = rw1 * std::sin(alphaWt);
  const double recessionLimit = rw2 * std::sin(alphaWt);
  // The order matters: a tip radius below the base radius makes the square root behind gf or ga
  // NaN, but then the tip is below the pitch radius or the base is above it, so one of the radius
  // branches reports before the lengths are compared.
  if (r2 > ra2) {
    Verify("\n  port 1 gear tip radius > port 1 gear pitch radius: %f > %f", ra2, r2,
           "\n  DECREASE  port 1 gear pitch radius ", "\n  OR INCREASE port 1 gear tip radius");
  } else if (rb2 > r2) {
    Verify("\n  port 1 gear base radius < port 1 gear pitch radius: %f < %f", rb2, r2,
           "\n  DECREASE  working centre distance", "\n  OR INCREASE local gear pitch radius");
  } else if (r1 > ra1) {
    Verify("\n  local gear tip radius > local gear pitch radius: %f > %f", ra1, r1,
           "\n  DECREASE gears pitch radius or number of theeth or normal module  ",
           "\n  OR INCREASE local gear tip radius");
  } else if (rf1 > r1) {
    Verify("\n  local gear pitch radius < local gear root radius: %f < %f", rf1, r1,
           "\n  INCREASE gears pitch radius or number of theeth or normal module  ",
           "\n  OR DECREASE local gear root radius");
  } else if (rb1 > r1) {
    Verify("\n  local gear pitch radius < local gear base radius: %f < %f", rb1, r1,
           "\n  INCREASE gear pitch radius at port 1", "\n  OR DECREASE working centre distance");
  } else if (gf < 0) {
    KorFprintf(stderr, "\nNegative approach length: %f > %f", gf, 0.0);
    Say("\nIncrease port 1 gear tip radius OR reduce working transverse pressure angle");
    Say("\nOR decrease port 1 gear tip radius OR decrease working centre distance.");
  } else if (ga < 0) {
    KorFprintf(stderr, "\nNegative recession length : %f > %f", ga, 0.0);
    Say("\nIncrease local gear tip radius OR reduce working transverse pressure angle");
    Say("\nOR decrease local gear pitch radius OR decrease working centre distance.");
  } else if (gf > approachLimit) {
    KorFprintf(stderr, "\n The approach length is too big: %f > %f", gf, approachLimit);
    Say("\n  INCREASE gear pitch radius at port 1");
    Say("\n  OR DECREASE gear tip radius at port 1");
  } else if (ga > recessionLimit) {
    KorFprintf(stderr, "\n The recession length is too big: %f > %f", ga, recessionLimit);
    Say("\n  INCREASE number of theeth or normal module or working centre distance or "
        "transverse pressure angle");
    Say("\n  OR DECREASE local gear tip radius");
  } else {
    // Nothing failed, so this return skips the common assignment below and leaves *level as the
    // caller or the centre distance checks set it.
    return;
  }
  *level = 2;
}

}  // namespace

// Each output except *level is written on both teeth geometries. *level is touched only by a
// failed check, so the caller has to initialise it.
void trgeargeometry_(const double* normalModule, const double* centreDistance,
                     const double* tipRadius, const double* rootRadius,
                     const double* matingTipRadius, const double* workingPitchRadius,
                     const double* matingPitchRadius, const double* helixAngle, const double*,
                     const double* workingPressureAngle, const double*, const int* teeth,
                     const int* teethGeometry, const int* check, double* mn, double* aw,
                     double* ra1, double* rf1, double* ra2, double* z2, double* mt, double* r1,
                     double* rw2, double* rb1, double* rb2, double* approach, double* recession,
                     double* pathLength, double* alphaT, double* alphaN, double* alphaWn,
                     double* betaB, int* level) {
  *mn = *normalModule;
  *aw = *centreDistance;
  *ra1 = *tipRadius;
  *rf1 = *rootRadius;
  *ra2 = *matingTipRadius;
  const double rw1 = *workingPitchRadius;
  const double r2 = *matingPitchRadius;
  const double beta = *helixAngle;
  const double alphaWt = *workingPressureAngle;
  const double z1 = *teeth;

  // Given module: mn = 2 mm, beta = 0, 20 teeth and r2 = 30 mm give r1 = 20 mm and z2 = 30. The
  // acos below needs aw cos(alphaWt) <= r1 + r2, or alphaT and the base radii become NaN. Any
  // other option value takes the else branch, where rw1 = 20 mm and 20 teeth give mn = 2 mm, a tip
  // radius of 22 mm and a root radius of 17.5 mm; there the teeth number must not be 0.
  if (*teethGeometry == kTeethGivenModule) {
    *mt = *mn / std::cos(beta);
    *r1 = z1 * *mt / 2;
    *z2 = 2 * r2 / *mt;
    *rw2 = *aw - rw1;
    // a_w cos(alpha_wt) = a cos(alpha_t) with the reference centre distance a = r1 + r2.
    *alphaT = std::acos(std::cos(alphaWt) * *aw / (*r1 + r2));
    *rb1 = *r1 * std::cos(*alphaT);
    *rb2 = r2 * std::cos(*alphaT);
  } else {
    *r1 = rw1;
    *rw2 = r2;
    *mt = 2 * *r1 / z1;
    *mn = *mt * std::cos(beta);
    *z2 = 2 * r2 / *mt;
    *aw = rw1 + r2;
    *alphaT = alphaWt;
    *rb1 = *r1 * std::cos(alphaWt);
    *rb2 = r2 * std::cos(alphaWt);
    // Addendum one normal module, dedendum 1.25 normal modules.
    *ra1 = rw1 + *mn;
    *rf1 = rw1 - 1.25 * *mn;
    *ra2 = r2 + *mn;
  }

  // Contact begins on the tip circle of the mating gear and ends on the local one.
  *approach = std::sqrt(*ra2 * *ra2 - *rb2 * *rb2) - *rw2 * std::sin(alphaWt);
  *recession = std::sqrt(*ra1 * *ra1 - *rb1 * *rb1) - rw1 * std::sin(alphaWt);
  *pathLength = *approach + *recession;
  *alphaN = std::atan(std::tan(*alphaT) * std::cos(beta));
  *alphaWn = std::atan(std::tan(alphaWt) * std::cos(beta));
  *betaB = std::atan(std::tan(beta) * std::cos(*alphaT));

  // The outputs are complete at this point, so skipping the checks or failing one still leaves the
  // caller a full set of values.
  if (*check != 1) return;
  if (!CheckCentreDistance(*aw, *ra1, *ra2, *rb1, *rb2, rw1, level)) return;
  CheckTeeth(r2, *ra2, *rb2, *r1, *ra1, *rf1, *rb1, *approach, *recession, rw1, *rw2, alphaWt,
             level);
}
