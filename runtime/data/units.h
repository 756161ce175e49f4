// Unit conversion from the units file: domains of physical quantities with their base
// dimensions, their SI unit and their units with factor and offset to it.
//
//     double factor, offset;
//     if (GetUnitConversion("degC", "degF", &factor, &offset))
//       fahrenheit = celsius * factor + offset;
//
// A unit is a name of the units file or an expression of such names with decimal
// prefixes, products, quotients and integer powers ("kN*m", "km**3"). The units file is
// "KOR.units" in the working directory, else "$KOR/KOR.units", else the compiled-in text
// that RegisterEmbeddedUnitsFile registers under that name. It is read on first use into
// a process-wide table released at the end of the run of the system current then.
#pragma once

#include <cstdint>

constexpr int kUnitDimensions = 7;  // length, time, mass, temperature, current, amount, spare

struct UnitDomain;

struct UnitEntry {
  char* name;
  UnitDomain* domain;
  char* conversionText;  // factor text as written, empty when none
  double factor;         // v in this unit is v * factor + offset in the domain's SI unit
  double offset;
  int32_t marked;   // name written in angle brackets
  int32_t si;       // the domain's SI unit
  UnitEntry* link;  // resolved from linkName, or null
  char* linkName;
  char* bridgeName;     // SI unit only: a unit of another domain, empty when none
  double bridgeFactor;  // v in the SI unit is v * bridgeFactor + bridgeOffset in bridgeName
  double bridgeOffset;
  UnitEntry* next;
};

struct UnitDomain {
  char* name;
  int32_t exponents[kUnitDimensions];
  UnitEntry* firstUnit;
  UnitEntry* markedUnit;
  UnitEntry* siUnit;
  UnitDomain* next;
};

struct UnitsFile {
  char* directory;  // "$KOR"
  char* fileName;   // "KOR.units"
  UnitDomain* firstDomain;
};

// The loaded table, or null.
UnitsFile* GetUnitsFile();

// v in from is v * factor + offset in to; 1 when converted, 0 when refused (message).
int GetUnitConversion(const char* from, const char* to, double* factor, double* offset);
// Factor and offset to SI and the base-dimension exponents of a unit or expression.
int GetConvFact(const char* unit, double* factor, double* offset, int* exponents);
int GetConvFactNoPowers(const char* unit, double* factor, double* offset);
int UnitsInSameDomain(const char* a, const char* b);

UnitEntry* FindUnit(const UnitsFile* table, const char* name);
UnitEntry* FindUnitInDomain(const UnitDomain* domain, const char* name);
const char* GetUnitConversionText(const UnitEntry* unit);

void LoadUnitsFile(const char* directory);
int ReadUnitsFile(UnitsFile* table);
int ExtractUnitsFields(UnitDomain* domain, const char* line, int siFlag);
// text is changed in place (blanks removed). -1 error, 0 factor 1 and offset 0, 1 otherwise.
int ExtractFactorAndOffset(char* text, double* factor, double* offset);
UnitDomain* CreateUnitDomain(const char* text);
int AddUnitDomain(UnitsFile* table, UnitDomain* domain);
int AddUnitToDomain(UnitDomain* domain, UnitEntry* unit);
void ResolveUnitLinks(UnitsFile* table);
void FreeUnitsFile(int exitCode, int argument);

// The compiled-in units text and its registration under "$KOR/KOR.units".
extern const char* const kEmbeddedUnitsText[];
extern const int kEmbeddedUnitsLineCount;
int RegisterEmbeddedUnitsFile();
