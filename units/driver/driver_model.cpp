// The generated model of the driver unit: a fixed driving schedule made of eight staged
// sources (UD00), a sine source with a variable frequency (VSIN0), two products, two sums
// and a gain, turned into four outputs: clutch action, engine load, gear position and
// steering angle. Twelve real global parameters carry the schedule's timing and levels.
//
// Its data are single static copies: the export layer lets only one instance live at a
// time and resets them at the end of every run.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "cosim_model.h"
#include "discon.h"
#include "driver_sources.h"
#include "global_params.h"
#include "korexit.h"
#include "kormessage.h"
#include "linearisation.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "set_parameter.h"
#include "signal_blocks.h"
#include "simoptions.h"
#include "statestatus.h"
#include "units.h"

namespace {

constexpr int kVariableCount = 15;
// Eight staged sources with 25 reals and 2 integers each give 216 entries, the sine source adds 3
// reals and its state, and the gain adds one: 216 + 4 + 1 = 221.
constexpr int kParameterCount = 221;
// 8 * 25 staged source values, 3 of the sine source and the gain make 204. The state entry has no
// slot here.
constexpr int kRealCount = 204;
constexpr int kIntegerCount = 16;
constexpr int kStagedSources = 8;

// Variables, in index order.
enum Variable {
  // The first four variables are the unit's outputs: DriverModelEvaluate copies indices 0 to 3
  // straight to system->outputs, so these must stay in front and in this order.
  kClutchAction = 0,     // JUN3P 2
  kEngineLoad = 1,       // JUN3P 1
  kGearPosition = 2,     // UD00 1
  kSteeringRadian = 3,   // GA00 1
  kClutchPosition = 4,   // UD00 2
  kLaunchLoad = 5,       // UD00 3
  kSineFrequency = 6,    // UD00 4 [Hz]
  kSteeringDegree = 7,   // VSIN0 1 output
  // Loaded from y[0] at each evaluation, and the one value here that is integrated.
  kSteeringAngle = 8,    // VSIN0 1 angle, the state [degree]
  kLateLoad = 9,         // UD00 5
  kLoadWindowed = 10,    // MUL00 1
  kLateClutch = 11,      // UD00 6
  kClutchWindowed = 12,  // MUL00 2
  kLoadWindow = 13,      // UD00 7
  kClutchWindow = 14,    // UD00 8
};

// Working values shared by the evaluation, the Jacobian column and the initial states. The
// Jacobian relies on what the last evaluation left here.
double variables[kVariableCount];

// Adjacent literals join into one string, so this piece lands between the data path and the
// component name. The entries must follow the order of Variable, since they are matched by index.
#define DRIVER_MODEL "@Driver_for_QELN_FMI_Cosim_BM."
const char* descriptions[kVariableCount] = {
    "1 JUN3P instance 2 Steering angle in [degree] Param_Id=1052 Data_Path=output" DRIVER_MODEL
    "ClutchAction",
    "1 JUN3P instance 1 Engine load [0-1] Param_Id=1049 Data_Path=output" DRIVER_MODEL "EngineLoad",
    "1 UD00 instance 1 Gear position Param_Id=925 Data_Path=output" DRIVER_MODEL "GearPosition",
    "1 GA00 instance 1 output from gain Param_Id=1149 Data_Path=output" DRIVER_MODEL "gain",
    "1 UD00 instance 2 clutch position Param_Id=953 Data_Path=output" DRIVER_MODEL
    "piecewiselinear",
    "1 UD00 instance 3 engine load Param_Id=981 Data_Path=output" DRIVER_MODEL "piecewiselinear_1",
    "1 UD00 instance 4 user defined duty cycle output Param_Id=1009 Data_Path=output" DRIVER_MODEL
    "signal03_6",
    "1 VSIN0 instance 1 Steering angle in [degree] Param_Id=1014 Data_Path=output" DRIVER_MODEL
    "SteeringAngle",
    "1 VSIN0 instance 1 angle [degree] Param_Id=1013 Data_Path=teta" DRIVER_MODEL "SteeringAngle",
    "1 UD00 instance 5 engine load Param_Id=1047 Data_Path=output" DRIVER_MODEL "piecewiselinear_2",
    "1 MUL00 instance 1 multiplied signal at port 2 Param_Id=1111 Data_Path=outp" DRIVER_MODEL
    "multiplication",
    "1 UD00 instance 6 engine load Param_Id=1081 Data_Path=output" DRIVER_MODEL "piecewiselinear_3",
    "1 MUL00 instance 2 multiplied signal at port 2 Param_Id=1114 Data_Path=outp" DRIVER_MODEL
    "multiplication_1",
    "1 UD00 instance 7 user defined duty cycle output Param_Id=1109 Data_Path=output" DRIVER_MODEL
    "piecewiselinear_4",
    "1 UD00 instance 8 user defined duty cycle output Param_Id=1143 Data_Path=output" DRIVER_MODEL
    "piecewiselinear_5",
};
#undef DRIVER_MODEL

// Names for the model description: component and short name.
const char* const variableNames[kVariableCount] = {
    "ClutchAction.output",      "EngineLoad.output",
    "GearPosition.output",      "gain.output",
    "piecewiselinear.output",   "piecewiselinear_1.output",
    "signal03_6.output",        "SteeringAngle.output",
    "SteeringAngle.teta",       "piecewiselinear_2.output",
    "multiplication.outp",      "piecewiselinear_3.output",
    "multiplication_1.outp",    "piecewiselinear_4.output",
    "piecewiselinear_5.output",
};

// Submodel instances in parameter-set order, with their slices of the parameter arrays.
enum Submodel {
  // This order governs the submodel names, the real offsets, the parameter infos, the texts and
  // the parameter names alike. The sine source stands between staged sources 4 and 5, so an
  // instance number does not translate directly into an index.
  kUd00_1,
  kUd00_2,
  kUd00_3,
  kUd00_4,
  kVsin0_1,
  kUd00_5,
  kUd00_6,
  kUd00_7,
  kUd00_8,
  kGa00_1
};
// MakeParameterNames splits these at " instance ", so that exact wording has to stay.
const char* const submodels[] = {
    "UD00 instance 1", "UD00 instance 2", "UD00 instance 3", "UD00 instance 4", "VSIN0 instance 1",
    "UD00 instance 5", "UD00 instance 6", "UD00 instance 7", "UD00 instance 8", "GA00 instance 1"};
constexpr int kSubmodelCount = 10;
// Each offset is the previous one plus that submodel's real count: staged sources advance by 25,
// but the sine source by 3, hence 100 is followed by 103. The gain takes the last slot, 203.
constexpr int kRealOffset[kSubmodelCount] = {0, 25, 50, 75, 100, 103, 128, 153, 178, 203};
// Four staged sources of 27 entries fill 0 to 107 and the sine source's reals 108 to 110, so its
// state entry is 111.
constexpr int kVsin0InitialAngle = 111;  // parameter index of the state entry

// Evaluated parameter values, laid out by kRealOffset. The submodels get pointers into this array,
// so a changed value is seen at the next call without any copying.
double reals[kRealCount];
int32_t integers[kIntegerCount];
// C++ allows no array of length zero, so there is one element, while the parameter set is told the
// count is 0.
char* texts[1];

// Stores of the staged sources (by instance number) and of the sine source.
double ud00RealStore[kStagedSources][kUd00RealStore];
// Indexed by instance number minus one, in contrast to the real parameters, which follow submodel
// order.
int ud00IntegerStore[kStagedSources][kUd00IntegerStore];
double vsin0RealStore[kVsin0RealStore];

// Lays out one record per parameter: for each submodel its reals, then the sine source's state or
// a staged source's two integers. The array index is kept apart from the entry number, because
// integers go to an array of their own. UD00 instance 2, for example, has entries 27 to 51 on
// reals 25 to 49 and entries 52 and 53 on integers 2 and 3. The order must match parameterTexts
// and MakeParameterNames, which are joined to it by position only.
constexpr std::array<ParamInfo, kParameterCount> MakeParameterInfos() {
  std::array<ParamInfo, kParameterCount> infos{};
  int entry = 0;
  int integer = 0;
  for (int s = 0; s < kSubmodelCount; ++s) {
    int realCount = s == kVsin0_1 ? kVsin0RealParameters : s == kGa00_1 ? 1 : kUd00RealParameters;
    for (int i = 0; i < realCount; ++i)
      infos[entry++] = {kParamReal, kParamFromTexts, kRealOffset[s] + i, -1, 0, s};
    if (s == kVsin0_1) {
      // Index 0 is the position among the states, of which there is just one.
      infos[entry++] = {kParamState, kParamFromTexts, 0, -1, 0, s};
    } else if (s != kGa00_1) {
      // The integer counter runs on across submodels, which gives instance n the pair starting at
      // 2 * (n - 1), as Ud00Integers expects.
      for (int i = 0; i < kUd00IntegerParameters; ++i)
        infos[entry++] = {kParamInteger, kParamFromTexts, integer++, -1, 0, s};
    }
  }
  return infos;
}
// The untouched compile-time layout, from which DriverModelResetStatics restores the working copy.
constexpr std::array<ParamInfo, kParameterCount> kInitialInfos = MakeParameterInfos();
// These two checks stop the build if a submodel's size changes without the offsets and counts
// being adapted: entry 111 must be the state and entry 220 must use real 203.
static_assert(kInitialInfos[kVsin0InitialAngle].type == kParamState);
static_assert(kInitialInfos[kParameterCount - 1].arrayIdx == kRealCount - 1);
// The parameter set points at this array, so a reset assigns into it and leaves the address as it
// is.
std::array<ParamInfo, kParameterCount> infos = kInitialInfos;

ParamSet parameterSet = {infos.data(), kParameterCount,
                         integers,     kIntegerCount,
                         reals,        kRealCount,
                         texts,        0,
                         nullptr,      0,
                         nullptr,      0,
                         nullptr,      0,
                         submodels};

// One value text per parameter-set entry: numbers, or expressions over the global
// parameters.
const char* const parameterTexts[kParameterCount] = {
    // UD00 instance 1: gear position
    "0.00000000000000e+00",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1",
    "2.00000000000000e+00",
    "2.00000000000000e+00",
    "Duration_2nd_gear__DRIVER_KORVIN_1",
    "3.00000000000000e+00",
    "3.00000000000000e+00",
    "Duration_3rd_gear__DRIVER_KORVIN_1",
    "4.00000000000000e+00",
    "4.00000000000000e+00",
    "Duration_4th_gear__DRIVER_KORVIN_1",
    "5.00000000000000e+00",
    "5.00000000000000e+00",
    "Duration_5th_gear__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "5",
    "1",
    // UD00 instance 2: clutch position
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "Tq_launch__DRIVER_KORVIN_1/Tqmax_clutch__DRIVER_KORVIN_1",
    "Duration_1st_gear__DRIVER_KORVIN_1/2",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1/2",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "shifting_time__DRIVER_KORVIN_1",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_2nd_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "shifting_time__DRIVER_KORVIN_1",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_3rd_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "shifting_time__DRIVER_KORVIN_1",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_4th_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "8",
    "1",
    // UD00 instance 3: engine load
    "0.00000000000000e+00",
    "Throttle_launch__DRIVER_KORVIN_1",
    "Throttle_launch__DRIVER_KORVIN_1",
    "Duration_1st_gear__DRIVER_KORVIN_1/2",
    "Throttle_position__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Duration_1st_gear__DRIVER_KORVIN_1/2",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "shifting_time__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Duration_2nd_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "shifting_time__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Duration_3rd_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "shifting_time__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Duration_4th_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "8",
    "1",
    // UD00 instance 4: frequency of the steering sine [Hz]
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "5.00000000000000e+00",
    "7.00000000000000e-01",
    "7.00000000000000e-01",
    "(3/4)/0.7",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "5.00000000000000e-01",
    "7.00000000000000e-01",
    "7.00000000000000e-01",
    "(1/4)/0.7",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "8",
    "1",
    // VSIN0 instance 1: offset, amplitude, phase [degree]; initial angle [degree]
    "0.00000000000000e+00",
    "Thetamax_steering__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+000",
    // UD00 instance 5: engine load after the launch phase
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1+Duration_2nd_gear__DRIVER_KORVIN_1+Duration_3rd_gear__DRIVER_KORVIN_1+Duration_4th_gear__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "Throttle_shifting__DRIVER_KORVIN_1",
    "shifting_time__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Throttle_position__DRIVER_KORVIN_1",
    "Duration_5th_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "3",
    "1",
    // UD00 instance 6: clutch after the launch phase
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1+Duration_2nd_gear__DRIVER_KORVIN_1+Duration_3rd_gear__DRIVER_KORVIN_1+Duration_4th_gear__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "shifting_time__DRIVER_KORVIN_1",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_5th_gear__DRIVER_KORVIN_1-shifting_time__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "3",
    "1",
    // UD00 instance 7: launch-phase window for the engine load
    "0.00000000000000e+00",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1+Duration_2nd_gear__DRIVER_KORVIN_1+Duration_3rd_gear__DRIVER_KORVIN_1+Duration_4th_gear__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "2",
    "1",
    // UD00 instance 8: launch-phase window for the clutch
    "0.00000000000000e+00",
    "1.00000000000000e+00",
    "1.00000000000000e+00",
    "Duration_1st_gear__DRIVER_KORVIN_1+Duration_2nd_gear__DRIVER_KORVIN_1+Duration_3rd_gear__DRIVER_KORVIN_1+Duration_4th_gear__DRIVER_KORVIN_1",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "0.00000000000000e+00",
    "0.00000000000000e+00",
    "1.00000000000000e+06",
    "2",
    "1",
    // GA00 instance 1: gain, degree to radian
    "pi/180",
};

// "UD00_1.stage3.duration" and the like, for the model description: in fixed buffers, which no
// exit function destroys, as the names are read until the library goes.
constexpr size_t kParameterNameSize = 48;
using ParameterNameTexts = std::array<std::array<char, kParameterNameSize>, kParameterCount>;
// Walks the submodels in the same order as MakeParameterInfos and adds the names in the same order
// within each, so that name i belongs to entry i. "UD00 instance 3" becomes the owner "UD00_3",
// and its seventh real is "UD00_3.stage2.duration".
ParameterNameTexts MakeParameterNames() {
  ParameterNameTexts texts{};
  size_t n = 0;
  const auto add = [&](const std::string& name) {
    // Names beyond the array are dropped, and one of 48 characters or more would be cut to 47 plus
    // the terminator.
    if (n < texts.size()) std::snprintf(texts[n++].data(), kParameterNameSize, "%s", name.c_str());
  };
  for (int s = 0; s < kSubmodelCount; ++s) {
    const std::string submodel = submodels[s];
    const size_t instance = submodel.find(" instance ");
    // The 10 is the length of " instance " with both blanks, so what is appended is the bare
    // instance number.
    const std::string owner =
        submodel.substr(0, instance).append("_").append(submodel, instance + 10);
    if (s == kVsin0_1) {
      for (const char* p : {"offset", "amplitude", "phase", "teta"}) add(owner + "." + p);
    } else if (s == kGa00_1) {
      add(owner + ".gain");
    } else {
      // The start time and eight stages of three values make the 25 reals; the two integers follow
      // them. All eight stages are named even where a source is set to use fewer.
      add(owner + ".start_time");
      for (int k = 1; k <= 8; ++k)
        for (const char* p : {"start_value", "end_value", "duration"})
          add(owner + ".stage" + std::to_string(k) + "." + p);
      add(owner + ".number_of_stages");
      add(owner + ".cyclic");
    }
  }
  return texts;
}
// Must be defined before parameterNames: objects in one source file are initialised in order of
// definition, and the pointers below lead into these buffers.
const ParameterNameTexts parameterNameTexts = MakeParameterNames();
const std::array<const char*, kParameterCount> parameterNames = [] {
  std::array<const char*, kParameterCount> names{};
  for (int i = 0; i < kParameterCount; ++i)
    names[i] = parameterNameTexts[static_cast<size_t>(i)].data();
  return names;
}();

struct GlobalParameterDefault {
  const char* name;
  const char* text;
};
// These names occur in the expressions of parameterTexts, so a renamed parameter has to change in
// both places. With the defaults the first four gears last 3 + 4 + 4 + 5 = 16, which is where the
// late sources take over from the windowed ones.
constexpr GlobalParameterDefault kGlobalParameters[] = {
    {"Duration_1st_gear__DRIVER_KORVIN_1", "3.00000000000000e+00"},
    {"Duration_2nd_gear__DRIVER_KORVIN_1", "4.00000000000000e+00"},
    {"Duration_3rd_gear__DRIVER_KORVIN_1", "4.00000000000000e+00"},
    {"Duration_4th_gear__DRIVER_KORVIN_1", "5.00000000000000e+00"},
    {"Duration_5th_gear__DRIVER_KORVIN_1", "5.00000000000000e+01"},
    {"Tqmax_clutch__DRIVER_KORVIN_1", "1.00000000000000e+03"},
    {"Tq_launch__DRIVER_KORVIN_1", "4.00000000000000e+01"},
    {"shifting_time__DRIVER_KORVIN_1", "5.00000000000000e-01"},
    {"Throttle_launch__DRIVER_KORVIN_1", "1.00000000000000e-01"},
    {"Throttle_position__DRIVER_KORVIN_1", "5.00000000000000e-01"},
    {"Throttle_shifting__DRIVER_KORVIN_1", "2.00000000000000e-02"},
    {"Thetamax_steering__DRIVER_KORVIN_1", "4.50000000000000e+01"},
};

// Addresses of the discontinuity record's mode and flag words, fetched on the first
// evaluation of every run.
int* disconMode = nullptr;
// Null until the first evaluation and again after a reset; BeforeSubmodel writes through both
// without a test, so the fetch must come first.
int* disconFlag = nullptr;

// The instance-number int every submodel call receives.
int instanceNumber = 0;

// Skips the sine source's place in the submodel order: instance 4 uses offset index 3, which is
// 75, and instance 5 uses index 5, which is 103. Instance numbers run from 1 to 8.
double* Ud00Reals(int instance) {
  return reals + kRealOffset[instance <= 4 ? instance - 1 : instance];
}
// No skip is needed here, since only the staged sources have integers: instance 5 has elements 8
// and 9.
int32_t* Ud00Integers(int instance) { return integers + 2 * (instance - 1); }
double* const vsin0Reals = reals + kRealOffset[kVsin0_1];
// A reference into the array and not a copy, so it follows later changes of the parameter.
const double& gain = reals[kRealOffset[kGa00_1]];

// One evaluation's discontinuity bookkeeping: the entry flag, the running status and the
// one-shot panic record passed to every check.
struct Evaluation {
  GlobalSystem* system;
  int* flag;
  // The caller's flag as it was on entry, kept because *flag itself can change while the
  // evaluation runs.
  int entry;
  // Carried from block to block: each staged source gets its address, and Check refreshes it from
  // the discontinuity record while it is below 3.
  int current;
  int panicRecorded;

