// ENGVDEF03, the engine-wide valve definition: the intake and exhaust lift laws with the valve
// clearance taken off, the valve geometry and constant flow coefficients, and the valve flow
// data of the chosen flow model, stored in EngGlobals for the cylinder heads.
//
// Parameters, numbered from 0. Integers: 0 air path library (1 this library, 2 CFD1D), 1 and 2
// the intake and exhaust valves per cylinder, 3 the angle reference of the lift files (1 crank,
// 2 camshaft), 4 the valve flow model (1 constant coefficients, 2 coefficient data, 3 effective
// area data), 5 the reference area (1 geometry, 2 equivalent diameter), 6 the spline type of the
// flow data (1 linear, 2 cubic), 7 their out-of-range mode, 8 specific backflow data (1 no,
// 2 yes). Reals [mm, degree]: 0 to 3 the lift-law shifts and offsets, 4/5 head diameters, 6/7
// seat widths, 8/9 stem diameters, 10/11 seat angles, 12/13 equivalent diameters, 14/15
// maximum lifts, 16 to 19 the flow coefficients (intake in, intake back, exhaust out, exhaust
// back), 20/21 the clearances. Texts: 0/1 the lift files, 2 to 5 the flow coefficients and 6 to
// 9 the effective areas (intake in, intake back, exhaust out, exhaust back).
#include <cstdlib>
#include <vector>

#include "engine_globals.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "engine_valves.h"
#include "korcore.h"
#include "splines.h"
#include "table.h"

namespace {

constexpr const char* kCode = "ENGVDEF03";
constexpr double kPi = 3.14159265358979323846;
const char* const kLiftUnits[] = {"mm", "degree"};  // values, then the angle axis

// The texts of one valve side.
struct ValveSide {
  const char* unreadable;
  const char* negativeClearance;
  const char* neverClosed;
  const char* tooFewPoints;
  const char* invalid;
};

const ValveSide kIntakeSide = {
    "\nUnable to read Intake valve lift file.\n",
    "\nIntake valve clearance is negative.\nNo clearance will be taken into account.\n",
    "\nIntake valve is never closed.\n",
    "\nIntake valve lift needs at least 3 points to take the valve clearance into account.\n",
    "\nInvalid Intake valve lift.\n"};
const ValveSide kExhaustSide = {
    "\nUnable to read Exhaust valve lift file.\n",
    "\nExhaust valve clearance is negative.\nNo clearance will be taken into account.\n",
    "\nExhaust valve is never closed.\n",
    "\nExhaust valve lift needs at least 3 points to take the valve clearance into account.\n",
    "\nInvalid Exhaust valve lift.\n"};

// Angle at which the lift passes 0 between points k and k + 1.
double ZeroCrossing(const double* angle, const double* lift, int k) {
  return angle[k] + (0 - lift[k]) * (angle[k + 1] - angle[k]) / (lift[k + 1] - lift[k]);
}

// Reads one lift law, takes the clearance off and builds its cyclic linear spline.
int LiftLaw(const char* file, double clearance, double T, const ValveSide& side, int* level) {
  int n = 0;
  double *angle = nullptr, *lift = nullptr;
  rtable1du(file, &n, &angle, &lift, kLiftUnits);
  if (n == -1) {
    EngCheckMessage(side.unreadable, level);
    return -1;
  }
  std::vector<double> angles, lifts;
  const double* x = angle;
  const double* y = lift;
  int count = n;
  if (clearance > 0) {
    if (n < 3) {
      EngCheckMessage(side.tooFewPoints, level);
    } else if (!EngTakeOffValveClearance(n, angle, lift, clearance, T, angles, lifts)) {
      EngCheckMessage(side.neverClosed, level);
    } else {
      x = angles.data();
      y = lifts.data();
      count = static_cast<int>(angles.size());
    }
  } else if (clearance < 0) {
    EngCheckMessage(side.negativeClearance, level, kSubmodelWarning);
  }
  int handle = -1;
  if (*level < kSubmodelFatal) {
    const int cyclic = 3;
    handle = lsplinit_(&count, x, y, &cyclic, &cyclic);
    if (handle < 0) EngCheckMessage(side.invalid, level);
  }
  std::free(angle);
  std::free(lift);
  return handle;
}

void CheckRange(double value, double lo, double hi, const char* text, int* level) {
  if (value < lo || value > hi) EngCheckMessage(text, level);
}

void CheckMaximumLift(double lift, const char* zero, const char* range, int* level) {
  if (lift >= 1 && lift <= 1000) return;
  if (lift <= 0)
    EngCheckMessage(zero, level);
  else
    EngCheckMessage(range, level, kSubmodelWarning);
}

// Flow data of one valve side and direction through the reader of the flow model.
void ReadFlowData(int (*reader)(const char*, int, int, int*, const char**), const char* text,
                  int splineType, int outOfRange, const char* failure, int* kind, int* handle,
                  int* level) {
  const char* message = "";
  *kind = reader(text, splineType, outOfRange, handle, &message);
  if (*kind != kEngValveDataError) return;
  KorFprintf(stderr, "%s", failure);
  KorFprintf(stderr, "%s", message);
  RaiseErrorLevel(level, kSubmodelFatal);
}

}  // namespace

