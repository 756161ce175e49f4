// The model description against the powertrain model's stated structure: sizes, the variable
// table's classes and rows, instances per code, the evaluation sequence, the parameter set, the
// stores, the initialisation calls, the global parameters, the data files, and the Jacobian
// column blocks that the re-evaluation rule derives from the connections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "emit_model.h"
#include "model_description.h"
#include "step_dependencies.h"

namespace {

using powertrain::Argument;
using powertrain::Model;
using powertrain::Parameter;
using powertrain::Step;
using powertrain::StepKind;
using powertrain::VariableKind;

// The model is read on the first call and then shared by the tests as a const object, so no test
// can change what another sees. If reading throws, the static stays uninitialised and the next
// caller tries again, so a bad description fails each test that needs the model.
const Model& TheModel() {
  static const Model model = powertrain::ReadModel(TORKVALE_DESCRIPTION_DIR, TORKVALE_DATA_DIR);
  return model;
}

// Cuts at the first occurrence of the marker. A text without the marker comes back whole, so rows
// that lack it are compared in full.
std::string Upto(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(0, at);
}

TEST(PowertrainDescription, SizesInputsOutputsAndStates) {
  const Model& m = TheModel();
  EXPECT_EQ(m.identifier, "Torkvale");
  EXPECT_EQ(m.sketch, "Powertrain_Korvin");
  EXPECT_EQ(m.variables.size(), 1178u);
  EXPECT_EQ(m.stateVariables.size(), 63u);
  EXPECT_EQ(m.discreteVariables.size(), 5u);
  // Inputs and outputs are matched by position as well as by name: their order is part of the
  // expectation, and it does not follow the variable numbers.
  const std::vector<std::pair<std::string, int>> inputs = {{"Npropshaft", 1170},
                                                           {"Gear_position", 1168},
                                                           {"Engine_load", 1166},
                                                           {"Clutch_action", 1167}};
  const std::vector<std::pair<std::string, int>> outputs = {
      {"Neng", 1177}, {"Nclutch", 1176}, {"Tqpropshaft", 1173}};
  // The size check is fatal because the loop below indexes the model's list with positions of the
  // expected one.
  ASSERT_EQ(m.inputs.size(), inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    EXPECT_EQ(m.inputs[k].name, inputs[k].first);
    EXPECT_EQ(m.inputs[k].variable, inputs[k].second);
  }
  ASSERT_EQ(m.outputs.size(), outputs.size());
  for (size_t k = 0; k < outputs.size(); ++k) {
    EXPECT_EQ(m.outputs[k].name, outputs[k].first);
    EXPECT_EQ(m.outputs[k].variable, outputs[k].second);
  }
  // The position in this list is the state index that the other tests use: position 13 holds
  // variable 366 and position 17 holds 434. A variable inserted here shifts the later indices, and
  // with them the entry orders, initial values and Jacobian blocks expected further down.
  const std::vector<int> states = {
      12,  13,  129, 137, 143,  172,  187,  222,  267,  275,  293,  294,  304,  366,  367, 418,
      433, 434, 435, 436, 588,  589,  590,  591,  605,  619,  695,  696,  697,  698,  749, 750,
      751, 752, 808, 809, 810,  811,  849,  850,  851,  852,  890,  891,  892,  893,  931, 932,
      933, 934, 975, 999, 1023, 1047, 1104, 1109, 1114, 1119, 1124, 1149, 1153, 1159, 1164};
  EXPECT_EQ(m.stateVariables, states);
  // Discrete states have an index space of their own, so d4 in the later tests means variable 186,
  // the fifth entry here.
  EXPECT_EQ(m.discreteVariables, (std::vector<int>{128, 136, 142, 171, 186}));
}

TEST(PowertrainDescription, VariableTableClassesAndRows) {
  const Model& m = TheModel();
  std::map<VariableKind, int> kinds;
  int namedFlag0 = 0, hiddenFlag0 = 0, vectorElements = 0, unitless = 0;
  for (const auto& v : m.variables) {
    ++kinds[v.kind];
    if (v.kind == VariableKind::Named) {
      namedFlag0 += v.flag == 0;
      // An element's title starts with its bracketed index, as in "[1] output density in the
      // volume of gas", so a bracket at position 0 marks it. Searching backwards from 0 tests the
      // prefix without scanning the rest of the title.
      vectorElements += v.title.rfind("[", 0) == 0;
      unitless += v.unit.empty();
    }
    // Flag 0 is counted separately for hidden variables because the flag is independent of the
    // kind: variable 19 below is hidden with flag 0, while variable 1149 is hidden with flag 1.
    if (v.kind == VariableKind::Hidden) hiddenFlag0 += v.flag == 0;
  }
  // 944 named texts count the four inputs of expseu.
  EXPECT_EQ(kinds[VariableKind::Named] + kinds[VariableKind::Input], 944);
  EXPECT_EQ(kinds[VariableKind::Input], 4);
  EXPECT_EQ(kinds[VariableKind::Hidden], 216);
  // The four kinds cover the whole table: 940 named, 4 inputs, 216 hidden and 18 placeholders make
  // 1178.
  EXPECT_EQ(kinds[VariableKind::Dummy], 18);
  EXPECT_EQ(namedFlag0, 6);
  EXPECT_EQ(hiddenFlag0, 71);
  EXPECT_EQ(vectorElements, 248);
  EXPECT_EQ(unitless, 264);
  // Telling rows, up to and including their Param_Id.
  const std::vector<std::pair<int, std::string>> rows = {
      {0, "1 TRIG001B instance 3 force at port 2 [N] Param_Id=97963"},
      {11, "1 _DUMMY instance -1 this variable not used as output Param_Id=0"},
      {19, "0 HIDDEN Param_Id=96894"},
      {128,
       "1 TRSY2A instance 1 synchronizer state (0-neutral, 1-synchronization, 2-coupled) Param_Id=97296"},
      {434,
       "1 ENGPI02 instance 1 [1] output density in the volume of gas [kg/m**3] Param_Id=98533"},
      {519, "0 ENGTFPL001 instance 1 mass flow rate at port 1 [kg/s] Param_Id=98617"},
      {1170, "1 expseu instance 1 Npropshaft Param_Id=82512"},
      {1177, "1 GA00 instance 3 output from gain Param_Id=100415"}};
  for (const auto& [i, text] : rows) EXPECT_EQ(Upto(m.Description(i), " Data_Path="), text) << i;
  EXPECT_EQ(m.Description(0),
            "1 TRIG001B instance 3 force at port 2 [N] Param_Id=97963 "
            "Data_Path=F@Powertrain_Korvin.idle_gear_4p");
  // Comparing from the marker onwards checks the tail that the rows above cut off. If the marker
  // were missing, substr would throw out_of_range, which fails the test as well.
  EXPECT_EQ(m.Description(434).substr(m.Description(434).find("Data_Path")),
            "Data_Path=rho1out_1@Powertrain_Korvin.eng_pipe_7");
  EXPECT_EQ(m.Description(1170),
            "1 expseu instance 1 Npropshaft Param_Id=82512 Data_Path=Npropshaft@expseu_");
  EXPECT_EQ(m.Description(1177).substr(m.Description(1177).find("Data_Path")),
            "Data_Path=output@Powertrain_Korvin.gain");
  // The state table's descriptions (the unit and the owner's instance included).
  EXPECT_EQ(Upto(m.Description(12), " Param_Id"), "1 RL02A instance 1 input shaft rpm [rev/min]");
  EXPECT_EQ(
      Upto(m.Description(367), " Param_Id"),
      "1 TRCS005 instance 1 angular displacement of the crankshaft (engine block frame) [degree]");
  EXPECT_EQ(Upto(m.Description(931), " Param_Id"),
            "1 ENGCCSI10 instance 4 pressure in the cylinder 4 [barA]");
  EXPECT_EQ(Upto(m.Description(1164), " Param_Id"),
            "1 LAG2 instance 1 derivative of output from second order lag [1/s]");
  EXPECT_EQ(Upto(m.Description(1149), " Param_Id"), "1 HIDDEN");
  // A vector's elements share one Param_Id, placeholders share 0 without forming vectors.
  EXPECT_EQ(m.VectorExtent(434), 3);
  // The extent is that of the whole vector the variable belongs to, and BlockOfColumn depends on
  // the same grouping to fold the columns of a vector into one block.
  EXPECT_EQ(m.VectorExtent(356), 4);
  EXPECT_EQ(m.VectorExtent(11), 1);
}

// The names of the document are structured names: the component path and port of a named
// variable (a path part that begins with a digit quoted), the hidden variables of each instance
// and the placeholders as arrays numbered from 1 in variable order, the inputs under expseu_.
TEST(PowertrainDescription, VariableNamesAreStructured) {
  const Model& m = TheModel();
  // The expected names show how far each numbering runs. Placeholders count through the whole
  // table, so variables 11 and 30 are unused[1] and unused[2], while the hidden numbering starts
  // again for each instance, so TRGT01A_1 and TRGT01A_2 both have an element 8.
  const std::vector<std::pair<int, std::string>> names = {{0, "idle_gear_4p.F"},
                                                          {1, "hidden.TRIG001B_3[1]"},
                                                          {2, "hidden.TRIG001B_3[2]"},
                                                          {11, "unused[1]"},
                                                          {19, "hidden.TRGT01A_1[8]"},
                                                          {30, "unused[2]"},
                                                          {76, "hidden.TRGT01A_2[8]"},
                                                          {266, "'2parts_rot_friction_new'.torq1"},
                                                          {272, "Clutchdyn_5.saturation.output"},
                                                          {1170, "expseu_.Npropshaft"}};
  for (const auto& [i, name] : names) EXPECT_EQ(m.VariableName(i), name) << i;
  // The insertion reports false for a name already in the set, so this checks that names are
  // unique over the whole table and not just among the samples above.
  std::set<std::string> seen;
  for (int i = 0; i < m.variableCount; ++i)
    EXPECT_TRUE(seen.insert(m.VariableName(i)).second) << m.VariableName(i);
}

// Instances per code, with the call sites and calls each code has in one evaluation.
struct CodeRow {
  int instances;
  // The number of call steps in the evaluation that carry the code, with the selector loop as a
  // single site.
  int callSites;
  // The number of times the functions run, where the loop step counts four times. LMECHMUX0 has
  // eight plain sites and the loop, so its 9 sites make 8 + 4 = 12 calls.
  int calls;
};
// Codes with no call sites are listed too, because the test below collects codes from the
// instances and compares how many it met with the size of this table. The instance counts add up
// to 214: 118 for the codes that are called and 96 for the inline and unevaluated ones.
const std::map<std::string, CodeRow> kCodes = {{"ENGDEF02", {1, 1, 1}},
                                               {"ENGGLBAS21", {1, 2, 2}},
                                               {"ENGPI02", {1, 2, 2}},
                                               {"ENGPI01", {1, 2, 2}},
                                               {"ENGCH07", {2, 4, 4}},
                                               {"ENGOR01", {1, 1, 1}},
                                               {"ENGTHROT01", {1, 1, 1}},
                                               {"ENGCYLH010", {4, 4, 4}},
                                               {"ENGCYLH031", {4, 4, 4}},
                                               {"ENGCCSI10", {4, 16, 16}},
                                               {"ENGTHCV06", {2, 2, 2}},
                                               {"ENGGLBA11", {12, 12, 12}},
                                               {"TRCS005", {1, 3, 3}},
                                               {"TRGT01A", {3, 6, 6}},
                                               {"TRGT01B", {3, 6, 6}},
                                               {"TRGT01C", {1, 2, 2}},
                                               {"TRIG001A", {2, 4, 4}},
                                               {"TRIG001B", {3, 6, 6}},
                                               {"TRSY2A", {3, 6, 6}},
                                               {"TRSY2B", {2, 4, 4}},
                                               {"RL02", {1, 1, 1}},
                                               {"RL02A", {2, 2, 2}},
                                               {"RSD00", {1, 1, 1}},
                                               {"RSD00A", {1, 1, 1}},
                                               {"MCCL0AA", {1, 1, 1}},
                                               {"MECFR1R0A", {1, 1, 1}},
                                               {"MECFR2R0A", {2, 2, 2}},
                                               {"LMECHMUX0", {1, 9, 12}},
                                               {"SIGTRANS0", {14, 14, 14}},
                                               {"SIGRECEI0", {19, 19, 19}},
                                               {"SAT0", {2, 2, 2}},
                                               {"FX00", {2, 2, 2}},
                                               {"LAG1", {6, 6, 6}},
                                               {"LAG2", {1, 1, 1}},
                                               {"SIGMOVAVG0", {1, 1, 1}},
                                               {"SIGFXA01", {1, 1, 1}},
                                               {"FXY0", {5, 5, 5}},
                                               {"DYNMUX2", {2, 2, 2}},
                                               {"DYNDMUX2", {1, 1, 1}},
                                               {"DYNFUNC0", {1, 1, 1}},
                                               {"DYNTRTT", {1, 1, 1}},
                                               // computed inline
                                               {"CONS00", {5, 0, 0}},
                                               {"ENGTS001", {14, 0, 0}},
                                               {"GA00", {4, 0, 0}},
                                               {"MECRSS0A", {2, 0, 0}},
                                               {"MECADS1A", {1, 0, 0}},
                                               {"MECADS1B", {1, 0, 0}},
                                               {"MECTS0A", {1, 0, 0}},
                                               {"JUN3M", {1, 0, 0}},
                                               {"JUN3P", {1, 0, 0}},
                                               {"MUL00", {2, 0, 0}},
                                               {"RCON00", {1, 0, 0}},
                                               {"RCON00A", {4, 0, 0}},
                                               {"SPLT0", {19, 0, 0}},
                                               {"TRSH0A", {3, 0, 0}},
                                               {"TWSG01", {1, 0, 0}},
                                               // not evaluated
                                               {"ENGMD02", {1, 0, 0}},
                                               {"ENGVDEF03", {1, 0, 0}},
                                               {"ENGAC01", {1, 0, 0}},
                                               {"ENGCS001", {2, 0, 0}},
                                               {"ENGPL001", {8, 0, 0}},
                                               {"ENGTFPL001", {4, 0, 0}},
                                               {"SSINK", {13, 0, 0}},
                                               {"VDSRV03D0", {1, 0, 0}},
                                               {"T000", {5, 0, 0}}};

TEST(PowertrainDescription, InstancesCallSitesAndCallsPerCode) {
  const Model& m = TheModel();
  ASSERT_EQ(kCodes.size(), 65u);
  // A code met for the first time gets a row of zeros from operator[], so the counters can be
  // incremented straight away.
  std::map<std::string, CodeRow> got;
  for (const auto& x : m.instances) ++got[x.code].instances;
  int sites = 0, calls = 0, calculation = 0, output = 0, loops = 0;
  for (const Step& s : m.steps) {
    if (!s.IsCall()) continue;
    ++got[s.code].callSites;
    // The loop step stands for four calls, one per lane, matching the four results that
    // AnalyseSteps gives it.
    int n = s.kind == StepKind::Loop ? 4 : 1;
    got[s.code].calls += n;
    ++sites;
    calls += n;
    calculation += s.kind == StepKind::Calculation;
    output += s.kind == StepKind::Output;
    loops += s.kind == StepKind::Loop;
  }
  EXPECT_EQ(m.instances.size(), 214u);
  // The totals check one another: 117 calculation sites, 44 output sites and 1 loop make 162
  // sites, and counting the loop four times gives 161 + 4 = 165 calls.
  EXPECT_EQ(sites, 162);
  EXPECT_EQ(calls, 165);
  EXPECT_EQ(calculation, 117);
  EXPECT_EQ(output, 44);
  EXPECT_EQ(loops, 1);
  for (const auto& [code, row] : kCodes) {
    // Looking up a code that the model lacks inserts a row of zeros, so it fails here on its
    // instance count. A code that only the model has is caught by the size comparison after the
    // loop.
    EXPECT_EQ(got[code].instances, row.instances) << code;
    EXPECT_EQ(got[code].callSites, row.callSites) << code;
    EXPECT_EQ(got[code].calls, row.calls) << code;
  }
  EXPECT_EQ(got.size(), kCodes.size());
  // Every instance of a code evaluated through functions is called.
  std::set<std::pair<std::string, int>> called;
  for (const Step& s : m.steps)
    if (s.IsCall()) called.insert({s.code, s.instance});
  // 118 is the sum of the instances column over the codes in kCodes with at least one call site,
  // so an instance left out of the evaluation shows up even when another one is called more often.
  EXPECT_EQ(called.size(), 118u);
}

TEST(PowertrainDescription, InlineStatementsByKindAndCopiesByOwner) {
  const Model& m = TheModel();
  std::map<StepKind, int> kinds;
  std::map<std::string, int> copyOwners, negOwners;
  for (const Step& s : m.steps) {
    if (s.IsCall()) continue;
    ++kinds[s.kind];
    // A copy is credited to the code that owns the target variable, not to the owner of the
    // source, so the counts say whose variables are filled by copying.
    if (s.kind == StepKind::Copy)
      ++copyOwners[m.variables[static_cast<size_t>(s.target)].ownerCode];
    if (s.kind == StepKind::Negate)
      ++negOwners[m.variables[static_cast<size_t>(s.target)].ownerCode];
  }
  // The inline kinds below add up to 329, and with the 162 call sites they make the 491 steps, so
  // a step of an unlisted kind could not go unnoticed.
  EXPECT_EQ(m.steps.size(), 491u);
  EXPECT_EQ(kinds[StepKind::Copy], 246);
  EXPECT_EQ(kinds[StepKind::Negate], 20);
  EXPECT_EQ(kinds[StepKind::VectorCopy], 20);
  EXPECT_EQ(kinds[StepKind::Sum], 6);
  EXPECT_EQ(kinds[StepKind::Difference], 1);
  EXPECT_EQ(kinds[StepKind::Product], 2);
  EXPECT_EQ(kinds[StepKind::Kelvin], 6);
  EXPECT_EQ(kinds[StepKind::Gain], 4);
  // The two sensor kinds are only checked as a sum, so a step moving from one to the other passes
  // here.
  EXPECT_EQ(kinds[StepKind::Sensor] + kinds[StepKind::SensorA], 5);
  EXPECT_EQ(kinds[StepKind::Parameter], 5);
  EXPECT_EQ(kinds[StepKind::ParameterKelvin], 14);
  const std::map<std::string, int> copies = {
      {"SPLT0", 38},   {"ENGCYLH031", 36}, {"ENGGLBAS21", 24}, {"ENGGLBA11", 24},
      {"ENGCH07", 24}, {"ENGCCSI10", 20},  {"ENGCYLH010", 16}, {"RCON00A", 16},
      {"TRSH0A", 6},   {"SIGTRANS0", 5},   {"MECRSS0A", 4},    {"TRGT01A", 3},
      {"TRGT01B", 3},  {"TRIG001B", 3},    {"TRSY2A", 3},      {"MECADS1A", 3},
      {"MECADS1B", 3}, {"RCON00", 2},      {"TWSG01", 2},      {"TRIG001A", 2},
      {"TRSY2B", 2},   {"MECTS0A", 2},     {"MECFR2R0A", 2},   {"RSD00", 1},
      {"RSD00A", 1},   {"MCCL0AA", 1}};
  // The maps hold just the owners that were met, so equality fails for an unexpected owner as well
  // as for a missing one or a wrong count. The expected copies add up to the 246 above and the
  // negations to 20.
  EXPECT_EQ(copyOwners, copies);
  const std::map<std::string, int> negations = {
      {"ENGCYLH031", 8}, {"RL02A", 4},   {"ENGTHROT01", 2}, {"ENGTHCV06", 2},
      {"ENGOR01", 2},    {"TRGT01C", 1}, {"RL02", 1}};
  EXPECT_EQ(negOwners, negations);
}

TEST(PowertrainDescription, StatedCallRowsAndScratchTraffic) {
  const Model& m = TheModel();
  // Finds a call by its entry number, which is not its position in the step list. It returns a
  // reference into the shared model, which stays valid for the whole test, and throws when nothing
  // matches because there is no step it could return.
  auto site = [&](int entry) -> const Step& {
    for (const Step& s : m.steps)
      if (s.entry == entry) return s;
    throw std::runtime_error("no call site");
  };
  // Lists the variable references in argument order and skips the other argument kinds. An array
  // argument contributes its first variable only, since the extent is not expanded here as it is
  // in AnalyseSteps.
  auto vars = [](const Step& s) {
    std::vector<int> out;
    for (const Argument& a : s.args)
      if (a.kind == Argument::VariableRef) out.push_back(a.value);
    return out;
  };
  const Step& sync = site(109);
  EXPECT_EQ(sync.code + " " + sync.function, "TRSY2A trsy2a_");
  EXPECT_EQ(sync.args.size(), 29u);
  // The order is that of the call and not of the numbers: 123 comes before 122 and 125 before 124.
  // A swapped pair would hand the function the wrong variables while the argument count stayed
  // right. Only 11 of the 29 arguments are variable references.
  EXPECT_EQ(vars(sync), (std::vector<int>{121, 123, 122, 125, 124, 126, 128, 129, 130, 131, 132}));
  const Step& chamber = site(161);
  EXPECT_EQ(chamber.code + " " + std::to_string(chamber.instance) + " " + chamber.function,
            "ENGCH07 1 engch07_");
  EXPECT_EQ(chamber.args.size(), 33u);
  EXPECT_EQ(vars(chamber),
            (std::vector<int>{694, 695, 696, 689, 690, 691, 699, 700, 701, 709, 710, 711, 719, 720,
                              721, 458, 459, 460, 448, 449, 450, 729, 730, 731, 614, 739, 740}));
  // Gather and scatter lists are compared in order, since the position in the list pairs a
  // variable with its scratch element. Variable 1086 links two of these calls: entry 26 scatters
  // it last and entry 41 gathers it last. The list of entry 43 runs downwards for the same reason.
  EXPECT_EQ(site(26).scatter, (std::vector<int>{1108, 1113, 1118, 1123, 1128, 1086}));
  EXPECT_EQ(site(41).gather, (std::vector<int>{1081, 1082, 1083, 1084, 1085, 1086}));
  EXPECT_EQ(site(42).gather, (std::vector<int>{1134, 1135, 1136, 1137, 1138}));
  EXPECT_EQ(site(43).scatter, (std::vector<int>{1070, 1069, 1068, 1067, 1066}));
  const Step& loop = site(75);
  EXPECT_EQ(loop.kind, StepKind::Loop);
  EXPECT_EQ(loop.result, 352);
  // The size is checked fatally because the loops below index twelve elements.
  ASSERT_EQ(loop.gather.size(), 12u);
  for (int lane = 0; lane < 4; ++lane)
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(loop.gather[static_cast<size_t>(4 * row + lane)], 959 + row + 24 * lane);
  // The argument counts the call forms give.
  const std::map<std::string, size_t> counts = {
      {"trgt01a_", 23},    {"trgt01b_", 23},    {"trgt01c_", 51},    {"trig001a_", 62},
      {"trig001b_", 62},   {"trsy2a_", 29},     {"trsy2b_", 30},     {"rsd00_", 20},
      {"rsd00a_", 21},     {"rl02_", 13},       {"rl02a_", 19},      {"mccl0aa_", 21},
      {"mecfr1r0a_", 19},  {"mecfr2r0a_", 20},  {"trcs005_", 45},    {"engch07_", 33},
      {"engcylh031_", 54}, {"engccsi10_", 54},  {"engpi01_", 25},    {"engpi02_", 25},
      {"engor01_", 18},    {"engthrot01_", 20}, {"engcylh010_", 15}, {"engthcv06_", 5},
      {"engglba11_", 5},   {"engglbas21_", 6},  {"engpi01out_", 8},  {"engccsi10out2_", 10},
      {"trsy2aout_", 11},  {"trsy2bout_", 12}};
  for (const Step& s : m.steps) {
    // The count belongs to the function name, so each call of a listed function must have it,
    // whatever the instance. Functions without a row are passed over, so a new function is checked
    // only once it is added to the table.
    auto it = counts.find(s.function);
    if (it != counts.end()) {
      EXPECT_EQ(s.args.size(), it->second) << s.function << " " << s.instance;
    }
  }
}

TEST(PowertrainDescription, ParameterSetEntriesNamesAndCopyOrder) {
  const Model& m = TheModel();
  std::map<Parameter::Type, int> types;
  // An entry is a pair of indices, first into the instances and then into the parameters of that
  // instance.
  for (const auto& [k, p] : m.ParamSetEntries())
    ++types[m.instances[static_cast<size_t>(k)].parameters[static_cast<size_t>(p)].type];
  // The six types add up to 670 + 312 + 93 + 149 + 63 + 5 = 1292. The last two equal the numbers
  // of states and discrete states, which fits one initial value entry for each of them.
  EXPECT_EQ(m.ParamSetEntries().size(), 1292u);
  EXPECT_EQ(types[Parameter::Real], 670);
  EXPECT_EQ(types[Parameter::Integer], 312);
  EXPECT_EQ(types[Parameter::Text], 93);
  EXPECT_EQ(types[Parameter::VariableEntry], 149);
  EXPECT_EQ(types[Parameter::StateEntry], 63);
  EXPECT_EQ(types[Parameter::DiscreteEntry], 5);
  // The expected order of instances in the parameter set, each as code and number. The literals
  // are joined by the compiler, so each piece but the last has to end with a comma and a space to
  // match the text built below.
  const char* names =
      "TRGT01A 1, TRIG001A 1, TRIG001B 1, TRGT01A 2, TRGT01A 3, TRGT01B 1, T000 1, TRSY2A 1, T000 2, TRSY2B 1, "
      "TRSY2A 2, T000 3, T000 4, TRGT01B 2, TRSY2A 3, TRGT01B 3, TRSY2B 2, TRIG001B 2, TRGT01C 1, TRIG001A 2, "
      "TRIG001B 3, RSD00 1, VDSRV03D0 1, RL02 1, T000 5, MECFR2R0A 1, SIGRECEI0 1, SIGRECEI0 2, SIGRECEI0 3, "
      "SIGRECEI0 4, SIGRECEI0 5, RL02A 1, RL02A 2, MECFR1R0A 1, CONS00 1, RSD00A 1, MCCL0AA 1, MECFR2R0A 2, "
      "SIGFXA01 1, MECADS1B 1, MECADS1A 1, TRCS005 1, ENGDEF02 1, ENGMD02 1, ENGVDEF03 1, ENGCS001 1, ENGPI02 1, "
      "ENGTS001 1, ENGPL001 1, ENGPL001 2, ENGTS001 2, ENGPL001 3, ENGPL001 4, ENGCYLH010 1, ENGTS001 3, "
      "ENGTS001 4, ENGTS001 5, ENGCYLH010 2, ENGTS001 6, ENGTS001 7, ENGTS001 8, ENGTFPL001 1, ENGCYLH010 3, "
      "ENGTS001 9, ENGTS001 10, ENGTS001 11, ENGTFPL001 2, ENGCYLH010 4, ENGTS001 12, ENGTS001 13, ENGTS001 14, "
      "ENGTFPL001 3, ENGCS001 2, ENGOR01 1, ENGPI01 1, ENGTHCV06 1, ENGTHCV06 2, ENGPL001 5, ENGPL001 6, "
      "ENGPL001 7, ENGPL001 8, ENGTFPL001 4, ENGCH07 1, ENGCH07 2, ENGCYLH031 1, ENGCYLH031 2, ENGCYLH031 3, "
      "ENGCYLH031 4, SIGRECEI0 6, SIGRECEI0 7, SIGRECEI0 8, SIGRECEI0 9, ENGCCSI10 1, ENGCCSI10 2, ENGCCSI10 3, "
      "ENGCCSI10 4, LMECHMUX0 1, SIGTRANS0 1, ENGGLBAS21 1, CONS00 2, MECRSS0A 1, SIGTRANS0 2, SIGRECEI0 10, "
      "ENGAC01 1, MECRSS0A 2, SIGTRANS0 3, SIGRECEI0 11, SIGTRANS0 4, SIGTRANS0 5, SIGTRANS0 6, SIGTRANS0 7, "
      "SIGTRANS0 8, SIGRECEI0 12, SIGRECEI0 13, DYNFUNC0 1, DYNMUX2 1, SIGTRANS0 9, SIGRECEI0 14, CONS00 3, "
      "FXY0 1, LAG1 1, FXY0 2, LAG1 2, FXY0 3, LAG1 3, FXY0 4, LAG1 4, FXY0 5, LAG1 5, DYNMUX2 2, DYNTRTT 1, "
      "CONS00 4, CONS00 5, DYNDMUX2 1, ENGTHROT01 1, GA00 1, SAT0 1, MECTS0A 1, SIGMOVAVG0 1, LAG1 6, FX00 1, "
      "FX00 2, SAT0 2, LAG2 1, SIGRECEI0 15, SIGTRANS0 10, SIGTRANS0 11, SIGTRANS0 12, SIGTRANS0 13, "
      "SIGRECEI0 16, SIGTRANS0 14, SIGRECEI0 17, SIGRECEI0 18, SIGRECEI0 19, GA00 2, GA00 3, GA00 4";
  // Instances with a negative submodelIndex have no place in this order. That is why codes such as
  // SPLT0 and SSINK, which do have instances, are absent from the expected text.
  std::string table;
  for (const auto& x : m.instances)
    if (x.submodelIndex >= 0)
      table += (table.empty() ? "" : ", ") + x.code + " " + std::to_string(x.number);
  EXPECT_EQ(table, names);
  // Copy order of the states: the order of their entries. The names are appended piecewise:
  // "s" + std::to_string(...) trips a false overlap warning of GCC 12 at -O3.
  auto named = [](char kind, int n) {
    std::string name(1, kind);
    name += std::to_string(n);
    return name;
  };
  // Collects the targets by walking instances first and then their parameters, which gives a
  // different order from the state indices: s2 comes first among the states and s0 only after s9.
  std::vector<std::string> order;
  for (const auto& x : m.instances)
    for (const auto& p : x.parameters) {
      if (p.type == Parameter::StateEntry) order.push_back(named('s', p.target));
      if (p.type == Parameter::DiscreteEntry) order.push_back(named('d', p.target));
    }
  // The irregular start of the order is written out: 25 states and the 5 discrete states. The
  // loops and single entries below add the remaining 38 states, which makes 68 entries in all.
  std::vector<std::string> expected = {"d0",  "s2",  "d1",  "s3",  "d2",  "s4",  "d3",  "s5",
                                       "d4",  "s6",  "s7",  "s8",  "s9",  "s0",  "s1",  "s10",
                                       "s11", "s12", "s13", "s14", "s16", "s17", "s18", "s19",
                                       "s15", "s24", "s20", "s21", "s22", "s23"};
  for (int s = 26; s <= 37; ++s) expected.push_back(named('s', s));
  expected.push_back("s50");
  // The remaining three of four similar groups: four consecutive states followed by one from the
  // range 50 to 53. For c = 1 the group is s42 to s45 and then s52, just as s34 to s37 above are
  // followed by s50.
  for (int c = 0; c < 3; ++c) {
    for (int s = 38 + 4 * c; s <= 41 + 4 * c; ++s) expected.push_back(named('s', s));
    expected.push_back(named('s', 51 + c));
  }
  expected.push_back("s25");
  for (int s = 54; s <= 62; ++s) expected.push_back(named('s', s));
  EXPECT_EQ(order, expected);
}

TEST(PowertrainDescription, StateInitialValueTexts) {
  const Model& m = TheModel();
  // Keyed by state index, so the checks below do not depend on the order in which the entries
  // appear.
  std::map<int, std::string> text;
  for (const auto& x : m.instances)
    for (const auto& p : x.parameters)
      if (p.type == Parameter::StateEntry) text[p.target] = p.text;
  const std::string nini = "Nini_eng__POWERTRAIN_KORVIN_Model_1";
  EXPECT_EQ(text[8], nini);
  EXPECT_EQ(text[13], nini);
  // The initial value is kept as an expression over the global parameters and is not evaluated by
  // the reader. The factor 180/pi turns the arcsine into degrees, the unit that the description of
  // variable 367, which is state 14, states.
  EXPECT_EQ(text[14],
            "asin(crank_offset__POWERTRAIN_KORVIN_Model_1/((stroke__POWERTRAIN_KORVIN_Model_1/2)+"
            "L_conrod__POWERTRAIN_KORVIN_Model_1))*180/pi");
  EXPECT_EQ(text[60], "Initial_state__RRCLDYN500_1");
  EXPECT_EQ(text[61], "Initial_state__RRCLDYN500_1");
  // These entries hold plain numbers, so they are compared by value and not by their spelling. A
  // text that does not begin with a number makes std::stod throw, which fails the test.
  for (int s : {15, 24}) EXPECT_DOUBLE_EQ(std::stod(text[s]), -35.0) << s;
  EXPECT_DOUBLE_EQ(std::stod(text[16]), 1.012);
  for (int s : {20, 26, 30, 34, 38, 42, 46}) EXPECT_DOUBLE_EQ(std::stod(text[s]), 1.013) << s;
  for (int s = 0; s < 63; ++s) {
    // Skips the fifteen states checked above. The last condition covers 34, 38, 42 and 46, where s
    // - 34 is a multiple of 4. A state that gains a non-zero initial value has to be excluded here
    // as well as checked above, or this loop fails for it.
    if (s == 8 || s == 13 || s == 14 || s == 15 || s == 16 || s == 20 || s == 24 || s == 26 ||
        s == 30 || s == 60 || s == 61 || (s >= 34 && s <= 46 && (s - 34) % 4 == 0))
      continue;
    EXPECT_EQ(std::stod(text[s]), 0.0) << s;
  }
}

TEST(PowertrainDescription, StoresPerTypeAndSize) {
  const Model& m = TheModel();
  int reals = 0, realSize = 0, ints = 0, intSize = 0, ptrs = 0, ptrSize = 0;
  std::map<std::string, std::tuple<int, int, int>> perCode;
  for (const auto& x : m.instances) {
    // Each statement does two things: it counts the instances that have a store of the type, and
    // it adds up the store sizes. An instance without a store adds 0 to both.
    reals += x.realStore > 0, realSize += x.realStore;
    ints += x.integerStore > 0, intSize += x.integerStore;
    ptrs += x.pointerStore > 0, ptrSize += x.pointerStore;
    auto sizes = std::make_tuple(x.realStore, x.integerStore, x.pointerStore);
    // The first instance of a code puts its sizes in the map. For later ones emplace leaves the
    // stored sizes alone and returns them, so the check below compares each instance with the
    // first of its code.
    auto [it, fresh] = perCode.emplace(x.code, sizes);
    EXPECT_EQ(it->second, sizes) << x.Label() << " differs from another instance of its code";
  }
  // One instance can count under several types, as TRCS005 does with 78 reals and 4 integers, so
  // 133 is the number of stores (61 + 70 + 2) and not of instances.
  EXPECT_EQ(reals + ints + ptrs, 133);
  EXPECT_EQ(reals, 61);
  EXPECT_EQ(realSize, 907);
  EXPECT_EQ(ints, 70);
  EXPECT_EQ(intSize, 553);
  EXPECT_EQ(ptrs, 2);
  EXPECT_EQ(ptrSize, 6);
  EXPECT_EQ(perCode["TRCS005"], std::make_tuple(78, 4, 0));
  EXPECT_EQ(perCode["ENGCCSI10"], std::make_tuple(51, 37, 0));
  EXPECT_EQ(perCode["ENGCYLH031"], std::make_tuple(33, 20, 0));
  EXPECT_EQ(perCode["TRIG001B"], std::make_tuple(40, 23, 0));
  EXPECT_EQ(perCode["ENGTHROT01"], std::make_tuple(0, 0, 3));
}

TEST(PowertrainDescription, InitialisationCalls) {
  const Model& m = TheModel();
  // There are as many calls as instances. Together with the check below that no code and number
  // pair repeats, this means no instance is initialised twice.
  ASSERT_EQ(m.initialisation.size(), 214u);
  std::set<std::pair<std::string, int>> seen;
  for (const auto& c : m.initialisation) {
    std::string lower = c.code;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The function name follows from the code: ENGDEF02 in lower case plus "in_" gives
    // engdef02in_.
    EXPECT_EQ(c.function, lower + "in_");
    EXPECT_TRUE(seen.insert({c.code, c.instance}).second) << c.code << " " << c.instance;
  }
  EXPECT_EQ(m.initialisation.front().function, "engdef02in_");
  EXPECT_EQ(m.initialisation.back().code + " " + std::to_string(m.initialisation.back().instance),
            "ENGCH07 2");
  // Writes the references of a call as one text, with v for variables, y for states and d for
  // discrete states, so that their order and kind are compared together. Other arguments leave no
  // trace, so a call without references gives an empty text, as MECFR2R0A 2 does.
  auto refs = [](const powertrain::Call& c) {
    std::string out;
    for (const Argument& a : c.args) {
      if (a.kind == Argument::VariableRef) out += " v" + std::to_string(a.value);
      if (a.kind == Argument::StateRef) out += " y" + std::to_string(a.value);
      if (a.kind == Argument::DiscreteRef) out += " d" + std::to_string(a.value);
    }
    return out;
  };
  std::map<std::string, std::string> pointers;
  for (const auto& c : m.initialisation)
    pointers[c.code + " " + std::to_string(c.instance)] = refs(c);
  EXPECT_EQ(pointers["ENGMD02 1"], " v416");
  EXPECT_EQ(pointers["VDSRV03D0 1"], " v233 v236 v239 v242 v245 v248 v249 v258 v261");
  // The y numbers are state indices and not variable numbers: y16, y17 and y15 stand for variables
  // 433, 434 and 418. A vector is passed by its first element, so y17 covers states 17 to 19.
  EXPECT_EQ(pointers["ENGPI02 1"], " y16 y17 y15");
  EXPECT_EQ(pointers["ENGPI01 1"], " y24 y20 y21");
  // Variable 11 is a placeholder, so a call can be handed an unused variable to fill the position
  // of an argument.
  EXPECT_EQ(pointers["TRIG001B 3"], " v1 v11");
  EXPECT_EQ(pointers["TRGT01C 1"], " v97 v107");
  EXPECT_EQ(pointers["TRSY2B 2"], " d4 y6");
  EXPECT_EQ(pointers["ENGCYLH031 4"], " v559 v560 v561");
  EXPECT_EQ(pointers["ENGCCSI10 3"], " y42 y43 y52");
  EXPECT_EQ(pointers["ENGTFPL001 4"], " v496 v497");
  EXPECT_EQ(pointers["MECFR2R0A 2"], "");
  EXPECT_EQ(pointers["ENGCH07 2"], " y30 y31");
  // The lists of pre-initialisation and termination calls are short and ordered. Their sizes are
  // checked fatally before the elements are read.
  ASSERT_EQ(m.preInitialisation.size(), 2u);
  EXPECT_EQ(m.preInitialisation[0].function, "engdef02pre_");
  EXPECT_EQ(m.preInitialisation[1].function, "engmd02pre_");
  ASSERT_EQ(m.termination.size(), 2u);
  EXPECT_EQ(m.termination[0].function, "engdef02end_");
  EXPECT_EQ(m.termination[1].function, "engthrot01end_");
}

TEST(PowertrainDescription, GlobalParametersInDeclarationOrder) {
  const Model& m = TheModel();
  ASSERT_EQ(m.globals.size(), 42u);
  int reals = 0, integers = 0, texts = 0;
  for (const auto& g : m.globals) {
    // The type is a number in the description: 1 is counted as real, 2 as integer and 3 as text.
    // The three counts add up to the 42 globals, so no other type number occurs.
    reals += g.type == 1, integers += g.type == 2, texts += g.type == 3;
    if (g.name != "Initial_state__RRCLDYN500_1") {
      EXPECT_NE(g.name.find("__POWERTRAIN_KORVIN_Model_1"), std::string::npos) << g.name;
    }
  }
  EXPECT_EQ(reals, 35);
  EXPECT_EQ(integers, 1);
  EXPECT_EQ(texts, 6);
  EXPECT_EQ(m.globals[0].name, "Nini_eng__POWERTRAIN_KORVIN_Model_1");
  // Values are compared as text, so the digits and the exponent have to survive exactly as the
  // description writes them. A reader that converted to a number and printed it again would fail
  // here.
  EXPECT_EQ(m.globals[0].text, "1.00000000000000e+03");
  EXPECT_EQ(m.globals[8].text, "7.07106781186550e-01");
  EXPECT_EQ(m.globals[34].name, "Spark_Advance__POWERTRAIN_KORVIN_Model_1");
  EXPECT_EQ(m.globals[35].name, "Initial_state__RRCLDYN500_1");
  EXPECT_EQ(m.globals[35].type, 2);
  EXPECT_EQ(m.globals[35].text, "0");
  EXPECT_EQ(m.globals[38].text, "data/C8H18_cst.data");
  EXPECT_EQ(m.globals[41].name, "bg_prop__POWERTRAIN_KORVIN_Model_1");
  // Every numeric global is named by some value text; the text ones by none.
  for (const auto& g : m.globals) {
    bool used = false;
    // The name is searched for anywhere in a value text, because a global may be one term of an
    // expression, like the stroke in the initial value of state 14.
    for (const auto& x : m.instances)
      for (const auto& p : x.parameters) used = used || p.text.find(g.name) != std::string::npos;
    EXPECT_EQ(used, g.type != 3) << g.name;
  }
}

// The reader keeps numbers as text. The same decimal converts to the same double here and as a
// literal, so the tests can compare exactly with EXPECT_EQ.
double Value(const std::string& text) { return std::stod(text); }

TEST(PowertrainDescription, DataFilesAndTheirPoints) {
  const Model& m = TheModel();
  ASSERT_EQ(m.files.size(), 18u);
  const std::vector<std::pair<std::string, size_t>> files = {
      {"$KOR/libtr/data/Gear/Efficiency/gear.data", 324},
      {"$KOR/libtr/data/Gear/Contact/variable_stiffness.data", 15},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Linear/air_lin.data", 11},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Linear/C8H18_lin.data", 11},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Linear/BG_C8H18_lin.data", 11},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/ThPN/air_thpn.data", 19},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/ThPN/C8H18_thpn.data", 19},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/ThPN/BG_C8H18_thpn.data", 19},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Janaf-Yaws/air_Janaf.data", 30},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Janaf-Yaws/C8H18_Janaf.data", 30},
      {"$KOR/libeng/data/Data_gas_v2/Group_C8H18/Janaf-Yaws/BG_C8H18_Janaf.data", 30},
      {"data/damper_hys.data", 3},
      {"data/air_cst.data", 6},
      {"data/C8H18_cst.data", 6},
      {"data/GPI_NA_intake_Lift=f(angle).data", 301},
      {"data/GPI_NA_exhaust_Lift=f(angle).data", 302},
      {"data/BG_C8H18_cst.data", 6},
      {"data/C8H18_cst.Data", 6}};
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& f = m.files[k];
    // File numbers start at 1 while the list starts at 0, so files[13] is file number 14.
    EXPECT_EQ(f.number, static_cast<int>(k) + 1);
    EXPECT_EQ(f.name, files[k].first);
    EXPECT_EQ(f.values.size(), files[k].second) << f.name;
    // The table flag is expected for the five files at these positions: the two gear files, the
    // damper and the two lift laws. The other files hold gas properties and are not tables.
    EXPECT_EQ(f.table, k == 0 || k == 1 || k == 11 || k == 14 || k == 15) << f.name;
  }
  // The two names differ only in the case of the extension. They remain separate entries with
  // separate numbers, although their values are equal.
  EXPECT_EQ(m.files[13].values, m.files[17].values);
  // Two axes and 324 values fit a grid of 18 by 18, which the next test reads as 18 runs of 18.
  EXPECT_EQ(m.files[0].axes.size(), 2u);
  EXPECT_EQ(Value(m.files[0].axes[0].front()), 450);
  EXPECT_EQ(Value(m.files[0].axes[1].back()), 370);
}

