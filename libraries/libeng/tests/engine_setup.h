// Set-ups shared by the engine library tests: the engine definition and the gas mixture
// definition of the powertrain unit, as instances whose parameters a test may change.
#pragma once

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "gas_test_data.h"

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
