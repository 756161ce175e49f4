// ENGCYLH031, the cylinder head of one cylinder: its initialisation, which checks the
// parameters, takes the valve data from the valve definition (mode 1) or from its own
// parameters (mode 2) and fills the stores of cylinder_head_stores.h.
//
// Parameters, numbered from 0. Integers: 0 the mixture, 1 the mode, 2 the flow accuracy (1
// library-wide, 2 reals 8 and 9), 3 the spline type of the data files (1 linear, 2 cubic), 4
// their out-of-range mode, 5 the valve flow model, 6 the reference area, 7 accounting for
// backflow (2 a backflow store in the intake runner), 8/9 the intake and exhaust valves, 10
// specific backflow data. Reals: 0 to 3 the gains (intake in, intake back, exhaust out, exhaust
// back), 4 to 7 the flow coefficients, 8/9 the flow accuracies, then converted in place: 10 the
// runner volume (cm3), 11/12 head diameters, 13/14 equivalent diameters, 15/16 maximum lifts,
// 17/18 seat widths, 19/20 stem diameters [mm], 21/22 seat angles [degree]. Texts: 0 to 3 the
// flow coefficients, 4 to 7 the effective areas (intake in, intake back, exhaust, exhaust back).
#include <cmath>

#include "cylinder_head_stores.h"
#include "engine_globals.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "engine_valves.h"
#include "korcore.h"

using namespace cylhead;

