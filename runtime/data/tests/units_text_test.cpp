/*
 * Checks the units text built into the program from two sides: the raw lines, compared as strings,
 * and the table that the reader makes of them. The fixture triggers the load with a first
 * conversion, keeps what that printed, and holds a pointer to the finished table for the tests to
 * walk from domain to domain and unit to unit. Changing the text therefore means changing the
 * counts and the exact lines here too.
 */
#include <cmath>
#include <cstring>

#include "data_test_support.h"

namespace {

class UnitsTextTest : public DataTest {
 protected:
  // The base set-up has to run first, and the table pointer can only be taken after the
  // conversion, which causes the load. The messages are saved at once so that a test can tell them
  // from those of its own conversions.
  void SetUp() override {
    DataTest::SetUp();
    double f, o;
    ASSERT_EQ(GetUnitConversion("m", "m", &f, &o), 1);  // loads the compiled-in text
    loadMessages = Err();
    table = GetUnitsFile();
  }
  std::string loadMessages;
  // Borrowed from the units code, so the fixture does not free it. It holds only as long as that
  // table is not dropped.
  UnitsFile* table = nullptr;
};

TEST_F(UnitsTextTest, CountsOfDomainsSiUnitsAndUnits) {
  // The total can be checked by hand: 67 domain lines, 66 SI-unit lines and 376 unit lines make
  // 509. There is one SI unit fewer than domains because the bulk modulus domain has none.
  EXPECT_EQ(kEmbeddedUnitsLineCount, 509);
  // Units of each domain, in file order.
  const int perDomain[67] = {0, 7, 7, 3,  3,  3,  3, 4,  4, 4,  4,  3,  2, 3, 3, 7,  0,
                             7, 8, 5, 9,  11, 15, 1, 14, 1, 10, 12, 18, 8, 3, 5, 23, 10,
                             7, 6, 9, 11, 4,  8,  5, 3,  3, 1,  1,  1,  7, 9, 3, 2,  5,
                             6, 8, 1, 10, 2,  2,  4, 3,  9, 17, 0,  0,  0, 1, 4, 4};
  // SI units are counted apart, so the figures per domain leave them out and add up to 376.
  int domains = 0, siUnits = 0, units = 0, links = 0;
  for (UnitDomain* d = table->firstDomain; d; d = d->next, ++domains) {
    int inDomain = 0;
    for (UnitEntry* u = d->firstUnit; u; u = u->next) {
      (u->si ? siUnits : inDomain) += 1;
      // The one link comes from the line "Pa -> PaA *1+1.013e5 => barA": it leads from the SI unit
      // of one pressure domain to a unit in the absolute one.
      if (u->link) {
        ++links;
        EXPECT_STREQ(u->name, "Pa");
        EXPECT_STREQ(u->link->name, "barA");
        EXPECT_STREQ(u->link->domain->name, "hyd/pneu pressure (absolute) ");
      }
    }
    units += inDomain;
    // Keeps the index inside the array if the text gains a domain. The check of the domain count
    // then reports the change.
    if (domains < 67) {
      EXPECT_EQ(inDomain, perDomain[domains]) << d->name;
    }
  }
  EXPECT_EQ(domains, 67);
  EXPECT_EQ(siUnits, 66);
  EXPECT_EQ(units, 376);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(loadMessages, "");  // no warning while reading
  // The raw text: domain lines, then each domain's SI-unit line and unit lines.
  int domainLines = 0;
  // Counts in the raw text, independently of the reader, so a domain dropped while reading would
  // show as a difference between the two counts.
  for (int i = 0; i < kEmbeddedUnitsLineCount; ++i) domainLines += kEmbeddedUnitsText[i][0] == '#';
  EXPECT_EQ(domainLines, 67);
}

// The text gives this domain a heading and nothing more. With no bracketed base the exponents are
// all zero, and the remark in parentheses remains part of the name.
TEST_F(UnitsTextTest, BulkModulusDomainHasNoExponentsNoSiUnitAndNoUnits) {
  UnitDomain* d = table->firstDomain;
  while (d && std::strcmp(d->name, "fluid bulk modulus (see hyd/pneu pressure)") != 0) d = d->next;
  // Must stop the test when the name is not found, since d is dereferenced right after.
  ASSERT_NE(d, nullptr);
  for (int e : d->exponents) EXPECT_EQ(e, 0);
  EXPECT_EQ(d->siUnit, nullptr);
  EXPECT_EQ(d->firstUnit, nullptr);
}

TEST_F(UnitsTextTest, LinesGivenExactly) {
  // The lines are compared character by character, so even a factor rewritten to an equal value
  // fails. As an example of how one is derived, L/min/bar is 1e-3 / 60 m**3/s divided by 1e5 Pa,
  // which is 1 / 60.0e8. Two lines for rpm are listed, with equal values in different wording.
  const char* lines[] = {"V/Hz -> V*s/rad /2.0/M_PI",
                         "V*min/rev -> V*s/rad *30.0/M_PI",
                         "V/rpm -> V*s/rad *30.0/M_PI",
                         "Vrms/Hz -> Vrms*s/rad /2.0/M_PI",
                         "Vrms*min/rev -> Vrms*s/rad *30.0/M_PI",
                         "Vrms/rpm -> Vrms*s/rad *30.0/M_PI",
                         "m**2/h -> m**2/s /3600.0",
                         "Hz -> rad/s *2.0*M_PI",
                         "kHz -> rad/s *2.0e3*M_PI",
                         "MHz -> rad/s *2.0e6*M_PI",
                         "rad/min -> rad/s /60.0",
                         "rev/min -> rad/s *M_PI/30.0",
                         "rpm -> rad/s *M_PI/30.0",
                         "degree/s -> rad/s *2*M_PI/360.0",
                         "degree/min -> rad/s *2*M_PI/360.0/60.0",
                         "degree -> rad *M_PI/180.0",
                         "rev -> rad *2*M_PI",
                         "fins/in -> fins/m /2.54e-2",
                         "J/h -> W /3600.0",
                         "L/min/bar -> m**3/s/Pa /60.0e8",
                         "L/min/Pa -> m**3/s/Pa /60.0e3",
                         "L/min/MPa -> m**3/s/Pa /60.0e9",
                         "L/s/barA -> m**3/s/Pa /1.0e8",
                         "L/s/bar -> m**3/s/Pa /1.0e8",
                         "L/s/Pa -> m**3/s/Pa /1.0e3",
                         "L/s/MPa -> m**3/s/Pa /1.0e9",
                         "kg/h -> kg/s /3600.0",
                         "kg/hr -> kg/s /3600.0",
                         "kg/min -> kg/s /60.0",
                         "g/min -> kg/s /6.0e4",
                         "g/h -> kg/s /3.6e6",
                         "Pa -> PaA *1+1.013e5 => barA",
                         "PaA -> Pa *1-1.013e5",
                         "cc/rev -> m**3/rad *1.0e-6/2.0/M_PI",
                         "L/rev -> m**3/rad *1.0e-3/2.0/M_PI",
                         "in**3/rev -> m**3/rad *1.63870640693e-5/2.0/M_PI",
                         "dm**3/min -> m**3/s /6.0e4",
                         "m**3/min -> m**3/s /60.0",
                         "m**3/h -> m**3/s /3600.0",
                         "kgm**2/min -> kgm**2/s /60.0",
                         "kgm**2/h -> kgm**2/s /3600.0",
                         "<rev/min/s> -> rad/s/s *2.0*M_PI/60.0",
                         "rev/min/min -> rad/s/s *2.0*M_PI/3600.0",
                         "degree/s/s -> rad/s/s *M_PI/180.0",
                         "Nm/(degree/s) -> Nm/(rad/s) *180.0/M_PI",
                         "Nm/(rev/min) -> Nm/(rad/s) *30.0/M_PI",
                         "Nm/rev -> Nm/rad /2.0/M_PI",
                         "Nm/degree -> Nm/rad /M_PI*180.0",
                         "kNm/degree -> Nm/rad /M_PI*180.0e3",
                         "lbfft/degree -> Nm/rad /M_PI*180*1.3558179483314",
                         "<rev/min> -> rad/s *2*M_PI/60.0",
                         "rpm -> rad/s *2*M_PI/60.0",
                         "Nm/(rev/min)**2 -> Nm/(rad/s)**2 *900.0/M_PI/M_PI",
                         "degC -> K *1+273.15",
                         "degF -> degC *5.0/9.0-160.0/9.0",
                         "degRe -> degC *1.25",
                         "K -> degC *1.0-273.15",
                         "degK -> K *1",
                         "degR -> K *5.0/9.0",
                         "tonne/m**3 -> kg/m**3 *1.0e3",
                         "<bar> -> Pa *1.0e5",
                         "psi -> Pa *6.894757293168361e3",
                         "km/h -> m/s *1.0e3/3.6e3",
                         "lb/ft**3 -> kg/m**3 *4.882427636383050*3.280839895",
                         "#fluid bulk modulus (see hyd/pneu pressure)",
                         "#hyd/pneu pressure (absolute) [-1,-2,1,0,0,0,0]"};
  for (const char* line : lines) {
    // Position does not matter: the search covers the whole text for each line and stops at the
    // first match.
    bool found = false;
    for (int i = 0; i < kEmbeddedUnitsLineCount && !found; ++i)
      found = std::strcmp(kEmbeddedUnitsText[i], line) == 0;
    EXPECT_TRUE(found) << line;
  }
}

TEST_F(UnitsTextTest, MarkedUnitsAndUnitsOfTwoDomains) {
  // Collects the marked names in file order, without their angle brackets.
  std::vector<std::string> marked;
  for (UnitDomain* d = table->firstDomain; d; d = d->next)
    for (UnitEntry* u = d->firstUnit; u; u = u->next)
      if (u->marked) {
        marked.push_back(u->name);
        // This also limits a domain to one marked unit, since markedUnit can equal only one of
        // them.
        EXPECT_EQ(d->markedUnit, u);
      }
  EXPECT_EQ(marked, (std::vector<std::string>{"bar", "barA", "bar/(L/min)", "L/min", "rev/min/s",
                                              "rev/min"}));
  // rpm and rev/min each have two lines in the text. A lookup by name alone has to settle on the
  // frequency domain for all four names.
  for (const char* name : {"Hz", "rpm", "rev/min", "degree/min"})
    EXPECT_STREQ(FindUnit(table, name)->domain->name, "frequency ") << name;
  // Pa is the SI unit of its domain, yet it also carries the bridge to absolute pressure: 0 Pa
  // becomes 0 * 1 + 1.013e5 = 101300 PaA.
  UnitEntry* pa = FindUnit(table, "Pa");
  EXPECT_EQ(pa->si, 1);
  EXPECT_STREQ(pa->bridgeName, "PaA");
  EXPECT_EQ(pa->bridgeFactor, 1);
  EXPECT_EQ(pa->bridgeOffset, 1.013e5);
  EXPECT_STREQ(GetUnitConversionText(pa), "*1+1.013e5");
}

TEST_F(UnitsTextTest, ConversionsThroughTheCompiledInText) {
  // The expected factors come from the definitions of the units, not from the text. The text gives
  // degF to degC as 5/9 and -160/9; turned round, that is a factor of 1.8 and an offset of (160/9)
  // / (5/9) = 32. For rev to degree, 2*pi divided by pi/180 is 360.
  const struct {
    const char* from;
    const char* to;
    double factor;
    double offset;
  } cases[] = {
      {"degC", "degF", 1.8, 32},
      {"bar", "psi", 1e5 / 6.894757293168361e3, 0},
      {"rev", "degree", 360, 0},
      {"lb", "kg", 0.45359237, 0},
      {"mi", "km", 1.609344, 0},
      {"USgal/min", "L/min", 3.785411784, 0},
      {"lbf", "N", 4.4482216152605, 0},
      {"kWh", "Btu", 3.6e6 / 1055.05585262, 0},
      {"hp", "kW", 0.7456998715822702, 0},
      {"lbfft", "Nm", 0.3048 * 4.4482216152605, 0},
      {"year", "day", 365, 0},
      {"psiA", "barA", 6.894757293168361e3 / 1e5, 0},
      {"torr", "mmHg", 101325.0 / 760.0 / 133.322387415, 0},
      {"Btu/ft**2/degF/h", "W/m**2/K", 5.678263337, 0},
  };
  for (const auto& c : cases) {
    double f = 0, o = 0;
    ASSERT_EQ(GetUnitConversion(c.from, c.to, &f, &o), 1) << c.from << Err();
    // The bound is wider than in the other conversion tests because some expected values, such as
    // 5.678263337, are rounded to ten digits.
    EXPECT_NEAR(f, c.factor, 1e-9 * c.factor) << c.from << " to " << c.to;
    EXPECT_NEAR(o, c.offset, 1e-9 * (1 + std::fabs(c.offset))) << c.from << " to " << c.to;
  }
}

}  // namespace
