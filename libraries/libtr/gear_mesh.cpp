/*
 * Sets up and evaluates one gear mesh, rigid or elastic, with optional backlash, efficiency,
 * computed tooth losses and paddling. The integer options come first, because they decide which
 * reals exist, which tables are read and which branches run. Set-up then checks and converts the
 * reals and stores spline handles and oil data in the caller's is and rs arrays. The first
 * evaluation adds the mating gear's data and the teeth geometry to rs, and later evaluations rely
 * on them. Each evaluation goes from speed to contact force, then to losses, and finally to the
 * corrected force or the acceleration.
 */
#include "gear_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gear_efficiency.h"
#include "gear_geometry.h"
#include "gear_stiffness.h"
#include "paddling_losses.h"
#include "splines.h"
#include "table.h"

namespace {

// Smoothing scale of the load in the efficiency factor [N m].
constexpr double kLoadSmoothing = 0.1;
// rev/min to rad/s for the speed axis of the efficiency table.
constexpr double kTableSpeedToRadPerSec = 0.10471975511965977;

// One range test of CheckGearMeshReals; a row is skipped when the options leave its parameter out
// of the model.
struct RealCheck {
  GearMeshReal which;
  double lo, hi;  // hi < lo: three times the pitch radius as given
  const char* title;
};

// In the order in which they are reported.
constexpr RealCheck kRealChecks[] = {
    {kPitchRadius, 1e-30, 1e30, "local gear working pitch radius unsuitable"},
    {kViscous, 0, 1e30, "coefficient of viscous friction unsuitable"},
    {kContactRatio, 1, 2, "transverse contact ratio unsuitable"},
    {kThreshold, 1e-30, 1e30, " velocity threshold to apply torque losses"},
    {kTipRadius, 1e-30, 1e30, "local gear tip radius unsuitable"},
    {kRootRadius, 1e-30, 1e30, "local gear root radius unsuitable"},
    {kYoung, 1e-30, 1e30, "local Young's modulus unsuitable"},
    {kPoisson, 0, 1, "local Poisson's ratio unsuitable"},
    {kImmersion, 0, -1, "immersed gear height unsuitable"},
    {kFaceWidth, 1e-30, 1e30, "width of face of tooth unsuitable"},
    {kHelixAngle, -90, 90, "helix angle unsuitable"},
    {kPressureAngle, 0, 1e30, "working transverse pressure angle unsuitable"},
    {kEffectiveWidth, 1e-30, 1e30, "effective width of face of tooth unsuitable"},
    {kNormalModule, 1e-6, 1e6, "normal module unsuitable"},
    {kCentreDistance, 0, 1e6, "working centre distance unsuitable"},
};

// Reads the stiffness over the mesh position and keeps its spline handle and point count in is. A
// negative count means the read failed, and it is stored before the early return.
void ReadStiffnessTable(const GearMeshOptions& options, const char* name, int* is, int splineSlot,
                        int countSlot, int* level) {
  int n = -1;
  double *x = nullptr, *y = nullptr;
  rtable1d(name, &n, &x, &y);
  is[countSlot] = n;
  if (n < 0) {
    RaiseErrorLevel(level, kSubmodelFatal);
    return;
  }
  // The table covers a whole number of turns' worth of teeth periods.
  const double q = options.teeth / x[n - 1];
  // With 40 teeth a last abscissa of 4 gives q = 10 and passes, while 3 gives 13.33 and is
  // refused. A last abscissa of 0 makes q infinite, the difference becomes NaN, and NaN != 0
  // refuses it as well.
  if (q - std::floor(q) != 0) {
    KorFprintf(stderr,
               "\nCheck gear variable stiffness data, the definition range must be a multiple "
               "of the number of teeth.\n");
    RaiseErrorLevel(level, kSubmodelFatal);
  } else {
    // Both ends get the periodic setting because the mesh position passed by LawStiffness keeps
    // growing with the rotation and soon leaves the table.
    const int periodic = 3;
    is[splineSlot] = lsplinit_(&n, x, y, &periodic, &periodic);
    if (is[splineSlot] < 0) {
      KorFprintf(stderr, "\nCheck gear variable stiffness data.\n");
      RaiseErrorLevel(level, kSubmodelFatal);
    }
  }
  std::free(x);
  std::free(y);
}

void ReadEfficiencyTable(const GearMeshOptions& options, const char* name, int* is, int* level) {
  int nx = -1, ny = -1;
  double *x = nullptr, *y = nullptr, *z = nullptr;
  rtable2d(name, &nx, &ny, &x, &y, &z);
  is[kEfficiencyRows] = nx;
  is[kEfficiencyColumns] = ny;
  if (nx < 0) {
    RaiseErrorLevel(level, kSubmodelFatal);
    return;
  }
  // The speed axis has to be converted before the spline is built, since the lookups pass wg in
  // rad/s: 1500 rev/min becomes 157.08.
  for (int i = 0; i < nx; ++i) x[i] *= kTableSpeedToRadPerSec;
  // One option governs all four sides of the table, the low and high ends of speed and load alike.
  const int side = options.outOfRange;
  is[kEfficiencySpline] = lsplinit2_(&nx, &ny, x, y, z, &side, &side, &side, &side);
  if (is[kEfficiencySpline] < 0) {
    KorFprintf(stderr, "\nCheck gear efficiency data.\n");
    RaiseErrorLevel(level, kSubmodelFatal);
  }
  std::free(x);
  std::free(y);
  std::free(z);
}

// Data shared with the mating gear and the speed-independent paddling data, on the first
// evaluation of a run.
void FirstMeshEvaluation(const GearMeshCall& call, int* level) {
  const GearMeshOptions& o = *call.options;
  const double* rp = call.rp;
  const GearMeshReals& reals = *call.reals;
  const double* mating = call.contactData;
  double* rs = call.rs;
  // The mating gear hands over its radii in millimetres, while everything kept in rs is in metres.
  rs[kMatingTipRadius] = mating[kContactTipRadiusMm] / 1000;
  rs[kMatingPitchRadius] = mating[kContactPitchRadiusMm] / 1000;
  // The condition matches the one that makes Poisson's ratio and Young's modulus present in
  // LocateGearMeshReals, so change both together. Two steel gears with E = 2.1e11 and nu = 0.3
  // give 2 / (2 * 0.91 / 2.1e11) = 2.31e11.
  if (o.contactStiffness == kHertzStiffness || o.losses == kComputedMeshLosses) {
    const double nu = MeshReal(rp, reals, kPoisson);
    const double e = MeshReal(rp, reals, kYoung);
    const double nuM = mating[kContactPoissonRatio];
    rs[kEquivalentModulus] =
        2 / ((1 - nu * nu) / e + (1 - nuM * nuM) / mating[kContactYoungModulus]);
  } else {
    // EvaluateGearMesh passes this modulus to trcontactforce_ for a backlash mesh without the
    // Hertz law too; 1.0 replaces the 0 left by FinishGearMeshInit.
    rs[kEquivalentModulus] = 1.0;
  }
  // The tests below accept 3 or 4 for an elastic mesh and 2 or 4 for losses, so only 4 satisfies a
  // mesh that has both.
  const double assumption = mating[kContactAssumption];
  if (IsElastic(o) && assumption != 3 && assumption != 4) {
    KorFprintf(stderr, "\nAssumption of contact stiffness not done in the connected gear.\n");
    // The Hertz law cannot do without the materials of the mating gear.
    const bool materials = assumption == 2;
    // A Hertz mesh connected to a gear with assumption 1 is therefore fatal, while with assumption
    // 2, or with another stiffness law, it only warns.
    RaiseErrorLevel(level, o.contactStiffness == kHertzStiffness && !materials ? kSubmodelFatal
                                                                               : kSubmodelWarning);
  }
  if (o.losses != kNoMeshLosses && assumption != 2 && assumption != 4) {
    KorFprintf(stderr, "\nAssumption of contact losses not done in the connected gear.\n");
    // Computed losses need the mating gear's modulus, so they cannot go on; an efficiency does not
    // use it and gets a warning.
    RaiseErrorLevel(level, o.losses == kComputedMeshLosses ? kSubmodelFatal : kSubmodelWarning);
  }
  if (!NeedsTeethGeometry(o)) return;

  const double mn = MeshReal(rp, reals, kNormalModule);
  const double aw = MeshReal(rp, reals, kCentreDistance);
  const double tip = MeshReal(rp, reals, kTipRadius);
  const double root = MeshReal(rp, reals, kRootRadius);
  const double radius = MeshReal(rp, reals, kPitchRadius);
  const double beta = MeshReal(rp, reals, kHelixAngle);
  const double effectiveWidth = MeshReal(rp, reals, kEffectiveWidth);
  const double alpha = MeshReal(rp, reals, kPressureAngle);
  const double immersion = MeshReal(rp, reals, kImmersion);
  // The geometry is verified only when the loss integrals will use the path of contact; for
  // paddling alone it is computed without the checks.
  const int check = o.losses == kComputedMeshLosses ? 1 : 0;
  double outMn, outAw, ra1, rf1, ra2, z2, mt, r1, rw2, rb1, rb2, gf, ga, g, at, an, awn, bb;
  // trgeargeometry_ writes the level only on failure, so it must start as OK.
  int geometryLevel = kSubmodelOk;
  // The effective width and the immersion only fill the two parameters that trgeargeometry_ leaves
  // unread.
  trgeargeometry_(&mn, &aw, &tip, &root, &rs[kMatingTipRadius], &radius, &rs[kMatingPitchRadius],
                  &beta, &effectiveWidth, &alpha, &immersion, &o.teeth, &o.teethGeometry, &check,
                  &outMn, &outAw, &ra1, &rf1, &ra2, &z2, &mt, &r1, &rw2, &rb1, &rb2, &gf, &ga, &g,
                  &at, &an, &awn, &bb, &geometryLevel);
  RaiseErrorLevel(level, geometryLevel);
  rs[kLocalTipRadius] = ra1;
  rs[kMatingWorkingRadius] = rw2;
  rs[kApproachLength] = gf;
  rs[kPathLength] = g;
  if (o.paddling != 2) return;

  const double width = MeshReal(rp, reals, kFaceWidth);
  const int paddlingCheck = 1;
  int warning = kSubmodelOk;
  // Twelve consecutive slots, written here and read back by trpaddlingloss_ in EvaluateGearMesh.
  // The order d[0] to d[11] must stay the same in both calls.
  double* d = &rs[kPaddlingData];
  // This call reads the local tip radius from rs, so it has to follow the geometry results stored
  // above.
  trgearpaddling_(&rs[kOilVolume], &kGearGravity, &rs[kOilDensity], &rs[kOilViscosity], &radius,
                  &rs[kLocalTipRadius], &rf1, &r1, &width, &immersion, &rs[kImmersedVolume], &d[0],
                  &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11],
                  &paddlingCheck, &warning);
  RaiseErrorLevel(level, warning);
}

