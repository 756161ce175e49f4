// Fill of the EOS records of a fluid slot from the built-in fluid database.
#include "tpf_fluid_data.h"

#include <cstdio>
#include <cstring>

#include "korcore.h"
#include "twophase.h"

// Turns one row of the constant fluid table into a group of EOS records, or fills a single record
// from constants the caller supplies. A database fill checks the number and variant, then calls
// itself through SetUp for the components and for the reference fluids of the transport models,
// each placed at a fixed offset from the first record. Blend sums are taken from the component
// records, so those are filled before the header values. The variant counts bound the searches and
// locate the transport block, so they must agree with the blocks stored in each row.
const int TpfFluidVariantCount[TPF_BUILTIN_FLUIDS] = {2, 3, 5, 3, 3, 2, 2, 1, 1, 2, 2, 3, 5, 1,
                                                      1, 2, 2, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1,
                                                      2, 3, 2, 1, 1, 2, 2, 2, 3, 1, 2, 1, 1};

namespace {

int Int(double cell) { return static_cast<int>(cell); }

// A row outside the built-in range counts as having no variants, which keeps the lookup inside the
// count table.
int VariantCount(int row) {
  return row >= 0 && row < TPF_BUILTIN_FLUIDS ? TpfFluidVariantCount[row] : 0;
}

// Kind of the first variant of a row.
int FirstKind(int row) {
  // The first variant follows the count n, 2n component cells and three header cells, so for n = 1
  // its kind is in cell 6.
  const double* cells = TpfFluidData[row];
  const int n = Int(cells[0]);
  return Int(cells[2 * n + 4]);
}

bool FirstIsMbwrOfTwo(int row) { return FirstKind(row) == TPF_EOS_MBWR && VariantCount(row) == 2; }

// Picks the variant a fluid uses as a component. The rows listed by number hold three or five
// variants, so 2 exists for each; row 1, which also has three, falls through to 1.
int ComponentVariant(int c) {
  if (VariantCount(c) == 1) return 1;
  if (FirstIsMbwrOfTwo(c) || c == 2 || c == 4 || c == 11 || c == 12 || c == 29) return 2;
  return 1;
}

// Same choice for a transport reference fluid, where the order of the tests matters: row 2 gives
// variant 3 when row 6 is being filled and 2 otherwise, while row 4 gives 2 even for row 6.
int ReferenceVariant(int c, int filled) {
  if (VariantCount(c) == 1) return 1;
  if (FirstIsMbwrOfTwo(c) || c == 4 || c == 11 || c == 12 || c == 29) return 2;
  if (filled == 6) return 3;
  if (c == 2) return 2;
  return 1;
}

void CopyName(char* to, const char* from) { std::snprintf(to, TPF_NAME_SIZE, "%s", from); }

// Takes a 0-based row. The fill decrements the number it is given, so it gets a local copy: row 5
// is passed as 6 and comes back as 5 without touching the caller's value.
void SetUp(int row, int variant, const int* tag, const int* slot, int e) {
  int number = row + 1;
  tpf_fluid_data_init_(&number, &variant, tag, slot, &e);
}

}  // namespace

// Searches rows and variants in table order, so the first of several matches wins. The outputs are
// left unwritten when nothing matches.
bool tpf_find_variant(int eosKind, int eosNumber, int* row, int* variant) {
  for (int f = 0; f < TPF_BUILTIN_FLUIDS; ++f) {
    const double* cells = TpfFluidData[f];
    const int n = Int(cells[0]);
    for (int q = 0; q < TpfFluidVariantCount[f]; ++q) {
      const double* v = cells + 2 * n + 4 + TPF_VARIANT_SIZE * q;
      if (Int(v[0]) == eosKind && Int(v[1]) == eosNumber) {
        *row = f;
        *variant = q + 1;
        return true;
      }
    }
  }
  return false;
}

