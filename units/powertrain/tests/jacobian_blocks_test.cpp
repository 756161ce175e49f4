// The blocks of the Jacobian columns as the generator plans them, against the step lists and
// tables that the model's documentation writes out by hand: the column table with the
// variables that receive the perturbed state, the step list of every block, and the steps
// that no column re-runs.
//
// A step is compared by a short text: "fn K" for a calculation call of instance K, "fn K>vR"
// for an output function whose result goes to variable R ("vR:4" for the four lanes of a
// selector loop), and the inline statements as "vT=vS", "vT=-vS", "vT:3=vS:3" (a three-element
// copy), "vT=vS-273.15", "vT=vA+vB", "vT=vA-vB", "vT=vA*vB", "vT=CODE K*vS" (a gain),
// "vT=CODE K p2*(s*vS-p1)" and "vT=CODE K (s*vS-p1)*p2" (the two sensor forms).
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jacobian_columns.h"
#include "model_description.h"
#include "step_dependencies.h"

namespace {

using powertrain::ColumnBlock;
using powertrain::Model;
using powertrain::Step;
using powertrain::StepKind;

// Read on the first call and then kept for the whole process, so the tests share one model. The
// step numbers held in the plan are indices into the steps of this object.
const Model& TheModel() {
  static const Model model = powertrain::ReadModel(TORKVALE_DESCRIPTION_DIR, TORKVALE_DATA_DIR);
  return model;
}

// Planned once from TheModel(). The references that BlockOf returns point into this vector and
// stay valid because it is never rebuilt.
const std::vector<ColumnBlock>& ThePlan() {
  static const std::vector<ColumnBlock> plan = powertrain::PlanJacobianColumns(TheModel());
  return plan;
}

// Appended piecewise: "v" + std::to_string(i) trips a false overlap warning of GCC 12 at -O3.
std::string V(int i) {
  std::string name = "v";
  name += std::to_string(i);
  return name;
}

// Turns a step into the notation of the written lists, so that a block can be compared as a list
// of strings. Only what the text carries is compared: for a sensor the code, the instance, the
// variables and the form, while "s", "p1" and "p2" are literal letters and not values. A gain of
// instance 3 of GA00 from variable 1174 to 1177 reads "v1177=GA00 3*v1174".
std::string Text(const Step& s) {
  // Only the parameter, gain and sensor texts use this; calls name their function instead.
  const std::string owner = s.code + " " + std::to_string(s.instance);
  switch (s.kind) {
    case StepKind::Calculation:
      return s.function + " " + std::to_string(s.instance);
    case StepKind::Output:
      return s.function + " " + std::to_string(s.instance) + ">" + V(s.result);
    case StepKind::Loop:
      // One loop step stands for four results, so the text names the first variable and the lane
      // count rather than giving four entries.
      return s.function + " " + std::to_string(s.instance) + ">" + V(s.result) + ":4";
    case StepKind::Copy:
      return V(s.target) + "=" + V(s.source);
    case StepKind::Negate:
      return V(s.target) + "=-" + V(s.source);
    case StepKind::VectorCopy:
      return V(s.target) + ":3=" + V(s.source) + ":3";
    case StepKind::Kelvin:
      return V(s.target) + "=" + V(s.source) + "-273.15";
    case StepKind::Parameter:
      return V(s.target) + "=" + owner + " p1";
    case StepKind::ParameterKelvin:
      return V(s.target) + "=" + owner + " p1-273.15";
    case StepKind::Gain:
      return V(s.target) + "=" + owner + "*" + V(s.source);
    case StepKind::Sensor:
      return V(s.target) + "=" + owner + " p2*(s*" + V(s.source) + "-p1)";
    // The two sensor forms keep separate texts because the order of the multiplication can change
    // the last bits of a floating-point result, so a step planned in the wrong form has to show up
    // as a difference.
    case StepKind::SensorA:
      return V(s.target) + "=" + owner + " (s*" + V(s.source) + "-p1)*p2";
    case StepKind::Sum:
      return V(s.target) + "=" + V(s.a) + "+" + V(s.b);
    case StepKind::Difference:
      return V(s.target) + "=" + V(s.a) + "-" + V(s.b);
    case StepKind::Product:
      return V(s.target) + "=" + V(s.a) + "*" + V(s.b);
  }
  // Reached only by a kind that the switch does not list. No written list contains "?", so such a
  // step fails the comparison instead of passing unnoticed.
  return "?";
}

// "a; b; c" -> {"a", "b", "c"}
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ';')) {
    // The list pieces are often built with a trailing "; ", which leaves a last item of blanks
    // only. The search then finds nothing and the item is dropped, so "a; b; " gives just {"a",
    // "b"}. Blanks inside an item are kept, since they are part of the step text.
    size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
  }
  return out;
}

// Finds the block through any of its columns, not just the first: column 18 gives the block of 17,
// 18 and 19. A column in no block throws, which ends the running test with a failure instead of
// comparing against a wrong block.
const ColumnBlock& BlockOf(int column) {
  for (const ColumnBlock& b : ThePlan())
    for (int c : b.columns)
      if (c == column) return b;
  throw std::out_of_range("no block for column " + std::to_string(column));
}

