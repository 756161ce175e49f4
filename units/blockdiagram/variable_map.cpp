/*
 * Builds and serves the table through which model values are reached by number. Building allocates
 * one real table and points its entries at the inputs, outputs and parameters of a model, in that
 * order; the accessors then take an entry by value and copy between the caller's type and the
 * stored one. Entries hold addresses inside the model and not copies, so the model must stay in
 * place while the map is in use. A map is built before an entry is taken from it and released with
 * the free function.
 */
#include "variable_map.h"

#include "block_model.h"

#include <cstdlib>
#include <cstring>

// The row index is the value reference, so the rows must keep the order in which BuildVariableMap
// fills its entries: U0 to U2 at 0 to 2, Y0 to Y2 at 3 to 5, P0 to P24 at 6 to 30. The last column
// is an input's row index, so the 1 of Y1 means U1.
const BlockVariableInfo kBlockRealVariables[kBlockRealVariableCount] = {
    {"U0", kBlockCausalityInput, "input of the integrator of X0", -1},
    {"U1", kBlockCausalityInput, "input of the first controller", -1},
    {"U2", kBlockCausalityInput, "input of the second controller", -1},
    {"Y0", kBlockCausalityOutput, "X0 scaled by P1", -1},
    {"Y1", kBlockCausalityOutput, "output of the first controller", 1},
    {"Y2", kBlockCausalityOutput, "output of the second controller", 2},
    {"P0", kBlockCausalityParameter, "initial value of X0", -1},
    {"P1", kBlockCausalityParameter, "gain from X0 to Y0", -1},
    {"P2", kBlockCausalityParameter, "gain of U1 in B0", -1},
    {"P3", kBlockCausalityParameter, "initial value of X1", -1},
    {"P4", kBlockCausalityParameter, "proportional gain of Y1", -1},
    {"P5", kBlockCausalityParameter, "initial value of X2", -1},
    {"P6", kBlockCausalityParameter, "integral gain of Y1", -1},
    {"P7", kBlockCausalityParameter, "gain of U2 in B1", -1},
    {"P8", kBlockCausalityParameter, "initial value of X3", -1},
    {"P9", kBlockCausalityParameter, "proportional gain of Y2", -1},
    {"P10", kBlockCausalityParameter, "initial value of X4", -1},
    {"P11", kBlockCausalityParameter, "integral gain of Y2", -1},
    {"P12", kBlockCausalityParameter, "initial value of X5", -1},
    {"P13", kBlockCausalityParameter, "gain of X1 in B2", -1},
    {"P14", kBlockCausalityParameter, "gain of X3 in B2", -1},
    {"P15", kBlockCausalityParameter, "first gain on the sum in B2", -1},
    {"P16", kBlockCausalityParameter, "second gain on the sum in B2", -1},
    {"P17", kBlockCausalityParameter, "proportional gain of the third controller", -1},
    {"P18", kBlockCausalityParameter, "integral gain of the third controller", -1},
    {"P19", kBlockCausalityParameter, "gain from the third controller to d", -1},
    {"P20", kBlockCausalityParameter, "share of d in B3", -1},
    {"P21", kBlockCausalityParameter, "share of d in B4", -1},
    {"P22", kBlockCausalityParameter, "time constant of X1", -1},
    {"P23", kBlockCausalityParameter, "time constant of X3", -1},
    {"P24", kBlockCausalityParameter, "time constant of X0", -1},
};

namespace {

void ClearVariableMap(VariableMap* map) {
  map->realEntries = nullptr;
  map->integerEntries = nullptr;
  map->booleanEntries = nullptr;
  map->realCount = 0;
  map->integerCount = 0;
  map->booleanCount = 0;
}

}  // namespace

// Clears the map without freeing, so tables it already owns must go through FreeVariableMap first.
// On failure it returns 0 and leaves an empty map with all counts at 0.
int AllocVariableMap(VariableMap* map) {
  ClearVariableMap(map);
  map->realEntries = static_cast<VariableMapEntry*>(
      std::calloc(kBlockRealVariableCount, sizeof(VariableMapEntry)));
  if (!map->realEntries) return 0;
  // Set only after the allocation succeeded, so that a nonzero count always has a table behind it.
  map->realCount = kBlockRealVariableCount;
  return 1;
}

