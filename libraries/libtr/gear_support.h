// What the gear submodels of the transmission library share beyond the submodel
// conventions: the range message of a parameter entry, the compacted real-parameter
// array, the gear-box oil data in the real store, the smoothed loss torque, the mesh
// efficiency from powers and the optional power outputs.
#pragma once

#include <algorithm>

#include "submodel.h"

// Gravity used by the paddling correlations [m/s2].
constexpr double kGearGravity = 9.81;
constexpr double kGearTwoPi = 6.283185307179586;

// Elements of GearContactData, the seven reals a gear pair publishes for the submodel that
// owns the contact on its port 1.
enum GearContactDataElement : int {
  kContactPitchRadiusMm = 0,
  kContactTipRadiusMm = 1,
  kContactYoungModulus = 2,
  kContactPoissonRatio = 3,
  kContactAssumption = 5,
  kGearContactDataSize = 7,
};

// "\n<title> %d must be in range [a..b].\n" with the entry number counted from 1, and the
// level raised to fatal, when value lies outside [a, b]; returns 1 when it is inside.
int CheckIntEntryRange(int value, int entry, int a, int b, const char* title, int* level);

// Positions of the real parameters in the compacted array: position[i] is the place of
// nominal parameter i, or -1 when present[i] is false. Returns the number of places.
int LocateRealParams(const bool* present, int count, int* position);

// Oil data of the fluid index from the gear-box oil table into store[0..4] (density,
// kinematic viscosity, volume, absolute viscosity, visco-pressure coefficient), fetched in
// the order absolute viscosity, density, visco-pressure coefficient, volume, viscosity.
void FetchGearBoxOil(int fluid, double* store);
void ClearGearBoxOil(double* store);
enum GearOilStore : int {
  kOilDensity = 0,
  kOilViscosity = 1,
  kOilVolume = 2,
  kOilAbsoluteViscosity = 3,
  kOilViscoPressureCoef = 4,
};

// Torque of the power lost at the speed w: power / w, faded out below the threshold by
// tanh(2 w / threshold)^2; 0 at w = 0.
double SmoothedLossTorque(double power, double w, double threshold);

// Efficiency of a mesh that passes meshPower and loses losses.
double MeshEfficiency(double meshPower, double losses);

// The targets of n optional power outputs of a gear function, written by the shared
// power-output rule of the submodel conventions (RequestedPowers): the hidden variables
// while power outputs are active, the signed variables when their request is non-null,
// and the magnitudes when theirs is. Null targets are skipped.
struct GearPowerTargets {
  double* const* active;
  const void* signedRequest;
  double* const* signedTargets;
  const void* magnitudeRequest;
  double* const* magnitudeTargets;
};
void WritePowerOutputs(const GearPowerTargets& outputs, const double* powers, int n);

// Writes value where the variable exists.
inline void Put(double* variable, double value) {
  if (variable) *variable = value;
}

// The layouts that the gear submodels decode from their integer parameters, one per
// parameter array, so that an evaluation does not decode them again at every call. A
// decoder reads the integers in order from the first and says how many it read; the layout
// is kept with a copy of them and decoded afresh whenever one of them differs (a parameter
// set since), so it is always the layout of the integers as they are. A full table forgets
// its oldest entry.
template <class Layout, int kMaxIntegers, int kEntries = 16>
class DecodedLayouts {
 public:
  using Decoder = Layout (*)(const int* ip, int* used);
  explicit constexpr DecodedLayouts(Decoder decode) : decode_(decode) {}

  const Layout& Of(const int* ip) {
    for (int k = 0; k < count_; ++k) {
      Entry& e = entries_[k];
      if (e.ip != ip) continue;
      if (!Same(e, ip)) Decode(e, ip);
      return e.layout;
    }
    Entry* e = &entries_[next_];
    if (count_ < kEntries)
      e = &entries_[count_++];
    else
      next_ = (next_ + 1) % kEntries;
    Decode(*e, ip);
    return e->layout;
  }

 private:
  struct Entry {
    const int* ip;
    int used;
    int integers[kMaxIntegers];
    Layout layout;
  };
  // A plain loop: the few integers compare faster than through a library call.
  static bool Same(const Entry& e, const int* ip) {
    for (int k = 0; k < e.used; ++k)
      if (e.integers[k] != ip[k]) return false;
    return true;
  }
  void Decode(Entry& e, const int* ip) {
    int used = 0;
    e.layout = decode_(ip, &used);
    // A decoder that read more than the copy holds is asked again at every call.
    e.ip = used <= kMaxIntegers ? ip : nullptr;
    e.used = used <= kMaxIntegers ? used : 0;
    std::copy(ip, ip + e.used, e.integers);
  }

  Decoder decode_;
  Entry entries_[kEntries] = {};
  int count_ = 0;
  int next_ = 0;
};