// The texts keep the order of the plan, so comparing this vector with a written list checks the
// sequence as well as the set of steps.
std::vector<std::string> Generated(int column) {
  std::vector<std::string> out;
  for (int i : BlockOf(column).steps) out.push_back(Text(TheModel().steps[static_cast<size_t>(i)]));
  return out;
}

// The written list of each block, by its first column.
using WrittenLists = std::map<int, std::vector<std::string>>;

// Adds to the end of what is already there, so a list can be put together from several calls, and
// the order of those calls is the order of the steps.
void Append(std::vector<std::string>* to, const std::string& list) {
  for (std::string& s : Split(list)) to->push_back(std::move(s));
}

// Input shaft and synchronizers: the step table of columns 0 to 6, a mark per column.
WrittenLists GearboxLists() {
  // Each mark string has seven characters, and the character at position c belongs to column c.
  // Reading down one position gives that column's steps in run order: position 5 is first marked
  // at "trsy2aout_ 3>v168" and next at "trig001b_ 2", so the list of column 5 begins with these
  // two. Moving a row changes the expected order of all the columns it marks.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"trgt01aout_ 1>v3", "x......"},
      {"v16=v12", "x......"},
      {"v120=v16", "x......"},
      {"trgt01bout_ 2>v152", "x......"},
      {"v70=v120", "x......"},
      {"trig001aout_ 2>v182", "x......"},
      {"trig001bout_ 3>v124", "x......"},
      {"v283=-v12", "x......"},
      {"v284=-v13", ".x....."},
      {"v342=v283", "x......"},
      {"v343=v284", ".x....."},
      {"v349=MECADS1A 1 (s*v284-p1)*p2", ".x....."},
      {"v347=v348-v349", ".x....."},
      {"trgt01aout_ 2>v47", "x......"},
      {"v73=v70", "x......"},
      {"v118=v73", "x......"},
      {"trsy2aout_ 1>v125", "x.x...."},
      {"trgt01bout_ 3>v22", "x......"},
      {"v89=v118", "x......"},
      {"trsy2bout_ 2>v183", "x.....x"},
      {"trig001b_ 3", "x.x...."},
      {"v337=v342", "x......"},
      {"v338=v343", ".x....."},
      {"v340=v342", "x......"},
      {"v341=v343", ".x....."},
      {"v320=v340", "x......"},
      {"v321=v341", ".x....."},
      {"v309=v340", "x......"},
      {"v310=v341", ".x....."},
      {"sigfxa01_ 1", ".x....."},
      {"trig001aout_ 1>v35", "x......"},
      {"trig001bout_ 1>v60", "x......"},
      {"trgt01aout_ 3>v80", "x......"},
      {"v92=v89", "x......"},
      {"trsy2a_ 1", "x.x...."},
      {"trsy2bout_ 1>v34", "x..x..."},
      {"trsy2aout_ 2>v59", "x...x.."},
      {"trsy2b_ 2", "x.x...x"},
      {"trig001bout_ 2>v167", "x......"},
      {"trig001a_ 2", "x.x...x"},
      {"rsd00a_ 1", "xx....."},
      {"v311=v308", "xx....."},
      {"mccl0aa_ 1", "xx....."},
      {"v322=v319", "xx....."},
      {"v330=v319+v308", "xx....."},
      {"v339=v322+v311", "xx....."},
      {"mecfr2r0a_ 2", "xx....."},
      {"v336=v327", "xx....."},
      {"trig001b_ 1", "x.x.x.x"},
      {"trsy2a_ 2", "x.x.x.x"},
      {"trsy2aout_ 3>v168", "x....x."},
      {"v335=v327+v330", "xx....."},
      {"v344=v336+v339", "xx....."},
      {"v292=v335", "xx....."},
      {"v282=v344", "xx....."},
      {"trsy2b_ 1", "x.xxx.x"},
      {"trig001a_ 1", "x.xxx.x"},
      {"trig001b_ 2", "x.xxxxx"},
      {"trgt01a_ 3", "x.xxxxx"},
      {"trsy2a_ 3", "x.xxxxx"},
      {"trgt01b_ 3", "x.xxxxx"},
      {"v180=v166", "x.xxxxx"},
      {"trgt01c_ 1", "x.xxxxx"},
      {"trgt01b_ 1", "x.xxxxx"},
      {"v72=v117", "x.xxxxx"},
      {"v1146=v111", "x.xxxxx"},
      {"sigtrans0_ 14", "x.xxxxx"},
      {"sigrecei0_ 17", "x.xxxxx"},
      {"trgt01a_ 2", "x.xxxxx"},
      {"trgt01b_ 2", "x.xxxxx"},
      {"v15=v119", "x.xxxxx"},
      {"trgt01a_ 1", "x.xxxxx"},
      {"rl02a_ 1", "xxxxxxx"},
      {"rl02a_ 2", "xx....."},
  };
  // Catches a row lost or doubled while the table is edited. It has to be an EXPECT, because the
  // ASSERT macros return without a value and cannot be used in a function that returns one.
  EXPECT_EQ(rows.size(), 74u);
  WrittenLists lists;
  // A column gets its entry in the map with its first mark. The coverage check in
  // EveryBlockRunsItsWrittenSteps relies on these keys.
  for (const auto& [step, marks] : rows)
    for (int c = 0; c < 7; ++c)
      if (marks[c] == 'x') lists[c].push_back(step);
  return lists;
}

