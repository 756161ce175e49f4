// Every entry the powertrain model calls resolves in the library: one table of their
// addresses, so that a missing definition fails the link of this test.
#include <gtest/gtest.h>

#include <iterator>

#include "engine_library.h"

namespace {

using Entry = void (*)();

template <class F>
Entry Address(F* f) {
  return reinterpret_cast<Entry>(f);
}

TEST(EngineLibraryEntries, EveryModelEntryIsDefined) {
  const Entry entries[] = {
      Address(engdef02pre_),   Address(engdef02in_),    Address(engdef02_),
      Address(engdef02end_),   Address(engmd02pre_),    Address(engmd02in_),
      Address(engvdef03in_),   Address(engac01in_),     Address(engglbas21in_),
      Address(engglbas21out_), Address(engglbas21_),    Address(engglba11in_),
      Address(engglba11_),     Address(engcs001in_),    Address(engts001in_),
      Address(engpl001in_),    Address(engtfpl001in_),  Address(engpi01in_),
      Address(engpi01out_),    Address(engpi01_),       Address(engpi02in_),
      Address(engpi02out_),    Address(engpi02_),       Address(engch07in_),
      Address(engch07out_),    Address(engch07_),       Address(engor01in_),
      Address(engor01_),       Address(engthrot01in_),  Address(engthrot01_),
      Address(engthrot01end_), Address(engthcv06in_),   Address(engthcv06_),
      Address(engcylh010in_),  Address(engcylh010_),    Address(engcylh031in_),
      Address(engcylh031_),    Address(engccsi10in_),   Address(engccsi10out1_),
      Address(engccsi10out2_), Address(engccsi10out3_), Address(engccsi10_),
  };
  static_assert(std::size(entries) == 42);
  for (Entry e : entries) EXPECT_NE(e, nullptr);
}

}  // namespace