// Stiffness of the contact law at the mesh position of the angle theta (laws 2 to 5; the
// Hertz law starts from its linear stiffness).
double LawStiffness(const GearMeshCall& call, double theta, double* pairs) {
  const GearMeshOptions& o = *call.options;
  const double* rp = call.rp;
  const GearMeshReals& reals = *call.reals;
  // Forwards and backwards give the same mesh position.
  const double p = std::fabs(o.teeth * theta / kGearTwoPi);
  // p counts the tooth pitches turned: 20 teeth and half a turn give p = 10.
  switch (o.contactStiffness) {
    case kVaryingStiffness: {
      const double km = MeshReal(rp, reals, kStiffnessMiddle);
      const double ke = MeshReal(rp, reals, kStiffnessEnds);
      const double eps = MeshReal(rp, reals, kContactRatio);
      const double c2 = MeshReal(rp, reals, kTwoPairFactor);
      // trmeshstiffness_ also sets the flag for two pairs in contact, so flag 0 reports 1 pair and
      // flag 1 reports 2. The other laws leave *pairs at the 0 it has from the cleared result.
      const double k = trmeshstiffness_(&p, &km, &ke, &eps, &c2, &call.is[kTwoPairsFlag]);
      *pairs = call.is[kTwoPairsFlag] + 1;
      return k;
    }
    case kTableStiffness:
      return getlspl(&call.is[call.stiffnessSplineSlot], &p, &o.stiffnessDisc);
    default:
      return MeshReal(rp, reals, kStiffness);
  }
}

}  // namespace

