// Zero functions with hysteresis, and pre values of the discrete variables.
#include "nuv_zero_functions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nuv_messages.h"
#include "nuv_settings.h"
#include "nuv_string_slot.h"
#include "text_buffer.h"

namespace {

// NaN fails both comparisons and gives 0.
int32_t SignOf(double d) { return d > 0.0 ? 1 : (d < 0.0 ? -1 : 0); }
double RealSignOf(double d) { return d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0); }

int32_t DirectionOf(const NUV_ZeroCrossingEntry& e, int32_t allocated) {
  // Without hysteresis the kind does not matter; this direction also keeps the entry from being
  // reported by NUV_DetectZeroCrossing.
  if (e.hysteresis == 0) return NUV_DIR_NO_HYSTERESIS;
  switch (e.kind) {
    case 0:
      return NUV_DIR_LESS;
    case 1:
      return NUV_DIR_LESS_EQUAL;
    case 2:
      return NUV_DIR_GREATER;
    case 3:
      return NUV_DIR_GREATER_EQUAL;
    case 4:
    case 5:
      return NUV_DIR_OTHER;
    default:
      // An unknown kind keeps the value the memory came with, which is 0 from calloc.
      return allocated;
  }
}

template <class T>
T* Allocate(NUV_AllocFn allocate, int32_t n) {
  // With n = 0 one element is requested, so the allocator is not asked for an empty array.
  return static_cast<T*>(allocate(n > 0 ? static_cast<size_t>(n) : 1, sizeof(T)));
}

template <class T>
void Release(NUV_ReleaseFn release, T*& p) {
  release(p);
  // Clearing the caller's pointer keeps a second call from releasing the same memory again.
  p = nullptr;
}

// h * factor^k, saturating at the hysteresis limit; the work is bounded for any k.
double Widen(double h, int32_t factor, int32_t k) {
  if (h == 0.0 || k <= 0) return h;
  const double f = static_cast<double>(factor);
  if (f == 0.0) return 0.0;
  double m = std::fabs(h);
  if (!std::isfinite(m)) return h;
  // The sign is worked out apart from the magnitude: a negative factor flips it for odd k. With h
  // = 0.001, factor -2 and k = 3 the result is -0.008.
  const bool negative = (h < 0.0) != (f < 0.0 && (k & 1));
  const double af = std::fabs(f);
  // A factor of 1 or -1 leaves the magnitude alone, so the loop is skipped however large k is.
  if (af > 1.0) {
    for (int32_t j = 0; j < k; ++j) {
      // Testing before the multiplication keeps m from passing the limit. Since af is at least 2
      // here, the limit is reached after a bounded number of rounds even when k is INT32_MAX.
      if (m >= NUV_HYSTERESIS_LIMIT / af) {
        m = NUV_HYSTERESIS_LIMIT;
        break;
      }
      m *= af;
    }
  }
  return negative ? -m : m;
}

