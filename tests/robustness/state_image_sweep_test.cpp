// Single-byte changes of Quellmark state images, each with its checksum made to fit again: every
// changed image must be refused with a reason, or restored exactly (taken again, it gives the
// same bytes) and then step on. None may crash or hang; the images run in forked children, and
// a child that crashes or hangs is replaced by a new one that goes on with the next image.
//
// The normal suite changes every byte once (its complement), in shards. Every value of every
// byte is the disabled test below, one shard of it a run (several runs side by side):
//   QUELLMARK_SWEEP_SHARD=5/64 quellmark_sweep_tests --gtest_also_run_disabled_tests
//       --gtest_filter='*EveryValue*'
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "forked_run.h"
#include "image_checksum.h"
#include "quellmark_unit.h"

namespace quellmark {
namespace {

using imagechecksum::FixChecksum;
using imagechecksum::kChecksumBytes;
constexpr int kTimeoutSeconds = 60;
constexpr double kStep = 2e-3;
// The step a restored instance takes: one or a few integrator steps, with the history, the orders,
// the elimination code and the root finding of the image.
constexpr double kStepAfter = 1e-5;
constexpr double kTarget = 5.937, kRate = 10.0;

// Where the images are taken: right after initialisation (no integrator history, no elimination
// code yet), or on the ramp towards the right rack stop after events and with the sparse
// elimination recorded.
enum class Moment { kInitialized, kDriven };

struct Base {
  std::vector<char> image;
  double time;  // the communication point after the image
};

std::vector<char> Serialized(Unit& unit, fmi2Component c) {
  fmi2FMUstate state = nullptr;
  std::vector<char> bytes;
  if (unit.fmi().fmi2GetFMUstate(c, &state) != fmi2OK) return bytes;
  size_t size = 0;
  unit.fmi().fmi2SerializedFMUstateSize(c, state, &size);
  bytes.resize(size);
  unit.fmi().fmi2SerializeFMUstate(c, state, bytes.data(), size);
  unit.fmi().fmi2FreeFMUstate(c, &state);
  return bytes;
}

fmi2Component Driven(Unit& unit) {
  fmi2Component c = unit.Instantiate("sweep", false);
  unit.master.SetupExperiment(c, 0.0);
  unit.master.EnterInitialization(c);
  unit.master.SetReal(c, kRackForce, 1e5);
  unit.master.ExitInitialization(c);
  return c;
}

Base TakeBase(Unit& unit, Moment moment) {
  fmi2Component c = Driven(unit);
  double t = 0.0;
  if (moment == Moment::kDriven)
    for (int k = 0; k < 270; ++k, t += kStep) unit.RampStep(c, t, kStep, kTarget, kRate);
  Base base{Serialized(unit, c), t};
  unit.master.FreeInstance(c);
  return base;
}

// The child's side: one instance that takes each changed image in turn and is brought back to
// the base image (or made anew, when an image left it unusable) after each.
class Sweeper {
 public:
  Sweeper(Unit& unit, const Base& base) : unit_(unit), base_(base) {}

  void SetUp() { Renew(); }

  // The image into an instance that was never initialized, as a master that continues a saved
  // run hands it over: its settings set the instance up first. Refused, the instance is still
  // one that was never initialized.
  std::string TryFresh(const std::vector<char>& image) {
    const testmaster::Fmi2Functions& f = unit_.fmi();
    unit_.master.ClearLog();
    fmi2Component fresh = unit_.Instantiate("fresh", false);
    if (!fresh) return "no fresh instance\n" + unit_.master.LogText();
    fmi2FMUstate state = nullptr;
    std::string answer;
    if (f.fmi2DeSerializeFMUstate(fresh, image.data(), image.size(), &state) != fmi2OK) {
      answer = Refusal("fmi2DeSerializeFMUstate");
      if (answer == "refused") answer = StillFresh(fresh);
    } else {
      const fmi2Status set = f.fmi2SetFMUstate(fresh, state);
      f.fmi2FreeFMUstate(fresh, &state);
      if (set != fmi2OK) {
        answer = Refusal("fmi2SetFMUstate");
        if (answer == "refused") answer = StillFresh(fresh);
      } else {
        answer =
            Serialized(unit_, fresh) == image ? "restored" : "restored, but taken again it differs";
        unit_.RampStep(fresh, base_.time, kStepAfter, kTarget, kRate);
      }
    }
    unit_.master.FreeInstance(fresh);
    return answer;
  }