// Marks which reals the options require and turns the marks into positions in rp; a negative
// position means absent. The array starts uninitialised, so a new GearMeshReal needs its own
// assignment here, whatever the options.
GearMeshReals LocateGearMeshReals(const GearMeshOptions& o) {
  const bool paddles = o.paddling == 2;
  const bool computed = o.losses == kComputedMeshLosses;
  const bool module = HasModuleData(o);
  const bool elastic = IsElastic(o);
  const bool backlash = HasBacklash(o);
  const int cs = o.contactStiffness;
  bool present[kGearMeshRealCount];
  present[kNormalModule] = present[kCentreDistance] = module;
  present[kTipRadius] = present[kRootRadius] = module;
  present[kPitchRadius] = present[kHelixAngle] = present[kPressureAngle] = true;
  present[kFaceWidth] = present[kImmersion] = paddles;
  present[kEffectiveWidth] = computed;
  present[kPoisson] = present[kYoung] = cs == kHertzStiffness || computed;
  present[kEfficiency] = o.losses == kConstantEfficiency;
  present[kStiffnessMiddle] = present[kStiffnessEnds] = cs == kVaryingStiffness;
  present[kContactRatio] = present[kTwoPairFactor] = cs == kVaryingStiffness;
  present[kGap] = present[kDampingPenetration] = backlash;
  present[kStiffness] = cs == kConstantStiffness || cs == kHertzStiffness;
  present[kDamping] = present[kInertia] = elastic;
  present[kHertzSize] = cs == kHertzStiffness;
  present[kThreshold] = o.threshold;
  present[kViscous] = true;
  GearMeshReals reals;
  reals.count = LocateRealParams(present, kGearMeshRealCount, reals.at);
  return reals;
}

