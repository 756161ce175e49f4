/*
 * Turns a parsed model description into a list of texts, one per finding. Findings builds a
 * Checker for a single call, and its Run appends findings stage by stage, carrying on after a
 * broken rule; only a parse error ends it at once. The stages share state, so their order matters:
 * Root sets the naming convention that Variables needs, Variables fills resolved_ with one entry
 * per variable, and AliasSets and Structure index into it. Structure also collects the states
 * before it checks a dependency list. Names are checked by NameParser, a small recursive-descent
 * recogniser that builds no tree and only answers yes or no.
 */
#include "description_rules.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace descriptionrules {

namespace {

using mdreader::Get;
using mdreader::ModelDescription;
using mdreader::ScalarVariable;
using mdreader::Unknown;

// The structured-name grammar:
//   name            = identifier | "der(" identifier ["," unsignedInteger] ")"
//   identifier      = B-name [arrayIndices] {"." B-name [arrayIndices]}
//   B-name          = nondigit {digit | nondigit} | Q-name
//   nondigit        = "_" | "a".."z" | "A".."Z"
//   Q-name          = "'" (Q-char | escape) {Q-char | escape} "'"
//   Q-char          = nondigit | digit | one of  ! # $ % & ( ) * + , - . / : ; < > = ? @ [ ] ^ { }
//   | ~
//                     and the space
//   escape          = "\'" | "\"" | "\?" | "\\" | "\a" | "\b" | "\f" | "\n" | "\r" | "\t" | "\v"
//   arrayIndices    = "[" unsignedInteger {"," unsignedInteger} "]"
//   unsignedInteger = digit {digit}
class NameParser {
 public:
  // Keeps only a view, so the text must outlive the parser. Name starts at p_ = 0 and leaves it
  // moved, so use one parser per name.
  explicit NameParser(std::string_view text) : t_(text) {}

  // Tries a plain identifier first and starts over for the derivative form. For "der(x)"
  // Identifier takes "der" and stops at the bracket, AtEnd fails, p_ goes back to 0 and "der(" is
  // matched as a whole. This order lets "der.x" pass as an ordinary name, while "der(x)y" fails on
  // the last AtEnd.
  bool Name() {
    if (Identifier() && AtEnd()) return true;
    p_ = 0;
    if (!Literal("der(") || !Identifier()) return false;
    // The comma here can only introduce the derivative order, because commas inside array indices
    // were already taken by ArrayIndices: in "der(pipe[3,4].theta[2],2)" it is the one before the
    // final 2.
    if (Literal(",") && !UnsignedInteger()) return false;
    return Literal(")") && AtEnd();
  }