// Crank train, flywheel and clutch: the step table of columns 7 to 14, each row with the
// columns that run it.
WrittenLists CrankTrainLists() {
  // A row may hold several steps separated by semicolons when they follow one another and run for
  // the same columns. Rows are in run order, as each column's list is filled from top to bottom.
  // Column 9, for example, collects "mecfr2r0a_ 1", "v274=v266", "v289=v274", "rl02_ 1" and
  // "rl02a_ 2".
  const std::vector<std::pair<const char*, std::vector<int>>> rows = {
      {"trcs005out1_ 1>v351", {13}},
      {"trcs005out2_ 1>v365", {13}},
      {"v301=v365", {13}},
      {"engglbas21out_ 1>v620", {13}},
      {"v624=v620; v628=v620; v632=v620; v634=v620; v636=v620; v638=v620; v640=v620; v642=v620; v644=v620; "
       "v646=v620; v688=v620",
       {13}},
      {"v270=v351", {13}},
      {"v1056=MECRSS0A 1 p2*(s*v351-p1)", {13}},
      {"sigtrans0_ 2", {13}},
      {"v1058=v1057", {13}},
      {"sigrecei0_ 12", {13}},
      {"v1092=v1072; v1093=v1072", {13}},
      {"sigrecei0_ 18", {13}},
      {"v1177=GA00 3*v1174", {13}},
      {"v300=v301; v218=v301", {13}},
      {"mecfr1r0a_ 1", {12, 13}},
      {"v618=v620; v622=v624; v626=v628; v630=v632; v501=v634; v524=v636; v547=v638; v570=v640; v518=v642; "
       "v541=v644; v564=v646; v495=v688",
       {13}},
      {"v265=-v267", {8}},
      {"v290=-v293", {10}},
      {"v291=-v294", {11}},
      {"v348=MECADS1B 1 p2*(s*v294-p1)", {11}},
      {"v333=v293", {10}},
      {"v334=v294", {11}},
      {"v347=v348-v349", {11}},
      {"engglba11_ 1", {13}},
      {"v273=v290", {10}},
      {"v1061=MECRSS0A 2 p2*(s*v290-p1)", {10}},
      {"sigtrans0_ 3", {10}},
      {"v1063=v1062", {10}},
      {"sigrecei0_ 13", {10}},
      {"v1090=v1073; v1091=v1073", {10}},
      {"v220=v265", {8}},
      {"sigrecei0_ 19", {10}},
      {"v1176=GA00 2*v1175", {10}},
      {"rsd00_ 1", {7, 8, 13}},
      {"v221=v219", {7, 8, 13}},
      {"v302=v299+v219", {7, 8, 12, 13}},
      {"v328=v333; v331=v333; v317=v331; v306=v331", {10}},
      {"v329=v334; v332=v334; v318=v332; v307=v332", {11}},
      {"sigfxa01_ 1", {11}},
      {"engglba11_ 2; engglba11_ 3; engglba11_ 4; engglba11_ 5; engglba11_ 6; engglba11_ 7; engglba11_ 8; "
       "engglba11_ 9; engglba11_ 10; engglba11_ 11; engglba11_ 12",
       {13}},
      {"engglbas21_ 1", {7, 8, 12, 13}},
      {"v364=v302", {7, 8, 12, 13}},
      {"v1147=MECTS0A 1 p2*(s*v221-p1)", {7, 8, 13}},
      {"v264=v221", {7, 8, 13}},
      {"sigmovavg0_ 1", {7, 8, 13}},
      {"rsd00a_ 1", {10, 11}},
      {"v311=v308", {10, 11}},
      {"mccl0aa_ 1", {10, 11}},
      {"v322=v319", {10, 11}},
      {"v330=v319+v308", {10, 11}},
      {"v339=v322+v311", {10, 11}},
      {"mecfr2r0a_ 2", {10, 11}},
      {"v336=v327", {10, 11}},
      {"trcs005_ 1", {7, 8, 12, 13, 14}},
      {"lmechmux0out2_ 1>v959; lmechmux0out3_ 1>v960; lmechmux0out2_ 1>v983; lmechmux0out3_ 1>v984; "
       "lmechmux0out2_ 1>v1007; lmechmux0out3_ 1>v1008; lmechmux0out2_ 1>v1031; lmechmux0out3_ 1>v1032",
       {7, 8, 12, 13, 14}},
      {"v335=v327+v330", {10, 11}},
      {"v344=v336+v339", {10, 11}},
      {"v292=v335", {10, 11}},
      {"v282=v344", {10, 11}},
      {"mecfr2r0a_ 1", {8, 9, 10}},
      {"v274=v266", {8, 9, 10}},
      {"rl02a_ 1", {10, 11}},
      {"engccsi10_ 1; engccsi10_ 2; engccsi10_ 3; engccsi10_ 4", {7, 8, 12, 13, 14}},
      {"v289=v274", {8, 9, 10}},
      {"rl02_ 1", {7, 8, 9, 10, 13}},
      {"rl02a_ 2", {8, 9, 10, 11}},
  };
  // Counts rows, not steps: the row of the eight lmechmux0out2_ and lmechmux0out3_ results counts
  // once.
  EXPECT_EQ(rows.size(), 66u);
  WrittenLists lists;
  for (const auto& [steps, columns] : rows)
    for (int c : columns) Append(&lists[c], steps);
  return lists;
}