// The limits are in the units of the parameters as entered, for example 90 degrees for the helix
// angle, so this has to run before ConvertGearMeshReals.
void CheckGearMeshReals(const char* code, int instance, const double* rp,
                        const GearMeshReals& reals) {
  for (const RealCheck& c : kRealChecks) {
    if (reals.at[c.which] < 0) continue;
    // The immersion has no fixed upper limit: a pitch radius of 50 gives 2 * 50 * 1.5 = 150 in the
    // same unit.
    const double hi = c.hi >= c.lo ? c.hi : 2 * rp[reals.at[kPitchRadius]] * 1.5;
    checkvalue(rp[reals.at[c.which]], c.lo, hi, code, instance, c.title, 1);
  }
}

// Problems are collected in *level and set-up mostly carries on, so that one run can report
// several of them.
void InitGearMeshData(const GearMeshOptions& options, const double* rp, const GearMeshReals& reals,
                      char* const* texts, const double* initialX, int* is, int stiffnessSplineSlot,
                      int stiffnessCountSlot, int* level) {
  // A model built for a rigid mesh passes no state for the relative displacement and no text
  // parameters, and a master may still choose an elastic mesh or a table through the integers.
  if (IsElastic(options) && !initialX) {
    KorFprintf(stderr,
               "\nAn elastic mesh is not possible in this model: it has no state for the relative "
               "displacement.\n");
    RaiseErrorLevel(level, kSubmodelFatal);
  }
  if (!texts && (UsesStiffnessTable(options) || UsesEfficiencyTable(options))) {
    KorFprintf(stderr,
               "\nA stiffness or efficiency table is not possible in this model: it has no text "
               "parameter for it.\n");
    RaiseErrorLevel(level, kSubmodelFatal);
    // Going on would index the null texts array, so this error ends the set-up at once.
    return;
  }
  // x = 0 and x = gap are where the two flanks just touch when there is no axial shift. Starting
  // outside only warns, as it means a preloaded contact. The gap and the initial value are
  // compared directly and must share a unit.
  if (HasBacklash(options) && initialX) {
    const double gap = MeshReal(rp, reals, kGap);
    if (*initialX < 0 || *initialX > gap) {
      KorFprintf(stderr, "\nInitial relative displacement should be in the interval [0, gap]");
      RaiseErrorLevel(level, kSubmodelWarning);
    }
  }
  // Text parameters: the efficiency table, then the stiffness table, each when used.
  const int stiffnessText = UsesEfficiencyTable(options) ? 1 : 0;
  if (UsesStiffnessTable(options))
    ReadStiffnessTable(options, texts[stiffnessText], is, stiffnessSplineSlot, stiffnessCountSlot,
                       level);
  if (options.losses == kConstantEfficiency) {
    // The bounds 0 and 1 themselves pass; for 0, trgearefficiency_ uses its tolerance instead, so
    // that 1/eta stays finite.
    const double eta = MeshReal(rp, reals, kEfficiency);
    if (eta < 0 || eta > 1) {
      KorFprintf(stderr, "\nConstant gear efficiency at port 1 must be 0 < eff < 1");
      RaiseErrorLevel(level, kSubmodelFatal);
    }
  }
  if (UsesEfficiencyTable(options)) ReadEfficiencyTable(options, texts[0], is, level);
}