// String texts compare by content; null reads as empty.
bool TextsDiffer(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation, release, reset

int32_t NUV_AllocZeroFunctions(NUV_SystemData* sd, const NUV_ZeroCrossingEntry* table, int32_t full,
                               NUV_AllocFn allocate) {
  if (!allocate) allocate = std::calloc;
  // size.nzf must be set before this call and stay the same afterwards, because the loops in the
  // other functions run to it.
  const int32_t n = sd->size.nzf;
  sd->zf = Allocate<double>(allocate, n);
  sd->zfSign = Allocate<int32_t>(allocate, n);
  sd->zfA = Allocate<double>(allocate, n);
  sd->zfB = Allocate<double>(allocate, n);
  // The sign, hysteresis and crossing functions read these arrays, so they need a set allocated
  // with full.
  if (full) {
    sd->zfSaved = Allocate<double>(allocate, n);
    sd->zfOldSign = Allocate<int32_t>(allocate, n);
    sd->zfActive = Allocate<uint8_t>(allocate, n);
    sd->zfEvaluated = Allocate<uint8_t>(allocate, n);
    sd->zfDirection = Allocate<int32_t>(allocate, n);
    sd->zfHysteresis = Allocate<double>(allocate, n);
    sd->zfCrossings = Allocate<int32_t>(allocate, n);
    // table must hold at least n entries. Without a table the directions keep their allocated
    // values.
    if (table && sd->zfDirection) {
      for (int32_t i = 0; i < n; ++i)
        sd->zfDirection[i] = DirectionOf(table[i], sd->zfDirection[i]);
    }
  }
  return 1;
}

// full and release must match what NUV_AllocZeroFunctions was given; with full = 0 the second
// group of arrays is left alone.
int32_t NUV_FreeZeroFunctions(NUV_SystemData* sd, int32_t full, NUV_ReleaseFn release) {
  if (!release) release = std::free;
  Release(release, sd->zf);
  Release(release, sd->zfSign);
  Release(release, sd->zfA);
  Release(release, sd->zfB);
  if (full) {
    Release(release, sd->zfSaved);
    Release(release, sd->zfOldSign);
    Release(release, sd->zfActive);
    Release(release, sd->zfEvaluated);
    Release(release, sd->zfDirection);
    Release(release, sd->zfHysteresis);
    Release(release, sd->zfCrossings);
  }
  return 1;
}

int32_t NUV_ResetZeroFunctions(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) {
    sd->zf[i] = 0.0;
    sd->zfSign[i] = 0;
    // These arrays exist only after a full allocation, hence the tests; zf and zfSign are
    // required. Directions are not reset, since they come from the table.
    if (sd->zfSaved) sd->zfSaved[i] = 0.0;
    if (sd->zfHysteresis) sd->zfHysteresis[i] = 0.0;
    if (sd->zfOldSign) sd->zfOldSign[i] = 0;
    if (sd->zfCrossings) sd->zfCrossings[i] = 0;
    // Starting active means the next NUV_SetZeroFunction keeps the old sign of 0 instead of taking
    // it from the operands.
    if (sd->zfActive) sd->zfActive[i] = 1;
    if (sd->zfEvaluated) sd->zfEvaluated[i] = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Signs and hysteresis

void NUV_ComputeZeroSign(NUV_SystemData* sd, int32_t i) {
  const double z = sd->zf[i];
  const double h = sd->zfHysteresis[i];
  // "!= 0.0" is also true for NaN: a NaN zero function keeps the old sign.
  if (h != 0.0 || z != 0.0) {
    // With a band in force, a value of exactly zero keeps the old sign, so touching zero is not a
    // crossing.
    sd->zfSign[i] = z > 0.0 ? 1 : (z < 0.0 ? -1 : sd->zfOldSign[i]);
    return;
  }
  // Reached when both value and band are zero, so the relation decides. At a == b, a >= b is true
  // as it is for a > b, giving 1; a > b is false as it is for a < b, giving -1.
  switch (sd->zfDirection[i]) {
    case NUV_DIR_GREATER_EQUAL:
    case NUV_DIR_LESS:
      sd->zfSign[i] = 1;
      break;
    case NUV_DIR_GREATER:
    case NUV_DIR_LESS_EQUAL:
      sd->zfSign[i] = -1;
      break;
    default:
      sd->zfSign[i] = 0;
      break;
  }
}

void NUV_ComputeHysteresis(NUV_SystemData* sd, int32_t i) {
  const NUV_SolverSettings* s = sd->settings;
  // Hysteresis needs the setting and the flag in the system data; if either is off, zf becomes the
  // plain difference a - b.
  if (!s || s->hysteresis == 0 || sd->hysteresisActive == 0) {
    sd->zfHysteresis[i] = 0.0;
    return;
  }
  double side;
  switch (sd->zfDirection[i]) {
    case NUV_DIR_LESS:
    case NUV_DIR_GREATER_EQUAL:
      // An old sign of 0 counts as positive here and as negative in the next case, matching the
      // signs NUV_ComputeZeroSign gives these directions at zero.
      side = sd->zfOldSign[i] >= 0 ? 1.0 : -1.0;
      break;
    case NUV_DIR_LESS_EQUAL:
    case NUV_DIR_GREATER:
      side = sd->zfOldSign[i] > 0 ? 1.0 : -1.0;
      break;
    default:
      side = 0.0;
      break;
  }
  // The band points to the side the value was on. With epsilon 0.001 and a positive old sign, zf
  // is a - b + 0.001, so the sign turns negative only once a - b falls below -0.001.
  double h = side * s->epsilon;
  if (sd->messages.event) {
    // Widening starts after the threshold: 12 crossings with a threshold of 10 give k = 2, so the
    // factor is applied twice. Outside events the band keeps its basic width.
    const int64_t k = static_cast<int64_t>(sd->zfCrossings[i]) - s->adaptThreshold;
    if (k > 0) h = Widen(h, s->adaptFactor, k > INT32_MAX ? INT32_MAX : static_cast<int32_t>(k));
  }
  if (s->scaleEpsilon != 0) {
    // zfA and zfB hold the operands of the last NUV_SetZeroFunction call that finished. Operands
    // up to magnitude 1 do not scale the band; with 5000 and 4999 an epsilon of 0.000001 becomes
    // 0.005.
    const double m = std::fmax(std::fabs(sd->zfA[i]), std::fabs(sd->zfB[i]));
    // A zero band stays zero, also next to an infinite operand.
    if (m > 1.0 && h != 0.0) {
      // Dividing the limit avoids an overflow in h * m. For an infinite m the quotient is 0, so
      // the band becomes the limit, with its side kept by copysign.
      h = std::fabs(h) >= NUV_HYSTERESIS_LIMIT / m ? std::copysign(NUV_HYSTERESIS_LIMIT, h) : h * m;
    }
  }
  sd->zfHysteresis[i] = h;
}

void NUV_SetZeroFunction(double a, double b, int32_t i, NUV_SystemData* sd) {
  // An inactive entry may hold an outdated old sign. Taking it from the present operands keeps
  // that from showing up as a crossing. An active entry keeps its old sign so that a change can be
  // detected.
  if (!sd->zfActive[i]) {
    sd->zfOldSign[i] = SignOf(a - b);
    NUV_ComputeHysteresis(sd, i);
  }
  sd->zf[i] = a - b + sd->zfHysteresis[i];
  NUV_ComputeZeroSign(sd, i);
  // Stored last, so the hysteresis computed above still scales with the previous operands.
  sd->zfA[i] = a;
  sd->zfB[i] = b;
}

// Accepts the present sign of one entry. The band depends on the old sign and must be recomputed
// after it; zf itself changes at the next NUV_SetZeroFunction.
void NUV_ResetZeroSign(NUV_SystemData* sd, int32_t i) {
  sd->zfOldSign[i] = sd->zfSign[i];
  NUV_ComputeHysteresis(sd, i);
}

void NUV_UpdateHysteresis(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) NUV_ComputeHysteresis(sd, i);
}

void NUV_ResetHysteresis(NUV_SystemData* sd) {
  // The counts must be cleared first, because NUV_ComputeHysteresis derives the widening from
  // them.
  for (int32_t i = 0; i < sd->size.nzf; ++i) sd->zfCrossings[i] = 0;
  NUV_UpdateHysteresis(sd);
}

// Only asks: old signs and crossing counts stay as they are, so repeated calls give the same
// answer. Entries behind the first difference are not recomputed.
int32_t NUV_ZeroSignsChanged(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) {
    if (!sd->zfActive[i]) continue;
    NUV_ComputeZeroSign(sd, i);
    if (sd->zfSign[i] != sd->zfOldSign[i]) return 1;
  }
  return 0;
}

