// The mesh of a gear that owns its tooth contact: the detailed gear contact TRGT01C and
// the idle gears TRIG001A/TRIG001B. They share the meshing options, the 25 mesh real
// parameters (with the same titles, checks and conversions), the stiffness and efficiency
// tables, the real store 0..25 and the whole mesh calculation: contact force (rigid, or
// elastic with its states, optional backlash, Hertz or variable stiffness), mesh and
// paddling losses, efficiency, loss torque and the balance of the gear.
#pragma once

#include "gear_support.h"

// Meshing options, decoded from each submodel's integer parameters.
enum ContactStiffness : int {
  kRigidContact = 1,
  kConstantStiffness = 2,
  kHertzStiffness = 3,
  kVaryingStiffness = 4,
  kTableStiffness = 5,
};
enum MeshLosses : int {
  kNoMeshLosses = 1,
  kConstantEfficiency = 2,
  kEfficiencyTableAbsolute = 3,
  kEfficiencyTableSigned = 4,
  kComputedMeshLosses = 5,
};

struct GearMeshOptions {
  int contactStiffness;
  int backlash;       // 2: two flanks with a gap; 1 when absent
  int losses;         // slipping and rolling losses
  int paddling;       // 2: paddling losses
  int fluid;          // 0 when absent
  int teeth;          // 0 when absent
  int elements;       // integration steps along the path of contact
  int teethGeometry;  // 1 when absent
  int outOfRange;
  int efficiencyDisc;
  int stiffnessDisc;
  bool threshold;  // the velocity threshold is present
};

inline bool IsElastic(const GearMeshOptions& o) { return o.contactStiffness != kRigidContact; }
inline bool HasBacklash(const GearMeshOptions& o) { return IsElastic(o) && o.backlash == 2; }
inline bool UsesEfficiency(const GearMeshOptions& o) {
  return o.losses >= kConstantEfficiency && o.losses <= kEfficiencyTableSigned;
}
inline bool UsesEfficiencyTable(const GearMeshOptions& o) {
  return o.losses == kEfficiencyTableAbsolute || o.losses == kEfficiencyTableSigned;
}
// The teeth data (number of teeth, teeth geometry) serve the paddling or the computed
// mesh losses.
inline bool NeedsTeethGeometry(const GearMeshOptions& o) {
  return o.paddling == 2 || o.losses == kComputedMeshLosses;
}
inline bool UsesStiffnessTable(const GearMeshOptions& o) {
  return o.contactStiffness == kTableStiffness;
}
inline bool HasTeethNumber(const GearMeshOptions& o) {
  return NeedsTeethGeometry(o) || o.contactStiffness == kVaryingStiffness || UsesStiffnessTable(o);
}
// Module data (normal module, centre distance, tip and root radii) are given.
inline bool HasModuleData(const GearMeshOptions& o) {
  return NeedsTeethGeometry(o) && o.teethGeometry == 2;
}

// Reading the meshing integers, in the order both submodels share: contact stiffness,
// backlash, losses and paddling from ip[0]; then, from ip[i], the teeth integers (number
// of teeth, elements, teeth geometry, out-of-range indicator, efficiency discontinuity),
// each when present. Both return the position after what they read.
int ReadMeshOptions(const int* ip, GearMeshOptions* o);
int ReadTeethOptions(const int* ip, int i, GearMeshOptions* o);

// The mesh real parameters in their nominal order.
enum GearMeshReal : int {
  kNormalModule,
  kCentreDistance,
  kPitchRadius,
  kTipRadius,
  kRootRadius,
  kHelixAngle,
  kFaceWidth,
  kEffectiveWidth,
  kPressureAngle,
  kPoisson,
  kYoung,
  kImmersion,
  kEfficiency,
  kStiffnessMiddle,
  kStiffnessEnds,
  kContactRatio,
  kTwoPairFactor,
  kGap,
  kStiffness,
  kDamping,
  kDampingPenetration,
  kHertzSize,
  kInertia,
  kThreshold,
  kViscous,
  kGearMeshRealCount,
};

struct GearMeshReals {
  int at[kGearMeshRealCount];  // position in the real parameters, -1 when absent
  int count;                   // number of positions they take
};
GearMeshReals LocateGearMeshReals(const GearMeshOptions& options);

