// ENGCYLH031 calculation: the geometric and effective areas of the intake and exhaust valves
// at their lifts, the restriction flows through both valve sets, and the optional backflow
// store of cylinder gas in the intake runner.
//
// The intake valves flow forward (into the cylinder) when the intake side pressure is at least
// the cylinder pressure, the exhaust valves forward (out of it) when the cylinder pressure is
// at least the exhaust side pressure. Ports keep their units; the calculation works in SI on
// local copies.
#include <cmath>

#include "cylinder_head_stores.h"
#include "engine_flow.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "engine_valves.h"
#include "expression.h"
#include "korcore.h"
#include "splines.h"

using namespace cylhead;

namespace {

// Computes the gas exchanged through the intake and exhaust valves at their present lifts. For
// each open side, the lift becomes an effective area in OpenValve, and the restriction law turns
// that area and the states on both sides into mass and enthalpy flows. A closed side gets zero
// flows instead. With the backflow store active, the intake flow is then routed through a small
// state machine that decides whether gas enters the runner, leaves it or passes by. The
// initialisation must have filled rs and is beforehand; the store's state, counters and warning
// flags live in is and carry over between calls.
constexpr const char* kCode = "ENGCYLH031";
constexpr double kSquareMillimetreToSquareMetre = 1e-6;
constexpr double kMilligramToKilogram = 1e-6;

// The lift is in millimetres, as OpenValve passes it. A kind that is neither an expression nor a
// linear spline is evaluated as a cubic spline.
double ValveData(int kind, const int* handle, double lift) {
  if (kind == kEngValveExpression) return EvaluateExpression(*handle, &lift);
  if (kind == kEngValveLinearSpline) {
    const int noReport = 0;
    return getlspl(handle, &lift, &noReport);
  }
  return getspl(handle, &lift);
}

// One valve set between side 1 and side 2 of the restriction law.
struct ValveSet {
  int side;  // 0 intake, 1 exhaust
  double liftMetres;
  double geometricArea;
  bool forward;
  int forwardData, backwardData;  // positions of the kinds and handles
  double forwardGain, backwardGain;
  double forwardCoefficient, backwardCoefficient;  // flow model 1
  int* overLiftWarned;
  const char* overLift;
  const char* negativeArea;
  const char* liftTooSmall;
};

// Effective area [m2] and the coefficient and area handed to the restriction law.
struct Opening {
  double effectiveArea;
  double coefficient;
  // In each flow model coefficient * solverArea equals effectiveArea, so the restriction law sees
  // the same opening however it is split.
  double solverArea;
};

// Flow direction is settled by the caller through v.forward, which selects the gain and the data
// together. The caller enters only with a positive lift, since model 1 divides by the geometric
// area.
Opening OpenValve(const ValveSet& v, const int* is, const double* rs, int instance) {
  const double gain = v.forward ? v.forwardGain : v.backwardGain;
  const int data = v.forward ? v.forwardData : v.backwardData;
  const double liftMm = 1000 * v.liftMetres;
  Opening o;
  switch (is[kFlowModel]) {
    case 1: {
      const double maximum = rs[kMaximumLift + v.side];
      // The warning waits for an output call and is then printed once per side, because the flag
      // stays set until the next initialisation.
      if (*v.overLiftWarned == 0 && v.liftMetres > maximum && isoutputcall()) {
        KorFprintf(stderr, "%s", v.overLift);
        KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, instance);
        *v.overLiftWarned = 1;
      }
      // The factor rises as a parabola from 0 when closed to 1 at maximum lift: half the lift
      // gives 0.5 * 1.5 = 0.75. Beyond the maximum it falls again, and above twice the maximum it
      // turns negative, which is the case caught below.
      const double x = v.liftMetres / maximum, f = x * (2 - x);
      const double coefficient = gain * (v.forward ? v.forwardCoefficient : v.backwardCoefficient);
      o.effectiveArea = v.geometricArea * f * coefficient;
      if (o.effectiveArea < 0) {
        KorFprintf(stderr, "%s", v.negativeArea);
        KorFprintf(stderr, "%s", v.liftTooSmall);
        EngCloseInit(kCode, instance, kSubmodelFatal);
      }
      // Dividing the area back out leaves the coefficient with the lift factor and the gain
      // included, so the restriction law needs no separate knowledge of them.
      o.coefficient = o.effectiveArea / v.geometricArea;
      o.solverArea = v.geometricArea;
      break;
    }
    case 2:
      o.coefficient = gain * ValveData(is[kKinds + data], &is[kHandles + data], liftMm);
      o.effectiveArea = v.geometricArea * o.coefficient;
      o.solverArea = v.geometricArea;
      break;
    default: {
      // The table holds mm2 for one valve, so the number of valves is applied here; in models 1
      // and 2 the geometric area already contains it. For example 200 mm2, two valves and a gain
      // of 1 give 4e-4 m2.
      const int valves = is[kIntakeValves + v.side];
      o.effectiveArea = ValveData(is[kKinds + data], &is[kHandles + data], liftMm) * valves * gain *
                        kSquareMillimetreToSquareMetre;
      o.coefficient = 1;
      o.solverArea = o.effectiveArea;
      break;
    }
  }
  return o;
}