  // Puts the running status into both shared words before a block runs, so that the block does not
  // start from what the previous one left there. Every call of a submodel needs this before it and
  // Check after it.
  void BeforeSubmodel() { *disconMode = *disconFlag = current; }
  // Reads *flag afresh, as the helpers receive the pointer. A value of 5 leads to the perturbation
  // of a variable; otherwise the discontinuity check runs, but only if the evaluation was not
  // entered with 5. When it was entered with 5 and the flag has since changed, neither happens.
  void Check(const char* code, int instance) {
    if (current < 3) current = GetDisconFlag();
    if (*flag == 5)
      LAPerturbVariable(system, flag);
    else if (entry != 5)
      CheckSubmodelDisconFlag(system, flag, &current, &entry, code, instance, &panicRecorded);
  }
  // An inline block's result: only the perturbation test.
  void Inline() {
    if (*flag == 5) LAPerturbVariable(system, flag);
  }
};

// Runs one staged source between BeforeSubmodel and Check. The instance number picks the parameter
// slices and stores, while the caller names the variable that receives the output.
void StagedSource(Evaluation& e, int instance, int variable, const double* t) {
  instanceNumber = instance;
  e.BeforeSubmodel();
  ud00_(&instanceNumber, &variables[variable], Ud00Reals(instance), Ud00Integers(instance),
        ud00RealStore[instance - 1], ud00IntegerStore[instance - 1], &e.current, t);
  e.Check("UD00", instance);
}

// Reads the frequency and the angle from variables, so both must be up to date before the call; it
// writes the output in degrees and the derivative of the angle to ydot[0]. It leaves the
// discontinuity bookkeeping to the caller, which lets the Jacobian use it without any.
void SineSource(double* ydot) {
  instanceNumber = 1;
  vsin0_(&instanceNumber, &variables[kSteeringDegree], &variables[kSineFrequency],
         &variables[kSteeringAngle], &ydot[0], vsin0Reals, vsin0RealStore);
}

}  // namespace

