// The generated static data of the powertrain model, called directly: the global parameters,
// every ParamSet value text read over them, the compiled-in data files and the reset of
// the statics. No submodel library is linked.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "cosim_model.h"
#include "data_test_support.h"
#include "global_params.h"
#include "korsystem.h"
#include "runflags.h"
#include "set_parameter.h"
#include "state_homes.h"
#include "torkvale_model.h"

namespace {

// The fixture ties the model's static ParamSet to a system made for the test, so that reading the
// value texts fills that system's state vectors. The static data outlives a test within the
// process, so what a test leaves in the stores and in the parameter modes is reset in TearDown.
class PowertrainModelData : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    model = MakeCurrent(torkvale::kStates, torkvale::kVariables, torkvale::kStates,
                        torkvale::kDiscreteStates);
    // The set is static but the state vectors belong to this test's system, so these pointers are
    // given again for every test, after MakeCurrent. Reading the texts writes initial states
    // through them; without them a value such as the flywheel speed would not reach model->y.
    ParamSet* set = ModelStaticData.parameters;
    set->varArray = ModelStaticData.variables;
    set->varArraySize = ModelStaticData.variableCount;
    set->stateVarArray = model->y;
    set->stateVarArraySize = model->nUnknowns;
    set->discreteStateVarArray = model->discrete;
    set->discreteStateVarArraySize = model->nDiscrete;
  }
  void TearDown() override {
    ModelResetStatics();
    DataTest::TearDown();
  }
  // Brings the parameters to their start values. The globals are declared and evaluated first
  // because the value texts are read over them. A failure is only recorded here, so callers assert
  // on the returned status, 1 on success, before they use any value.
  int ReadAll() {
    char message[KOR_GP_MESSAGE_SIZE] = "";
    DeclareGlobalParameters(model, message);
    EXPECT_EQ(EvaluateGlobalParams(model, 1, message), 1) << message;
    char parameterMessage[KOR_PARAM_MESSAGE_SIZE] = "";
    int status = ReadParametersFromStrings(ModelStaticData.parameterTexts,
                                           ModelStaticData.parameters, parameterMessage);
    EXPECT_EQ(status, 1) << parameterMessage;
    return status;
  }
  // A linear search for the exact name. The index found is common to parameterNames,
  // parameterTexts and paramInfos, so it also serves to set or mark the entry.
  int ParameterIndex(const std::string& name) const {
    const ParamSet* set = ModelStaticData.parameters;
    for (int i = 0; i < set->paramInfosSize; ++i)
      if (name == ModelStaticData.parameterNames[i]) return i;
    ADD_FAILURE() << "no parameter " << name;
    return -1;
  }
  double Real(const std::string& name) {
    double* where = nullptr;
    EXPECT_EQ(GetRealParameterPtr(ModelStaticData.parameters, ParameterIndex(name), &where),
              kParamOk)
        << name;
    // NAN equals nothing, itself included, so a parameter without a value fails whatever
    // comparison the caller makes.
    return where ? *where : NAN;
  }
  int32_t Integer(const std::string& name) {
    // The preset -1 is what the caller compares if the getter writes nothing.
    int32_t value = -1;
    EXPECT_EQ(GetIntegerParameter(ModelStaticData.parameters, ParameterIndex(name), &value),
              kParamOk)
        << name;
    return value;
  }
  GlobalSystem* model = nullptr;
};

TEST_F(PowertrainModelData, GlobalParametersAreDeclaredOnceInOrder) {
  char message[KOR_GP_MESSAGE_SIZE] = "";
  DeclareGlobalParameters(model, message);
  DeclareGlobalParameters(model, message);  // a second declaration keeps the first
  EXPECT_EQ(EvaluateGlobalParams(model, 1, message), 1) << message;
  int numeric = 0;
  const char* const* names = GetNumericGlobalParamNames(&numeric);
  const double* values = GetNumericGlobalParamValues(&numeric);
  // Both calls above write their count to the same variable. The assertion stops the test before
  // names[0] and values[0] are read from lists of another size.
  ASSERT_EQ(numeric, 36);
  EXPECT_STREQ(names[0], "Nini_eng__POWERTRAIN_KORVIN_Model_1");
  EXPECT_EQ(values[0], 1000.0);
  int texts = 0;
  GetTextGlobalParamNames(&texts);
  EXPECT_EQ(texts, 6);
  double bore = 0;
  ASSERT_EQ(GetRealGlobalParamByName("bore__POWERTRAIN_KORVIN_Model_1", &bore), 1);
  EXPECT_EQ(bore, 80.0);
}