  // "refused", "restored", or what went wrong.
  std::string Try(const std::vector<char>& image) {
    const testmaster::Fmi2Functions& f = unit_.fmi();
    unit_.master.ClearLog();
    fmi2FMUstate state = nullptr;
    if (f.fmi2DeSerializeFMUstate(c_, image.data(), image.size(), &state) != fmi2OK)
      return Refusal("fmi2DeSerializeFMUstate");
    const fmi2Status set = f.fmi2SetFMUstate(c_, state);
    f.fmi2FreeFMUstate(c_, &state);
    if (set != fmi2OK) {
      // Refused, the instance holds the base image still, state word included.
      std::string answer = Refusal("fmi2SetFMUstate");
      if (answer == "refused" && Serialized(unit_, c_) != base_.image) {
        answer = "refused, but the instance did not stay as it was";
        Renew();
      }
      return answer;
    }
    const std::vector<char> again = Serialized(unit_, c_);
    std::string answer = "restored";
    if (again != image) {
      size_t at = 0;
      while (at < std::min(again.size(), image.size()) && again[at] == image[at]) ++at;
      answer = "restored, but taken again it differs from byte " + std::to_string(at) + " on";
    }
    // The restored instance steps on; whatever it answers, it must answer.
    const fmi2Status stepped = unit_.RampStep(c_, base_.time, kStepAfter, kTarget, kRate);
    if (stepped > fmi2Discard || !Back()) Renew();
    return answer;
  }

 private:
  std::string Refusal(const char* call) const {
    for (const auto& r : unit_.master.log())
      if (r.status == fmi2Error && r.message.find("refused") != std::string::npos) return "refused";
    return std::string(call) + " refused the image without a reason\n" + unit_.master.LogText();
  }

  // "refused" when the instance answers as one never initialized: it takes a set-up, and a
  // step is refused for want of an initialization.
  std::string StillFresh(fmi2Component c) {
    const fmi2Status setup = unit_.master.SetupExperiment(c, 0.0);
    const fmi2Status step = unit_.RampStep(c, 0.0, kStep, kTarget, kRate);
    const std::string last = unit_.master.log().empty() ? "" : unit_.master.log().back().message;
    if (setup == fmi2OK && step == fmi2Error &&
        last == "fmi2DoStep: fmi2DoStep is called without initialization sequence before.")
      return "refused";
    return "refused, but the fresh instance answers fmi2SetupExperiment " + std::to_string(setup) +
           " and fmi2DoStep " + std::to_string(step) + " \"" + last + "\"";
  }

  bool Back() {
    fmi2FMUstate state = nullptr;
    const testmaster::Fmi2Functions& f = unit_.fmi();
    bool ok =
        f.fmi2DeSerializeFMUstate(c_, base_.image.data(), base_.image.size(), &state) == fmi2OK &&
        f.fmi2SetFMUstate(c_, state) == fmi2OK;
    if (state) f.fmi2FreeFMUstate(c_, &state);
    return ok;
  }

  void Renew() {
    if (c_) unit_.master.FreeInstance(c_);
    c_ = Driven(unit_);
    if (!Back())
      throw std::runtime_error("the base image cannot be restored\n" + unit_.master.LogText());
  }

