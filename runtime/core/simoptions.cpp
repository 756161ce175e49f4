/*
 * Holds the options of a system in one SimOptions record and translates between it and the smaller
 * groups a caller sets or reads: solver, run, flags, auxiliary. Both readers parse into local
 * arrays and hand them to StoreSimOptionValues only when all eighteen values were read, so a
 * failed read leaves the record as it was. Several setters share the runType word, and each
 * changes only its own bits. SetSimOptionsTolerances derives absTolerance and relTolerance from
 * tolerance and errorType; no other function here calls it, so it has to run again after either of
 * these changes.
 */
#include "simoptions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kormemory.h"

namespace {

// The argument bit may be a mask of several bits, which are then set or cleared together; the
// remaining bits of the word keep their values.
void SetBit(int32_t* word, int32_t bit, bool on) {
  if (on)
    *word |= bit;
  else
    *word &= ~bit;
}

// Switches of the option word, by code.
enum class Target {
  OutputAtDisc,
  RunType,
  StartOptions,
  MaxStepFromPrint,
  StateProtection,
  OutputOptions
};
// The code is a single bit of SimOptionPair::optionWord and also the code argument of
// SetSimOptionFlagByCode.
struct OptionCode {
  int32_t code;
  Target target;
  int32_t bit;  // bit of the target word; 0 for a whole-word switch
};
// Codes and target bits do not run in step: 256 stands for bit 4 of outputOptions and 512 for bit
// 2. An option word of 258 (256 + 2) thus turns on outputOptions bit 4 and KOR_RUN_HOLD_INPUTS.
constexpr OptionCode kOptionCodes[] = {
    {1, Target::OutputAtDisc, 0},
    {2, Target::RunType, KOR_RUN_HOLD_INPUTS},
    {4, Target::StartOptions, 1},
    {8, Target::StartOptions, 2},
    {16, Target::MaxStepFromPrint, 0},
    {32, Target::StateProtection, 0},
    {64, Target::RunType, KOR_RUN_FULL_JACOBIAN},
    {128, Target::OutputOptions, 1},
    {256, Target::OutputOptions, 4},
    {512, Target::OutputOptions, 2},
};

int32_t* TargetWord(SimOptions* options, Target target) {
  switch (target) {
    case Target::OutputAtDisc:
      return &options->outputAtDiscontinuities;
    case Target::RunType:
      return &options->runType;
    case Target::StartOptions:
      return &options->startOptions;
    case Target::MaxStepFromPrint:
      return &options->maxStepFromPrint;
    case Target::StateProtection:
      return &options->stateProtection;
    case Target::OutputOptions:
      return &options->outputOptions;
  }
  // Reached only by a value without a case above. Callers dereference the result unchecked, so a
  // new Target needs its own case here.
  return nullptr;
}

void ApplyOptionCode(SimOptions* options, const OptionCode& entry, bool on) {
  int32_t* word = TargetWord(options, entry.target);
  if (entry.bit)
    SetBit(word, entry.bit, on);
  else
    *word = on ? 1 : 0;
}

// Any nonzero value of a whole-word switch counts as on. A maxStepFromPrint of 5 from the option
// line reads as on, and becomes 1 once ApplyOptionCode writes it back.
bool OptionCodeOn(const SimOptions* options, const OptionCode& entry) {
  // The cast only lets both directions share TargetWord; the word is read, not written.
  int32_t word = *TargetWord(const_cast<SimOptions*>(options), entry.target);
  return entry.bit ? (word & entry.bit) != 0 : word != 0;
}

// The order is given as a real; its fraction is dropped, and a value no int can hold
// is clipped instead of converted out of range.
int32_t TruncateToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  // Written as a difference because 2147483648 does not fit an int literal.
  if (value <= -2147483648.0) return -2147483647 - 1;
  // Rounds toward zero: 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int32_t>(value);
}

}  // namespace

SimOptions* CreateSImOptions() {
  return static_cast<SimOptions*>(KorCalloc(1, sizeof(SimOptions), "CreateSImOptions"));
}

// Leaves stabilizingTime, absTolerance, relTolerance and resultsOff untouched, as the option lines
// do not carry them.
void StoreSimOptionValues(SimOptions* options, const double r[8], const int i[10]) {
  options->startTime = r[0];
  options->finalTime = r[1];
  options->printInterval = r[2];
  options->maxStep = r[3];
  options->tolerance = r[4];
  options->fixedStepSize = r[5];
  options->fixedStepOrder = TruncateToInt(r[6]);
  options->auxiliaryValue = r[7];
  options->errorType = i[0];
  options->messageMode = i[1];
  options->outputAtDiscontinuities = i[2];
  options->runStatistics = i[3];
  options->runType = i[4];
  // Two bits of the run type are also kept as separate words. For i[4] = 104 (64 + 32 + 8)
  // fixedStepSolver is 1 and adamsBashforth 0; for 40 (32 + 8) both are 1.
  options->fixedStepSolver = (i[4] & KOR_RUN_FIXED_STEP) ? 1 : 0;
  options->adamsBashforth = (i[4] & KOR_RUN_RUNGE_KUTTA) ? 0 : 1;
  options->maxStepFromPrint = i[5];
  options->startOptions = i[6];
  options->stateProtection = i[7];
  options->outputOptions = i[8];
  options->auxiliaryFlag = i[9];
}

