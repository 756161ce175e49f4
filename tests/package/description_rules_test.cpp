// The rules of the checker on names and small documents that break one rule each, then on the
// model description of every packaged unit, read from its .fmu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "description_rules.h"
#include "fmi/model_description_text.h"
#include "model_description_reader.h"
#include "package_units.h"
#include "test_master.h"

namespace {

using descriptionrules::Findings;
using descriptionrules::IsStructuredName;

// Feeds names straight to the parser, both valid and broken ones. Several of the broken ones
// differ from a valid one by a single character, so a loosened rule shows up at once:
// "hidden.TRIG001B_3[1]" passes, but with ".1" the last part starts with a digit.
TEST(StructuredNames, FollowTheGrammar) {
  // The backslashes are doubled for C++, so "'a\\q'" reaches the parser as 'a\q', an escape the
  // grammar does not have. "der(x, 2)" is invalid only for its blank, which is allowed inside
  // quotes alone.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"vehicle.engine.speed", true},
      {"v_min", true},
      {"_x1", true},
      {"robot.axis.'motor #234'", true},
      {"der(pipe[3,4].theta[2],2)", true},
      {"der(x)", true},
      {"der.x", true},
      {"'2parts_rot_friction_new'.torq1", true},
      {"hidden.TRIG001B_3[1]", true},
      {"a.'it\\'s \\\"q\\\"'", true},
      {"x[1].y[2,3]", true},
      // The three kinds of names the packaged Torkvale once had.
      {"hidden.TRIG001B_3.1", false},
      {"unused.5", false},
      {"2parts_rot_friction_new.torq1", false},
      {"", false},
      {"a..b", false},
      {"a.", false},
      {".a", false},
      {"a b", false},
      {"a[]", false},
      {"a[1,]", false},
      {"a[-1]", false},
      {"''", false},
      {"'a", false},
      {"'a\\q'", false},
      {"'a\"b'", false},
      {"a'b'", false},
      {"der(x", false},
      {"der(x,)", false},
      {"der(x, 2)", false},
      {"der(der(x))", false},
      {"der(x)y", false},
  };
  // EXPECT rather than ASSERT lets the remaining names run after a mismatch, and the streamed name
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(IsStructuredName(c.name), c.valid) << c.name;
}

// Ties the text generator to the checker: each result must equal the expected text and also pass
// IsStructuredName, so a change to one side alone is noticed.
TEST(StructuredNames, GeneratorsQuoteWhatIsNoPlainName) {
  // Quoting is per part: only the part that starts with a digit or holds a special character gets
  // quotes. In the last row the empty part becomes '_', since the grammar has no empty quoted
  // name, and the backtick plus the two bytes of one UTF-8 letter become three underscores.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"2parts_rot_friction_new.torq1", "'2parts_rot_friction_new'.torq1"},
      {"Clutchdyn_5.fx_engage", "Clutchdyn_5.fx_engage"},
      {"motor #2.it's", "'motor #2'.'it\\'s'"},
      {"a\\b.\"q\"", "'a\\\\b'.'\\\"q\\\"'"},
      {"x..`\xc3\xa4", "x.'_'.'___'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmi2text::StructuredPath(c.path), c.name);
    EXPECT_TRUE(IsStructuredName(fmi2text::StructuredPath(c.path))) << c.path;
  }
}

// A small co-simulation description that keeps every rule: an input, an output that depends
// on it and on the state, a state with its derivative and two parameters.
const std::string kVariables = R"xml(
    <ScalarVariable name="u" valueReference="0" causality="input" variability="continuous">
      <Real start="0"/></ScalarVariable>
    <ScalarVariable name="y" valueReference="1" causality="output" variability="continuous">
      <Real/></ScalarVariable>
    <ScalarVariable name="x" valueReference="2" causality="local" variability="continuous" initial="calculated">
      <Real/></ScalarVariable>
    <ScalarVariable name="der(x)" valueReference="3" causality="local" variability="continuous">
      <Real derivative="3"/></ScalarVariable>
    <ScalarVariable name="k" valueReference="4" causality="parameter" variability="fixed" initial="exact">
      <Real start="2"/></ScalarVariable>
    <ScalarVariable name="n" valueReference="5" causality="parameter" variability="fixed">
      <Integer start="3"/></ScalarVariable>
)xml";
// The indices count the variables above from 1: u is 1, y 2, x 3, der(x) 4, k 5 and n 6. So y
// depends on u and x. The initial unknowns are y, x and der(x), because all three are
// "calculated", x by its attribute and the other two by default.
const std::string kStructure = R"xml(
    <Outputs><Unknown index="2" dependencies="1 3"/></Outputs>
    <Derivatives><Unknown index="4"/></Derivatives>
    <InitialUnknowns><Unknown index="2"/><Unknown index="3"/><Unknown index="4"/></InitialUnknowns>
)xml";

