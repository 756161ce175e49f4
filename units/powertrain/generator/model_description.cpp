/*
 * Turns a folder of text description files into one Model and answers lookups, vector queries and
 * naming on the result. ReadLines cuts each file into Line records, and one Read function per file
 * fills its part of the Model, throwing a DescriptionError that names the file and line when a
 * field does not fit. ReadModelFile has to run first because it supplies the counts that later
 * steps compare against. Resolve runs last: it gives instances their offsets and submodel indices,
 * then checks references between the files, which no single reader can do. The Model methods index
 * the vectors directly and rely on those checks having passed.
 */
#include "model_description.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "model_description_text.h"

namespace powertrain {

namespace {

// One line of a description file split into tokens: blanks separate them, a quoted text is
// one token (or the value of the key= before it), '#' outside quotes starts a comment.
struct Line {
  // Name used in messages, such as model.txt, rather than the full path that was opened.
  std::string file;
  int number = 0;
  std::vector<std::string> words;           // plain tokens in order
  std::map<std::string, std::string> keys;  // key=value tokens
  std::vector<std::string> quoted;          // quoted tokens in order (without key=)

  // Being noreturn, it lets callers such as ParseArgument and ParseInt end in a Fail without a
  // return value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw DescriptionError(file + ":" + std::to_string(number) + ": " + what);
  }
  // Indices start at 0 but the message counts from 1, so a missing Word(2) is reported as field 3.
  // A line made up of key=value tokens alone has no words and already fails at Word(0).
  const std::string& Word(size_t i) const {
    if (i >= words.size()) Fail("missing field " + std::to_string(i + 1));
    return words[i];
  }
  int Int(size_t i) const { return ParseInt(Word(i)); }
  // The whole text must be one int. Empty, non-numeric and out-of-range texts make stoi throw,
  // which becomes a Fail carrying the file and line.
  int ParseInt(const std::string& text) const {
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(text, &used);
    } catch (const std::exception&) {
      Fail("not an integer: " + text);
    }
    // stoi stops at the first character it cannot use, so "12x" yields 12 with used == 2;
    // comparing with the length 3 refuses it.
    if (used != text.size()) Fail("not an integer: " + text);
    return value;
  }
  // An absent optional key gives the empty string, which a caller cannot tell from a key that was
  // written with an empty value.
  std::string Key(const std::string& key, bool required = true) const {
    auto it = keys.find(key);
    if (it == keys.end()) {
      if (required) Fail("missing " + key + "=");
      return "";
    }
    return it->second;
  }
};

// Takes two names for the same file: path is opened, shown goes into messages. Line numbers count
// blank and comment lines too, so they match what an editor displays.
std::vector<Line> ReadLines(const std::string& path, const std::string& shown) {
  std::ifstream in(path);
  if (!in) throw DescriptionError(shown + ": cannot be opened");
  std::vector<Line> lines;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    Line line{shown, number, {}, {}, {}};
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      // Tested only where a token begins, so a '#' inside an unquoted token such as a#b stays part
      // of that token.
      if (c == '#') break;
      std::string key;
      size_t start = i;
      // Stopping at a quote as well as at a blank is what separates name="a b" into the head name=
      // and the quoted value a b.
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
             text[i] != '"')
        ++i;
      std::string head = text.substr(start, i - start);
      if (i < text.size() && text[i] == '"') {
        // There is no escape character: the text runs to the next quote on the same line and so
        // cannot itself contain a quote.
        size_t close = text.find('"', i + 1);
        if (close == std::string::npos) line.Fail("unterminated text");
        std::string value = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (head.empty()) {
          line.quoted.push_back(value);
        } else if (head.back() == '=') {
          // The trailing '=' is cut off to get the key. If a key is repeated on a line, the later
          // value replaces the earlier one.
          line.keys[head.substr(0, head.size() - 1)] = value;
        } else {
          line.Fail("text after " + head);
        }
        continue;
      }
      size_t eq = head.find('=');
      // A '=' in first position does not make a key, so a lone "=" stays a plain word;
      // ReadEvaluation needs that to find the "=" after a result. The split is at the first '=',
      // so a=b=c gives key a with value b=c.
      if (eq != std::string::npos && eq > 0)
        line.keys[head.substr(0, eq)] = head.substr(eq + 1);
      else
        line.words.push_back(head);
    }
    // Blank and comment-only lines are dropped here, after they have been counted.
    if (!line.words.empty() || !line.keys.empty() || !line.quoted.empty())
      lines.push_back(std::move(line));
  }
  return lines;
}