TEST_F(PowertrainModelData, EveryValueTextReadsOverTheGlobalParameters) {
  ASSERT_EQ(ReadAll(), 1);
  EXPECT_EQ(model->y[8], 1000.0);  // the flywheel speed starts at the engine's initial speed
  // The gains come from evaluated expressions whose last bits may differ from the quotient
  // computed here, so they are compared within 4 ulps; the plain numbers below must match exactly.
  EXPECT_DOUBLE_EQ(Real("GA00_2.gain"), std::numbers::pi / 30);
  EXPECT_DOUBLE_EQ(Real("GA00_3.gain"), std::numbers::pi / 30);
  EXPECT_DOUBLE_EQ(Real("GA00_4.gain"), 30 / std::numbers::pi);
  EXPECT_EQ(Real("TRGT01B_1.working_pitch_radius"), 12.0);  // final-drive ratio 1 times 12 mm
  EXPECT_EQ(Real("TRGT01A_1.working_pitch_radius"), 15.75);
  EXPECT_EQ(Integer("TRGT01A_1.contact_assumption"), 1);
  for (int32_t v : {4, 5, 6, 7, 8, 9, 10, 271}) EXPECT_EQ(ModelStaticData.variables[v], 0.0) << v;
}

TEST_F(PowertrainModelData, DescriptionsAndNamesCoverEveryVariableAndEntry) {
  // The loops below run to these literal counts, so a different count has to end the test here,
  // before they index past the end of an array.
  ASSERT_EQ(ModelStaticData.variableCount, 1178);
  ASSERT_EQ(ModelStaticData.descriptionCount, 1178);
  ASSERT_EQ(ModelStaticData.parameters->paramInfosSize, 1292);
  for (int i = 0; i < 1178; ++i) {
    ASSERT_NE(ModelStaticData.descriptions[i], nullptr) << i;
    ASSERT_NE(ModelStaticData.variableNames[i], nullptr) << i;
  }
  for (int i = 0; i < 1292; ++i) {
    ASSERT_NE(ModelStaticData.parameterTexts[i], nullptr) << i;
    ASSERT_NE(ModelStaticData.parameterNames[i], nullptr) << i;
  }
  EXPECT_EQ(ModelStaticData.fixedVariableCount, 149);
}

TEST_F(PowertrainModelData, CompiledInFilesAreFoundUnderTheirExactNames) {
  RegisterEmbeddedFiles();
  int count = 0;
  double* values = nullptr;
  // The first two names differ only in the case of the extension and both must be found. The
  // all-lowercase name after the loop must give -1, which shows that letter case counts in the
  // lookup.
  for (const char* name : {"data/C8H18_cst.Data", "data/C8H18_cst.data", "data/air_cst.data",
                           "data/BG_C8H18_cst.data"}) {
    EXPECT_EQ(rtable0d_from_memory(name, &count, &values, kTableEmbedded), 6) << name;
    std::free(values);
    // The reader hands over an allocated block that the caller frees. Clearing the pointer keeps a
    // following read that fails from leading to a second free of the same block.
    values = nullptr;
  }
  EXPECT_EQ(rtable0d_from_memory("data/c8h18_cst.data", &count, &values, kTableEmbedded), -1);
  struct Listed {
    const char* name;
    int count;
  };
  for (const Listed& l :
       {Listed{"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Linear/air_lin.data", 11},
        Listed{"$KOR/libeng/data/Data_gas_v2/Group_C8H18/ThPN/C8H18_thpn.data", 19},
        Listed{"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Janaf-Yaws/BG_C8H18_Janaf.data", 30}}) {
    EXPECT_EQ(rtable0d_from_memory(l.name, &count, &values, kTableEmbedded), l.count) << l.name;
    std::free(values);
    values = nullptr;
  }
  struct Table {
    const char* name;
    std::vector<int> sizes;
  };
  for (const Table& t :
       {Table{"$KOR/libtr/data/Gear/Efficiency/gear.data", {18, 18}},
        Table{"$KOR/libtr/data/Gear/Contact/variable_stiffness.data", {15}},
        Table{"data/damper_hys.data", {3}}, Table{"data/GPI_NA_intake_Lift=f(angle).data", {301}},
        Table{"data/GPI_NA_exhaust_Lift=f(angle).data", {302}}}) {
    int dimension = 0;
    int* sizes = nullptr;
    double *axes = nullptr, *table = nullptr;
    int points = 1;
    // The reader returns the number of table points, which is the product of the axis sizes: 18 x
    // 18 = 324 for gear.data, 15 for a table with the one axis {15}.
    for (int s : t.sizes) points *= s;
    EXPECT_EQ(
        rtablend_from_memory(t.name, &dimension, &sizes, &axes, &table, nullptr, kTableEmbedded),
        points)
        << t.name;
    // The sizes array is read up to this dimension in the next check, so a wrong dimension ends
    // the test first.
    ASSERT_EQ(dimension, static_cast<int>(t.sizes.size())) << t.name;
    EXPECT_EQ(std::vector<int>(sizes, sizes + dimension), t.sizes) << t.name;
    std::free(sizes);
    std::free(axes);
    std::free(table);
  }
}