std::string Document(const std::string& variables = kVariables,
                     const std::string& structure = kStructure,
                     const std::string& coSimulation = "canGetAndSetFMUstate=\"false\"",
                     const std::string& convention = "structured") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="m" guid="{1}" variableNamingConvention=")" +
         convention + R"(">
  <CoSimulation modelIdentifier="m" )" +
         coSimulation + R"(/>
  <DefaultExperiment startTime="0" stopTime="1" stepSize="0.01"/>
  <ModelVariables>)" +
         variables + "  </ModelVariables>\n  <ModelStructure>" + structure +
         "  </ModelStructure>\n</fmiModelDescription>\n";
}

// Changes the first occurrence only, so a pattern must be long enough to hit the intended place.
// Patterns with a tail such as "/></Init" pick one entry among several that share an index.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // A pattern that no longer occurs would leave the document sound and the case without meaning,
  // so it is reported here. ASSERT cannot be used, as it needs a function that returns void; hence
  // the second test before replacing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives "" for no findings, so a comparison with "" prints the full list of findings when it
// fails.
std::string Joined(const std::vector<std::string>& findings) {
  std::string text;
  for (const std::string& f : findings) text += f + "\n";
  return text;
}

// The second document would break two rules if conventions or types were ignored: "unused.5" is no
// structured name, and the Integer n takes reference 4 from the Real k although both give a start
// value.
TEST(DescriptionRules, ASoundDocumentHasNoFindings) {
  EXPECT_EQ(Joined(Findings(mdreader::ParseModelDescription(Document()))), "");
  // Under the flat convention any name is valid, and value references are per base type.
  EXPECT_EQ(Joined(Findings(mdreader::ParseModelDescription(
                Document(Replaced(Replaced(kVariables, "name=\"y\"", "name=\"unused.5\""),
                                  "valueReference=\"5\"", "valueReference=\"4\""),
                         kStructure, "canGetAndSetFMUstate=\"false\"", "flat")))),
            "");
}