bool EngTakeOffValveClearance(int n, const double* angle, double* lift, double c, double T,
                              std::vector<double>& angles, std::vector<double>& lifts) {
  for (int k = 0; k < n; ++k) lift[k] -= c;
  auto open = [&](int k) { return lift[k] > 0; };
  int opening = n, closing = n - 1;
  for (int k = 1; k < n; ++k)
    if (!open(k - 1) && open(k)) {
      opening = k;
      break;
    }
  for (int k = 0; k <= n - 2; ++k)
    if (open(k) && !open(k + 1)) {
      closing = k;
      break;
    }
  // The opening and closing angles between the two points that bracket lift 0.
  if (opening == n || closing == n - 1) return false;
  const double Ao = ZeroCrossing(angle, lift, opening - 1);
  const double Ac = ZeroCrossing(angle, lift, closing);
  if (!(Ao >= 0 && Ao <= T && Ac >= 0 && Ac <= T)) return false;
  auto add = [&](double a, double l) {
    angles.push_back(a);
    lifts.push_back(l);
  };
  if (Ac > Ao) {
    if (Ao > 0) add(0, 0);
    add(Ao, 0);
    for (int k = opening; k <= closing; ++k) add(angle[k], lift[k]);
    add(Ac, 0);
    if (T > Ac) add(T, 0);
  } else {
    for (int k = 0; k <= closing; ++k) add(angle[k], lift[k]);
    add(Ac, 0);
    if (Ao != Ac) add(Ao, 0);
    for (int k = opening; k < n; ++k) add(angle[k], lift[k]);
  }
  return true;
}

