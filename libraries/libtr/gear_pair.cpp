/*
 * Models a gear that leaves the tooth contact force to its neighbour and supplies only its own
 * data, losses and torque balance. Initialisation checks the parameters in user units, publishes
 * the contact data, then converts the parameters to SI in place; evaluation and the velocity
 * functions rely on that conversion having been done exactly once. Both read the same decoded
 * layout, which says where each optional parameter sits. The TRGT01A and TRGT01B entry points
 * share all of this and differ in the sign of the gear speed and in which shaft torque they solve
 * for.
 */
#include "gear_pair.h"

#include <cmath>

#include "gear_support.h"
#include "paddling_losses.h"

namespace {

// Nominal order of the real parameters, before absent ones are dropped. The pitch radius must stay
// first, because the entry points read it directly as rp[0].
enum PairReal : int {
  kPitchRadius,
  kTipRadius,
  kRootRadius,
  kFaceWidth,
  kImmersion,
  kPoisson,
  kYoung,
  kThreshold,
  kViscous,
  kPairRealCount,
};

// Result of decoding the integers. An entry of at is negative when the parameter is absent, and
// fluid is 0 without paddling losses.
struct PairLayout {
  int contactAssumption;
  int paddling;
  int fluid;
  int at[kPairRealCount];
};

// Decides from the integers which real parameters exist. The fluid index is read only with
// paddling losses, so used is 3 then and 2 otherwise.
PairLayout DecodePair(const int* ip, int* used) {
  PairLayout layout{};
  layout.contactAssumption = ip[0];
  layout.paddling = ip[1];
  const bool paddles = layout.paddling == 2;
  layout.fluid = paddles ? ip[2] : 0;
  *used = paddles ? 3 : 2;
  const int ca = layout.contactAssumption;
  const bool tipForContact = ca == 2 || ca == 4;
  const bool material = ca == 2 || ca == 3 || ca == 4;
  // Paddling needs the geometry, immersion and threshold; the contact assumption adds the tip
  // radius (2 or 4) and the material data (2, 3 or 4). With contact assumption 3 and no paddling,
  // just the pitch radius, Poisson's ratio, Young's modulus and viscous coefficient are present.
  bool present[kPairRealCount];
  present[kPitchRadius] = present[kViscous] = true;
  present[kTipRadius] = paddles || tipForContact;
  present[kRootRadius] = present[kFaceWidth] = present[kImmersion] = paddles;
  present[kPoisson] = present[kYoung] = material;
  present[kThreshold] = paddles;
  LocateRealParams(present, kPairRealCount, layout.at);
  return layout;
}

DecodedLayouts<PairLayout, 3> pairLayouts(DecodePair);

double Real(const double* rp, const PairLayout& layout, PairReal which) {
  return layout.at[which] >= 0 ? rp[layout.at[which]] : 0.0;
}

// An absent parameter is skipped, not checked as 0, since 0 would fail the lower limit of 1e-30.
void CheckReal(const double* rp, const PairLayout& layout, PairReal which, double lo, double hi,
               const char* code, int instance, const char* title) {
  if (layout.at[which] >= 0) checkvalue(rp[layout.at[which]], lo, hi, code, instance, title, 1);
}

void InitGearPair(const char* code, int instance, double* rp, const int* ip, double* rs, int* is,
                  double* contactData) {
  const PairLayout& layout = pairLayouts.Of(ip);
  // Kept in millimetres for the immersion limit and the contact data, both of which are needed
  // before rp is converted.
  const double radiusMm = rp[layout.at[kPitchRadius]];
  CheckReal(rp, layout, kPitchRadius, 1e-30, 1e30, code, instance,
            "local gear working pitch radius unsuitable");
  CheckReal(rp, layout, kViscous, 0, 1e30, code, instance,
            "coefficient of viscous friction unsuitable");
  CheckReal(rp, layout, kThreshold, 1e-30, 1e30, code, instance,
            " velocity threshold to apply torque losses");
  CheckReal(rp, layout, kTipRadius, 1e-30, 1e30, code, instance,
            "local gear tip radius unsuitable");
  CheckReal(rp, layout, kRootRadius, 1e-30, 1e30, code, instance,
            "local gear root radius unsuitable");
  CheckReal(rp, layout, kYoung, 1e-30, 1e30, code, instance, "local Young's modulus unsuitable");
  CheckReal(rp, layout, kPoisson, 0, 1, code, instance, "local Poisson's ratio unsuitable");
  // The limit is three pitch radii, compared in millimetres: a 50 mm radius allows an immersion up
  // to 150 mm.
  CheckReal(rp, layout, kImmersion, 0, 2 * radiusMm * 1.5, code, instance,
            "immersed gear height unsuitable");
  CheckReal(rp, layout, kFaceWidth, 1e-30, 1e30, code, instance,
            "width of face of tooth unsuitable");

  // The data for the contact owner on port 1, in the units given.
  contactData[0] = radiusMm;
  // Parameters that the layout leaves out are published as 0, so the receiver has to use the
  // contact assumption in slot 5 to know which entries carry data.
  contactData[1] = Real(rp, layout, kTipRadius);
  contactData[2] = Real(rp, layout, kYoung);
  contactData[3] = Real(rp, layout, kPoisson);
  contactData[4] = 0.0;
  contactData[5] = layout.contactAssumption;
  contactData[6] = 0.0;

  int level = kSubmodelOk;
  CheckIntRange(layout.contactAssumption, 1, 4, "contact assumption", &level);
  CheckIntRange(layout.paddling, 1, 2, "paddling losses", &level);
  if (layout.paddling == 2)
    CheckIntEntryRange(layout.fluid, 1, 1, 10, "index of fluid (gear box oil)", &level);
  // The integer findings are gathered in level and closed together, before any conversion and
  // before the fluid index is used to fetch oil data.
  CloseSubmodelInit(code, instance, level);

  for (PairReal length : {kPitchRadius, kTipRadius, kRootRadius, kFaceWidth, kImmersion})
    if (layout.at[length] >= 0) rp[layout.at[length]] *= kMillimetreToMetre;
  // From here on speeds are in rad/s: a threshold of 10 rev/min becomes about 1.047. The viscous
  // coefficient is a torque per speed, so its factor is the inverse one, about 9.549.
  if (layout.at[kThreshold] >= 0) rp[layout.at[kThreshold]] *= kRevPerMinToRadPerSec;
  rp[layout.at[kViscous]] *= kPerRevPerMinToPerRadPerSec;

  // These four integers are handed to trpaddlingloss_ on each evaluation with paddling and have to
  // start from zero.
  for (int i = 0; i < 4; ++i) is[i] = 0;
  if (layout.paddling == 2) {
    FetchGearBoxOil(layout.fluid, rs);
  } else {
    ClearGearBoxOil(rs);
  }
}

// Variables of one evaluation of a gear pair.
struct PairCall {
  const char* code;
  int instance;
  double sense;  // gear speed = sense x shaft speed
  double speed;  // shaft speed [rev/min]
  // Filled by both entry points in the order re, fr, ret, frt. Those calls initialise the
  // structure by position, so moving a field here means changing both of them.
  double* flowNumbers[4];
  double* powerBody;
  double* powerTeeth;
  double* losses;
  double* gearSpeed;
  // The two request pointers are not read here; they go to WritePowerOutputs unchanged.
  const void* magnitudeRequest;
  double* magnitude;
  double* power;  // written while power outputs are active
  const void* signedRequest;
  double* signedPower;
};

// Computes the paddling and viscous losses and returns the loss torque.
double EvaluateGearPair(const PairCall& call, const double* rp, const int* ip, double* rs,
                        int* is) {
  // Takes its parameters in SI, as InitGearPair leaves them. The loss torque returned carries the
  // sign of the gear speed, not of the shaft speed, and each caller accounts for that in its
  // balance.
  const PairLayout& layout = pairLayouts.Of(ip);
  const double radius = rp[layout.at[kPitchRadius]];  // always the first parameter
  const double viscous = rp[layout.at[kViscous]];
  const double wg = call.sense * (call.speed * kRevPerMinToRadPerSec);
  const double s = std::fabs(wg);
  double losses = 0.0;
  double paddlingTorque = 0.0;
  int level = kSubmodelOk;
  if (layout.paddling == 2) {
    const double tip = Real(rp, layout, kTipRadius);
    const double root = Real(rp, layout, kRootRadius);
    const double width = Real(rp, layout, kFaceWidth);
    const double immersion = Real(rp, layout, kImmersion);
    // The geometry does not change during a run, so rs[5] to rs[16] are prepared on the first call
    // and reused by each later trpaddlingloss_ call. The volume output is not used.
    if (IsFirstCall()) {
      const int check = 1;
      double volume;
      trgearpaddling_(&rs[kOilVolume], &kGearGravity, &rs[kOilDensity], &rs[kOilViscosity], &radius,
                      &tip, &root, &radius, &width, &immersion, &volume, &rs[5], &rs[6], &rs[7],
                      &rs[8], &rs[9], &rs[10], &rs[11], &rs[12], &rs[13], &rs[14], &rs[15], &rs[16],
                      &check, &level);
    }
    double flow[4], body, teeth;
    trpaddlingloss_(&s, &immersion, &rs[5], &tip, &rs[6], &rs[7], &rs[8], &rs[9], &rs[10], &rs[11],
                    &rs[12], &rs[13], &rs[14], &rs[15], &rs[16], &is[0], &is[1], &is[2], &is[3],
                    &flow[0], &flow[1], &flow[2], &flow[3], &body, &teeth);
    for (int i = 0; i < 4; ++i) Put(call.flowNumbers[i], flow[i]);
    Put(call.powerBody, body);
    Put(call.powerTeeth, teeth);
    losses += body + teeth;
    // Must come before the viscous power is added: losses holds only the paddling power here.
    // Adding the viscous part first would count its torque twice, as it is also added directly
    // below.
    paddlingTorque = SmoothedLossTorque(losses, wg, rp[layout.at[kThreshold]]);
  }
  // Proportional to speed, so no smoothing is needed near standstill. With a coefficient of 0.01 N
  // m per rad/s and wg = -100 rad/s, the viscous torque is -1 N m while the viscous power below is
  // +100 W.
  const double lossTorque = paddlingTorque + viscous * wg;
  losses += viscous * wg * wg;
  *call.losses = losses;
  // Closes the level that the first-call preparation may have raised; on other calls it is still
  // kSubmodelOk.
  CloseSubmodelInit(call.code, call.instance, level);
  double* const active[] = {call.power};
  double* const signedTargets[] = {call.signedPower};
  double* const magnitudes[] = {call.magnitude};
  WritePowerOutputs({active, call.signedRequest, signedTargets, call.magnitudeRequest, magnitudes},
                    &losses, 1);
  *call.gearSpeed = wg / kRevPerMinToRadPerSec;
  return lossTorque;
}

}  // namespace

