/*
 * Tests named parameters of a running system: declaring them, evaluating their expressions and
 * text references, setting them from outside and loading them from a .korgp file. Declaring stores
 * a name and its text; EvaluateGlobalParams then works through the parameters in order and fills
 * in the values, which Real and TextValue look up by name. Those lookups take no system argument
 * but go through the global one, so they find nothing while it is null. The file tests add a
 * scratch directory and let KorReadGPFile do the declaring.
 */
#include <cstdlib>
#include <string>

#include "core_test_support.h"
#include "global_params.h"
#include "gpfile.h"
#include "gprecord.h"
#include "stream_test_support.h"

namespace {

class GlobalParamsTest : public SystemTest {
 protected:
  int Declare(const char* name, const char* text, int type) {
    return DeclareGlobalParam(system, name, text, type, message);
  }
  // The value -999.0 comes back when the lookup stores nothing, so the caller's comparison fails
  // as well. EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns
  // a value.
  double Real(const char* name) {
    double value = -999.0;
    EXPECT_EQ(GetRealGlobalParamByName(name, &value), 1) << name;
    return value;
  }
  // A null text is replaced before the conversion, since a std::string must not be built from a
  // null pointer.
  std::string TextValue(const char* name) {
    const char* value = nullptr;
    EXPECT_EQ(GetTextGlobalParamByName(name, &value), 1) << name;
    return value ? value : "<null>";
  }
  // Starts out non-empty so that a test can tell a message that was cleared from one that was
  // never written.
  char message[KOR_GP_MESSAGE_SIZE] = "untouched";
};

TEST_F(GlobalParamsTest, NumericParametersEvaluateInDeclarationOrder) {
  Declare("a", "2", kGPReal);
  Declare("b", "a*3", kGPReal);
  // sin(pi/2) is 1 and b/a is 6/2 = 3, which gives the 4.0 expected below.
  Declare("c", "sin(pi/2) + b/a", kGPReal);
  EXPECT_EQ(message[0], '\0');
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(Real("b"), 6.0);
  EXPECT_EQ(Real("c"), 4.0);
  EXPECT_STREQ(message, "");
  double value = 0;
  EXPECT_EQ(EvaluateWithGlobalParams("2*B + 1", &value), 1) << "names ignore case";
  EXPECT_EQ(value, 13.0);
}

TEST_F(GlobalParamsTest, AParameterUsedBeforeItsDeclarationFails) {
  Declare("b", "a*3", kGPReal);
  Declare("a", "2", kGPReal);
  // b comes first in declaration order, and a has no value yet when a*3 is worked out. The overall
  // result is 0 although a succeeds afterwards.
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 0);
  EXPECT_STREQ(message, "Unable to evaluate expression 'a*3'\n")
      << "the later success of a keeps the message of b";
  EXPECT_NE(capture.Err().find("Cannot extract a valid token from the string"), std::string::npos);
  EXPECT_EQ(Real("a"), 2.0);
  EXPECT_EQ(IsNumericGlobalParamSet(0), 0) << "b stays being evaluated";
  EXPECT_EQ(system->gps->numStatus[0], kGPBeingEvaluated);
  // Evaluated again now that a has its value, b succeeds.
  EXPECT_EQ(EvaluateGlobalParam(system, 0, kGPReal, 1, message), 1);
  EXPECT_EQ(Real("b"), 6.0);

  // Only indices 0 and 1 are declared here.
  EXPECT_EQ(EvaluateGlobalParam(system, 5, kGPReal, 1, message), 0);
  EXPECT_STREQ(message, "Global parameter index out of range.\n");
  // Unlike a bad index, an unknown type shows only in the message; the result is still 1.
  EXPECT_EQ(EvaluateGlobalParam(system, 0, 4, 1, message), 1);
  EXPECT_STREQ(message, "Undefined global parameter type.\n");
}

TEST_F(GlobalParamsTest, AParameterCannotUseItself) {
  Declare("x", "x+1", kGPReal);
  // x has no value while its own expression is being evaluated, so the lookup inside x+1 fails
  // instead of recursing.
  EXPECT_EQ(EvaluateGlobalParam(system, 0, kGPReal, 0, message), 0);
  EXPECT_STREQ(message, "Unable to evaluate expression 'x+1'\n");
}

