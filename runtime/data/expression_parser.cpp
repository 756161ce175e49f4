// Parsing of expression texts into trees, and the expression registry of a system.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expression_internal.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korstring.h"
#include "korsystem.h"
#include "properties.h"

namespace {

// Turns an expression text into a binary tree and keeps finished trees in a registry, where the
// index of an entry is the handle callers hold. CheckExpression strips blanks, tests characters
// and brackets, then has BuildTree read the text token by token. BuildTreeFrom calls itself for
// bracketed groups and function arguments, and places operators by precedence along the right edge
// of the tree. The result passes through LocalSimplifyTree and goes into the first free entry.
// Names are sought in the caller's list, then among global parameters, whose three access
// functions serve the whole process.
struct FunctionInfo {
  const char* name;
  int arity;
};

// The position in this table is the function number stored in a node's index and compared with the
// kFn constants elsewhere, so entries must keep the order of those constants. An arity of -1 marks
// max and min, which take a list of any length.
constexpr FunctionInfo kFunctions[kExpressionFunctionCount] = {
    {"sin", 1},   {"cos", 1},   {"tan", 1},   {"asin", 1}, {"acos", 1},   {"atan", 1},
    {"atan2", 2}, {"abs", 1},   {"fabs", 1},  {"sqrt", 1}, {"exp", 1},    {"log", 1},
    {"log10", 1}, {"max", -1},  {"min", -1},  {"sinh", 1}, {"cosh", 1},   {"tanh", 1},
    {"asinh", 1}, {"acosh", 1}, {"atanh", 1}, {"sign", 2}, {"lsqrta", 2}, {"mod", 2},
    {"floor", 1}, {"ceil", 1},  {"round", 1}, {"smin", 2}, {"smax", 2},   {"sabs", 2}};

constexpr double kPi = 3.141592653589793;

// --- Global parameters -------------------------------------------------------------------
const char* const* NoGlobalNames(int* count) {
  *count = 0;
  return nullptr;
}
const double* NoGlobalValues(int* count) {
  *count = 0;
  return nullptr;
}
int NoGlobalSet(int) { return 0; }

// These pointers are never null: SetExpressionGlobalParams puts the NoGlobal functions back for a
// null argument, so GetNextToken calls them without a test.
GlobalParamNamesFunction globalNames = NoGlobalNames;
GlobalParamValuesFunction globalValues = NoGlobalValues;
GlobalParamIsSetFunction globalIsSet = NoGlobalSet;

// --- Registry ------------------------------------------------------------------------------
void FreeExpressionRegistry(int, void* object) {
  // Leaves the registry record in place with no entries and a count of zero. A later expression
  // can therefore start it again, and a second call finds nothing to free.
  auto* registry = static_cast<ExpressionRegistry*>(object);
  for (int i = 0; i < registry->count; ++i) FreeExpressionEntry(&registry->entries[i]);
  std::free(registry->entries);
  registry->entries = nullptr;
  registry->count = 0;
}

// The system's release slot: what the end of the run left, then the record itself.
void ReleaseExpressionRegistry(void* object) {
  FreeExpressionRegistry(0, object);
  std::free(object);
}

// The cast matters because the ctype functions are undefined for negative values, which a plain
// char can hold.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The text begins with name (without regard to case) and the name ends there.
bool StartsWithWord(const char* text, const char* name, int* length) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  // A full match means text holds at least n characters, so text[n] is at worst the terminating
  // null. The name-character test keeps an input T from matching the start of T1.
  if (strncasecmp(text, name, n) != 0 || IsNameChar(text[n])) return false;
  *length = static_cast<int>(n);
  return true;
}

// "\n\n<message>\n<text>\n", blanks up to the offending character, then the caret.
void PrintParseError(int quiet, const char* message, const char* text, int position) {
  if (quiet) return;
  KorFprintf(stderr, "\n\n%s\n%s\n", message, text);
  // A negative position counts as zero; converted to size_t it would ask for an enormous string.
  std::string blanks(static_cast<size_t>(position > 0 ? position : 0), ' ');
  KorFprintf(stderr, "%s^\n\n", blanks.c_str());
}

