// Reference runs of Torkvale for comparing two builds bit for bit: every variable and every
// state derivative after each communication step, written as raw doubles, so that two files
// compare with cmp and the first differing double names the step and the variable.
//   torkvale_reference part-load FILE  2 s at 20 % load in neutral with the clutch open,
//                                      200 steps of 10 ms
//   torkvale_reference vehicle FILE    the vehicle's whole schedule (tests/vehicle): every
//                                      sample of the four units, then Torkvale alone again on
//                                      the inputs the vehicle gave it, with every variable
// The program prints the number of doubles written and a checksum of them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_unit.h"
#include "vehicle_cosim.h"

namespace {

constexpr int kVariables = 1178;
constexpr int kStates = 63;
constexpr fmi2ValueReference Ref(int kind, unsigned index) {
  return (static_cast<fmi2ValueReference>(kind) << 27) | index;
}
// Npropshaft, Gear_position, Engine_load, Clutch_action
constexpr fmi2ValueReference kInputs[4] = {Ref(1, 0), Ref(1, 1), Ref(1, 2), Ref(1, 3)};

struct Dump {
  std::vector<double> values;
  void Add(const double* v, size_t n) { values.insert(values.end(), v, v + n); }
  bool Write(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(values.data(), sizeof(double), values.size(), f) == values.size();
    return std::fclose(f) == 0 && ok;
  }
  uint64_t Checksum() const {  // FNV-1a over the bytes
    uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const unsigned char*>(values.data());
    for (size_t i = 0; i < values.size() * sizeof(double); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }
};

// Torkvale, freshly unpacked, initialised from t = 0 with the given inputs.
struct Powertrain {
  testmaster::FreshUnit unit{"Torkvale"};
  fmi2Component c = nullptr;
  std::vector<fmi2ValueReference> refs;

  Powertrain(const char* name, double stopTime, const double inputs[4]) {
    for (unsigned i = 0; i < kVariables; ++i) refs.push_back(i);
    for (unsigned i = 0; i < kStates; ++i) refs.push_back(Ref(7, i));
    c = unit.master.Instantiate(name, unit.guid, unit.fmu.ResourcesUri(), false);
    if (!c || unit.master.SetupExperiment(c, 0.0, stopTime > 0, stopTime) != fmi2OK ||
        unit.master.EnterInitialization(c) != fmi2OK ||
        unit.fmi().fmi2SetReal(c, kInputs, 4, inputs) != fmi2OK ||
        unit.master.ExitInitialization(c) != fmi2OK)
      c = nullptr;
  }
  ~Powertrain() {
    if (c) unit.master.FreeInstance(c);
  }
  bool Record(Dump* dump) {
    std::vector<double> values(refs.size());
    if (unit.fmi().fmi2GetReal(c, refs.data(), refs.size(), values.data()) != fmi2OK) return false;
    dump->Add(values.data(), values.size());
    return true;
  }
};

bool PartLoad(Dump* dump) {
  const double inputs[4] = {0, 0, 0.2, 0};
  Powertrain p("reference", 0, inputs);
  if (!p.c || !p.Record(dump)) return false;
  for (int n = 0; n < 200; ++n)
    if (p.unit.master.DoStep(p.c, n * 0.01, (n + 1) * 0.01 - n * 0.01) != fmi2OK || !p.Record(dump))
      return false;
  return true;
}

bool Vehicle(Dump* dump) {
  vehicle::RunOptions options;
  options.logging = false;
  const vehicle::RunResult r = vehicle::RunVehicle(options);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.failure.c_str());
    return false;
  }
  static_assert(sizeof(vehicle::Sample) == 16 * sizeof(double));
  for (const vehicle::Sample& s : r.samples) {
    double v[16];
    std::memcpy(v, &s, sizeof v);
    dump->Add(v, 16);
  }
  // Each sample holds the inputs the master gives Torkvale for the step that starts there.
  const auto inputsAt = [&](size_t n, double* in) {
    const vehicle::Sample& s = r.samples[n];
    in[0] = s.propshaftSpeed, in[1] = s.gear, in[2] = s.load, in[3] = s.clutch;
  };
  double in[4];
  inputsAt(0, in);
  Powertrain p("Torkvale", options.endTime, in);
  if (!p.c || !p.Record(dump)) return false;
  for (size_t n = 0; n + 1 < r.samples.size(); ++n) {
    inputsAt(n, in);
    if (p.unit.fmi().fmi2SetReal(p.c, kInputs, 4, in) != fmi2OK ||
        p.unit.master.DoStep(p.c, r.samples[n].t, r.samples[n + 1].t - r.samples[n].t) != fmi2OK ||
        !p.Record(dump))
      return false;
    // The replay must be the vehicle's run of the unit.
    double speed = 0;
    const fmi2ValueReference neng = Ref(2, 0);
    p.unit.fmi().fmi2GetReal(p.c, &neng, 1, &speed);
    if (std::memcmp(&speed, &r.samples[n + 1].engineSpeed, sizeof speed) != 0) {
      std::fprintf(stderr, "the replay leaves the vehicle's run at t = %g\n", r.samples[n + 1].t);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string run = argc == 3 ? argv[1] : "";
  if (run != "part-load" && run != "vehicle") {
    std::fprintf(stderr, "usage: %s part-load|vehicle FILE\n", argv[0]);
    return 2;
  }
  // Every "$KOR/..." file comes from the unit itself.
  setenv("KOR", "/tmp", 0);
  Dump dump;
  if (!(run == "part-load" ? PartLoad(&dump) : Vehicle(&dump))) {
    std::fprintf(stderr, "the %s run failed\n", run.c_str());
    return 1;
  }
  if (!dump.Write(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu doubles, checksum %016llx\n", run.c_str(), dump.values.size(),
              static_cast<unsigned long long>(dump.Checksum()));
  return 0;
}