// The four heads with their sign-reversed exhaust flows, the four cylinders and both chambers:
// the common tail of the chamber and crank-angle blocks.
const char* const kHeadsCylindersChambers =
    "engcylh031_ 1; v812=-v773; v813=-v774; engcylh031_ 2; v853=-v763; v854=-v764; "
    "engcylh031_ 3; v894=-v753; v895=-v754; engcylh031_ 4; v935=-v743; v936=-v744; "
    "engccsi10_ 1; engccsi10_ 2; engccsi10_ 3; engccsi10_ 4; engch07_ 1; engch07_ 2";

// Intake pipe, exhaust pipe and crank angle: columns 15 to 25.
WrittenLists PipeAndAngleLists() {
  WrittenLists lists;
  Append(&lists[15], "engpi02_ 1");
  const char* const intake =
      "engpi02out_ 1>v432; engthrot01_ 1; v729=-v427; v730=-v428; engpi02_ 1; engch07_ 1";
  // Columns 16 and 17 head different blocks, a single column and the three columns 17 to 19, yet
  // run the same steps. Columns 20 and 21 repeat this on the exhaust side. Columns 18, 19, 22 and
  // 23 get no entry, since a list is stored under the first column of its block only.
  Append(&lists[16], intake);
  Append(&lists[17], intake);
  const char* const exhaust =
      "engpi01out_ 1>v587; engor01_ 1; v577=-v592; v578=-v593; engpi01_ 1; engch07_ 2";
  Append(&lists[20], exhaust);
  Append(&lists[21], exhaust);
  Append(&lists[24], "engpi01_ 1; engch07_ 2");
  // References to elements of a std::map stay valid when other entries are added, so this one can
  // be held while the list grows.
  std::vector<std::string>& angle = lists[25];
  Append(&angle, "engglba11_ 1; v617=v619; engccsi10out3_ 1>v962");
  // Eleven copies of the same variable, all placed ahead of the engglba11_ calls 2 to 12 that
  // follow. The sequence of the numbers is the run order.
  for (int v : {623, 627, 631, 633, 635, 637, 639, 641, 643, 645, 687})
    angle.push_back(V(v) + "=v619");
  // Pairs of target and source for the copy that comes after each engglba11_ call. The sources are
  // the variables filled from v619 just above, in the same order.
  const std::vector<std::pair<int, int>> sources = {{621, 623}, {625, 627}, {629, 631}, {500, 633},
                                                    {523, 635}, {546, 637}, {569, 639}, {517, 641},
                                                    {540, 643}, {563, 645}, {494, 687}};
  // Instance 1 already stands at the head of the list, so the index is shifted by two: k = 0 gives
  // "engglba11_ 2" and "v621=v623", and k = 10 gives "engglba11_ 12" and "v494=v687".
  for (size_t k = 0; k < sources.size(); ++k) {
    angle.push_back("engglba11_ " + std::to_string(k + 2));
    angle.push_back(V(sources[k].first) + "=" + V(sources[k].second));
  }
  Append(&angle,
         "engccsi10out3_ 2>v986; engccsi10out3_ 3>v1010; engccsi10out3_ 4>v1034; engglbas21_ 1; "
         "engcylh010_ 1; engcylh010_ 2; engcylh010_ 3; engcylh010_ 4; "
         "v797=v485; v817=v493; v838=v508; v858=v516; v879=v531; v899=v539; v920=v554; v940=v562");
  Append(&angle, kHeadsCylindersChambers);
  return lists;
}

