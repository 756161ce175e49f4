// FMU states: save and restore, serialization into a fresh instance, refused images.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image_checksum.h"
#include "unit_support.h"

namespace standin {
namespace {

using StateTest = UnitTest;

constexpr fmi2ValueReference kMode = NUV_ValueReference(NUV_VR_SETTING, 0);
constexpr fmi2ValueReference kMaxOrder = NUV_ValueReference(NUV_VR_SETTING, 1);

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

class StateImages : public UnitTest {
 protected:
  // A unit with the method and order given, the rack pushed towards its stop, the angle on a
  // ramp given by its derivative: the stop is reached at t = 0.5.
  fmi2Component Driven(int mode = 1, int maxOrder = 5) {
    fmi2Component c = Instantiate();
    EXPECT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
    EXPECT_EQ(master.SetInteger(c, kMode, mode), fmi2OK);
    EXPECT_EQ(master.SetInteger(c, kMaxOrder, maxOrder), fmi2OK);
    EXPECT_EQ(master.EnterInitialization(c), fmi2OK);
    EXPECT_EQ(master.SetReals(c, {kAngle, kForce}, {0.2, 2.0}), fmi2OK);
    EXPECT_EQ(master.ExitInitialization(c), fmi2OK);
    const fmi2ValueReference vr[] = {kAngle};
    const fmi2Integer order[] = {1};
    const fmi2Real slope[] = {0.5};
    EXPECT_EQ(fmi().fmi2SetRealInputDerivatives(c, vr, 1, order, slope), fmi2OK);
    Run(c, 0.0, 0.1, 3);
    return c;
  }