// Removes blanks in the caller's own buffer, so names must be writable and may come back shorter.
// What is left must start with a letter and go on with letters, digits or underscores.
int CheckVariableName(char* name, int quiet) {
  if (!name || !*name) {
    KorFprintf(stderr, "\n\nNull token detected.\n\n");
    return 0;
  }
  RemoveAllBlanks(name);
  if (!*name) {
    KorFprintf(stderr, "\n\nToken contains only blanks.\n\n");
    return 0;
  }
  if (!IsLetter(name[0])) {
    KorFprintf(stderr, "\n\nToken %s does not start with a letter\n\n", name);
    return 0;
  }
  for (int i = 1; name[i]; ++i)
    if (!IsNameChar(name[i])) {
      PrintParseError(quiet, "Illegal character in token", name, i);
      return 0;
    }
  return 1;
}

int CheckStringCharacters(const char* text, int quiet) {
  // Works on single characters only: a lone "&", "|" or "=" passes here and is turned down later
  // by GetNextToken, which knows them just in pairs or as part of a comparison.
  static const char kAllowed[] = "!&()*+,-./<=>^_|";
  for (int i = 0; text[i]; ++i) {
    char c = text[i];
    if (IsLetter(c) || IsDigit(c) || std::strchr(kAllowed, c)) continue;
    PrintParseError(quiet, "Illegal character in string", text, i);
    return 0;
  }
  return 1;
}

int CheckBrackets(const char* text, int quiet) {
  int depth = 0;
  for (int i = 0; text[i]; ++i) {
    if (text[i] == '(') ++depth;
    // The depth falls only when the character is a right bracket, since && stops early. Testing at
    // every step catches ")(", where the totals agree but the order is wrong.
    if (text[i] == ')' && --depth < 0) {
      PrintParseError(quiet, "String contains an unmatched right bracket", text, i);
      return 0;
    }
  }
  if (depth > 0) {
    KorFprintf(stderr, "\n\nString has missing right brackets\n%s\n\n", text);
    return 0;
  }
  return 1;
}

// --- Tokens --------------------------------------------------------------------------------
struct Token {
  int kind = kExprNoToken;
  int length = 0;
  int index = -1;  // function or variable
  double value = 0.0;
};

struct ParseContext {
  int quiet;
  int count;
  char** names;
};

// A decimal literal at text: digits, an optional fraction and an optional exponent of one
// to three digits after e, E, d or D. Returns its length, 0 when there is none.
int ReadLiteral(const char* text, double* value) {
  int i = 0;
  int intDigits = 0;
  while (IsDigit(text[i])) ++i, ++intDigits;
  int fracDigits = 0;
  if (text[i] == '.') {
    int j = i + 1;
    while (IsDigit(text[j])) ++j, ++fracDigits;
    // A point needs a digit on at least one side: "2." and ".5" are literals, while "." alone
    // leaves both counts at zero and gives length 0.
    if (intDigits > 0 || fracDigits > 0) i = j;
  }
  if (intDigits == 0 && fracDigits == 0) return 0;
  // strchr also finds the terminating null of its list, so the end of the text has to be ruled out
  // separately.
  if (std::strchr("eEdD", text[i]) && text[i] != '\0') {
    int j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    // Stops after three digits: "1e1234" is read as 1e123, and the remaining 4 then fails in
    // BuildTreeFrom as a second operand without an operator.
    int expDigits = 0;
    while (expDigits < 3 && IsDigit(text[j + expDigits])) ++expDigits;
    if (expDigits == 0) return 0;
    i = j + expDigits;
  }
  // Works on a copy because strtod does not know d as an exponent letter: "1.5d3" becomes "1.5e3",
  // which gives 1500. The copy also ends the number exactly at the length found above.
  std::string copy(text, static_cast<size_t>(i));
  for (char& c : copy)
    if (c == 'd' || c == 'D') c = 'e';
  *value = std::strtod(copy.c_str(), nullptr);
  return i;
}