// Intake and exhaust chambers: columns 26 to 33.
WrittenLists ChamberLists() {
  WrittenLists lists;
  // The port copies of ports 2 to 7: the temperature, then the pressure or the three densities.
  auto ports = [](int temperature, std::vector<int> duplicates, bool pressure) {
    std::string out;
    // A port holds its temperature at d, its pressure at d + 1 and its densities from d + 2. For
    // temperature 694 and d = 704 the pressure form gives "v704=v694; v705=v695; " and the density
    // form "v704=v694; v706:3=v696:3; ". The temperature is copied in both forms because
    // engch07out_ writes it anew in either case. The closing "; " lets the next piece be joined
    // directly.
    for (int d : duplicates) {
      out += V(d) + "=" + V(temperature) + "; ";
      out += pressure ? V(d + 1) + "=" + V(temperature + 1) + "; "
                      : V(d + 2) + ":3=" + V(temperature + 2) + ":3; ";
    }
    return out;
  };
  // The sequence is the run order of the copies, not ascending variable numbers; sorting the list
  // would break the comparison.
  const std::vector<int> intakePorts = {704, 714, 724, 453, 443, 734};
  const std::vector<int> exhaustPorts = {758, 768, 778, 475, 465, 599};
  const std::string intakeRest =
      "v613=v694-273.15; engthrot01_ 1; v729=-v427; v730=-v428; engpi02_ 1; engthcv06_ 1; v441=-v614; ";
  const std::string exhaustRest = "v615=v748-273.15; engthcv06_ 2; v463=-v616; engpi01_ 1; ";
  // Column 26 is a block of its own and takes the pressure copies, while 27 stands for the three
  // density columns 27 to 29. Apart from those copies the two lists are the same. Columns 30 and
  // 31 follow the same pattern for the exhaust chamber.
  Append(&lists[26], "engch07out_ 1>v694; " + ports(694, intakePorts, true) + intakeRest +
                         kHeadsCylindersChambers);
  Append(&lists[27], "engch07out_ 1>v694; " + ports(694, intakePorts, false) + intakeRest +
                         kHeadsCylindersChambers);
  Append(&lists[30], "engch07out_ 2>v748; " + ports(748, exhaustPorts, true) + exhaustRest +
                         kHeadsCylindersChambers);
  Append(&lists[31], "engch07out_ 2>v748; " + ports(748, exhaustPorts, false) + exhaustRest +
                         kHeadsCylindersChambers);
  return lists;
}

// Combustion chambers: columns 34 to 53, from the per-cylinder tables.
WrittenLists CylinderLists() {
  // Holds variable numbers, not values. The rows below fill the fields by position and all of them
  // are int, so two swapped numbers still compile and show only as a failed comparison of a block.
  struct Cylinder {
    int pressure, duplicate, force, temperature;
    int camPressure, camTemperature, headTemperature, headPressure;  // step 5 targets
    int camIn1, camIn2, portTemperature;                             // step 8 targets
    int headIn1, headIn2, intakeLift, intakeLiftFrom, exhaustLift, exhaustLiftFrom;
    int reversed1, reversed2, exhaust1, exhaust2;
    int densityDuplicate, headDensities;
  };
  // One row per cylinder. Some relations hold in all four and help to check an edit: the
  // temperature is one below the pressure, portTemperature, duplicate and densityDuplicate are
  // consecutive (677, 678, 679), and headDensities follows headPressure (788, 789). From row to
  // row the pressure rises by 41 and the force by 24.
  const Cylinder cylinders[4] = {
      {808, 678, 961, 807, 800, 801, 787, 788, 486, 487, 677, 498,
       499, 797, 485, 817, 493, 812, 813, 773, 774, 679, 789},
      {849, 668, 985, 848, 841, 842, 828, 829, 509, 510, 667, 521,
       522, 838, 508, 858, 516, 853, 854, 763, 764, 669, 830},
      {890, 658, 1009, 889, 882, 883, 869, 870, 532, 533, 657, 544,
       545, 879, 531,  899, 539, 894, 895, 753, 754, 659, 871},
      {931, 648, 1033, 930, 923, 924, 910, 911, 555, 556, 647, 567,
       568, 920, 554,  940, 562, 935, 936, 743, 744, 649, 912},
  };
  WrittenLists lists;
  // k is the instance number used in the step texts, hence k - 1 for the array. The pressure
  // columns are 34, 38, 42 and 46, the density blocks start at 35, 39, 43 and 47, and the last
  // four columns are 50 to 53.
  for (int k = 1; k <= 4; ++k) {
    const Cylinder& c = cylinders[k - 1];
    const std::string n = std::to_string(k);
    const std::string lifts = V(c.intakeLift) + "=" + V(c.intakeLiftFrom) + "; " +
                              V(c.exhaustLift) + "=" + V(c.exhaustLiftFrom) + "; ";
    // Both the pressure and the density list use this piece. For cylinder 1 it reads "engcylh031_
    // 1; v812=-v773; v813=-v774; ".
    const std::string head = "engcylh031_ " + n + "; " + V(c.reversed1) + "=-" + V(c.exhaust1) +
                             "; " + V(c.reversed2) + "=-" + V(c.exhaust2) + "; ";
    std::vector<std::string>& pressure = lists[34 + 4 * (k - 1)];
    // The pressure goes through the selector loop into v352 to v355 before trcs005_ 1 runs, so
    // this list also contains steps of the other cylinders: it ends with all four engccsi10_
    // calls, where the density list has only the call of its own cylinder.
    Append(&pressure, V(c.duplicate) + "=" + V(c.pressure) + "; engccsi10out1_ " + n + ">" +
                          V(c.force) + "; engccsi10out2_ " + n + ">" + V(c.temperature) + "; " +
                          V(c.camPressure) + "=" + V(c.pressure) + "; " + V(c.camTemperature) +
                          "=" + V(c.temperature) + "-273.15; " + V(c.headTemperature) + "=" +
                          V(c.temperature) + "; " + V(c.headPressure) + "=" + V(c.pressure) +
                          "; lmechmux0out1_ 1>v352:4; " + V(c.camIn1) + "=" + V(c.camPressure) +
                          "; " + V(c.camIn2) + "=" + V(c.camTemperature) + "; " +
                          V(c.portTemperature) + "=" + V(c.temperature) +
                          "; trcs005_ 1; engcylh010_ " + n + "; " + V(c.headIn1) + "=" +
                          V(c.camIn1) + "; " + V(c.headIn2) + "=" + V(c.camIn2) + "; " + lifts);
    // The results lie 24 variables apart: v959 and v960, v983 and v984, v1007 and v1008, v1031 and
    // v1032. They are the same eight outputs that follow trcs005_ 1 in the crank train table.
    for (int s = 0; s < 4; ++s)
      Append(&pressure,
             "lmechmux0out2_ 1>" + V(959 + 24 * s) + "; lmechmux0out3_ 1>" + V(960 + 24 * s));
    Append(&pressure,
           head + "engccsi10_ 1; engccsi10_ 2; engccsi10_ 3; engccsi10_ 4; engch07_ 1; engch07_ 2");

    // The three densities start right after the pressure, so cylinder 1 begins with
    // "v679:3=v809:3". That agrees with the shared offset of column 35, as 35 + 774 = 809. There
    // is no pressure copy, no trcs005_ 1 and no selector output here, but the temperature is
    // calculated again and its copies follow.
    Append(&lists[35 + 4 * (k - 1)],
           V(c.densityDuplicate) + ":3=" + V(c.pressure + 1) + ":3; engccsi10out2_ " + n + ">" +
               V(c.temperature) + "; " + V(c.camTemperature) + "=" + V(c.temperature) +
               "-273.15; " + V(c.headTemperature) + "=" + V(c.temperature) + "; " +
               V(c.headDensities) + ":3=" + V(c.pressure + 1) + ":3; " + V(c.camIn2) + "=" +
               V(c.camTemperature) + "; " + V(c.portTemperature) + "=" + V(c.temperature) +
               "; engcylh010_ " + n + "; " + V(c.headIn2) + "=" + V(c.camIn2) + "; " + lifts +
               head + "engccsi10_ " + n + "; engch07_ 1; engch07_ 2");
    Append(&lists[49 + k], "engccsi10_ " + n);
  }
  return lists;
}

