// The units file: domains, SI units, unit lines with their factor texts and links, read
// into the units table; then conversions between the units it names and expressions of
// them.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "units.h"

namespace {

void Conversions() {
  const UnitsFile* table = GetUnitsFile();
  FUZZ_CHECK(table != nullptr);
  std::vector<std::string> names;
  for (const UnitDomain* domain = table->firstDomain; domain; domain = domain->next) {
    FUZZ_CHECK(domain->name != nullptr);
    for (const UnitEntry* unit = domain->firstUnit; unit && names.size() < 24; unit = unit->next) {
      FUZZ_CHECK(unit->name != nullptr && unit->domain == domain);
      names.push_back(unit->name);
    }
  }
  double factor = 0, offset = 0;
  int exponents[kUnitDimensions];
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& a = names[i];
    const std::string& b = names[(i + 1) % names.size()];
    GetUnitConversion(a.c_str(), b.c_str(), &factor, &offset);
    GetUnitConversion(a.c_str(), "m", &factor, &offset);
    for (const std::string& expression : {a + "*" + b, a + "/" + b + "**2", "k" + a, a + "^-3"})
      GetConvFact(expression.c_str(), &factor, &offset, exponents);
    GetConvFactNoPowers(a.c_str(), &factor, &offset);
    UnitsInSameDomain(a.c_str(), b.c_str());
  }
}

}  // namespace

int FuzzUnitsText(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("KOR.units", data, size);
  std::string folder = path.substr(0, path.rfind('/'));
  FuzzRun([&] {
    LoadUnitsFile(folder.c_str());
    Conversions();
  });
  return 0;
}