// Hands out the addresses of the arrays above, with texts, names and parameter records tied
// together by index alone.
ModelStaticDataRecord ModelStaticData = {variables,
                                         kVariableCount,
                                         descriptions,
                                         kVariableCount,
                                         parameterTexts,
                                         &parameterSet,
                                         nullptr,
                                         0,
                                         variableNames,
                                         parameterNames.data(),
                                         {}};

// The parameter texts are expressions over these names, so the names have to be declared before
// the texts can be evaluated.
void DriverDeclareGlobalParameters(GlobalSystem* system, char* message) {
  for (const GlobalParameterDefault& p : kGlobalParameters)
    DeclareGlobalParam(system, p.name, p.text, kGPReal, message);
}

void DriverRegisterEmbeddedFiles() { RegisterEmbeddedUnitsFile(); }

// Computes the outputs and the state derivative for one time and state. The state goes into
// variables first, then the sources run, then the products, gain and sums built on them, and the
// first four variables are copied out at the end. Each block is followed by its check, so a new
// block needs its own check directly after it.
void DriverModelEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag) {
  // Comes first because many helpers used below take no system argument.
  SetGlobalSystem(system);
  Evaluation e{system, flag, *flag, *flag, 0};
  // The null test covers the evaluation after a reset, when the pointers have been dropped.
  if (system->firstCall || !disconMode) GetDisconFlagPointers(&disconMode, &disconFlag);
  TestPanicStepReduction();
  // A stabilizing run evaluates at one fixed time. t is a local copy, so replacing it here does
  // not reach the caller.
  if (isstabrun())
    t = system->simOptions->stabilizingTime;
  else if (*flag == 2)
    DropDisconMessagesAfter(t);
  SetDisconTime(t);
  // Placed after SetDisconTime on purpose of order: with held inputs the sources see the start
  // time, while the discontinuity record keeps the time set above.
  if (holdinputs()) t = GetStartTime();
  variables[kSteeringAngle] = y[0];

  e.BeforeSubmodel();
  // Treated like a submodel, with the same status set before it and the same check after it.
  ReportStepEndEvent(&system->integrationEndTime);
  e.Check("_Cosimulation", 1);

  StagedSource(e, 1, kGearPosition, &t);
  // With the defaults the clutch position is 40 / 1000 = 0.04 for the first 1.5, then 1 for 1.5,
  // and from there 0 for 0.5 at each gear change and 1 for the rest of the gear. Its eight stages
  // add up to 16, the end of the fourth gear.
  StagedSource(e, 2, kClutchPosition, &t);
  StagedSource(e, 3, kLaunchLoad, &t);
  // Must run before the sine source, which reads this frequency. The schedule is 0 for 5, then 0.7
  // Hz for (3/4)/0.7, about 1.071, which is three quarters of a period; after 0.5 at zero
  // frequency, (1/4)/0.7, about 0.357, completes the period.
  StagedSource(e, 4, kSineFrequency, &t);
  e.BeforeSubmodel();
  SineSource(ydot);
  e.Check("VSIN0", 1);
  StagedSource(e, 5, kLateLoad, &t);
  StagedSource(e, 6, kLateClutch, &t);
  StagedSource(e, 7, kLoadWindow, &t);
  // Needs sources 3 and 7 from this same evaluation. The window is 1 up to time 16 and 0
  // afterwards, so the launch schedule no longer reaches the output once its stages are over.
  variables[kLoadWindowed] = variables[kLoadWindow] * variables[kLaunchLoad];
  e.Inline();
  StagedSource(e, 8, kClutchWindow, &t);
  // At the default amplitude of 45 degrees this peaks at about 0.785 radian.
  variables[kSteeringRadian] = gain * variables[kSteeringDegree];
  e.Inline();
  // The two parts do not overlap: the late source is 0 up to time 16 and the windowed one 0 after
  // it. At time 1 the sum is 0 + 1 * 0.1 = 0.1, and at time 17 it is 0.5 + 0 = 0.5.
  variables[kEngineLoad] = variables[kLateLoad] + variables[kLoadWindowed];
  e.Inline();
  variables[kClutchWindowed] = variables[kClutchWindow] * variables[kClutchPosition];
  e.Inline();
  // Same switch-over as for the load: 0.04 at time 1, 0 at time 16.2 during the shift, and 1 at
  // time 17.
  variables[kClutchAction] = variables[kLateClutch] + variables[kClutchWindowed];
  e.Inline();

  for (int i = 0; i < 4; ++i) system->outputs[i] = variables[i];
  // The sine source received the angle by address, so the value held in variables is the one
  // written back to the state, and only when the flag is 0.
  if (*flag == 0) AssignStateValue(&y[0], variables[kSteeringAngle]);
  MaskDisabledDerivatives(ydot, 1);
  CountFunctionEvaluation(system);
  // Cleared last, so that everything called during the first evaluation still finds it set.
  system->firstCall = 0;
}

