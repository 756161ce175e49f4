/*
 * Checks the typed access functions of a variable map, the map built for a model, and the table of
 * model operations. The access tests point a map entry at an eight-byte slot, call the getter or
 * setter for a data type, and read the slot back to see which bytes changed. The later tests
 * create a model, compare map addresses with its arrays, and call the model through the table's
 * function pointers. Those calls depend on order: the table is initialized, then given its model,
 * and only then are sizes registered and read.
 */
#include "block_model.h"
#include "model_operations.h"
#include "variable_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Storage of eight bytes that every data type fits into.
struct Slot {
  // Entries hand this address to the access functions, which treat it as a double among other
  // types, so it needs the strictest alignment of those types.
  alignas(8) unsigned char bytes[8];
  template <typename T>
  T As() const {
    // Copying the bytes avoids reading the array through a pointer of another type, which would be
    // undefined. T must be trivially copyable and no larger than eight bytes.
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  template <typename T>
  void Put(T value) {
    // Clearing first makes a narrow value readable as a wider one: after Put<uint8_t>(7),
    // As<int32_t>() gives 7 on a little-endian machine, with nothing left over from an earlier
    // value.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &value, sizeof value);
  }
};

// The entry only borrows the slot, so the slot must outlive it. With both conversions left null,
// an enumeration is read as the plain stored integer.
VariableMapEntry Entry(Slot* slot, int32_t type, BlockEnumConversion set = nullptr,
                       BlockEnumConversion get = nullptr) {
  return {slot->bytes, type, set, get};
}

TEST(OstrandVariableMap, RealAccessReadsAndWritesOnlyFloatingTypes) {
  Slot slot;
  slot.Put<double>(2.5);
  // 2.5 and -7.25 have exact binary forms, so comparing with plain equality is sound here.
  EXPECT_EQ(GetRealByEntry(Entry(&slot, kBlockTypeDouble)), 2.5);
  SetRealByEntry(Entry(&slot, kBlockTypeDouble), -7.25);
  EXPECT_EQ(slot.As<double>(), -7.25);

  slot.Put<float>(0.1f);
  // The float nearest to 0.1 widens to about 0.100000001, not to the double 0.1, so the expected
  // value has to be widened from the float as well.
  EXPECT_EQ(GetRealByEntry(Entry(&slot, kBlockTypeSingle)), static_cast<double>(0.1f));
  SetRealByEntry(Entry(&slot, kBlockTypeSingle), 0.1);  // rounded to single
  EXPECT_EQ(slot.As<float>(), 0.1f);

  // These codes are neither double nor single, and -1 stands outside the range of codes
  // altogether. A read must give 0 and a write must be dropped.
  for (int32_t type : {2, 3, 4, 5, 6, 7, 8, 9, -1}) {
    // Four different bytes make even a one-byte write show up in the comparison below.
    slot.Put<int32_t>(0x01020304);
    EXPECT_EQ(GetRealByEntry(Entry(&slot, type)), 0.0) << "type " << type;
    SetRealByEntry(Entry(&slot, type), 99.0);
    EXPECT_EQ(slot.As<int32_t>(), 0x01020304) << "type " << type;
  }
}

TEST(OstrandVariableMap, IntegerAccessExtendsAndTruncatesByType) {
  // The type decides how many low bytes are read and whether the sign is extended: 0xff is -1 as
  // int8 but 255 as uint8, and 0xfffe is -2 or 65534 at 16 bits. The patterns rely on
  // little-endian order. Double, single, boolean and the unknown code 42 read as 0 although the
  // slot is not zero.
  const struct {
    int32_t type;
    int32_t stored;  // bit pattern placed in the slot
    int32_t read;
  } reads[] = {
      {kBlockTypeInt8, 0xff, -1},      {kBlockTypeUInt8, 0xff, 255},
      {kBlockTypeInt16, 0xfffe, -2},   {kBlockTypeUInt16, 0xfffe, 65534},
      {kBlockTypeEnumeration, -5, -5}, {kBlockTypeInt32, -123456, -123456},
      {kBlockTypeDouble, 7, 0},        {kBlockTypeSingle, 7, 0},
      {kBlockTypeBoolean, 1, 0},       {42, 7, 0},
  };
  for (const auto& c : reads) {
    Slot slot;
    slot.Put<int32_t>(c.stored);
    // Starting from 0 proves that the getter sets the flag itself, and that a type it cannot read
    // still counts as success.
    int32_t ok = 0;
    EXPECT_EQ(GetIntegerByEntry(Entry(&slot, c.type), &ok), c.read) << "type " << c.type;
    EXPECT_EQ(ok, 1);
  }

  Slot slot;
  slot.Put<int32_t>(0x11111111);
  int32_t ok = 0;
  SetIntegerByEntry(Entry(&slot, kBlockTypeInt8), 0x1234, &ok);
  EXPECT_EQ(slot.As<int32_t>(), 0x11111134);  // only the low byte
  // The slot holds 0x11111134 by now, and 0x7abcd loses its top digit, so only the lower half
  // changes and the upper 0x1111 survives.
  SetIntegerByEntry(Entry(&slot, kBlockTypeUInt16), 0x7abcd, &ok);
  EXPECT_EQ(slot.As<int32_t>(), 0x1111abcd);  // only the low 16 bits
  SetIntegerByEntry(Entry(&slot, kBlockTypeInt32), -9, &ok);
  EXPECT_EQ(slot.As<int32_t>(), -9);
  // Neither type is an integer, so both writes leave -9 in place without clearing the flag.
  SetIntegerByEntry(Entry(&slot, kBlockTypeDouble), 5, &ok);
  SetIntegerByEntry(Entry(&slot, kBlockTypeBoolean), 5, &ok);
  EXPECT_EQ(slot.As<int32_t>(), -9);
  EXPECT_EQ(ok, 1);
}

// An enumeration of the values 1..3 stored as 10, 20, 30.
int32_t EnumToStored(int32_t value, int32_t stored, int32_t* ok) {
  // A refusal hands back the value already stored, so a caller that writes the result anyway
  // leaves the variable unchanged. The flag is only ever cleared here; presetting it to 1 is the
  // caller's task.
  if (value < 1 || value > 3) {
    *ok = 0;
    return stored;
  }
  return value * 10;
}
// The current value passed as second argument is not needed in this direction. A stored 31 leaves
// remainder 1 and clears the flag, yet 3 is still returned.
int32_t StoredToEnum(int32_t stored, int32_t, int32_t* ok) {
  if (stored % 10 != 0) *ok = 0;
  return stored / 10;
}

TEST(OstrandVariableMap, EnumerationsGoThroughTheirConversions) {
  Slot slot;
  slot.Put<int32_t>(20);
  const VariableMapEntry entry = Entry(&slot, kBlockTypeEnumeration, EnumToStored, StoredToEnum);
  // The conversions never set the flag, so reading 1 after the first call shows that the access
  // function presets it.
  int32_t ok = 0;
  EXPECT_EQ(GetIntegerByEntry(entry, &ok), 2);
  EXPECT_EQ(ok, 1);
  SetIntegerByEntry(entry, 3, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(slot.As<int32_t>(), 30);
  SetIntegerByEntry(entry, 7, &ok);  // rejected: the stored value stays
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(slot.As<int32_t>(), 30);
  slot.Put<int32_t>(31);
  // The returned number is ignored on purpose: for a failed conversion only the flag carries
  // meaning.
  GetIntegerByEntry(entry, &ok);
  EXPECT_EQ(ok, 0);
}

TEST(OstrandVariableMap, BooleanAccessKnowsOnlyTheBooleanType) {
  Slot slot;
  // Any nonzero byte reads as exactly 1, so 7 must come back normalized.
  slot.Put<uint8_t>(7);
  EXPECT_EQ(GetBooleanByEntry(Entry(&slot, kBlockTypeBoolean)), 1);
  slot.Put<uint8_t>(0);
  EXPECT_EQ(GetBooleanByEntry(Entry(&slot, kBlockTypeBoolean)), 0);
  SetBooleanByEntry(Entry(&slot, kBlockTypeBoolean), 1);
  EXPECT_EQ(slot.As<uint8_t>(), 1);
  SetBooleanByEntry(Entry(&slot, kBlockTypeBoolean), 2);  // only exactly 1 is true
  EXPECT_EQ(slot.As<uint8_t>(), 0);
  // The slot holds 1, so a getter that ignored the type would return 1, and a setter that ignored
  // it would clear the slot.
  slot.Put<int32_t>(1);
  for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(GetBooleanByEntry(Entry(&slot, type)), 0) << "type " << type;
    SetBooleanByEntry(Entry(&slot, type), 0);
    EXPECT_EQ(slot.As<int32_t>(), 1) << "type " << type;
  }
}

TEST(OstrandVariableMap, MapsValueReferencesOntoTheModelArrays) {
  BlockModel* model = CreateBlockModel();
  VariableMap map;
  ASSERT_EQ(BuildVariableMap(model, &map), 1);
  // The 31 references are 3 inputs, 3 outputs and 25 parameters. This model has no integers or
  // booleans, and their entry arrays stay null instead of being empty allocations.
  EXPECT_EQ(map.realCount, 31u);
  EXPECT_EQ(map.integerCount, 0u);
  EXPECT_EQ(map.booleanCount, 0u);
  EXPECT_EQ(map.integerEntries, nullptr);
  EXPECT_EQ(map.booleanEntries, nullptr);
  for (uint32_t vr = 0; vr < 31; ++vr) {
    const VariableMapEntry& e = map.realEntries[vr];
    EXPECT_EQ(e.dataType, kBlockTypeDouble);
    EXPECT_EQ(e.setConversion, nullptr);
    EXPECT_EQ(e.getConversion, nullptr);
    // References run through the arrays in one sequence: 0 to 2 are inputs, 3 to 5 outputs, and
    // from 6 on parameters, so reference 30 is parameters[24]. The addresses point straight into
    // the model, which must therefore outlive any use of the map.
    const void* expected = vr < 3   ? static_cast<void*>(&model->inputs[vr])
                           : vr < 6 ? static_cast<void*>(&model->outputs[vr - 3])
                                    : static_cast<void*>(&model->parameters[vr - 6]);
    EXPECT_EQ(e.address, expected) << "value reference " << vr;
  }
  FreeVariableMap(&map);
  EXPECT_EQ(map.realEntries, nullptr);
  EXPECT_EQ(map.realCount, 0u);
  BlockModelTerminate(model);
}

TEST(OstrandOperations, TableDeclaresTheModelSizesAndWidths) {
  ModelOperationsTable table{};
  ASSERT_EQ(InitModelOperations(&table), 1);
  // Initialization supplies the function pointers but the caller stores the model, and this has to
  // happen before the sizes are registered.
  table.model = table.getModel();
  ASSERT_NE(table.model, nullptr);
  ASSERT_EQ(table.registerSizes(&table), 1);
  EXPECT_EQ(table.fixedStepSize, 5e-5);
  EXPECT_EQ(table.continuousStateCount, 6u);
  EXPECT_EQ(table.multiRate, 0);
  EXPECT_EQ(table.baseTask, 1u);
  EXPECT_EQ(table.intTWidth, 4u);
  EXPECT_EQ(table.realTWidth, 8u);
  EXPECT_EQ(table.timeTWidth, 8u);
  EXPECT_EQ(table.doubleWidth, 8u);
  EXPECT_EQ(table.intWidth, 4u);
  EXPECT_EQ(table.charWidth, 1u);
  EXPECT_EQ(table.pointerWidth, 8u);
  EXPECT_EQ(table.continuousSampleTime, 0.0);

  BlockModel* model = table.model;
  // -1 means that no next stop time is known yet.
  EXPECT_EQ(table.getNextStopTime(model), -1.0);
  table.setSolverStopTime(model, 0.25);
  EXPECT_EQ(table.getSolverStopTime(model), 0.25);
  EXPECT_EQ(table.getNextStepEndTime(model), 0.25);
  // The outputs pass replaces the -1 of getNextStopTime by the real end of the next step.
  table.setSolverStopTime(model, table.getNextStopTime(model));
  table.outputs(model, 0);
  EXPECT_EQ(table.getNextStepEndTime(model), 5e-5);
  EXPECT_EQ(table.getSampleTimeCount(model), 2);
  EXPECT_EQ(table.getSampleTime(model, 1), 5e-5);
  // The pointer itself is compared: the caller gets the model's own array, not a copy.
  EXPECT_EQ(table.getSampleHits(model), model->sampleHits);
  table.setTime(model, 0.5);
  EXPECT_EQ(model->timeArray[0], 0.5);
  table.setFinalTime(model, 3.0);
  EXPECT_EQ(model->finalTime, 3.0);
  table.setSolverName(model, "FixedStepDiscrete");
  EXPECT_STREQ(model->solverInfo->solverName, "FixedStepDiscrete");
  EXPECT_EQ(table.getStopRequested(model), 0);
  EXPECT_EQ(table.getStartTime(model), 0.0);
  EXPECT_EQ(table.getErrorStatus(model), nullptr);
  table.terminate(model);
}

TEST(OstrandOperations, ModelInfoAndRealTimeStartCheck) {
  BlockModelInfo info;
  InitBlockModelInfo(&info);
  EXPECT_STREQ(info.name, "Ostrand");
  EXPECT_STREQ(info.unitName, "Ostrand");
  EXPECT_STREQ(info.modelVersion, "1.4");
  EXPECT_STREQ(info.buildDate, "Tue Nov 29 18:30:41 2016");
  EXPECT_EQ(info.inputCount, 3);
  EXPECT_EQ(info.outputCount, 3);
  EXPECT_EQ(info.sampleTimeCount, 2);
  EXPECT_EQ(info.continuousStateCount, 6);
  EXPECT_EQ(info.parameterCount, 25);
  EXPECT_EQ(info.fixedStepSize, 5e-5);

  // A null result means that the start is accepted. Only the last argument, the start time,
  // decides, so the others may be null on both paths.
  EXPECT_EQ(RealTimeStartCheck(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0), nullptr);
  EXPECT_STREQ(RealTimeStartCheck(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1.0),
               "Start time must be zero for real-time systems.  For non-zero start times you must "
               "use the Blocvane solver module");
  EXPECT_EQ(BlockNoNextTime(nullptr, 3), -1.0);
}

}  // namespace