// "v12", "d17:3" and the like: the letters, the number and the extent.
bool SplitIndexed(const std::string& token, const std::string& prefix, int* value, int* extent) {
  // At least one character must follow the prefix. "d17:3" with prefix "d" gives value 17 and
  // extent 3; "v12" with prefix "v" gives 12 and extent 1.
  if (token.size() <= prefix.size() || token.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = token.substr(prefix.size());
  size_t colon = rest.find(':');
  std::string number = rest.substr(0, colon);
  // Accepting digits alone rules out a sign, so a parsed index is never negative. It also rejects
  // "dim2" for prefix "d", since "im2" is left over.
  if (number.empty() || !std::all_of(number.begin(), number.end(), ::isdigit)) return false;
  *value = std::stoi(number);
  *extent = 1;
  // By now value and extent have been written, so a caller must not use them when the extent part
  // makes the result false.
  if (colon != std::string::npos) {
    std::string e = rest.substr(colon + 1);
    if (e.empty() || !std::all_of(e.begin(), e.end(), ::isdigit)) return false;
    *extent = std::stoi(e);
  }
  return true;
}

// Tries the fixed tokens first, then letters followed by a number. Limits are not checked here,
// because the sizes they depend on belong to the model and the instance; CheckArgument does that
// from Resolve.
Argument ParseArgument(const Line& line, const std::string& token) {
  static const std::map<std::string, Argument::Kind> fixed = {
      {"n", Argument::InstanceNumber}, {"0", Argument::Null},          {"rp", Argument::RealParams},
      {"ip", Argument::IntegerParams}, {"sp", Argument::TextParams},   {"rs", Argument::RealStore},
      {"is", Argument::IntegerStore},  {"ps", Argument::PointerStore}, {"cnt", Argument::Count},
      {"st", Argument::Status},        {"t", Argument::Time},          {"z", Argument::Zero},
      {"ch", Argument::Lane}};
  Argument a;
  auto it = fixed.find(token);
  if (it != fixed.end()) {
    a.kind = it->second;
    return a;
  }
  // The order of prefixes does not affect the result: a shorter prefix such as "d" leaves letters
  // over when given "dim2", and SplitIndexed refuses those.
  static const std::vector<std::pair<std::string, Argument::Kind>> indexed = {
      {"dim", Argument::Dimension}, {"idx", Argument::ConstantIndex}, {"buf", Argument::Scratch},
      {"v", Argument::VariableRef}, {"d", Argument::Derivative},      {"y", Argument::StateRef},
      {"q", Argument::DiscreteRef}};
  for (const auto& [prefix, kind] : indexed) {
    if (SplitIndexed(token, prefix, &a.value, &a.extent)) {
      a.kind = kind;
      return a;
    }
  }
  line.Fail("unknown argument " + token);
}

// For places that name a single variable. "v12" and "v12:1" both give 12, while "v12:3" fails.
int VariableToken(const Line& line, const std::string& token) {
  int value = 0, extent = 0;
  if (!SplitIndexed(token, "v", &value, &extent) || extent != 1)
    line.Fail("expected a variable: " + token);
  return value;
}

void ReadModelFile(Model* m, const std::string& dir) {
  for (const Line& l : ReadLines(dir + "/model.txt", "model.txt")) {
    const std::string& what = l.Word(0);
    if (what == "model") {
      m->identifier = l.Word(1);
      m->sketch = l.Key("sketch");
      m->variableCount = l.ParseInt(l.Key("variables"));
      m->stateCount = l.ParseInt(l.Key("states"));
      m->discreteCount = l.ParseInt(l.Key("discrete"));
      m->scratchSize = l.ParseInt(l.Key("scratch"));
    } else if (what == "input" || what == "output") {
      auto& list = what == "input" ? m->inputs : m->outputs;
      // The written number must equal the entries read so far, so numbering starts at 0 without
      // gaps or repeats and the list position can serve as the index.
      if (l.Int(1) != static_cast<int>(list.size())) l.Fail(what + "s out of order");
      list.push_back({l.Key("name"), VariableToken(l, l.Word(2))});
    } else if (what == "state" || what == "discrete") {
      auto& list = what == "state" ? m->stateVariables : m->discreteVariables;
      if (l.Int(1) != static_cast<int>(list.size())) l.Fail(what + "s out of order");
      list.push_back(VariableToken(l, l.Word(2)));
    } else {
      l.Fail("unknown line " + what);
    }
  }
  // Compared after the whole file is read, since the model line with the sizes may stand before or
  // after the state lines.
  if (static_cast<int>(m->stateVariables.size()) != m->stateCount ||
      static_cast<int>(m->discreteVariables.size()) != m->discreteCount)
    throw DescriptionError("model.txt: the state lists do not match the sizes");
}

void ReadVariables(Model* m, const std::string& dir) {
  for (const Line& l : ReadLines(dir + "/variables.txt", "variables.txt")) {
    Variable v;
    v.index = l.Int(0);
    // Keeps variables[i].index == i, which lets the rest of the code use a variable number
    // directly as a vector index.
    if (v.index != static_cast<int>(m->variables.size())) l.Fail("variables out of order");
    const std::string& kind = l.Word(1);
    // Shared by the named and hidden kinds. An owner=AB:3 is split at the colon into code AB and
    // instance 3; whether that instance exists is checked in Resolve, as the instances are read
    // later.
    auto owner = [&] {
      std::string o = l.Key("owner");
      size_t colon = o.find(':');
      if (colon == std::string::npos) l.Fail("owner needs CODE:N");
      v.ownerCode = o.substr(0, colon);
      v.ownerInstance = l.ParseInt(o.substr(colon + 1));
      v.flag = l.ParseInt(l.Key("flag"));
      v.pid = l.ParseInt(l.Key("pid"));
    };
    if (kind == "named") {
      v.kind = VariableKind::Named;
      owner();
      v.name = l.Key("name");
      v.path = l.Key("path");
      v.unit = l.Key("unit", false);
      v.title = l.Key("title");
    } else if (kind == "hidden") {
      v.kind = VariableKind::Hidden;
      owner();
      v.note = l.Key("note");
    } else if (kind == "dummy") {
      // Keeps the defaults of Variable: no owner, flag 1 and pid 0. The empty owner code is what
      // makes Resolve skip its owner check.
      v.kind = VariableKind::Dummy;
    } else if (kind == "input") {
      v.kind = VariableKind::Input;
      v.pid = l.ParseInt(l.Key("pid"));
      v.name = l.Key("name");
    } else {
      l.Fail("unknown variable kind " + kind);
    }
    m->variables.push_back(std::move(v));
  }
  // VectorExtent bounds its walk by variableCount but indexes the vector, so the two have to
  // agree.
  if (static_cast<int>(m->variables.size()) != m->variableCount)
    throw DescriptionError("variables.txt: " + std::to_string(m->variables.size()) +
                           " variables for " + std::to_string(m->variableCount));
}

void ReadInstances(Model* m, const std::string& dir) {
  // Points into m->instances, whose elements may move on push_back. That is sound because it is
  // set again right after each push_back, before its next use.
  Instance* current = nullptr;
  for (const Line& l : ReadLines(dir + "/instances.txt", "instances.txt")) {
    const std::string& what = l.Word(0);
    if (what == "instance") {
      Instance x;
      x.code = l.Word(1);
      x.number = l.Int(2);
      x.path = l.Key("path");
      auto key = std::make_pair(x.code, x.number);
      // The pair of code and number is the lookup key for calls, steps and owners, so a second
      // instance with the same pair would make those references ambiguous.
      if (m->instanceIndex.count(key)) l.Fail("instance defined twice: " + x.Label());
      m->instanceIndex[key] = static_cast<int>(m->instances.size());
      m->instances.push_back(std::move(x));
      current = &m->instances.back();
      continue;
    }
    if (!current) l.Fail("a field before the first instance");
    if (what == "dims") {
      // Appends, so several dims lines for one instance add up in file order.
      for (size_t i = 1; i < l.words.size(); ++i) current->dims.push_back(l.Int(i));
    } else if (what == "store") {
      const std::string& type = l.Word(1);
      int size = l.Int(2);
      if (type == "real")
        current->realStore = size;
      else if (type == "int")
        current->integerStore = size;
      else if (type == "ptr")
        current->pointerStore = size;
      else
        l.Fail("unknown store type " + type);
    } else {
      static const std::map<std::string, Parameter::Type> types = {
          {"real", Parameter::Real},        {"int", Parameter::Integer},
          {"text", Parameter::Text},        {"variable", Parameter::VariableEntry},
          {"state", Parameter::StateEntry}, {"discrete", Parameter::DiscreteEntry}};
      auto it = types.find(what);
      if (it == types.end()) l.Fail("unknown field " + what);
      Parameter p;
      p.type = it->second;
      if (l.quoted.size() != 1) l.Fail("a parameter needs one value text");
      p.text = l.quoted[0];
      p.why = l.Key("why", false);
      // Entry types carry an extra target field before the name: a real reads as real NAME
      // "value", a variable entry as variable v12 NAME "value". The other types keep target at -1.
      if (p.type == Parameter::VariableEntry || p.type == Parameter::StateEntry ||
          p.type == Parameter::DiscreteEntry) {
        // States use the prefix "s" here, unlike call arguments, where they are written with "y"
        // or "d".
        const char* prefix = p.type == Parameter::VariableEntry ? "v"
                             : p.type == Parameter::StateEntry  ? "s"
                                                                : "q";
        int extent = 0;
        if (!SplitIndexed(l.Word(1), prefix, &p.target, &extent))
          l.Fail("bad entry target " + l.Word(1));
        p.name = l.Word(2);
      } else {
        p.name = l.Word(1);
      }
      current->parameters.push_back(std::move(p));
    }
  }
}

// Picks the lines of one kind and keeps their file order, so kinds may be interleaved. The fields
// are kind, code, instance number, function and then the arguments, which start at word 4.
std::vector<Call> ReadCalls(const std::vector<Line>& lines, const std::string& kind) {
  std::vector<Call> calls;
  for (const Line& l : lines) {
    if (l.Word(0) != kind) continue;
    Call c{l.Word(1), l.Int(2), l.Word(3), {}};
    for (size_t i = 4; i < l.words.size(); ++i) c.args.push_back(ParseArgument(l, l.words[i]));
    calls.push_back(std::move(c));
  }
  return calls;
}

void ReadInitialisation(Model* m, const std::string& dir) {
  auto lines = ReadLines(dir + "/initialisation.txt", "initialisation.txt");
  // Kinds are checked up front because ReadCalls silently skips lines of another kind; a misspelt
  // one would otherwise vanish from all three lists.
  for (const Line& l : lines) {
    const std::string& w = l.Word(0);
    if (w != "pre" && w != "init" && w != "end") l.Fail("unknown line " + w);
  }
  m->preInitialisation = ReadCalls(lines, "pre");
  m->initialisation = ReadCalls(lines, "init");
  m->termination = ReadCalls(lines, "end");
}

void ReadEvaluation(Model* m, const std::string& dir) {
  static const std::map<std::string, StepKind> inlineKinds = {
      {"copy", StepKind::Copy},        {"neg", StepKind::Negate},
      {"vcopy", StepKind::VectorCopy}, {"kelvin", StepKind::Kelvin},
      {"param", StepKind::Parameter},  {"paramk", StepKind::ParameterKelvin},
      {"gain", StepKind::Gain},        {"sensor", StepKind::Sensor},
      {"sensora", StepKind::SensorA},  {"sum", StepKind::Sum},
      {"diff", StepKind::Difference},  {"mul", StepKind::Product}};
  // Counts call, out and loop lines together from 1. Inline steps do not advance it and keep entry
  // 0.
  int entry = 0;
  for (const Line& l : ReadLines(dir + "/evaluation.txt", "evaluation.txt")) {
    const std::string& what = l.Word(0);
    Step s;
    if (what == "call" || what == "out" || what == "loop") {
      s.kind = what == "call"  ? StepKind::Calculation
               : what == "out" ? StepKind::Output
                               : StepKind::Loop;
      s.entry = l.Int(1);
      if (s.entry != ++entry) l.Fail("call sites out of order");
      s.code = l.Word(2);
      s.instance = l.Int(3);
      s.function = l.Word(4);
      // Words 0 to 4 are kind, entry, code, instance and function. Out and loop lines then have a
      // result and "=", so their arguments begin at word 7 instead of 5.
      size_t i = 5;
      if (s.kind != StepKind::Calculation) {
        int extent = 0;
        if (!SplitIndexed(l.Word(5), "v", &s.result, &extent) || l.Word(6) != "=")
          l.Fail("missing result");
        // A loop stores four consecutive results and must say so, as in v40:4 =; an out line
        // stores one, as in v40 =.
        if (extent != (s.kind == StepKind::Loop ? 4 : 1)) l.Fail("wrong result extent");
        i = 7;
      }
      // Null while reading arguments, then the list that the last gather or scatter word selected.
      // For "n v3 gather v7 v8 scatter v9" the arguments are n and v3, gather holds 7 and 8, and
      // scatter holds 9.
      std::vector<int>* list = nullptr;
      for (; i < l.words.size(); ++i) {
        const std::string& w = l.words[i];
        if (w == "gather")
          list = &s.gather;
        else if (w == "scatter")
          list = &s.scatter;
        else if (list)
          list->push_back(VariableToken(l, w));
        else
          s.args.push_back(ParseArgument(l, w));
      }
    } else {
      auto it = inlineKinds.find(what);
      if (it == inlineKinds.end()) l.Fail("unknown step " + what);
      s.kind = it->second;
      size_t i = 1;
      // The kinds other than these four name an instance before the target. For these four the
      // code stays empty, which Resolve takes as the sign that there is no instance to look up.
      bool owned = s.kind != StepKind::Copy && s.kind != StepKind::Negate &&
                   s.kind != StepKind::VectorCopy && s.kind != StepKind::Kelvin;
      if (owned) {
        s.code = l.Word(1);
        s.instance = l.Int(2);
        i = 3;
      }
      s.target = VariableToken(l, l.Word(i++));
      // Decides how many source variables follow the target: none for the parameter kinds, two for
      // sum, diff and mul, one for the rest.
      switch (s.kind) {
        case StepKind::Parameter:
        case StepKind::ParameterKelvin:
          break;
        case StepKind::Sum:
        case StepKind::Difference:
        case StepKind::Product:
          s.a = VariableToken(l, l.Word(i++));
          s.b = VariableToken(l, l.Word(i++));
          break;
        default:
          s.source = VariableToken(l, l.Word(i++));
      }
      // Each field taken has advanced i, so any difference means surplus words on the line.
      if (i != l.words.size()) l.Fail("extra fields");
    }
    m->steps.push_back(std::move(s));
  }
}

void ReadGlobals(Model* m, const std::string& dir) {
  for (const Line& l : ReadLines(dir + "/globals.txt", "globals.txt")) {
    if (l.Word(0) != "global") l.Fail("unknown line " + l.Word(0));
    static const std::map<std::string, int> types = {{"real", 1}, {"integer", 2}, {"text", 3}};
    auto it = types.find(l.Word(1));
    // The default must be quoted, even for a number, because it is taken from the quoted tokens.
    if (it == types.end() || l.quoted.size() != 1)
      l.Fail("a global needs a type and a default text");
    m->globals.push_back({l.Word(2), it->second, l.quoted[0]});
  }
}

// An axis or values line announces a count, and the numbers that follow may be spread over several
// lines. f->table must already be set, since the final check compares the contents with it.
void ReadDataFile(DataFile* f, const std::string& path, const std::string& shown) {
  std::vector<std::string>* target = nullptr;
  size_t expected = 0;
  // Closes the list that was being filled. Before the first header target is null and nothing is
  // checked.
  auto check = [&](const Line& l) {
    if (target && target->size() != expected) l.Fail("wrong number of values");
  };
  const Line* last = nullptr;
  auto lines = ReadLines(path, shown);
  for (const Line& l : lines) {
    last = &l;
    if (l.Word(0) == "axis" || l.Word(0) == "values") {
      // Has to run before emplace_back below, which may move the axes and leave target pointing at
      // freed memory.
      check(l);
      expected = static_cast<size_t>(l.Int(1));
      if (l.Word(0) == "axis") {
        f->axes.emplace_back();
        target = &f->axes.back();
      } else {
        target = &f->values;
      }
      continue;
    }
    if (!target) l.Fail("numbers before a count");
    // stod serves purely as a syntax check here; the text is stored as written, so no digits are
    // lost by conversion.
    for (const std::string& w : l.words) {
      size_t used = 0;
      try {
        std::stod(w, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != w.size()) l.Fail("not a number: " + w);
      target->push_back(w);
    }
  }
  // No header follows the last list, so its count is checked here and an error is reported at the
  // last line read.
  if (last) check(*last);
  // Axes of 3 and 4 points need 12 values. Without axes the product stays 1 and is not used, so a
  // list may have any length that its own count confirms.
  size_t product = 1;
  for (const auto& a : f->axes) product *= a.size();
  // The first part demands axes for a table and none for a list.
  if (f->table != !f->axes.empty() || (f->table && product != f->values.size()))
    throw DescriptionError(shown + ": the values do not fit the axes");
}

void ReadFiles(Model* m, const std::string& dir, const std::string& dataDir) {
  for (const Line& l : ReadLines(dir + "/files.txt", "files.txt")) {
    if (l.Word(0) != "file" || l.quoted.size() != 1) l.Fail("expected: file N \"name\" kind data=");
    DataFile f;
    f.number = l.Int(1);
    f.name = l.quoted[0];
    // The quoted name is not among the plain words, so in file 3 "name" table the kind is word 2.
    const std::string& kind = l.Word(2);
    if (kind != "table" && kind != "list") l.Fail("unknown file kind " + kind);
    f.table = kind == "table";
    f.dataFile = l.Key("data");
    ReadDataFile(&f, dataDir + "/" + f.dataFile, "data/" + f.dataFile);
    m->files.push_back(std::move(f));
  }
}

// Checks one argument against the model's sizes and the instance x that is called. The tests on
// reals, integers and texts rely on counts that Resolve has filled in beforehand.
void CheckArgument(const Model& m, const Instance& x, const Argument& a, const std::string& where) {
  auto fail = [&](const std::string& what) { throw DescriptionError(where + ": " + what); };
  switch (a.kind) {
    case Argument::VariableRef:
      // Must come before the VectorExtent call, which indexes variables with a.value without a
      // check of its own.
      if (a.value < 0 || a.value + a.extent > m.variableCount) fail("variable out of range");
      // An argument covers a whole vector or one element. With a vector in variables 10 to 12,
      // v10:3, v10 and v11 pass, while v10:2 and v11:2 fail.
      if (a.extent != m.VectorExtent(a.value) && a.extent != 1)
        fail("extent differs from the vector's");
      break;
    case Argument::Derivative:
    case Argument::StateRef:
      // The whole range has to fit: d17:3 covers states 17 to 19 and so needs a stateCount of at
      // least 20.
      if (a.value < 0 || a.value + a.extent > m.stateCount) fail("state out of range");
      break;
    case Argument::DiscreteRef:
      if (a.value < 0 || a.value >= m.discreteCount) fail("discrete state out of range");
      break;
    case Argument::Dimension:
      if (a.value >= static_cast<int>(x.dims.size())) fail("no such dimension");
      break;
    case Argument::Count:
      // Count stands for the first dimension, so exactly one must exist for it to be unambiguous.
      if (x.dims.size() != 1) fail("the instance has no constant count");
      break;
    case Argument::RealStore:
      if (!x.realStore) fail("the instance has no real store");
      break;
    case Argument::IntegerStore:
      if (!x.integerStore) fail("the instance has no integer store");
      break;
    case Argument::PointerStore:
      if (!x.pointerStore) fail("the instance has no pointer store");
      break;
    case Argument::RealParams:
      if (!x.reals) fail("the instance has no real parameters");
      break;
    case Argument::IntegerParams:
      if (!x.integers) fail("the instance has no integer parameters");
      break;
    case Argument::TextParams:
      if (!x.texts) fail("the instance has no text parameters");
      break;
    case Argument::Scratch:
      if (a.value >= m.scratchSize) fail("scratch offset out of range");
      break;
    default:
      break;
  }
}

// Slices, submodel indices and cross-references.
void Resolve(Model* m) {
  // Running totals per value type. If the first instance has 3 reals and the second has 2, their
  // realOffsets are 0 and 3, and the next instance starts at 5.
  int real = 0, integer = 0, text = 0, submodel = 0;
  bool paramSetEnded = false;
  for (Instance& x : m->instances) {
    x.realOffset = real;
    x.integerOffset = integer;
    x.textOffset = text;
    int stage = 0;
    for (const Parameter& p : x.parameters) {
      // Ranks the types so that the sequence within an instance may not go down: real, int, real
      // fails at the third parameter, where 0 < 1. The three entry types share rank 3 and may be
      // mixed.
      int s = p.type == Parameter::Real      ? 0
              : p.type == Parameter::Integer ? 1
              : p.type == Parameter::Text    ? 2
                                             : 3;
      if (s < stage)
        throw DescriptionError("instances.txt: " + x.Label() +
                               ": reals, integers and texts must come in order");
      stage = s;
      if (p.type == Parameter::Real) ++x.reals;
      if (p.type == Parameter::Integer) ++x.integers;
      if (p.type == Parameter::Text) ++x.texts;
      // Value parameters have target -1, so the limit of 1 lets them pass; entry targets must lie
      // below the count of their own kind.
      int limit = p.type == Parameter::VariableEntry   ? m->variableCount
                  : p.type == Parameter::StateEntry    ? m->stateCount
                  : p.type == Parameter::DiscreteEntry ? m->discreteCount
                                                       : 1;
      if (p.target >= limit)
        throw DescriptionError("instances.txt: " + x.Label() + ": entry out of range");
    }
    real += x.reals;
    integer += x.integers;
    text += x.texts;
    if (!x.parameters.empty()) {
      // Once an instance without parameters has been seen, none with parameters may follow. This
      // makes submodelIndex equal to the position in instances wherever it is set.
      if (paramSetEnded)
        throw DescriptionError("instances.txt: " + x.Label() +
                               ": instances with entries must come first");
      x.submodelIndex = submodel++;
    } else {
      paramSetEnded = true;
    }
  }
  // Looks up the called instance first, as its dimensions, stores and parameter counts decide
  // which arguments are valid.
  auto checkCall = [&](const Call& c, const std::string& file) {
    int k = m->InstanceIndex(c.code, c.instance);
    if (k < 0)
      throw DescriptionError(file + ": unknown instance " + c.code + " " +
                             std::to_string(c.instance));
    for (const Argument& a : c.args)
      CheckArgument(*m, m->instances[static_cast<size_t>(k)], a, file + ": " + c.function);
  };
  for (const Call& c : m->preInitialisation) checkCall(c, "initialisation.txt");
  for (const Call& c : m->initialisation) checkCall(c, "initialisation.txt");
  for (const Call& c : m->termination) checkCall(c, "initialisation.txt");
  for (const Step& s : m->steps) {
    // Inline steps without an instance also have no arguments, so there is nothing here to check
    // for them.
    if (s.code.empty()) continue;
    int k = m->InstanceIndex(s.code, s.instance);
    if (k < 0)
      throw DescriptionError("evaluation.txt: unknown instance " + s.code + " " +
                             std::to_string(s.instance));
    for (const Argument& a : s.args)
      CheckArgument(*m, m->instances[static_cast<size_t>(k)], a, "evaluation.txt: " + s.function);
  }
  for (const Variable& v : m->variables)
    if (!v.ownerCode.empty() && m->InstanceIndex(v.ownerCode, v.ownerInstance) < 0)
      throw DescriptionError("variables.txt: variable " + std::to_string(v.index) +
                             " has an unknown owner");
}

}  // namespace

// Throwing counterpart of InstanceIndex, for callers that cannot go on without the instance. The
// reference points into instances and lasts only as long as that vector is left unchanged.
const Instance& Model::FindInstance(const std::string& code, int number) const {
  int k = InstanceIndex(code, number);
  if (k < 0) throw DescriptionError("no instance " + code + " " + std::to_string(number));
  return instances[static_cast<size_t>(k)];
}

// Returns -1 when there is no such instance, so the result must be tested before it is used as an
// index.
int Model::InstanceIndex(const std::string& code, int number) const {
  auto it = instanceIndex.find({code, number});
  return it == instanceIndex.end() ? -1 : it->second;
}

int Model::VectorExtent(int i) const {
  const Variable& v = variables[static_cast<size_t>(i)];
  // Dummies and inputs always count as scalars. Dummies all have pid 0, so without this test
  // neighbouring ones would look like one vector.
  if (v.kind != VariableKind::Named && v.kind != VariableKind::Hidden) return 1;
  if (VectorStart(i) != i) return 1;  // not the first element
  int n = 1;
  // A vector is an unbroken run of the same kind and pid. If 5, 6 and 7 are named with pid 40 and
  // 8 has pid 41, the extent is 3 at 5 but 1 at 6, which is not the start.
  while (i + n < variableCount) {
    const Variable& next = variables[static_cast<size_t>(i + n)];
    if (next.kind != v.kind || next.pid != v.pid) break;
    ++n;
  }
  return n;
}

// Walks back while the neighbour has the same kind and pid: in a run from 5 to 7, variable 7 gives
// 5. The lower bound keeps the walk from going below variable 0.
int Model::VectorStart(int i) const {
  const Variable& v = variables[static_cast<size_t>(i)];
  if (v.kind != VariableKind::Named && v.kind != VariableKind::Hidden) return i;
  while (i > 0) {
    const Variable& before = variables[static_cast<size_t>(i - 1)];
    if (before.kind != v.kind || before.pid != v.pid) break;
    --i;
  }
  return i;
}

std::string Model::Description(int i) const {
  const Variable& v = variables[static_cast<size_t>(i)];
  std::string flag = std::to_string(v.flag);
  switch (v.kind) {
    case VariableKind::Named: {
      std::string text =
          flag + " " + v.ownerCode + " instance " + std::to_string(v.ownerInstance) + " " + v.title;
      // The brackets are left out altogether for a variable without a unit.
      if (!v.unit.empty()) text += " [" + v.unit + "]";
      return text + " Param_Id=" + std::to_string(v.pid) + " Data_Path=" + v.name + "@" + sketch +
             "." + v.path;
    }
    case VariableKind::Hidden:
      return flag + " HIDDEN Param_Id=" + std::to_string(v.pid);
    case VariableKind::Dummy:
      return "1 _DUMMY instance -1 this variable not used as output Param_Id=0";
    case VariableKind::Input:
      return "1 expseu instance 1 " + v.name + " Param_Id=" + std::to_string(v.pid) +
             " Data_Path=" + v.name + "@expseu_";
  }
  return "";
}

// Structured names: a path component that is not a plain name is quoted, and the hidden
// variables of an instance and the placeholders are the elements of arrays numbered from 1 in
// variable order.
std::string Model::VariableName(int i) const {
  const Variable& v = variables[static_cast<size_t>(i)];
  // Numbers a variable among those that satisfy the predicate by counting the earlier ones. With
  // dummies at 4, 9 and 11, variable 11 has two before it and becomes unused[3]. Inserting a
  // variable therefore renumbers later ones of the same group.
  auto element = [&](auto same) {
    int k = 1;
    for (int j = 0; j < i; ++j) k += same(variables[static_cast<size_t>(j)]);
    return "[" + std::to_string(k) + "]";
  };
  switch (v.kind) {
    case VariableKind::Named:
      return fmi2text::StructuredPath(v.path) + "." + fmi2text::StructuredComponent(v.name);
    case VariableKind::Hidden:
      return "hidden." +
             fmi2text::StructuredComponent(v.ownerCode + "_" + std::to_string(v.ownerInstance)) +
             element([&](const Variable& w) {
               return w.kind == VariableKind::Hidden && w.ownerCode == v.ownerCode &&
                      w.ownerInstance == v.ownerInstance;
             });
    case VariableKind::Dummy:
      return "unused" + element([](const Variable& w) { return w.kind == VariableKind::Dummy; });
    case VariableKind::Input:
      return "expseu_." + fmi2text::StructuredComponent(v.name);
  }
  return "";
}

// Instances come in file order with their parameters in order inside each; instances without
// parameters contribute nothing. Positions in this list run across all types, unlike the per-type
// offsets set by Resolve.
std::vector<std::pair<int, int>> Model::ParamSetEntries() const {
  std::vector<std::pair<int, int>> entries;
  for (size_t k = 0; k < instances.size(); ++k)
    for (size_t p = 0; p < instances[k].parameters.size(); ++p)
      entries.emplace_back(static_cast<int>(k), static_cast<int>(p));
  return entries;
}

// Any failure leaves by exception, so a caller never receives a partly filled Model.
Model ReadModel(const std::string& descriptionDir, const std::string& dataDir) {
  Model m;
  ReadModelFile(&m, descriptionDir);
  ReadVariables(&m, descriptionDir);
  ReadInstances(&m, descriptionDir);
  ReadInitialisation(&m, descriptionDir);
  ReadEvaluation(&m, descriptionDir);
  ReadGlobals(&m, descriptionDir);
  ReadFiles(&m, descriptionDir, dataDir);
  Resolve(&m);
  return m;
}

}  // namespace powertrain
