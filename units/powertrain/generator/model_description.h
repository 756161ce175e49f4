// The powertrain model as its description files state it: variables, instances with their
// parameters and stores, the initialisation and evaluation sequences, the global parameters and
// the compiled-in data files. The generator emits the model's code from this record; the tests
// count it and apply the Jacobian-column rule to it.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace powertrain {

// A description that cannot be read: the file, the line and what is wrong.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class VariableKind { Named, Hidden, Dummy, Input };

struct Variable {
  int index = 0;
  VariableKind kind = VariableKind::Named;
  std::string ownerCode;  // empty for dummies and inputs
  int ownerInstance = 0;
  int flag = 1;
  int pid = 0;        // Param_Id of the description text; the elements of a vector share it
  std::string name;   // data-path name (inputs: the input's name)
  std::string path;   // component path in the sketch
  std::string unit;   // empty: unitless
  std::string title;  // named variables
  std::string note;   // hidden variables: what they hold
};

// One argument of a submodel call, as its description token gives it.
struct Argument {
  enum Kind {
    InstanceNumber,  // n
    VariableRef,     // v<i>[:k]
    Derivative,      // d<s>[:k]
    StateRef,        // y<s>[:k] (initialisation)
    DiscreteRef,     // q<s> (initialisation)
    Null,            // 0
    RealParams,      // rp
    IntegerParams,   // ip
    TextParams,      // sp
    RealStore,       // rs
    IntegerStore,    // is
    PointerStore,    // ps
    Dimension,       // dim<k>
    Count,           // cnt: the instance's constant count (its first dimension)
    Status,          // st
    Time,            // t
    Zero,            // z: an int set to 0 just before the call
    ConstantIndex,   // idx<k>
    Lane,            // ch: the lane counter of a selector loop
    Scratch,         // buf<k>: the scratch array from element k
  };
  Kind kind = Null;
  int value = 0;   // index, state, dimension number, constant or scratch offset
  int extent = 1;  // elements a variable, derivative or state argument stands for
};

struct Parameter {
  enum Type { Real, Integer, Text, VariableEntry, StateEntry, DiscreteEntry };
  Type type = Real;
  std::string name;
  std::string text;  // value text
  std::string why;   // empty: a value of the sketch as composed; else why it was chosen
  int target = -1;   // variable, state or discrete-state index of the entry types
};

struct Instance {
  std::string code;
  int number = 0;
  std::string path;
  std::vector<int> dims;  // port dimensions or constant count, passed by address
  int realStore = 0;
  int integerStore = 0;
  int pointerStore = 0;
  std::vector<Parameter> parameters;  // ParamSet order within the instance
  // Filled by the reader.
  int submodelIndex = -1;  // position in the submodel-name table, -1 without entries
  int realOffset = 0, integerOffset = 0, textOffset = 0;
  int reals = 0, integers = 0, texts = 0;
  std::string Label() const { return code + " instance " + std::to_string(number); }
};

struct Call {
  std::string code;
  int instance = 0;
  std::string function;
  std::vector<Argument> args;
};

enum class StepKind {
  Calculation,  // call
  Output,       // out: result stored into one variable
  Loop,         // loop: four lane calls, results into four consecutive variables
  Copy,
  Negate,
  VectorCopy,  // three elements
  Kelvin,      // target = source - 273.15
  Parameter,   // target = p1
  ParameterKelvin,
  Gain,     // target = p1 * source
  Sensor,   // target = p2 * (s * source - p1)
  SensorA,  // target = (s * source - p1) * p2
  Sum,
  Difference,
  Product,
};

struct Step {
  StepKind kind = StepKind::Copy;
  int entry = 0;  // call-site number of a submodel call (1..162), 0 for inline statements
  std::string code;
  int instance = 0;
  std::string function;
  int result = -1;
  std::vector<Argument> args;
  std::vector<int> gather;   // into scratch elements 0.. before the call
  std::vector<int> scatter;  // out of scratch elements 0.. after the call
  int target = -1, source = -1, a = -1, b = -1;
  bool IsCall() const {
    return kind == StepKind::Calculation || kind == StepKind::Output || kind == StepKind::Loop;
  }
};

struct GlobalParameter {
  std::string name;
  int type = 1;  // 1 real, 2 integer, 3 text
  std::string text;
};

struct DataFile {
  int number = 0;
  std::string name;  // registered name
  bool table = false;
  std::string dataFile;
  std::vector<std::vector<std::string>> axes;  // number texts as written
  std::vector<std::string> values;
};

struct NamedVariable {
  std::string name;
  int variable = 0;
};

struct Model {
  std::string identifier;
  std::string sketch;
  int variableCount = 0;
  int stateCount = 0;
  int discreteCount = 0;
  int scratchSize = 0;
  std::vector<NamedVariable> inputs;
  std::vector<NamedVariable> outputs;
  std::vector<int> stateVariables;     // state index -> variable
  std::vector<int> discreteVariables;  // discrete-state index -> variable
  std::vector<Variable> variables;
  std::vector<Instance> instances;  // ParamSet instances first, in name-table order
  std::vector<Call> preInitialisation, initialisation, termination;
  std::vector<Step> steps;
  std::vector<GlobalParameter> globals;  // declaration order
  std::vector<DataFile> files;           // registration order

  const Instance& FindInstance(const std::string& code, int number) const;
  int InstanceIndex(const std::string& code, int number) const;
  // Elements of the vector that starts at variable i (1 when i starts none).
  int VectorExtent(int i) const;
  // The first element of the vector that variable i belongs to (i itself for a scalar).
  int VectorStart(int i) const;
  // The description text of variable i.
  std::string Description(int i) const;
  // The name of variable i in the model description document.
  std::string VariableName(int i) const;
  // ParamSet entries in order: (instance index, parameter index).
  std::vector<std::pair<int, int>> ParamSetEntries() const;

  std::map<std::pair<std::string, int>, int> instanceIndex;
};

// Reads the description files of a folder and the data files they name.
Model ReadModel(const std::string& descriptionDir, const std::string& dataDir);

}  // namespace powertrain