// Tries the token kinds in a fixed order, so longer spellings must come before their beginnings:
// "**" before "*", ">=" before ">", "!=" before "!". Blanks are not skipped. The caller moves on
// by t->length; false means that a message was due and no token was found.
bool GetNextToken(const ParseContext& c, const std::string& text, size_t pos, Token* t) {
  const char* s = text.c_str() + pos;
  auto single = [&](int kind, int length) {
    t->kind = kind;
    t->length = length;
    return true;
  };
  switch (s[0]) {
    case '(':
      return single(kExprOpenBracket, 1);
    case ')':
      return single(kExprCloseBracket, 1);
    case '+':
      return single(kExprPlus, 1);
    case '-':
      return single(kExprMinus, 1);
    default:
      break;
  }
  if (s[0] == '*' && s[1] == '*') return single(kExprPower, 2);
  if (s[0] == '^') return single(kExprPower, 1);
  if (s[0] == '*') return single(kExprTimes, 1);
  if (s[0] == '/') return single(kExprDivide, 1);
  static const struct {
    const char* text;
    int kind;
  } kOperators[] = {{">=", kExprGreaterEqual}, {"<=", kExprLessEqual}, {"==", kExprEqual},
                    {"!=", kExprNotEqual},     {"&&", kExprAnd},       {"||", kExprOr},
                    {">", kExprGreater},       {"<", kExprLess},       {"!", kExprNot}};
  for (const auto& op : kOperators) {
    size_t n = std::strlen(op.text);
    if (std::strncmp(s, op.text, n) == 0) return single(op.kind, static_cast<int>(n));
  }
  for (int f = 0; f < kExpressionFunctionCount; ++f) {
    size_t n = std::strlen(kFunctions[f].name);
    // The bracket must follow at once, which tells "atan2(" from "atan" and lets an input share a
    // function's name as long as no bracket comes after it.
    if (strncasecmp(s, kFunctions[f].name, n) == 0 && s[n] == '(') {
      t->kind = kExprFunction;
      t->index = f;
      t->length = static_cast<int>(n);
      return true;
    }
  }
  if (s[0] == ',') return single(kExprComma, 1);
  int length = 0;
  // Comes before the caller's names, so an input called pi, in upper or lower case, would be read
  // as the constant.
  if (StartsWithWord(s, "pi", &length)) {
    t->kind = kExprConstant;
    t->value = kPi;
    t->length = length;
    return true;
  }
  // The first matching name wins. Since case is ignored, inputs named T and t cannot be told
  // apart, and an input hides a global parameter of the same name.
  for (int v = 0; v < c.count && c.names; ++v)
    if (StartsWithWord(s, c.names[v], &length)) {
      t->kind = kExprVariable;
      t->index = v;
      t->length = length;
      return true;
    }
  int globalCount = 0;
  const char* const* globals = globalNames(&globalCount);
  for (int g = 0; g < globalCount && globals; ++g)
    if (StartsWithWord(s, globals[g], &length)) {
      if (!globalIsSet(g)) {
        PrintParseError(c.quiet, "Cannot extract a valid token from the string", s, 0);
        return false;
      }
      int valueCount = 0;
      const double* values = globalValues(&valueCount);
      if (!values || g >= valueCount) {
        PrintParseError(c.quiet, "Cannot extract a valid token from the string", s, 0);
        return false;
      }
      t->kind = kExprConstant;
      // The value is copied into the tree as a constant at parse time; a later change of the
      // global parameter does not reach expressions that already exist.
      t->value = values[g];
      t->length = length;
      return true;
    }
  if ((length = ReadLiteral(s, &t->value)) > 0) {
    t->kind = kExprConstant;
    t->length = length;
    return true;
  }
  PrintParseError(c.quiet, "Cannot extract a valid token from the string", s, 0);
  return false;
}