void trgt01ain_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* contactData, void*, void*) {
  InitGearPair("TRGT01A", *instance, rp, ip, rs, is, contactData);
}

void trgt01bin_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* contactData, void*, void*) {
  InitGearPair("TRGT01B", *instance, rp, ip, rs, is, contactData);
}

void trgt01a_(const int* instance, const double*, const double* force, double* torque2,
              const double* speed2, const double* torque3, double* gearSpeed, double* re,
              double* fr, double* ret, double* frt, double* powerBody, double* powerTeeth,
              double* losses, const void* magnitudeRequest, double* magnitude, double* power,
              const void* signedRequest, double* signedPower, const double* rp, const int* ip,
              double* rs, int* is) {
  // The sense of -1 makes the gear turn opposite to the shaft speed given on port 2, matching the
  // minus sign in trgt01aout_.
  const PairCall call{"TRGT01A", *instance,  -1.0,          *speed2,    {re, fr, ret, frt},
                      powerBody, powerTeeth, losses,        gearSpeed,  magnitudeRequest,
                      magnitude, power,      signedRequest, signedPower};
  // The inputs are copied before the evaluation writes through its output pointers. With t3 = 10 N
  // m, a 0.05 m radius, a force of 1000 N and a loss torque of 2 N m, the result is 10 + 50 - 2 =
  // 58 N m.
  const double t3 = *torque3, f = *force;
  const double lossTorque = EvaluateGearPair(call, rp, ip, rs, is);
  *torque2 = t3 + rp[0] * f - lossTorque;
}