// The order is pressure angle, then helix angle, in whichever unit rp holds at the time of the
// call.
void WriteMeshAngles(const double* rp, const GearMeshReals& reals, double* angles) {
  angles[0] = MeshReal(rp, reals, kPressureAngle);
  angles[1] = MeshReal(rp, reals, kHelixAngle);
}

// The integers are packed without gaps: a rigid mesh takes three and an elastic one four. The
// contact stiffness must be stored first, because IsElastic looks at it to decide whether a
// backlash entry follows. The result is the index of the next unread entry.
int ReadMeshOptions(const int* ip, GearMeshOptions* o) {
  int i = 0;
  o->contactStiffness = ip[i++];
  o->backlash = IsElastic(*o) ? ip[i++] : 1;
  o->losses = ip[i++];
  o->paddling = ip[i++];
  return i;
}

// Continues at index i and needs the options from ReadMeshOptions already in o, since they decide
// which entries exist. The order of the lines is the order of the entries in ip.
int ReadTeethOptions(const int* ip, int i, GearMeshOptions* o) {
  o->teeth = HasTeethNumber(*o) ? ip[i++] : 0;
  o->elements = o->losses == kComputedMeshLosses ? ip[i++] : 0;
  o->teethGeometry = NeedsTeethGeometry(*o) ? ip[i++] : 1;
  o->outOfRange = UsesEfficiencyTable(*o) ? ip[i++] : 0;
  o->efficiencyDisc = UsesEfficiencyTable(*o) ? ip[i++] : 0;
  return i;
}

void CheckMeshOptions(const GearMeshOptions& options, int* level) {
  CheckIntRange(options.contactStiffness, 1, 5, "contact stiffness", level);
  if (IsElastic(options)) CheckIntEntryRange(options.backlash, 1, 1, 2, "backlash", level);
  CheckIntRange(options.losses, 1, 5, "slipping and rolling losses", level);
  CheckIntRange(options.paddling, 1, 2, "paddling losses", level);
}

// The conditions repeat those of ReadTeethOptions: an entry that was not read holds a filler, such
// as 0 for outOfRange, which would fail its range of 1 to 3.
void CheckTeethOptions(const GearMeshOptions& o, int* level) {
  if (HasTeethNumber(o)) CheckIntEntryRange(o.teeth, 1, 3, 100000, "number of teeth", level);
  if (o.losses == kComputedMeshLosses)
    CheckIntEntryRange(o.elements, 1, 0, 1000,
                       "number of elements for action length discretisation", level);
  if (NeedsTeethGeometry(o)) CheckIntEntryRange(o.teethGeometry, 1, 1, 2, "teeth geometry", level);
  if (UsesEfficiencyTable(o)) {
    CheckIntEntryRange(o.outOfRange, 1, 1, 3, "input data out of range", level);
    CheckIntEntryRange(o.efficiencyDisc, 1, 1, 2, "discontinuity handling for variable efficiency",
                       level);
  }
}