// One running pointer crosses all three loops, so the input, output and parameter counts must add
// up to exactly kBlockRealVariableCount; a larger sum would write past the table.
int BuildVariableMap(BlockModel* model, VariableMap* map) {
  if (!AllocVariableMap(map)) return 0;
  VariableMapEntry* entry = map->realEntries;
  for (int32_t i = 0; i < kBlockInputCount; ++i)
    *entry++ = {&model->inputs[i], kBlockTypeDouble, nullptr, nullptr};
  for (int32_t i = 0; i < kBlockOutputCount; ++i)
    *entry++ = {&model->outputs[i], kBlockTypeDouble, nullptr, nullptr};
  for (int32_t i = 0; i < kBlockParameterCount; ++i)
    *entry++ = {&model->parameters[i], kBlockTypeDouble, nullptr, nullptr};
  return 1;
}

void FreeVariableMap(VariableMap* map) {
  std::free(map->realEntries);
  std::free(map->integerEntries);
  std::free(map->booleanEntries);
  // With null pointers and zero counts, a second call frees nothing.
  ClearVariableMap(map);
}

namespace {

// Copying bytes keeps the access valid whatever the alignment or declared type behind the address;
// T must have the width of the stored value.
template <typename T>
T Load(const VariableMapEntry& entry) {
  T value;
  std::memcpy(&value, entry.address, sizeof value);
  return value;
}

template <typename T>
void Store(const VariableMapEntry& entry, T value) {
  std::memcpy(entry.address, &value, sizeof value);
}

}  // namespace

double GetRealByEntry(VariableMapEntry entry) {
  switch (entry.dataType) {
    case kBlockTypeDouble:
      return Load<double>(entry);
    case kBlockTypeSingle:
      return Load<float>(entry);
    default:
      return 0.0;
  }
}

void SetRealByEntry(VariableMapEntry entry, double value) {
  switch (entry.dataType) {
    case kBlockTypeDouble:
      Store<double>(entry, value);
      break;
    // Narrowing rounds: 0.1 reads back as about 0.100000001.
    case kBlockTypeSingle:
      Store<float>(entry, static_cast<float>(value));
      break;
    default:
      break;
  }
}

// ok starts at 1 and only an enumeration's conversion can change it; a data type not listed here
// yields 0 with ok still 1.
int32_t GetIntegerByEntry(VariableMapEntry entry, int32_t* ok) {
  *ok = 1;
  switch (entry.dataType) {
    case kBlockTypeInt8:
      return Load<int8_t>(entry);
    case kBlockTypeUInt8:
      return Load<uint8_t>(entry);
    case kBlockTypeInt16:
      return Load<int16_t>(entry);
    case kBlockTypeUInt16:
      return Load<uint16_t>(entry);
    case kBlockTypeEnumeration: {
      const int32_t stored = Load<int32_t>(entry);
      return entry.getConversion ? entry.getConversion(stored, 0, ok) : stored;
    }
    case kBlockTypeInt32:
      return Load<int32_t>(entry);
    default:
      return 0;
  }
}

void SetIntegerByEntry(VariableMapEntry entry, int32_t value, int32_t* ok) {
  *ok = 1;
  switch (entry.dataType) {
    // Signed and unsigned share a case because the stored bits are the same: -1 is stored as 0xFF
    // and reads back as -1 or 255 by type. Larger values keep their low bits, so 300 becomes 44.
    case kBlockTypeInt8:
    case kBlockTypeUInt8:
      Store<uint8_t>(entry, static_cast<uint8_t>(value));
      break;
    case kBlockTypeInt16:
    case kBlockTypeUInt16:
      Store<uint16_t>(entry, static_cast<uint16_t>(value));
      break;
    case kBlockTypeEnumeration:
      // The conversion also receives the value now stored, and its result is stored whatever it
      // does to ok.
      Store<int32_t>(entry, entry.setConversion
                                ? entry.setConversion(value, Load<int32_t>(entry), ok)
                                : value);
      break;
    case kBlockTypeInt32:
      Store<int32_t>(entry, value);
      break;
    default:
      break;
  }
}

int32_t GetBooleanByEntry(VariableMapEntry entry) {
  if (entry.dataType != kBlockTypeBoolean) return 0;
  return Load<uint8_t>(entry) != 0 ? 1 : 0;
}

// Only 1 is stored as true; 2 is stored as 0, while reading takes any nonzero byte as 1.
void SetBooleanByEntry(VariableMapEntry entry, int32_t value) {
  if (entry.dataType == kBlockTypeBoolean) Store<uint8_t>(entry, value == 1 ? 1 : 0);
}
