// The fuel stoichiometry table of a model instance (property slot "ENG_Fuel"): per fuel
// index up to four hydrocarbons with their atoms, heating value and stoichiometric air/fuel
// ratio. Also the obsolete process-wide table of older submodels and two small utilities.
#include <cstring>

#include "flow_loss.h"
#include "gas_internal.h"

namespace {

int fuelIndex = -1;  // property number of "ENG_Fuel", looked up once per process

// Obsolete table: 100 fuels of 4 entries of 4 values whose meaning is the caller's; it lives
// as long as the process.
constexpr int kObsoleteFuels = 100;
double obsoleteFuelTable[kObsoleteFuels][ENG_FUEL_HYDROCARBONS][4];

// A fuel index and hydrocarbon count that fit the table; else the message and false.
bool FitsTable(int f, int k, int fuels) {
  if (f >= 0 && f < fuels && k <= ENG_FUEL_HYDROCARBONS) return true;
  KorFprintf(stderr,
             "\nFuel index %d with %d hydrocarbons does not fit the fuel table (fuels 0 to %d, "
             "at most %d hydrocarbons).\n",
             f, k, fuels - 1, ENG_FUEL_HYDROCARBONS);
  return false;
}

void ObsoleteWarning(const char* name, const char* replacement) {
  KorFprintf(stderr, "\nWarning: %s() is an obsolete utility used for the mixture definition.\n",
             name);
  KorFprintf(stderr,
             "\nIt is incompatible with the WDR-Engine submodels and may generate inconsistent "
             "results.\n");
  KorFprintf(
      stderr,
      "\nThe specific submodel using %s() must be updated by using the %s() utility instead.\n",
      name, replacement);
}

// Heating values (or AFRs) of the hydrocarbons of mixture m from the fuel of that index.
int HydrocarbonValues(const int* m, double** values, bool heatingValues) {
  int k = 0;
  EngGetHydrocarbonCount(m, &k);
  if (!EngOutputArray(values, k)) return 2;
  double c[ENG_FUEL_HYDROCARBONS], h[ENG_FUEL_HYDROCARBONS], o[ENG_FUEL_HYDROCARBONS];
  double hv[ENG_FUEL_HYDROCARBONS], afr[ENG_FUEL_HYDROCARBONS];
  int status = 0;
  fuel_ret_Oz_(m, c, h, o, hv, afr, &status, &k);
  if (status != 0) return 2;
  std::memcpy(*values, heatingValues ? hv : afr, sizeof(double) * k);
  return 0;
}

}  // namespace

EngFuelTable* EngGetFuelTable() {
  if (fuelIndex < 0) fuelIndex = KorGetPropertyIndex("ENG_Fuel");
  void** slot = KorGetPropertySlot(fuelIndex);
  if (!*slot) {
    void* table = std::calloc(1, sizeof(EngFuelTable));
    if (!table) memoryerror("EngGetFuelTable");
    *slot = table;
    KorInstallFreeAtEnd(EngFreeFuelTable, table);
  }
  return static_cast<EngFuelTable*>(*slot);
}

void EngFreeFuelTable(int, void* table) {
  void** slot = KorGetPropertySlot(fuelIndex);
  if (*slot == table) *slot = nullptr;
  std::free(table);
}

int fuel_sto_Oz_(const int* f, const double* carbon, const double* hydrogen, const double* oxygen,
                 const double* heatingValue, const double* afr, int* status, const int* k) {
  *status = 0;
  if (!FitsTable(*f, *k, ENG_FUELS)) {
    *status = 1;
    return 0;
  }
  EngFuelEntry* row = EngGetFuelTable()->entries[*f];
  for (int e = 0; e < *k; ++e)
    row[e] = {carbon[e], hydrogen[e], oxygen[e], heatingValue[e], afr[e]};
  return *k;
}

int fuel_ret_Oz_(const int* f, double* carbon, double* hydrogen, double* oxygen,
                 double* heatingValue, double* afr, int* status, const int* k) {
  *status = 0;
  if (*k <= 0) {
    KorFprintf(stderr,
               "\nError when retrieving hydrocarbons stoichiometric                          "
               "properties.\n");
    *status = 1;
    return *k;
  }
  if (!FitsTable(*f, *k, ENG_FUELS)) {
    *status = 1;
    return 0;
  }
  const EngFuelEntry* row = EngGetFuelTable()->entries[*f];
  for (int e = 0; e < *k; ++e) {
    carbon[e] = row[e].carbonAtoms;
    hydrogen[e] = row[e].hydrogenAtoms;
    oxygen[e] = row[e].oxygenAtoms;
    heatingValue[e] = row[e].heatingValue;
    afr[e] = row[e].stoichAFR;
  }
  return *k;
}

int EngGetHydrocarbonHeatingValues(const int* m, double** values) {
  return HydrocarbonValues(m, values, true);
}

int EngGetHydrocarbonAFR(const int* m, double** values) {
  return HydrocarbonValues(m, values, false);
}

int fuel_sto_(const int* f, const double* q1, const double* q2, const double* q3, const double* q4,
              int* status, const int* k) {
  *status = 0;
  if (FitsTable(*f, *k, kObsoleteFuels)) {
    for (int e = 0; e < *k; ++e) {
      double* entry = obsoleteFuelTable[*f][e];
      entry[0] = q1[e];
      entry[1] = q2[e];
      entry[2] = q3[e];
      entry[3] = q4[e];
    }
  } else {
    *status = 1;
  }
  ObsoleteWarning("fuel_sto_", "fuel_sto_Oz_");
  return *status == 0 ? *k : 0;
}

int fuel_ret_(const int* f, double* q1, double* q2, double* q3, double* q4, int* status,
              const int* k) {
  *status = *k <= 0 ? 1 : 0;
  if (*status == 0 && FitsTable(*f, *k, kObsoleteFuels)) {
    for (int e = 0; e < *k; ++e) {
      const double* entry = obsoleteFuelTable[*f][e];
      q1[e] = entry[0];
      q2[e] = entry[1];
      q3[e] = entry[2];
      q4[e] = entry[3];
    }
  } else {
    *status = 1;
  }
  ObsoleteWarning("fuel_ret_", "fuel_ret_Oz_");
  return *status == 0 ? *k : 0;
}

double enggeta1b1_(const double* angle, const double* R, const double* D, double* A1, double* B1) {
  return geta1b1(angle, R, D, A1, B1);
}

double* EngDefaultSpeciesValues(double* v) {
  static constexpr double kValues[12] = {0,          0,         0,    0, -238.918952, -113.8048,
                                         -393.14956, 89.771904, 33.1, 0, -45.94,      606.68};
  std::memcpy(v, kValues, sizeof kValues);
  return v;
}
