// The engine gas registry of a system that cannot be created for want of memory stops the run
// through the memory error, named after the entry that asked for it. This program is linked
// with calloc wrapped, so that the next one can be made to fail.
#include <cstddef>
#include <optional>

#include "core_test_support.h"
#include "engine_gas.h"

extern "C" void* __real_calloc(size_t count, size_t size);

namespace {
bool failNext = false;
}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (failNext) {
    failNext = false;
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace {

class EngGasRegistryAllocation : public SystemTest {};

TEST_F(EngGasRegistryAllocation, AFailedCreationNamesTheEntry) {
  const struct {
    void (*entry)();
    const char* name;
  } cases[] = {{[] { EngGetGprops(); }, "EngGetGprops"},
               {[] {
                  const int m = 1;
                  EngFreeMixture(&m);
                },
                "No gas struct"}};
  for (const auto& c : cases) {
    MakeCurrent(3, 10, 3, 1);
    capture.Clear();
    failNext = true;
    std::optional<int> code = KorGuard(c.entry);
    failNext = false;
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(capture.Err(), std::string("\n\nCould not allocate storage in ") + c.name +
                                 "\nTerminating program\n");
  }
}

}  // namespace