TEST(DescriptionRules, EachBrokenRuleIsFound) {
  const std::string v = kVariables, s = kStructure;
  // Each row edits the sound document to break one rule. For two starts, k takes reference 0 from
  // u, another Real with a start value. To lose its structure, the document gets comment marks in
  // place of the ModelStructure tags, which hides everything between them. For the wrong order,
  // DefaultExperiment moves behind ModelStructure.
  const struct {
    const char* what;
    std::string document;
    const char* finding;
  } cases[] = {
      {"invalid structured name", Document(Replaced(v, "name=\"y\"", "name=\"hidden.T_3.1\"")),
       "\"hidden.T_3.1\" (line 8): not a valid structured name"},
      {"repeated name", Document(Replaced(v, "name=\"k\"", "name=\"y\"")), "the name is repeated"},
      {"input with initial",
       Document(Replaced(v, "causality=\"input\"", "causality=\"input\" initial=\"exact\"")),
       "initial \"exact\" is not allowed with causality \"input\""},
      {"input without start", Document(Replaced(v, "<Real start=\"0\"/>", "<Real/>")),
       "\"u\" (line 6): needs a start value"},
      {"parameter without start", Document(Replaced(v, "<Real start=\"2\"/>", "<Real/>")),
       "\"k\" (line 14): needs a start value"},
      {"calculated output with start",
       Document(Replaced(v, "<Real/></ScalarVariable>", "<Real start=\"1\"/></ScalarVariable>")),
       "\"y\" (line 8): must not have a start value"},
      {"continuous parameter",
       Document(Replaced(v, "variability=\"fixed\" initial", "variability=\"continuous\" initial")),
       "causality \"parameter\" with variability \"continuous\" is not allowed"},
      {"continuous Integer",
       Document(Replaced(v, "causality=\"parameter\" variability=\"fixed\">",
                         "causality=\"local\" variability=\"continuous\" initial=\"exact\">")),
       "\"n\" (line 16): only a Real can be continuous"},
      {"two starts for one value",
       Document(Replaced(v, "valueReference=\"4\"", "valueReference=\"0\"")),
       "Real value reference 0 is shared by 2 variables of which 2 give a start value"},
      {"derivative of a parameter", Document(Replaced(v, "derivative=\"3\"", "derivative=\"5\"")),
       "derivative=\"5\" names no continuous Real"},
      {"output list names a local", Document(v, Replaced(s, "index=\"2\" dep", "index=\"3\" dep")),
       "Outputs lists variable 3 \"x\" (line 10), which is not an output"},
      {"output left out",
       Document(v, Replaced(s, "<Unknown index=\"2\" dependencies=\"1 3\"/>", "")),
       "Outputs leaves out variable 2 \"y\" (line 8), an output"},
      {"index out of range", Document(v, Replaced(s, "index=\"4\"/></Der", "index=\"7\"/></Der")),
       "index \"7\" is not a variable's 1-based index"},
      {"index 0", Document(v, Replaced(s, "index=\"2\" dep", "index=\"0\" dep")),
       "index \"0\" is not a variable's 1-based index"},
      {"output depends on a parameter",
       Document(v, Replaced(s, "dependencies=\"1 3\"", "dependencies=\"5\"")),
       "dependency 5 is not an input, a state or the independent variable"},
      {"derivative not listed", Document(v, Replaced(s, "<Unknown index=\"4\"/></Der", "</Der")),
       "Derivatives leaves out variable 4 \"der(x)\""},
      {"state missing from the initial unknowns",
       Document(v, Replaced(s, "<Unknown index=\"3\"/>", "")),
       "InitialUnknowns leaves out variable 3 \"x\""},
      {"parameter among the initial unknowns",
       Document(v, Replaced(s, "<Unknown index=\"4\"/></Init", "<Unknown index=\"5\"/></Init")),
       "InitialUnknowns lists variable 5 \"k\""},
      {"initial unknowns out of order",
       Document(v, Replaced(s, "<Unknown index=\"3\"/><Unknown index=\"4\"/>",
                            "<Unknown index=\"4\"/><Unknown index=\"3\"/>")),
       "InitialUnknowns are not in the order of ModelVariables"},
      {"state serialized without being saved",
       Document(v, s, "canGetAndSetFMUstate=\"false\" canSerializeFMUstate=\"true\""),
       "canSerializeFMUstate is promised without canGetAndSetFMUstate"},
      {"flag that is no boolean", Document(v, s, "canGetAndSetFMUstate=\"yes\""),
       "canGetAndSetFMUstate is not a boolean"},
      {"model identifier", Replaced(Document(), "modelIdentifier=\"m\"", "modelIdentifier=\"1m\""),
       "modelIdentifier \"1m\" is not a C identifier"},
      {"version", Replaced(Document(), "fmiVersion=\"2.0\"", "fmiVersion=\"1.0\""),
       "fmiVersion is not \"2.0\""},
      {"stop before start", Replaced(Document(), "stopTime=\"1\"", "stopTime=\"0\""),
       "stopTime is not after startTime"},
      {"elements out of order",
       Replaced(
           Replaced(Document(),
                    "<DefaultExperiment startTime=\"0\" stopTime=\"1\" stepSize=\"0.01\"/>", ""),
           "</ModelStructure>", "</ModelStructure><DefaultExperiment/>"),
       "the root: DefaultExperiment is out of order or repeated"},
      {"no model structure",
       Replaced(Replaced(Document(), "<ModelStructure>", "<!--"), "</ModelStructure>", "-->"),
       "the root has no ModelStructure"},
      {"malformed document", Replaced(Document(), "</ModelVariables>", ""), "not well-formed XML"},
  };
  for (const auto& c : cases) {
    // Looks for the expected text anywhere among the findings, because one edit can break several
    // rules: a parameter made continuous is a forbidden combination, and an output replaced by a
    // local in the list is also left out.
    const std::string findings = Joined(Findings(mdreader::ParseModelDescription(c.document)));
    EXPECT_NE(findings.find(c.finding), std::string::npos) << c.what << ":\n" << findings;
  }
}

// The parameter is the name of a packaged unit, which serves both to locate its archive and as the
// expected modelName.
class PackagedDescription : public testing::TestWithParam<std::string> {};

// Runs the same path as the command-line checker, from archive to findings, on the real units, and
// then compares the description with what is in the package.
TEST_P(PackagedDescription, KeepsEveryRule) {
  const std::string archive = testmaster::FmuArchivePath(GetParam());
  const mdreader::ModelDescription md =
      mdreader::ParseModelDescription(mdreader::ReadModelDescription(archive));
  // Compared as text rather than by count, so a failure shows which rules the unit breaks.
  EXPECT_EQ(Joined(Findings(md)), "");
  // The model name must equal the unit's name, which also catches an archive that holds the
  // description of another unit.
  EXPECT_EQ(mdreader::Get(md.root, "modelName"), GetParam());
  // The binary a master loads is named by the model identifier.
  testmaster::ExtractedFmu fmu(archive);
  // Checks the file for the identifier found in the description, not for the unit's name, so a
  // mismatch between the attribute and the packaged library fails here.
  EXPECT_TRUE(std::filesystem::is_regular_file(
      fmu.LibraryPath(mdreader::Get(md.coSimulation, "modelIdentifier"))));
}

// Makes one test per unit and uses the unit's name as the test's suffix. GoogleTest requires these
// suffixes to be unique, non-empty and made of letters, digits and underscores, so a unit name
// with a dot or a dash would need converting here.
INSTANTIATE_TEST_SUITE_P(Units, PackagedDescription, testing::ValuesIn(PackageUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
