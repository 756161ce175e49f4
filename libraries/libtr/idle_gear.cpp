/*
 * Computes the friction between a gear and the shaft it turns on, and couples it to the gear mesh.
 * Initialisation checks the parameters as given, converts them to SI units in place and stores the
 * film geometry in rs, so it must run before an evaluation. An evaluation takes the slip between
 * gear and shaft, sums the torques of the bearing, the two side limits and the ring, and hands the
 * sum and its loss to the mesh. The two variants differ in the shaft end whose torque they
 * compute, and share one table of decoded layouts.
 */
#include "idle_gear.h"

#include <cmath>

#include "bearing_losses.h"
#include "gear_mesh.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Integer-store slots of the bearing regime and the stiffness table.
constexpr int kBearingRegime = 11;
constexpr int kStiffnessSpline = 12;
constexpr int kStiffnessPoints = 13;
// Real-store slots of the values derived at initialisation.
enum IdleGearStore : int {
  kBearingFreeFraction = 26,
  kBearingEffectiveWidth = 27,
  kRingFreeFraction = 28,
  kRingClearance = 29,
  kRingEffectiveWidth = 30,
};

enum BearingType : int { kRollingBearing = 1, kPlainBearing = 2, kNoBearing = 3 };

// The reals that follow the mesh reals, always present.
enum IdleGearReal : int {
  // Each enumerator is an offset from IdleLayout::first, so the order here is the order of the
  // reals in rp; one inserted in the middle moves all that follow.
  kBearingDiameter,
  kBearingF0,
  kCages,
  kBearingWidth,
  kSplines,
  kSplineWidth,
  kOilGrooveWidth,
  kBearingClearance,
  kSide1MinRadius,
  kSide1MaxRadius,
  kSide2MinRadius,
  kSide2MaxRadius,
  kSide1Clearance,
  kSide2Clearance,
  kSide1Factor,
  kSide2Factor,
  kRings,
  kConeHalfAngle,
  kConeRadius,
  kConeWidth,
  kRingClearanceGiven,
  kAxialGrooves,
  kAxialGrooveWidth,
  kCircularGrooveWidth,
  kThreadLead,
  kThreadTopWidth,
  kIdleGearRealCount,
};

// What the integer parameters alone decide: which elements act and where the reals start. It holds
// no physical values, so it stays valid when only rp changes.
struct IdleLayout {
  GearMeshOptions options;
  GearMeshReals mesh;
  int bearing;
  int threaded;            // 1: the ring's cone is threaded
  int side1, side2, ring;  // 1: oil-film drag
  bool fluid;              // the oil is needed
  int first;               // position of the first idle-gear real
};

// Reads at most 16 integers.
IdleLayout DecodeIdleGear(const int* ip, int* used) {
  IdleLayout l{};
  GearMeshOptions& o = l.options;
  int i = ReadMeshOptions(ip, &o);
  i = ReadTeethOptions(ip, i, &o);
  l.bearing = ip[i++];
  l.threaded = ip[i++];
  l.side1 = ip[i++];
  l.side2 = ip[i++];
  l.ring = ip[i++];
  l.fluid = NeedsTeethGeometry(o) || l.bearing != kNoBearing || l.side1 == 1 || l.side2 == 1 ||
            l.ring == 1;
  // The oil index is read only when some loss model needs the oil. Otherwise it takes up no
  // integer, and the stiffness table index, if used, comes in its place.
  o.fluid = l.fluid ? ip[i++] : 0;
  o.stiffnessDisc = UsesStiffnessTable(o) ? ip[i++] : 0;
  // Must be set before LocateGearMeshReals, which takes the options and whose count fixes where
  // the idle-gear reals begin. The rolling bearing is included because its loss call reads the
  // threshold from the mesh reals.
  o.threshold = o.paddling == 2 || o.losses != kNoMeshLosses || l.bearing == kRollingBearing;
  l.mesh = LocateGearMeshReals(o);
  l.first = l.mesh.count;
  *used = i;
  return l;
}

// Shared by the instances of both variants and keyed by the address of ip. If DecodeIdleGear comes
// to read more than 16 integers, raise the number here too, or every call decodes again. Once the
// table is full a later Of call can overwrite an entry, so do not keep the returned reference
// beyond one call.
DecodedLayouts<IdleLayout, 16> idleLayouts(DecodeIdleGear);