 private:
  // Plain ASCII ranges make the answer independent of the locale, and the bytes of a multi-byte
  // UTF-8 character fall outside them.
  static bool Nondigit(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  // The single quote, double quote and backslash are left out on purpose of this set: inside a
  // quoted name they are valid only as escapes, which QName handles before it asks here.
  static bool QChar(char c) {
    return Nondigit(c) || Digit(c) ||
           std::string_view("!#$%&()*+,-./:;<>=?@[]^{}|~ ").find(c) != std::string_view::npos;
  }

  bool AtEnd() const { return p_ == t_.size(); }
  bool Peek(char c) const { return p_ < t_.size() && t_[p_] == c; }
  // Moves p_ only on a match, so a failed try costs nothing and the caller can test for something
  // else. p_ must stay at or below the size, since substr throws beyond it; at the very end it
  // yields an empty view, which matches no non-empty text.
  bool Literal(std::string_view text) {
    if (t_.substr(p_, text.size()) != text) return false;
    p_ += text.size();
    return true;
  }

  // A dot commits the loop to another B-name, which is why "a." and "a..b" fail. The index list is
  // optional, but once a '[' is seen it has to be complete.
  bool Identifier() {
    do {
      if (!BName()) return false;
      if (Peek('[') && !ArrayIndices()) return false;
    } while (Literal("."));
    return true;
  }

  bool BName() {
    if (Peek('\'')) return QName();
    // The first character may not be a digit, so "unused.5" fails at its second part.
    if (p_ >= t_.size() || !Nondigit(t_[p_])) return false;
    while (p_ < t_.size() && (Nondigit(t_[p_]) || Digit(t_[p_]))) ++p_;
    return true;
  }

  // The caller has already seen the opening quote, which the first step skips. An escape takes two
  // characters but counts as one, so an escaped quote does not end the loop. "''" fails with a
  // count of 0, and "'a" fails because the text ends before Literal finds a closing quote.
  bool QName() {
    ++p_;
    size_t characters = 0;
    for (; p_ < t_.size() && t_[p_] != '\''; ++characters) {
      if (t_[p_] == '\\') {
        // The bound is tested first, so a backslash as the last character is refused without
        // reading past the end.
        if (p_ + 1 >= t_.size() ||
            std::string_view("'\"?\\abfnrtv").find(t_[p_ + 1]) == std::string_view::npos)
          return false;
        p_ += 2;
      } else if (QChar(t_[p_])) {
        ++p_;
      } else {
        return false;
      }
    }
    return characters > 0 && Literal("'");
  }

  // Like QName, relies on the caller having seen the opening bracket. Each comma requires another
  // number, so "[]" and "[1,]" are both refused.
  bool ArrayIndices() {
    ++p_;
    do {
      if (!UnsignedInteger()) return false;
    } while (Literal(","));
    return Literal("]");
  }

  // Succeeds when at least one digit was taken. No value is computed, so a long index cannot
  // overflow.
  bool UnsignedInteger() {
    const size_t start = p_;
    while (p_ < t_.size() && Digit(t_[p_])) ++p_;
    return p_ > start;
  }

  std::string_view t_;
  size_t p_ = 0;
};

// Accepts the text only if the whole of it is one decimal number that fits. Blanks are refused up
// front because strtoll skips leading ones. A sign is accepted, so callers that need an unsigned
// value test the range themselves.
bool ParseLong(const std::string& text, long long* value) {
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// The counterpart of ParseLong for reals. strtod also reads "inf" and "nan" as numbers;
// DefaultExperiment filters those out with isfinite.
bool ParseDouble(const std::string& text, double* value) {
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// Empty text is a valid, empty list. On a bad word the numbers before it stay in the output, so
// for "1 x 3" the caller still gets 1.
bool ParseIndexList(const std::string& text, std::vector<long long>* out) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    long long value = 0;
    if (!ParseLong(word, &value)) return false;
    out->push_back(value);
  }
  return true;
}

size_t WordCount(const std::string& text) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string word; in >> word;) ++n;
  return n;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> choices) {
  for (const char* choice : choices)
    if (value == choice) return true;
  return false;
}

// For "local" the variability is not looked at. An unknown causality ends as false, so such a
// variable gets two findings from Variables: the unknown word and the combination.
bool AllowedCombination(const std::string& causality, const std::string& variability) {
  if (causality == "parameter" || causality == "calculatedParameter")
    return OneOf(variability, {"fixed", "tunable"});
  if (causality == "input") return OneOf(variability, {"discrete", "continuous"});
  if (causality == "output") return OneOf(variability, {"constant", "discrete", "continuous"});
  if (causality == "independent") return variability == "continuous";
  return causality == "local";
}

// The values `initial` may take for a valid combination, its default first; empty when the
// attribute must not be given.
std::vector<std::string> InitialChoices(const std::string& causality,
                                        const std::string& variability) {
  // The tests go from special to general and the first match wins. A constant output gives only
  // "exact", a fixed local gives "calculated" or "approx", and a continuous output falls through
  // to the last line, where "calculated" is the default.
  if (causality == "input" || causality == "independent") return {};
  if (variability == "constant" || causality == "parameter") return {"exact"};
  if (causality == "calculatedParameter" || variability == "fixed" || variability == "tunable")
    return {"calculated", "approx"};
  return {"calculated", "exact", "approx"};
}

// A variable's attributes with the standard's defaults filled in.
struct Resolved {
  std::string name, causality, variability, initial;  // initial "" when it has none
  bool hasStart = false;
  bool derivative = false;  // carries the derivative attribute
};