TEST_F(GlobalParamsTest, FirstDeclarationStays) {
  EXPECT_EQ(Declare("bore", "8.0e+01", kGPReal), 1);
  // A repeated declaration returns 1 like the first one, so the result does not tell whether
  // anything was added. The name is shared between the kinds: declaring bore as a text adds no
  // text parameter either.
  EXPECT_EQ(Declare("bore", "9", kGPReal), 1);
  EXPECT_EQ(Declare("bore", "text", kGPText), 1);
  EXPECT_EQ(Declare("other", "1", 7), 1) << "an unknown type declares nothing";
  EXPECT_EQ(system->gps->numCount, 1);
  EXPECT_EQ(system->gps->textCount, 0);
  EvaluateGlobalParams(system, 1, message);
  EXPECT_EQ(Real("bore"), 80.0);
}

TEST_F(GlobalParamsTest, IntegerParametersKeepTheirValueUnrounded) {
  Declare("n", "7/2", kGPInteger);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  // 7/2 is a real division, and the integer type does not cut the result to 3.
  EXPECT_EQ(Real("n"), 3.5);
  EXPECT_EQ(SetIntegerGlobalParam("n", 4, 0), 1);
  EXPECT_EQ(Real("n"), 4.0);
}

TEST_F(GlobalParamsTest, ValuesSetFromOutsideAndKeepSet) {
  Declare("a", "2", kGPReal);
  Declare("b", "a+1", kGPReal);
  // The last argument allows an unknown name to be declared; a exists already, so here only its
  // value changes.
  EXPECT_EQ(SetRealGlobalParam("a", 5.0, 1), 1);
  // The argument 1 keeps values set from outside: a stays 5 and b becomes 5+1 = 6. With 0, as
  // further down, the declared text "2" is evaluated again and b falls back to 3.
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(Real("a"), 5.0);
  EXPECT_EQ(Real("b"), 6.0) << "b sees the value set from outside";
  EXPECT_EQ(EvaluateGlobalParams(system, 0, message), 1);
  EXPECT_EQ(Real("a"), 2.0);
  EXPECT_EQ(Real("b"), 3.0);

  // Without permission to declare, an unknown name is refused and the count stays at the two
  // parameters above.
  EXPECT_EQ(SetRealGlobalParam("new", 1.25, 0), 0);
  EXPECT_EQ(system->gps->numCount, 2);
  EXPECT_EQ(SetRealGlobalParam("new", 1.25, 1), 1);
  EXPECT_EQ(Real("new"), 1.25);
  EXPECT_STREQ(system->gps->numTexts[2], "") << "declared with the empty value text";
  Declare("label", "x", kGPText);
  // Permission to declare does not help when the name belongs to the other kind: a number cannot
  // replace a text, nor a text a number.
  EXPECT_EQ(SetRealGlobalParam("label", 1.0, 1), 0) << "a text parameter of that name";
  EXPECT_EQ(SetTextGlobalParam("a", "x", 1), 0);
  EXPECT_EQ(SetTextGlobalParam("unknown", "x", 0), 0);
  EXPECT_EQ(system->gps->textCount, 1);
}