// Shift actuators, torque average and clutch actuator: columns 54 to 62.
WrittenLists ActuatorLists() {
  const char* const gearbox =
      "trsy2aout_ 1>v125; trsy2bout_ 2>v183; trig001b_ 3; trsy2a_ 1; trsy2bout_ 1>v34; trsy2aout_ 2>v59; "
      "trsy2b_ 2; trig001a_ 2; trig001b_ 1; trsy2a_ 2; trsy2aout_ 3>v168; trsy2b_ 1; trig001a_ 1; trig001b_ 2; "
      "trgt01a_ 3; trsy2a_ 3; trgt01b_ 3; v180=v166; trgt01c_ 1; trgt01b_ 1; v72=v117; v1146=v111; "
      "sigtrans0_ 14; sigrecei0_ 17; trgt01a_ 2; trgt01b_ 2; v15=v119; trgt01a_ 1; rl02a_ 1";
  // The result variable of each fxy0_ instance, copied to two places in the loop below. For k = 1,
  // column 54 gets "v1134=v1105" and "v1081=v1105"; for k = 5, column 58 gets "v1138=v1125" and
  // "v1085=v1125".
  const int fxy0Outputs[5] = {1105, 1110, 1115, 1120, 1125};
  WrittenLists lists;
  for (int k = 1; k <= 5; ++k) {
    const std::string n = std::to_string(k);
    const std::string out = V(fxy0Outputs[k - 1]);
    Append(&lists[53 + k],
           "lag1_ " + n + "; fxy0_ " + n + "; " + V(1133 + k) + "=" + out + "; " + V(1080 + k) +
               "=" + out +
               "; dynmux2_ 1; dynmux2_ 2; dyndmux2_ 1; sigtrans0_ 4; sigtrans0_ 5; sigtrans0_ 6; "
               "sigtrans0_ 7; sigtrans0_ 8; dynfunc0_ 1; sigtrans0_ 9; sigrecei0_ 14; "
               "sigrecei0_ 1; sigrecei0_ 2; sigrecei0_ 3; sigrecei0_ 4; sigrecei0_ 5; " +
               gearbox);
  }
  Append(&lists[59], "sigmovavg0_ 1");
  // The common tail of columns 60 and 61. Its first step adds two products, and each column
  // recalculates only its own: column 60 renews v1156 and column 61 renews v1158, while the other
  // addend keeps the value it had.
  const char* const clutch =
      "v1160=v1156+v1158; sat0_ 2; mecfr2r0a_ 1; v274=v266; v289=v274; rl02_ 1; rl02a_ 2";
  Append(&lists[60], std::string("lag1_ 6; v1156=v1155*v1153; ") + clutch);
  Append(&lists[61], std::string("lag2_ 1; v1158=v1157*v1159; ") + clutch);
  Append(&lists[62], "lag2_ 1");
  return lists;
}