// Serves one Run on one document: findings_, resolved_ and states_ only grow, so a second Run on
// the same object would repeat findings and double resolved_.
class Checker {
 public:
  explicit Checker(const ModelDescription& md) : md_(md) {}

  std::vector<std::string> Run() {
    // Nothing else is checked after a parse error, since a document read only in part would
    // produce misleading follow-up findings.
    if (!md_.error.empty()) {
      Add("not well-formed XML: " + md_.error);
      return findings_;
    }
    Root();
    ElementOrder(
        "the root", md_.rootElements,
        {"ModelExchange", "CoSimulation", "UnitDefinitions", "TypeDefinitions", "LogCategories",
         "DefaultExperiment", "VendorAnnotations", "ModelVariables", "ModelStructure"},
        {"ModelVariables", "ModelStructure"});
    ElementOrder("ModelStructure", md_.structureElements,
                 {"Outputs", "Derivatives", "InitialUnknowns"}, {});
    Capabilities();
    DefaultExperiment();
    Variables();
    AliasSets();
    Structure();
    return findings_;
  }

 private:
  void Add(const std::string& text) { findings_.push_back(text); }

  // Takes the 0-based position but prints it 1-based, the way the indices in ModelStructure count:
  // position 2 is reported as "variable 3".
  std::string Where(size_t i) const {
    const ScalarVariable& v = md_.variables[i];
    return "variable " + std::to_string(i + 1) + " \"" + Get(v.attributes, "name") + "\" (line " +
           std::to_string(v.line) + ")";
  }
  std::string At(size_t i) const { return Where(i) + ": "; }

  void Root() {
    const auto& root = md_.root;
    if (Get(root, "fmiVersion") != "2.0") Add("fmiVersion is not \"2.0\"");
    for (const char* required : {"modelName", "guid"})
      if (Get(root, required).empty()) Add(std::string("the root has no ") + required);
    // Must run before Variables, which applies the name grammar only when this is "structured". An
    // unknown convention is reported here and its names are then left unchecked, as under "flat".
    convention_ = Get(root, "variableNamingConvention", "flat");
    if (!OneOf(convention_, {"flat", "structured"}))
      Add("unknown variableNamingConvention \"" + convention_ + "\"");
    long long count = 0;
    if (root.count("numberOfEventIndicators") &&
        (!ParseLong(root.at("numberOfEventIndicators"), &count) || count < 0))
      Add("numberOfEventIndicators is not an unsigned integer");
  }

  // The elements in the order given, each at most once, the required ones present.
  void ElementOrder(const std::string& parent, const std::vector<std::string>& elements,
                    const std::vector<std::string>& order, const std::set<std::string>& required) {
    // The lowest position in `order` that the next element may have. With ModelStructure (position
    // 8) just accepted it is 9, so a DefaultExperiment (position 5) that follows is reported. A
    // repeated element fails the same way, as its position is one below `next` or lower. A
    // misplaced element leaves `next` unchanged, so it does not drag later ones into findings.
    size_t next = 0;
    std::set<std::string> present;
    for (const std::string& element : elements) {
      size_t k = 0;
      while (k < order.size() && order[k] != element) ++k;
      if (k == order.size())
        Add(parent + " holds an unknown element " + element);
      else if (k < next)
        Add(parent + ": " + element + " is out of order or repeated");
      else
        next = k + 1;
      present.insert(element);
    }
    for (const std::string& element : required)
      if (!present.count(element)) Add(parent + " has no " + element);
  }