double IdleReal(const double* rp, const IdleLayout& l, IdleGearReal which) {
  return rp[l.first + which];
}

// The bounds are in the units of the parameters as given, since the checks run before the
// conversion: the 1e-6 of a clearance is in millimetres.
struct IdleCheck {
  IdleGearReal which;
  double lo, hi;
  const char* title;
};

constexpr IdleCheck kRollingBearingChecks[] = {
    {kBearingF0, 0, 1e30, "The friction coefficient f0 must be >= 0"},
    {kCages, 1, 1e30, "number of cages unsuitable"},
};
constexpr IdleCheck kPlainBearingChecks[] = {
    {kBearingWidth, 0, 1e6, "width of bearing unsuitable"},
    {kSplines, 0, 1000, "number of multiple splines unsuitable"},
    {kSplineWidth, 0, 1000, "width of one spline unsuitable"},
    {kOilGrooveWidth, 0, 1e30, "width of oil groove of the shaft unsuitable"},
    {kBearingClearance, 1e-6, 100, "mean radial clearance of bearing unsuitable"},
};
constexpr IdleCheck kSideAndRingChecks[] = {
    {kSide1MinRadius, 0, 1e6,
     "minimum radius of the idle gear / first side limit contact area unsuitable"},
    {kSide1MaxRadius, 0, 1e6,
     "maximum radius of the idle gear / first side limit contact area unsuitable"},
    {kSide2MinRadius, 0, 1e6,
     "minimum radius of the idle gear / second side limit contact area unsuitable"},
    {kSide2MaxRadius, 0, 1e6,
     "maximum radius of the idle gear / second side limit contact area unsuitable"},
    {kSide1Clearance, 1e-6, 1e6,
     "axial clearance between the idle gear and the first side limit unsuitable"},
    {kSide2Clearance, 1e-6, 1e6,
     "axial clearance between the idle gear and the second side limit unsuitable"},
    {kSide1Factor, 0, 1, "surface corrective factor unsuitable"},
    {kSide2Factor, 0, 1, "surface corrective factor unsuitable"},
    {kCircularGrooveWidth, 0, 1e6,
     "width of the circular greasing groove in the synchronizer ring unsuitable"},
    {kRings, 1, 1000, "number of synchronizer rings unsuitable"},
    {kConeHalfAngle, 0, 90, "synchronizer ring cone half angle unsuitable"},
    {kConeRadius, 0, 1e6,
     "mean radius of idle gear / synchronizer ring conical contact unsuitable"},
    {kConeWidth, 0, 1e6, "width of idle gear / synchronizer ring contact area unsuitable"},
    {kRingClearanceGiven, 1e-6, 1000,
     "axial clearance between idle gear and synchronizer ring unsuitable"},
    {kAxialGrooves, 0, 1e6, "number of axial greasing grooves in the synchronizer ring unsuitable"},
    {kAxialGrooveWidth, 0, 1e6,
     "width of an axial greasing groove in the synchronizer ring unsuitable"},
};
constexpr IdleCheck kThreadChecks[] = {
    {kThreadLead, 1e-6, 1e6, "thread lead unsuitable"},
    {kThreadTopWidth, 0, 1e6, "width of the threading top unsuitable"},
};

template <size_t N>
void CheckIdleReals(const IdleCheck (&checks)[N], const double* rp, const IdleLayout& l,
                    const char* code, int instance) {
  for (const IdleCheck& c : checks)
    checkvalue(IdleReal(rp, l, c.which), c.lo, c.hi, code, instance, c.title, 1);
}

void CheckIdleOptions(const IdleLayout& l, int* level) {
  const GearMeshOptions& o = l.options;
  CheckMeshOptions(o, level);
  CheckTeethOptions(o, level);
  CheckIntRange(l.bearing, 1, 3, "type of bearing", level);
  CheckIntRange(l.threaded, 1, 2, "threaded synchronizer ring", level);
  CheckIntRange(l.side1, 1, 2, "first side limit", level);
  CheckIntRange(l.side2, 1, 2, "second side limit", level);
  CheckIntRange(l.ring, 1, 2, "ring", level);
  // Without a need for oil the index was not read and is 0, which would fail the range 1 to 10.
  if (l.fluid) CheckIntEntryRange(o.fluid, 1, 1, 10, "index of fluid (gear box oil)", level);
  CheckStiffnessDisc(o, level);
}

