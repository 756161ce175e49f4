/*
 * Checks the SIGTRANS0 and SIGRECEI0 blocks by calling their entry points directly. Initialisation
 * has to accept labels 1 and 13 in silence and stop with exit code 1 at 0 and 14, and a 2 by 3
 * array sent through both blocks has to arrive unchanged.
 */
#include "signal_library.h"

#include "signal_test_support.h"

namespace {

using SignalBlocksTest = SignalTest;

using LabelInit = void (*)(const int*, const int*, const int*, const int*);

TEST_F(SignalBlocksTest, TransmitterAndReceiverRefuseLabelsOutsideOneToThirteen) {
  const struct {
    LabelInit init;
    const char* code;
  } blocks[] = {{sigtrans0in_, "SIGTRANS0"}, {sigrecei0in_, "SIGRECEI0"}};
  const int one = 1, instance = 3;
  for (const auto& block : blocks) {
    for (int label : {1, 13}) {
      capture.Clear();
      EXPECT_EQ(Run([&] { block.init(&instance, &one, &one, &label); }), std::nullopt);
      EXPECT_EQ(capture.Err(), "");
    }
    for (int label : {0, 14}) {
      capture.Clear();
      EXPECT_EQ(Run([&] { block.init(&instance, &one, &one, &label); }), 1) << block.code;
      EXPECT_EQ(capture.Err(),
                "\ndisplay label must be in range [1..13].\n" + FatalClosing(block.code, instance));
    }
  }
}

TEST_F(SignalBlocksTest, TransmitterFeedsReceiverElementByElement) {
  const int instance = 1, rows = 2, columns = 3, label[] = {4};
  const double input[6] = {1.5, -2, 3, 0, 1e-9, 7};
  double sent[6] = {}, received[6] = {};
  sigtrans0_(&instance, &rows, &columns, sent, input, label);
  // The receiver's source is the array the transmitter has just filled, so the order matters:
  // called first, it would read the zeros that sent starts with.
  sigrecei0_(&instance, &rows, &columns, received, sent, label);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[i], input[i]);
    EXPECT_EQ(received[i], input[i]);
  }
}

}  // namespace
