// The units file and unit conversion.
#include "units.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "expression.h"
#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korstring.h"
#include "table.h"

namespace {

// Null until LoadUnitsFile runs and again after FreeUnitsFile, so the next conversion loads a new
// table. UnitEntry pointers handed out by the lookups point into it and die with it.
UnitsFile* unitsTable = nullptr;

constexpr double kPi = 3.141592653589793;

// Releases only the strings the entry owns. Its domain and link pointers refer to objects owned
// elsewhere in the table.
void FreeUnitEntry(UnitEntry* unit) {
  std::free(unit->name);
  std::free(unit->conversionText);
  std::free(unit->linkName);
  std::free(unit->bridgeName);
  std::free(unit);
}

void FreeUnitDomain(UnitDomain* domain) {
  for (UnitEntry* unit = domain->firstUnit; unit;) {
    // The successor is read first, because the entry that holds the pointer is about to be freed.
    UnitEntry* next = unit->next;
    FreeUnitEntry(unit);
    unit = next;
  }
  std::free(domain->name);
  std::free(domain);
}

UnitEntry* GetUnitPtr(const std::string& name, UnitDomain* domain, const std::string& linkName,
                      const std::string& text, double factor, double offset, int marked, int si) {
  // The entry comes zeroed, so link and next start as null until ResolveUnitLinks and
  // AddUnitToDomain set them. Each text is duplicated, even an empty one, so that FreeUnitEntry
  // can free them all alike.
  auto* unit = static_cast<UnitEntry*>(KorCalloc(1, sizeof(UnitEntry), "GetUnitPtr"));
  unit->name = KorStrdup(name.c_str(), "GetUnitPtr");
  unit->domain = domain;
  unit->conversionText = KorStrdup(text.c_str(), "GetUnitPtr");
  unit->factor = factor;
  unit->offset = offset;
  unit->marked = marked;
  unit->si = si;
  unit->linkName = KorStrdup(linkName.c_str(), "GetUnitPtr");
  unit->bridgeName = KorStrdup("", "GetUnitPtr");
  unit->bridgeFactor = 1.0;
  unit->bridgeOffset = 0.0;
  return unit;
}

// Fields of a line cut at every single blank; 0 fields for "<>".
std::vector<std::string> SplitUnitsLine(const std::string& line, int* marked) {
  std::vector<std::string> fields;
  int count = 0;
  char** pieces = SplitString(line.c_str(), " ", &count);
  for (int i = 0; i < count; ++i) fields.emplace_back(pieces[i]);
  FreeStringList(pieces, count);
  *marked = 0;
  // The brackets are a mark and no part of the name: "<m>" gives the name "m" with marked 1. A
  // bare "<>" gives no fields, which ExtractUnitsFields then refuses.
  if (!fields.empty() && fields[0].size() >= 2 && fields[0].front() == '<' &&
      fields[0].back() == '>') {
    if (fields[0] == "<>") return {};
    fields[0] = fields[0].substr(1, fields[0].size() - 2);
    *marked = 1;
  }
  return fields;
}

bool ParseFactorText(const std::string& text, double* factor, double* offset) {
  // The parser removes blanks in its buffer, so it gets a copy and the text stored in the entry
  // stays as written. Results 0 and 1 both count as success here.
  std::string copy(text);
  return ExtractFactorAndOffset(copy.data(), factor, offset) >= 0;
}

// Value of a factor or offset text in the variable M_PI.
bool EvaluateFactor(const std::string& text, double* value) {
  // The expression may use one variable, so "M_PI/180" gives about 0.01745. The name sits in a
  // writable array because expinit takes char pointers that are not const.
  char name[] = "M_PI";
  char* names[] = {name};
  int index = expinit(text.c_str(), 1, names);
  if (index < 0) {
    KorFprintf(stderr, "\nUnable to evaluate expression '%s'", text.c_str());
    return false;
  }
  double pi = kPi;
  *value = EvaluateExpression(index, &pi);
  expfree(&index);
  return true;
}

void InvalidFactor(const char* text) {
  KorFprintf(stderr, "'%s' is not a valid unit convertion factor. Check your units file.", text);
}

// Position of the first c that is no exponent sign of the first "e<c>" of text.
int FindOffsetOperator(const std::string& text, char c) {
  // In "*1e-3-5" the first '-' is at 3, right behind the "e" at 2, so the search goes on and
  // returns 5. For "*1e-3" nothing is left and the result is -1. Only a lower-case "e" and only
  // its first occurrence with this sign are skipped.
  size_t at = text.find(c);
  std::string exponent = std::string("e") + c;
  size_t e = text.find(exponent);
  if (at != std::string::npos && e != std::string::npos && at == e + 1) at = text.find(c, at + 1);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// A negative position means absent, so the result is negative only when both are.
int FirstOf(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// The unit is kept because GetConvFact needs the exponents of its domain. A prefix scales the
// factor and leaves the unit alone.
struct TokenFactor {
  double factor;
  UnitEntry* unit;  // null for degC and degK found without a unit
};

// Token lookup by its rules; results are remembered per token text, which keeps the
// splitting of long unknown tokens from growing exponentially.
class TokenLookup {
 public:
  std::optional<TokenFactor> Find(const std::string& token) {
    // Failures are remembered too, as empty results. The recursion with Search ends because each
    // nested call gets a strictly shorter token.
    auto known = memo_.find(token);
    if (known != memo_.end()) return known->second;
    std::optional<TokenFactor> result = Search(token);
    memo_.emplace(token, result);
    return result;
  }

 private:
  // A result of 0.0 means no prefix. Search calls this with at least two characters, so token[1]
  // is a real one; the "hr" test keeps such tokens from being read as hecto.
  static double Prefix(const std::string& token) {
    switch (token[0]) {
      case 'T':
        return 1e12;
      case 'G':
        return 1e9;
      case 'M':
        return 1e6;
      case 'k':
        return 1e3;
      case 'h':
        return token[1] == 'r' ? 0.0 : 1e2;
      case 'p':
        return 1e-12;
      case 'n':
        return 1e-9;
      case 'd':
        return 1e-1;
      case 'c':
        return 1e-2;
      case 'm':
        return 1e-3;
      case 'u':
        return 1e-6;
      default:
        return 0.0;
    }
  }

  std::optional<TokenFactor> Search(const std::string& token) {
    // A name listed in the units file wins over every other reading: if "min" is listed, it is
    // never taken as milli and "in".
    if (UnitEntry* unit = FindUnit(unitsTable, token.c_str()))
      return TokenFactor{unit->factor, unit};
    if (token.size() <= 1) return std::nullopt;
    std::string rest = token.substr(1);
    // This must come before the one-letter prefixes, or "dam" would be tried as deci and "am". If
    // the remainder is unknown, the token still gets its chance as a "d" prefix below.
    if (token.size() >= 3 && token.compare(0, 2, "da") == 0)
      if (auto r = Find(token.substr(2))) return TokenFactor{10.0 * r->factor, r->unit};
    if (double prefix = Prefix(token); prefix != 0.0) {
      // Tokens starting with "d" end in this block and are never split into two units. The two
      // temperature names get here only when the units file does not list them.
      if (token[0] == 'd') {
        if (token == "degC" || token == "degK") return TokenFactor{1.0, nullptr};
        if (auto r = Find(rest)) return TokenFactor{prefix * r->factor, r->unit};
        return std::nullopt;
      }
      if (auto r = Find(rest)) return TokenFactor{prefix * r->factor, r->unit};
    }
    // The last resort reads the token as two units written together, trying the longest left part
    // first. "Nm" is cut into "N" and "m" and their factors are multiplied. The loop ends before
    // first reaches 0, so neither part is ever empty.
    for (size_t first = token.size() - 1; first >= 1; --first) {
      auto a = Find(token.substr(0, first));
      if (!a) continue;
      if (auto b = Find(token.substr(first))) return TokenFactor{a->factor * b->factor, b->unit};
    }
    return std::nullopt;
  }

  std::unordered_map<std::string, std::optional<TokenFactor>> memo_;
};

bool IsIntegerToken(const std::string& token) {
  // A sign alone is no integer. The caller passes no empty token.
  size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (i >= token.size()) return false;
  for (; i < token.size(); ++i)
    if (token[i] < '0' || token[i] > '9') return false;
  return true;
}

// Digits, blanks, points and signs all fail, so GetConvFact refuses "m2" but takes "m**2".
bool IsAlphabeticToken(const std::string& token) {
  for (char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Distinct tokens of a unit expression between '*', '/', '(' and ')', integers left out.
std::vector<std::string> ExtractUnitTokens(const std::string& expression) {
  // The order of first appearance matters: GetConvFact passes names, factors and exponents to the
  // expression code by this index. "kN*m/(s**2)" gives kN, m, s.
  std::vector<std::string> tokens;
  std::string run;
  auto flush = [&] {
    // An empty run arises between the two stars of "**" or next to a parenthesis and is dropped.
    // Integers are exponents or plain numbers, which the expression evaluates itself.
    if (!run.empty() && !IsIntegerToken(run)) {
      bool seen = false;
      for (const std::string& t : tokens) seen = seen || t == run;
      if (!seen) tokens.push_back(run);
    }
    run.clear();
  };
  for (char c : expression) {
    if (std::strchr("*/()", c))
      flush();
    else
      run.push_back(c);
  }
  flush();
  return tokens;
}

// Stands in for the domain's exponents when a token was found without a unit.
const int kNoExponents[kUnitDimensions] = {0, 0, 0, 0, 0, 0, 0};

// Afterwards unitsTable is not null even if the file could not be read; the table is then empty
// and lookups simply fail. The callers rely on this when they walk its domains.
void EnsureLoaded() {
  if (!unitsTable) LoadUnitsFile("$KOR");
}

}  // namespace

UnitsFile* GetUnitsFile() { return unitsTable; }

UnitEntry* FindUnitInDomain(const UnitDomain* domain, const char* name) {
  if (!domain || !name) return nullptr;
  // Names are compared exactly, so case counts: "mm" and "Mm" are different units.
  for (UnitEntry* unit = domain->firstUnit; unit; unit = unit->next)
    if (std::strcmp(unit->name, name) == 0) return unit;
  return nullptr;
}

UnitEntry* FindUnit(const UnitsFile* table, const char* name) {
  if (!table) return nullptr;
  // When two domains list the same name, the domain that comes first in the file supplies the
  // unit.
  for (UnitDomain* domain = table->firstDomain; domain; domain = domain->next)
    if (UnitEntry* unit = FindUnitInDomain(domain, name)) return unit;
  return nullptr;
}

const char* GetUnitConversionText(const UnitEntry* unit) {
  // The default replaces only a null text; an empty one is returned unchanged.
  return unit->conversionText ? unit->conversionText : "*1";
}

UnitDomain* CreateUnitDomain(const char* text) {
  auto* domain = static_cast<UnitDomain*>(KorCalloc(1, sizeof(UnitDomain), "CreateUnitDomain"));
  std::string name(text);
  // "Length[1,0,0,0,0,0,0]" becomes the name "Length" with 1 as its first exponent. Without a
  // bracket all exponents stay 0 and there is no message. If fewer than seven numbers are read,
  // the bracket stays in the name and the numbers read so far are kept.
  size_t bracket = name.find('[');
  if (bracket != std::string::npos) {
    int* e = domain->exponents;
    int read = std::sscanf(text + bracket, "[%d,%d,%d,%d,%d,%d,%d]", &e[0], &e[1], &e[2], &e[3],
                           &e[4], &e[5], &e[6]);
    if (read == kUnitDimensions)
      name.resize(bracket);
    else
      KorFprintf(stderr, "Unit base not decoded for domain '%s'.\n", text);
  }
  domain->name = KorStrdup(name.c_str(), "CreateUnitDomain");
  return domain;
}

int AddUnitDomain(UnitsFile* table, UnitDomain* domain) {
  // Walking the address of the link lets the empty list and the end of the list be handled alike.
  // On a duplicate name nothing changes and the caller still owns the domain.
  UnitDomain** link = &table->firstDomain;
  for (; *link; link = &(*link)->next)
    if (std::strcmp((*link)->name, domain->name) == 0) return -1;
  *link = domain;
  return 1;
}

int AddUnitToDomain(UnitDomain* domain, UnitEntry* unit) {
  // The order of the file is kept. A refused duplicate leaves the domain untouched and stays with
  // the caller, which must free it.
  UnitEntry** link = &domain->firstUnit;
  for (; *link; link = &(*link)->next)
    if (std::strcmp((*link)->name, unit->name) == 0) return -1;
  *link = unit;
  unit->domain = domain;
  // If several units carry the mark, the last one added is remembered.
  if (unit->marked) domain->markedUnit = unit;
  if (unit->si) domain->siUnit = unit;
  return 1;
}

int ExtractFactorAndOffset(char* text, double* factor, double* offset) {
  if (!text || !factor || !offset) {
    KorFprintf(stderr, "Cannot extract conversion factor and offset, bad arguments.");
    return -1;
  }
  if (std::strchr(text, '(')) {
    KorFprintf(stderr, "Sorry, parenthesis are not supported in unit conversion expression.");
    return -1;
  }
  *factor = 1.0;
  *offset = 0.0;
  // Done before the copy is taken, so positions found in s also hold for text, which is split
  // further down.
  RemoveAllBlanks(text);
  std::string s(text);
  size_t times = s.find('*');
  size_t over = s.find('/');
  int multiply = FirstOf(times == std::string::npos ? -1 : static_cast<int>(times),
                         over == std::string::npos ? -1 : static_cast<int>(over));
  int add = FirstOf(FindOffsetOperator(s, '+'), FindOffsetOperator(s, '-'));
  // At least one operator is needed, and the offset may not stand before the factor: "5" and
  // "+2*3" are both refused.
  if ((multiply < 0 && add < 0) || (multiply >= 0 && add >= 0 && add < multiply)) {
    InvalidFactor(text);
    return -1;
  }
  if (add < 0) {
    if (s[0] != '*' && s[0] != '/') {
      InvalidFactor(text);
      return -1;
    }
    // Division is turned into a complete expression by a leading 1: "/60" becomes "1/60", about
    // 0.01667.
    if (!EvaluateFactor(s[0] == '*' ? s.substr(1) : "1" + s, factor)) return -1;
  } else if (multiply < 0) {
    if (s[0] != '+' && s[0] != '-') {
      InvalidFactor(text);
      return -1;
    }
    // A plus sign is dropped, but a minus stays as the sign of the value, so "-32" gives the
    // offset -32.
    if (!EvaluateFactor(s[0] == '+' ? s.substr(1) : s, offset)) return -1;
  } else {
    // Factor and offset together: "*0.5-20" is cut at '-' into "*0.5" and "20", giving the factor
    // 0.5 and the offset -20. The sign is lost in the split and is put back by hand.
    char sign = s[static_cast<size_t>(add)];
    int count = 0;
    char separator[2] = {sign, '\0'};
    char** pieces = SplitString(text, separator, &count);
    // An exponent sign equal to the offset operator ("*1.0e-3-5") cannot be split.
    if (count != 2) {
      FreeStringList(pieces, count);
      InvalidFactor(text);
      return -1;
    }
    std::string factorText = s[static_cast<size_t>(multiply)] == '/'
                                 ? std::string("1").append(pieces[0])
                                 : std::string(pieces[0] + 1);
    std::string offsetText = std::string(sign == '-' ? "-" : "").append(pieces[1]);
    // Both texts are copies by now, so the pieces can go before the evaluation, which may return
    // early.
    FreeStringList(pieces, count);
    if (!EvaluateFactor(factorText, factor) || !EvaluateFactor(offsetText, offset)) return -1;
  }
  // The comparison is exact, so "*1" gives 0. After -1 the outputs may already be partly changed,
  // and the caller must not use them.
  return *factor == 1.0 && *offset == 0.0 ? 0 : 1;
}

int ExtractUnitsFields(UnitDomain* domain, const char* line, int siFlag) {
  std::string text(line);
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return -1;
  text.erase(0, start);
  int marked = 0;
  std::vector<std::string> f = SplitUnitsLine(text, &marked);
  // A refused line costs only itself: ReadUnitsFile ignores the result and goes on with the next
  // line.
  if (f.empty() || f.size() > 6) {
    KorFprintf(stderr, "Warning in ExtractUnitsFields.\nError in units file line is: '%s'",
               text.c_str());
    return -1;
  }
  const std::string& name = f[0];
  double factor = 1.0;
  double offset = 0.0;
  UnitEntry* unit = nullptr;
  // An SI unit always has factor 1 and offset 0 itself. A conversion on its line describes the
  // bridge to a unit of another domain instead.
  if (siFlag) {
    std::string link;
    std::string conversion;
    double bridgeFactor = 1.0;
    double bridgeOffset = 0.0;
    std::string bridge;
    // The number of fields selects the form: a lone name, a name with a link, a bridge with its
    // conversion, or a bridge followed by "=>" and a link. A lone name links to itself, which
    // ResolveUnitLinks treats as no link.
    switch (f.size()) {
      case 1:
        link = name;
        break;
      case 3:
        link = f[2];
        break;
      case 6:
        if (f[4] != "=>") return -1;
        link = f[5];
        [[fallthrough]];
      case 4:
        bridge = f[2];
        conversion = f[3];
        if (!ParseFactorText(conversion, &bridgeFactor, &bridgeOffset)) return -1;
        break;
      default:
        return -1;
    }
    unit = GetUnitPtr(name, domain, link, conversion, 1.0, 0.0, marked, 1);
    // GetUnitPtr has already stored an empty bridge name, which would leak if it were just
    // overwritten.
    std::free(unit->bridgeName);
    unit->bridgeName = KorStrdup(bridge.c_str(), "GetUnitPtr");
    unit->bridgeFactor = bridgeFactor;
    unit->bridgeOffset = bridgeOffset;
  } else if (f.size() == 4 || f.size() == 6) {
    if (f[1] != "->") {
      KorFprintf(stderr, "Warning in ExtractUnitsFieldsError.\nError in units file line is: %s",
                 text.c_str());
      return -1;
    }
    if (f.size() == 6 && f[4] != "=>") {
      KorFprintf(stderr, "Warning in ExtractUnitsFields.\nError in units file line is: %s",
                 text.c_str());
      return -1;
    }
    // "mm -> m *0.001" stores the factor 0.001. The third field is not looked at; the factor is
    // taken as leading to the SI unit of the domain.
    if (!ParseFactorText(f[3], &factor, &offset)) return -1;
    unit = GetUnitPtr(name, domain, f.size() == 6 ? f[5] : name, f[3], factor, offset, marked, 0);
  } else {
    // A line without a conversion, such as a lone name, makes a unit equal in size to the SI unit.
    unit = GetUnitPtr(name, domain, "", "", 1.0, 0.0, marked, 0);
  }
  // The first unit of a name stays. The new one was never linked in, so it is freed here, and the
  // line still counts as read.
  if (AddUnitToDomain(domain, unit) < 0) FreeUnitEntry(unit);
  return 0;
}

int ReadUnitsFile(UnitsFile* table) {
  int count = 0;
  int keepComments = 0;
  // A file in the working directory takes precedence; the table's own directory is tried only when
  // that read gives nothing.
  std::string path = std::string("./") + table->fileName;
  char** lines = rtableml(path.c_str(), &count, &keepComments, 0);
  if (!lines) {
    path = std::string(table->directory) + "/" + table->fileName;
    lines = rtableml(path.c_str(), &count, &keepComments, 1);
  }
  if (!lines) return -1;
  // State 0 is before any domain, 1 just after a '#' line, 2 on the SI line and 3 on the lines
  // after it.
  int state = 0;
  UnitDomain* current = nullptr;
  std::vector<UnitDomain*> refused;  // duplicates: read, then dropped
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const char* line = lines[i];
    if (line[0] == '#') {
      state = 1;
      current = CreateUnitDomain(line + 1);
      // A duplicate domain cannot be freed yet, because the lines that follow are still parsed
      // into it through current.
      if (AddUnitDomain(table, current) < 0) refused.push_back(current);
      continue;
    }
    if (state == 0) {
      // Only the first line can end up here, since the state never returns to 0, so no domain has
      // been added yet.
      KorFprintf(stderr, "Can't read file '%s'", path.c_str());
      result = -1;
      break;
    }
    // The line right after '#' takes the SI place even if it is then refused, which leaves the
    // domain without an SI unit.
    if (state < 3) ++state;
    ExtractUnitsFields(current, line, state == 2 ? 1 : 0);
  }
  for (UnitDomain* domain : refused) FreeUnitDomain(domain);
  FreeStringList(lines, count);
  return result;
}

// Runs once the whole file is in, because a bridge may name a unit of a domain that comes later.
void ResolveUnitLinks(UnitsFile* table) {
  for (UnitDomain* domain = table->firstDomain; domain; domain = domain->next) {
    for (UnitEntry* unit = domain->firstUnit; unit; unit = unit->next) {
      unit->link = nullptr;
      if (!unit->linkName || !*unit->linkName || std::strcmp(unit->linkName, unit->name) == 0)
        continue;
      unit->link = FindUnitInDomain(domain, unit->linkName);
      if (unit->link) continue;
      // A name unknown in the unit's own domain is looked for in the domain the SI unit bridges
      // to. If it is not there either, link stays null.
      const UnitEntry* si = unit->si ? unit : domain->siUnit;
      if (!si) continue;
      UnitEntry* bridge = FindUnit(table, si->bridgeName);
      if (bridge && bridge->domain != domain)
        unit->link = FindUnitInDomain(bridge->domain, unit->linkName);
    }
  }
}

void LoadUnitsFile(const char* directory) {
  // The first load decides: a later call with another directory changes nothing until the table
  // has been freed.
  if (unitsTable) return;
  KorInstallAtEnd(FreeUnitsFile, 0);
  unitsTable = static_cast<UnitsFile*>(KorCalloc(1, sizeof(UnitsFile), "LoadUnitsFile"));
  unitsTable->directory = KorStrdup(directory, "LoadUnitsFile");
  unitsTable->fileName = KorStrdup("KOR.units", "LoadUnitsFile");
  ReadUnitsFile(unitsTable);
  ResolveUnitLinks(unitsTable);
}

// The two arguments are not used; they are there for the at-end registration. A call without a
// table does nothing.
void FreeUnitsFile(int, int) {
  if (!unitsTable) return;
  for (UnitDomain* domain = unitsTable->firstDomain; domain;) {
    UnitDomain* next = domain->next;
    FreeUnitDomain(domain);
    domain = next;
  }
  std::free(unitsTable->directory);
  std::free(unitsTable->fileName);
  std::free(unitsTable);
  unitsTable = nullptr;
}

int UnitsInSameDomain(const char* a, const char* b) {
  EnsureLoaded();
  if (!a || !b) return 0;
  // Equal texts match without a lookup, so even an unknown name or an expression is in the same
  // domain as itself.
  if (std::strcmp(a, b) == 0) return 1;
  // All domains are tried, since a name may occur in more than one and both must be found in the
  // same one.
  for (UnitDomain* domain = unitsTable->firstDomain; domain; domain = domain->next)
    if (FindUnitInDomain(domain, a) && FindUnitInDomain(domain, b)) return 1;
  return 0;
}

int GetConvFact(const char* unit, double* factor, double* offset, int* exponents) {
  EnsureLoaded();
  *factor = 1.0;
  *offset = 0.0;
  // A null unit is treated as an empty name.
  if (!unit) unit = "";
  // Only a name listed as such brings its offset along. For anything parsed as an expression the
  // offset stays 0, so a temperature inside a quotient is only scaled.
  if (UnitEntry* found = FindUnit(unitsTable, unit)) {
    *factor = found->factor;
    *offset = found->offset;
    if (exponents) std::memcpy(exponents, found->domain->exponents, sizeof(int) * kUnitDimensions);
    return 1;
  }
  std::vector<std::string> tokens = ExtractUnitTokens(unit);
  // Pure numbers such as "2*3" end here too, because integers are not tokens.
  if (tokens.empty()) {
    KorFprintf(stderr, "\nUnable to extract any token from '%s'", unit);
    return 0;
  }
  for (const std::string& token : tokens)
    if (!IsAlphabeticToken(token)) {
      KorFprintf(stderr, "\nToken '%s' is invalid in expression: '%s'", token.c_str(), unit);
      return 0;
    }
  // Both lists run parallel to tokens.
  std::vector<double> factors;
  std::vector<const UnitEntry*> units;
  TokenLookup lookup;
  for (const std::string& token : tokens) {
    std::optional<TokenFactor> found = lookup.Find(token);
    if (!found) {
      KorFprintf(stderr, "\nUnable to find conversion factor for token '%s'", token.c_str());
      return 0;
    }
    factors.push_back(found->factor);
    units.push_back(found->unit);
  }
  // The pointers are taken once this list is complete and it is not resized afterwards; growing it
  // could move the characters they point to.
  std::vector<std::string> nameTexts(tokens);
  std::vector<char*> names;
  for (std::string& text : nameTexts) names.push_back(text.data());
  int index = expinit(unit, static_cast<int>(names.size()), names.data());
  if (index < 0) {
    KorFprintf(stderr, "\nUnable to parse expression '%s'", unit);
    return 0;
  }
  if (!expeval(&index, factors.data(), factor))
    KorFprintf(stderr, "\nUnable to evaluate expression '%s'", unit);
  if (exponents) {
    std::vector<int> tokenExponents(tokens.size());
    // The parsed expression is used again for each base dimension, with the tokens' exponents in
    // place of their factors. For the time dimension of "kg*m/s**2" the tokens kg, m and s supply
    // 0, 0 and 1.
    for (int j = 0; j < kUnitDimensions; ++j) {
      for (size_t t = 0; t < tokens.size(); ++t)
        tokenExponents[t] = (units[t] ? units[t]->domain->exponents : kNoExponents)[j];
      EvaluateUnitPowers(index, tokenExponents.data(), &exponents[j]);
    }
  }
  // Released only now, because the factor and the powers both need the parsed expression.
  expfree(&index);
  return 1;
}

int GetConvFactNoPowers(const char* unit, double* factor, double* offset) {
  return GetConvFact(unit, factor, offset, nullptr);
}

int GetUnitConversion(const char* from, const char* to, double* factor, double* offset) {
  EnsureLoaded();
  *factor = 1.0;
  *offset = 0.0;
  UnitEntry* source = FindUnit(unitsTable, from);
  UnitEntry* target = FindUnit(unitsTable, to);
  // Two listed names from different domains can be converted only over a bridge; their exponents
  // are not compared.
  if (source && target && !UnitsInSameDomain(from, to)) {
    const UnitEntry* si = source->si ? source : source->domain->siUnit;
    if (si && si->bridgeName && *si->bridgeName && UnitsInSameDomain(si->bridgeName, to)) {
      // The value goes to the source's SI unit, over the bridge, then into the target. With b 2, c
      // 3, a source factor 10 without offset, a target factor 5 and a target offset 1, the result
      // is factor 4 and offset 0.4. Check with 1: it becomes 10, then 23, then (23 - 1) / 5 = 4.4.
      double b = si->bridgeFactor;
      double c = si->bridgeOffset;
      *factor = b * source->factor / target->factor;
      *offset = (b * source->offset + c - target->offset) / target->factor;
      return 1;
    }
    KorFprintf(stderr, "No bridge from domains '%s' to '%s'\n", source->domain->name,
               target->domain->name);
    return 0;
  }
  // Both sides are reduced to SI, so v * f1 + o1 must equal w * f2 + o2, solved for w. From degC
  // (1, 273.15) to degF (about 0.5556, 255.372) this gives factor 1.8 and offset 32.
  double f1, o1, f2, o2;
  int e1[kUnitDimensions];
  int e2[kUnitDimensions];
  if (!GetConvFact(from, &f1, &o1, e1) || !GetConvFact(to, &f2, &o2, e2)) {
    KorFprintf(stderr, "\nUnable to convert from unit '%s' to unit '%s'\n", from ? from : "",
               to ? to : "");
    return 0;
  }
  // All seven exponents must agree, which lets differently written units match, such as a product
  // and a listed name.
  if (std::memcmp(e1, e2, sizeof e1) != 0) {
    KorFprintf(stderr, "\nUnits '%s' and '%s' seem to be incompatible. Conversion impossible.\n",
               from, to);
    return 0;
  }
  // Tested before the divisions below; the outputs still hold 1 and 0 when this refuses.
  if (f2 == 0.0) {
    KorFprintf(stderr, "\nNull scale factor to convert unit '%s' to SI units.\n", to);
    return 0;
  }
  *factor = f1 / f2;
  *offset = (o1 - o2) / f2;
  return 1;
}
