/*
 * Checks how parameter values reach a model through a ParamSet: by typed setters, from text, from
 * an array of strings and from a file. An entry in paramInfos gives the type and the index into
 * one of the set's arrays; variable and state entries lead straight into the system's own arrays.
 * Texts pass through the global parameters g and dir, which the fixture declares and evaluates
 * before each test. The readers go through the entries in order, pass over marked ones and stop at
 * the first failure, naming the submodel concerned.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "global_params.h"
#include "set_parameter.h"
#include "stream_test_support.h"

namespace {

// A parameter set as a generated model lays it out, over the fixture's system
// (3 states, 10 variables, 1 discrete state).
class ParamSetTest : public SystemTest {
 protected:
  // The base setup must come first, since the set borrows the arrays of the system it creates.
  // Later writes through the set therefore change the system directly.
  void SetUp() override {
    SystemTest::SetUp();
    set.paramInfos = infos;
    set.paramInfosSize = 7;
    set.integerParams = integers;
    set.integerParamArraySize = 2;
    set.realParams = reals;
    set.realParamArraySize = 2;
    set.stringParams = texts;
    set.stringParamArraySize = 1;
    set.varArray = system->v;
    set.varArraySize = system->nVars;
    set.stateVarArray = system->y;
    set.stateVarArraySize = system->nUnknowns;
    set.discreteStateVarArray = system->discrete;
    set.discreteStateVarArraySize = system->nDiscrete;
    set.submodelNames = submodels;
    char message[KOR_GP_MESSAGE_SIZE];
    DeclareGlobalParam(system, "g", "1.5", kGPReal, message);
    DeclareGlobalParam(system, "dir", "data", kGPText, message);
    // Evaluation follows both declarations; from here on g stands for 1.5 and dir for data.
    EvaluateGlobalParams(system, 1, message);
  }
  void TearDown() override {
    // Texts stored by the tests are freed while the set and its system still exist.
    FreeParamSetStrings(&set);
    SystemTest::TearDown();
  }

  // After the type, the third field is the index into the array for that type, the fourth the
  // value reference, the fifth the category and the last the submodel. Entry 4 is thus y[1], with
  // reference 200 and category 1, in SIG002.
  ParamInfo infos[7] = {
      {kParamInteger, 1, 0, -1, 0, 0}, {kParamReal, 1, 0, -1, 0, 0},
      {kParamText, 1, 0, -1, 0, 1},    {kParamVariable, 1, 5, 100, 2, 1},
      {kParamState, 1, 1, 200, 1, 1},  {kParamDiscreteState, 1, 0, 300, 1, 1},
      {kParamInteger, 1, 1, -1, 0, 1},
  };
  int32_t integers[2] = {11, 12};
  double reals[2] = {0.5, 0.25};
  // No text is stored at first.
  char* texts[1] = {nullptr};
  const char* submodels[2] = {"MAS001", "SIG002"};
  ParamSet set{};
};

TEST_F(ParamSetTest, TypedAccessRefusesOtherTypes) {
  EXPECT_EQ(SetRealParameter(&set, 0, 3.0), kParamBadType);
  EXPECT_EQ(integers[0], 11) << "nothing changes";
  int32_t integer = 0;
  EXPECT_EQ(GetIntegerParameter(&set, 1, &integer), kParamBadType);
  char* text = nullptr;
  EXPECT_EQ(GetStringParameter(&set, 0, &text), kParamBadType);
  // The set has seven entries, so 7 is the first index past the end.
  for (int index : {-1, 7, 100}) {
    EXPECT_EQ(SetIntegerParameter(&set, index, 1), kParamBadIndex) << index;
    EXPECT_EQ(MarkParameterSet(&set, index), kParamBadIndex) << index;
    EXPECT_EQ(SetParameterFromText(&set, index, "1"), kParamBadIndex) << index;
  }
  struct Case {
    int index;
    int kind;
  };
  // Kinds are coarser than types: 0 is integer, 1 real and 2 text, and variables, states and
  // discrete states all count as real.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 1}, Case{4, 1}, Case{5, 1}}) {
    int kind = -1;
    EXPECT_EQ(GetParameterKind(&set, c.index, &kind), kParamOk);
    EXPECT_EQ(kind, c.kind) << c.index;
  }
}

TEST_F(ParamSetTest, InitialValuesGoStraightIntoTheSystem) {
  EXPECT_EQ(SetRealParameter(&set, 4, 7.5), kParamOk);
  EXPECT_EQ(system->y[1], 7.5);
  EXPECT_EQ(SetRealParameter(&set, 3, -1.0), kParamOk);
  EXPECT_EQ(system->v[5], -1.0);
  // The expression is worked out before storing: 1.5 * 4 = 6.
  EXPECT_EQ(SetParameterFromText(&set, 5, "g*4"), kParamOk);
  EXPECT_EQ(system->discrete[0], 6.0);
  double* where = nullptr;
  EXPECT_EQ(GetRealParameterPtr(&set, 4, &where), kParamOk);
  EXPECT_EQ(where, &system->y[1]);
}

TEST_F(ParamSetTest, ValueTextsAreExpressionsAndReferences) {
  struct Case {
    const char* text;
    int status;
    int32_t stored;
  };
  // Results are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, and g*2 is exactly 3. The
  // largest 32-bit integer still fits; 1e20 does not and is refused.
  const Case cases[] = {{"2.9", kParamOk, 2},        {"-2.9", kParamOk, -2},
                        {"g*2", kParamOk, 3},        {"2147483647", kParamOk, 2147483647},
                        {"1e20", kParamBadValue, 0}, {"3+", kParamBadValue, 0}};
  for (const Case& c : cases) {
    // Starting each case from 0 shows that a refused text stores nothing.
    integers[0] = 0;
    EXPECT_EQ(SetParameterFromText(&set, 0, c.text), c.status) << c.text;
    EXPECT_EQ(integers[0], c.stored) << c.text;
  }
  EXPECT_EQ(SetParameterFromText(&set, 1, "g/3"), kParamOk);
  EXPECT_DOUBLE_EQ(reals[0], 0.5);
  // In a text parameter the reference is replaced by the value of dir and the rest is kept,
  // without being evaluated as an expression.
  EXPECT_EQ(SetParameterFromText(&set, 2, "${dir}/gear.tab"), kParamOk);
  EXPECT_STREQ(texts[0], "data/gear.tab");
  EXPECT_EQ(SetParameterFromText(&set, 2, "plain text"), kParamOk);
  EXPECT_STREQ(texts[0], "plain text");
  char* text = nullptr;
  EXPECT_EQ(GetStringParameter(&set, 2, &text), kParamOk);
  EXPECT_EQ(text, texts[0]) << "the stored text itself";
}

TEST_F(ParamSetTest, ReadingFromStringsSkipsMarkedParametersAndStopsAtTheFirstFailure) {
  const char* values[] = {"3", "2.5", "${dir}/a", "1", "2", "3", "4"};
  // The buffer starts with content, so the empty string expected after success shows that the
  // reader clears it.
  char message[KOR_PARAM_MESSAGE_SIZE] = "x";
  EXPECT_EQ(SetRealParameter(&set, 1, 9.0), kParamOk);
  // The mark makes the reader pass over entry 1, so the 9.0 stored above survives the 2.5 in the
  // list.
  EXPECT_EQ(MarkParameterSet(&set, 1), kParamOk);
  EXPECT_EQ(ReadParametersFromStrings(values, &set, message), kParamOk);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(integers[0], 3);
  EXPECT_EQ(reals[0], 9.0) << "set from outside";
  EXPECT_STREQ(texts[0], "data/a");
  EXPECT_EQ(system->y[1], 2.0);
  EXPECT_EQ(integers[1], 4);

  // The unfinished expression is at entry 3, which belongs to submodel 1 and so to SIG002. Entries
  // 0 and 2 are already stored by then and are not rolled back.
  const char* failing[] = {"5", "1", "x", "oops(", "8", "8", "8"};
  EXPECT_EQ(ReadParametersFromStrings(failing, &set, message), kParamBadValue);
  EXPECT_STREQ(message, "Check parameters of SIG002.\n");
  EXPECT_EQ(integers[0], 5);
  EXPECT_STREQ(texts[0], "x");
  EXPECT_EQ(system->y[1], 2.0) << "parameters after the failing one keep their values";
  EXPECT_EQ(integers[1], 4);

  // A null pointer in the list counts as a read error, not as a bad value.
  const char* missing[] = {"1", "1", nullptr, "1", "1", "1", "1"};
  EXPECT_EQ(ReadParametersFromStrings(missing, &set, message), kParamReadError);
  EXPECT_STREQ(message, "Check parameters of SIG002.\n");
}

TEST_F(ParamSetTest, ReadingAParameterFile) {
  ScratchDirectory scratch;
  // One line serves one entry, and blanks around a value do not matter. The last line, -8.5, ends
  // up as the integer -8.
  std::string path = scratch.Write("p.param", "7\n 0.75 \nfile\n1\n2\n3\n  -8.5 \n");
  // The file still needs a line for the marked entry; it is consumed so that the following values
  // stay with their own entries.
  MarkParameterSet(&set, 3);
  char message[KOR_PARAM_MESSAGE_SIZE];
  EXPECT_EQ(ReadParameterFile(path.c_str(), &set, message), kParamOk);
  EXPECT_EQ(integers[0], 7);
  EXPECT_EQ(reals[0], 0.75);
  EXPECT_STREQ(texts[0], "file");
  EXPECT_EQ(system->v[5], 0.0) << "the value of a marked entry is read and skipped";
  EXPECT_EQ(integers[1], -8);

  // Two lines cannot serve seven entries, so the third read fails.
  std::string shortFile = scratch.Write("s.param", "1\n2\n");
  EXPECT_EQ(ReadParameterFile(shortFile.c_str(), &set, message), kParamReadError);
  EXPECT_EQ(ReadParameterFile(scratch.File("none").c_str(), &set, message), kParamCannotOpen);
  EXPECT_EQ(ReadParameterFile(nullptr, &set, message), kParamCannotOpen);
  // The star stands on the second line and so meets entry 1, whose submodel is MAS001.
  std::string bad = scratch.Write("b.param", "1\n*\n");
  EXPECT_EQ(ReadParameterFile(bad.c_str(), &set, message), kParamBadValue);
  EXPECT_STREQ(message, "Check parameters of MAS001.\n");
}

TEST_F(ParamSetTest, ValueReferencesFindTheirEntry) {
  int index = 0, category = 0;
  EXPECT_EQ(FindParameterByValueRef(&set, 200, &index, &category), kParamOk);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(category, 1);
  EXPECT_EQ(FindParameterByValueRef(&set, 100, &index, &category), kParamOk);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(category, 2);
  // A failed search also sets the index to -1, so the previous result cannot be mistaken for a
  // match.
  EXPECT_EQ(FindParameterByValueRef(&set, 999, &index, &category), kParamBadIndex);
  EXPECT_EQ(index, -1);
}

TEST_F(ParamSetTest, ErrorTexts) {
  SetInputDirectory(system, "/in");
  SetOutputDirectory(system, "/out");
  SetBasename(system, "engine_", nullptr);
  BuildFileNames(system);
  // The name is fetched after BuildFileNames, so that it matches the one the error texts contain.
  std::string data = GetDataFileName();
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {{1, "No error."},
                        {-1, "Unable to open " + data + "."},
                        {-2, "Error occured while reading " + data + "."},
                        {-3, "Invalid parameter index."},
                        {-4, "Unexpected parameter type."},
                        {-5, "Failed to get parameter value from " + data + "."},
                        {-6, "Unknown error"},
                        {12, "Unknown error"}};
  for (const Case& c : cases) {
    char buffer[256];
    // The return value is 1 even for codes without a text of their own, such as -6 and 12.
    EXPECT_EQ(GetParameterErrorText(c.code, buffer, sizeof buffer, "ignored"), 1);
    EXPECT_EQ(std::string(buffer), c.text) << c.code;
  }
  char small[6] = "#####";
  // A size of 5 leaves room for four characters and the terminator.
  GetParameterErrorText(-6, small, 5, nullptr);
  EXPECT_STREQ(small, "Unkn") << "cut to the buffer";
  EXPECT_EQ(small[5], '\0');
}

TEST_F(ParamSetTest, EntriesBeyondTheirArraysAreRefused) {
  // The real and text entries point just past arrays of two and one elements, the integer entry
  // has a negative index, and 9 is not a known type.
  ParamInfo broken[] = {{kParamReal, 1, 2, -1, 0, 0},
                        {kParamText, 1, 1, -1, 0, 0},
                        {kParamInteger, 1, -1, -1, 0, 0},
                        {9, 1, 0, -1, 0, 0}};
  set.paramInfos = broken;
  set.paramInfosSize = 4;
  EXPECT_EQ(SetRealParameter(&set, 0, 1.0), kParamBadIndex);
  // The message quotes the condition that failed, which tells which array was too short.
  EXPECT_NE(capture.Err().find("d->paramInfos[idx].arrayIdx < d->realParamArraySize"),
            std::string::npos);
  EXPECT_EQ(SetStringParameter(&set, 1, "t"), kParamBadIndex);
  EXPECT_NE(capture.Err().find("d->stringParamArraySize"), std::string::npos);
  EXPECT_EQ(SetIntegerParameter(&set, 2, 1), kParamBadIndex);
  // An unknown type is reported as a type error although its index is in range.
  EXPECT_EQ(SetParameterFromText(&set, 3, "1"), kParamBadType);
  int kind = 0;
  EXPECT_EQ(GetParameterKind(&set, 3, &kind), kParamBadType);
  EXPECT_EQ(reals[1], 0.25);
  // The local array ends with this test, but TearDown still passes the set to FreeParamSetStrings,
  // so the set must point to the fixture's entries again.
  set.paramInfos = infos;
}

}  // namespace