  Unit& unit_;
  const Base& base_;
  fmi2Component c_ = nullptr;
};

struct Tally {
  size_t refused = 0, restored = 0;
  std::vector<std::string> faults;
};

// The instance a changed image goes into: the one taken back to the base image after each, or
// a fresh one never initialized. For that one the bytes swept are those the instance is set up
// from: the model's parameters (with other values it is initialised again with them), and the
// tail, the slave's fields and vectors and the settings; the rest meets the same checks as in an
// initialized instance once the settings have set it up.
enum class Target { kInitializedInstance, kFreshInstance };
constexpr size_t kFreshTailBytes = 256;
// The model's four real parameters at their defaults, as the model block holds them.
constexpr double kDefaultParameters[] = {1.0, 1.0, 0.001, 1e-05};

// The positions of the image that a sweep changes.
std::vector<size_t> SweptBytes(const std::vector<char>& image, Target target) {
  std::vector<size_t> bytes;
  const size_t end = image.size() - kChecksumBytes;
  if (target == Target::kInitializedInstance) {
    for (size_t i = 0; i < end; ++i) bytes.push_back(i);
    return bytes;
  }
  const char* pattern = reinterpret_cast<const char*>(kDefaultParameters);
  const auto at =
      std::search(image.begin(), image.end(), pattern, pattern + sizeof kDefaultParameters);
  if (at != image.end())
    for (size_t i = 0; i < sizeof kDefaultParameters; ++i)
      bytes.push_back(static_cast<size_t>(at - image.begin()) + i);
  for (size_t i = end - kFreshTailBytes; i < end; ++i) bytes.push_back(i);
  return bytes;
}

// Shard shard of shards of the changes: image k changes byte SweptBytes[k / values.size()] to its
// value xor values[k % values.size()].
Tally Sweep(Moment moment, size_t shard, size_t shards, const std::vector<unsigned char>& values,
            Target target = Target::kInitializedInstance) {
  Unit unit;
  const Base base = TakeBase(unit, moment);
  Tally tally;
  if (base.image.size() <= kChecksumBytes + kFreshTailBytes) {
    tally.faults.push_back("no base image\n" + unit.master.LogText());
    return tally;
  }
  const bool fresh = target == Target::kFreshInstance;
  const std::vector<size_t> swept = SweptBytes(base.image, target);
  if (fresh && swept.size() != sizeof kDefaultParameters + kFreshTailBytes) {
    tally.faults.push_back("the parameters are not in the image");
    return tally;
  }
  const size_t count = swept.size() * values.size();
  const size_t first = count * shard / shards, last = count * (shard + 1) / shards;
  Sweeper sweeper(unit, base);
  const auto changed = [&](size_t k) {
    std::vector<char> image = base.image;
    image[swept[k / values.size()]] ^= static_cast<char>(values[k % values.size()]);
    FixChecksum(image);
    return image;
  };
  const std::vector<testmaster::IndexedOutcome> outcomes = testmaster::RunForkedSeries(
      last - first, [&] { sweeper.SetUp(); },
      [&](size_t i) {
        return fresh ? sweeper.TryFresh(changed(first + i)) : sweeper.Try(changed(first + i));
      },
      kTimeoutSeconds);
  std::map<size_t, const testmaster::ForkedOutcome*> byIndex;
  for (const auto& o : outcomes) {
    if (o.outcome.text.rfind("the set-up failed", 0) == 0) {
      tally.faults.push_back(o.outcome.text);
      return tally;
    }
    byIndex[o.index] = &o.outcome;
  }
  for (size_t i = 0; i < last - first; ++i) {
    const auto found = byIndex.find(i);
    const size_t k = first + i;
    const std::string where = "byte " + std::to_string(swept[k / values.size()]) + " xor " +
                              std::to_string(values[k % values.size()]) + ": ";
    if (found == byIndex.end()) {
      tally.faults.push_back(where + "no answer");
    } else if (found->second->kind != testmaster::ForkedOutcome::kDeviated) {
      tally.faults.push_back(where + testmaster::Describe(*found->second));
    } else if (found->second->text == "refused") {
      ++tally.refused;
    } else if (found->second->text == "restored") {
      ++tally.restored;
    } else {
      tally.faults.push_back(where + found->second->text);
    }
  }
  return tally;
}

void Report(const Tally& tally) {
  std::printf("%zu refused, %zu restored exactly, %zu faults\n", tally.refused, tally.restored,
              tally.faults.size());
  std::string shown;
  for (size_t i = 0; i < tally.faults.size() && i < 40; ++i) shown += tally.faults[i] + "\n";
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " faults, the first:\n" << shown;
}

constexpr size_t kShards = 8;

class ComplementSweep : public ::testing::TestWithParam<std::tuple<Moment, size_t>> {};

TEST_P(ComplementSweep, EveryImageIsRefusedOrRestoredExactly) {
  const auto [moment, shard] = GetParam();
  Report(Sweep(moment, shard, kShards, {0xFF}));
}

class FreshInstanceSweep : public ::testing::TestWithParam<Moment> {};

TEST_P(FreshInstanceSweep, EveryImageIsRefusedOrRestoredExactly) {
  Report(Sweep(GetParam(), 0, 1, {0xFF}, Target::kFreshInstance));
}

// Every other value of every byte of both images; QUELLMARK_SWEEP_SHARD=i/n takes shard i of n.
TEST(EveryValueSweep, DISABLED_EveryImageIsRefusedOrRestoredExactly) {
  size_t shard = 0, shards = 1;
  if (const char* part = std::getenv("QUELLMARK_SWEEP_SHARD")) {
    ASSERT_EQ(std::sscanf(part, "%zu/%zu", &shard, &shards), 2) << part;
  }
  ASSERT_LT(shard, shards);
  std::vector<unsigned char> values;
  for (int v = 1; v < 256; ++v) values.push_back(static_cast<unsigned char>(v));
  for (Moment moment : {Moment::kInitialized, Moment::kDriven})
    Report(Sweep(moment, shard, shards, values));
}

std::string ShardName(const ::testing::TestParamInfo<std::tuple<Moment, size_t>>& info) {
  return std::string(std::get<0>(info.param) == Moment::kDriven ? "Driven" : "Initialized") + "_" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Moments, FreshInstanceSweep,
                         ::testing::Values(Moment::kInitialized, Moment::kDriven),
                         [](const auto& info) {
                           return info.param == Moment::kDriven ? "Driven" : "Initialized";
                         });

INSTANTIATE_TEST_SUITE_P(Shards, ComplementSweep,
                         ::testing::Combine(::testing::Values(Moment::kInitialized,
                                                              Moment::kDriven),
                                            ::testing::Range<size_t>(0, kShards)),
                         ShardName);

}  // namespace
}  // namespace quellmark
