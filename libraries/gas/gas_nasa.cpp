// Coefficient laws of a gas record: NASA 9-coefficient cp, h and s blocks with the end blocks
// beyond the outer bounds, the NASA transport form, the installation of range arrays with the
// corrections that make every law continuous at the inner bounds, the block lookup, and the
// two old transport laws.
#include <cmath>
#include <cstdlib>

#include "gas_internal.h"
#include "kormemory.h"

namespace {

// Installs temperature-range laws in a gas record and evaluates them. An input array with n ranges
// becomes n + 1 bounds and n + 2 blocks, the extra two covering temperatures below and above the
// data; inner blocks are first shifted to meet their lower neighbour, then the end blocks are
// derived from the corrected ones. The lookups pick a block by temperature, and the law functions
// evaluate the block they are given. Each installation frees the earlier blocks of that law, so
// block pointers obtained before it must not be kept.
constexpr double kTransportExponentCap = 69.0;
// Applied to law values and to transport bounds alike, which keeps the logarithms and divisions
// below defined.
constexpr double kTransportFloor = 1e-15;

// The block in force at T: the first whose bound lies above T, the last one beyond them all.
int FindBlock(double T, const double* bounds, int blockCount) {
  // There is one bound fewer than blocks, so the last is never compared. A temperature equal to a
  // bound belongs to the block above: bounds 200, 1000, 6000 with 4 blocks send 199 to 0, 200 to
  // 1, 1000 to 2 and 6000 to 3.
  for (int k = 0; k < blockCount - 1; ++k)
    if (bounds[k] > T) return k;
  return blockCount - 1;
}

// Frees the blocks of the previous installation and makes bounds and blockCount fresh
// blocks of blockSize doubles in the owned storage.
void RenewRanges(double*& boundStore, double**& blockStore, int32_t& blockStoreCount,
                 int boundCount, int blockCount, int blockSize, const char* where) {
  // Must run before the pointer table is resized, and with the old count: a smaller table would
  // lose the pointers to its last blocks.
  if (blockStore)
    for (int k = 0; k < blockStoreCount; ++k) std::free(blockStore[k]);
  boundStore = static_cast<double*>(
      KorRealloc(boundStore, sizeof(double) * static_cast<size_t>(boundCount), where));
  blockStore = static_cast<double**>(
      KorRealloc(blockStore, sizeof(double*) * static_cast<size_t>(blockCount), where));
  for (int k = 0; k < blockCount; ++k)
    blockStore[k] =
        static_cast<double*>(KorCalloc(static_cast<size_t>(blockSize), sizeof(double), where));
  blockStoreCount = blockCount;
}

double TransportLaw(double T, const double* t, double factor) {
  // T must be positive. Capping E keeps exp finite, and the floor keeps the result positive, so
  // the ratio of two laws can be passed to log.
  double E = t[0] * std::log(T) + t[1] / T + t[2] / (T * T) + t[3];
  if (E > kTransportExponentCap) E = kTransportExponentCap;
  const double x = factor * std::exp(E);
  return x < kTransportFloor ? kTransportFloor : x;
}

// Viscosity (factor 1e-7) or conductivity (1e-4) ranges from a range array.
void SetTransportRanges(const double* data, double factor, int32_t& rangeCount, double*& bounds,
                        double**& blocks, double*& boundStore, double**& blockStore,
                        int32_t& blockStoreCount) {
  // The array holds the count, then n + 1 bounds, then n blocks back to back from n + 2. For n = 2
  // the bounds sit at 1 to 3 and the first block starts at 4.
  const int n = RoundedCount(data[0]);
  GAS_ASSERT(n >= 1);
  RenewRanges(boundStore, blockStore, blockStoreCount, n + 1, n + 2, kTransportBlockSize,
              "SetGasTransportRanges");
  rangeCount = n + 2;
  bounds = boundStore;
  blocks = blockStore;
  for (int k = 0; k <= n; ++k)
    bounds[k] = data[1 + k] <= kTransportFloor ? kTransportFloor : data[1 + k];
  for (int k = 1; k <= n; ++k)
    for (int j = 0; j < kTransportBlockSize; ++j)
      blocks[k][j] = data[n + 2 + kTransportBlockSize * (k - 1) + j];
  for (int k = 2; k <= n; ++k) {
    const double Tb = bounds[k - 1];
    // Adding to the constant inside the exponent multiplies the whole law: 2e-5 on the left
    // against 1.6e-5 on the right adds ln 1.25 = 0.223. Ranges go upwards because each is matched
    // to a neighbour already corrected. The match is exact while neither cap nor floor acts.
    blocks[k][3] +=
        std::log(TransportLaw(Tb, blocks[k - 1], factor) / TransportLaw(Tb, blocks[k], factor));
  }
  for (int j = 0; j < kTransportBlockSize; ++j) {
    // Outside the data the nearest law simply continues.
    blocks[0][j] = blocks[1][j];
    blocks[n + 1][j] = blocks[n][j];
  }
}

}  // namespace

