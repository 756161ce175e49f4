/*
 * Checks what a system keeps for its libraries and what happens when a run ends. Libraries find a
 * fixed position by name and store a record there for each system, and named items form a list
 * searched by name and key. The end-of-run registry collects callbacks, which KorcallAtEnd runs
 * from the last to the first and then forgets. The callbacks append to the shared vector calls, so
 * a test clears it first and then reads the order from it.
 */
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using CorePropertyRegistryTest = SystemTest;

TEST_F(CorePropertyRegistryTest, IndexesOfTheLibraryNames) {
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {
      {"KOR_STATE_STATUS", 1}, {"THH_Fluid", 9},       {"THH_Nodes", 11},
      {"PN_Gas_Props", 16},    {"BINARYTREE", 31},     {"INITIAL_STATE_REGISTER", 32},
      {"ENG_Globals", 35},     {"TPF_complam", 38},    {"TPF_ecs", 41},
      {"TPF_cpexp", 43},       {"TPF_helm", 47},       {"TPF_iconesp", 49},
      {"TPF_younglam", 56},    {"TPF_transp_ecs", 59}, {"TR_OIL", 64}};
  for (const Case& c : cases) {
    int index = 0;
    // KorGuard gives nullopt when the call returns normally and the exit code when it stops the
    // run.
    EXPECT_EQ(KorGuard([&] { index = KorGetPropertyIndex(c.name); }), std::nullopt) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // A set drops duplicates, so a size of 70 after 70 insertions proves that the names differ.
  // Position 71 gives null, which must not be turned into a std::string.
  std::set<std::string> names;
  for (int i = 1; i <= 70; ++i) names.insert(KorGetPropertyName(i));
  EXPECT_EQ(names.size(), 70u) << "every position has its own name";
  EXPECT_EQ(KorGetPropertyName(71), nullptr);
}

TEST_F(CorePropertyRegistryTest, UnknownNameIsFatal) {
  // The match is exact: "tr_oil" differs in case and "TR_OIL " by one blank. An unknown name stops
  // the run with code 1 instead of returning an index.
  for (const char* name : {"Zero position is not used", "tr_oil", "", "TR_OIL "}) {
    capture.Clear();
    EXPECT_EQ(KorGuard([&] { KorGetPropertyIndex(name); }), std::optional<int>(1)) << name;
    EXPECT_EQ(capture.Err(), std::string("KorGetPropertyIndex: Asked for an unknown property (") +
                                 name + ")- probably mismatch in library versions\n");
  }
}

struct OilTable {
  int owner;
};
int createdTables = 0;
void* CreateOilTable() {
  ++createdTables;
  return new OilTable{createdTables};
}
// Receives the address of the slot, not the record, so that it can clear the slot as well and
// leave no pointer to the deleted table.
void ReleaseOilTableAtEnd(int, void* slot) {
  auto** table = static_cast<OilTable**>(slot);
  delete *table;
  *table = nullptr;
}

TEST_F(CorePropertyRegistryTest, EachSystemHasItsOwnLibraryRecord) {
  // Filled in by the first lookup and then shared by both systems: the position is 64 in each of
  // them, while the records stored there differ.
  static int index = -1;
  createdTables = 0;
  auto* first = static_cast<OilTable*>(
      KorGetPropertyRecord(&index, "TR_OIL", CreateOilTable, ReleaseOilTableAtEnd));
  EXPECT_EQ(KorGetPropertyRecord(&index, "TR_OIL", CreateOilTable, ReleaseOilTableAtEnd), first);
  EXPECT_EQ(index, 64);
  GlobalSystem* firstSystem = system;
  GlobalSystem* second = MakeCurrent(1, 1, 1, 0);
  auto* other = static_cast<OilTable*>(
      KorGetPropertyRecord(&index, "TR_OIL", CreateOilTable, ReleaseOilTableAtEnd));
  EXPECT_NE(other, first);
  EXPECT_EQ(second->properties[64], other);
  EXPECT_EQ(firstSystem->properties[64], first);
  EXPECT_EQ(createdTables, 2);
  // Acts on the current system, which is now the second one, so the record of the first must
  // survive.
  KorcallAtEnd(0);
  EXPECT_EQ(second->properties[64], nullptr) << "released at the end of the run";
  EXPECT_EQ(firstSystem->properties[64], first);
  SetGlobalSystem(firstSystem);
}

TEST_F(CorePropertyRegistryTest, NamedItems) {
  int a = 1, b = 2, c = 3;
  AddNamedItem(system, "ITEM", 0, &a);
  // Same name and key as before: the later data is what a lookup finds.
  NamedItem* item = AddNamedItem(system, "ITEM", 0, &b);
  EXPECT_EQ(GetNamedItemData(system, "ITEM", 0), &b);
  EXPECT_EQ(FindNamedItem(system, "ITEM", 0), item);
  AddNamedItem(system, "ITEM", 1, &c);
  EXPECT_EQ(system->namedItems->key, 1) << "new items go to the front";
  EXPECT_EQ(GetNamedItemData(system, "ITEM", 1), &c);
  // Setting data does not create an item. An absent name returns 1 and is still absent afterwards.
  EXPECT_EQ(SetNamedItemData(system, "ABSENT", 0, &a), 1);
  EXPECT_EQ(FindNamedItem(system, "ABSENT", 0), nullptr);
  EXPECT_EQ(SetNamedItemData(system, "ITEM", 1, nullptr), 0);
  EXPECT_EQ(GetNamedItemData(system, "ITEM", 1), nullptr);
}

std::vector<int> calls;
void Record(int, int argument) { calls.push_back(argument); }
void RecordExit1() { calls.push_back(-1); }
void RecordExit2() { calls.push_back(-2); }

using CoreEndOfRun = SystemTest;

TEST_F(CoreEndOfRun, CallbacksRunLastFirstAndOnce) {
  calls.clear();
  static int endCode = -1;
  KorInstallAtEnd(Record, 1);
  KorInstallAtEnd(Record, 2);
  // The object belongs to the callback, which deletes it, so a second run would free it twice. The
  // code 7 plus the stored 100 gives 107.
  KorInstallFreeAtEnd(
      [](int code, void* object) {
        auto* base = static_cast<int*>(object);
        endCode = code + *base;
        delete base;
      },
      new int(100));
  KorInstallAtEnd(Record, 3);
  EXPECT_EQ(KorcallAtEnd(7), 0);
  EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(endCode, 107);
  EXPECT_EQ(KorcallAtEnd(7), 0);
  EXPECT_EQ(calls.size(), 3u) << "a second pass finds nothing";
}

TEST_F(CoreEndOfRun, ValueResetsRunLastFirst) {
  static int flag = 9;
  static double value = 9;
  KorResetIntAtEnd(&flag, 1);
  // The later reset runs first, so flag becomes 2 and then 1: the first registration decides the
  // final value.
  KorResetIntAtEnd(&flag, 2);
  KorResetDoubleAtEnd(&value, -1.5);
  KorcallAtEnd(0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value, -1.5);
}

TEST_F(CoreEndOfRun, CallbackAddedDuringThePassIsDropped) {
  calls.clear();
  KorInstallAtEnd(
      [](int, int) {
        calls.push_back(10);
        // Added while the list is being worked through: it is neither run in this pass nor kept
        // for the next.
        KorInstallAtEnd(Record, 11);
      },
      0);
  KorcallAtEnd(0);
  EXPECT_EQ(calls, std::vector<int>{10});
  KorcallAtEnd(0);
  EXPECT_EQ(calls, std::vector<int>{10});
}

TEST_F(CoreEndOfRun, ListsGrowByFifty) {
  calls.clear();
  AtEndRegistry* registry = GetAtEndRegistry(system);
  // The system's own records registered their resets at creation.
  int own = registry->atEnd->size;
  // Fills the list to exactly 50 entries, so that the next one forces it to grow. If the system
  // had 4 of its own, this would add 46 and the pass would make 47 calls, which is 51 - 4.
  for (int i = 0; registry->atEnd->size < 50; ++i) KorInstallAtEnd(Record, i);
  EXPECT_EQ(registry->atEnd->capacity, 50);
  KorInstallAtEnd(Record, 50);
  EXPECT_EQ(registry->atEnd->capacity, 100);
  EXPECT_EQ(registry->atEnd->size, 51);
  KorcallAtEnd(0);
  ASSERT_EQ(calls.size(), static_cast<size_t>(51 - own));
  EXPECT_EQ(calls.front(), 50);
  EXPECT_EQ(calls.back(), 0);
}

TEST_F(CoreEndOfRun, UnknownSignatureIsSkippedWithAMessage) {
  calls.clear();
  KorInstallAtEnd(Record, 1);
  // The signature number says how the cast pointer would be called. 5 is not known, so the pointer
  // is not called and only the message appears.
  KorInstallAtEndOnSystem(system, 5, reinterpret_cast<void (*)()>(&Record), 2, nullptr);
  KorcallAtEnd(0);
  EXPECT_EQ(calls, std::vector<int>{1});
  EXPECT_EQ(capture.Err(), "Internal error in KorcallAtEnd, unknown signature, function ignored.");
}

TEST_F(CoreEndOfRun, StopInsideACallbackKeepsTheOthersForALaterPass) {
  calls.clear();
  KorInstallAtEnd(Record, 1);
  KorInstallAtEnd([](int, int) { KorExit(1); }, 0);
  KorInstallAtEnd(Record, 3);
  // The pass runs 3 and then the callback that exits, which leaves KorcallAtEnd before 1 is
  // reached. The entry that stopped is already off the list, so the next pass runs only 1.
  EXPECT_EQ(KorGuard([] { KorcallAtEnd(0); }), std::optional<int>(1));
  EXPECT_EQ(calls, std::vector<int>{3});
  KorcallAtEnd(0);
  EXPECT_EQ(calls, (std::vector<int>{3, 1})) << "the stopping callback is not run again";
}

TEST_F(CoreEndOfRun, ExitFunctionsRunInOrderAndReleaseTheRegistry) {
  calls.clear();
  // Returns the number of exit functions so far. These run in the order of installation, the
  // reverse of the end-of-run callbacks.
  EXPECT_EQ(KorInstallAtExit(RecordExit1), 1);
  EXPECT_EQ(KorInstallAtExit(RecordExit2), 2);
  KorcallAtExit();
  EXPECT_EQ(calls, (std::vector<int>{-1, -2}));
  EXPECT_EQ(GetAtEndRegistry(system), nullptr);
  KorInstallAtEnd(Record, 5);  // starts a new registry
  ASSERT_NE(GetAtEndRegistry(system), nullptr);
  KorcallAtEnd(0);
  EXPECT_EQ(calls.back(), 5);
}

int64_t fakeNow = 1000;
int64_t FakeClock() { return fakeNow; }

TEST_F(CoreEndOfRun, PeriodicCallbacksRunAtMostEveryTenMinutes) {
  calls.clear();
  SetPeriodicClock(FakeClock);
  fakeNow = 1000;
  EXPECT_EQ(KorCallPeriodic(), 0.0) << "no periodic callbacks";
  KorInstallPeriodic(Record, 4);
  // The last pass counts as time 0, so at 1000 s the ten minutes are long over and the callback
  // runs at once.
  EXPECT_EQ(KorCallPeriodic(), 0.0);
  EXPECT_EQ(calls, std::vector<int>{4});
  fakeNow += 100;
  // When it is too early, the result is the number of seconds since the last pass.
  EXPECT_EQ(KorCallPeriodic(), 100.0);
  EXPECT_EQ(calls.size(), 1u);
  fakeNow += 501;  // 601 s after the pass
  EXPECT_EQ(KorCallPeriodic(), 0.0);
  EXPECT_EQ(calls.size(), 2u);
  KorcallAtEnd(0);  // releases the periodic list
  EXPECT_EQ(GetAtEndRegistry(system)->periodic, nullptr);
  EXPECT_EQ(GetAtEndRegistry(system)->lastPeriodicTime, 0);
  SetPeriodicClock(nullptr);
}

}  // namespace