// Reports a crossing and accepts the new signs in the same call, so an immediate second call
// returns 0.
int32_t NUV_DetectZeroCrossing(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) {
    if (!sd->zfActive[i]) continue;
    NUV_ComputeZeroSign(sd, i);
    if (sd->zfDirection[i] != NUV_DIR_NO_HYSTERESIS && sd->zfSign[i] != sd->zfOldSign[i]) {
      // Only the first changed entry is counted, even if others changed too. The count stops at
      // INT32_MAX instead of overflowing.
      if (sd->zfCrossings[i] < INT32_MAX) ++sd->zfCrossings[i];
      NUV_CommitZeroSigns(sd);
      return 1;
    }
  }
  NUV_CommitZeroSigns(sd);
  return 0;
}

void NUV_CommitZeroSigns(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) {
    if (!sd->zfActive[i]) continue;
    // Computed again because NUV_DetectZeroCrossing stops at the first crossing and leaves later
    // signs outdated.
    NUV_ComputeZeroSign(sd, i);
    sd->zfOldSign[i] = sd->zfSign[i];
  }
}

void NUV_UpdateZeroActive(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) {
    // An entry stays active only if zfEvaluated was set since the last call. Entries without
    // hysteresis keep their activity.
    if (sd->zfDirection[i] != NUV_DIR_NO_HYSTERESIS) sd->zfActive[i] = sd->zfEvaluated[i];
    sd->zfEvaluated[i] = 0;
  }
}

