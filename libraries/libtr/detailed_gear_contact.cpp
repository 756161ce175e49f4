/*
 * Connects the positional argument lists of a gear contact to the shared gear-mesh routines. Each
 * entry point first decodes the integer parameters into options and the positions of the reals,
 * since both depend on which options are chosen. Initialisation checks and converts the data, and
 * must precede the other two calls, which read the converted reals. Evaluation gathers its inputs
 * in SI units into one call record, then writes the results back in user units, touching optional
 * outputs only where the options provide them.
 */
#include "detailed_gear_contact.h"

#include "gear_mesh.h"

namespace {

constexpr char kCode[] = "TRGT01C";
// Integer-store slots of the stiffness table.
constexpr int kStiffnessSpline = 11;
// Both slots go to the initialisation, and the evaluation is given the spline slot again, so the
// numbers must stay the same between the two.
constexpr int kStiffnessPoints = 12;

// The integer parameters: the meshing options, the oil after the paddling option, then
// the teeth integers and the stiffness-table discontinuity handling.
bool NeedsOil(const GearMeshOptions& o) { return NeedsTeethGeometry(o); }

// Options and real positions are kept together because the positions are derived from the options.
struct ContactLayout {
  GearMeshOptions options;
  GearMeshReals reals;
};

// Reads at most 11 integers.
ContactLayout DecodeContact(const int* ip, int* used) {
  ContactLayout l{};
  GearMeshOptions& o = l.options;
  int i = ReadMeshOptions(ip, &o);
  // An absent entry takes no slot and reads as 0. If the mesh options end at ip[3], the fluid is
  // ip[4] and the teeth options start at 5; without oil they start at 4.
  o.fluid = NeedsOil(o) ? ip[i++] : 0;
  i = ReadTeethOptions(ip, i, &o);
  o.stiffnessDisc = UsesStiffnessTable(o) ? ip[i++] : 0;
  // Has to be set before the reals are located, because that step works from the completed
  // options.
  o.threshold = o.paddling == 2 || o.losses != kNoMeshLosses;
  l.reals = LocateGearMeshReals(o);
  *used = i;
  return l;
}

// Shared by the three entry points. The 11 bounds the integers DecodeContact may read and must
// grow with any further optional entry.
DecodedLayouts<ContactLayout, 11> contactLayouts(DecodeContact);

void CheckContactOptions(const GearMeshOptions& o, int* level) {
  CheckMeshOptions(o, level);
  // The 0 stored for an absent fluid is not an index, so the range is tested only when oil is
  // needed.
  if (NeedsOil(o)) CheckIntEntryRange(o.fluid, 1, 1, 10, "index of fluid (gear box oil)", level);
  CheckTeethOptions(o, level);
  CheckStiffnessDisc(o, level);
}

}  // namespace

void trgt01cin_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                double* angles, double* axial, const double* x, void*, void*, void*, void*, void*,
                void*, void*, void*) {
  const ContactLayout& l = contactLayouts.Of(ip);
  const GearMeshOptions& o = l.options;
  const GearMeshReals& reals = l.reals;
  *axial = 0.0;
  int level = kSubmodelOk;
  CheckGearMeshReals(kCode, *instance, rp, reals);
  InitGearMeshData(o, rp, reals, tp, x, is, kStiffnessSpline, kStiffnessPoints, &level);
  // The angles are published in degrees, so they are written before the reals are converted.
  WriteMeshAngles(rp, reals, angles);
  CheckContactOptions(o, &level);
  CloseSubmodelInit(kCode, *instance, level);
  ConvertGearMeshReals(rp, reals);
  FinishGearMeshInit(o, NeedsOil(o), rs, is);
}

double trgt01cout_(const int*, const double* v1, const double* omega, const double* rp,
                   const int* ip, char**, const double*, const int*, const int*) {
  const ContactLayout& l = contactLayouts.Of(ip);
  // The elastic gear has its own speed state, already in rev/min. The rigid one follows the mating
  // gear: v1 = 2 m/s on a radius of 0.1 m gives -20 rad/s, about -191 rev/min.
  if (IsElastic(l.options)) return *omega;
  const double radius = MeshReal(rp, l.reals, kPitchRadius);
  return -*v1 / radius / kRevPerMinToRadPerSec;
}