TEST_F(GlobalParamsTest, TextReferencesExpandFromEarlierParameters) {
  Declare("early", "${dir}/e", kGPText);
  Declare("dir", "data", kGPText);
  Declare("file", "${DIR}/x.txt", kGPText);
  Declare("alias", "Dir", kGPText);
  // dir gives data and file has already become data/x.txt, so the directory appears twice in the
  // result.
  Declare("both", "${dir}/${file}", kGPText);
  Declare("self", "${self}/s", kGPText);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(TextValue("early"), "${dir}/e") << "declared before dir";
  EXPECT_EQ(TextValue("file"), "data/x.txt");
  EXPECT_EQ(TextValue("alias"), "data") << "a value that is exactly a name";
  EXPECT_EQ(TextValue("both"), "data/data/x.txt");
  EXPECT_EQ(TextValue("self"), "${self}/s");
  // A reference to an unknown name is left as written and is not an error. The returned text
  // belongs to the caller.
  char* expanded = ExpandWithGlobalParams("${File}:${unknown}");
  EXPECT_STREQ(expanded, "data/x.txt:${unknown}");
  std::free(expanded);

  // Changes the value only. Index 1 is dir, because early was declared before it.
  EXPECT_EQ(SetTextGlobalParam("dir", "other", 0), 1);
  EXPECT_EQ(TextValue("dir"), "other");
  EXPECT_STREQ(system->gps->textTexts[1], "data") << "the declared text stays";
  // Keeping set values leaves dir at "other", and file is built again from its declared text with
  // that value.
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(TextValue("file"), "other/x.txt");
}

TEST_F(GlobalParamsTest, CyclicReferencesEndWithAMessage) {
  // Values set from outside are stored unexpanded, which makes a cycle possible; the declared
  // texts above could refer only to earlier parameters.
  EXPECT_EQ(SetTextGlobalParam("a", "${b}", 1), 1);
  EXPECT_EQ(SetTextGlobalParam("b", "${a}", 1), 1);
  Declare("c", "${a}", kGPText);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 0);
  EXPECT_STREQ(message, "Unable to evaluate expression '${a}'\n");
  capture.Clear();
  EXPECT_EQ(ExpandWithGlobalParams("x${b}"), nullptr);
  EXPECT_EQ(capture.Err(), "Unable to evaluate expression 'x${b}'\n");
  const char* names[] = {"a", "b"};
  const char* values[] = {"${b}", "${a}"};
  EXPECT_EQ(ExpandGlobalParamReferences("${a}", names, values, 2), nullptr);
  // With a count of 1 only a is known. ${a} becomes ${b}, and that stays as an unknown reference,
  // so there is no cycle.
  char* one = ExpandGlobalParamReferences("${a}", names, values, 1);
  EXPECT_STREQ(one, "${b}");
  std::free(one);
}

TEST_F(GlobalParamsTest, EnciphersNothing) {
  // Declared directly, such a name has its own text evaluated. When it comes from a parameter
  // file, the title supplies the value, as the circuit file test shows.
  EXPECT_EQ(Declare("zz__HIDDEN_gain", "42", kGPReal), 1);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(Real("zz__HIDDEN_gain"), 42.0) << "taken as given";
}

TEST_F(GlobalParamsTest, UnparsableTextsForTheValueReaders) {
  // 7.0 shows that a failed evaluation leaves the target alone.
  double value = 7.0;
  EXPECT_EQ(EvaluateWithGlobalParams("2*", &value), 0);
  EXPECT_NE(capture.Err().find("\nUnable to interpret the value for expression '2*'.\n"),
            std::string::npos);
  EXPECT_EQ(value, 7.0);
  EXPECT_EQ(EvaluateWithGlobalParams(nullptr, &value), 0);
  EXPECT_EQ(EvaluateWithGlobalParams("1", nullptr), 0);
}