void ConvertIdleReals(double* rp, const IdleLayout& l) {
  // Only lengths are listed; counts, f0 and the surface factors stay as given. The conversion
  // overwrites rp, so a second run on the same array would scale the values twice.
  for (IdleGearReal length :
       {kBearingDiameter, kBearingWidth, kSplineWidth, kOilGrooveWidth, kBearingClearance,
        kSide1MinRadius, kSide1MaxRadius, kSide2MinRadius, kSide2MaxRadius, kSide1Clearance,
        kSide2Clearance, kConeRadius, kConeWidth, kRingClearanceGiven, kAxialGrooveWidth,
        kCircularGrooveWidth, kThreadLead, kThreadTopWidth})
    rp[l.first + length] *= kMillimetreToMetre;
  rp[l.first + kConeHalfAngle] *= kDegreeToRadian;
}

// Film geometry of the bearing and the ring, from the converted parameters.
void DeriveIdleStore(const double* rp, const IdleLayout& l, double* rs) {
  auto real = [&](IdleGearReal which) { return IdleReal(rp, l, which); };
  // With a 30 mm bore and 4 splines of 5 mm the free part is (94.25 - 20) / 94.25 = 0.79. A zero
  // bore, which only the plain bearing's check excludes, gives 0 instead of a division by 0.
  const double d = real(kBearingDiameter);
  // The part of the bore circumference left free by splines or grooves.
  rs[kBearingFreeFraction] =
      d != 0 ? (kPi * d - real(kSplines) * real(kSplineWidth)) / (kPi * d) : 0.0;
  rs[kBearingEffectiveWidth] = real(kBearingWidth) - real(kOilGrooveWidth);
  const double rm = real(kConeRadius);
  rs[kRingFreeFraction] =
      rm != 0 ? (2 * kPi * rm - real(kAxialGrooves) * real(kAxialGrooveWidth)) / (2 * kPi * rm)
              : 0.0;
  // The sine turns the axial clearance into the gap normal to the cone, which the rings share
  // equally: 1.2 mm at 30 degrees over 3 rings gives 1.2 * 0.5 / 3 = 0.2 mm each.
  rs[kRingClearance] = real(kRingClearanceGiven) * std::sin(real(kConeHalfAngle)) / real(kRings);
  // On a threaded cone only the thread tops count: a 10 mm width with a lead of 0.5 mm has 20
  // turns, and tops of 0.1 mm give 2 mm. Otherwise the circular groove is taken off the width, as
  // in 10 - 2 = 8 mm.
  rs[kRingEffectiveWidth] = l.threaded == 1
                                ? (real(kConeWidth) / real(kThreadLead)) * real(kThreadTopWidth)
                                : real(kConeWidth) - real(kCircularGrooveWidth);
}

void InitIdleGear(const char* rangeCode, const char* closingCode, int instance, double* rp,
                  const int* ip, char** tp, double* rs, int* is, double* angles, double* axial,
                  const double* x) {
  const IdleLayout& l = idleLayouts.Of(ip);
  const GearMeshOptions& o = l.options;
  *axial = 0.0;
  int level = kSubmodelOk;
  CheckGearMeshReals(rangeCode, instance, rp, l.mesh);
  InitGearMeshData(o, rp, l.mesh, tp, x, is, kStiffnessSpline, kStiffnessPoints, &level);
  if (l.bearing == kRollingBearing) {
    CheckIdleReals(kRollingBearingChecks, rp, l, rangeCode, instance);
  } else {
    // The plain bearing's free fraction divides by its bore.
    if (l.bearing == kPlainBearing)
      checkvalue(IdleReal(rp, l, kBearingDiameter), 1e-30, 1e30, rangeCode, instance,
                 "bearing diameter unsuitable", 1);
    // Also reached without a bearing, so the width, spline, groove and clearance values must be in
    // range even then; only the bore may stay 0.
    CheckIdleReals(kPlainBearingChecks, rp, l, rangeCode, instance);
  }
  // Done whatever the side and ring options are, because DeriveIdleStore divides by the number of
  // rings even when the ring is off.
  CheckIdleReals(kSideAndRingChecks, rp, l, rangeCode, instance);
  if (l.threaded == 1) CheckIdleReals(kThreadChecks, rp, l, rangeCode, instance);
  WriteMeshAngles(rp, l.mesh, angles);
  CheckIdleOptions(l, &level);
  CloseSubmodelInit(closingCode, instance, level);
  // From here on rp is in SI units. The checks and WriteMeshAngles above use the values as given,
  // and DeriveIdleStore below needs the converted ones, so neither may cross this point.
  ConvertGearMeshReals(rp, l.mesh);
  ConvertIdleReals(rp, l);
  DeriveIdleStore(rp, l, rs);
  FinishGearMeshInit(o, l.fluid, rs, is);
}