// Neither read function above sets stiffnessDisc, so the caller has to fill it before this check.
void CheckStiffnessDisc(const GearMeshOptions& o, int* level) {
  if (UsesStiffnessTable(o))
    CheckIntEntryRange(o.stiffnessDisc, 1, 1, 2, "discontinuity handling for variable stiffness",
                       level);
}

// Scales rp in place, so it must run exactly once; a second call would turn 0.05 m into 0.00005.
// Parameters that are not named here, such as stiffness, damping and inertia, keep their values.
void ConvertGearMeshReals(double* rp, const GearMeshReals& reals) {
  auto scale = [&](GearMeshReal which, double factor) {
    if (reals.at[which] >= 0) rp[reals.at[which]] *= factor;
  };
  for (GearMeshReal length :
       {kNormalModule, kCentreDistance, kPitchRadius, kTipRadius, kRootRadius, kFaceWidth,
        kEffectiveWidth, kImmersion, kGap, kDampingPenetration, kHertzSize})
    scale(length, kMillimetreToMetre);
  scale(kHelixAngle, kDegreeToRadian);
  scale(kPressureAngle, kDegreeToRadian);
  scale(kThreshold, kRevPerMinToRadPerSec);
  scale(kViscous, kPerRevPerMinToPerRadPerSec);
}

void FinishGearMeshInit(const GearMeshOptions& options, bool needsOil, double* rs, int* is) {
  // These four entries are the flags that trpaddlingloss_ receives by address at each evaluation.
  for (int i = 0; i < 4; ++i) is[i] = 0;
  if (needsOil) {
    FetchGearBoxOil(options.fluid, rs);
  } else {
    ClearGearBoxOil(rs);
  }
  rs[kEquivalentModulus] = 0.0;
  is[kContactStiffnessCopy] = options.contactStiffness;
}

double GearMeshSpeed(const GearMeshOptions& options, double radius, double matingVelocity,
                     double omega) {
  // A rigid mesh keeps both pitch circles at one speed, v + r * omega = 0: v = 2 m/s at r = 0.05 m
  // gives -40 rad/s. An elastic mesh has its own speed, and the same sum becomes the rate of x.
  return IsElastic(options) ? omega : -matingVelocity / radius;
}