// Recomputes only ydot for a state the caller has already altered in y. The frequency comes from
// the last full evaluation, so DriverModelEvaluate must have run before. For any column but 0 ydot
// is left as it was.
int64_t DriverModelJacobianColumn(GlobalSystem* system, double* ydot, double* y, double t,
                                  int column) {
  SetDisconTime(t);
  // SineSource overwrites the output and the angle, so all variables are saved here and put back
  // below; vPrevious must have room for all 15 values.
  std::memcpy(system->vPrevious, variables, sizeof variables);
  // Only the sine source depends on the state.
  if (column == 0) {
    variables[kSteeringAngle] = y[0];
    SineSource(ydot);
  }
  std::memcpy(variables, system->vPrevious, sizeof variables);
  CountFunctionEvaluation(system);
  return 1;
}

void DriverModelPreInitializeSubmodels(GlobalSystem*, double*) {}

// Runs each block's initialisation in the order in which DriverModelEvaluate runs the blocks of
// the first product, sine and staged sources, with parameters that must already be evaluated. The
// instance number is set anew before each group, because the lambda leaves the last staged
// source's number in it.
void DriverModelInitializeSubmodels(GlobalSystem*, double* y) {
  auto stagedInit = [](int instance) {
    instanceNumber = instance;
    ud00in_(&instanceNumber, Ud00Reals(instance), Ud00Integers(instance),
            ud00RealStore[instance - 1], ud00IntegerStore[instance - 1]);
  };
  for (int instance = 1; instance <= 4; ++instance) stagedInit(instance);
  instanceNumber = 1;
  // Receives y as well, since the sine source is the one block that has a state.
  vsin0in_(&instanceNumber, vsin0Reals, vsin0RealStore, y);
  for (int instance = 5; instance <= 7; ++instance) stagedInit(instance);
  instanceNumber = 1;
  mul00in_(&instanceNumber);
  stagedInit(8);
  instanceNumber = 1;
  ga00in_(&instanceNumber, &reals[kRealOffset[kGa00_1]]);
  jun3pin_(&instanceNumber);
  instanceNumber = 2;
  mul00in_(&instanceNumber);
  jun3pin_(&instanceNumber);
}

