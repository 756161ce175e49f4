// The built-in fluid database of the two-phase library (41 fluids, rows 41..50 empty) and the
// fill of the EOS records of a fluid slot from one of its rows: the fluid itself, its
// components and the reference fluids of its transport models, recursively.
//
// A row holds n (1..3), the n component rows and mole fractions, the molar mass (g/mol), the
// header gas constant (J/(mol K)) and acentric factor, V variant blocks of 19 values and a
// transport block of 36; -1 for a molar mass or gas constant means the mole-fraction sum over
// the components. Integer cells are stored as doubles and truncated when read.
#pragma once

#include "tpf_records.h"

constexpr int TPF_FLUID_ROWS = 51;
constexpr int TPF_FLUID_ROW_SIZE = 137;
constexpr int TPF_BUILTIN_FLUIDS = 41;
constexpr int TPF_VARIANT_SIZE = 19;
constexpr int TPF_TRANSPORT_SIZE = 36;

extern const double TpfFluidData[TPF_FLUID_ROWS][TPF_FLUID_ROW_SIZE];
extern const char TpfFluidNames[TPF_FLUID_ROWS][TPF_NAME_SIZE];
extern const int TpfFluidVariantCount[TPF_BUILTIN_FLUIDS];

// The first database row (0-based) and variant (from 1) whose EOS kind and number match;
// false when none does.
bool tpf_find_variant(int eosKind, int eosNumber, int* row, int* variant);

// Fills EOS record *e from row *fluidNumber1 - 1 (counted from 1; decremented in place to the
// 0-based row) with variant *variant (from 1): *tag goes to userIndex, *slot to fluidSlot;
// the components and reference fluids go to the records after *e, and the row's name to the
// fluid record of *slot.
void tpf_fluid_data_init_(int* fluidNumber1, const int* variant, const int* tag, const int* slot,
                          const int* e);

// Fills EOS record *e from explicit constants (pressures in Pa, densities in kg/m3, the gas
// constant in units of 100 J/(mol K)); the record is its own reference fluid.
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
                        const double* aux7, const double* aux8, const double* aux9);
