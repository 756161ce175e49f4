/*
 * Drives the unit conversion from the reading of a units text to the final factor and offset. A
 * conversion loads the units table when none is there, breaks both expressions into tokens, and
 * reports through the captured error text when it fails. Most tests use the compiled-in text;
 * others drop the table and supply their own lines, from memory or from disk. Since the table and
 * the capture are shared state, the old table has to go before new lines are loaded, and the
 * capture is cleared before a message is compared.
 */
#include <chrono>
#include <cmath>

#include "data_test_support.h"

namespace {

class UnitsTest : public DataTest {
 protected:
  // Replaces the units text by lines served as a cached "./KOR.units" and reloads it.
  void UseUnitsFile(std::vector<const char*> lines) {
    // The table goes first so that the load starts from nothing. The capture is cleared only after
    // the add, which leaves Err() with the messages of the load alone.
    FreeUnitsFile(0, 0);
    rtable_multi_line_add("./KOR.units", lines.data(), static_cast<int>(lines.size()),
                          kTableCached);
    capture.Clear();
    LoadUnitsFile("$KOR");
  }
  // Clears the capture first, so Err() afterwards belongs to this one conversion. Only a result of
  // 1 counts as success.
  bool Convert(const char* from, const char* to, double* f, double* o) {
    capture.Clear();
    return GetUnitConversion(from, to, f, o) == 1;
  }
};

// A value converts as value * factor + offset. For degC to degF that is 100 * 1.8 + 32 = 212.
struct Conversion {
  const char* from;
  const char* to;
  double factor;
  double offset;
};

// Some pairs lie in different domains and need a bridge: barA to bar subtracts 1.013, the bridge's
// 1.013e5 Pa divided by 1e5. For degF to K, 32 * 5/9 + 273.15 - 160/9 gives 273.15.
TEST_F(UnitsTest, ConversionsWithOffsetsAndBridges) {
  const Conversion cases[] = {
      {"degC", "K", 1, 273.15},
      {"K", "degC", 1, -273.15},
      {"degF", "K", 5.0 / 9.0, 273.15 - 160.0 / 9.0},
      {"degF", "degC", 5.0 / 9.0, -160.0 / 9.0},
      {"degF", "degR", 1, 459.67},
      {"degC", "degF", 1.8, 32},
      {"barA", "bar", 1, -1.013},
      {"bar", "barA", 1, 1.013},
      {"bar", "Pa", 1e5, 0},
      {"psi", "Pa", 6.894757293168361e3, 0},
      {"rpm", "rad/s", M_PI / 30, 0},
      {"Hz", "rpm", 60, 0},
      {"N*m", "J", 1, 0},
      {"kN*m", "Nm", 1e3, 0},
      {"hr", "s", 3600, 0},
  };
  for (const auto& c : cases) {
    double f = 0, o = 0;
    ASSERT_TRUE(Convert(c.from, c.to, &f, &o)) << c.from << " to " << c.to << Err();
    // The factor is compared relative to its size. The offset bound adds 1, since a purely
    // relative bound would shrink to nothing for an offset of zero.
    EXPECT_NEAR(f, c.factor, 1e-12 * c.factor) << c.from << " to " << c.to;
    EXPECT_NEAR(o, c.offset, 1e-9 * (1 + std::fabs(c.offset))) << c.from << " to " << c.to;
    // Applying the conversion and its reverse gives the value back.
    double back = 0, backOffset = 0;
    ASSERT_TRUE(Convert(c.to, c.from, &back, &backOffset));
    // For degC to degF, 12.5 becomes 12.5 * 1.8 + 32 = 54.5, and 54.5 * 5/9 - 160/9 gives 12.5
    // again.
    EXPECT_NEAR((12.5 * f + o) * back + backOffset, 12.5, 1e-9) << c.from << " and back";
  }
}

// A power applies to the prefix too: km**3 is (1e3)**3 = 1e9 m**3, and um**3 to mm**3 is 1e-18 /
// 1e-9. For kN/mm**2, 1e3 / 1e-6 = 1e9 Pa, or 1e3 MPa. Hz is stored as 2*pi rad/s, so 1/s comes
// out as 1 / (2*pi) Hz.
TEST_F(UnitsTest, PowersOfPrefixedUnits) {
  const Conversion cases[] = {
      {"km**3", "m**3", 1e9, 0},
      {"dam**2", "m**2", 100, 0},
      {"um**3", "mm**3", 1e-9, 0},
      {"kN/mm**2", "MPa", 1e3, 0},
      {"1/s", "Hz", 1 / (2 * M_PI), 0},
      {"mm**2/s", "cSt", 1, 0},
      {"kg*m/s**2", "N", 1, 0},
      {"GW*h", "kWh", 1e6, 0},
      {"daN*cm", "Nm", 0.1, 0},
      // Quotients of equal units are folded to the number 1: dimensionless.
      {"m/m", "fraction", 1, 0},
      {"s**2/s**2", "percent", 100, 0},
  };
  for (const auto& c : cases) {
    double f = 0, o = 0;
    ASSERT_TRUE(Convert(c.from, c.to, &f, &o)) << c.from << " to " << c.to << Err();
    EXPECT_NEAR(f, c.factor, 1e-12 * c.factor) << c.from << " to " << c.to;
    EXPECT_EQ(o, 0) << c.from;
  }
  int exponents[kUnitDimensions];
  double f = 0, o = 0;
  // The dimensions are scaled by the power as well: index 0 is the length exponent, and km**3
  // makes it 3.
  ASSERT_EQ(GetConvFact("km**3", &f, &o, exponents), 1);
  EXPECT_EQ(exponents[0], 3);
}

// J to Nm is refused although N*m to J passes above: here both sides are single tokens, each with
// its own domain, and no bridge joins the two. Powers must be written with **, so m^2 is an
// invalid token.
TEST_F(UnitsTest, RefusedConversionsAndTheirMessages) {
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"J", "Nm", "No bridge from domains 'work or energy or heat ' to 'rotary torque '\n"},
      {"m", "s", "No bridge from domains 'geometrical distance ' to 'time '\n"},
      {"km**3", "m**2",
       "\nUnits 'km**3' and 'm**2' seem to be incompatible. Conversion impossible.\n"},
      {"xyz", "m",
       "\nUnable to find conversion factor for token 'xyz'\nUnable to convert from unit 'xyz' to unit 'm'\n"},
      {"m^2", "m**2",
       "\nToken 'm^2' is invalid in expression: 'm^2'\nUnable to convert from unit 'm^2' to unit 'm**2'\n"},
      {"2*3", "m",
       "\nUnable to extract any token from '2*3'\nUnable to convert from unit '2*3' to unit 'm'\n"},
      {"", "m",
       "\nUnable to extract any token from ''\nUnable to convert from unit '' to unit 'm'\n"},
  };
  for (const auto& c : cases) {
    double f = 0, o = 0;
    EXPECT_FALSE(Convert(c.from, c.to, &f, &o)) << c.from;
    // Compares the whole text, so the order of the messages matters: the token that failed comes
    // before the conversion that failed.
    EXPECT_EQ(Err(), c.message) << c.from;
  }
  // A token found only by splitting multiplies the factors and takes the dimensions of
  // its second part.
  double f = 0, o = 0;
  // slug is 4.4482216152605 / 0.3048 kg and ft is 0.3048 m, so the product is 4.4482216152605. The
  // length dimension of ft is what lets m be the target.
  ASSERT_TRUE(Convert("slugft", "m", &f, &o));
  EXPECT_NEAR(f, 4.4482216152605 / 0.3048 * 0.3048, 1e-12);
}

