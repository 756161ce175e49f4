// Quellmark state images: an image of one instance, changed as the input says and with its
// checksum fitted again, deserialized, restored, taken again and stepped on. An image must be
// refused with a reason, leaving the instance as it was (taken again it gives the image it held
// before), or restored exactly (taken again it gives the same bytes); the step after it must
// come back.
//
// Input: byte 0 picks the image (even: right after initialisation, odd: on the ramp towards
// the right rack stop, with events and the sparse elimination behind it); then records of four
// bytes, a little-endian 24-bit position (modulo the bytes before the checksum) and a byte
// xor-ed into the image there. A record cut short is ignored.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "nuv_cosim_slave.h"
#include "nuv_state_image.h"

namespace {

constexpr fmi2ValueReference kSteerAngle = NUV_ValueReference(NUV_VR_INPUT, 0);
constexpr fmi2ValueReference kRackForce = NUV_ValueReference(NUV_VR_INPUT, 1);
constexpr size_t kChecksumBytes = sizeof(uint64_t);
constexpr double kStep = 2e-3;
constexpr int kDrivenSteps = 270;
constexpr double kRate = 10.0;

// The last error line of the unit; a refusal must give one.
std::string lastError;

void Logger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String, fmi2String message,
            ...) {
  if (status < fmi2Error || !message) return;
  char text[1024];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  lastError = text;
}

const fmi2CallbackFunctions kCallbacks = {Logger, std::calloc, std::free, nullptr, nullptr};

// One step of the steering angle's ramp from t, its slope handed to the unit.
fmi2Status RampStep(fmi2Component c, double t, double h) {
  const fmi2ValueReference vr[] = {kSteerAngle};
  const fmi2Integer order[] = {1};
  const fmi2Real angle[] = {kRate * t};
  const fmi2Real slope[] = {kRate};
  NUV_Fmi2SetReal(c, vr, 1, angle);
  NUV_Fmi2SetRealInputDerivatives(c, vr, 1, order, slope);
  return NUV_Fmi2DoStep(c, t, h, fmi2True);
}

fmi2Component Initialized() {
  fmi2Component c =
      NUV_Fmi2Instantiate(&NUV_TheUnitModel, "fuzz", fmi2CoSimulation, NUV_TheUnitModel.guid, "",
                          &kCallbacks, fmi2False, fmi2False);
  FUZZ_CHECK(c != nullptr);
  const fmi2ValueReference force[] = {kRackForce};
  const fmi2Real push[] = {1e5};
  FUZZ_CHECK(NUV_Fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK);
  FUZZ_CHECK(NUV_Fmi2EnterInitializationMode(c) == fmi2OK);
  FUZZ_CHECK(NUV_Fmi2SetReal(c, force, 1, push) == fmi2OK);
  FUZZ_CHECK(NUV_Fmi2ExitInitializationMode(c) == fmi2OK);
  return c;
}

std::vector<char> Serialized(fmi2Component c) {
  fmi2FMUstate state = nullptr;
  FUZZ_CHECK(NUV_Fmi2GetFMUstate(c, &state) == fmi2OK);
  size_t size = 0;
  FUZZ_CHECK(NUV_Fmi2SerializedFMUstateSize(c, state, &size) == fmi2OK);
  std::vector<char> bytes(size);
  FUZZ_CHECK(NUV_Fmi2SerializeFMUstate(c, state, bytes.data(), size) == fmi2OK);
  FUZZ_CHECK(NUV_Fmi2FreeFMUstate(c, &state) == fmi2OK);
  return bytes;
}

struct Base {
  std::vector<char> image;
  double time;  // the communication point after it
};

// The two images, taken once; the instance every input is tried on.
struct Bench {
  Base bases[2];
  fmi2Component c = nullptr;
  size_t held = 1;  // the base whose state c holds
};

Bench& TheBench() {
  static Bench bench = [] {
    Bench b;
    fmi2Component c = Initialized();
    b.bases[0] = {Serialized(c), 0.0};
    double t = 0.0;
    for (int k = 0; k < kDrivenSteps; ++k, t += kStep) FUZZ_CHECK(RampStep(c, t, kStep) == fmi2OK);
    b.bases[1] = {Serialized(c), t};
    b.c = c;
    return b;
  }();
  return bench;
}

bool Load(fmi2Component c, const std::vector<char>& image) {
  fmi2FMUstate state = nullptr;
  if (NUV_Fmi2DeSerializeFMUstate(c, image.data(), image.size(), &state) != fmi2OK) return false;
  const fmi2Status set = NUV_Fmi2SetFMUstate(c, state);
  FUZZ_CHECK(NUV_Fmi2FreeFMUstate(c, &state) == fmi2OK);
  return set == fmi2OK;
}

// An instance that an image or a step left unusable is made anew.
void Renew(Bench& bench, size_t base) {
  NUV_Fmi2FreeInstance(bench.c);
  bench.c = Initialized();
  FUZZ_CHECK(Load(bench.c, bench.bases[base].image));
  bench.held = base;
}

}  // namespace

int FuzzStateImage(const uint8_t* data, size_t size) {
  Bench& bench = TheBench();
  const size_t picked = size > 0 ? data[0] & 1 : 0;
  const Base& base = bench.bases[picked];
  std::vector<char> image = base.image;
  const size_t body = image.size() - kChecksumBytes;
  for (size_t at = 1; at + 4 <= size; at += 4) {
    const size_t position = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % body;
    image[position] = static_cast<char>(image[position] ^ data[at + 3]);
  }
  const uint64_t sum = NUV_ImageChecksum(image.data(), body);
  std::memcpy(image.data() + body, &sum, sizeof sum);

  fmi2Component c = bench.c;
  lastError.clear();
  fmi2FMUstate state = nullptr;
  if (NUV_Fmi2DeSerializeFMUstate(c, image.data(), image.size(), &state) != fmi2OK) {
    FUZZ_CHECK(lastError.find("refused") != std::string::npos);
    FUZZ_CHECK(state == nullptr);
    return 0;
  }
  const fmi2Status set = NUV_Fmi2SetFMUstate(c, state);
  FUZZ_CHECK(NUV_Fmi2FreeFMUstate(c, &state) == fmi2OK);
  if (set != fmi2OK) {
    FUZZ_CHECK(lastError.find("refused") != std::string::npos);
    FUZZ_CHECK(Serialized(c) == bench.bases[bench.held].image);
    return 0;
  }
  FUZZ_CHECK(Serialized(c) == image);
  // Whatever the restored instance answers, it must answer; then it goes back to the base.
  const fmi2Status stepped = RampStep(c, base.time, 1e-5);
  if (stepped > fmi2Discard || !Load(c, base.image)) Renew(bench, picked);
  bench.held = picked;
  return 0;
}