double IdleGearOutput(const double* v, const double* omega, const double* rp, const int* ip) {
  const IdleLayout& l = idleLayouts.Of(ip);
  // An elastic mesh has the gear speed as a state, already in rev/min. A rigid one gets it from
  // the tooth velocity: 5.236 m/s on a 0.05 m pitch radius is 104.7 rad/s, or 1000 rev/min.
  if (IsElastic(l.options)) return -*omega;
  return *v / MeshReal(rp, l.mesh, kPitchRadius) / kRevPerMinToRadPerSec;
}

// Arguments of one evaluation that differ between the two variants.
struct IdleGearPorts {
  const char* code;
  int instance;
  double* force;
  double v;
  const double* contactData;
  double axial;
  double torque3;
  // Counted in the same sense as the gear speed, so that the slip is a plain difference; trig001a_
  // reverses the sign of its port speed to get it.
  double shaftSpeed;  // [rad/s]
  double* gearSpeedOut;
  double* shaftSpeedOut;
  double* efficiency;
};

// Optional variables and parameter arrays, the same for both variants.
struct IdleGearArguments {
  // The fields are filled by position from TRIG001_OPTIONAL_VALUES, so both lists must keep the
  // same order; two neighbours of the same type swapped in one of them would still compile.
  double *normalForce, *loadPerWidth, *flow[4], *contactLoss, *rollingLoss, *powerBody, *powerTeeth,
      *losses;
  // Read only with an elastic mesh, where they are the states in mm, rev/min and degrees.
  const double *x, *omega, *theta;
  double *dx, *domega, *dtheta, *meshStiffness, *dampingPower;
  const void* magnitudeRequest;
  double* magnitudes[3];
  double *flank, *pairs, *bearingTorque, *ringTorque, *side1Torque, *side2Torque, *bearingPower,
      *ringPower, *side1Power, *side2Power;
  double* active[3];
  const void* signedRequest;
  double* signedTargets[3];
  const double* rp;
  const int* ip;
  double* rs;
  int* is;
};