void trgt01c_(const int* instance, double* force, const double* v1, const double* contactData,
              const double* axial, const double*, const double* torque2, const double* torque3,
              double* gearSpeed, double* efficiency, double* normalForce, double* loadPerWidth,
              double* re, double* fr, double* ret, double* frt, double* contactLoss,
              double* rollingLoss, double* powerBody, double* powerTeeth, double* losses,
              const double* x, double* dx, const double* omega, double* domega, const double* theta,
              double* dtheta, double* meshStiffness, double* dampingPower,
              const void* magnitudeRequest, double* lossMagnitude, const double*,
              double* kineticMagnitude, const double*, double* contactMagnitude,
              double* flankBalance, double* pairs, double* lossPower, const void* signedRequest,
              double* lossSigned, double* kineticPower, const double*, double* kineticSigned,
              double* contactPower, const double*, double* contactSigned, const double* rp,
              const int* ip, char**, double* rs, int* is) {
  const ContactLayout& l = contactLayouts.Of(ip);
  const GearMeshOptions& o = l.options;
  const GearMeshReals& reals = l.reals;
  const bool elastic = IsElastic(o);
  // Value initialisation leaves the state fields at zero for a rigid contact.
  GearMeshCall call{};
  call.code = kCode;
  call.instance = *instance;
  call.options = &o;
  call.reals = &reals;
  call.rp = rp;
  call.rs = rs;
  call.is = is;
  call.stiffnessSplineSlot = kStiffnessSpline;
  call.matingVelocity = *v1;
  call.contactData = contactData;
  call.axialDisplacement = *axial;
  // The gear is loaded by the torque difference between its shaft ends.
  call.loadTorque = *torque3 - *torque2;
  // The state pointers may be null for a rigid contact, so they are read only here.
  if (elastic) {
    call.x = *x * kMillimetreToMetre;
    call.omega = *omega * kRevPerMinToRadPerSec;
    call.theta = *theta * kDegreeToRadian;
  }
  const GearMeshResult r = EvaluateGearMesh(call);

  *force = r.force;
  *gearSpeed = r.gearSpeed / kRevPerMinToRadPerSec;
  *efficiency = r.efficiency;
  *losses = r.losses;
  if (o.losses == kComputedMeshLosses) {
    Put(normalForce, r.normalForce);
    Put(loadPerWidth, r.loadPerWidth);
    Put(rollingLoss, r.rollingLoss);
  }
  if (o.losses != kNoMeshLosses) Put(contactLoss, r.contactLoss);
  if (o.paddling == 2) {
    // The order must match that of r.flowNumbers.
    double* flow[] = {re, fr, ret, frt};
    for (int i = 0; i < 4; ++i) Put(flow[i], r.flowNumbers[i]);
    Put(powerBody, r.bodyPower);
    Put(powerTeeth, r.teethPower);
  }
  if (elastic) {
    // Derivatives return to the units of their states: 0.002 m/s becomes 2 mm/s.
    Put(dx, r.dx / kMillimetreToMetre);
    Put(domega, r.domega / kRevPerMinToRadPerSec);
    Put(dtheta, r.dtheta / kDegreeToRadian);
    Put(meshStiffness, r.meshStiffness);
    Put(dampingPower, r.dampingPower);
    if (HasBacklash(o)) Put(flankBalance, r.flankBalance);
    if (o.contactStiffness == kVaryingStiffness) Put(pairs, r.pairs);
  }
  // The three lists share one order, loss, kinetic, contact, which must also be that of r.powers.
  double* active[] = {lossPower, kineticPower, contactPower};
  double* signedTargets[] = {lossSigned, kineticSigned, contactSigned};
  double* magnitudes[] = {lossMagnitude, kineticMagnitude, contactMagnitude};
  WritePowerOutputs({active, signedRequest, signedTargets, magnitudeRequest, magnitudes}, r.powers,
                    3);
}