// The steps depend on each other: the loss formulas need a contact force, while the force of a
// rigid mesh needs the losses. The rigid force is therefore computed twice, first without losses
// and then with them.
GearMeshResult EvaluateGearMesh(const GearMeshCall& call) {
  const GearMeshOptions& o = *call.options;
  const GearMeshReals& reals = *call.reals;
  const double* rp = call.rp;
  double* rs = call.rs;
  int* is = call.is;
  auto real = [&](GearMeshReal which) { return MeshReal(rp, reals, which); };
  const double radius = real(kPitchRadius);
  const double viscous = real(kViscous);
  const double threshold = real(kThreshold);
  const bool elastic = IsElastic(o);

  GearMeshResult out{};
  int level = kSubmodelOk;
  double losses = 0.0;
  const double wg = GearMeshSpeed(o, radius, call.matingVelocity, call.omega);
  const double speed = std::fabs(wg);
  out.gearSpeed = wg;

  // The remaining rigid cases, without losses or with a constant or signed efficiency, use nothing
  // from the mating gear's data, so they skip this step.
  if (IsFirstCall() && (o.paddling == 2 || o.losses == kEfficiencyTableAbsolute ||
                        o.losses == kComputedMeshLosses || elastic))
    FirstMeshEvaluation(call, &level);
  const double modulus = rs[kEquivalentModulus];

  // Contact force: from the torques when rigid (a first estimate here), else from the
  // relative displacement x of the two pitch circles, whose rate is u.
  double force = 0.0, u = 0.0, dampingPower = 0.0;
  if (!elastic) {
    force = -call.loadTorque / radius;
  } else {
    u = call.matingVelocity + radius * wg;
    out.dx = u;
    const double x = call.x;
    const double k = real(kStiffness);
    const double damping = real(kDamping);
    const double penetration = real(kDampingPenetration);
    const double size = real(kHertzSize);
    const double noPoisson = 0.0;
    const double lawStiffness = LawStiffness(call, call.theta, &out.pairs);
    double meshStiffness;
    if (!HasBacklash(o)) {
      meshStiffness = lawStiffness;
      // The flank law gets a zero rate and a local state, so it adds no damping and leaves the
      // stored flank states alone; its force is discarded. The absolute value of x makes the
      // stiffness equal in both directions.
      if (o.contactStiffness == kHertzStiffness) {
        // Only the Hertz stiffness is taken from the flank law here.
        const double depth = std::fabs(x), rate = 0.0;
        const int hertz = 1;
        int state = kFlankInContact;
        double flankForce, hertzStiffness;
        trcontactforce_(&depth, &rate, &k, &damping, &penetration, &modulus, &noPoisson, &size,
                        &hertz, &flankForce, &hertzStiffness, &state);
        meshStiffness = SeriesStiffness(k, hertzStiffness);
      }
      // The minus sign makes the force oppose the displacement and its rate, and the damper alone
      // dissipates damping * u * u.
      force = -(meshStiffness * x + damping * u);
      dampingPower = damping * u * u;
    } else {
      const int hertz = o.contactStiffness == kHertzStiffness ? 1 : 0;
      // On helical teeth an axial movement shifts the flanks sideways: 1 mm at 20 degrees moves
      // them by 0.364 mm.
      const double shift = call.axialDisplacement * std::tan(real(kHelixAngle));
      // The penetrations of the two flanks add up to -gap, so with a positive gap at most one can
      // touch. For a gap of 0.1 mm and no shift, x = 0.15 mm gives 0.05 and -0.15, contact on
      // flank 1, while x = 0.05 mm gives -0.05 twice and the tooth is free.
      const double delta1 = x - real(kGap) - shift;
      const double delta2 = shift - x;
      // The second flank closes while x falls, so its penetration rate has the opposite sign.
      const double rate2 = -u;
      double force1, force2, hertz1, hertz2;
      trcontactforce_(&delta1, &u, &lawStiffness, &damping, &penetration, &modulus, &noPoisson,
                      &size, &hertz, &force1, &hertz1, &is[kFlank1State]);
      trcontactforce_(&delta2, &rate2, &lawStiffness, &damping, &penetration, &modulus, &noPoisson,
                      &size, &hertz, &force2, &hertz2, &is[kFlank2State]);
      // Without Hertz the sum of the states plus 2 counts the flanks in contact: one touching
      // gives 0 - 1 + 2 = 1, none gives 0 and so no stiffness.
      if (hertz) {
        meshStiffness = SeriesStiffness(k, hertz1) + SeriesStiffness(k, hertz2);
      } else {
        // A flank state is -1 free, 0 in contact.
        meshStiffness = lawStiffness * (is[kFlank1State] + is[kFlank2State] + 2);
      }
      force = force2 - force1;
      // Takes the elastic part out of the force and leaves the damping part. With stiffness 1e8,
      // delta1 = 1e-5 and force1 = 1020, the force is -1020 and the elastic part -1000; the
      // remaining -20 N at u = 0.1 m/s dissipates 2 W.
      dampingPower = -u * (force - meshStiffness * (std::max(delta2, 0.0) - std::max(delta1, 0.0)));
      // Gives 1 with only flank 1 in contact, -1 with only flank 2, and 0 when both are free.
      out.flankBalance = is[kFlank1State] - is[kFlank2State];
    }
    out.meshStiffness = meshStiffness;
    out.dampingPower = dampingPower;
  }

  // Mesh losses.
  const double load = elastic ? call.loadTorque : -radius * force;
  if (UsesEfficiency(o)) {
    const double eta = real(kEfficiency);
    // Maps the loss option to the source of trgearefficiency_: 2 becomes 1, the constant; 3
    // becomes 2, the table read with magnitudes; 4 becomes 3, the signed table.
    const int source = o.losses - 1;
    double factor;
    int warning = kSubmodelOk;
    trgearefficiency_(&wg, &load, &threshold, &kLoadSmoothing, &eta, &is[kEfficiencySpline],
                      &o.efficiencyDisc, &source, &out.efficiency, &factor, &warning);
    RaiseErrorLevel(&level, warning);
    // Well away from zero, eta = 0.98 at 100 N m and 100 rad/s loses 200 W when driving, and with
    // the factor 1/0.98 it loses 204 W when driven.
    out.contactLoss = std::fabs((factor - 1) * load * wg);
    losses += out.contactLoss;
  } else if (o.losses == kComputedMeshLosses) {
    const double beta = real(kHelixAngle), alpha = real(kPressureAngle);
    const double width = real(kEffectiveWidth);
    // Relies on the approach length, path length and mating radius that FirstMeshEvaluation
    // stored. For a rigid mesh the force is still the estimate without losses.
    trmeshlosses_(&force, &speed, &rs[kOilAbsoluteViscosity], &rs[kOilViscoPressureCoef],
                  &rs[kApproachLength], &rs[kPathLength], &beta, &alpha, &radius,
                  &rs[kMatingWorkingRadius], &width, &rs[kEquivalentModulus], &o.elements,
                  &out.normalForce, &out.loadPerWidth, &out.contactLoss, &out.rollingLoss);
    losses += out.contactLoss + out.rollingLoss;
  }
  if (o.paddling == 2) {
    const double immersion = real(kImmersion);
    const double* d = &rs[kPaddlingData];
    trpaddlingloss_(&speed, &immersion, &d[0], &rs[kLocalTipRadius], &d[1], &d[2], &d[3], &d[4],
                    &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11], &is[0], &is[1], &is[2],
                    &is[3], &out.flowNumbers[0], &out.flowNumbers[1], &out.flowNumbers[2],
                    &out.flowNumbers[3], &out.bodyPower, &out.teethPower);
    losses += out.bodyPower + out.teethPower;
  }

  // Efficiency from the power through the mesh and the mesh and paddling losses.
  const double meshPower = elastic ? -call.loadTorque * wg : radius * force * wg;
  // Replaces the efficiency returned by trgearefficiency_, so the reported value also covers
  // paddling.
  out.efficiency = MeshEfficiency(meshPower, losses);

  const bool lossTorqueApplies = o.paddling == 2 || o.losses != kNoMeshLosses;
  // Only mesh and paddling losses are turned into a torque and smoothed by the threshold. Viscous
  // and friction torque come in directly, so their power must not be in losses yet, or it would
  // brake the gear twice.
  const double lossTorque = (lossTorqueApplies ? SmoothedLossTorque(losses, wg, threshold) : 0.0) +
                            viscous * wg + call.frictionTorque;
  if (!elastic) {
    // The same torque balance as the elastic branch with no inertia term: 100 N m of load, 2 N m
    // of loss and r = 0.05 m give -1960 N instead of -2000 N.
    force = (lossTorque - call.loadTorque) / radius;
  } else {
    out.domega = (radius * force + call.loadTorque - lossTorque) / real(kInertia);
    out.dtheta = call.omega;
    // Added after the loss torque is formed, because the damping already acts on the gear through
    // the contact force.
    losses += dampingPower;
  }
  out.force = force;
  losses += viscous * wg * wg;
  // The caller's extra losses count in the power only; a torque that belongs to them has to arrive
  // through frictionTorque.
  losses += call.extraLosses;
  out.losses = losses;

  CloseSubmodelInit(call.code, call.instance, level);

  // Dissipated power, then the power into the inertia and into the mesh spring. For the linear law
  // the last is the stiffness times x times u, since the damping is taken out. A rigid mesh leaves
  // the last two at 0.
  out.powers[0] = losses;
  if (elastic) {
    out.powers[1] = real(kInertia) * call.omega * out.domega;
    out.powers[2] = -u * force - dampingPower;
  }
  return out;
}