void MassFractions(const double* densities, double* y, double* sum) {
  *sum = densities[0] + densities[1] + densities[2];
  for (int i = 0; i < kEngGases; ++i) y[i] = densities[i] / *sum;
}

void Zero3(double* v) { v[0] = v[1] = v[2] = 0; }

}  // namespace

// Flows named 1 are positive into the cylinder and flows named 4 positive out of it, while the
// intake side flows carry the opposite sign of those at 1. The cylinder state arrives twice, once
// for each valve set, and each set uses its own copy.
void engcylh031_(const int* instance, double* intakeEnthalpyFlow1, double* intakeMassFlow1,
                 double* massFractions1, double* intakeGasVelocity, double* tumbleRatio,
                 double* cylinderTemperatureIntake, double* cylinderPressureIntake,
                 double* cylinderDensitiesIntake, double*, double*,
                 double* exhaustBackflowMassFractions, double* exhaustGasVelocity,
                 double* cylinderTemperature, double* cylinderPressure, double* cylinderDensities,
                 double* exhaustEnthalpyFlow4, double* exhaustMassFlow4, double* massFractions4,
                 double* exhaustSideTemperature, double* exhaustSidePressure,
                 double* exhaustSideDensities, double* exhaustLift, double*, double*, double*,
                 double*, double*, double* intakeLift, double* intakeSideEnthalpyFlow,
                 double* intakeSideMassFlow, double* intakeBackflowMassFractions,
                 double* intakeSideTemperature, double* intakeSidePressure,
                 double* intakeSideDensities, double* intakeGeometricArea,
                 double* intakeEffectiveArea, double* intakeFlowParameter,
                 double* intakeVenaContractaVelocity, double* exhaustGeometricArea,
                 double* exhaustEffectiveArea, double* exhaustFlowParameter,
                 double* exhaustVenaContractaVelocity, double* runnerMasses, double* dRunnerMasses,
                 double* runnerEnthalpy, double* dRunnerEnthalpy, double* backflowVolumePercentage,
                 double* rp, const int* ip, char**, double* rs, int* is, const int* flag) {
  const int mixture = ip[0];
  const bool backflowStore = ip[7] == 2;
  // The store's masses and enthalpy are states of the model: a model built without them passes
  // no variables, and a master may still choose the store through the parameter.
  if (backflowStore && (!runnerMasses || !dRunnerMasses || !runnerEnthalpy || !dRunnerEnthalpy)) {
    KorFprintf(stderr,
               "\nAccounting for backflow is not possible in this model: it has no states for the "
               "gas held in the intake runner.\n");
    EngCloseInit(kCode, *instance, kSubmodelFatal);
  }
  const double pCylinderIntake = *cylinderPressureIntake * kBarToPascal;
  const double pCylinder = *cylinderPressure * kBarToPascal;
  const double pExhaust = *exhaustSidePressure * kBarToPascal;
  const double pIntake = *intakeSidePressure * kBarToPascal;
  is[kOutputRequest] = 1;
  const double* r = rs + kGasConstants;

  // Geometric areas [m2].
  double areaIn = 0, areaEx = 0;
  // Model 3 leaves both areas at 0, so its geometric area outputs read 0 even with an open valve.
  if (is[kFlowModel] == 1 || is[kFlowModel] == 2) {
    if (is[kReferenceArea] == 1) {
      areaIn = is[kIntakeValves] * eng_valve_geometric_area(rs[kHeadDiameter], rs[kStemDiameter],
                                                            rs[kSeatWidth], rs + kIntakeSeat,
                                                            intakeLift);
      areaEx = is[kExhaustValves] *
               eng_valve_geometric_area(rs[kHeadDiameter + 1], rs[kStemDiameter + 1],
                                        rs[kSeatWidth + 1], rs + kExhaustSeat, exhaustLift);
    } else {
      areaIn = rs[kReferenceAreas];
      areaEx = rs[kReferenceAreas + 1];
    }
  }
  *intakeGeometricArea = areaIn / kSquareMillimetreToSquareMetre;
  *exhaustGeometricArea = areaEx / kSquareMillimetreToSquareMetre;
  *tumbleRatio = 0;

  double yCylinderIntake[kEngGases], yCylinder[kEngGases], yExhaust[kEngGases], yIntake[kEngGases];
  double rhoCylinderIntake, rhoSum;
  // Only this density is kept, for the mass the runner can hold; the other three sums are
  // overwritten in turn.
  MassFractions(cylinderDensitiesIntake, yCylinderIntake, &rhoCylinderIntake);
  MassFractions(cylinderDensities, yCylinder, &rhoSum);
  MassFractions(exhaustSideDensities, yExhaust, &rhoSum);
  MassFractions(intakeSideDensities, yIntake, &rhoSum);
  // The rates start at zero, so the store states that do not touch dRunner hold the stored masses
  // constant.
  double runnerMass = 0, runner[kEngGases] = {0, 0, 0}, dRunner[kEngGases] = {0, 0, 0};
  bool runnerRateSet = false;
  if (backflowStore) {
    for (int i = 0; i < kEngGases; ++i) runner[i] = runnerMasses[i] * kMilligramToKilogram;
    runnerMass = runner[0] + runner[1] + runner[2];
  }

  const bool specific = is[kSpecificBackflow] == 2;
  double coefficientIn = 0, coefficientEx = 0;
  bool coefficientInSet = false, coefficientExSet = false;
  double effectiveIn = 0, effectiveEx = 0;
  double mIn = 0, mEx = 0;

  if (*intakeLift > 0) {
    // Without specific backflow data, the reverse direction reuses the inflow data and
    // coefficient, and only its gain can differ.
    const ValveSet intake = {
        0,
        *intakeLift,
        areaIn,
        pIntake >= pCylinderIntake,
        kIntakeInflow,
        specific ? kIntakeBackflow : kIntakeInflow,
        rp[0],
        rp[1],
        rs[kFlowCoefficients],
        rs[kFlowCoefficients + (specific ? 1 : 0)],
        &is[kIntakeOverLift],
        "\nThe intake actual lift is superior to the parameter for max lift.\n",
        "\nNegative intake valve effective area.\n",
        "\nMaximum intake valve lift is too small.\n"};
    const Opening o = OpenValve(intake, is, rs, *instance);
    effectiveIn = o.effectiveArea;
    // Model 3 has no flow coefficient of its own, so it stays out of the coefficient warning at
    // the end.
    if (is[kFlowModel] == 1 || is[kFlowModel] == 2) {
      coefficientIn = o.coefficient;
      coefficientInSet = true;
    }
    // Side 1 is the cylinder and side 2 the intake side, so a positive mIn fills the cylinder.
    engrestrfracc(intakeEnthalpyFlow1, &mIn, &rs[kFlowAccuracy], cylinderTemperatureIntake,
                  &pCylinderIntake, intakeSideTemperature, &pIntake, &o.solverArea, &o.coefficient,
                  yCylinderIntake, yIntake, massFractions1, intakeBackflowMassFractions, kEngGases,
                  &mixture, intakeFlowParameter, intakeVenaContractaVelocity, &is[kOutputRequest],
                  r);
    if (!backflowStore) {
      *intakeSideMassFlow = -mIn / kGramToKilogram;
      *intakeSideEnthalpyFlow = -*intakeEnthalpyFlow1;
    } else {
      // The backflow store in the intake runner of volume V.
      const double HIn = *intakeEnthalpyFlow1, V = rp[10], held = rhoCylinderIntake * V;
      // The counters follow how many such calls in a row had the same flow direction, up to 3, and
      // a change of direction clears the other one. Fixed step runs leave them alone.
      if (!isfixedsteprun() && *flag == 1) {
        if (mIn > 0 && is[kInflowCount] < 3) {
          ++is[kInflowCount];
          is[kBackflowCount] = 0;
        }
        if (mIn < 0 && is[kBackflowCount] < 3) {
          ++is[kBackflowCount];
          is[kInflowCount] = 0;
        }
      }
      if (V == 0) {
        *backflowVolumePercentage = 0;
      } else {
        const double percentage = 100 * (1 - runnerMass / held);
        *backflowVolumePercentage = percentage < 0 ? 0 : percentage;
      }
      if (V > 0) {
        // The state is chosen only when flag is 0 and kept otherwise, so the equations do not
        // switch between those calls. Outflow fills the store (0) while there is room, or passes
        // it by (3) once it is full; inflow empties it (2) down to 1e-9 kg and then draws directly
        // from the intake side (1). With held at 6e-4 kg and 2e-4 kg stored, outflow gives 0 and
        // inflow gives 2.
        if (*flag == 0) {
          if (mIn < 1e-20)
            is[kBackflowState] = held > runnerMass && is[kRunnerFull] == 0 ? 0 : 3;
          else
            is[kBackflowState] = runnerMass >= 1e-9 ? 2 : 1;
        }
        // Requiring three calls in one direction keeps a flow that flickers around zero from
        // reporting discontinuities.
        const bool settled = is[kInflowCount] == 3 || is[kBackflowCount] == 3;
        const double pIn = pIntake, TIn = *intakeSideTemperature;
        const double hIn = engmixh_(&pIn, &TIn, yIntake, kEngGases, &mixture);
        int report = 0;
        switch (is[kBackflowState]) {
          // Filling: mIn is negative, so the stored masses grow with the cylinder's composition.
          // The gas pushed out at the intake side is what lay in the runner, hence the intake side
          // composition and specific enthalpy there. An outflow of 0.01 kg/s with a fraction of
          // 0.9 adds 0.009 kg/s of that gas.
          case 0:
            for (int k = 0; k < kEngGases; ++k) {
              dRunner[k] = -mIn * yCylinderIntake[k];
              massFractions1[k] = 0;
              intakeBackflowMassFractions[k] = yIntake[k];
            }
            *dRunnerEnthalpy = -HIn;
            *intakeSideEnthalpyFlow = -mIn * hIn;
            // The full mark stays set until the store is next emptied, so a later rise of held
            // does not send the state back to filling.
            if (runnerMass >= held) is[kRunnerFull] = 1;
            // The report is raised when the conditions of this state have ended, which is when the
            // next choice at flag 0 would select another one. The other states follow the same
            // pattern.
            report = settled && (mIn >= 1e-20 || runnerMass >= held);
            break;
          // Full: cylinder gas goes straight through to the intake side and the store keeps its
          // contents.
          case 3:
            *dRunnerEnthalpy = 0;
            *intakeSideEnthalpyFlow = -HIn;
            report = settled && mIn >= 1e-20;
            break;
          // Emptying: the cylinder receives the stored mixture in its mean composition and at its
          // mean enthalpy, replacing the enthalpy flow of the restriction law. With 2e-4 kg
          // stored, half of it the first gas, an inflow of 0.02 kg/s lowers that gas by 0.01 kg/s.
          // The state is entered only from 1e-9 kg upwards, so the divisions do not start from an
          // empty store.
          case 2:
            for (int k = 0; k < kEngGases; ++k) {
              dRunner[k] = -mIn * runner[k] / runnerMass;
              massFractions1[k] = runner[k] / runnerMass;
              intakeBackflowMassFractions[k] = 0;
            }
            *intakeEnthalpyFlow1 = mIn * *runnerEnthalpy / runnerMass;
            *dRunnerEnthalpy = -*intakeEnthalpyFlow1;
            *intakeSideEnthalpyFlow = -mIn * hIn;
            is[kRunnerFull] = 0;
            report = settled && (mIn < 1e-17 || runnerMass < 1e-9);
            break;
          // Empty: the inflow comes directly from the intake side, with the values the restriction
          // law gave.
          default:
            *dRunnerEnthalpy = 0;
            *intakeSideEnthalpyFlow = -HIn;
            report = settled && (mIn < 1e-17 || runnerMass >= 1e-9);
            break;
        }
        runnerRateSet = true;
        ReportDiscontinuity(&report);
      }
      *intakeSideMassFlow = -mIn / kGramToKilogram;
    }
  } else {
    *intakeEnthalpyFlow1 = 0;
    *intakeSideEnthalpyFlow = 0;
    *intakeSideMassFlow = 0;
    Zero3(massFractions1);
    Zero3(intakeBackflowMassFractions);
    *intakeFlowParameter = 0;
    *intakeVenaContractaVelocity = 0;
    // A closed intake valve freezes the store: its masses and enthalpy get zero rates and wait for
    // the next opening.
    if (backflowStore) {
      runnerRateSet = true;
      *dRunnerEnthalpy = 0;
    }
  }
  *intakeMassFlow1 = mIn / kGramToKilogram;

  if (*exhaustLift > 0) {
    // Side 1 is now the exhaust side and the cylinder side 2, so forward flow leaves the cylinder.
    // There is no store on this side.
    const ValveSet exhaust = {
        1,
        *exhaustLift,
        areaEx,
        pCylinder >= pExhaust,
        kExhaustOutflow,
        specific ? kExhaustBackflow : kExhaustOutflow,
        rp[2],
        rp[3],
        rs[kFlowCoefficients + 2],
        rs[kFlowCoefficients + (specific ? 3 : 2)],
        &is[kExhaustOverLift],
        "\nThe exhaust actual lift is superior to the parameter for max lift.\n",
        "\nNegative exhaust valve effective area.\n",
        "\nMaximum exhaust valve lift is too small.\n"};
    const Opening o = OpenValve(exhaust, is, rs, *instance);
    effectiveEx = o.effectiveArea;
    if (is[kFlowModel] == 1 || is[kFlowModel] == 2) {
      coefficientEx = o.coefficient;
      coefficientExSet = true;
    }
    engrestrfracc(exhaustEnthalpyFlow4, &mEx, &rs[kFlowAccuracy + 1], exhaustSideTemperature,
                  &pExhaust, cylinderTemperature, &pCylinder, &o.solverArea, &o.coefficient,
                  yExhaust, yCylinder, massFractions4, exhaustBackflowMassFractions, kEngGases,
                  &mixture, exhaustFlowParameter, exhaustVenaContractaVelocity, &is[kOutputRequest],
                  r);
  } else {
    *exhaustEnthalpyFlow4 = 0;
    Zero3(massFractions4);
    Zero3(exhaustBackflowMassFractions);
    *exhaustFlowParameter = 0;
    *exhaustVenaContractaVelocity = 0;
  }
  *exhaustMassFlow4 = mEx / kGramToKilogram;

  *intakeGasVelocity = effectiveIn >= 1e-9 ? *intakeVenaContractaVelocity : 0;
  *exhaustGasVelocity = effectiveEx >= 1e-9 ? *exhaustVenaContractaVelocity : 0;
  // With both valves closed, or in model 3, the value is 1, and the strict comparison then keeps
  // the warning silent.
  const double c = coefficientExSet ? coefficientEx : coefficientInSet ? coefficientIn : 1;
  if (isoutputcall() && c > 1.0) {
    KorFprintf(stderr,
               "\nThe current flow coefficient Cq is > 1.0. Check the parameter's value.\n");
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, *instance);
  }
  *intakeEffectiveArea = effectiveIn / kSquareMillimetreToSquareMetre;
  *exhaustEffectiveArea = effectiveEx / kSquareMillimetreToSquareMetre;
  // Converts the rates from kg/s to the mg/s of the mass states. They are written only if a branch
  // above has determined them, so a model without the store never has its absent variables
  // touched.
  if (runnerRateSet)
    for (int k = 0; k < kEngGases; ++k) dRunnerMasses[k] = dRunner[k] / kMilligramToKilogram;
}