// --- Tree building -----------------------------------------------------------------------
int Precedence(int kind) {
  switch (kind) {
    case kExprOr:
      return 1;
    case kExprAnd:
      return 2;
    case kExprEqual:
    case kExprNotEqual:
      return 3;
    case kExprGreater:
    case kExprGreaterEqual:
    case kExprLess:
    case kExprLessEqual:
      return 4;
    case kExprPlus:
    case kExprMinus:
      return 5;
    case kExprTimes:
    case kExprDivide:
      return 6;
    default:
      return 7;  // power
  }
}

// A new operator walks past unbracketed operators that bind more loosely; the power
// operator also walks past powers, which makes it right-associative.
bool WalksPast(int newKind, int existingKind) {
  if (newKind == kExprPower) return true;
  return Precedence(existingKind) < Precedence(newKind);
}

// Walks down the right edge while the existing operators bind more loosely, then puts op in place
// of the node reached, which becomes its left operand. For "a+b*c" the "*" passes "+" and takes b,
// giving a+(b*c). For "a-b-c" the second "-" stops at the first, giving (a-b)-c. The right side
// stays empty until the next operand arrives.
void InsertOperator(ExpressionTree** root, ExpressionTree* op) {
  ExpressionTree* parent = nullptr;
  ExpressionTree* node = *root;
  while (node && IsOperatorKind(node->kind) && !node->bracketed &&
         WalksPast(op->kind, node->kind)) {
    parent = node;
    node = node->right;
  }
  op->left = node;
  if (node) node->parent = op;
  op->parent = parent;
  if (parent)
    parent->right = op;
  else
    *root = op;
}

// The end of the right edge is the place where the next operand belongs. An operator or function
// found there still lacks its right operand; anything else means the expression so far is
// complete.
ExpressionTree* SpineEnd(ExpressionTree* root) {
  ExpressionTree* node = root;
  while (node && node->right) node = node->right;
  return node;
}

bool CanTakeOperand(const ExpressionTree* end) {
  return end && (IsOperatorKind(end->kind) || end->kind == kExprFunction);
}

void AttachRight(ExpressionTree* end, ExpressionTree* child) {
  end->right = child;
  child->parent = end;
}

// Length of the text inside the bracket that opens at pos.
size_t BracketLength(const std::string& text, size_t pos) {
  int depth = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i - pos - 1;
  }
  return text.size() - pos - 1;
}

// Length of the operand of an inner unary minus that stands at pos.
size_t UnaryOperandLength(const std::string& text, size_t pos) {
  // Powers and quotients stay with the minus, while "*", "+" and the comparisons end the operand:
  // in "a*-b^2*c" it is "b^2", so the group becomes (-b^2).
  size_t i = pos + 1;
  while (i < text.size() && (IsNameChar(text[i]) || std::strchr(".^/", text[i]))) ++i;
  return i - pos - 1;
}

ExpressionTree* BuildTreeFrom(const ParseContext& c, std::string text);