TEST(PowertrainDescription, GearEfficiencyMapRuns) {
  const auto& values = TheModel().files[0].values;
  // Returns run r of the flat value list, with r counted from 1: run 2 covers elements 18 to 35.
  auto run = [&](int r) {
    std::vector<double> out;
    for (int k = 0; k < 18; ++k)
      out.push_back(Value(values[static_cast<size_t>(18 * (r - 1) + k)]));
    return out;
  };
  std::vector<double> run1 = {0.983, 0.983, 0.981, 0.977, 0.973, 0.970,
                              0.966, 0.963, 0.962, 0.960, 0.959, 0.958};
  // Resizing fills the tail with one repeated value: twelve numbers are listed and the last six
  // are 0.957. Runs 2 and 18 are completed in the same way.
  run1.resize(18, 0.957);
  EXPECT_EQ(run(1), run1);
  std::vector<double> run2(6, 0.959);
  run2.insert(run2.end(), {0.960, 0.960, 0.959, 0.959, 0.959, 0.959});
  run2.resize(18, 0.958);
  EXPECT_EQ(run(2), run2);
  std::vector<double> run18 = {0.946, 0.946, 0.948, 0.950, 0.952,
                               0.954, 0.956, 0.957, 0.958, 0.958};
  run18.resize(18, 0.959);
  EXPECT_EQ(run(18), run18);
  // The runs between the written ones are checked by their shape: they start between 0.946 and
  // 0.953, never fall and end at 0.959. The check for order allows equal neighbours. Run 1 falls
  // and run 2 rises and falls again, so neither would pass it.
  for (int r = 3; r <= 17; ++r) {
    auto v = run(r);
    EXPECT_GE(v.front(), 0.946) << r;
    EXPECT_LE(v.front(), 0.953) << r;
    EXPECT_EQ(v.back(), 0.959) << r;
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << r;
  }
  for (const auto& t : values) {
    EXPECT_GE(Value(t), 0.946);
    EXPECT_LE(Value(t), 0.983);
  }
}