TEST_F(UnitsTest, LongUnknownTokensAreRefusedPromptly) {
  // A token of 40 characters can be cut into pieces in 2**39 ways. The time limit would catch a
  // search that tried them all.
  std::string token(40, 'q');
  token[7] = 'k';
  token[20] = 'm';
  auto start = std::chrono::steady_clock::now();
  double f = 0, o = 0;
  EXPECT_FALSE(Convert(token.c_str(), "m", &f, &o));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(Err().find("Unable to find conversion factor for token"), std::string::npos);
}

// The result is 1 when the text changes a value, 0 for "*1", which leaves it as it is, and -1 when
// the text is refused. A missing factor counts as 1 and a missing offset as 0. In "*2.5e+2-1" the
// plus belongs to the exponent, giving 250 and -1.
TEST_F(UnitsTest, FactorTexts) {
  const struct {
    const char* text;
    int result;
    double factor;
    double offset;
  } cases[] = {
      {"*1.0e3", 1, 1e3, 0},
      {"/3600.0", 1, 1 / 3600.0, 0},
      {"* 2.0 * M_PI", 1, 2 * M_PI, 0},
      {"/M_PI*180.0", 1, 180 / M_PI, 0},
      {"*5.0/9.0-160.0/9.0", 1, 5.0 / 9.0, -160.0 / 9.0},
      {"*1+1.013e5", 1, 1, 1.013e5},
      {"/4+2", 1, 0.25, 2},
      {"+5", 1, 1, 5},
      {"-5", 1, 1, -5},
      {"*1.0e-3", 1, 1e-3, 0},
      {"*1", 0, 1, 0},
      {"*2.5e+2-1", 1, 250, -1},
  };
  for (const auto& c : cases) {
    // The function takes a writable buffer, so it gets a copy. c.text stays intact for the failure
    // messages.
    std::string text = c.text;
    double f = 0, o = 0;
    EXPECT_EQ(ExtractFactorAndOffset(text.data(), &f, &o), c.result) << c.text;
    EXPECT_NEAR(f, c.factor, 1e-15 * std::fabs(c.factor)) << c.text;
    EXPECT_NEAR(o, c.offset, 1e-12 * (1 + std::fabs(c.offset))) << c.text;
  }
  // A text must begin with an operator, and an offset cannot be followed by a further factor.
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"(2)", "Sorry, parenthesis are not supported in unit conversion expression."},
      {"*(2)", "Sorry, parenthesis are not supported in unit conversion expression."},
      {"2", "'2' is not a valid unit convertion factor. Check your units file."},
      {"+1*2", "'+1*2' is not a valid unit convertion factor. Check your units file."},
      {"2*3", "'2*3' is not a valid unit convertion factor. Check your units file."},
      {"*1.0e-3-5", "'*1.0e-3-5' is not a valid unit convertion factor. Check your units file."},
      {"*abc", "\nUnable to evaluate expression 'abc'"},
  };
  for (const auto& c : refused) {
    std::string text = c.text;
    double f = 0, o = 0;
    capture.Clear();
    EXPECT_EQ(ExtractFactorAndOffset(text.data(), &f, &o), -1) << c.text;
    // Looks for the message within the text, because more may be printed around it.
    EXPECT_NE(Err().find(c.message), std::string::npos) << c.text << Err();
  }
  capture.Clear();
  double f = 0, o = 0;
  EXPECT_EQ(ExtractFactorAndOffset(nullptr, &f, &o), -1);
  EXPECT_EQ(Err(), "Cannot extract conversion factor and offset, bad arguments.");
}