// The argument list of a function of two or of any number of arguments.
bool ParseFunctionArguments(const ParseContext& c, ExpressionTree* function,
                            const std::string& inner, const char* shown) {
  // The shortest list with two arguments, "a,b", already has three characters.
  if (inner.size() <= 2) {
    PrintParseError(c.quiet, "Error in function arguments", shown, 0);
    return false;
  }
  std::vector<std::string> pieces;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '(') ++depth;
    if (inner[i] == ')') --depth;
    if (depth < 0) {
      PrintParseError(c.quiet, "Cannot find a valid fuction argument in string", shown, 0);
      PrintParseError(c.quiet, "Unable to process function arguments.", shown, 0);
      return false;
    }
    // Only commas outside inner brackets separate arguments: "a,max(b,c)" gives the pieces "a" and
    // "max(b,c)".
    if (inner[i] == ',' && depth == 0) {
      pieces.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(inner.substr(start));
  if (function->arity == 2 && pieces.size() > 2) {
    PrintParseError(c.quiet, "Too many arguments for function.", shown, 0);
    return false;
  }
  if (function->arity == 2 && pieces.size() == 1) {
    KorFprintf(stderr, "\nUnable to deal with function arguments.\n");
    return false;
  }
  std::vector<ExpressionTree*> arguments;
  for (const std::string& piece : pieces) {
    ExpressionTree* argument = piece.empty() ? nullptr : BuildTreeFrom(c, piece);
    if (!argument) {
      // Arguments parsed so far are not linked to the function yet, so nobody else would free
      // them. The function node itself hangs in the caller's tree and is freed there.
      for (ExpressionTree* a : arguments) FreeBinaryTree(a);
      return false;
    }
    arguments.push_back(argument);
  }
  if (function->arity == 2) {
    function->left = arguments[0];
    arguments[0]->parent = function;
    AttachRight(function, arguments[1]);
    return true;
  }
  // max(a1, a2, ..., ak) = max(a1, max(a2, ... max(ak)))
  ExpressionTree* link = function;
  // Each link holds one argument on its left and the next link on its right. The last link has
  // only a right child, so max(a,b,c) ends in a max of c alone, which simplification later
  // replaces by c.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    link->left = arguments[i];
    arguments[i]->parent = link;
    ExpressionTree* next = GetFunctionNode(link, function->index);
    next->arity = function->arity;
    link->right = next;
    link = next;
  }
  AttachRight(link, arguments.back());
  return true;
}