// A lift law: its axis, its peak with the neighbours, its closed interval, its equal ends and
// the reference samples it passes through.
struct LiftLaw {
  size_t points;
  // The number of points with exactly zero lift. It ties the closed interval to the points
  // actually present in it.
  size_t zeros;
  // The neighbour value is expected on both sides of the peak. The closed interval includes both
  // of its ends.
  double peakAngle, peak, neighbour, closedFrom, closedTo;
  // The lift at 0 degrees, which must also be the lift at 720.
  double first;
  std::vector<std::pair<double, double>> samples;
};

// Checks one lift table against its law. The fatal assertions return from this helper only, and
// need it to return void, so after a failure the calling test still goes on to its other checks.
void CheckLift(const powertrain::DataFile& f, const LiftLaw& law) {
  ASSERT_EQ(f.axes.size(), 1u);
  const auto& x = f.axes[0];
  const auto& y = f.values;
  ASSERT_EQ(x.size(), law.points);
  EXPECT_EQ(Value(x.front()), 0);
  EXPECT_EQ(Value(x.back()), 720);
  // The angles have to rise strictly, so a repeated angle fails as well as one out of order.
  for (size_t k = 1; k < x.size(); ++k)
    EXPECT_LT(Value(x[k - 1]), Value(x[k])) << f.name << " " << k;
  size_t zeros = 0, peakAt = 0;
  for (size_t k = 0; k < y.size(); ++k) {
    double a = Value(x[k]), l = Value(y[k]);
    EXPECT_GE(l, 0.0);
    // Checked in both directions: a zero outside the closed interval fails, and so does a positive
    // lift inside it.
    if (l == 0.0) {
      ++zeros;
      EXPECT_TRUE(a >= law.closedFrom && a <= law.closedTo) << f.name << " zero lift at " << a;
    } else {
      EXPECT_FALSE(a >= law.closedFrom && a <= law.closedTo) << f.name << " open at " << a;
    }
    // The strict comparison keeps the first of equal maxima, so a flat top would put the peak at
    // its left end and fail the neighbour check.
    if (l > Value(y[peakAt])) peakAt = k;
  }
  EXPECT_EQ(zeros, law.zeros);
  EXPECT_EQ(Value(x[peakAt]), law.peakAngle);
  EXPECT_EQ(Value(y[peakAt]), law.peak);
  // Reading both neighbours requires the peak to lie inside the table and not at an end.
  EXPECT_EQ(Value(y[peakAt - 1]), law.neighbour);
  EXPECT_EQ(Value(y[peakAt + 1]), law.neighbour);
  EXPECT_EQ(Value(y.front()), law.first);
  // Compared as text, so the two ends have to be written alike. The lift law is cyclic over 720
  // degrees, and equal ends avoid a jump where it wraps round.
  EXPECT_EQ(y.front(), y.back());
  for (const auto& [angle, lift] : law.samples) {
    // Looks for the point by value, so the spelling of the angle in the file does not matter. The
    // angle is copied into the capture under a new name because C++17 does not let a lambda
    // capture a structured binding directly.
    auto it = std::find_if(x.begin(), x.end(),
                           [a = angle](const std::string& s) { return Value(s) == a; });
    // Fatal, because the position is used as an index on the next line.
    ASSERT_NE(it, x.end()) << f.name << " has no point at " << angle;
    EXPECT_EQ(Value(y[static_cast<size_t>(it - x.begin())]), lift) << f.name << " at " << angle;
  }
}