// The value is cp divided by the gas constant. T must not be 0.
double nasa9_cp(double T, const double* c) {
  return c[0] / (T * T) + c[1] / T + c[2] + T * (c[3] + T * (c[4] + T * (c[5] + T * c[6])));
}

// Integral of cp over T plus the constant c[7]. It is h divided by the gas constant, in kelvin,
// and not further divided by T.
double nasa9_h(double T, const double* c) {
  return -c[0] / T + c[1] * std::log(T) +
         T * (c[2] + T * (c[3] * 0.5 +
                          T * (c[4] * 0.3333333333333333 + T * (c[5] * 0.25 + T * (c[6] * 0.2))))) +
         c[7];
}

// Integral of cp / T, with c[8] as its constant.
double nasa9_s(double T, const double* c) {
  return -c[0] / (2 * T * T) - c[1] / T + c[2] * std::log(T) +
         T * (c[3] + T * (c[4] * 0.5 + T * (c[5] * 0.3333333333333333 + T * (c[6] * 0.25)))) + c[8];
}

double nasa9_dcpdt(double T, const double* c) {
  return -2 * c[0] / (T * T * T) - c[1] / (T * T) + c[3] +
         T * (2 * c[4] + T * (3 * c[5] + T * (4 * c[6])));
}

void nasa9_constant_end(const double* block, double Te, double* end) {
  const double cp0 = nasa9_cp(Te, block);
  for (int j = 0; j < kNasaBlockSize; ++j) end[j] = 0;
  end[2] = cp0;
  end[7] = nasa9_h(Te, block) - cp0 * Te;
  end[8] = nasa9_s(Te, block) - cp0 * std::log(Te);
}

// Continues cp along its tangent at Te: cp = 3.5 with slope 0.001 at 1000 gives end[2] = 2.5,
// hence 3.6 at 1100. A falling slope can reach zero far enough out.
void nasa9_linear_end(const double* block, double Te, double* end) {
  const double cp0 = nasa9_cp(Te, block);
  const double g = nasa9_dcpdt(Te, block);
  for (int j = 0; j < kNasaBlockSize; ++j) end[j] = 0;
  end[3] = g;
  end[2] = cp0 - g * Te;
  end[7] = nasa9_h(Te, block) - Te * (end[2] + 0.5 * end[3] * Te);
  end[8] = nasa9_s(Te, block) - (end[2] * std::log(Te) + end[3] * Te);
}

void nasa9_quadratic_end(const double* block, double Te, double* end) {
  const double cp0 = nasa9_cp(Te, block);
  const double g = nasa9_dcpdt(Te, block);
  // A flat law needs no curvature (and a zero cp would give 0/0).
  const double q = g == 0 ? 0.0 : g * g / (2 * std::fabs(cp0));
  for (int j = 0; j < kNasaBlockSize; ++j) end[j] = 0;
  // Expands cp0 + g (T - Te) + q (T - Te)^2 in powers of T. This q puts the minimum at half of a
  // positive cp0: cp0 = 4 and g = -0.004 give q = 2e-6 and a lowest cp of 2, 1000 K above Te.
  end[4] = q;
  end[3] = g - 2 * q * Te;
  end[2] = cp0 - end[3] * Te - q * Te * Te;
  // Both evaluations need the cp coefficients of end already set and its own constant still 0;
  // otherwise the difference is wrong.
  end[7] = nasa9_h(Te, block) - nasa9_h(Te, end);
  end[8] = nasa9_s(Te, block) - nasa9_s(Te, end);
}