// The text is taken by value because an inner unary minus rewrites it during the loop. Returns a
// tree the caller owns, or null after freeing what was built. An empty text, or a lone "+", also
// gives null, without a message.
ExpressionTree* BuildTreeFrom(const ParseContext& c, std::string text) {
  ExpressionTree* root = nullptr;
  ExpressionTree* pending = nullptr;  // function whose "(" has not been read
  int lastKind = kExprNoToken;
  size_t pos = 0;
  auto fail = [&](const char* message) -> ExpressionTree* {
    if (message) PrintParseError(c.quiet, message, text.c_str() + pos, 0);
    // A pending function is already linked below root, so freeing root covers it. Nodes not yet
    // attached must be freed before fail is called.
    FreeBinaryTree(root);
    return nullptr;
  };
  while (pos < text.size()) {
    Token t;
    if (!GetNextToken(c, text, pos, &t)) return fail(nullptr);
    bool endsText = pos + static_cast<size_t>(t.length) >= text.size();
    switch (t.kind) {
      case kExprFunction: {
        ExpressionTree* node = GetFunctionNode(nullptr, t.index);
        node->arity = kFunctions[t.index].arity;
        if (!root) {
          root = node;
        } else {
          ExpressionTree* end = SpineEnd(root);
          if (!IsOperatorKind(end->kind)) {
            FreeBinaryTree(node);
            return fail("Missing operator");
          }
          AttachRight(end, node);
        }
        pending = node;
        lastKind = kExprFunction;
        pos += static_cast<size_t>(t.length);
        break;
      }
      case kExprVariable:
      case kExprConstant: {
        ExpressionTree* node = GetBinaryTreePtr(nullptr);
        node->kind = t.kind;
        if (t.kind == kExprVariable)
          node->index = t.index;
        else
          node->value = t.value;
        if (!root) {
          root = node;
        } else {
          ExpressionTree* end = SpineEnd(root);
          if (!CanTakeOperand(end)) {
            FreeBinaryTree(node);
            return fail("Missing operator or function");
          }
          AttachRight(end, node);
        }
        lastKind = t.kind;
        pos += static_cast<size_t>(t.length);
        break;
      }
      case kExprOpenBracket: {
        size_t length = BracketLength(text, pos);
        std::string inner = text.substr(pos + 1, length);
        size_t next = pos + length + 2;
        // Functions with one argument take the other branch: the bracket is parsed as an ordinary
        // group and attached to the right of the function, leaving its left side null.
        if (pending && pending->arity != 1) {
          if (!ParseFunctionArguments(c, pending, inner, text.c_str() + pos)) return fail(nullptr);
        } else {
          ExpressionTree* group = inner.empty() ? nullptr : BuildTreeFrom(c, inner);
          if (!group) return fail(nullptr);
          // Stops InsertOperator from descending into the group. In "(a+b)*c" the "*" must take
          // the whole sum as its left operand; without the mark it would pass "+" and give
          // a+(b*c).
          group->bracketed = 1;
          if (!root) {
            root = group;
          } else {
            ExpressionTree* end = SpineEnd(root);
            if (!CanTakeOperand(end)) {
              FreeBinaryTree(group);
              return fail("Unable to add string");
            }
            AttachRight(end, group);
          }
        }
        pending = nullptr;
        lastKind = kExprVariable;  // a closed group counts as an operand
        pos = next;
        break;
      }
      case kExprMinus:
      case kExprNot:
      case kExprPlus:
        if (t.kind != kExprPlus && endsText) return fail("Cannot add arithmetic operation");
        if (!root) {
          if (t.kind == kExprPlus) {  // a leading "+" is dropped
            pos += 1;
            break;
          }
          // -x reads as (-1)*x and !x as 0==x.
          bool minus = t.kind == kExprMinus;
          root = GetBinaryTreePtr(nullptr);
          root->kind = minus ? kExprTimes : kExprEqual;
          root->left = GetConstantNode(root, minus ? -1.0 : 0.0);
          lastKind = root->kind;
          pos += 1;
          break;
        }
        // "!" is accepted only at the start of a text, a group or an argument, so "a&&(!b)" parses
        // and "a&&!b" does not.
        if (t.kind == kExprNot) return fail("Cannot add arithmetic operation");
        if (t.kind == kExprMinus && lastKind != kExprVariable && lastKind != kExprConstant) {
          // An inner unary minus: bracket it with its operand and read the group.
          size_t end = pos + 1 + UnaryOperandLength(text, pos);
          char* bracketed =
              ParenthesizeRange(text.c_str(), static_cast<int>(pos), static_cast<int>(end));
          if (!bracketed) return fail("Cannot add arithmetic operation");
          // pos stays where it is, so the next round reads the new opening bracket: "a*-b" goes on
          // as "a*(-b)". Inside the group the minus comes first and is handled as a leading one.
          text = bracketed;
          std::free(bracketed);
          break;
        }
        [[fallthrough]];
      default:
        if (IsOperatorKind(t.kind)) {
          if (!root || endsText) return fail("Cannot add arithmetic operation");
          if (IsOperatorKind(SpineEnd(root)->kind)) return fail("Cannot add arithmetic operation");
          ExpressionTree* node = GetBinaryTreePtr(nullptr);
          node->kind = t.kind;
          InsertOperator(&root, node);
          lastKind = t.kind;
          pos += static_cast<size_t>(t.length);
          break;
        }
        if (t.kind == kExprComma) return fail("Character `,' not valid in this string");
        return fail(nullptr);  // ")"
    }
  }
  if (root) root->lastKind = lastKind;
  return root;
}

}  // namespace

// --- Shared helpers --------------------------------------------------------------------------
int IsOperatorKind(int kind) {
  // Depends on the numeric order of the token kinds: a kind added inside either range becomes an
  // operator for the parser and the simplifier.
  return (kind >= kExprPlus && kind <= kExprPower) || (kind >= kExprGreater && kind <= kExprNot);
}

const char* ExpressionFunctionName(int function) {
  return function >= 0 && function < kExpressionFunctionCount ? kFunctions[function].name : "";
}

int ExpressionFunctionArity(int function) {
  return function >= 0 && function < kExpressionFunctionCount ? kFunctions[function].arity : 0;
}