TEST(PowertrainDescription, ValveLiftLaws) {
  const Model& m = TheModel();
  // The 30 zeros can be counted from the axis: points 231 to 243, from 251.08696 to 264.13043,
  // give 13, and the 17 points from 659.13044 to 676.52174 complete them. The samples at 250 and
  // 677.6087 are the small openings just outside the interval.
  CheckLift(m.files[14],
            {301,
             30,
             102.17391,
             7.965,
             7.9641,
             251.08696,
             676.52174,
             1.05696,
             {{0, 1.05696},         {9.7826087, 1.92861}, {19.565217, 2.9961}, {30.434783, 4.15692},
              {44.565217, 5.47326}, {59.782609, 6.59988}, {75, 7.39953},       {90.217391, 7.85502},
              {119.56522, 7.73262}, {134.78261, 7.15257}, {150, 6.23367},      {165.21739, 4.99968},
              {180.43478, 3.50982}, {194.56522, 2.05623}, {209.78261, 0.8316}, {225, 0.1764},
              {240.21739, 0.00918}, {250, 9e-05},         {677.6087, 9e-05},   {689.56522, 0.01665},
              {700.43478, 0.13446}, {710.21739, 0.459},   {720, 1.05696}}});
  // The points are one degree apart here, so the closed interval holds 30.2, 31.2 and 32.2 before
  // the gap in the axis and 453.2 to 459.2 after it, which is 3 + 7 = 10 zeros.
  CheckLift(m.files[15], {302,
                          10,
                          603.2,
                          8.37,
                          8.36919,
                          30.2,
                          459.2,
                          0.4,
                          {{0.2, 0.378},
                           {1.2, 0.33624},
                           {10.2, 0.08919},
                           {20.2, 0.00864},
                           {29.2, 9e-05},
                           {460.2, 9e-05},
                           {480.2, 0.11583},
                           {500.2, 1.15866},
                           {520.2, 3.33945},
                           {540.2, 5.40918},
                           {560.2, 6.97095},
                           {580.2, 7.96626},
                           {620.2, 8.14905},
                           {640.2, 7.33122},
                           {660.2, 5.93676},
                           {680.2, 4.02003},
                           {700.2, 1.82664},
                           {719.2, 0.42273}}});
  // The intake axis: 244 points k * 25/23 to 264.13043, a jump of 395, 57 more points to 720.
  const auto& x = m.files[14].axes[0];
  // The tolerance is half a unit of the fifth decimal, the rounding error of a text such as
  // 264.13043: the last point is 243 * 25 / 23 = 264.130435.
  for (int k = 0; k < 244; ++k)
    EXPECT_NEAR(Value(x[static_cast<size_t>(k)]), k * 25.0 / 23.0, 5e-6) << k;
  EXPECT_EQ(x[243], "264.13043");
  EXPECT_EQ(x[244], "659.13044");
  // These angles are matched as text because their last digit is not the rounded one. Counting
  // back from 720, 36 steps of 25/23 give 680.869565, which the file writes as 680.86956.
  // Regenerating the axis with ordinary rounding would lose them.
  for (const char* odd : {"680.86956", "684.13044", "705.86956", "709.13044"})
    EXPECT_NE(std::find(x.begin(), x.end(), odd), x.end()) << odd;
  // The exhaust axis starts at 0 and then runs in whole degrees from 0.2. Index 33 is 32.2 and
  // index 34 already 453.2, so the gap lies between two neighbouring points.
  const auto& e = m.files[15].axes[0];
  EXPECT_EQ(e[1], "0.2");
  EXPECT_EQ(e[2], "1.2");
  EXPECT_EQ(e[33], "32.2");
  EXPECT_EQ(e[34], "453.2");
  EXPECT_EQ(e[300], "719.2");
}