  std::vector<char> Serialized(fmi2Component c, fmi2FMUstate state) {
    size_t size = 0;
    EXPECT_EQ(fmi().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    std::vector<char> bytes(size);
    EXPECT_EQ(fmi().fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK);
    return bytes;
  }

  // Loads the bytes into the unit; the status of fmi2DeSerializeFMUstate when it refuses them
  // (no holder is made then), else that of fmi2SetFMUstate.
  fmi2Status Load(fmi2Component c, const std::vector<char>& bytes) {
    fmi2FMUstate state = nullptr;
    const fmi2Status read = fmi().fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &state);
    if (read != fmi2OK) {
      EXPECT_EQ(state, nullptr);
      return read;
    }
    const fmi2Status status = fmi().fmi2SetFMUstate(c, state);
    EXPECT_EQ(fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
    EXPECT_EQ(state, nullptr);
    return status;
  }
};

TEST_F(StateImages, RestoreAndStepAgainRepeatTheOutputsBitForBit) {
  for (const auto& [mode, maxOrder] :
       {std::pair{1, 5}, std::pair{0, 3}, std::pair{0, 12}, std::pair{1, 2}}) {
    fmi2Component c = Driven(mode, maxOrder);
    fmi2FMUstate saved = nullptr;
    ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
    const double torqueAtSave = master.Real(c, kTorque);
    const std::vector<double> first = Run(c, 0.3, 0.1, 5);
    ASSERT_EQ(fmi().fmi2SetFMUstate(c, saved), fmi2OK) << master.LogText();
    EXPECT_EQ(master.Real(c, kTorque), torqueAtSave);
    const std::vector<double> second = Run(c, 0.3, 0.1, 5);
    EXPECT_TRUE(SameBits(first, second)) << "mode " << mode << ", maximum order " << maxOrder;
    EXPECT_NEAR(second.back(), kStartStop, 1e-5);
    ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  }
}

TEST_F(StateImages, SerializedImageContinuesInAFreshInstance) {
  fmi2Component c = Driven();
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
  const std::vector<char> bytes = Serialized(c, saved);
  const std::vector<double> first = Run(c, 0.3, 0.1, 5);

  fmi2Component fresh = Instantiate();
  ASSERT_EQ(master.Initialize(fresh), fmi2OK);
  ASSERT_EQ(Load(fresh, bytes), fmi2OK) << master.LogText();
  EXPECT_TRUE(SameBits(first, Run(fresh, 0.3, 0.1, 5)));
  // The holder is reused for the next image of the same size.
  fmi2FMUstate again = saved;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &again), fmi2OK);
  EXPECT_EQ(again, saved);
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
}

TEST_F(StateImages, WrongImagesAreRefusedAndChangeNothing) {
  fmi2Component c = Driven();
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
  const std::vector<char> good = Serialized(c, saved);
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  ASSERT_GT(good.size(), 200u);

  std::vector<char> truncated(good.begin(), good.end() - 17);
  std::vector<char> corrupted = good;
  corrupted[good.size() / 2] ^= 0x04;
  std::vector<char> marker = good;
  marker[0] ^= 0x01;
  std::vector<char> version = good;
  version[4] = 7;
  const std::vector<char> tiny(good.begin(), good.begin() + 12);
  const struct {
    const std::vector<char>* bytes;
    const char* reason;
  } cases[] = {
      {&truncated, "the image is corrupted or truncated"},
      {&corrupted, "the image is corrupted or truncated"},
      {&marker, "the image has no state format marker"},
      {&version, "the image has an unknown format version"},
      {&tiny, "the image is truncated"},
  };
  // A twin that never sees a refused image is the reference.
  fmi2Component twin = Driven();
  for (const auto& k : cases) {
    EXPECT_EQ(Load(c, *k.bytes), fmi2Error);
    EXPECT_EQ(LastMessage(),
              std::string("fmi2DeSerializeFMUstate: The serialized FMU state is refused: ") +
                  k.reason + ".");
  }
  EXPECT_TRUE(SameBits(Run(c, 0.3, 0.1, 4), Run(twin, 0.3, 0.1, 4)));
}

// An image of another format version is refused for its version before anything else of it is
// read: its size, its checksum, its settings. Among them the format before this one, which had
// neither the settings nor the place of the parameters at its end.
TEST_F(StateImages, AnImageOfAnotherVersionIsRefusedForItsVersion) {
  fmi2Component c = Driven();
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
  const std::vector<char> good = Serialized(c, saved);
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  constexpr size_t kChecksum = 8, kTrailer = 60 + 4;
  // The first n bytes of the image (the rest of its body cut away before the checksum) with the
  // version given, closed by a checksum that fits when asked for.
  const auto variant = [&](int32_t version, size_t n, bool fitting) {
    std::vector<char> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::memcpy(bytes.data() + 4, &version, sizeof version);
    if (n >= 8 + kChecksum) {
      std::copy(good.end() - kChecksum, good.end(), bytes.end() - kChecksum);
      const uint64_t sum = fitting ? imagechecksum::Fnv1a(bytes.data(), n - kChecksum) : 0;
      if (fitting) std::memcpy(bytes.data() + n - kChecksum, &sum, sizeof sum);
    }
    return bytes;
  };
  const size_t whole = good.size(), earlier = good.size() - kTrailer;
  fmi2Component fresh = Instantiate();
  fmi2Component twin = Driven();
  for (fmi2Component target : {fresh, c}) {
    for (int32_t version : {1, 0, 3, -1, 0x7FFFFFFF, 0x01000002}) {
      for (const size_t n : {size_t{8}, size_t{9}, size_t{43}, size_t{44}, earlier, whole}) {
        for (bool fitting : {true, false}) {
          const std::vector<char> bytes = variant(version, n, fitting);
          fmi2FMUstate state = nullptr;
          EXPECT_EQ(fmi().fmi2DeSerializeFMUstate(target, bytes.data(), bytes.size(), &state),
                    fmi2Error);
          EXPECT_EQ(state, nullptr);
          EXPECT_EQ(LastMessage(),
                    "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image has "
                    "an unknown format version.")
              << "version " << version << ", " << n << " bytes"
              << (fitting ? "" : ", checksum not fitting")
              << (target == fresh ? ", an instance never initialized" : "");
        }
      }
    }
  }
  // Neither instance moved: the fresh one is initialised as usual, the other steps as its twin.
  EXPECT_EQ(master.Initialize(fresh), fmi2OK) << master.LogText();
  EXPECT_TRUE(SameBits(Run(c, 0.3, 0.1, 2), Run(twin, 0.3, 0.1, 2)));
}

TEST_F(StateImages, ImageOfAnotherOrderIsRefused) {
  fmi2Component c = Driven(1, 5);
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
  const std::vector<char> bytes = Serialized(c, saved);
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  fmi2Component other = Driven(1, 4);
  EXPECT_EQ(Load(other, bytes), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image was written "
            "with another maximum order.");
  fmi2Component adams = Driven(0, 5);
  EXPECT_EQ(Load(adams, bytes), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image was written "
            "with another integration method.");
  // A state of one instance handed to another is checked again when it is set.
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
  EXPECT_EQ(fmi().fmi2SetFMUstate(other, saved), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "fmi2SetFMUstate: The FMU state is refused: the image was written with another maximum order.");
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  EXPECT_EQ(master.DoStep(adams, 0.3, 0.1), fmi2OK);
  EXPECT_EQ(master.DoStep(other, 0.3, 0.1), fmi2OK);
}

TEST_F(StateTest, NoStateBeforeTheIntegratorExists) {
  fmi2Component c = Instantiate();
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(fmi().fmi2GetFMUstate(c, &state), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "fmi2GetFMUstate: The FMU state can only be saved and restored after fmi2ExitInitializationMode.");
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(fmi().fmi2GetFMUstate(c, &state), fmi2Error);
  EXPECT_EQ(state, nullptr);
  // Bytes are checked as far as that needs no integrator: no holder is made for these, too few
  // for the format marker and version, and the state word did not move.
  const char bytes[7] = {};
  EXPECT_EQ(fmi().fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image is truncated.");
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(master.ExitInitialization(c), fmi2OK);
  EXPECT_EQ(fmi().fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image is truncated.");
  EXPECT_EQ(fmi().fmi2SetFMUstate(c, state), fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2SetFMUstate: The FMU state is null.");
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2OK);
}

TEST_F(StateTest, SerializationBuffers) {
  fmi2Component c = Ready();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi().fmi2GetFMUstate(c, &state), fmi2OK);
  size_t size = 0;
  ASSERT_EQ(fmi().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
  std::vector<char> small(size - 1);
  EXPECT_EQ(fmi().fmi2SerializeFMUstate(c, state, small.data(), small.size()), fmi2Error);
  EXPECT_EQ(fmi().fmi2SerializedFMUstateSize(c, nullptr, &size), fmi2Error);
  EXPECT_EQ(fmi().fmi2SetFMUstate(c, nullptr), fmi2Error);
  ASSERT_EQ(fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
  EXPECT_EQ(fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
}

}  // namespace
}  // namespace standin