// Returns the friction torque passed between gear and shaft.
double EvaluateIdleGear(const IdleGearPorts& p, const IdleGearArguments& a) {
  // Friction is worked out before the mesh because the mesh call takes it as an input. An element
  // that is switched off adds nothing and leaves its output variables untouched.
  const IdleLayout& l = idleLayouts.Of(a.ip);
  const GearMeshOptions& o = l.options;
  const double* rp = a.rp;
  double* rs = a.rs;
  const bool elastic = IsElastic(o);
  const double radius = MeshReal(rp, l.mesh, kPitchRadius);
  const double omega = elastic ? *a.omega * kRevPerMinToRadPerSec : 0.0;
  const double wg = GearMeshSpeed(o, radius, p.v, omega);
  const double slip = wg - p.shaftSpeed;
  const double mu = rs[kOilAbsoluteViscosity];
  auto real = [&](IdleGearReal which) { return IdleReal(rp, l, which); };

  double friction = 0.0;
  if (l.bearing == kRollingBearing) {
    // trbearingloss_ takes its arguments by address, so constants need names, and the inputs not
    // used here all point to one zero. The integer slot keeps the bearing regime from one call to
    // the next.
    const double zero = 0.0, threshold = MeshReal(rp, l.mesh, kThreshold);
    const double diameter = real(kBearingDiameter), f0 = real(kBearingF0);
    const int model = kBearingSpeedThreshold;
    double m, m0, m1, m2, m3, pw, p0, p1, p2, p3;
    trbearingloss_(&m, &m0, &m1, &m2, &m3, &pw, &p0, &p1, &p2, &p3, &slip, &threshold, &diameter,
                   &f0, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &mu,
                   &rs[kOilViscosity], &model, &a.is[kBearingRegime]);
    // The loss is computed once and scaled by the number of cages: 0.1 N m with 2 cages is 0.2 N
    // m.
    const double cages = real(kCages);
    Put(a.bearingTorque, m * cages);
    Put(a.bearingPower, pw * cages);
    friction += m * cages;
  } else if (l.bearing == kPlainBearing) {
    const double half = real(kBearingDiameter) / 2;
    double torque;
    trcylinderdrag_(&torque, &mu, &slip, &rs[kBearingFreeFraction],
                    &rp[l.first + kBearingClearance], &half, &rs[kBearingEffectiveWidth]);
    Put(a.bearingTorque, torque);
    // The absolute value keeps the dissipated power positive for either direction of slip: 0.5 N m
    // at -20 rad/s is 10 W.
    Put(a.bearingPower, std::fabs(torque * slip));
    friction += torque;
  }
  if (l.side1 == 1) {
    double torque;
    trannulusdrag_(&slip, &torque, &mu, &rp[l.first + kSide1MinRadius],
                   &rp[l.first + kSide1MaxRadius], &rp[l.first + kSide1Clearance],
                   &rp[l.first + kSide1Factor]);
    Put(a.side1Torque, torque);
    Put(a.side1Power, std::fabs(torque * slip));
    friction += torque;
  }
  if (l.side2 == 1) {
    double torque;
    trannulusdrag_(&slip, &torque, &mu, &rp[l.first + kSide2MinRadius],
                   &rp[l.first + kSide2MaxRadius], &rp[l.first + kSide2Clearance],
                   &rp[l.first + kSide2Factor]);
    Put(a.side2Torque, torque);
    Put(a.side2Power, std::fabs(torque * slip));
    friction += torque;
  }
  if (l.ring == 1) {
    double torque;
    trcylinderdrag_(&torque, &mu, &slip, &rs[kRingFreeFraction], &rs[kRingClearance],
                    &rp[l.first + kConeRadius], &rs[kRingEffectiveWidth]);
    Put(a.ringTorque, torque);
    Put(a.ringPower, std::fabs(torque * slip));
    friction += torque;
  }

  GearMeshCall call{};
  call.code = p.code;
  call.instance = p.instance;
  call.options = &o;
  call.reals = &l.mesh;
  call.rp = rp;
  call.rs = rs;
  call.is = a.is;
  call.stiffnessSplineSlot = kStiffnessSpline;
  call.matingVelocity = p.v;
  call.contactData = p.contactData;
  call.axialDisplacement = p.axial;
  call.loadTorque = p.torque3;
  call.frictionTorque = friction;
  call.extraLosses = std::fabs(friction * slip);
  if (elastic) {
    call.x = *a.x * kMillimetreToMetre;
    call.omega = omega;
    call.theta = *a.theta * kDegreeToRadian;
  }
  const GearMeshResult r = EvaluateGearMesh(call);

  *p.force = r.force;
  *p.gearSpeedOut = r.gearSpeed / kRevPerMinToRadPerSec;
  *p.shaftSpeedOut = p.shaftSpeed / kRevPerMinToRadPerSec;
  *p.efficiency = r.efficiency;
  *a.losses = r.losses;
  if (o.losses == kComputedMeshLosses) {
    Put(a.normalForce, r.normalForce);
    Put(a.loadPerWidth, r.loadPerWidth);
    Put(a.rollingLoss, r.rollingLoss);
  }
  if (o.losses != kNoMeshLosses) Put(a.contactLoss, r.contactLoss);
  if (o.paddling == 2) {
    for (int i = 0; i < 4; ++i) Put(a.flow[i], r.flowNumbers[i]);
    Put(a.powerBody, r.bodyPower);
    Put(a.powerTeeth, r.teethPower);
  }
  // The derivatives go back in the units of their states per second: 0.01 m/s becomes 10 mm/s.
  if (elastic) {
    Put(a.dx, r.dx / kMillimetreToMetre);
    Put(a.domega, r.domega / kRevPerMinToRadPerSec);
    Put(a.dtheta, r.dtheta / kDegreeToRadian);
    Put(a.meshStiffness, r.meshStiffness);
    Put(a.dampingPower, r.dampingPower);
    if (HasBacklash(o)) Put(a.flank, r.flankBalance);
    if (o.contactStiffness == kVaryingStiffness) Put(a.pairs, r.pairs);
  }
  WritePowerOutputs({a.active, a.signedRequest, a.signedTargets, a.magnitudeRequest, a.magnitudes},
                    r.powers, 3);
  // Returned rather than written, because the variants apply it to different shaft ends with
  // opposite signs.
  return friction;
}

}  // namespace