// The Jacobian blocks that the re-evaluation rule gives for the connections of the description:
// steps, submodel calls (the selector loop counted once), inline statements and derivative
// entries of every block.
struct Block {
  // The number of steps is the sum of the other two: block 0 has 39 calls and 26 inline
  // statements, which makes 65.
  int steps, calls, inlines;
  std::vector<std::pair<int, int>> derivatives;  // inclusive ranges
};
// Keyed by the first column of each block. Columns 18 and 19 have no row because they share the
// block of 17. There are eight such vectors, so 63 columns give 63 - 8 * 2 = 47 rows.
const std::map<int, Block> kBlocks = {
    {0, {65, 39, 26, {{0, 6}, {10, 11}}}},
    {1, {23, 6, 17, {{0, 1}, {10, 11}}}},
    {2, {25, 21, 4, {{0, 6}}}},
    {3, {19, 15, 4, {{0, 1}, {3, 3}, {5, 5}}}},
    {4, {21, 17, 4, {{0, 1}, {3, 5}}}},
    {5, {17, 13, 4, {{0, 1}, {5, 5}}}},
    {6, {23, 19, 4, {{0, 1}, {3, 6}}}},
    {7, {22, 17, 5, {{7, 8}, {13, 14}, {25, 25}, {34, 53}, {59, 59}}}},
    {8, {28, 19, 9, {{7, 11}, {13, 14}, {25, 25}, {34, 53}, {59, 59}}}},
    {9, {5, 3, 2, {{8, 11}}}},
    {10, {33, 10, 23, {{0, 1}, {8, 11}}}},
    {11, {23, 6, 17, {{0, 1}, {10, 11}}}},
    {12, {17, 15, 2, {{12, 14}, {25, 25}, {34, 53}}}},
    {13, {73, 36, 37, {{7, 8}, {12, 14}, {25, 25}, {34, 53}, {59, 59}}}},
    {14, {13, 13, 0, {{13, 14}, {34, 53}}}},
    {15, {1, 1, 0, {{15, 19}}}},
    {16, {6, 4, 2, {{15, 19}, {26, 29}}}},
    {17, {6, 4, 2, {{15, 19}, {26, 29}}}},
    {20, {6, 4, 2, {{20, 24}, {30, 33}}}},
    {21, {6, 4, 2, {{20, 24}, {30, 33}}}},
    {24, {2, 2, 0, {{20, 24}, {30, 33}}}},
    {25, {70, 31, 39, {{25, 53}}}},
    {26, {38, 14, 24, {{15, 19}, {26, 53}}}},
    {27, {38, 14, 24, {{15, 19}, {26, 53}}}},
    {30, {35, 13, 22, {{20, 24}, {26, 53}}}},
    {31, {35, 13, 22, {{20, 24}, {26, 53}}}},
    {34, {34, 20, 14, {{13, 14}, {26, 53}}}},
    {35, {17, 6, 11, {{26, 37}, {50, 50}}}},
    {38, {34, 20, 14, {{13, 14}, {26, 53}}}},
    {39, {17, 6, 11, {{26, 33}, {38, 41}, {51, 51}}}},
    {42, {34, 20, 14, {{13, 14}, {26, 53}}}},
    {43, {17, 6, 11, {{26, 33}, {42, 45}, {52, 52}}}},
    {46, {34, 20, 14, {{13, 14}, {26, 53}}}},
    {47, {17, 6, 11, {{26, 33}, {46, 49}, {53, 53}}}},
    {50, {1, 1, 0, {{34, 37}, {50, 50}}}},
    {51, {1, 1, 0, {{38, 41}, {51, 51}}}},
    {52, {1, 1, 0, {{42, 45}, {52, 52}}}},
    {53, {1, 1, 0, {{46, 49}, {53, 53}}}},
    {54, {49, 43, 6, {{0, 6}, {54, 54}}}},
    {55, {49, 43, 6, {{0, 6}, {55, 55}}}},
    {56, {49, 43, 6, {{0, 6}, {56, 56}}}},
    {57, {49, 43, 6, {{0, 6}, {57, 57}}}},
    {58, {49, 43, 6, {{0, 6}, {58, 58}}}},
    {59, {1, 1, 0, {{59, 59}}}},
    {60, {9, 5, 4, {{8, 11}, {60, 60}}}},
    {61, {9, 5, 4, {{8, 11}, {61, 62}}}},
    {62, {1, 1, 0, {{61, 62}}}}};