  void Capabilities() {
    if (!md_.hasCoSimulation && !md_.hasModelExchange)
      Add("neither CoSimulation nor ModelExchange is given");
    for (const auto* kind : {&md_.coSimulation, &md_.modelExchange}) {
      if (kind->empty()) continue;
      const std::string id = Get(*kind, "modelIdentifier");
      // Requires a non-empty name without a leading digit; the loop then limits the characters to
      // letters, digits and underscores. "1m" fails on its first character.
      bool valid = !id.empty() && !(id[0] >= '0' && id[0] <= '9');
      for (char c : id)
        valid = valid && (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9'));
      if (!valid) Add("modelIdentifier \"" + id + "\" is not a C identifier");
      for (const auto& [attribute, value] : *kind) {
        // rfind with position 0 can match only at the start, so this is a prefix test. Attributes
        // outside these groups, such as modelIdentifier, are not held to true or false.
        if (attribute.rfind("can", 0) == 0 || attribute.rfind("needs", 0) == 0 ||
            attribute.rfind("provides", 0) == 0 || attribute == "completedIntegratorStepNotNeeded")
          if (!OneOf(value, {"true", "false"}))
            Add(attribute + " is not a boolean: \"" + value + "\"");
      }
      if (Get(*kind, "canSerializeFMUstate") == "true" &&
          Get(*kind, "canGetAndSetFMUstate") != "true")
        Add("canSerializeFMUstate is promised without canGetAndSetFMUstate");
    }
    long long order = 0;
    if (md_.coSimulation.count("maxOutputDerivativeOrder") &&
        (!ParseLong(md_.coSimulation.at("maxOutputDerivativeOrder"), &order) || order < 0))
      Add("maxOutputDerivativeOrder is not an unsigned integer");
  }

  void DefaultExperiment() {
    // Holds only the attributes that parsed to a finite number, so the comparisons below skip what
    // is absent or already reported.
    std::map<std::string, double> values;
    for (const auto& [attribute, text] : md_.defaultExperiment) {
      double value = 0.0;
      if (!ParseDouble(text, &value) || !std::isfinite(value))
        Add("DefaultExperiment " + attribute + " is not a number: \"" + text + "\"");
      else
        values[attribute] = value;
    }
    // Equal times are reported too: with start 0 and stop 0 the stop time is not greater.
    if (values.count("startTime") && values.count("stopTime") &&
        !(values["stopTime"] > values["startTime"]))
      Add("DefaultExperiment stopTime is not after startTime");
    for (const char* positive : {"tolerance", "stepSize"})
      if (values.count(positive) && !(values[positive] > 0.0))
        Add(std::string("DefaultExperiment ") + positive + " is not positive");
  }

  void Variables() {
    std::set<std::string> names;
    for (size_t i = 0; i < md_.variables.size(); ++i) {
      const ScalarVariable& v = md_.variables[i];
      Resolved r;
      r.name = Get(v.attributes, "name");
      r.causality = Get(v.attributes, "causality", "local");
      r.variability = Get(v.attributes, "variability", "continuous");
      r.hasStart = v.typeAttributes.count("start") > 0;
      r.derivative = v.typeAttributes.count("derivative") > 0;

      if (r.name.empty())
        Add(At(i) + "no name");
      else if (convention_ == "structured" && !IsStructuredName(r.name))
        Add(At(i) + "not a valid structured name");
      // Nameless variables stay out of the set; otherwise the second one would also be reported as
      // a repeated name.
      if (!r.name.empty() && !names.insert(r.name).second) Add(At(i) + "the name is repeated");

      long long vr = -1;
      // The number is read into a type wide enough to hold values above UINT_MAX, so one that is
      // too large is refused by the range test instead of wrapping to a valid-looking reference.
      if (!ParseLong(Get(v.attributes, "valueReference"), &vr) || vr < 0 || vr > UINT_MAX)
        Add(At(i) + "no valid valueReference");

      if (v.typeElements != 1)
        Add(At(i) + std::to_string(v.typeElements) + " type elements instead of one");
      if (!OneOf(r.causality,
                 {"parameter", "calculatedParameter", "input", "output", "local", "independent"}))
        Add(At(i) + "unknown causality \"" + r.causality + "\"");
      if (!OneOf(r.variability, {"constant", "fixed", "tunable", "discrete", "continuous"}))
        Add(At(i) + "unknown variability \"" + r.variability + "\"");
      if (!AllowedCombination(r.causality, r.variability))
        Add(At(i) + "causality \"" + r.causality + "\" with variability \"" + r.variability +
            "\" is not allowed");
      if (r.variability == "continuous" && v.type != "Real")
        Add(At(i) + "only a Real can be continuous");

      const std::vector<std::string> choices = InitialChoices(r.causality, r.variability);
      // A given `initial` is kept even when it is not allowed, so the start rules below judge the
      // variable by what the document says. Without the attribute the first choice is the default;
      // inputs and the independent variable have no choices and keep "".
      if (v.attributes.count("initial")) {
        r.initial = v.attributes.at("initial");
        bool allowed = false;
        for (const std::string& choice : choices) allowed = allowed || choice == r.initial;
        if (!allowed)
          Add(At(i) + "initial \"" + r.initial + "\" is not allowed with causality \"" +
              r.causality + "\" and variability \"" + r.variability + "\"");
      } else if (!choices.empty()) {
        r.initial = choices.front();
      }
      // Inputs need their own term because their `initial` is empty. The independent variable is
      // added to the forbidden side for the same reason.
      const bool startRequired =
          r.initial == "exact" || r.initial == "approx" || r.causality == "input";
      const bool startForbidden = r.initial == "calculated" || r.causality == "independent";
      if (startRequired && !r.hasStart) Add(At(i) + "needs a start value");
      if (startForbidden && r.hasStart) Add(At(i) + "must not have a start value");
      if (r.hasStart) StartValue(i, v);

      if (r.derivative) {
        // The attribute is a 1-based position: in a variable at position 4, derivative="3" names
        // the third variable. The range is tested before the branch below uses state - 1 as an
        // index, so the order of the two branches must stay. A variable may not name itself.
        long long state = 0;
        const std::string text = v.typeAttributes.at("derivative");
        if (v.type != "Real" || !ParseLong(text, &state) || state < 1 ||
            state > static_cast<long long>(md_.variables.size()) ||
            static_cast<size_t>(state) == i + 1)
          Add(At(i) + "derivative=\"" + text + "\" names no other variable");
        else if (md_.variables[static_cast<size_t>(state - 1)].type != "Real" ||
                 Get(md_.variables[static_cast<size_t>(state - 1)].attributes, "variability",
                     "continuous") != "continuous")
          Add(At(i) + "derivative=\"" + text + "\" names no continuous Real");
      }
      if (v.type == "Enumeration" && !v.attributes.count("declaredType") &&
          !v.typeAttributes.count("declaredType"))
        Add(At(i) + "an Enumeration needs its declaredType");
      // Pushed for each variable, however many findings it has, because resolved_[i] must describe
      // md_.variables[i] in the later stages.
      resolved_.push_back(r);
    }
  }

  // Call only when the start attribute exists, as at() throws otherwise. Integer and Enumeration
  // values must fit an int, and Boolean also takes 1 and 0. A type without a branch here, such as
  // String, accepts any text.
  void StartValue(size_t i, const ScalarVariable& v) {
    const std::string& start = v.typeAttributes.at("start");
    long long integer = 0;
    double real = 0.0;
    bool valid = true;
    if (v.type == "Real")
      valid = ParseDouble(start, &real);
    else if (v.type == "Integer" || v.type == "Enumeration")
      valid = ParseLong(start, &integer) && integer >= INT_MIN && integer <= INT_MAX;
    else if (v.type == "Boolean")
      valid = OneOf(start, {"true", "false", "1", "0"});
    if (!valid) Add(At(i) + "start \"" + start + "\" is not a " + v.type);
  }

  // Variables of one base type with one value reference are one value: at most one of them
  // may give its start.
  void AliasSets() {
    // The key pairs base type and reference, so a Real and an Integer with reference 4 are
    // unrelated. Enumerations are filed under Integer and share its references.
    std::map<std::pair<std::string, std::string>, std::vector<size_t>> sets;
    for (size_t i = 0; i < md_.variables.size(); ++i) {
      const ScalarVariable& v = md_.variables[i];
      const std::string base = v.type == "Enumeration" ? "Integer" : v.type;
      sets[{base, Get(v.attributes, "valueReference")}].push_back(i);
    }
    for (const auto& [key, members] : sets) {
      size_t starts = 0;
      // Adds 0 or 1 per member. Constants are not counted, so several of them may share a
      // reference and each give a start.
      for (size_t i : members)
        starts += resolved_[i].hasStart && resolved_[i].variability != "constant";
      if (starts > 1)
        Add(key.first + " value reference " + key.second + " is shared by " +
            std::to_string(members.size()) + " variables of which " + std::to_string(starts) +
            " give a start value (first: " + Where(members.front()) + ")");
    }
  }

  // The 0-based variable an Unknown's index names, or -1 after a finding.
  long long IndexOf(const std::string& list, const Unknown& u) {
    long long index = 0;
    if (!ParseLong(Get(u.attributes, "index"), &index) || index < 1 ||
        index > static_cast<long long>(md_.variables.size())) {
      Add(list + " (line " + std::to_string(u.line) + "): index \"" + Get(u.attributes, "index") +
          "\" is not a variable's 1-based index");
      return -1;
    }
    return index - 1;
  }

  // The listed variables, each once; the dependencies must name knowns.
  std::vector<size_t> List(const std::string& list, bool (Checker::*known)(size_t) const,
                           const char* knowns) {
    // Duplicates are reported but still returned; SameSet folds them together, and the order test
    // in Structure accepts equal neighbours. An Unknown with an invalid index is dropped along
    // with its dependencies.
    std::vector<size_t> indices;
    std::set<size_t> seen;
    const auto it = md_.structure.find(list);
    if (it == md_.structure.end()) return indices;
    for (const Unknown& u : it->second) {
      const long long i = IndexOf(list, u);
      if (i < 0) continue;
      const std::string where = list + " (line " + std::to_string(u.line) + "): ";
      if (!seen.insert(static_cast<size_t>(i)).second)
        Add(where + "index " + std::to_string(i + 1) + " is listed twice");
      indices.push_back(static_cast<size_t>(i));
      std::vector<long long> dependencies;
      if (u.attributes.count("dependencies") &&
          !ParseIndexList(u.attributes.at("dependencies"), &dependencies))
        Add(where + "dependencies is not a list of indices");
      // The range test has to come first: the `known` predicate indexes resolved_ with d - 1.
      // Structure passes the predicate that fits the list, one for Outputs and Derivatives,
      // another for InitialUnknowns.
      for (long long d : dependencies)
        if (d < 1 || d > static_cast<long long>(md_.variables.size()) ||
            !(this->*known)(static_cast<size_t>(d - 1)))
          Add(where + "dependency " + std::to_string(d) + " is not " + knowns);
      // Kinds pair with dependencies by position, so the counts must agree, and kinds without a
      // dependencies attribute are a finding even when both counts are 0.
      if (u.attributes.count("dependenciesKind")) {
        if (!u.attributes.count("dependencies") ||
            WordCount(u.attributes.at("dependenciesKind")) != dependencies.size())
          Add(where + "dependenciesKind does not match dependencies");
        std::istringstream kinds(u.attributes.at("dependenciesKind"));
        for (std::string kind; kinds >> kind;)
          if (!OneOf(kind, {"dependent", "constant", "fixed", "tunable", "discrete"}))
            Add(where + "unknown dependenciesKind \"" + kind + "\"");
      }
    }
    return indices;
  }

  // Reads states_, so Structure has to fill that set before it calls List with this predicate.
  bool KnownAtRuntime(size_t i) const {
    return OneOf(resolved_[i].causality, {"input", "independent"}) || states_.count(i) > 0;
  }
  // Wider than KnownAtRuntime for start values and narrower for states: a parameter with an exact
  // start may be a dependency here but not under Outputs, while a state counts only if its own
  // `initial` is "exact" or "approx".
  bool KnownAtInitialisation(size_t i) const {
    return OneOf(resolved_[i].causality, {"input", "independent"}) ||
           OneOf(resolved_[i].initial, {"exact", "approx"});
  }

  // Every variable of `expected` listed and nothing else.
  void SameSet(const std::string& list, const std::vector<size_t>& listed,
               const std::set<size_t>& expected, const std::string& what) {
    // Both directions are compared as sets, so one wrong index usually gives two findings: the
    // variable left out and the one listed in its place.
    const std::set<size_t> got(listed.begin(), listed.end());
    for (size_t i : expected)
      if (!got.count(i)) Add(list + " leaves out " + Where(i) + ", " + what);
    for (size_t i : got)
      if (!expected.count(i)) Add(list + " lists " + Where(i) + ", which is not " + what);
  }

  void Structure() {
    // A missing ModelStructure was already reported by ElementOrder; going on would add a finding
    // for each output and derivative.
    if (!md_.hasModelStructure) return;

    // The states are what the listed derivatives are derivatives of.
    std::set<size_t> derivativeVariables;
    for (size_t i = 0; i < resolved_.size(); ++i)
      if (resolved_[i].derivative) derivativeVariables.insert(i);
    const auto derivativesIt = md_.structure.find("Derivatives");
    if (derivativesIt != md_.structure.end())
      for (const Unknown& u : derivativesIt->second) {
        long long index = 0;
        // A bad index is skipped silently here because List reports it later. Membership in
        // derivativeVariables also guarantees that the at("derivative") below finds its attribute.
        if (!ParseLong(Get(u.attributes, "index"), &index) || index < 1 ||
            index > static_cast<long long>(md_.variables.size()) ||
            !derivativeVariables.count(static_cast<size_t>(index - 1)))
          continue;
        long long state = 0;
        ParseLong(md_.variables[static_cast<size_t>(index - 1)].typeAttributes.at("derivative"),
                  &state);
        // A position out of range was reported by Variables. Leaving it out keeps states_ a set of
        // valid 0-based positions.
        if (state >= 1 && state <= static_cast<long long>(md_.variables.size()))
          states_.insert(static_cast<size_t>(state - 1));
      }

    std::set<size_t> outputs;
    for (size_t i = 0; i < resolved_.size(); ++i)
      if (resolved_[i].causality == "output") outputs.insert(i);
    const auto listedOutputs =
        List("Outputs", &Checker::KnownAtRuntime, "an input, a state or the independent variable");
    SameSet("Outputs", listedOutputs, outputs, "an output");
    const auto listedDerivatives = List("Derivatives", &Checker::KnownAtRuntime,
                                        "an input, a state or the independent variable");
    SameSet("Derivatives", listedDerivatives, derivativeVariables, "a state derivative");

    // Outputs, calculated parameters, states and derivatives that initialisation computes.
    std::set<size_t> initial;
    // Uses the resolved `initial`, defaults included, so a continuous output without the attribute
    // counts as "calculated" and belongs in the list.
    auto computed = [&](size_t i) { return OneOf(resolved_[i].initial, {"approx", "calculated"}); };
    for (size_t i : outputs)
      if (computed(i)) initial.insert(i);
    // Calculated parameters go in without the `computed` test, whatever their `initial` is.
    for (size_t i = 0; i < resolved_.size(); ++i)
      if (resolved_[i].causality == "calculatedParameter") initial.insert(i);
    for (const std::set<size_t>* group : {&states_, &derivativeVariables})
      for (size_t i : *group)
        if (computed(i)) initial.insert(i);
    const auto listedInitial =
        List("InitialUnknowns", &Checker::KnownAtInitialisation,
             "an input, the independent variable or a variable with an exact or approximate start");
    SameSet("InitialUnknowns", listedInitial, initial,
            "an output, calculated parameter, state or derivative that initialisation computes");
    // Compares neighbours only. The indices 2, 4, 3 are held as 1, 3, 2, and the step from 3 to 2
    // is reported as index 3.
    for (size_t k = 1; k < listedInitial.size(); ++k)
      if (listedInitial[k] < listedInitial[k - 1])
        Add("InitialUnknowns are not in the order of ModelVariables at index " +
            std::to_string(listedInitial[k] + 1));
  }

  // A reference, not a copy: the description must live until Run returns.
  const ModelDescription& md_;
  std::string convention_;
  // One entry per variable, in the order of md_.variables; empty until Variables has run.
  std::vector<Resolved> resolved_;
  std::set<size_t> states_;
  std::vector<std::string> findings_;
};

}  // namespace

bool IsStructuredName(std::string_view name) { return NameParser(name).Name(); }

// A fresh Checker per call means nothing carries over between documents.
std::vector<std::string> Findings(const ModelDescription& md) { return Checker(md).Run(); }

}  // namespace descriptionrules