int ReadSimOptionsFromStrings(SimOptions* options, const char* const* lines, int lineCount) {
  if (!options || !lines || lineCount < 2 || !lines[0] || !lines[1]) return 0;
  double r[8];
  int i[10];
  // sscanf returns the number of values converted, so a short or malformed line is refused, while
  // text after the eighth value goes unnoticed.
  if (std::sscanf(lines[0], "%le %le %le %le %le %le %le %le", &r[0], &r[1], &r[2], &r[3], &r[4],
                  &r[5], &r[6], &r[7]) != 8)
    return 0;
  if (std::sscanf(lines[1], "%d %d %d %d %d %d %d %d %d %d", &i[0], &i[1], &i[2], &i[3], &i[4],
                  &i[5], &i[6], &i[7], &i[8], &i[9]) != 10)
    return 0;
  StoreSimOptionValues(options, r, i);
  return 1;
}

int ReadSimOptionsFile(SimOptions* options, const char* path, char* message, size_t messageSize) {
  // Returns 0 so that a failing branch can report and return in one statement. Each format must
  // hold exactly one %s, for the path.
  auto report = [&](const char* format) {
    if (message && messageSize > 0) std::snprintf(message, messageSize, format, path ? path : "");
    return 0;
  };
  if (!options || !path) return report("Unable to open file %s\n");
  FILE* file = std::fopen(path, "r");
  if (!file) return report("Unable to open file %s\n");
  double r[8];
  int i[10];
  bool ok = true;
  // fscanf skips line ends like blanks, so the eighteen values need not keep the two-line layout.
  // After the first failure ok stops this loop and keeps the next from starting.
  for (int k = 0; k < 8 && ok; ++k) ok = std::fscanf(file, "%le", &r[k]) == 1;
  for (int k = 0; k < 10 && ok; ++k) ok = std::fscanf(file, "%d", &i[k]) == 1;
  // Closed before ok is tested, so that both outcomes release the file.
  std::fclose(file);
  if (!ok) return report("Unable to read file %s\n");
  StoreSimOptionValues(options, r, i);
  return 1;
}

// With a tolerance of 1e-4, error type 0 gives 1e-4 for both, type 1 gives 1e-16 absolute and 1e-4
// relative, and type 2 gives 1e-4 absolute and 0 relative. An unknown type is treated as absolute.
void SetSimOptionsTolerances(SimOptions* options) {
  switch (options->errorType) {
    case 0:
      options->absTolerance = options->relTolerance = options->tolerance;
      break;
    case 1:
      options->absTolerance = 1e-16;
      options->relTolerance = options->tolerance;
      break;
    default:
      options->absTolerance = options->tolerance;
      options->relTolerance = 0;
  }
}

// The step goes to fixedStepSize or maxStep depending on the kind of solver. Values of the other
// kind stay in the record and are found again after switching back.
void SetSimOptionsSolver(SimOptions* options, const SolverSettings* settings) {
  if (settings->isFixedStep) {
    SetBit(&options->runType, KOR_RUN_FIXED_STEP, true);
    options->fixedStepSize = settings->step;
    options->fixedStepOrder = settings->order;
    options->adamsBashforth = settings->adamsBashforth;
  } else {
    SetBit(&options->runType, KOR_RUN_FIXED_STEP, false);
    options->maxStep = settings->step;
    options->tolerance = settings->tolerance;
    options->errorType = settings->errorType;
  }
}

void GetSimOptionsSolver(const SimOptions* options, SolverSettings* settings) {
  // Fields that do not apply to the solver kind are thereby returned as 0.
  std::memset(settings, 0, sizeof *settings);
  settings->isFixedStep = (options->runType & KOR_RUN_FIXED_STEP) ? 1 : 0;
  if (settings->isFixedStep) {
    settings->step = options->fixedStepSize;
    settings->order = options->fixedStepOrder;
    settings->adamsBashforth = options->adamsBashforth;
  } else {
    settings->step = options->maxStep;
    settings->tolerance = options->tolerance;
    settings->errorType = options->errorType;
  }
}