TEST(PowertrainDescription, JacobianColumnBlocksFromTheConnections) {
  const Model& m = TheModel();
  auto steps = powertrain::AnalyseSteps(m);
  int blocks = 0, blockSteps = 0, blockCalls = 0, columnSteps = 0, columnCalls = 0;
  std::set<int> everSelected;
  // Each column is selected on its own, including the second and third of a vector, and compared
  // with the row of its block. This confirms that the columns of a vector really reach the same
  // steps, which sharing a block requires.
  for (int column = 0; column < 63; ++column) {
    int block = powertrain::BlockOfColumn(m, column);
    // Fatal, because the lookup on the next line throws for a key that is missing.
    ASSERT_TRUE(kBlocks.count(block)) << column;
    const Block& expected = kBlocks.at(block);
    auto selected = powertrain::SelectColumnSteps(m, steps, column);
    int calls = 0;
    std::set<int> derivatives;
    for (int i : selected) {
      calls += m.steps[static_cast<size_t>(i)].IsCall();
      // Several steps of one block may write the same derivative entry, so the entries are merged
      // in a set before they are compared.
      derivatives.insert(steps[static_cast<size_t>(i)].derivatives.begin(),
                         steps[static_cast<size_t>(i)].derivatives.end());
      everSelected.insert(i);
    }
    // Expands the inclusive ranges: block 3 has 0 to 1, 3 and 5, which gives the entries 0, 1, 3
    // and 5.
    std::set<int> wanted;
    for (auto [a, b] : expected.derivatives)
      for (int d = a; d <= b; ++d) wanted.insert(d);
    EXPECT_EQ(static_cast<int>(selected.size()), expected.steps) << "column " << column;
    EXPECT_EQ(calls, expected.calls) << "column " << column;
    EXPECT_EQ(static_cast<int>(selected.size()) - calls, expected.inlines) << "column " << column;
    EXPECT_EQ(derivatives, wanted) << "column " << column;
    // The derivative of the perturbed state itself must be among those evaluated again, or the
    // diagonal entry of its column could not be formed.
    EXPECT_TRUE(derivatives.count(column)) << "column " << column;
    // Block totals count a shared block once, at its first column, while the column totals below
    // count it for each of its columns. The difference, 1429 - 1123 = 306 steps, is twice the 153
    // steps of the eight vector blocks.
    if (block == column) {
      ++blocks;
      blockSteps += static_cast<int>(selected.size());
      blockCalls += calls;
    }
    columnSteps += static_cast<int>(selected.size());
    columnCalls += calls;
  }
  EXPECT_EQ(blocks, 47);
  EXPECT_EQ(blockSteps, 1123);
  EXPECT_EQ(blockCalls, 688);
  EXPECT_EQ(columnSteps, 1429);
  EXPECT_EQ(columnCalls, 806);
  // 111 of the 491 steps are selected for no column, so no state perturbation reaches them. The
  // other 380 are selected at least once.
  EXPECT_EQ(m.steps.size() - everSelected.size(), 111u);
}