namespace {

// Prepares one cylinder head instance: it tests the parameters, gathers the valve data from one of
// two sources and derives the constants that the calculation later reads from rs and is. Checks
// come first and work on the raw parameters, collecting their result in one error level that is
// handed over in a single call. Only then are the parameters converted in place to SI, and only
// after that are the instance's own values copied or its data texts read. Both sources fill the
// same slots, so the seat, regime and reference area steps at the end need not know which one was
// used.
constexpr const char* kCode = "ENGCYLH031";
constexpr double kPi = 3.14159265358979323846;

// Works on the unconverted parameters, so diameters and widths are compared in millimetres and
// seat angles in degrees. It has to run before the conversion in engcylh031in_. Model 3 skips the
// geometry, because its tables give effective areas directly.
void CheckOwnData(const double* rp, const int* ip, int* level) {
  const int model = ip[5], referenceArea = ip[6];
  if (model != 3 && referenceArea == 1) {
    EngCheckValveGeometry(
        rp[11], rp[17], rp[19], rp[21],
        {"\nThe intake valve stem diameter must be positive.\n",
         "\nThe intake seat width must be positive.\n",
         "\nThe intake valve head diameter must be greater than twice the seat width plus the "
         "stem diameter.\n",
         "\ndvin > 2*win+dsin, dvin > %f.\n",
         "\nThe intake valve seat angle must be in range ]0..90[ degree.\n"},
        level);
    EngCheckValveGeometry(
        rp[12], rp[18], rp[20], rp[22],
        {"\nThe exhaust valve stem diameter must be positive.\n",
         "\nThe exhaust seat width must be positive.\n",
         "\nThe exhaust valve head diameter must be greater than twice the seat width plus the "
         "stem diameter.\n",
         "\ndvout > 2*wout+dsout, dvout > %f.\n",
         "\nThe exhaust valve seat angle must be in range ]0..90[ degree.\n"},
        level);
  } else if (model != 3 && referenceArea == 2) {
    if (rp[13] < 0)
      EngCheckMessage("\nThe intake valve equivalent diameter must be positive.\n", level);
    if (rp[14] < 0)
      EngCheckMessage("\nThe exhaust valve equivalent diameter must be positive.\n", level);
  }
  // Only model 1 takes its flow coefficients as plain numbers; model 2 reads them from texts in
  // TakeOwnData.
  if (model != 1) return;
  auto coefficient = [&](double value, const char* text) {
    if (value < 0 || value > 2) EngCheckMessage(text, level);
  };
  coefficient(rp[4], "\nThe intake valve inflow coefficient must be in range [0..2].\n");
  coefficient(rp[6], "\nThe exhaust valve outflow coefficient must be in range [0..2].\n");
  // Without specific backflow data the calculation uses the inflow and outflow coefficients in
  // both directions, so the backflow values are then not used and not tested.
  if (ip[10] == 2) {
    coefficient(rp[5], "\nThe intake valve backflow coefficient must be in range [0..2].\n");
    coefficient(rp[7], "\nThe exhaust valve backflow coefficient must be in range [0..2].\n");
  }
}

// Geometry slots from the eight values head diameters, seat widths, stem diameters and seat
// angles (intake then exhaust each), or the two equivalent diameters.
void StoreGeometry(double* rs, int referenceArea, const double* values) {
  if (referenceArea == 1) {
    rs[kHeadDiameter] = values[0];
    rs[kHeadDiameter + 1] = values[1];
    // Six consecutive slots take the seat widths, stem diameters and seat angles, two of each,
    // intake first. This relies on those slots lying next to each other in the store in that
    // order.
    for (int i = 0; i < 6; ++i) rs[kSeatWidth + i] = values[2 + i];
  } else {
    rs[kEquivalentDiameter] = values[0];
    rs[kEquivalentDiameter + 1] = values[1];
  }
}

// Mode 1: the valve data of the valve definition.
void TakeValveDefinition(double* rs, int* is, const int* ip, int* level) {
  // The valve definition reports its model with an offset of 20, so 22 becomes flow model 2. The
  // caller has already turned away values below 20.
  is[kFlowModel] -= 20;
  double reals[14] = {};
  int ints[13] = {};
  // Nothing here converts the fetched reals, and they go into the slots that mode 2 fills with
  // converted values, so they must arrive in metres and radians.
  eng_get_valve_flow3_(reals, ints, 0);
  if (ints[12] != 1)
    EngCheckMessage("\nUse local mode or set air path library to ENG in ENGVDEF03.\n", level);
  switch (is[kFlowModel]) {
    case 1:
    case 2:
      StoreGeometry(rs, ints[1], reals);
      if (is[kFlowModel] == 1)
        for (int i = 0; i < 6; ++i) rs[kMaximumLift + i] = reals[8 + i];
      is[kIntakeValves] = ints[2];
      is[kExhaustValves] = ints[3];
      is[kSpecificBackflow] = ints[0];
      is[kReferenceArea] = ints[1];
      // Eight integers are copied in one run: the four kinds and then the four handles, one per
      // flow direction and side. Model 2 finds them from position 4, model 3 from position 1,
      // since model 3 has no reference area and puts its valve counts last.
      if (is[kFlowModel] == 2)
        for (int i = 0; i < 8; ++i) is[kKinds + i] = ints[4 + i];
      break;
    case 3:
      is[kIntakeValves] = ints[9];
      is[kExhaustValves] = ints[10];
      is[kSpecificBackflow] = ints[0];
      for (int i = 0; i < 8; ++i) is[kKinds + i] = ints[1 + i];
      break;
    default:
      KorFprintf(stderr, "\n%s: Mode %d must also be used in ENGVDEF0X.\n", kCode, ip[5]);
      RaiseErrorLevel(level, kSubmodelFatal);
      break;
  }
}

// Mode 2: the instance's own data, the parameters already converted.
void TakeOwnData(const double* rp, const int* ip, char** sp, double* rs, int* is, int instance) {
  const int model = ip[5], splineType = ip[3] - 1, outOfRange = ip[4];
  const bool specific = ip[10] == 2;
  // Replaces the model number read from the valve definition, which in mode 2 served only to show
  // that the definition is present.
  is[kFlowModel] = model;
  if (model == 1 || model == 2) {
    rs[kHeadDiameter] = rp[11];
    rs[kHeadDiameter + 1] = rp[12];
    rs[kEquivalentDiameter] = rp[13];
    rs[kEquivalentDiameter + 1] = rp[14];
    for (int i = 0; i < 6; ++i) rs[kSeatWidth + i] = rp[17 + i];
    is[kReferenceArea] = ip[6];
  }
  if (model == 1) {
    rs[kMaximumLift] = rp[15];
    rs[kMaximumLift + 1] = rp[16];
    for (int i = 0; i < 4; ++i) rs[kFlowCoefficients + i] = rp[4 + i];
  }
  is[kIntakeValves] = ip[8];
  is[kExhaustValves] = ip[9];
  is[kSpecificBackflow] = ip[10];
  if (model != 2 && model != 3) return;

  const bool coefficients = model == 2;
  const char* const cqFailures[4] = {
      "\nError on the intake flow coefficient parameter (inflow).\n",
      "\nError on the intake flow coefficient parameter (backflow).\n",
      "\nError on the exhaust flow coefficient parameter (inflow).\n",
      "\nError on the exhaust flow coefficient parameter (backflow).\n"};
  const char* const areaFailures[4] = {
      "\n%s: Error on the intake effective area parameter (inflow).\n",
      "\n%s: Error on the intake effective area parameter (backflow).\n",
      "\n%s: Error on the exhaust effective area parameter (inflow).\n",
      "\n%s: Error on the exhaust effective area parameter (backflow).\n"};
  // The coefficient texts fill the first four places and the area texts the next four, so one
  // index v selects the text, the kind, the handle and the failure message alike.
  char** texts = coefficients ? sp : sp + 4;
  int level = kSubmodelOk;
  for (int v : {kIntakeInflow, kExhaustOutflow, kIntakeBackflow, kExhaustBackflow}) {
    // The backflow kinds and handles stay unset here; the calculation then takes the forward data
    // for both directions.
    if ((v == kIntakeBackflow || v == kExhaustBackflow) && !specific) continue;
    const char* message = "";
    int* kind = &is[kKinds + v];
    int* handle = &is[kHandles + v];
    *kind = coefficients ? eng_read_valve_cq(texts[v], splineType, outOfRange, handle, &message)
                         : eng_read_valve_seff(texts[v], splineType, outOfRange, handle, &message);
    // A failed text does not end the loop, so one run can report several bad texts before the
    // level is handed over.
    if (*kind != kEngValveDataError) continue;
    if (coefficients)
      KorFprintf(stderr, "%s", cqFailures[v]);
    else
      KorFprintf(stderr, areaFailures[v], kCode);
    KorFprintf(stderr, "%s", message);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  EngCloseInit(kCode, instance, level, true);
}

// Stores cosine, sine and tangent of the seat angle, so that the lift-dependent area need not
// recompute them. For 45 degrees these are about 0.707, 0.707 and 1. The angle must be in radians
// and below a right angle, or the tangent has no usable value. A result of -1 for the regime lifts
// only prints a warning and the initialisation goes on.
void SeatAndRegimes(double* rs, int side, int instance, const char* warning) {
  const double angle = rs[kSeatAngle + side];
  double* seat = rs + (side == 0 ? kIntakeSeat : kExhaustSeat);
  double* regimes = rs + (side == 0 ? kIntakeRegimes : kExhaustRegimes);
  seat[0] = std::cos(angle);
  seat[1] = std::sin(angle);
  seat[2] = seat[1] / seat[0];
  if (eng_valve_regime_lifts(rs[kHeadDiameter + side], rs[kStemDiameter + side],
                             rs[kSeatWidth + side], seat, &regimes[0], &regimes[1]) == -1) {
    KorFprintf(stderr, "%s", warning);
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, instance);
  }
}

}  // namespace