void SetSimOptionsRun(SimOptions* options, const RunSettings* settings) {
  options->startTime = settings->startTime;
  options->finalTime = settings->finalTime;
  options->printInterval = settings->printInterval;
  // KOR_SETTING_ bits belong to RunSettings::bits and KOR_RUN_ bits to runType. A setting bit that
  // is absent clears its option, so the caller passes the complete set.
  SetBit(&options->runType, KOR_RUN_CONTINUATION, settings->bits & KOR_SETTING_CONTINUATION);
  SetBit(&options->runType, KOR_RUN_OLD_FINAL_VALUES,
         settings->bits & KOR_SETTING_OLD_FINAL_VALUES);
  options->messageMode = (settings->bits & KOR_SETTING_PROGRESS) ? 0 : 2;
  options->runStatistics = (settings->bits & KOR_SETTING_RUN_STATISTICS) ? 1 : 0;
}

void GetSimOptionsRun(const SimOptions* options, RunSettings* settings) {
  settings->startTime = options->startTime;
  settings->finalTime = options->finalTime;
  settings->printInterval = options->printInterval;
  int32_t bits = 0;
  if (options->runType & KOR_RUN_CONTINUATION) bits |= KOR_SETTING_CONTINUATION;
  if (options->runType & KOR_RUN_OLD_FINAL_VALUES) bits |= KOR_SETTING_OLD_FINAL_VALUES;
  // Any mode but 2 counts as progress. A messageMode of 1 therefore comes back as 0 after a get
  // followed by a set.
  if (options->messageMode != 2) bits |= KOR_SETTING_PROGRESS;
  if (options->runStatistics) bits |= KOR_SETTING_RUN_STATISTICS;
  settings->bits = bits;
}

void SetSimOptionsFlags(SimOptions* options, const SimOptionPair* pair) {
  switch (pair->runTypeNumber) {
    case 1:
      SetBit(&options->runType, KOR_RUN_STABILIZING, true);
      SetBit(&options->runType, KOR_RUN_DYNAMIC, false);
      break;
    case 2:
      SetBit(&options->runType, KOR_RUN_STABILIZING, false);
      SetBit(&options->runType, KOR_RUN_DYNAMIC, true);
      break;
    case 3:
      SetBit(&options->runType, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC, true);
      break;
    default:
      break;
  }
  // Assigns every switch in the table, so a code missing from optionWord is turned off. To change
  // a single one, use SetSimOptionFlagByCode.
  for (const OptionCode& entry : kOptionCodes)
    ApplyOptionCode(options, entry, (pair->optionWord & entry.code) != 0);
}

void GetSimOptionsFlags(const SimOptions* options, SimOptionPair* pair) {
  // Stabilizing is 4 and dynamic 8, so the shift by two yields the numbers SetSimOptionsFlags
  // takes: 12 gives 3. With neither bit set the result is 0, which that setter takes as unchanged.
  pair->runTypeNumber = (options->runType & (KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC)) >> 2;
  int32_t word = 0;
  for (const OptionCode& entry : kOptionCodes)
    if (OptionCodeOn(options, entry)) word |= entry.code;
  pair->optionWord = word;
}

// The codes are those of the KOR_SETTING_ bits, not of the option word: 1 is continuation here but
// output at discontinuities in SetSimOptionFlagByCode. Returns 1 for an unknown code and changes
// nothing.
int SetSimOptionByCode(SimOptions* options, int code, int flag) {
  switch (code) {
    case 1:
      SetBit(&options->runType, KOR_RUN_CONTINUATION, flag != 0);
      return 0;
    case 2:
      SetBit(&options->runType, KOR_RUN_OLD_FINAL_VALUES, flag != 0);
      return 0;
    case 4:
      options->messageMode = flag ? 0 : 2;
      return 0;
    case 8:
      options->runStatistics = flag ? 1 : 0;
      return 0;
    default:
      return 1;
  }
}

// Takes one code at a time; a sum such as 3 matches no entry and returns 1.
int SetSimOptionFlagByCode(SimOptions* options, int code, int flag) {
  for (const OptionCode& entry : kOptionCodes)
    if (entry.code == code) {
      ApplyOptionCode(options, entry, flag != 0);
      return 0;
    }
  return 1;
}

void SetSimOptionsAuxiliary(SimOptions* options, const AuxiliaryPair* pair) {
  options->auxiliaryFlag = (pair->flags & 1) ? 1 : 0;
  options->auxiliaryValue = pair->value;
}

int SetSimOptionsAuxiliaryFlag(SimOptions* options, int code, int flag) {
  if (code != 1) return 1;
  options->auxiliaryFlag = flag ? 1 : 0;
  return 0;
}