TEST(PowertrainDescription, GeneratedSourcesAreDeterministic) {
  const Model& m = TheModel();
  auto first = powertrain::EmitModel(m);
  // The second result comes from a fresh reading and not from the shared model, so the comparison
  // covers the reader as well as the emitter.
  auto again =
      powertrain::EmitModel(powertrain::ReadModel(TORKVALE_DESCRIPTION_DIR, TORKVALE_DATA_DIR));
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size(), 4u);
}

TEST(PowertrainDescription, ReaderRefusesAMalformedDescriptionWithItsPlace) {
  try {
    powertrain::ReadModel("/nonexistent", TORKVALE_DATA_DIR);
    // Reached only if no exception was thrown. An exception of another type is not caught here and
    // fails the test too.
    FAIL() << "read a missing description";
  } catch (const powertrain::DescriptionError& e) {
    // No line was read, so the message names the file without a line number, unlike those for the
    // spoilt files below.
    EXPECT_EQ(std::string(e.what()), "model.txt: cannot be opened");
  }
  // A copy of the description and its data with one line of one file spoilt: the first line
  // that starts with the given text becomes the given line, and the message names the file,
  // that line's number and what is wrong with it.
  struct Case {
    const char* file;  // under the description folder, or data/ for a data file
    // Matched as a prefix from the first column, so leading spaces count: the store line starts
    // with two of them.
    const char* starts;
    const char* spoilt;
    const char* token;  // the word the message quotes
  };
  // Each row spoils a single word of an otherwise plausible line: a number with a stray letter, an
  // unknown keyword or an unknown type. The message can therefore be expected to quote that very
  // word. There is one row for each kind of description file and one for a data file.
  const Case cases[] = {
      {"model.txt", "input 1 ", "input 1 w1168 name=Gear_position", "w1168"},
      {"variables.txt", "2 hidden", "2x hidden owner=TRIG001B:3 flag=1 pid=100501", "2x"},
      {"instances.txt", "  store real 17", "  store complex 17", "complex"},
      {"initialisation.txt", "init ENGDEF02 1", "start ENGDEF02 1 engdef02in_ n rp ip sp ps",
       "start"},
      {"evaluation.txt", "param CONS00 1", "parameter CONS00 1 v303", "parameter"},
      {"globals.txt", "global real bore", "local real bore \"80\"", "local"},
      {"files.txt", "file 3 ", "file 3 \"air_lin.data\" matrix data=air_lin.txt", "matrix"},
      {"data/damper_hys.txt", "-25", "-25 x0", "x0"},
  };
  // The process number in the name keeps test processes that run at the same time out of each
  // other's folders.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("torkvale_description_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from a new copy, so the line spoilt by the case before cannot be the one
    // that is reported.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    // Without the recursive option, copy creates the target folder and copies the files directly
    // inside it, so the description folder has to be flat for the copy to be complete.
    std::filesystem::copy(TORKVALE_DESCRIPTION_DIR, scratch / "description");
    std::filesystem::copy(TORKVALE_DATA_DIR, scratch / "data");
    const bool data = std::string(c.file).rfind("data/", 0) == 0;
    // A data file's name already contains its folder below the scratch folder, while the other
    // names are relative to the description folder. The message is expected to use these same
    // forms.
    const std::filesystem::path path = data ? scratch / c.file : scratch / "description" / c.file;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    // Zero means that no line has matched yet and also ends the search at the first match. Lines
    // are numbered from 1, as in the message.
    int number = 0;
    for (size_t i = 0; i < lines.size() && !number; ++i)
      if (lines[i].rfind(c.starts, 0) == 0) number = static_cast<int>(i) + 1;
    // Fatal, because number - 1 is used as an index next. It also reveals a case whose prefix no
    // longer occurs in the description.
    ASSERT_GT(number, 0) << "no line starts with " << c.starts;
    lines[static_cast<size_t>(number - 1)] = c.spoilt;
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << "\n";
    // Closing flushes the stream. Without it the reader could open the file before its last lines
    // have been written.
    out.close();
    try {
      powertrain::ReadModel((scratch / "description").string(), (scratch / "data").string());
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "read a spoilt " << c.file;
    } catch (const powertrain::DescriptionError& e) {
      const std::string message = e.what();
      const std::string place = std::string(c.file) + ":" + std::to_string(number) + ": ";
      EXPECT_EQ(message.substr(0, place.size()), place) << message;
      // The search starts behind the file name and line number, so the word has to appear in the
      // explanation itself and cannot be matched by the place.
      EXPECT_NE(message.find(c.token, place.size()), std::string::npos) << message;
    }
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
