/*
 * Gives libraries two ways to attach their own data to a GlobalSystem: numbered property slots and
 * a linked list of named items. For a slot, KorGetPropertyRecord turns the name into an index
 * through the fixed table, finds the slot in the current system, and creates the record on first
 * use. Named items are looked up by name and key together, and adding, reading and setting all go
 * through FindNamedItem. An invalid property name or index ends the program, whereas an item that
 * is not found is reported to the caller.
 */
#include "properties.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"

namespace {

// Positions are the contract with the libraries; the ones no library of these units
// asks for carry reserved names.
constexpr const char* kPropertyNames[KOR_PROPERTY_NAME_COUNT + 1] = {
    "Zero position is not used",
    "KOR_STATE_STATUS",  // 1
    "KOR_RESERVED_02",
    "KOR_RESERVED_03",
    "KOR_RESERVED_04",
    "KOR_RESERVED_05",
    "KOR_RESERVED_06",
    "KOR_RESERVED_07",
    "KOR_RESERVED_08",
    "THH_Fluid",     // 9
    "THH_RB_Props",  // 10
    "THH_Nodes",     // 11
    "KOR_RESERVED_12",
    "KOR_RESERVED_13",
    "KOR_RESERVED_14",
    "KOR_RESERVED_15",
    "PN_Gas_Props",  // 16
    "KOR_RESERVED_17",
    "KOR_RESERVED_18",
    "KOR_RESERVED_19",
    "KOR_RESERVED_20",
    "KOR_RESERVED_21",
    "KOR_RESERVED_22",
    "KOR_RESERVED_23",
    "KOR_RESERVED_24",
    "KOR_RESERVED_25",
    "KOR_RESERVED_26",
    "KOR_RESERVED_27",
    "KOR_RESERVED_28",
    "KOR_RESERVED_29",
    "KOR_RESERVED_30",
    "BINARYTREE",              // 31
    "INITIAL_STATE_REGISTER",  // 32
    "ENG_Fuel",                // 33
    "ENG_Gprops",              // 34
    "ENG_Globals",             // 35
    "KOR_RESERVED_36",
    "KOR_RESERVED_37",
    "TPF_complam",    // 38
    "TPF_compmu",     // 39
    "TPF_cppolynom",  // 40
    "TPF_ecs",        // 41
    "KOR_RESERVED_42",
    "TPF_cpexp",  // 43
    "TPF_h1",     // 44
    "TPF_h2",     // 45
    "TPF_mix",    // 46
    "TPF_helm",   // 47
    "KOR_RESERVED_48",
    "TPF_iconesp",     // 49
    "TPF_janaf",       // 50
    "TPF_sigma",       // 51
    "TPF_speclam",     // 52
    "TPF_fluidprops",  // 53
    "TPF_simplef",     // 54
    "TPF_young2",      // 55
    "TPF_younglam",    // 56
    "KOR_RESERVED_57",
    "KOR_RESERVED_58",
    "TPF_transp_ecs",  // 59
    "KOR_RESERVED_60",
    "KOR_RESERVED_61",
    "KOR_RESERVED_62",
    "KOR_RESERVED_63",
    "TR_OIL",  // 64
    "KOR_RESERVED_65",
    "KOR_RESERVED_66",
    "KOR_RESERVED_67",
    "KOR_RESERVED_68",
    "KOR_RESERVED_69",
    "KOR_RESERVED_70",
    nullptr};

}  // namespace

int KorGetPropertyIndex(const char* name) {
  if (!name) {
    KorFprintf(stderr, "KorGetPropertyIndex: property_name is null\n");
    KorExit(1);
  }
  // Starts at 1 because position 0 is only a placeholder, and stops at the closing null.
  // "BINARYTREE" gives 31.
  for (int i = 1; kPropertyNames[i]; ++i)
    if (std::strcmp(kPropertyNames[i], name) == 0) return i;
  KorFprintf(stderr,
             "KorGetPropertyIndex: Asked for an unknown property (%s)- probably mismatch in "
             "library versions\n",
             name);
  // No return value follows, so this relies on KorExit not coming back.
  KorExit(1);
}

const char* KorGetPropertyName(int index) {
  // Names end at KOR_PROPERTY_NAME_COUNT, while slots are limited by KOR_PROPERTY_CAPACITY; the
  // two checks are separate.
  return (index >= 1 && index < KOR_PROPERTY_NAME_COUNT) ? kPropertyNames[index] : nullptr;
}

void** KorGetPropertySlot(int index) {
  GlobalSystem* system = KorRequireSystem("KorGetPropertySlot");
  if (index < 1 || index >= KOR_PROPERTY_CAPACITY || !system->properties) {
    KorFprintf(stderr, "KorGetPropertySlot: invalid property index %d\n", index);
    KorExit(1);
  }
  return &system->properties[index];
}

void* KorGetPropertyRecord(int* cachedIndex, const char* name, void* (*create)(),
                           void (*release)(int code, void* slot)) {
  // A negative value means not looked up yet, so the caller's variable must start below 0. The
  // index depends only on the constant name table, so it stays valid when the current system
  // changes, while the slot is fetched anew on each call.
  if (*cachedIndex < 0) *cachedIndex = KorGetPropertyIndex(name);
  void** slot = KorGetPropertySlot(*cachedIndex);
  if (!*slot) {
    *slot = create();
    // Registered only when the record is created, so later calls do not add it again. It receives
    // the address of the slot rather than the record, so the slot must still exist when the
    // release runs.
    KorInstallFreeAtEnd(release, slot);
  }
  return *slot;
}

NamedItem* FindNamedItem(GlobalSystem* system, const char* name, int key) {
  if (!system || !name) return nullptr;
  for (NamedItem* item = system->namedItems; item; item = item->next)
    if (item->key == key && std::strcmp(item->name, name) == 0) return item;
  return nullptr;
}

NamedItem* AddNamedItem(GlobalSystem* system, const char* name, int key, void* data) {
  KorCheckSystem(system, "AddNamedItem");
  if (NamedItem* existing = FindNamedItem(system, name, key)) {
    // The name and key pair stays unique: the old data pointer is overwritten, not freed, so its
    // owner has to release it.
    existing->data = data;
    return existing;
  }
  // The record is held until its name is copied: a stop there must not lose it.
  std::unique_ptr<void, void (*)(void*)> held(KorCalloc(1, sizeof(NamedItem), "AddNamedItem"),
                                              std::free);
  auto* item = static_cast<NamedItem*>(held.get());
  item->name = KorStrdup(name ? name : "", "AddNamedItem");
  // From here to the insertion below nothing can stop the run, so the holder can let go before the
  // list takes the record over.
  held.release();
  item->key = key;
  item->data = data;
  // New items go to the front, so the most recently added one is found first.
  item->next = system->namedItems;
  system->namedItems = item;
  return item;
}

void* GetNamedItemData(GlobalSystem* system, const char* name, int key) {
  NamedItem* item = FindNamedItem(system, name, key);
  // Null can mean that there is no such item or that its data is null; FindNamedItem tells the two
  // apart.
  return item ? item->data : nullptr;
}

int SetNamedItemData(GlobalSystem* system, const char* name, int key, void* data) {
  NamedItem* item = FindNamedItem(system, name, key);
  // Never creates an item: 1 reports that none matched, 0 that the data was replaced.
  if (!item) return 1;
  item->data = data;
  return 0;
}