// The state columns: the variable of each, and the first column of the blocks that three columns
// share with the offset that gives their variables.
TEST(PowertrainJacobianBlocks, ColumnsReachTheirBlocksAndStateVariables) {
  const Model& m = TheModel();
  // Maps the first column of a shared block to the distance between column and variable. With 417
  // the columns 17, 18 and 19 belong to the variables 434, 435 and 436. One offset is enough only
  // because the three variables are consecutive.
  const std::map<int, int> sharedOffsets = {{17, 417}, {21, 568}, {27, 669}, {31, 719},
                                            {35, 774}, {39, 811}, {43, 848}, {47, 885}};
  // Eight blocks of three columns cover 24 of the 63 columns and the other 39 have a block each,
  // which makes 47.
  ASSERT_EQ(ThePlan().size(), 47u);
  int columns = 0;
  for (const ColumnBlock& b : ThePlan()) {
    const int first = b.columns.front();
    columns += static_cast<int>(b.columns.size());
    auto shared = sharedOffsets.find(first);
    if (shared == sharedOffsets.end()) {
      EXPECT_EQ(b.columns.size(), 1u) << first;
      EXPECT_EQ(b.stateVariable, m.stateVariables[static_cast<size_t>(first)]) << first;
      continue;
    }
    EXPECT_EQ(b.columns, (std::vector<int>{first, first + 1, first + 2}));
    // A shared block has no single state variable, so the field holds -1 and the offset takes its
    // place.
    EXPECT_EQ(b.stateVariable, -1);
    EXPECT_EQ(b.offset, shared->second) << first;
    // Checks the offset for all three columns against the model's own table, so a state vector
    // whose variables were not consecutive would fail here.
    for (int c : b.columns) EXPECT_EQ(c + b.offset, m.stateVariables[static_cast<size_t>(c)]) << c;
  }
  EXPECT_EQ(columns, 63);
}

TEST(PowertrainJacobianBlocks, EveryBlockRunsItsWrittenSteps) {
  std::vector<std::function<WrittenLists()>> parts = {
      GearboxLists, CrankTrainLists, PipeAndAngleLists, ChamberLists, CylinderLists, ActuatorLists};
  std::set<int> covered;
  // The parts cover separate ranges of columns, so no block is compared twice.
  for (const auto& part : parts) {
    for (const auto& [column, written] : part()) {
      covered.insert(column);
      // BlockOf also accepts the second or third column of a shared block. Without this check a
      // list filed under 18 would still be compared with the block of 17 and could pass.
      EXPECT_EQ(BlockOf(column).columns.front(), column)
          << "a written list names a block by its first column";
      std::vector<std::string> generated = Generated(column);
      EXPECT_EQ(generated, written) << "block of column " << column;
    }
  }
  std::set<int> firsts;
  for (const ColumnBlock& b : ThePlan()) firsts.insert(b.columns.front());
  // The loop above visits written lists only. This comparison makes a planned block without a
  // written list fail too.
  EXPECT_EQ(covered, firsts);
}