// The value of a mesh parameter, 0 when absent.
inline double MeshReal(const double* rp, const GearMeshReals& reals, GearMeshReal which) {
  return reals.at[which] >= 0 ? rp[reals.at[which]] : 0.0;
}

// Real store of the mesh.
enum GearMeshStore : int {
  kPaddlingData = 5,  // 5..16: the twelve data of trgearpaddling_
  kApproachLength = 17,
  kPathLength = 18,
  kMatingTipRadius = 20,
  kMatingPitchRadius = 21,
  kMatingWorkingRadius = 22,
  kEquivalentModulus = 23,
  kImmersedVolume = 24,
  kLocalTipRadius = 25,
};
// Integer store of the mesh (the stiffness-table slots differ between the submodels).
enum GearMeshIntStore : int {
  kContactStiffnessCopy = 4,
  kEfficiencyRows = 5,
  kEfficiencyColumns = 6,
  kEfficiencySpline = 7,
  kFlank1State = 8,
  kFlank2State = 9,
  kTwoPairsFlag = 10,
};

// Initialisation steps shared by the submodels, in their order of the initialisation:
// range checks of the mesh reals (the first failure stops the run in checkvalue).
void CheckGearMeshReals(const char* code, int instance, const double* rp,
                        const GearMeshReals& reals);
// Initial relative displacement [mm], stiffness table, constant efficiency and efficiency
// table; raises *level. The stiffness spline handle and point count go to the integer
// store slots given.
void InitGearMeshData(const GearMeshOptions& options, const double* rp, const GearMeshReals& reals,
                      char* const* texts, const double* initialX, int* is, int stiffnessSplineSlot,
                      int stiffnessCountSlot, int* level);
// The two reals published beside the contact force: pressure and helix angle [degree].
void WriteMeshAngles(const double* rp, const GearMeshReals& reals, double* angles);
// Range checks of the meshing integers that both submodels print the same way: those
// read by ReadMeshOptions, those read by ReadTeethOptions, and the stiffness-table
// discontinuity handling.
void CheckMeshOptions(const GearMeshOptions& options, int* level);
void CheckTeethOptions(const GearMeshOptions& options, int* level);
void CheckStiffnessDisc(const GearMeshOptions& options, int* level);
// Conversion of the mesh reals to SI, in place.
void ConvertGearMeshReals(double* rp, const GearMeshReals& reals);
// The last steps: paddling integers, oil data, modulus and contact-stiffness copy.
void FinishGearMeshInit(const GearMeshOptions& options, bool needsOil, double* rs, int* is);

// Speed of the gear [rad/s]: from the mating gear when rigid, else the speed state.
double GearMeshSpeed(const GearMeshOptions& options, double radius, double matingVelocity,
                     double omega);

// One evaluation of the mesh, in SI.
struct GearMeshCall {
  const char* code;  // name in the closing messages
  int instance;
  const GearMeshOptions* options;
  const GearMeshReals* reals;
  const double* rp;
  double* rs;
  int* is;
  int stiffnessSplineSlot;
  // Inputs.
  double matingVelocity;      // tooth velocity of the mating gear [m/s]
  const double* contactData;  // GearContactData of the mating gear
  double axialDisplacement;
  double loadTorque;       // torque that loads the gear against its mesh
  double frictionTorque;   // torque passed to the shaft, part of the loss torque
  double extraLosses;      // added to the total losses last
  double x, omega, theta;  // mesh states when elastic
};

struct GearMeshResult {
  double gearSpeed;
  double force;
  double dx, domega, dtheta;
  double meshStiffness, dampingPower;
  double flankBalance;  // state of flank 1 minus state of flank 2
  double pairs;         // tooth pairs in contact
  double efficiency;
  double losses;
  double normalForce, loadPerWidth;
  double contactLoss, rollingLoss;
  double flowNumbers[4];
  double bodyPower, teethPower;
  double powers[3];  // losses, kinetic power, contact power
};

// Runs the mesh calculation and closes with the warning or the fatal stop of its level.
GearMeshResult EvaluateGearMesh(const GearMeshCall& call);
