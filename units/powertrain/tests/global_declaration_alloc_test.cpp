// A global parameter that cannot be declared for want of memory stops the run: the powertrain
// model never goes on with parameters missing from the lists. This program is linked with the
// allocation functions wrapped, so that one chosen allocation fails.
#include <cstddef>
#include <optional>
#include <string>

#include "core_test_support.h"
#include "cosim_model.h"
#include "global_params.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {
long failAfter = -1;  // the allocation that fails, counted from 0; -1: none
bool FailNow() { return failAfter >= 0 && failAfter-- == 0; }
}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) { return FailNow() ? nullptr : __real_malloc(size); }
void* __wrap_realloc(void* block, size_t size) {
  return FailNow() ? nullptr : __real_realloc(block, size);
}
}

namespace {

class PowertrainGlobalDeclaration : public SystemTest {};

// Every allocation of the 42 declarations is tried in turn: the one that fails ends the
// declarations through the memory-error stop naming the declaring function, with the list's
// own message left in the buffer; once none fails, all 42 stand in their lists.
TEST_F(PowertrainGlobalDeclaration, AFailedDeclarationStopsThroughTheMemoryError) {
  long k = 0;
  for (;; ++k) {
    GlobalSystem* fresh = MakeCurrent(3, 10, 3, 1);
    char message[KOR_GP_MESSAGE_SIZE] = "";
    capture.Clear();
    failAfter = k;
    std::optional<int> code = KorGuard([&] { DeclareGlobalParameters(fresh, message); });
    failAfter = -1;
    if (!code) break;
    EXPECT_EQ(*code, 1) << k;
    EXPECT_EQ(capture.Err(),
              "\n\nCould not allocate storage in DeclareGlobalParameters\nTerminating program\n")
        << k;
    EXPECT_STREQ(message, "Memory error in reading global parameter file\n") << k;
  }
  // Lists grow ten entries at a time (the numeric list four times, the text list once), and
  // each declaration copies its name and its text.
  EXPECT_GE(k, 42 * 2);
  int numeric = 0, texts = 0;
  GetNumericGlobalParamNames(&numeric);
  GetTextGlobalParamNames(&texts);
  EXPECT_EQ(numeric, 36);
  EXPECT_EQ(texts, 6);
}

}  // namespace
