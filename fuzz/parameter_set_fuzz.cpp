// A parameter file for a set of every kind of entry, one value text a line, evaluated with
// the global parameters of the system.
#include <cstdint>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "global_params.h"
#include "korsystem.h"
#include "set_parameter.h"

namespace {

void ReadSet(const char* path) {
  GlobalSystem* system = GetGlobalSystem();
  char message[KOR_PARAM_MESSAGE_SIZE] = "";
  // The three globals are declared and evaluated before the file is read, so that its value texts
  // can refer to gain, teeth and label with their values known.
  DeclareGlobalParam(system, "gain", "2.5", 1, message);
  DeclareGlobalParam(system, "teeth", "7", 2, message);
  DeclareGlobalParam(system, "label", "rack", 3, message);
  EvaluateGlobalParams(system, 0, message);

  // The third column must stay inside the array that the entry's kind writes to: 0 and 1 for the
  // two-element integers, reals and texts, 2 among the system's 12 variables, 1 among its 3
  // states. The last column stays below the three submodel names.
  ParamInfo infos[] = {
      // type, mode, arrayIdx, valueReference, category, submodelIndex
      {kParamInteger, kParamFromTexts, 0, -1, 0, 0},
      {kParamReal, kParamFromTexts, 0, -1, 0, 0},
      {kParamText, kParamFromTexts, 0, -1, 0, 1},
      {kParamVariable, kParamFromTexts, 2, 7, 2, 1},
      {kParamReal, kParamSetOutside, 1, -1, 0, 1},
      {kParamState, kParamFromTexts, 1, 9, 1, 2},
      {kParamDiscreteState, kParamFromTexts, 0, 11, 1, 2},
      {kParamInteger, kParamFromTexts, 1, -1, 0, 2},
      {kParamText, kParamFromTexts, 1, -1, 0, 2},
  };
  int32_t integers[2] = {};
  double reals[2] = {};
  char* texts[2] = {};
  const char* submodels[] = {"MAS001", "SIG002", "RACK03"};
  // The initialisers go by position, each array followed by its length; a length larger than its
  // array would let the reader write past the end.
  ParamSet set = {infos,
                  static_cast<int32_t>(std::size(infos)),
                  integers,
                  2,
                  reals,
                  2,
                  texts,
                  2,
                  system->v,
                  system->nVars,
                  system->y,
                  system->nStates,
                  system->discrete,
                  system->nDiscrete,
                  submodels};
  int status = ReadParameterFile(path, &set, message);
  // A refused file is a valid outcome, but a status outside these three is a finding.
  FUZZ_CHECK(status == kParamOk || status == kParamReadError || status == kParamBadValue);
  char text[256];
  // The error text is asked for after success too, so every status passes through it.
  GetParameterErrorText(status, text, sizeof text, "fuzz");
  // Runs whatever the status was, so texts stored before a bad line are released as well.
  FreeParamSetStrings(&set);
}

}  // namespace

int FuzzParameterSet(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("parameters.txt", data, size);
  FuzzRun([&] { ReadSet(path.c_str()); });
  return 0;
}