void engvdef03in_(const int* instance, double* rp, const int* ip, char** sp) {
  const int model = ip[4], referenceArea = ip[5], splineType = OptionLessOne(ip[6]),
            outOfRange = ip[7];
  const bool specificBackflow = ip[8] == 2;
  double T;
  int angleFlag;
  if (eng_get_nbstrokes_() == 2) {
    T = 360;
    angleFlag = 0;
  } else {
    T = 720.0 / ip[3];
    angleFlag = OptionLessOne(ip[3]);
  }
  int level = kSubmodelOk;
  int liftHandles[2] = {-1, -1};
  // Kinds and handles: intake inflow, intake backflow, exhaust, exhaust backflow.
  int kinds[4] = {kEngValveNoData, kEngValveNoData, kEngValveNoData, kEngValveNoData};
  int handles[4] = {kEngValveNoData, kEngValveNoData, kEngValveNoData, kEngValveNoData};
  if (*instance > 1) {
    KorFprintf(stderr, "\nThere can not be two %s submodels in your sketch.\n", kCode);
    RaiseErrorLevel(&level, kSubmodelFatal);
  } else {
    liftHandles[0] = LiftLaw(sp[0], rp[20], T, kIntakeSide, &level);
    liftHandles[1] = LiftLaw(sp[1], rp[21], T, kExhaustSide, &level);

    if ((model == 1 || model == 2) && referenceArea == 1) {
      EngCheckValveGeometry(
          rp[4], rp[6], rp[8], rp[10],
          {"\nThe intake valve stem diameter must be positive.\n",
           "\nThe intake seat width must be positive.\n",
           "\nThe intake valve head diameter must be greater than twice the seat width plus the "
           "stem diameter.\n",
           "\nDvin > 2*win+Dsin, Dvin > %f.\n",
           "\nThe intake valve seat angle must be in range ]0, 90[ degree.\n"},
          &level);
      EngCheckValveGeometry(
          rp[5], rp[7], rp[9], rp[11],
          {"\nThe exhaust valve stem diameter must be positive.\n",
           "\nThe exhaust seat width must be positive.\n",
           "\nThe exhaust valve head diameter must be greater than twice the seat width plus the "
           "stem diameter.\n",
           "\nDvout > 2*wout+Dsout, Dvout > %f.\n",
           "\nThe exhaust valve seat angle must be in range ]0, 90[ degree.\n"},
          &level);
    } else if ((model == 1 || model == 2) && referenceArea == 2) {
      if (rp[12] < 0)
        EngCheckMessage("\nThe intake valve equivalent diameter must be positive.\n", &level);
      if (rp[13] < 0)
        EngCheckMessage("\nThe exhaust valve equivalent diameter must be positive.\n", &level);
    }
    if (model == 1) {
      CheckRange(rp[16], 0, 1,
                 "\nThe intake valve flow coefficient (inflow) must be in range [0, 1].\n", &level);
      CheckRange(rp[18], 0, 1,
                 "\nThe exhaust valve flow coefficient (outflow) must be in range [0, 1].\n",
                 &level);
      if (specificBackflow) {
        CheckRange(rp[17], 0, 1,
                   "\nThe intake valve flow coefficient (backflow) must be in range [0, 1].\n",
                   &level);
        CheckRange(rp[19], 0, 1,
                   "\nThe exhaust valve flow coefficient (backflow) must be in range [0, 1].\n",
                   &level);
      }
      CheckMaximumLift(rp[14], "\nThe maximum intake valve lift must be strictly positive.\n",
                       "\nThe maximum intake valve lift should be in range [1..1000] mm.\n",
                       &level);
      CheckMaximumLift(rp[15], "\nThe maximum exhaust valve lift must be strictly positive.\n",
                       "\nThe maximum exhasut valve lift should be in range [1..1000] mm.\n",
                       &level);
    }

    if (model == 2 || model == 3) {
      auto reader = model == 2 ? eng_read_valve_cq : eng_read_valve_seff;
      const char* const cqFailures[4] = {
          "\nError on the intake flow coefficient parameter (inflow).\n",
          "\nError on the intake flow coefficient parameter (backflow).\n",
          "\nError on the exhaust flow coefficient parameter (inflow).\n",
          "\nError on the exhaust flow coefficient parameter (backflow).\n"};
      const char* const areaFailures[4] = {"\nError on the intake effective area (inflow).\n",
                                           "\nError on the intake effective area (backflow).\n",
                                           "\nError on the exhaust effective area (inflow).\n",
                                           "\nError on the exhaust effective area (backflow).\n"};
      const char* const* failures = model == 2 ? cqFailures : areaFailures;
      char** texts = model == 2 ? sp + 2 : sp + 6;
      // Inflow data of both valves first, then the backflow data.
      for (int v : {0, 2, 1, 3}) {
        if (v % 2 == 1 && !specificBackflow) {
          kinds[v] = kinds[v - 1];
          handles[v] = handles[v - 1];
          continue;
        }
        ReadFlowData(reader, texts[v], splineType, outOfRange, failures[v], &kinds[v], &handles[v],
                     &level);
      }
    }
  }

  CheckIntRange(ip[0], 1, 2, "air path library", &level);
  CheckIntRange(ip[1], 1, 3, "number of intake valves per cylinder", &level);
  CheckIntRange(ip[2], 1, 3, "number of exhaust valves per cylinder", &level);
  CheckIntRange(ip[3], 1, 2, "angle reference for valve lift data files", &level);
  CheckIntRange(model, 1, 3, "model for valve flow", &level);
  CheckIntRange(referenceArea, 1, 2, "valves reference area", &level);
  CheckIntRange(ip[6], 1, 2, "data file for valve flow characteristics, spline type", &level);
  CheckIntRange(outOfRange, 1, 2, "data out of range mode for linear splines", &level);
  CheckIntRange(ip[8], 1, 2, "use specific data for backflow", &level);
  EngCloseInit(kCode, *instance, level);

  const double mm = kMillimetreToMetre, degree = kPi / 180;
  const double reals[20] = {rp[0],       rp[1],       rp[2],           rp[3],           rp[4] * mm,
                            rp[5] * mm,  rp[12] * mm, rp[13] * mm,     rp[6] * mm,      rp[7] * mm,
                            rp[8] * mm,  rp[9] * mm,  rp[10] * degree, rp[11] * degree, rp[14] * mm,
                            rp[15] * mm, rp[16],      rp[17],          rp[18],          rp[19]};
  const int ints[18] = {angleFlag, 0,          liftHandles[0], liftHandles[1], model + 20, ip[1],
                        ip[2],     ip[8],      referenceArea,  kinds[0],       kinds[1],   kinds[2],
                        kinds[3],  handles[0], handles[1],     handles[2],     handles[3], ip[0]};
  eng_set_valvedef3_(reals, ints);
  eng_set_valvedef_owner_(kCode, instance);
  if (eng_check_valvedef_count_()) {
    KorFprintf(stderr, "There can not be two ENGVDEF* on the sketch.\n");
    EngCloseInit(kCode, *instance, kSubmodelFatal, true);
  }
}
