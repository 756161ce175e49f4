// The integrator image and the model block on the stand-in model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cv_dense.h"
#include "layer_support.h"
#include "nuv_state_image.h"
#include "state_image_io.h"

using standin::Layer;
using namespace steering_cv;

namespace {

constexpr int kStates = 3;
constexpr int kRoots = 2;

// The model block by its layout: time, states, w, real inputs and parameters, the text
// parameter, integer pre values and current values, 62 bytes per zero function, the
// permutation and sample words, and the 57 bytes of the time-event counters and switches.
constexpr size_t kModelBlockBytes = 8 + 8 * kStates + 8 * 2 + 8 * (2 + standin::kRealParameters) +
                                    sizeof "stand-in" + 2 * 4 * 2 +
                                    kRoots * (8 + 8 + 1 + 1 + 4 * 4 + 8 * 3 + 4) + 4 + 4 * 2 + 57;

// The integrator image by its layout, for H history vectors and the method's coefficient count L.
size_t IntegratorImageBytes(int H, int L, size_t linearSolverBytes) {
  // A length word and three doubles make 28 bytes. For the first case (H = 6, L = 6, 196 solver
  // bytes) the sum is 36 + 28 + 4 + 280 + 172 + 488 + 88 + 4 + 196 + 322 = 1618, where 322 is the
  // model block.
  const size_t vector = 4 + 8 * kStates;
  return 36 + vector + 4 + (H + 4) * vector + 4 * 43 + 8 * (49 + 2 * L) +
         kRoots * (4 + 3 * 8 + 4 * 4) + 4 + linearSolverBytes + kModelBlockBytes;
}

// A method setup with the array lengths it should lead to. The history holds maxOrder + 1 vectors,
// while the coefficient count follows the method alone: 6 for mode 1 and 13 for mode 0, whatever
// the order limit.
struct Case {
  int mode;
  int maxOrder;
  int history;
  int coefficients;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// otherwise a failing case may be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "mode " << c.mode << ", maximum order " << c.maxOrder;
}

class ImageLayout : public ::testing::TestWithParam<Case> {};

TEST_P(ImageLayout, CarriesTheHistoryVectorsThatExist) {
  const Case c = GetParam();
  Layer layer([&](NUV_SolverSettings& s) {
    s.effJac = 0;
    s.mode = c.mode;
    s.maxOrder = c.maxOrder;
  });
  layer.Input(0) = 1.0;
  ASSERT_EQ(layer.Initialize(), 1);
  ASSERT_EQ(layer.Step(0.2), 1);
  void* mem = layer.si->cvodeMem;
  EXPECT_EQ(NUV_SerializeModelState(NUV_SERIAL_SIZE, layer.si, nullptr),
            static_cast<int32_t>(kModelBlockBytes));
  // 144 + 12 + 40 = 196 bytes for three states; the figure belongs to the effJac = 0 chosen above.
  const size_t denseBytes = 16 * kStates * kStates + 4 * kStates + 40;
  const int size = CVodeStateSize(mem);
  EXPECT_EQ(static_cast<size_t>(size), IntegratorImageBytes(c.history, c.coefficients, denseBytes));
  // Sixteen marker bytes follow the image. The first must survive the write, which exposes a
  // writer that runs past the size it announced.
  std::vector<char> image(static_cast<size_t>(size) + 16, '\x5a');
  char* cursor = image.data();
  EXPECT_EQ(CVodeWriteState(mem, &cursor), size);
  EXPECT_EQ(image[static_cast<size_t>(size)], '\x5a');
  uint32_t magic;
  int32_t version;
  std::memcpy(&magic, image.data(), 4);
  std::memcpy(&version, image.data() + 4, 4);
  EXPECT_EQ(magic, 0x464D4932u);
  EXPECT_EQ(version, 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, ImageLayout,
                         ::testing::Values(Case{1, 5, 6, 6}, Case{1, 2, 3, 6}, Case{0, 12, 13, 13},
                                           Case{0, 3, 4, 13}));

// Save, step on, restore, step again: the outputs repeat bit for bit, also across an event.
TEST(StateImage, RestoreRepeatsTheRunExactly) {
  for (int effJac : {0, 2}) {
    Layer layer([&](NUV_SolverSettings& s) { s.effJac = effJac; });
    layer.Input(0) = 0.5;
    layer.Input(1) = 2.0;
    ASSERT_EQ(layer.Initialize(), 1);
    // Changed after initialization has put the lag at rest at 0.5. Otherwise the torque would stay
    // at 1.5 and repeating it would prove little.
    layer.Input(0) = 1.5;
    ASSERT_EQ(layer.Step(0.3), 1);
    void* mem = layer.si->cvodeMem;
    // Taken at t = 0.3 with the rack at 0.6. The stop is reached at t = 0.5, so both runs must
    // handle that event between 0.45 and 0.6.
    std::vector<char> image(static_cast<size_t>(CVodeStateSize(mem)));
    char* cursor = image.data();
    ASSERT_GT(CVodeWriteState(mem, &cursor), 0);

    std::vector<double> first;
    for (double t : {0.45, 0.6, 0.9}) {
      ASSERT_EQ(layer.Step(t), 1);
      first.push_back(layer.Output(0));
      first.push_back(layer.Output(1));
    }
    cursor = image.data();
    ASSERT_EQ(CVodeReadState(mem, &cursor), static_cast<int>(image.size()));
    // The read brings back sd.time with the model block; the layer's own t is set by hand so that
    // the two agree before the step to 0.45.
    layer.si->t = layer.si->sd.time;
    std::vector<double> second;
    for (double t : {0.45, 0.6, 0.9}) {
      ASSERT_EQ(layer.Step(t), 1);
      second.push_back(layer.Output(0));
      second.push_back(layer.Output(1));
    }
    ASSERT_EQ(first.size(), second.size());
    // Compares bits with no tolerance; even 0.0 and -0.0 would differ.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), sizeof(double) * first.size()), 0)
        << "effJac " << effJac;
    // A free rack would be at 1.8 by t = 0.9, so ending at the stop shows that the repeated run
    // crossed the event.
    EXPECT_NEAR(second.back(), standin::kStartStop, 1e-5);
  }
}

// The integrator returns at its stop time once its own time is within its roundoff of it, and
// the step before a stop time ends a few ulps short: an image may say it last returned a little
// ahead of its time there, and nowhere else.
TEST(StateImage, ALastReturnAheadOfTheTimeIsTakenAtTheStopTimeOnly) {
  Layer layer;
  layer.Input(0) = 1.0;
  ASSERT_EQ(layer.Initialize(), 1);
  ASSERT_EQ(layer.Step(0.3), 1);
  auto* m = static_cast<CVodeMemRec*>(layer.si->cvodeMem);
  const double t = layer.Time();
  // With a double's 2.2e-16 as uround this is at least 6.7e-15 at t = 0.3, while three ulps there
  // are about 1.7e-16. The cases lie on both sides of the limit: three ulps and one roundoff are
  // taken, two roundoffs are refused.
  const double roundoff = 100.0 * m->uround * (std::fabs(t) + std::fabs(m->h));
  const double ulpsBefore = std::nextafter(std::nextafter(std::nextafter(t, 0.0), 0.0), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* kRefused = "the step sizes or times of the integrator image are not usable";
  const struct {
    const char* name;
    double tn, lastReturn, tstop;
    int stopping;
    const char* failure;  // null: taken
  } cases[] = {
      {"returned at its time", t, t, t, 1, nullptr},
      {"returned before its time (a root)", t, t - 0.01, t + 0.1, 1, nullptr},
      {"returned at the stop time 3 ulps ahead", ulpsBefore, t, t, 1, nullptr},
      {"returned at the stop time a roundoff ahead", t - roundoff, t, t, 1, nullptr},
      {"returned ahead, without a stop time in use", ulpsBefore, t, t, 0, kRefused},
      {"returned ahead, at another time than the stop time", ulpsBefore, t, std::nextafter(t, 1.0),
       1, kRefused},
      {"returned at the stop time more than a roundoff ahead", t - 2.0 * roundoff, t, t, 1,
       kRefused},
      {"returned far ahead, at the stop time", t - 0.01, t, t, 1, kRefused},
      {"time not a number", nan, t, t, 1, kRefused},
      {"last return not a number", t, nan, t, 1, kRefused},
      {"time infinite", inf, inf, inf, 1, kRefused},
      {"last return infinite", t, inf, inf, 1, kRefused},
  };
  // A shallow copy that shares whatever the record points to. That suffices because the loop
  // assigns just four plain fields, which are put back before the layer is destroyed.
  const CVodeMemRec saved = *m;
  const double savedTime = layer.si->sd.time;
  for (const auto& c : cases) {
    m->tn = c.tn;
    m->tretlast = c.lastReturn;
    m->tstop = c.tstop;
    m->istop = c.stopping;
    layer.si->sd.time = c.lastReturn;  // the model block holds the last return
    std::vector<char> image(static_cast<size_t>(CVodeStateSize(m)));
    char* cursor = image.data();
    ASSERT_EQ(CVodeWriteState(m, &cursor), static_cast<int>(image.size())) << c.name;
    NUV_ImageIo io(NUV_ImageMode::Check, image.data(), image.data() + image.size());
    NUV_WalkIntegratorImage(io, m, false);
    // EXPECT_STREQ takes two null pointers as equal and null against text as different, so one
    // check serves both taken and refused images.
    EXPECT_STREQ(io.failure(), c.failure) << c.name;
  }
  *m = saved;
  layer.si->sd.time = savedTime;
}

TEST(StateImage, ReadRefusesAWrongMarkerOrVersion) {
  Layer layer;
  ASSERT_EQ(layer.Initialize(), 1);
  void* mem = layer.si->cvodeMem;
  std::vector<char> image(static_cast<size_t>(CVodeStateSize(mem)));
  char* cursor = image.data();
  CVodeWriteState(mem, &cursor);
  // Breaks the marker; the same xor below mends it so that the version alone is wrong. The cursor
  // differs between the two refusals: unmoved after -1, but 8 bytes on after -2, so it needs a
  // reset before another read.
  image[0] ^= 0x01;
  cursor = image.data();
  EXPECT_EQ(CVodeReadState(mem, &cursor), -1);
  EXPECT_EQ(cursor, image.data());
  image[0] ^= 0x01;
  image[4] = 1;  // the format before the settings were carried
  EXPECT_EQ(CVodeReadState(mem, &cursor), -2);
  EXPECT_EQ(cursor, image.data() + 8);
}

TEST(StateImage, VectorBlockOfAnotherLengthIsNotRead) {
  N_Vector three = NewSerialVector(3);
  N_Vector two = NewSerialVector(2);
  N_VConst(7.0, three);
  char bytes[64];
  char* cursor = bytes;
  NUV_WriteVectorBlock(&cursor, three);
  EXPECT_EQ(cursor - bytes, 4 + 24);
  cursor = bytes;
  // A length mismatch leaves cursor and target untouched, so the read into the matching vector
  // below starts from the same cursor. The 0.0 relies on NewSerialVector starting at zero.
  EXPECT_EQ(NUV_ReadVectorBlock(&cursor, two), 1);
  EXPECT_EQ(cursor, bytes);
  EXPECT_EQ(N_VGetArrayPointer(two)[0], 0.0);
  N_Vector other = NewSerialVector(3);
  EXPECT_EQ(NUV_ReadVectorBlock(&cursor, other), 0);
  EXPECT_EQ(N_VGetArrayPointer(other)[2], 7.0);
  DestroyVector(three);
  DestroyVector(two);
  DestroyVector(other);
}

TEST(StateImage, ChecksumSeesEveryByte) {
  const char a[] = "state image";
  char b[sizeof a];
  std::memcpy(b, a, sizeof a);
  EXPECT_EQ(NUV_ImageChecksum(a, sizeof a), NUV_ImageChecksum(b, sizeof b));
  // FNV-1a xors each byte in and multiplies by an odd prime; both steps are reversible modulo
  // 2^64, so changing one byte always changes the digest. The shorter length drops just the
  // closing zero byte, which still counts through its multiplication.
  b[5] ^= 0x10;
  EXPECT_NE(NUV_ImageChecksum(a, sizeof a), NUV_ImageChecksum(b, sizeof b));
  EXPECT_NE(NUV_ImageChecksum(a, sizeof a), NUV_ImageChecksum(a, sizeof a - 1));
}

// Many hashes would pass the comparisons in the test before; fixed digests pin the algorithm
// itself, down to its constants and the order of xor and multiplication.
TEST(StateImage, ChecksumIsTheFnv1aDigest) {
  // The published 64-bit FNV-1a test vectors.
  EXPECT_EQ(NUV_ImageChecksum("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(NUV_ImageChecksum("a", 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(NUV_ImageChecksum("foobar", 6), 0x85944171f73967e8ull);
}

}  // namespace