void SetExpressionGlobalParams(GlobalParamNamesFunction names, GlobalParamValuesFunction values,
                               GlobalParamIsSetFunction isSet) {
  globalNames = names ? names : NoGlobalNames;
  globalValues = values ? values : NoGlobalValues;
  globalIsSet = isSet ? isSet : NoGlobalSet;
}

// Sets only the upward link. The caller must still store the node in parent's left or right,
// otherwise freeing the tree will miss it.
ExpressionTree* GetBinaryTreePtr(ExpressionTree* parent) {
  auto* node = static_cast<ExpressionTree*>(KorMalloc(sizeof(ExpressionTree), "GetBinaryTreePtr"));
  *node = ExpressionTree{kExprNoToken, kExprNoToken, -1, 0.0, -1, 0, 0, nullptr, nullptr, parent};
  return node;
}

ExpressionTree* GetConstantNode(ExpressionTree* parent, double value) {
  ExpressionTree* node = GetBinaryTreePtr(parent);
  node->kind = kExprConstant;
  node->value = value;
  return node;
}

ExpressionTree* GetFunctionNode(ExpressionTree* parent, int function) {
  ExpressionTree* node = GetBinaryTreePtr(parent);
  node->kind = kExprFunction;
  node->index = function;
  return node;
}

// Takes over both subtrees and overwrites their parent links. A subtree must not belong to another
// tree as well, or it would be freed twice; copy it first to use it again.
ExpressionTree* NewOperatorNode(int kind, ExpressionTree* left, ExpressionTree* right) {
  ExpressionTree* node = GetBinaryTreePtr(nullptr);
  node->kind = kind;
  node->left = left;
  node->right = right;
  if (left) left->parent = node;
  if (right) right->parent = node;
  return node;
}

ExpressionTree* NewFunctionNode(int function, ExpressionTree* left, ExpressionTree* right) {
  ExpressionTree* node = NewOperatorNode(kExprFunction, left, right);
  node->index = function;
  return node;
}

// Recurses to the left and loops to the right, so stack depth follows left nesting. Pointers to
// the node held elsewhere, such as in its parent, are not cleared; that is up to the caller.
void FreeBinaryTree(ExpressionTree* node) {
  while (node) {
    FreeBinaryTree(node->left);
    ExpressionTree* right = node->right;
    std::free(node);
    node = right;  // long right spines (chains of max) without deep recursion
  }
}

// Expects a text without blanks and with matching brackets, as CheckExpression prepares it. The
// names are used only during the call; the tree keeps their positions, and the caller owns the
// tree.
ExpressionTree* BuildTree(int quiet, const char* text, int count, char** names) {
  if (!text || !*text) return nullptr;
  ParseContext context{quiet, count, names};
  return BuildTreeFrom(context, text);
}

int expressionRegistrySlot = -1;

ExpressionRegistry* MakeExpressionRegistry() {
  // The slot number is looked up once and kept for the process, while the registry is created on
  // the first request that finds the slot empty.
  if (expressionRegistrySlot < 0) expressionRegistrySlot = KorGetPropertyIndex("BINARYTREE");
  void** slot = KorGetPropertySlot(expressionRegistrySlot);
  if (!*slot) {
    *slot = KorCalloc(1, sizeof(ExpressionRegistry), "GetExpressionRegistry");
    KorRequireSystem("GetExpressionRegistry")->releaseExpressionRegistrySlot =
        ReleaseExpressionRegistry;
  }
  return static_cast<ExpressionRegistry*>(*slot);
}

void FreeExpressionEntry(ExpressionEntry* entry) {
  int n = entry->variableCount;
  DropExpressionRepeat(entry);
  FreeBinaryTree(entry->tree);
  if (entry->firstDerivatives)
    for (int i = 0; i < n; ++i) FreeBinaryTree(entry->firstDerivatives[i]);
  // Mixed second derivatives are stored once per pair of variables, so n = 3 has 3*4/2 = 6 trees
  // rather than 9.
  if (entry->secondDerivatives)
    for (int i = 0; i < n * (n + 1) / 2; ++i) FreeBinaryTree(entry->secondDerivatives[i]);
  std::free(entry->firstDerivatives);
  std::free(entry->secondDerivatives);
  if (entry->variableNames)
    for (int i = 0; i < n; ++i) std::free(entry->variableNames[i]);
  std::free(entry->variableNames);
  *entry = ExpressionEntry{};
}