void engcylh031in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is,
                   double* injectionVelocity, double* kineticEnergy, double* expectedFuelMass,
                   void*, void*) {
  *injectionVelocity = 0;
  *kineticEnergy = 0;
  *expectedFuelMass = 0;
  const int mixture = ip[0], mode = ip[1];
  EngCheckWorkingMixture(mixture);
  int level = kSubmodelOk;
  if (mode == 2) CheckOwnData(rp, ip, &level);
  // The volume matters only with the store switched on, where the calculation divides by the gas
  // mass that fits into it.
  if (ip[7] == 2 && rp[10] <= 0)
    EngCheckMessage("\nThe volume of the intake runner must be strictly positive.\n", &level);
  if (rp[0] <= 0)
    EngCheckMessage(
        "\nThe additional gain on the intake valve inflow effective area must be strictly "
        "positive.\n",
        &level);
  if (rp[2] <= 0)
    EngCheckMessage(
        "\nThe additional gain on the exhaust valve outflow effective area must be strictly "
        "positive.\n",
        &level);
  // Unlike the two forward gains, the backflow gains may be zero, which makes the effective area
  // for reverse flow zero.
  if (rp[1] < 0)
    EngCheckMessage(
        "\nThe additional gain on the intake valve backflow effective area must be positive.\n",
        &level);
  if (rp[3] < 0)
    EngCheckMessage(
        "\nThe additional gain on the exhaust valve backflow effective area must be positive.\n",
        &level);

  is[kFlowModel] = eng_get_valve_model_();
  if (is[kFlowModel] < 20) {
    KorFprintf(stderr, "\n%s: The submodel ENGVDEF03 must be included in your circuit.\n", kCode);
    RaiseErrorLevel(&level, kSubmodelFatal);
  } else if (mode == 1) {
    TakeValveDefinition(rs, is, ip, &level);
  }

  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  CheckIntRange(mode, 1, 2, "parameter mode", &level);
  CheckIntRange(ip[2], 1, 2, "flow accuracy", &level);
  CheckIntRange(ip[3], 1, 2, "spline type", &level);
  CheckIntRange(ip[4], 1, 2, "data out of range mode for linear splines", &level);
  CheckIntRange(ip[5], 1, 3, "model for valve flow", &level);
  CheckIntRange(ip[6], 1, 2, "valves reference area", &level);
  CheckIntRange(ip[7], 1, 2, "accounting for backflow", &level);
  CheckIntRange(ip[8], 1, 100, "number of intake valves", &level);
  CheckIntRange(ip[9], 1, 100, "number of exhaust valves", &level);
  CheckIntRange(ip[10], 1, 2, "use specific data for backflow", &level);
  EngCloseInit(kCode, *instance, level);

  // From here on rp holds SI values, which the calculation also relies on when it reads the runner
  // volume. A volume of 500 cm3 becomes 5e-4 m3. Moving this above the checks would make them
  // compare metres with limits and messages meant for millimetres.
  rp[10] *= 1e-6;
  for (int i = 11; i <= 20; ++i) rp[i] *= kMillimetreToMetre;
  rp[21] *= kDegreeToRadian;
  rp[22] *= kDegreeToRadian;
  if (mode == 2) TakeOwnData(rp, ip, sp, rs, is, *instance);

  if (ip[2] == 1) {
    rs[kFlowAccuracy] = rs[kFlowAccuracy + 1] = eng_get_flow_accuracy_();
  } else {
    rs[kFlowAccuracy] = rp[8];
    rs[kFlowAccuracy + 1] = rp[9];
  }
  // Reference area 1 depends on the lift, so only its constants are prepared. Reference area 2 is
  // fixed and computed once for the whole valve set: two valves of 0.03 m give 2 * pi * 0.0009 /
  // 4, about 1.41e-3 m2.
  if (is[kFlowModel] == 1 || is[kFlowModel] == 2) {
    if (is[kReferenceArea] == 1) {
      SeatAndRegimes(rs, 0, *instance,
                     "\nIt is not possible to observe the 3 flow regime with this intake valve "
                     "geometry.\n");
      SeatAndRegimes(rs, 1, *instance,
                     "\nIt is not possible to observe the 3 flow regime with this exhaust valve "
                     "geometry.\n");
    } else if (is[kReferenceArea] == 2) {
      for (int side = 0; side < 2; ++side) {
        const double D = rs[kEquivalentDiameter + side];
        rs[kReferenceAreas + side] = is[kIntakeValves + side] * kPi * D * D / 4;
      }
    }
  }
  EngWorkingGasConstants(mixture, rs + kGasConstants);
  // The store starts in its filling state and not full, and clearing the two lift flags lets each
  // side print its over-lift warning once.
  is[kBackflowState] = 0;
  is[kRunnerFull] = 0;
  is[kIntakeOverLift] = 0;
  is[kExhaustOverLift] = 0;
}
