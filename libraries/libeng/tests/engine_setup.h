// Set-ups shared by the engine library tests: the engine definition and the gas mixture
// definition of the powertrain unit, as instances whose parameters a test may change.
#pragma once

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "gas_test_data.h"
#include "table.h"

constexpr double kPi = 3.14159265358979323846;

// The parameters of an engine definition instance, those of the powertrain's engine unless
// changed: four cylinders, four strokes, one bank, no offsets, Woschni heat exchange, bore
// 80 mm, crank radius 40 mm, rod 130 mm, firing order 1-3-4-2.
struct EngineDef {
  std::vector<double> reals = std::vector<double>(37, 0.0);
  std::vector<int> ints = {1, 4, 4, 1, 1, 1, 4};
  Text firingOrder{"1-3-4-2"};
  char* texts[1];
  void* store[3] = {nullptr, nullptr, nullptr};
  EngineDef() {
    const double head[18] = {0,    0, 80,   40,    130,  0,    0,       11, 8, 80 * 80 * kPi / 4,
                             6000, 1, 0.49, 0.075, 6.18, 2.28, 3.24e-3, 0};
    for (int i = 0; i < 18; ++i) reals[i] = head[i];
    texts[0] = firingOrder.get();
  }
  ~EngineDef() { engdef02end_(&one, reals.data(), ints.data(), texts, store); }
  void Pre(int instance = 1) { engdef02pre_(&instance, reals.data(), ints.data(), texts, store); }
  void Order(const char* text) { firingOrder.text = text, texts[0] = firingOrder.get(); }
  int one = 1;
};

// The parameters of ENGMD02 in the powertrain model: isooctane-like liquid constants.
struct MixtureDef {
  std::vector<double> reals = {8, 18, 0, 44300, 692, 2090, 307000, 298.15};
  std::vector<int> ints = {1, 1, 2, 1};
  std::vector<Text> files;
  std::vector<char*> texts;
  double afr = 0;
  int instance = 1;
  MixtureDef() {
    for (const GasFile& f : PowertrainGasFiles()) files.emplace_back(f.name);
    for (Text& t : files) texts.push_back(t.get());
  }
  void SetFile(int index, const std::string& name) {
    files[index].text = name;
    texts[index] = files[index].get();
  }
  void Pre() { engmd02pre_(&instance, reals.data(), ints.data(), texts.data(), &afr); }
  void In() { engmd02in_(&instance, reals.data(), ints.data(), texts.data(), &afr); }
};

// An ENGVDEF03 instance: one intake valve and one exhaust valve, constant flow coefficients
// and equivalent diameters, lift files "intake.lift" and "exhaust.lift".
struct ValveDef {
  std::vector<int> ints = {1, 1, 1, 1, 1, 2, 1, 1, 1};
  std::vector<double> reals = std::vector<double>(22, 0.0);
  std::vector<Text> files;
  std::vector<char*> texts;
  int instance = 1;
  ValveDef() {
    reals[12] = 28, reals[13] = 24;  // equivalent diameters
    reals[14] = 8, reals[15] = 8;    // maximum lifts
    for (int i = 16; i < 20; ++i) reals[i] = 0.7;
    files.emplace_back("intake.lift");
    files.emplace_back("exhaust.lift");
    for (int i = 2; i < 10; ++i) files.emplace_back("");
    for (Text& t : files) texts.push_back(t.get());
  }
  void In() { engvdef03in_(&instance, reals.data(), ints.data(), texts.data()); }
};

// A lift law over 0..720 degrees in steps of 10: 0 up to point 7, then 0.1 mm more a point up
// to 2.1 mm at points 28 and 29, and down in mirror image to 0 at point 50 and after.
struct LiftLaw {
  std::vector<double> angle = std::vector<double>(73), lift = std::vector<double>(73);
  LiftLaw() {
    for (int k = 0; k < 73; ++k) {
      angle[k] = 10 * k;
      const int rise = k <= 28 ? k - 7 : 50 - k;
      lift[k] = rise > 0 ? 0.1 * rise : 0;
    }
  }
};

inline void RegisterLiftLaw(const char* name) {
  LiftLaw law;
  rtable1d_add_embedded(name, 73, law.angle.data(), law.lift.data());
}