TEST_F(GlobalParamsTest, AccessWithoutASystemFindsNothing) {
  SetGlobalSystem(nullptr);
  // Starts at 5 to show that the count is set to 0 even when no names are returned.
  int count = 5;
  EXPECT_EQ(GetNumericGlobalParamNames(&count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(IsNumericGlobalParamSet(0), 0);
  EXPECT_EQ(SetRealGlobalParam("a", 1.0, 1), 0);
  double value;
  EXPECT_EQ(GetRealGlobalParamByName("a", &value), 0);
  SetGlobalSystem(system);
}

// The global-parameter file of the circuit beside it: directory/engine_.korgp for the
// base name "engine_" (the reader cuts the underscore and adds it back).
class GlobalParamFileReadTest : public GlobalParamsTest {
 protected:
  void SetUp() override {
    GlobalParamsTest::SetUp();
    SetInputDirectory(system, scratch.path().c_str());
    SetBasename(system, "engine_", nullptr);
  }
  // Takes over the records: they are freed together with the list once the file is written. The
  // pointer array is freed separately because GPFreeAllParams releases only the records.
  void WriteCircuitFile(const std::string& name, const std::string& suffix,
                        std::initializer_list<GlobalParamRecord*> records) {
    GlobalParamList list{};
    for (GlobalParamRecord* r : records) GPAppendParam(&list, r);
    std::string path = scratch.File(name + "_.korgp" + suffix);
    FILE* out = std::fopen(path.c_str(), "w");
    GPWriteXmlFile(out, &list);
    std::fclose(out);
    GPFreeAllParams(&list);
    std::free(list.params);
  }
  ScratchDirectory scratch;
};

TEST_F(GlobalParamFileReadTest, TheCircuitFileDeclaresItsParametersInLatin1) {
  WriteCircuitFile(
      "engine", "",
      {GPNewRealParam("rpm", "Speed", "3000", "rpm", "0", "9000", "1000", nullptr, nullptr),
       GPNewRealParam("D\xC3\xA4mpfer", "D", "0.5", "", "", "", "", nullptr, nullptr),
       GPNewTextParam("name", "Name", "r\xC3\xA9glage", "", nullptr, nullptr),
       GPNewTextParam("zz__HIDDEN_key", "from title", "not used", "", nullptr, nullptr)});
  EXPECT_EQ(KorReadGPFile(system), 1);
  EXPECT_EQ(system->gps->readDone, 1);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  EXPECT_EQ(Real("rpm"), 3000.0);
  EXPECT_EQ(Real("D\xE4mpfer"), 0.5) << "the name is held in Latin-1";
  EXPECT_EQ(TextValue("name"), "r\xE9glage");
  EXPECT_EQ(TextValue("zz__HIDDEN_key"), "from title");
  EXPECT_EQ(SetRealGlobalParam("D\xE4mpfer", 0.75, 0), 1);

  EXPECT_EQ(KorReadGPFile(system), 1) << "read once per run";
  // rpm and D\xE4mpfer are the two numeric parameters; the two text parameters are counted
  // separately.
  EXPECT_EQ(system->gps->numCount, 2);
  EXPECT_EQ(KorGuard([] { KorcallAtEnd(0); }), std::nullopt);
  EXPECT_EQ(system->gps->numCount, 0) << "the end of the run resets the parameters";
  EXPECT_EQ(system->gps->readDone, 0);
}

TEST_F(GlobalParamFileReadTest, TheMastersFileComesFirst) {
  WriteCircuitFile("engine", "",
                   {GPNewRealParam("rpm", "S", "3000", "", "", "", "", nullptr, nullptr),
                    GPNewRealParam("own", "O", "1", "", "", "", "", nullptr, nullptr)});
  WriteCircuitFile("master", ".b1",
                   {GPNewRealParam("rpm", "S", "1000", "", "", "", "", nullptr, nullptr)});
  std::string masterPath = scratch.path() + "\\master_";
  GlobalParams* record = DeclareMasterGPsToBeRead(masterPath.c_str(), "b1");
  EXPECT_EQ(record, system->gps);
  EXPECT_STREQ(record->master_extension, ".b1");
  EXPECT_EQ(KorReadGPFile(system), 1);
  EXPECT_EQ(EvaluateGlobalParams(system, 1, message), 1);
  // Both files declare rpm, and the first declaration stays, so reading the master's file first
  // gives 1000 and not 3000. The circuit's file is still read, for it alone declares own.
  EXPECT_EQ(Real("rpm"), 1000.0);
  EXPECT_EQ(Real("own"), 1.0);
}

TEST_F(GlobalParamFileReadTest, AMissingFileIsReported) {
  EXPECT_EQ(KorReadGPFile(system), -1);
  std::string expected = "####### ReadGlobalParamFile: Failed to read global parameters for '" +
                         scratch.path() + "' / 'engine' ('')\n" +
                         "Error in function KorReadGPFile\n\n";
  EXPECT_EQ(capture.Err(), expected);
  // readDone is set after a failure too: it says that reading was tried, not that it succeeded.
  EXPECT_EQ(system->gps->readDone, 1);
}

}  // namespace