TEST_F(UnitsTest, UnitsFileFormat) {
  // A '#' line opens a domain, the next line names its SI unit, and the rest define units against
  // it. Leading blanks are ignored and angle brackets mark a unit. The second km line, the empty
  // line and the repeated domain cause no message.
  UseUnitsFile({"#length [1,0,0,0,0,0,0]", "m", "  km -> m *1.0e3", "mile", "<yd> -> m *0.9144",
                "<> -> m *1", "a -> m *1 => b c d", "ft => m *0.3048", "in -> m *2.54e-2 x b",
                "cm -> m *(1)", "km -> m *5", "", "#length [1,0,0,0,0,0,0]", "zz -> m *9",
                "#odd [1,2]", "u", "#plain", "p"});
  // The messages follow the order of the lines, one for each bad line, and reading goes on after
  // each of them.
  EXPECT_EQ(Err(),
            "Warning in ExtractUnitsFields.\nError in units file line is: '<> -> m *1'"
            "Warning in ExtractUnitsFields.\nError in units file line is: 'a -> m *1 => b c d'"
            "Warning in ExtractUnitsFieldsError.\nError in units file line is: ft => m *0.3048"
            "Warning in ExtractUnitsFields.\nError in units file line is: in -> m *2.54e-2 x b"
            "Sorry, parenthesis are not supported in unit conversion expression."
            "Unit base not decoded for domain 'odd [1,2]'.\n");
  UnitsFile* table = GetUnitsFile();
  UnitDomain* length = table->firstDomain;
  // The name runs up to the bracket and keeps the blank before it.
  ASSERT_STREQ(length->name, "length ");
  EXPECT_EQ(length->exponents[0], 1);
  EXPECT_STREQ(length->siUnit->name, "m");
  EXPECT_STREQ(length->markedUnit->name, "yd");
  UnitEntry* km = FindUnitInDomain(length, "km");
  ASSERT_NE(km, nullptr);
  EXPECT_EQ(km->factor, 1e3);  // the first of two lines stays
  UnitEntry* mile = FindUnitInDomain(length, "mile");
  ASSERT_NE(mile, nullptr);
  EXPECT_EQ(mile->factor, 1);  // a name alone is an alias of the SI unit
  EXPECT_STREQ(GetUnitConversionText(mile), "");
  EXPECT_EQ(FindUnit(table, "zz"), nullptr);  // read into the duplicate domain, dropped
  // The repeated length domain was not linked in, so odd comes next. Its base has two numbers
  // only: the heading stays whole as the name, while the two exponents read are kept.
  UnitDomain* odd = length->next;
  ASSERT_STREQ(odd->name, "odd [1,2]");
  EXPECT_EQ(odd->exponents[0], 1);
  EXPECT_EQ(odd->exponents[1], 2);
  UnitDomain* plain = odd->next;
  ASSERT_STREQ(plain->name, "plain");
  EXPECT_EQ(plain->exponents[0], 0);
  EXPECT_EQ(UnitsInSameDomain("km", "yd"), 1);
  EXPECT_EQ(UnitsInSameDomain("km", "p"), 0);
  // Equal names count as one domain even though q is not in the table.
  EXPECT_EQ(UnitsInSameDomain("q", "q"), 1);
}