void SetGasCpRanges(const double* data, int endMode, int index) {
  TpGas* gas = GetTpGas(index);
  const int n = RoundedCount(data[0]);
  GAS_ASSERT(n >= 1);
  RenewRanges(gas->cpBoundStore, gas->cpBlockStore, gas->cpBlockStoreCount, n + 1, n + 2,
              kNasaBlockSize, "SetGasCpRanges");
  gas->cpRangeCount = n + 2;
  gas->cpBounds = gas->cpBoundStore;
  gas->cpBlocks = gas->cpBlockStore;
  double* bounds = gas->cpBounds;
  double** blocks = gas->cpBlocks;
  for (int k = 0; k <= n; ++k) bounds[k] = data[1 + k];
  for (int k = 1; k <= n; ++k)
    for (int j = 0; j < kNasaBlockSize; ++j)
      blocks[k][j] = data[n + 2 + kNasaBlockSize * (k - 1) + j];
  // Continuity at the inner bounds: the first range fixes the h and s references.
  for (int k = 2; k <= n; ++k) {
    const double Tb = bounds[k - 1];
    // The cp shift comes first because h and s of this block depend on it. Done last, a shift of
    // 0.01 at 1000 K would reopen a gap of 10 in h.
    blocks[k][2] += nasa9_cp(Tb, blocks[k - 1]) - nasa9_cp(Tb, blocks[k]);
    blocks[k][7] += nasa9_h(Tb, blocks[k - 1]) - nasa9_h(Tb, blocks[k]);
    blocks[k][8] += nasa9_s(Tb, blocks[k - 1]) - nasa9_s(Tb, blocks[k]);
  }
  void (*end)(const double*, double, double*) = nullptr;
  switch (endMode) {
    case 0:
      end = nasa9_constant_end;
      break;
    case 1:
      end = nasa9_linear_end;
      break;
    case 2:
      end = nasa9_quadratic_end;
      break;
    default:
      break;
  }
  // Runs after the inner corrections, since the upper end is built from the shifted last range.
  // Any mode other than 0, 1 or 2 extends the outer polynomials unchanged.
  if (end) {
    end(blocks[1], bounds[0], blocks[0]);
    end(blocks[n], bounds[n], blocks[n + 1]);
  } else {
    for (int j = 0; j < kNasaBlockSize; ++j) {
      blocks[0][j] = blocks[1][j];
      blocks[n + 1][j] = blocks[n][j];
    }
  }
}

void SetGasMuRanges(const double* data, int index) {
  TpGas* g = GetTpGas(index);
  SetTransportRanges(data, 1e-7, g->muRangeCount, g->muBounds, g->muBlocks, g->muBoundStore,
                     g->muBlockStore, g->muBlockStoreCount);
}

void SetGasLambdaRanges(const double* data, int index) {
  TpGas* g = GetTpGas(index);
  SetTransportRanges(data, 1e-4, g->lamRangeCount, g->lamBounds, g->lamBlocks, g->lamBoundStore,
                     g->lamBlockStore, g->lamBlockStoreCount);
}

// The caller chooses the block; the value is written to *result and the same pointer is returned.
double* transport_mu(const double* T, const double* block, double* result) {
  *result = TransportLaw(*T, block, 1e-7);
  return result;
}

double* transport_lambda(const double* T, const double* block, double* result) {
  *result = TransportLaw(*T, block, 1e-4);
  return result;
}

// Hands out the record's own block, not a copy. Index 0 means below the first bound, cpRangeCount
// - 1 at or above the last.
int yeb_get_cp_range_(const double* T, double** block, const int* index) {
  int checked = *index;
  const TpGas* gas = GasForEvaluation(&checked);
  const int k = FindBlock(*T, gas->cpBounds, gas->cpRangeCount);
  *block = gas->cpBlocks[k];
  return k;
}

// Needs installed range blocks: a gas set up with the old laws has bounds but a null block table.
int GetGasMuBlock(double T, double** block, const TpGas* gas) {
  const int k = FindBlock(T, gas->muBounds, gas->muRangeCount);
  *block = gas->muBlocks[k];
  return k;
}

int GetGasLambdaBlock(double T, double** block, const TpGas* gas) {
  const int k = FindBlock(T, gas->lamBounds, gas->lamRangeCount);
  *block = gas->lamBlocks[k];
  return k;
}

void GetGasCpDomain(double* Tmin, double* Tmax, double* middle, int index) {
  const TpGas* gas = GetTpGas(index);
  const double* b = gas->cpBounds;
  if (!b || gas->cpRangeCount < 3) {  // no cp laws of its own
    *Tmin = *Tmax = *middle = 0;
    return;
  }
  *Tmin = b[0];
  // These kinds report the inner bound of a two-range law as the middle, others the midpoint: 200,
  // 1000, 6000 gives 1000 here and 3100 otherwise.
  if (IsObsoleteKind(gas->gasTypeFlag)) {
    *Tmax = b[2];
    *middle = b[1];
  } else {
    *Tmax = b[gas->cpRangeCount - 2];
    *middle = (*Tmin + *Tmax) / 2;
  }
}

// The polynomial about c[4] is a power of ten, so a constant viscosity needs c[1] to c[3] at 0. T
// is not clamped.
double GasMuOldLaw(const TpGas* gas, double T) {
  const double* c = gas->muOldLaw;
  const double d = T - c[4];
  return c[0] * std::pow(10.0, c[1] + c[2] * d + c[3] * d * d);
}

double GasLambdaOldLaw(const TpGas* gas, double T) {
  const double* c = gas->lamOldLaw;
  double Tc = T;
  // Bounds 0 and 1 are the whole span only when the old laws were installed, so T is held inside
  // it. With no exponential here, a constant conductivity needs c[1] = 1.
  if (Tc < gas->lamBounds[0]) Tc = gas->lamBounds[0];
  if (Tc > gas->lamBounds[1]) Tc = gas->lamBounds[1];
  const double d = Tc - c[4];
  return c[0] * (c[1] + c[2] * d + c[3] * d * d);
}