// In these two kinds of run the angle held in variables replaces the start value in y[0], so
// variables must already contain the value to continue from. In other runs y is left alone.
void DriverModelInitialStates(GlobalSystem* system) {
  if (isconrun() || isusefinval()) AssignStateValue(&system->y[0], variables[kSteeringAngle]);
}

void DriverModelLockedStates(GlobalSystem* system) {
  // One entry per state, and 0 marks it as not locked. A failure is reported on stderr but does
  // not stop the run.
  const int unlocked[1] = {0};
  if (SetLockedStates(system, 1, unlocked) != 0)
    KorFprintf(stderr, "Failed to set the locked states status.\n");
}

void DriverModelTerminateSubmodels() {}

// Brings the single static copies back to their loaded state, since the next instance uses the
// same memory. Anything new that a run changes must be added here. The instance number needs no
// reset, because it is set before every submodel call.
void DriverModelResetStatics() {
  std::memset(ud00RealStore, 0, sizeof ud00RealStore);
  std::memset(ud00IntegerStore, 0, sizeof ud00IntegerStore);
  std::memset(vsin0RealStore, 0, sizeof vsin0RealStore);
  // What the run changed besides the stores, so that a later instance starts as loaded.
  std::memset(variables, 0, sizeof variables);
  // The parameters go back to zero as well, so they have to be evaluated again before the
  // submodels are initialised.
  std::memset(reals, 0, sizeof reals);
  std::memset(integers, 0, sizeof integers);
  infos = kInitialInfos;
  FreeParamSetStrings(&parameterSet);
  // Forces the next evaluation to fetch the addresses again instead of writing through those of
  // the finished run.
  disconMode = disconFlag = nullptr;
  ModelStaticData.view = {};
}