TEST_F(PowertrainModelData, NamesUnderKorFindTheCompiledInDataUnlessADiskFileHasTheName) {
  RegisterEmbeddedFiles();
  int off = 0;
  rtablesetcache_(&off);  // every read below goes to its source again
  const std::string name = "$KOR/libeng/data/Data_gas_v2/Group_C8H18/Linear/air_lin.data";
  int count = 0;
  double* values = nullptr;
  // Without KOR the name cannot be expanded: the reader says so and finds the compiled-in data.
  unsetenv("KOR");
  rtable0d(name.c_str(), &count, &values);
  // From here on $KOR expands to the test's own directory, where the file for the second read is
  // written.
  setenv("KOR", dir_.c_str(), 1);
  EXPECT_EQ(Err(), "Cannot interpret path of file " + name +
                       ". KOR is not a known environment variable.\n");
  ASSERT_EQ(count, 11);
  EXPECT_EQ(values[1], 295);
  EXPECT_EQ(values[2], 700);
  std::free(values);
  values = nullptr;
  // A file on disk under the expanded name is read in preference.
  std::filesystem::create_directories(dir_ + "/libeng/data/Data_gas_v2/Group_C8H18/Linear");
  // The file holds 11 values, as many as the compiled-in data, so the count cannot tell the two
  // sources apart. Entries 1 and 2 can: 300 and 600 from disk against 295 and 700 compiled in.
  WriteFile(
      "libeng/data/Data_gas_v2/Group_C8H18/Linear/air_lin.data",
      "# Table format: 0D\n3001\n300\n600\n1000\n1050\n287\n1.8e-05\n3.4e-05\n0.025\n0.05\n0\n");
  // Drops the message of the first read, so that the empty text expected below speaks for the
  // second read alone.
  capture.Clear();
  rtable0d(name.c_str(), &count, &values);
  EXPECT_EQ(Err(), "");
  ASSERT_EQ(count, 11);
  EXPECT_EQ(values[1], 300);
  EXPECT_EQ(values[2], 600);
  std::free(values);
}