void tpf_fluid_data_init_(int* fluidNumber1, const int* variant, const int* tag, const int* slot,
                          const int* e) {
  // The number and the variant come from a model's data: one outside the database would
  // read past its rows.
  const int given = *fluidNumber1;
  if (given < 1 || given > TPF_BUILTIN_FLUIDS || *variant < 1 ||
      *variant > TpfFluidVariantCount[given - 1]) {
    KorFprintf(stderr,
               "\nTwo-phase fluid number %d with variant %d is not in the fluid database.\n", given,
               *variant);
    KorExit(1);
  }
  // The decrement is written back to the caller, so passing the same variable again would load the
  // row before this one.
  const int f = --*fluidNumber1;
  const int q = *variant;
  const double* cells = TpfFluidData[f];
  const int b = *e;
  TpfEosRecord* r = tpf_get_eos(b);
  CopyName(r->name, TpfFluidNames[f]);
  r->userIndex = *tag;
  r->fluidSlot = *slot;
  r->fluidNumber = f;

  const int n = Int(cells[0]);
  r->componentCount = n;
  for (int i = 0; i < n; ++i) {
    r->components[i] = Int(cells[1 + i]);
    r->fractions[i] = cells[1 + n + i];
  }
  for (int i = 0; i < n; ++i) {
    const int c = r->components[i];
    if (c == f) continue;
    // A row that lists itself as component is skipped, which ends the recursion. Blend components
    // sit at b+4, b+8 and b+12: the stride of 4 leaves each one room for its own offsets +1, +2
    // and +3.
    SetUp(c, ComponentVariant(c), tag, slot, n == 1 ? b + 1 + i : b + 4 + 4 * i);
  }
  // A -1 cell: the mole-fraction sum of the same field over the blend's components.
  auto resolve = [&](double cell, double TpfEosRecord::*field) {
    // Reads the component records at the blend offsets, so -1 is meant for rows with n above 1.
    // With fractions 0.5 and 0.5 and molar masses 52 and 120 the sum is 86.
    if (cell != -1) return cell;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += r->fractions[i] * tpf_get_eos(b + 4 + 4 * i)->*field;
    return sum;
  };
  r = tpf_get_eos(b);
  r->molarMassT = resolve(cells[2 * n + 1], &TpfEosRecord::molarMassT);
  r->idealGasConstant = resolve(cells[2 * n + 2], &TpfEosRecord::idealGasConstant);
  r->acentric = cells[2 * n + 3];

  const double* v = cells + 2 * n + 4 + TPF_VARIANT_SIZE * (q - 1);
  r->eosKind = Int(v[0]);
  r->eosModel = Int(v[1]);
  r->molarMass = resolve(cells[2 * n + 1], &TpfEosRecord::molarMass);
  r->prAcentric = v[2];
  r->prShift = v[3] / r->molarMass;
  r->gasConstant = resolve(v[4], &TpfEosRecord::gasConstant);
  // The factor 1000 takes g to kg: 8.314 J/(mol K) at 100 g/mol gives 83.14 J/(kg K).
  r->specificGasConstant = 1000 * r->gasConstant / r->molarMass;
  r->tripleT = v[5];
  r->tripleP = v[6];
  r->tripleRho = v[7];
  r->critT = v[8];
  r->critP = v[9];
  r->critRho = v[10];
  r->reduceT = v[11];
  r->reduceRho = v[12];
  // Densities in the record are molar (mol/L), so multiplying by g/mol gives kg/m3: 5 mol/L at 100
  // g/mol is 500 kg/m3, hence 0.002 m3/kg.
  r->reduceV = 1 / (r->reduceRho * r->molarMass);
  r->minT = v[13];
  r->maxT = v[14];
  r->maxP = v[15];
  r->maxRho = v[16];
  r->cpKind = Int(v[17]);
  r->cpModel = Int(v[18]);

  // The transport block comes after all variants of the row, not after the chosen one. With n = 1
  // and two variants it starts at cell 44; with five it starts at 101 and ends exactly at the row
  // size of 137.
  const double* t = cells + 2 * n + 4 + TPF_VARIANT_SIZE * VariantCount(f);
  r->muKind = Int(t[0]);
  r->muModel = Int(t[1]);
  r->muReference = Int(t[2]);
  // A fluid that is its own reference needs no extra record. Otherwise the viscosity reference
  // goes to b+2 and the conductivity reference to b+3, even when both name the same row.
  if (r->muReference != f) {
    SetUp(r->muReference, ReferenceVariant(r->muReference, f), tag, slot, b + 2);
    r = tpf_get_eos(b);
  }
  r->muMinT = t[3];
  r->muMaxT = t[4];
  r->muMaxP = t[5];
  r->muMaxRho = t[6];
  r->ljSigma = t[7];
  r->ljEpsK = t[8];
  r->muDilutePrefactor = t[9];
  r->lambdaKind = Int(t[10]);
  r->lambdaModel = Int(t[11]);
  r->lambdaReference = Int(t[12]);
  if (r->lambdaReference != f) {
    SetUp(r->lambdaReference, ReferenceVariant(r->lambdaReference, f), tag, slot, b + 3);
    r = tpf_get_eos(b);
  }
  r->lambdaMinT = t[13];
  r->lambdaMaxT = t[14];
  r->lambdaMaxP = t[15];
  r->lambdaMaxRho = t[16];
  r->critNu = t[17];
  r->critGamma = t[18];
  r->critRd = t[19];
  r->critXi0 = t[20];
  r->critInvGamma0 = 1 / t[21];
  r->critQd = t[22];
  r->critTref = t[23];
  r->critNuOverGamma = r->critNu / r->critGamma;
  r->sigmaKind = Int(t[24]);
  r->sigmaModel = Int(t[25]);
  for (int i = 0; i < 10; ++i) r->extraCoefficients[i] = t[26 + i];

  const double R = r->specificGasConstant, Tc = r->critT, pc = r->critP, w = r->prAcentric;
  // Peng-Robinson constants on a mass basis; 1000 turns the critical pressure from kPa into Pa. R
  // = 80, Tc = 370 and pc = 4000 give prA of about 100.15 and prB of about 5.76e-4 m3/kg.
  r->prA = 0.45724 * R * R * Tc * Tc / (1000 * pc);
  r->prB = 0.0778 * R * Tc / (1000 * pc);
  r->prKappa = 0.37464 + 1.54226 * w - 0.26992 * w * w;

  // Nested fills write their own names to the same slot, so this must stay last for the slot to
  // end up with the name of the outer fluid.
  CopyName(tpf_get_fluid_table()[*slot].name, TpfFluidNames[f]);
}