// Expands inside trig001a_ and trig001b_ and picks up their parameters by name, so a parameter
// renamed there must be renamed here. The inner braces fill the array fields.
#define TRIG001_OPTIONAL_VALUES                                                                   \
  IdleGearArguments {                                                                             \
    normalForce, loadPerWidth, {re, fr, ret, frt}, contactLoss, rollingLoss, powerBody,           \
        powerTeeth, losses, x, omega, theta, dx, domega, dtheta, meshStiffness, dampingPower,     \
        magnitudeRequest, {lossMagnitude, kineticMagnitude, contactMagnitude}, flank, pairs,      \
        bearingTorque, ringTorque, side1Torque, side2Torque, bearingPower, ringPower, side1Power, \
        side2Power, {lossPower, kineticPower, contactPower}, signedRequest,                       \
        {lossSigned, kineticSigned, contactSigned}, rp, ip, rs, is                                \
  }

void trig001ain_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                 double* angles, double* axial, const double* x, void*, void*, void*, void*, void*,
                 void*, void*, void*) {
  InitIdleGear("TRIG01A", "TRIG001A", *instance, rp, ip, tp, rs, is, angles, axial, x);
}

void trig001bin_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                 double* angles, double* axial, const double* x, void*, void*, void*, void*, void*,
                 void*, void*, void*) {
  InitIdleGear("TRIG01B", "TRIG001B", *instance, rp, ip, tp, rs, is, angles, axial, x);
}

double trig001aout_(const int*, const double* v, const double* omega, const double* rp,
                    const int* ip, char**, const double*, const int*, const int*) {
  return IdleGearOutput(v, omega, rp, ip);
}

double trig001bout_(const int*, const double* v, const double* omega, const double* rp,
                    const int* ip, char**, const double*, const int*, const int*) {
  return IdleGearOutput(v, omega, rp, ip);
}

void trig001a_(const int* instance, double* torque1, const double* speed1, double* force,
               const double* v, const double* contactData, const double* axial, const double*,
               const double* torque3, const double* torque4, double* gearSpeed, double* shaftSpeed,
               double* efficiency, TRIG001_OPTIONAL_ARGUMENTS) {
  (void)unused35, (void)unused37, (void)unused53, (void)unused56, (void)tp;
  // Copied before EvaluateIdleGear writes its outputs, so the sum uses the torque as it was at
  // entry.
  const double t4 = *torque4;
  const IdleGearPorts ports{"TRIG01A",   *instance,  force,     *v,
                            contactData, *axial,     *torque3,  -(*speed1 * kRevPerMinToRadPerSec),
                            gearSpeed,   shaftSpeed, efficiency};
  const double friction = EvaluateIdleGear(ports, TRIG001_OPTIONAL_VALUES);
  *torque1 = t4 + friction;
}

void trig001b_(const int* instance, const double* torque1, double* force, const double* v,
               const double* contactData, const double* axial, const double*, const double* torque3,
               double* torque4, const double* speed4, double* gearSpeed, double* shaftSpeed,
               double* efficiency, TRIG001_OPTIONAL_ARGUMENTS) {
  (void)unused35, (void)unused37, (void)unused53, (void)unused56, (void)tp;
  const double t1 = *torque1;
  const IdleGearPorts ports{"TRIG001B",  *instance,  force,     *v,
                            contactData, *axial,     *torque3,  *speed4 * kRevPerMinToRadPerSec,
                            gearSpeed,   shaftSpeed, efficiency};
  // Friction is taken off here and added in trig001a_: with 0.5 N m of friction, 10 N m at port 1
  // gives 9.5 N m at port 4, while there 10 N m at port 4 gives 10.5 N m at port 1.
  const double friction = EvaluateIdleGear(ports, TRIG001_OPTIONAL_VALUES);
  *torque4 = t1 - friction;
}