TEST_F(PowertrainModelData, StatesComeFromTheirVariablesOnlyInContinuationRuns) {
  ASSERT_EQ(ReadAll(), 1);
  double* v = ModelStaticData.variables;
  for (int k = 0; k < 63; ++k) model->y[k] = 1.0;
  for (int k = 0; k < 5; ++k) model->discrete[k] = 1.0;
  // Every home index is distinct, across states and discrete states too, so no value overwrites
  // another. Each one encodes its k, and a state taken from the wrong variable shows up as a wrong
  // number.
  for (int k = 0; k < 63; ++k) v[kStateHome[k]] = 100.0 + k;
  for (int k = 0; k < 5; ++k) v[kDiscreteHome[k]] = 2.0 + k;
  // Doubles just above 1 are about 2.2e-16 apart, so this sum rounds to the next double after 1.0
  // and not to 1.0 itself. The exact comparison with 1.0 below can therefore tell whether the
  // state was copied.
  v[kStateHome[62]] = 1.0 + 2e-16;  // a difference at rounding level
  // A normal run keeps the states as they are.
  ASSERT_FALSE(KorGuard([] { SetRunType(8); }).has_value());
  ModelInitialStates(model);
  for (int k = 0; k < 63; ++k) EXPECT_EQ(model->y[k], 1.0) << k;
  // A continuation run takes each from its variable, except at rounding level.
  ASSERT_FALSE(KorGuard([] { SetRunType(8 | 1); }).has_value());
  ModelInitialStates(model);
  for (int k = 0; k < 62; ++k) EXPECT_EQ(model->y[k], 100.0 + k) << k;
  EXPECT_EQ(model->y[62], 1.0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(model->discrete[k], 2.0 + k) << k;
}

TEST_F(PowertrainModelData, LockedStatesAreAllFreeOrTheRefusalIsReported) {
  // Every state starts out locked, so that a zero afterwards can only have been written by the
  // call.
  for (int k = 0; k < 63; ++k) model->lockedStates[k] = 1;
  ModelLockedStates(model);
  for (int k = 0; k < 63; ++k) EXPECT_EQ(model->lockedStates[k], 0) << k;
  EXPECT_EQ(Err(), "");
  // A system of more states than the model has.
  GlobalSystem* larger = MakeCurrent(64, torkvale::kVariables, 64, torkvale::kDiscreteStates);
  larger->lockedStates[63] = 1;
  ModelLockedStates(larger);
  EXPECT_EQ(Err(), "Failed to set the locked states status.\n");
  // The refusal leaves the extra entry as it was set.
  EXPECT_EQ(larger->lockedStates[63], 1);
  SetGlobalSystem(model);
}

TEST_F(PowertrainModelData, ResetZeroesTheStoresAndRereadsSetParameters) {
  ASSERT_EQ(ReadAll(), 1);
  // Copies of the freshly read arrays, kept as the reference for the second read at the end; the
  // arrays themselves are changed in between.
  const std::vector<double> reals(torkvale::modelReals, torkvale::modelReals + 670);
  const std::vector<int32_t> integers(torkvale::modelIntegers, torkvale::modelIntegers + 312);
  torkvale::modelStores.TRGT01A_1_real[3] = 5;
  torkvale::modelStores.ENGCCSI10_4_int[36] = 7;
  ModelStaticData.variables[416] = 15.0;
  // A parameter the master set, whose value the initialisation then converted in place.
  ParamSet* set = ModelStaticData.parameters;
  const int radius = ParameterIndex("TRGT01A_1.working_pitch_radius");
  // The value departs from the 15.75 of the text and the entry is marked as set, so the second
  // read gives 15.75 again only if the reset has undone the mark.
  ASSERT_EQ(SetRealParameter(set, radius, 20.0), kParamOk);
  ASSERT_EQ(MarkParameterSet(set, radius), kParamOk);
  torkvale::modelReals[0] = 0.02;
  ModelResetStatics();
  EXPECT_EQ(torkvale::modelStores.TRGT01A_1_real[3], 0.0);
  EXPECT_EQ(torkvale::modelStores.ENGCCSI10_4_int[36], 0);
  // Nothing else is zeroed: the variable array and the parameter arrays keep their values.
  EXPECT_EQ(ModelStaticData.variables[416], 15.0);
  EXPECT_EQ(torkvale::modelReals[0], 0.02);
  // Every entry is read from its value text again, the one the master set too, and the texts
  // give every parameter its value back.
  for (int i = 0; i < set->paramInfosSize; ++i)
    ASSERT_EQ(set->paramInfos[i].mode, kParamFromTexts) << ModelStaticData.parameterNames[i];
  // The arrays are disturbed so that an entry the second read skips keeps a wrong value. The
  // integers are shifted rather than scaled, so that those equal to zero change as well.
  for (double& x : torkvale::modelReals) x *= 3;
  for (int32_t& x : torkvale::modelIntegers) x += 3;
  ASSERT_EQ(ReadAll(), 1);
  EXPECT_EQ(Real("TRGT01A_1.working_pitch_radius"), 15.75);
  EXPECT_EQ(std::vector<double>(torkvale::modelReals, torkvale::modelReals + 670), reals);
  EXPECT_EQ(std::vector<int32_t>(torkvale::modelIntegers, torkvale::modelIntegers + 312), integers);
}

}  // namespace