void trgt01b_(const int* instance, const double*, const double* force, const double* torque2,
              double* torque3, const double* speed3, double* gearSpeed, double* re, double* fr,
              double* ret, double* frt, double* powerBody, double* powerTeeth, double* losses,
              const void* magnitudeRequest, double* magnitude, double* power,
              const void* signedRequest, double* signedPower, const double* rp, const int* ip,
              double* rs, int* is) {
  const PairCall call{"TRGT01B", *instance,  1.0,           *speed3,    {re, fr, ret, frt},
                      powerBody, powerTeeth, losses,        gearSpeed,  magnitudeRequest,
                      magnitude, power,      signedRequest, signedPower};
  // Same balance solved for the other shaft, so force and loss terms change sign: with a torque of
  // 10 N m, 0.05 m, 1000 N and a loss torque of 2 N m it gives 10 - 50 + 2 = -38 N m.
  const double t2 = *torque2, f = *force;
  const double lossTorque = EvaluateGearPair(call, rp, ip, rs, is);
  *torque3 = t2 - rp[0] * f + lossTorque;
}

// Tooth velocity at the pitch radius in m/s, from the shaft speed in rev/min. It needs the radius
// already converted to metres: 0.05 m at 1000 rev/min gives about -5.24 m/s.
double trgt01aout_(const int*, const double* speed, const double* rp, const int*, const double*,
                   const int*, const int*) {
  return -rp[0] * (*speed * kRevPerMinToRadPerSec);
}

// Counterpart with the positive sense of TRGT01B: the same 0.05 m and 1000 rev/min give about
// +5.24 m/s. The sign has to agree with the sense passed in trgt01b_.
double trgt01bout_(const int*, const double* speed, const double* rp, const int*, const double*,
                   const int*, const int*) {
  return rp[0] * (*speed * kRevPerMinToRadPerSec);
}