TEST_F(UnitsTest, FileWhoseFirstLineIsNoDomainIsUnreadable) {
  // The domain after the stray line is well formed, yet nothing of the file is used.
  UseUnitsFile({"m", "#length [1,0,0,0,0,0,0]", "m"});
  EXPECT_EQ(Err(), "Can't read file './KOR.units'");
  EXPECT_EQ(GetUnitsFile()->firstDomain, nullptr);
}

TEST_F(UnitsTest, WithoutAnyUnitsFileEveryConversionFails) {
  KorGuard([] { KorcallAtEnd(0); });  // drops the table and the compiled-in text
  double f = 0, o = 0;
  EXPECT_FALSE(Convert("m", "km", &f, &o));
  EXPECT_EQ(Err(),
            "Impossible to open file '$KOR/KOR.units'."
            "\nUnable to find conversion factor for token 'm'"
            "\nUnable to convert from unit 'm' to unit 'km'\n");
  EXPECT_NE(GetUnitsFile(), nullptr);  // stays empty until the end of the run
  EXPECT_EQ(GetUnitsFile()->firstDomain, nullptr);
}

TEST_F(UnitsTest, AFileOnDiskTakesPrecedenceOverTheCompiledInText) {
  // Drops the loaded table, so the next conversion has to look for a file again and finds the one
  // written here.
  FreeUnitsFile(0, 0);
  WriteFile("KOR.units", "#length [1,0,0,0,0,0,0]\nm\nleague -> m *4828.032\n");
  double f = 0, o = 0;
  ASSERT_TRUE(Convert("league", "m", &f, &o));
  EXPECT_EQ(f, 4828.032);
  // The file on disk has no s. An entry for it would mean that the compiled-in text had been read
  // as well.
  EXPECT_FALSE(Convert("s", "s", &f, &o) && FindUnit(GetUnitsFile(), "s"));
}

}  // namespace
