/*
 * Parses expression texts and checks what comes out: the value, the shape of the stored tree, or
 * the exact message of a refusal. Value parses and evaluates, Refused clears the captured text
 * first so that Err afterwards holds the messages of that parse, and Tree looks into the registry
 * at an index expinit returned. The last test also hands the parser callbacks for global
 * parameters; their values live in a file-level array, so it restores what it changes.
 */
#include <cmath>

#include "data_test_support.h"

namespace {

class ParserTest : public DataTest {
 protected:
  // Parses text over a, b, c, d and evaluates it at the given values.
  double Value(const char* text, std::vector<double> values = {}) {
    Names names{"a", "b", "c", "d"};
    // Missing values become 0, so the array has one entry for each of the four names.
    values.resize(4, 0.0);
    int index = expinit(text, names.size(), names.get());
    EXPECT_GE(index, 0) << text << Err();
    double result = NAN;
    // A refused text has a negative index, which must not be evaluated; NaN is then returned and
    // fails the comparison.
    if (index >= 0) {
      EXPECT_EQ(expeval(&index, values.data(), &result), 1) << text;
    }
    return result;
  }
  // True when the text is refused; the messages are left in the capture.
  bool Refused(const char* text,
               std::initializer_list<const char*> names = {"a", "b", "c", "abc"}) {
    // The default list has no name ab, but it does have abc, which the tests on function arguments
    // need.
    Names n(names);
    capture.Clear();
    return expinit(text, n.size(), n.get()) < 0;
  }
  // The tree stays with the registry, so the pointer must not be used after expfree. The index
  // must be valid, which callers check first.
  const ExpressionTree* Tree(int index) { return GetExpressionRegistry()->entries[index].tree; }
};

struct Case {
  const char* text;
  std::vector<double> values;  // a, b, c, d
  double expected;
};

TEST_F(ParserTest, PrecedenceAndAssociativity) {
  // Values are chosen so that a wrong grouping changes the result. Powers group from the right
  // (2^9 = 512) and quotients from the left. The sign applies after the power, so -a^2 is -9. In
  // !a+b with 1 and -1 the negation covers the sum and gives 1, but in !a&&b with zeros it stops
  // before && and gives 0.
  const Case cases[] = {
      {"2^3^2", {}, 512},
      {"2**3**2", {}, 512},
      {"8/4/2", {}, 1},
      {"2*3+4", {}, 10},
      {"2+3*4", {}, 14},
      {"a-b-c", {10, 3, 2}, 5},
      {"-a^2", {3}, -9},
      {"2*-a", {3}, -6},
      {"-a*b", {3, 2}, -6},
      {"-a+b", {3, 2}, -1},
      {"a^-b", {2, 1}, 0.5},
      {"a*-b^2/c+d", {2, 3, 9, 1}, -1},
      {"a*b^c", {2, 3, 2}, 18},
      {"(a+b)*c", {1, 2, 3}, 9},
      {"a<b+c", {4, 1, 2}, 0},
      {"a==b>c", {1, 3, 2}, 1},
      {"a||b&&c", {1, 0, 0}, 1},
      {"a&&b||c", {0, 1, 1}, 1},
      {"!a+b", {1, -1}, 1},
      {"!a&&b", {0, 1}, 1},
      {"!a&&b", {0, 0}, 0},
      {"!a", {0}, 1},
      {"+a", {4}, 4},
      {"a!=b==c", {1, 2, 1}, 1},
      {"max(a,b,c)", {1, 5, 3}, 5},
      {"min(a,b,c)", {4, 5, 3}, 3},
      {"a>=b", {2, 2}, 1},
      {"sin(a)^2+cos(a)^2", {0.7}, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(Value(c.text, c.values), c.expected, 1e-12) << c.text;
}

TEST_F(ParserTest, LiteralForms) {
  // D serves as an exponent letter just like e, a digit may be missing on one side of the point,
  // and Pi and function names are found in either case.
  const Case cases[] = {{"1d3", {}, 1000},    {"1D-3", {}, 0.001},
                        {"5.", {}, 5},        {".5", {}, 0.5},
                        {"1E2", {}, 100},     {"1e+2", {}, 100},
                        {"2.5e-1", {}, 0.25}, {"Pi", {}, M_PI},
                        {"1e123", {}, 1e123}, {"SIN(a)", {0.5}, std::sin(0.5)}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Value(c.text, c.values), c.expected) << c.text;
  EXPECT_TRUE(Refused("1e1234"));  // the fourth exponent digit starts a new literal
  // The literal ends after 1e123, so the caret points at the remaining 4, which has no operator
  // before it.
  EXPECT_NE(Err().find("Missing operator or function\n4\n^"), std::string::npos) << Err();
  // Without a digit before the exponent letter, after it, or beside the point there is no number,
  // and none of these texts is a known name either.
  for (const char* text : {"2e", "e3", ".e3", "."}) {
    EXPECT_TRUE(Refused(text)) << text;
    EXPECT_NE(Err().find("Cannot extract a valid token from the string"), std::string::npos)
        << text;
  }
}

TEST_F(ParserTest, CaretMessageShowsTheOffendingToken) {
  // The operand of an inner minus stops before "(", so "-sin" is left without its bracket.
  EXPECT_TRUE(Refused("2*-sin(a)"));
  EXPECT_EQ(Err(), "\n\nCannot extract a valid token from the string\nsin\n^\n\n");
  EXPECT_FALSE(Refused("2*(-sin(a))"));
  EXPECT_TRUE(Refused("a#b"));
  // The caret stands under the offending character, here the second; the unmatched bracket below
  // is the fourth.
  EXPECT_EQ(Err(), "\n\nIllegal character in string\na#b\n ^\n\n");
  EXPECT_TRUE(Refused("a+b)"));
  EXPECT_EQ(Err(), "\n\nString contains an unmatched right bracket\na+b)\n   ^\n\n");
  EXPECT_TRUE(Refused("(a"));
  // A missing bracket has no position in the text, so this message has no caret line.
  EXPECT_EQ(Err(), "\n\nString has missing right brackets\n(a\n\n");
  EXPECT_TRUE(Refused("a&&!b"));
  // The message shows just the operand that could not be parsed, not the whole text. In brackets
  // the same negation is accepted.
  EXPECT_EQ(Err(), "\n\nCannot add arithmetic operation\n!b\n^\n\n");
  EXPECT_FALSE(Refused("a&&(!b)"));
}

TEST_F(ParserTest, RefusedTextsAndTheirMessages) {
  // Mostly fragments of the messages, because the full output also contains the text and its caret
  // line.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "\n\nThere is no string.\n\n"},
      {"   ", "String contains only blank characters"},
      {"a+", "Cannot add arithmetic operation"},
      {"a*/b", "Cannot add arithmetic operation"},
      {"*a", "Cannot add arithmetic operation"},
      {"2a", "Missing operator or function"},
      {"a b", "Cannot extract a valid token from the string"},
      {"a(b)", "Unable to add string"},
      {"2sin(a)", "Missing operator"},
      {"a,b", "Character `,' not valid in this string"},
      {"max(ab)", "Error in function arguments"},
      {"max(10)", "Error in function arguments"},
      {"atan2(abc)", "\nUnable to deal with function arguments.\n"},
      {"mod(a,b,c)", "Too many arguments for function."},
      {"a=b", "Cannot extract a valid token from the string"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Refused(c.text)) << c.text;
    EXPECT_NE(Err().find(c.message), std::string::npos) << c.text << ": " << Err();
  }
  // Empty groups fail without a message of their own.
  for (const char* text : {"()", "a+()"}) {
    EXPECT_TRUE(Refused(text)) << text;
    EXPECT_EQ(Err(), "") << text;
  }
  // The single argument of max needs at least three characters: max(10) is refused above, max(100)
  // is accepted.
  EXPECT_NEAR(Value("max(100)"), 100, 0);
  EXPECT_FALSE(Refused("max(abc)"));  // one argument of three characters is the largest
}

TEST_F(ParserTest, VariableNamesAreValidated) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {{"", "\n\nNull token detected.\n\n"},
               {"   ", "\n\nToken contains only blanks.\n\n"},
               {"1x", "\n\nToken 1x does not start with a letter\n\n"},
               {"x-y", "\n\nIllegal character in token\nx-y\n ^\n\n"}};
  for (const auto& c : cases) {
    // The text 1 uses no variable, so the refusal can come only from the name.
    EXPECT_TRUE(Refused("1", {c.name})) << c.name;
    EXPECT_EQ(Err(), c.message) << c.name;
  }
  // Blanks are removed from the caller's names in place.
  Names names{" x _1"};
  EXPECT_GE(expinit("x_1*2", 1, names.get()), 0);
  // The caller's own array is changed, so its strings must be writable.
  EXPECT_STREQ(names.get()[0], "x_1");
  // Unchecked names: an empty one matches nothing.
  Names unchecked{""};
  // The last argument 0 skips the check that refuses an empty name above; the parse still fails,
  // because x remains unknown.
  EXPECT_LT(expinitnames("x", 1, unchecked.get(), 0), 0);
}

TEST_F(ParserTest, NamesResolveWithoutRegardToCase) {
  Names names{"x", "X"};
  int index = expinit("X", 2, names.get());
  ASSERT_GE(index, 0);
  EXPECT_EQ(Tree(index)->kind, kExprVariable);
  // Both names match X when case is ignored, and the first one in the list wins, even though the
  // second is spelled the same.
  EXPECT_EQ(Tree(index)->index, 0);
  EXPECT_NEAR(Value("Max(a,2)+ABS(-3)", {1}), 5, 0);
}

TEST_F(ParserTest, QuietFlagSuppressesOnlyCaretMessages) {
  Names names{"a"};
  // The same text prints a caret message without the flag. The message about a missing string
  // below is printed even with the flag set.
  EXPECT_LT(expinitquiet(system, "2e", 1, names.get(), 1), 0);
  EXPECT_EQ(Err(), "");
  EXPECT_LT(expinitquiet(system, "", 1, names.get(), 1), 0);
  EXPECT_EQ(Err(), "\n\nThere is no string.\n\n");
}

TEST_F(ParserTest, ConstantFoldingFollowsTheQuietLevel) {
  // Constants are folded while parsing, so the division fails at creation and there is no
  // expression to evaluate.
  EXPECT_TRUE(Refused("1/0"));
  EXPECT_EQ(Err(), "Attempt to divide by zero.\n");
  // Level 1 accepts the expression with the replacement 1e30 but still prints the message; level 2
  // prints nothing either.
  int level = 1;
  ASSERT_EQ(expsetquieteval(&level), 1);
  capture.Clear();
  Names none{};
  int index = expinit("1/0", 0, none.get());
  ASSERT_GE(index, 0);
  EXPECT_EQ(Tree(index)->value, 1e30);
  EXPECT_EQ(Err(), "Attempt to divide by zero.\n");
  level = 2;
  expsetquieteval(&level);
  capture.Clear();
  EXPECT_GE(expinit("-1/0+sqrt(-1)", 0, none.get()), 0);
  EXPECT_EQ(Err(), "");
}

TEST_F(ParserTest, SimplificationFoldsConstantsAndIdentities) {
  Names names{"x", "y"};
  // The kind is that of the root node after simplification. Identities are applied without looking
  // at values, so x/x is the constant 1, and (x+y)/(y+x) shows that the order of the terms does
  // not matter. For lsqrta(0.25,1) the argument is below the limit, which gives 0.25/sqrt(1).
  const struct {
    const char* text;
    int kind;
    double value;  // for constants
  } cases[] = {{"x*1+0", kExprVariable, 0},
               {"1*x^1", kExprVariable, 0},
               {"x/1-0", kExprVariable, 0},
               {"x/x", kExprConstant, 1},
               {"x-x", kExprConstant, 0},
               {"0*y", kExprConstant, 0},
               {"y*0", kExprConstant, 0},
               {"0/y", kExprConstant, 0},
               {"(x+y)/(y+x)", kExprConstant, 1},
               {"max(x*1)", kExprVariable, 0},
               {"2^3^2", kExprConstant, 512},
               {"8/4/2", kExprConstant, 1},
               {"sqrt(16)+log10(100)", kExprConstant, 6},
               {"max(3,9,4)", kExprConstant, 9},
               {"mod(7,3)", kExprConstant, 1},
               {"round(-2.5)", kExprConstant, -2},
               {"sign(3,-1)", kExprConstant, -3},
               {"lsqrta(0.25,1)", kExprConstant, 0.25}};
  for (const auto& c : cases) {
    int index = expinit(c.text, 2, names.get());
    ASSERT_GE(index, 0) << c.text;
    EXPECT_EQ(Tree(index)->kind, c.kind) << c.text;
    if (c.kind == kExprConstant) {
      EXPECT_DOUBLE_EQ(Tree(index)->value, c.value) << c.text;
    } else {
      // Index 0 is x, so the factors and terms around the variable have to be gone.
      EXPECT_EQ(Tree(index)->index, 0) << c.text;
    }
    expfree(&index);
  }
  // A far modulo is folded without stepping through every period.
  int index = expinit("mod(1e300,7)", 2, names.get());
  ASSERT_GE(index, 0);
  // Just the range is checked, since the exact remainder at 1e300 depends on rounding.
  EXPECT_GE(Tree(index)->value, 0.0);
  EXPECT_LT(Tree(index)->value, 7.0);
}

TEST_F(ParserTest, RegistryReusesTheLowestFreeSlot) {
  Names names{"x"};
  int first = expinit("x", 1, names.get());
  int second = expinit("2*x", 1, names.get());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(expfree(&first), 1);
  // Slot 0 is taken again while slot 1 is still in use, so an index kept after expfree may later
  // stand for another expression.
  EXPECT_EQ(expinit("3*x", 1, names.get()), 0);
  int bad = 7;
  EXPECT_EQ(expfree(&bad), 0);
  EXPECT_EQ(Err(),
            "Call to expfree with invalid index 7\nNo binary tree created with this index\n");
  BeQuiet(1);
  EXPECT_NE(Err().find("BeQuiet is now obsolete\n"), std::string::npos);
}

// Numeric global parameters: "g" has a value, "h" has none yet.
const char* const kGlobalNames[] = {"g", "h"};
// Not const, because a test changes an entry after parsing. The 7.0 of h must never be seen, since
// GlobalSet reports that parameter as not set.
double globalValues[] = {2.5, 7.0};
const char* const* GlobalNames(int* count) {
  *count = 2;
  return kGlobalNames;
}
const double* GlobalValues(int* count) {
  *count = 2;
  return globalValues;
}
// Tells the parser which entries have a value; here that is g alone.
int GlobalSet(int index) { return index == 0; }

TEST_F(ParserTest, GlobalParametersBecomeConstantsAtParseTime) {
  SetExpressionGlobalParams(GlobalNames, GlobalValues, GlobalSet);
  Names names{"x"};
  // G finds the parameter g without regard to case, and its value 2.5 goes into the tree, so x = 2
  // gives 5 even after the change to 100.
  int index = expinit("x*G", 1, names.get());
  ASSERT_GE(index, 0);
  globalValues[0] = 100.0;  // a later change does not reach the expression
  double x = 2.0, result = 0.0;
  expeval(&index, &x, &result);
  EXPECT_DOUBLE_EQ(result, 5.0);
  // Restored because the array outlives this test.
  globalValues[0] = 2.5;
  capture.Clear();
  // A parameter without a value is treated like an unknown name.
  EXPECT_LT(expinit("h+1", 1, names.get()), 0);
  EXPECT_EQ(Err(), "\n\nCannot extract a valid token from the string\nh+1\n^\n\n");
  // A caller's variable wins over a global parameter of the same name.
  Names shadow{"g"};
  index = expinit("g", 1, shadow.get());
  ASSERT_GE(index, 0);
  EXPECT_EQ(Tree(index)->kind, kExprVariable);
  // With the default lookup no global parameter is seen.
  SetExpressionGlobalParams(nullptr, nullptr, nullptr);
  // Null callbacks bring back the default lookup, which also keeps these parameters away from
  // later tests.
  EXPECT_LT(expinit("g", 0, nullptr), 0);
}

}  // namespace