int CheckExpression(const char* text, int count, char** names, int checkNames, int quiet) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  if (count < 0) count = 0;
  if (checkNames) {
    if (count > 0 && !names) {
      KorFprintf(stderr, "\n\nNull token detected.\n\n");
      return -1;
    }
    for (int i = 0; i < count; ++i)
      if (!CheckVariableName(names[i], quiet)) return -1;
  }
  if (!text || !*text) {
    KorFprintf(stderr, "\n\nThere is no string.\n\n");
    return -1;
  }
  std::string copy(text);
  RemoveAllBlanks(copy.data());
  // Blanks were removed in place, which moves the terminating null but leaves the string's size at
  // the old length.
  copy.resize(std::strlen(copy.c_str()));
  if (copy.empty()) {
    PrintParseError(quiet, "String contains only blank characters", text, 0);
    return -1;
  }
  if (!CheckStringCharacters(copy.c_str(), quiet) || !CheckBrackets(copy.c_str(), quiet)) return -1;
  ExpressionTree* tree = BuildTree(quiet, copy.c_str(), count, names);
  if (!tree) return -1;
  int ok = 1;
  LocalSimplifyTree(tree, &ok, registry->quietLevel);
  // The level decides what a folding error does: at 0 the expression is rejected, above 0 it is
  // kept with the replacement value, and from 2 on the message is dropped too. This is the
  // registry's level, not the quiet argument.
  if (!ok && registry->quietLevel == 0) {
    FreeBinaryTree(tree);
    return -1;
  }
  int slot = 0;
  while (slot < registry->count && registry->entries[slot].tree) ++slot;
  if (slot == registry->count) {
    // Growing can move the array, so pointers to entries must not be kept across a call that
    // creates an expression. Indices remain valid.
    registry->entries = static_cast<ExpressionEntry*>(KorRealloc(
        registry->entries, sizeof(ExpressionEntry) * static_cast<size_t>(slot + 1), "BuildTree"));
    registry->entries[slot] = ExpressionEntry{};
    // The release is registered with the first entry only. It sets the count back to zero, so a
    // registry filled again afterwards registers anew.
    if (registry->count++ == 0) KorInstallFreeAtEnd(FreeExpressionRegistry, registry);
  }
  ExpressionEntry* entry = &registry->entries[slot];
  entry->tree = tree;
  entry->variableCount = count;
  entry->handleDisc = 1;
  if (count > 0) {
    entry->variableNames = static_cast<char**>(
        KorCalloc(static_cast<size_t>(count), sizeof(char*), "CheckExpression"));
    for (int i = 0; i < count; ++i)
      entry->variableNames[i] = KorStrdup(names ? names[i] : nullptr, "CheckExpression");
  }
  return slot;
}

int expinit(const char* text, int count, char** names) {
  return CheckExpression(text, count, names, 1, 0);
}

int expinitnames(const char* text, int count, char** names, int checkNames) {
  return CheckExpression(text, count, names, checkNames, 0);
}

int expinitquiet(GlobalSystem*, const char* text, int count, char** names, int quiet) {
  return CheckExpression(text, count, names, 1, quiet);
}

int expfree(const int* index) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  if (*index < 0 || *index >= registry->count) {
    KorFprintf(stderr, "Call to expfree with invalid index %d\n", *index);
    KorFprintf(stderr, "No binary tree created with this index\n");
    return 0;
  }
  // The entry is emptied but the count stays, so the indices of the other expressions do not
  // shift.
  FreeExpressionEntry(&registry->entries[*index]);
  return 1;
}

void BeQuiet(int) { KorFprintf(stderr, "BeQuiet is now obsolete\n"); }