void tpf_eos_user_init_(const int* e, const int* eosKind, const double* molarMass,
                        const double* gasConstant100, const double* tripleP, const double* tripleT,
                        const double* tripleRho, const double* critP, const double* critT,
                        const double* critRho, const double* maxP, const double* maxT,
                        const double* maxRho, const double* muMaxP, const double* muMinT,
                        const double* muMaxT, const double* muMaxRho, const double* lambdaMaxP,
                        const double* lambdaMinT, const double* lambdaMaxT,
                        const double* lambdaMaxRho, const double* ljSigma, const double* ljEpsK,
                        const double* viscParam, const double* critNu, const double* critGamma,
                        const double* critRd, const double* critXi0, const double* Gamma,
                        const double* critQd, const double* critTref, const double* aux0,
                        const double* aux1, const double* aux2, const double* aux3,
                        const double* aux4, const double* aux5, const double* aux6,
                        const double* aux7, const double* aux8, const double* aux9) {
  // The kinds and models of heat capacity, viscosity, conductivity and surface tension are not
  // written here and keep what the record already holds.
  TpfEosRecord* r = tpf_get_eos(*e);
  const double M = *molarMass;
  r->fluidNumber = *e;
  r->eosKind = *eosKind;
  r->eosModel = -1;
  r->componentCount = 1;
  r->components[0] = *e;
  r->components[1] = r->components[2] = -1;
  r->fractions[0] = r->fractions[1] = r->fractions[2] = 1;
  r->muReference = r->lambdaReference = *e;
  r->molarMass = r->molarMassT = M;
  r->gasConstant = r->idealGasConstant = 100 * *gasConstant100;
  r->specificGasConstant = 1000 * r->gasConstant / M;
  // Inputs are converted to the units of the database records: Pa to kPa, and kg/m3 to mol/L
  // through the molar mass.
  r->tripleP = *tripleP / 1000;
  r->tripleT = r->minT = *tripleT;
  r->tripleRho = *tripleRho / M;
  r->critP = *critP / 1000;
  r->critT = *critT;
  r->critRho = *critRho / M;
  r->maxP = *maxP / 1000;
  r->maxT = *maxT;
  r->maxRho = *maxRho / M;
  // There is no reducing state, so both values are -1, and reduceV is what the database formula
  // yields for a reducing density of -1.
  r->reduceT = r->reduceRho = -1;
  r->reduceV = -1 / M;
  r->muMaxP = *muMaxP / 1000;
  r->muMinT = *muMinT;
  r->muMaxT = *muMaxT;
  r->muMaxRho = *muMaxRho / M;
  r->lambdaMaxP = *lambdaMaxP / 1000;
  r->lambdaMinT = *lambdaMinT;
  r->lambdaMaxT = *lambdaMaxT;
  r->lambdaMaxRho = *lambdaMaxRho / M;
  r->ljSigma = *ljSigma;
  r->ljEpsK = *ljEpsK;
  r->muDilutePrefactor = *viscParam;
  r->critNu = *critNu;
  r->critGamma = *critGamma;
  r->critRd = *critRd;
  r->critXi0 = *critXi0;
  r->critInvGamma0 = 1 / *Gamma;
  r->critQd = *critQd;
  r->critTref = *critTref;
  r->critNuOverGamma = r->critNu / r->critGamma;
  const double* aux[10] = {aux0, aux1, aux2, aux3, aux4, aux5, aux6, aux7, aux8, aux9};
  for (int i = 0; i < 10; ++i) r->extraCoefficients[i] = *aux[i];
  // Three constants come from the database row numbered like the record; a record number
  // beyond the table reads nothing there.
  const bool inTable = *e >= 0 && *e < TPF_FLUID_ROWS;
  r->prAcentric = inTable ? TpfFluidData[*e][11] : 0;
  r->prShift = (inTable ? TpfFluidData[*e][12] : 0) / M;
  r->acentric = inTable ? TpfFluidData[*e][9] : 0;
  const double Rm = r->gasConstant, Tc = r->critT, pc = r->critP, w = r->prAcentric;
  // 1000 turns (J/g)^2 per kPa into (J/kg)^2 per Pa, as prA of the database fill.
  r->prA = 0.45724 * Rm * Rm * Tc * Tc * 1000 / (pc * M * M);
  // No factor of 1000 is needed, because the one from g to kg cancels the one from kPa to Pa.
  r->prB = 0.0778 * Rm * Tc / (pc * M);
  r->prKappa = 0.37464 + 1.54226 * w - 0.26992 * w * w;
}
