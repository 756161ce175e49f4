// Per-system registries of library records.
//
// PropertyRegistry: the `properties` array of a GlobalSystem, KOR_PROPERTY_CAPACITY
// pointers by property number. Slot 0 holds an int with the capacity; the numbers of
// the names come from KorGetPropertyIndex. A library keeps its record for this system in
// its slot, created on first use and released at the end of the run:
//
//     static int index = -1;                 // one per library, for the process
//     auto* oil = static_cast<OilTable*>(
//         KorGetPropertyRecord(&index, "TR_OIL", CreateOilTable, ReleaseOilTableAtEnd));
//
// where ReleaseOilTableAtEnd(int code, void* slot) frees *(OilTable**)slot and sets the
// slot to null.
//
// NamedItem: an open list of (name, key) -> data of a system; the data is not owned.
#pragma once

#include <cstdint>

#include "korsystem.h"

constexpr int KOR_PROPERTY_CAPACITY = 100;
constexpr int KOR_PROPERTY_NAME_COUNT = 71;  // positions 0 to 70 of the name table

// Property number of name (exact, case-sensitive); an unknown name is a fatal stop.
int KorGetPropertyIndex(const char* name);
// Name at a property number, or null outside 1..70.
const char* KorGetPropertyName(int index);
// Address of slot index in the current system's registry.
void** KorGetPropertySlot(int index);
// The library idiom above: the record in the current system, created when the slot is
// empty (create must not return null) with release registered as an end-of-run
// callback whose object is the slot's address.
void* KorGetPropertyRecord(int* cachedIndex, const char* name, void* (*create)(),
                           void (*release)(int code, void* slot));
// The record in slot index of the current system when there is one, else null (also while
// the index is not looked up yet, below 1): the inline first step of a registry that every
// evaluation reads, whose own look-up takes the other cases.
inline void* KorCurrentPropertyRecord(int index) {
  const GlobalSystem* system = GetGlobalSystem();
  return index > 0 && system && system->properties ? system->properties[index] : nullptr;
}

struct NamedItem {
  char* name;
  int32_t key;
  void* data;
  NamedItem* next;
};

// Replaces the data of an existing (name, key) item, else adds one at the front.
NamedItem* AddNamedItem(GlobalSystem* system, const char* name, int key, void* data);
NamedItem* FindNamedItem(GlobalSystem* system, const char* name, int key);
void* GetNamedItemData(GlobalSystem* system, const char* name, int key);
// 0 when the item exists and its data was replaced; 1 when it does not exist.
int SetNamedItemData(GlobalSystem* system, const char* name, int key, void* data);