// Starts a new round of evaluation without changing which entries are active, unlike
// NUV_UpdateZeroActive.
void NUV_ClearZeroEvaluated(NUV_SystemData* sd) {
  for (int32_t i = 0; i < sd->size.nzf; ++i) sd->zfEvaluated[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// Pre values

namespace {

// Reals of the plain value set and of the reference variant, read and written alike.
struct ArrayReals {
  double* values;
  double& operator[](int32_t i) const { return values[i]; }
};
// Reaches the reals through one pointer per variable, so they need not lie side by side; the
// pointers must not be null.
struct RefReals {
  double* const* refs;
  double& operator[](int32_t i) const { return *refs[i]; }
};

template <class Reals>
int32_t Changed(Reals current, const int32_t* ints, char* const* strings, const NUV_ValueSet* pre,
                int32_t nReal, int32_t nInt, int32_t nString, double factor, double addend) {
  for (int32_t i = 0; i < nReal; ++i) {
    const double now = current[i];
    const double before = pre->reals[i];
    // The tolerance grows with the new value: with factor 0.001, addend 0 and now = 1000 it is 1,
    // so 999.5 before counts as unchanged and 998 as changed. Integers and strings below have no
    // tolerance.
    if (now != before && std::fabs(now - before) > std::fabs(now * factor) + addend) return 1;
  }
  for (int32_t i = 0; i < nInt; ++i) {
    if (ints[i] != pre->ints[i]) return 1;
  }
  for (int32_t i = 0; i < nString; ++i) {
    if (TextsDiffer(strings[i], pre->strings[i])) return 1;
  }
  return 0;
}

void AssignStrings(NUV_WorkMemory* pool, char** dst, char* const* src, uint64_t* capacities,
                   int32_t n) {
  // Strings go slot by slot, because copying the pointer array as the numbers are copied would
  // leave both sets pointing to the same texts.
  for (int32_t k = 0; k < n; ++k) SetStringSlot(pool, &dst[k], src[k], dst, capacities, k);
}

}  // namespace

void NUV_SavePreValues(NUV_SystemData* sd) {
  const NUV_ModelSizes& s = sd->size;
  // The test also keeps a negative count from turning into a huge size. memcpy requires z and
  // pre_z to be separate arrays.
  if (s.niz > 0)
    std::memcpy(sd->pre_z.ints, sd->z.ints, sizeof(int32_t) * static_cast<size_t>(s.niz));
  if (s.nrz > 0)
    std::memcpy(sd->pre_z.reals, sd->z.reals, sizeof(double) * static_cast<size_t>(s.nrz));
  AssignStrings(&sd->persistentMemory, sd->pre_z.strings, sd->z.strings, sd->pre_z.capacities,
                s.nsz);
}

// Integers and strings in pre_z keep their earlier values, so they can still be reported as
// changed.
void NUV_SavePreRealValues(NUV_SystemData* sd) {
  if (sd->size.nrz > 0) {
    std::memcpy(sd->pre_z.reals, sd->z.reals, sizeof(double) * static_cast<size_t>(sd->size.nrz));
  }
}

// pre_z is not touched, so a later NUV_DiscreteValuesChanged measures the new values against the
// old pre values.
void NUV_SetDiscreteValues(NUV_SystemData* sd, const NUV_ValueSet* values) {
  const NUV_ModelSizes& s = sd->size;
  if (!values) return;
  if (s.niz > 0)
    std::memmove(sd->z.ints, values->ints, sizeof(int32_t) * static_cast<size_t>(s.niz));
  if (s.nrz > 0)
    std::memmove(sd->z.reals, values->reals, sizeof(double) * static_cast<size_t>(s.nrz));
  AssignStrings(&sd->persistentMemory, sd->z.strings, values->strings, sd->z.capacities, s.nsz);
}

int32_t NUV_DiscreteValuesChanged(const NUV_SystemData* sd, double factor, double addend) {
  if (!sd) return 0;
  return Changed(ArrayReals{sd->z.reals}, sd->z.ints, sd->z.strings, &sd->pre_z, sd->size.nrz,
                 sd->size.niz, sd->size.nsz, factor, addend);
}

int32_t NUV_DiscreteRefsChanged(const NUV_DiscreteRefs* current, const NUV_ValueSet* pre,
                                double factor, double addend) {
  if (!current || !pre) return 0;
  return Changed(RefReals{current->realRefs}, current->ints, current->strings, pre, current->nReal,
                 current->nInt, current->nString, factor, addend);
}

// pre must have room for the counts in current, because the value set is not asked for its own
// sizes.
void NUV_SavePreRefs(const NUV_DiscreteRefs* current, NUV_ValueSet* pre,
                     NUV_WorkMemory* persistent) {
  if (!current || !pre) return;
  for (int32_t i = 0; i < current->nReal; ++i) pre->reals[i] = *current->realRefs[i];
  for (int32_t i = 0; i < current->nInt; ++i) pre->ints[i] = current->ints[i];
  AssignStrings(persistent, pre->strings, current->strings, pre->capacities, current->nString);
}

void NUV_SetDiscreteRefs(NUV_DiscreteRefs* current, const NUV_ValueSet* values,
                         NUV_WorkMemory* persistent) {
  if (!current || !values) return;
  // Writes straight into the variables behind the pointers, so the new reals are visible there at
  // once.
  for (int32_t i = 0; i < current->nReal; ++i) *current->realRefs[i] = values->reals[i];
  for (int32_t i = 0; i < current->nInt; ++i) current->ints[i] = values->ints[i];
  AssignStrings(persistent, current->strings, values->strings, current->capacities,
                current->nString);
}

namespace {
// Room for two "%.15f" of the largest doubles (over 300 digits each) in one trace line.
constexpr size_t kTraceTextSize = 1024;
}  // namespace

// Warns about each integer and real that makes NUV_DiscreteValuesChanged answer 1 for the same
// factor and addend. String changes are not traced.
void NUV_TraceDiscreteChanges(NUV_SystemData* sd, int32_t step, double factor, double addend) {
  char text[kTraceTextSize];
  for (int32_t i = 0; i < sd->size.niz; ++i) {
    if (sd->z.ints[i] == sd->pre_z.ints[i]) continue;
    nuv::FormatInto(text, sizeof text, "Event step %d: z_int[%lu] = %d\tpre(z_int) = %d\n", step,
                    static_cast<unsigned long>(i), sd->z.ints[i], sd->pre_z.ints[i]);
    NUV_PushWarning(text, &sd->messages);
  }
  for (int32_t i = 0; i < sd->size.nrz; ++i) {
    const double now = sd->z.reals[i];
    const double pre = sd->pre_z.reals[i];
    // The whole condition is negated, not its parts, so a NaN is skipped here just as Changed
    // skips it.
    if (!(now != pre && std::fabs(now - pre) > std::fabs(now * factor) + addend)) continue;
    nuv::FormatInto(text, sizeof text, "Event step %d: z_real[%lu] = %.15f\tpre(z_real) = %.15f\n",
                    step, static_cast<unsigned long>(i), now, pre);
    NUV_PushWarning(text, &sd->messages);
  }
}

void NUV_TraceEventIteration(const NUV_ValueSet* z, const NUV_ValueSet* pre_z, const double* zf,
                             const double* oldSigns, NUV_MessageData* messages, int32_t nInt,
                             int32_t nReal, void*, int32_t nzf) {
  char text[kTraceTextSize];
  for (int32_t i = 0; i < nInt; ++i) {
    if (z->ints[i] == pre_z->ints[i]) continue;
    nuv::FormatInto(text, sizeof text, "Event Iteration: z_int[%d] = %d\tpre(z_int) = %d\n", i,
                    z->ints[i], pre_z->ints[i]);
    NUV_PushWarning(text, messages);
  }
  for (int32_t i = 0; i < nReal; ++i) {
    // Exact comparison without tolerance, so tiny changes are listed too. NaN is unequal even to
    // itself and is listed as well.
    if (z->reals[i] == pre_z->reals[i]) continue;
    nuv::FormatInto(text, sizeof text, "Event Iteration: z_real[%d] = %.15f\tpre(z_real) = %.15f\n",
                    i, z->reals[i], pre_z->reals[i]);
    NUV_PushWarning(text, messages);
  }
  for (int32_t i = 0; i < nzf; ++i) {
    const double sign = RealSignOf(zf[i]);
    // oldSigns must hold -1, 0 or 1 as NUV_SignsOf writes them, not the old function values.
    if (sign == oldSigns[i]) continue;
    nuv::FormatInto(text, sizeof text, "Event Iteration: sign(zf[%d]) = %g\tsign(old_zf) = %g\n", i,
                    sign, oldSigns[i]);
    NUV_PushWarning(text, messages);
  }
}

// Call it before the new outputs are written; afterwards previousOutput would already hold the new
// value.
void NUV_ShiftValueRecords(NUV_HysteresisRecord* records, int32_t n) {
  for (int32_t i = 0; i < n; ++i) records[i].previousOutput = records[i].currentOutput;
}

// ---------------------------------------------------------------------------------------------
// Small helpers

void NUV_CopyReals(const double* src, double* dst, int32_t n) {
  // memmove allows the two arrays to overlap.
  if (n > 0) std::memmove(dst, src, sizeof(double) * static_cast<size_t>(n));
}

// Both arrays use the same index and the end is excluded: from = 2 and to = 5 copies elements 2, 3
// and 4. An empty or reversed range copies nothing.
void NUV_CopyRealRange(const double* src, double* dst, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) dst[i] = src[i];
}

void NUV_SignsOf(const double* values, double* signs, int32_t n) {
  for (int32_t i = 0; i < n; ++i) signs[i] = RealSignOf(values[i]);
}

// Zero is a sign of its own, so a value moving from 0.5 to exactly 0 differs from its stored sign
// 1.
int32_t NUV_SignsDiffer(const double* values, const double* signs, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // "!(a == b)" also answers for a sign that is not comparable (NaN).
    if (!(RealSignOf(values[i]) == signs[i])) return 1;
  }
  return 0;
}

int32_t NUV_UpdateSigns(const double* values, double* signs, int32_t n) {
  // The comparison must come first, because NUV_SignsOf overwrites the signs it is made against.
  const int32_t differ = NUV_SignsDiffer(values, signs, n);
  NUV_SignsOf(values, signs, n);
  return differ;
}

int32_t NUV_RealChanged(double a, double b, double factor, double addend) {
  // The tolerance follows b, so the order of the arguments matters: with factor 0.1 and addend 0,
  // a = 100 and b = 110 give 10 > 11 and return 0, while swapped they give 10 > 10, also 0, and 89
  // against 99 depends on it in the same way. If either value is NaN the result is 0.
  return (a != b && std::fabs(a - b) > std::fabs(b * factor) + addend) ? 1 : 0;
}
