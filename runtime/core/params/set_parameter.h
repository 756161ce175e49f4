// Access to the generated model's static parameter set: typed reads and writes by
// parameter index, the marking of parameters set from outside, filling the set from
// value texts or a parameter file, and the texts of the status codes.
//
// A generated model declares its set as static tables, for example
//
//     static ParamInfo infos[] = {
//         // type, mode, arrayIdx, valueReference, category, submodelIndex
//         {kParamReal, 1, 0, -1, 0, 0}, {kParamInteger, 1, 0, -1, 0, 0},
//         {kParamText, 1, 0, -1, 0, 1}, {kParamState, 1, 0, 0, 1, 1}, ...};
//     static int32_t integers[1];
//     static double reals[1];
//     static char* texts[1];           // null at load; the set owns what is stored
//     static const char* submodels[] = {"MAS001", "SIG002"};
//     static ParamSet set = {infos, N, integers, 1, reals, 1, texts, 1,
//                            nullptr, 0, nullptr, 0, nullptr, 0, submodels};
//
// and the export layer points varArray, stateVarArray and discreteStateVarArray at the
// system's v, y and discrete with their sizes. Every operation returns a status code.
#pragma once

#include <cstdint>

enum ParamType : int32_t {
  kParamInteger = 0,
  kParamReal = 1,
  kParamText = 2,
  kParamVariable = 3,       // initial value of a model variable
  kParamState = 4,          // initial state value
  kParamDiscreteState = 5,  // initial discrete-state value
};

// Modes of an entry.
constexpr int32_t kParamFromTexts = 1;   // set from the value texts or the file
constexpr int32_t kParamSetOutside = 2;  // set from outside; texts and file leave it

// Status codes.
constexpr int kParamOk = 1;
constexpr int kParamCannotOpen = -1;
constexpr int kParamReadError = -2;
constexpr int kParamBadIndex = -3;
constexpr int kParamBadType = -4;
constexpr int kParamBadValue = -5;

// Message buffers of the bulk readers hold at least this many bytes.
constexpr int KOR_PARAM_MESSAGE_SIZE = 2048;

struct ParamInfo {
  int32_t type;            // ParamType
  int32_t mode;            // kParamFromTexts or kParamSetOutside
  int32_t arrayIdx;        // index into the array of its type
  int32_t valueReference;  // -1 for plain parameters
  int32_t category;        // kind of entry for the caller
  int32_t submodelIndex;   // into submodelNames
};

struct ParamSet {
  ParamInfo* paramInfos;
  int32_t paramInfosSize;
  int32_t* integerParams;
  int32_t integerParamArraySize;
  double* realParams;
  int32_t realParamArraySize;
  char** stringParams;  // owned texts (null until set)
  int32_t stringParamArraySize;
  double* varArray;  // the system's v
  int32_t varArraySize;
  double* stateVarArray;  // the system's y
  int32_t stateVarArraySize;
  double* discreteStateVarArray;  // the system's discrete
  int32_t discreteStateVarArraySize;
  const char* const* submodelNames;
};

// Typed access. Integer: type 0; real: types 1, 3, 4, 5; text: type 2.
int GetIntegerParameterPtr(ParamSet* set, int index, int32_t** where);
int GetIntegerParameter(ParamSet* set, int index, int32_t* value);
int SetIntegerParameter(ParamSet* set, int index, int32_t value);
int GetRealParameterPtr(ParamSet* set, int index, double** where);
int GetRealParameter(ParamSet* set, int index, double* value);
int SetRealParameter(ParamSet* set, int index, double value);
int GetStringParameterPtr(ParamSet* set, int index, char*** where);
// The stored text itself, not a copy.
int GetStringParameter(ParamSet* set, int index, char** value);
// Stores a copy of text (null leaves the parameter without a text).
int SetStringParameter(ParamSet* set, int index, const char* text);
// Numeric kinds evaluate text as an expression over the numeric global parameters
// (integers take the value truncated toward zero); text kinds expand "${name}"
// references to text global parameters.
int SetParameterFromText(ParamSet* set, int index, const char* text);
int MarkParameterSet(ParamSet* set, int index);
// kind 0 integer, 1 real-valued, 2 text.
int GetParameterKind(ParamSet* set, int index, int* kind);
// The first entry with that value reference: its index and category; -3 and index -1
// when none has it.
int FindParameterByValueRef(ParamSet* set, int valueReference, int* index, int* category);

// Sets every mode-1 parameter from texts[index]; the first failure stops with
// "Check parameters of %s.\n" (the submodel's name) in message.
int ReadParametersFromStrings(const char* const texts[], ParamSet* set, char* message);
// Sets every mode-1 parameter from the next line of the file (one value a parameter in
// index order; values of mode-2 entries are read and skipped).
int ReadParameterFile(const char* path, ParamSet* set, char* message);
// The text of a status code, cut to size; always 1.
int GetParameterErrorText(int code, char* buffer, int size, const char* name);

// Releases the texts the set holds (the model's reset of its statics).
void FreeParamSetStrings(ParamSet* set);