// No column re-runs the steps that only the inputs, the parameters or variables that no step
// produces feed: twenty calls and 91 inline statements (34 fed by the inputs, 28 by parameters
// alone, 29 by unproduced variables).
TEST(PowertrainJacobianBlocks, StepsThatNoColumnRuns) {
  const Model& m = TheModel();
  // Used below with the same index as the model's steps: deps[i] holds what step i reads and
  // produces.
  const auto deps = powertrain::AnalyseSteps(m);
  std::set<int> run;
  // The union over the blocks; a step that even one block runs is left out of the lists below.
  for (const ColumnBlock& b : ThePlan()) run.insert(b.steps.begin(), b.steps.end());
  std::vector<std::string> calls;
  std::vector<int> inlines;
  for (size_t i = 0; i < m.steps.size(); ++i) {
    if (run.count(static_cast<int>(i))) continue;
    if (m.steps[i].IsCall())
      calls.push_back(m.steps[i].function + " " + std::to_string(m.steps[i].instance));
    else
      inlines.push_back(static_cast<int>(i));
  }
  // In the order of the evaluation sequence: call sites 1, 7 to 11, 14 to 17, 19 to 28.
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "engdef02_ 1",   "sigtrans0_ 10", "sigtrans0_ 11", "sigtrans0_ 12", "sigtrans0_ 13",
                "sigrecei0_ 16", "sigtrans0_ 1",  "sigrecei0_ 10", "sigrecei0_ 11", "sat0_ 1",
                "sigrecei0_ 15", "trgt01bout_ 1", "trgt01cout_ 1", "sigrecei0_ 6",  "sigrecei0_ 7",
                "sigrecei0_ 8",  "sigrecei0_ 9",  "dyntrtt_ 1",    "fx00_ 1",       "fx00_ 2"}));
  // Twenty calls and 91 inline statements.
  EXPECT_EQ(calls.size() + inlines.size(), 111u);
  // What feeds the inline statements: a forward pass from the inputs, then one from the
  // parameter values.
  auto reach = [&](std::set<int> seeds, bool parameters) {
    // Collects the steps that the seeds reach directly or through other steps. One pass is enough
    // when the steps stand in evaluation order, with a variable produced before it is read. The
    // seeds are taken by value, so the set can grow here without changing the caller's.
    std::set<int> hit;
    for (size_t i = 0; i < m.steps.size(); ++i) {
      const Step& s = m.steps[i];
      // The parameter pass starts with no variables at all; the steps that load a parameter are
      // its starting points, and their targets become seeds for the later steps.
      bool seeded =
          parameters && (s.kind == StepKind::Parameter || s.kind == StepKind::ParameterKelvin);
      // One seeded input is enough, even if the step also reads variables from elsewhere.
      for (int v : deps[i].reads) seeded = seeded || seeds.count(v);
      if (!seeded) continue;
      hit.insert(static_cast<int>(i));
      seeds.insert(deps[i].produces.begin(), deps[i].produces.end());
    }
    return hit;
  };
  std::set<int> inputs;
  for (const auto& in : m.inputs) inputs.insert(in.variable);
  const std::set<int> byInputs = reach(inputs, false);
  const std::set<int> byParameters = reach({}, true);
  int fromInputs = 0, fromParameters = 0, fromNothing = 0;
  for (int i : inlines) {
    // The inputs are tested first, so a statement fed by both inputs and parameters counts for the
    // inputs. This is why the 28 are those fed by parameters alone. The three counts add up to the
    // 91 inline statements: 34 + 28 + 29.
    if (byInputs.count(i))
      ++fromInputs;
    else if (byParameters.count(i))
      ++fromParameters;
    else
      ++fromNothing;
  }
  EXPECT_EQ(fromInputs, 34);
  EXPECT_EQ(fromParameters, 28);
  EXPECT_EQ(fromNothing, 29);
}

// The emitted source runs the plan: the dispatch table sends each column to its block, the
// block stores the perturbed state where the plan says and makes the plan's calls in its order.
TEST(PowertrainJacobianBlocks, EmittedSourceFollowsThePlan) {
  const Model& m = TheModel();
  const std::string source = powertrain::EmitJacobianColumns(m, ThePlan());
  const size_t table = source.find("kColumnBlocks[63] = {");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> dispatch;
  const std::regex entry("Block([0-9]+),");
  // Cut at the end of the table, so that block names further on in the source are not taken for
  // entries. The pattern needs a comma after each name, the last one included.
  const std::string tableText = source.substr(table, source.find("};", table) - table);
  for (std::sregex_iterator it(tableText.begin(), tableText.end(), entry), end; it != end; ++it)
    dispatch.push_back((*it)[1]);
  ASSERT_EQ(dispatch.size(), 63u);
  // The entry of a column names the first column of its block, so 17, 18 and 19 all have to read
  // "17".
  for (int c = 0; c < 63; ++c)
    EXPECT_EQ(dispatch[static_cast<size_t>(c)], std::to_string(BlockOf(c).columns.front()));

  // Captures the function name of a call whose first argument is the address of instanceNumber.
  // The instance itself is not part of the match, so the comparison below is by function name and
  // order.
  const std::regex call("([a-z0-9]+_)\\(&instanceNumber");
  for (const ColumnBlock& b : ThePlan()) {
    const std::string name =
        "void Block" + std::to_string(b.columns.front()) + "(ColumnFrame& e) {\n";
    const size_t at = source.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    // The body ends at the first closing brace that stands alone at the start of a line; indented
    // braces inside the block do not match.
    const std::string body =
        source.substr(at + name.size(), source.find("\n}\n", at) - at - name.size());
    // One body serves three columns in a shared block, so it has to index with e.col: block 17
    // stores "v[e.col + 417] = e.y[e.col];". A block with a single column has both indices written
    // as constants.
    const std::string store = b.Shared()
                                  ? "v[e.col + " + std::to_string(b.offset) + "] = e.y[e.col];"
                                  : "v[" + std::to_string(b.stateVariable) + "] = e.y[" +
                                        std::to_string(b.columns.front()) + "];";
    EXPECT_NE(body.find(store), std::string::npos) << name;
    std::vector<std::string> emitted, planned;
    for (std::sregex_iterator it(body.begin(), body.end(), call), end; it != end; ++it)
      emitted.push_back((*it)[1]);
    // Inline statements are left out, because the pattern finds only calls in the emitted text.
    for (int i : b.steps)
      if (m.steps[static_cast<size_t>(i)].IsCall())
        planned.push_back(m.steps[static_cast<size_t>(i)].function);
    EXPECT_EQ(emitted, planned) << name;
    EXPECT_EQ(body.find("e.Check"), std::string::npos) << name;
    EXPECT_EQ(body.find("e.Hook"), std::string::npos) << name;
  }
}

}  // namespace
