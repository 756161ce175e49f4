// The variable map of Ostrand: value reference -> address and data type inside the model,
// and the typed accessors through which the wrapper reads and writes every variable.
#pragma once

#include <cstdint>

struct BlockModel;

// Data types of map entries.
enum BlockDataType : int32_t {
  kBlockTypeDouble = 0,
  kBlockTypeSingle = 1,
  kBlockTypeInt8 = 2,
  kBlockTypeUInt8 = 3,
  kBlockTypeInt16 = 4,
  kBlockTypeUInt16 = 5,
  kBlockTypeEnumeration = 6,  // held in 32 bits
  kBlockTypeInt32 = 7,
  kBlockTypeBoolean = 8,  // held in 8 bits
};

// (new or stored value, stored value or 0, ok flag) -> value to store or to report.
typedef int32_t (*BlockEnumConversion)(int32_t value, int32_t stored, int32_t* ok);

struct VariableMapEntry {
  void* address;
  int32_t dataType;
  BlockEnumConversion setConversion;  // data type 6 only
  BlockEnumConversion getConversion;  // data type 6 only
};

struct VariableMap {
  VariableMapEntry* realEntries;
  VariableMapEntry* integerEntries;
  VariableMapEntry* booleanEntries;
  // Entries in each table; a value reference is valid when it is below the count.
  uint32_t realCount;
  uint32_t integerCount;
  uint32_t booleanCount;
};

constexpr uint32_t kBlockRealVariableCount = 31;
constexpr uint32_t kBlockFirstOutputReference = 3;
constexpr uint32_t kBlockFirstParameterReference = 6;

enum BlockCausality { kBlockCausalityInput, kBlockCausalityOutput, kBlockCausalityParameter };

// What the model description says of each real variable, by value reference.
struct BlockVariableInfo {
  const char* name;
  BlockCausality causality;
  const char* description;
  int32_t feedthroughInput;  // of an output: the input reaching it directly, or -1
};
extern const BlockVariableInfo kBlockRealVariables[kBlockRealVariableCount];

int AllocVariableMap(VariableMap* map);
int BuildVariableMap(BlockModel* model, VariableMap* map);
void FreeVariableMap(VariableMap* map);

double GetRealByEntry(VariableMapEntry entry);
void SetRealByEntry(VariableMapEntry entry, double value);
int32_t GetIntegerByEntry(VariableMapEntry entry, int32_t* ok);
void SetIntegerByEntry(VariableMapEntry entry, int32_t value, int32_t* ok);
int32_t GetBooleanByEntry(VariableMapEntry entry);
void SetBooleanByEntry(VariableMapEntry entry, int32_t value);
