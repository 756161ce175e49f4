// The process-wide store of flow-against-pressure-drop descriptions: tables of flow over the
// pressure drop (optionally of one more variable) or over an opening and the pressure drop
// (optionally of the temperature), and expressions of the evaluation arguments.
#include <cstdlib>

#include "expression.h"
#include "flow_table_io.h"
#include "flow_tables.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "ndspline.h"
#include "splines.h"
#include "table.h"

namespace {

// The index of an entry is the handle given to callers, so entries must not be removed or
// reordered while indices are in use. The array can move when MakeRoom grows it: keep an index
// across a set-up, not a pointer to an entry.
FlowdPTableStore store{};

// A branch refuses a table after its own messages (-1), or its spline constructor refuses
// (-2: the set-up then prints its message about the spline).
constexpr int kSplineRefused = -2;

// Zero is a good handle. Any negative handle becomes -2, so that the set-up can tell it from a
// branch's own -1.
int SplineResult(int handle) { return handle < 0 ? kSplineRefused : handle; }

// The two set-up families differ in their message prefixes.
enum FlowFamily { kPressureDropFamily, kOpeningFamily };

const char* FamilyName(FlowFamily family) {
  return family == kPressureDropFamily ? "SetUpFlowdPTable" : "SetUpFlowXdPTable";
}

// SetUpFrame calls this before the description is known to be valid, because Append does not check
// for room. With count and capacity both 10 the next set-up raises the capacity to 20; a refused
// set-up just leaves the room for the next one.
void MakeRoom(const char* where) {
  if (store.count < store.capacity) return;
  // Capacity is zero only while the store is empty, at first use or after FreeFlowdPTables, so
  // growing from 10 to 20 does not install the clean-up again.
  if (store.capacity == 0) KorInstallAtEnd(FreeFlowdPTables, 0);
  store.capacity += 10;
  store.entries = static_cast<FlowdPTableEntry*>(KorRealloc(
      store.entries, sizeof(FlowdPTableEntry) * static_cast<size_t>(store.capacity), where));
}

// Needs a free slot from MakeRoom. The count before the increment is the new index, so the first
// description gets 0.
int Append(const FlowdPTableEntry& entry) {
  store.entries[store.count] = entry;
  return store.count++;
}

// The comparison is strict: a pressure drop of exactly 0 passes, and so does an empty range.
bool AnyNegative(const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (v[i] < 0) return true;
  return false;
}

bool KnownOrificeKind(int kind) { return kind >= 1 && kind <= 3; }
bool KnownSplineKind(int kind) { return kind == 1 || kind == 2; }

// The message of a spline that cannot be made from a table of the format.
void ReportSplineFailure(FlowFamily family, int format, const char* text) {
  // KindsKnown also calls this before a table is read, so an unknown orifice or spline kind gives
  // the same text as a refused spline.
  if (format == kTableFormatT1D) {
    if (family == kPressureDropFamily)
      KorFprintf(stderr, "\nError in strinit: unable to create multi 1D spline.\n");
    else
      KorFprintf(stderr, "\nError in SetUpFlowXdPTable: unable to create multi 1D spline.\n");
    return;
  }
  if (format == kTableFormatT3D) {
    KorFprintf(stderr, "\nError in SetUpFlowXdPTable: unable to create MM1D spline.\n");
    return;
  }
  KorFprintf(stderr, "\nError in %s: unable to create spline.\n", FamilyName(family));
  KorFprintf(stderr, "\nPlease check data from file '%s'\n", text);
}

// Multiple spline of slices with the boundary settings of the caller.
int SliceSpline(const FlowSlices& s, int splineKind, const int* bcKinds, const int* extModes,
                const double* bcValues) {
  // The constructor takes its scalars by address, hence the local copies. bcKinds must have at
  // least four elements and bcValues two; extModes needs two when splineKind is 1.
  int n = static_cast<int>(s.counts.size());
  // Kind 1 passes the extrapolation modes as left and right. Kind 2 passes the first two codes of
  // bcKinds, which then go in twice, as they also fill the end-condition places.
  const int* left = splineKind == 1 ? &extModes[0] : &bcKinds[0];
  const int* right = splineKind == 1 ? &extModes[1] : &bcKinds[1];
  int type = splineKind == 1 ? 1 : 0;
  return msplinit_(&n, s.counts.data(), s.x.data(), s.sliceValues.data(), s.flows.data(),
                   &bcKinds[2], &bcKinds[3], &bcKinds[0], &bcValues[0], &bcKinds[1], &bcValues[1],
                   left, right, &type);
}

int SliceSetSpline(const FlowSliceSets& s, int splineKind, const int* bcKinds, const int* extModes,
                   const double* bcValues) {
  // n counts the sets and total the slices of all sets together: sets of 2 and 3 slices give 2 and
  // 5. Both are taken from the record as it stands, so zero slices must have been added before.
  int n = static_cast<int>(s.slicesPerSet.size());
  int total = static_cast<int>(s.pointsPerSlice.size());
  const int* left = splineKind == 1 ? &extModes[0] : &bcKinds[0];
  const int* right = splineKind == 1 ? &extModes[1] : &bcKinds[1];
  int type = splineKind == 1 ? 1 : 0;
  return m3dsplinit_(&n, &total, s.pointsPerSlice.data(), s.slicesPerSet.data(), s.x.data(),
                     s.sliceValues.data(), s.setValues.data(), s.flows.data(), &bcKinds[2],
                     &bcKinds[3], &bcKinds[0], &bcValues[0], &bcKinds[1], &bcValues[1], left, right,
                     &type);
}

// An expression description: orifice kind 2 only. -1 when refused, else the new index.
int ExpressionEntry(FlowFamily family, int expression, const char* text, int orificeKind,
                    int disc) {
  if (orificeKind != 2) {
    KorFprintf(stderr, "\nError in %s: expression'%s' is not valid in this case.\n",
               FamilyName(family), text);
    // SetUpFrame made the expression and no entry will refer to it, so it is released here.
    expfree(&expression);
    return -1;
  }
  // The switch is set on the expression itself, because its evaluation in get_flow_from_table_
  // does not pass the flag of the entry.
  if (disc == 0) {
    const int off = 0;
    exphandledisc(&expression, &off);
  }
  // The 0 marks an expression. The format -1 is a filler, since evaluation tests isTable first and
  // does not look at the format of an expression.
  return Append(FlowdPTableEntry{expression, 0, -1, disc});
}

// The format of a table name, or -1 after its refusal. accepted tells the formats of the
// family; with exactly `variables` names a format code of `variables` or more is refused
// with the message tooMany.
int TableFormatOf(FlowFamily family, const char* text, bool (*accepted)(int), int nameCount,
                  int variables, const char* tooMany) {
  int format = rtable_get_format(text);
  if (format == -1) {
    KorFprintf(stderr, "\nError in SetUpFlowdPTable: unable to determine table format.\n");
    return -1;
  }
  if (format == -2) {
    KorFprintf(stderr, "\nError in SetUpFlowdPTable: unable to open the file %s", text);
    return -1;
  }
  // The refusal is held back until after the next test, so a table that fails both gets both
  // messages.
  bool wrong = !accepted(format);
  if (wrong)
    KorFprintf(stderr, "\nError in %s: the table is not of the correct dimension for %s.\n",
               FamilyName(family), text);
  // A grid has one axis more than its format code, as the grid branches read format + 1 axes. With
  // one name, a pressure-drop table of format 1 (two axes) is refused here although
  // PressureDropFormat accepts it; with two names it passes.
  if (format >= variables && nameCount == variables) {
    KorFprintf(stderr, "%s", tooMany);
    return -1;
  }
  return wrong ? -1 : format;
}

// --- Pressure-drop family
// -------------------------------------------------------------------------
int PressureDropGrid(const char* text, int format, int flowUnit, int orificeKind, int direction,
                     double density, int splineKind, const int* bcKinds, const int* extModes,
                     const double* bcValues, int disc, const char* const* units, int* warning) {
  // The order of steps matters: position refers to the axis as read, so the zero point is inserted
  // before the curve is mirrored or reversed.
  FlowGrid t;
  if (!ReadFlowGrid(text, format + 1, units, &t)) return -1;
  if (flowUnit == 1) ConvertLitresPerMinute(&t.values, density);
  int position = 0;
  int zeroIndex = 0;
  // This only looks at the table. It sets position to -1 when the zero point exists, which makes
  // InsertZeroDpPoint do nothing. As it runs before the sign checks, a table refused for negative
  // drops may also have raised the warning about a missing zero.
  if (FindZeroDpPoint(text, t, &position, &zeroIndex, warning) < 0) return -1;
  const size_t n = static_cast<size_t>(t.sizes[0]);
  if (orificeKind == 1) {
    if (AnyNegative(t.axes.data(), n)) {
      KorFprintf(
          stderr,
          "\n When using a symmetric orifice, only                         positive values are expected for pressure drop.                         \n Please, rearrange table in %s.",
          text);
      return -1;
    }
    // The mirroring uses the zero point as the shared centre, so it must be there first. Drops 1,
    // 2 with flows 5, 8 become 0, 1, 2 and then -2, -1, 0, 1, 2 with flows -8, -5, 0, 5, 8.
    InsertZeroDpPoint(t, position);
    MirrorSymmetricTable(t);
  } else if (orificeKind == 2) {
    // Kind 2 takes the table as given, negative drops included, and adds only the zero point.
    InsertZeroDpPoint(t, position);
  } else {
    if (AnyNegative(t.axes.data(), n)) {
      KorFprintf(
          stderr,
          "\n When using two tables, only                         positive values are expected for pressure drops.                         \n Please, rearrange table in %s.",
          text);
      return -1;
    }
    InsertZeroDpPoint(t, position);
    // Direction -1 changes the sign of drops and flows: 0, 1, 2 with flows 0, 5, 8 become -2, -1,
    // 0 with flows -8, -5, 0. Any other direction keeps the table as it is.
    if (direction == -1) ReverseTableDirection(t);
  }
  return SplineResult(FlowGridSpline(t, splineKind, bcKinds, bcValues, extModes, disc));
}

int PressureDropSlices(const char* text, int flowUnit, int orificeKind, int direction,
                       double density, int splineKind, const int* bcKinds, const int* extModes,
                       const double* bcValues, const char* const* units, int* warning) {
  FlowSlices s;
  if (!ReadFlowSlices(text, units, &s)) return -1;
  if (flowUnit == 1) ConvertLitresPerMinute(&s.flows, density);
  std::vector<int> positions;
  // Gives one position per slice: -1 where the slice has its zero point, otherwise the index at
  // which one belongs.
  if (FindZeroDpPointT1D(text, s, &positions, warning) < 0) return -1;
  if (orificeKind == 1) {
    if (AnyNegative(s.x.data(), s.x.size())) {
      KorFprintf(
          stderr,
          "\n When using a symmetric orifice, only                         positive values are expected for pressure drop.                         \n Please, rearrange table in %s.",
          text);
      return -1;
    }
    // There is no insertion before this call, because the mirroring puts a missing zero between
    // the two halves itself. Inserting first would leave the positions out of date and repeat the
    // zero.
    MirrorSymmetricT1D(s, positions);
  } else {
    InsertZeroDpPointT1D(s, positions);
    if (orificeKind == 3) {
      // The printed index runs over the points of all slices and counts the zeros just inserted:
      // after a first slice 1, 2 the second slice starts at index 3, not 2.
      for (size_t i = 0; i < s.x.size(); ++i) {
        if (s.x[i] < 0) {
          KorFprintf(stderr, "\nx[%d] = %f", static_cast<int>(i), s.x[i]);
          KorFprintf(
              stderr,
              "\n When using 2 tables, only                         positive values are expected for pressure drop.                         \n Please, rearrange table in %s.",
              text);
          return -1;
        }
      }
      if (direction == -1) ReverseDirectionT1D(s);
    }
  }
  return SplineResult(SliceSpline(s, splineKind, bcKinds, extModes, bcValues));
}

bool PressureDropFormat(int format) {
  return format == kTableFormat1D || format == 1 || format == kTableFormatT1D;
}

// --- Opening family
// -------------------------------------------------------------------------------
constexpr const char* kOpeningNegativeGrid =
    "\n When using a symmetric orifice or two tables, only                      positive values are expected for pressure drops.                      \n Please, rearrange table in %s.";
constexpr const char* kOpeningNegativeSlices =
    "\n When using a symmetric orifice or two tables,                         only positive values are expected for pressure drop.                         \n Please, rearrange table in %s.";

// Opening tables are neither mirrored nor reversed, so for kinds 1 and 3 the spline is built from
// drops of zero and above only.
bool RefusesNegativeDrops(int orificeKind) { return orificeKind == 1 || orificeKind == 3; }

int OpeningGrid(const char* text, int format, int flowUnit, int orificeKind, double density,
                int splineKind, const int* bcKinds, const int* extModes, const double* bcValues,
                int disc, const char* const* units, int* warning) {
  FlowGrid t;
  if (!ReadFlowGrid(text, format + 1, units, &t)) return -1;
  if (flowUnit == 1) ConvertLitresPerMinute(&t.values, density);
  // The axes lie one after the other, openings first. With 4 openings and 3 drops, the drops are
  // elements 4 to 6 of axes.
  const size_t openings = static_cast<size_t>(t.sizes[0]);
  const size_t drops = static_cast<size_t>(t.sizes[1]);
  if (RefusesNegativeDrops(orificeKind) && AnyNegative(t.axes.data() + openings, drops)) {
    KorFprintf(stderr, kOpeningNegativeGrid, text);
    return -1;
  }
  int position = 0;
  int zeroIndex = -1;
  if (FindZeroDpRow(text, t, &position, &zeroIndex, warning) < 0) return -1;
  // A missing zero drop is added as a whole row, with one zero flow for each opening, and this is
  // repeated for each value of a third axis.
  InsertZeroDpRow(t, position);
  return SplineResult(FlowGridSpline(t, splineKind, bcKinds, bcValues, extModes, disc));
}

int OpeningSlices(const char* text, int flowUnit, int orificeKind, double density, int splineKind,
                  const int* bcKinds, const int* extModes, const double* bcValues,
                  const char* const* units, int* warning) {
  FlowSlices s;
  if (!ReadFlowSlices(text, units, &s)) return -1;
  if (flowUnit == 1) ConvertLitresPerMinute(&s.flows, density);
  // Here the slice value is the pressure drop and the abscissa the opening, so the sign check
  // reads sliceValues, where PressureDropSlices reads x.
  if (RefusesNegativeDrops(orificeKind) &&
      AnyNegative(s.sliceValues.data(), s.sliceValues.size())) {
    KorFprintf(stderr, kOpeningNegativeSlices, text);
    return -1;
  }
  int status = 0;
  if (FindZeroDpSlice(text, s, &status, warning) < 0) return -1;
  // Status 1 means that no zero slice was found. With -1 a slice of zero flows is already there,
  // and -2 has been refused above.
  if (status == 1) AppendZeroDpSlice(s);
  return SplineResult(SliceSpline(s, splineKind, bcKinds, extModes, bcValues));
}

int OpeningSliceSets(const char* text, int flowUnit, int orificeKind, double density,
                     int splineKind, const int* bcKinds, const int* extModes,
                     const double* bcValues, const char* const* units, int* warning) {
  FlowSliceSets s;
  if (!ReadFlowSliceSets(text, units, &s)) return -1;
  if (flowUnit == 1) ConvertLitresPerMinute(&s.flows, density);
  if (RefusesNegativeDrops(orificeKind) &&
      AnyNegative(s.sliceValues.data(), s.sliceValues.size())) {
    KorFprintf(stderr, kOpeningNegativeSlices, text);
    return -1;
  }
  std::vector<int> status;
  if (FindZeroDpSliceT3D(text, s, &status, warning) < 0) return -1;
  // Each set without a zero slice gets one of its own, which is why the status is kept per set.
  AppendZeroDpSliceT3D(s, status);
  return SplineResult(SliceSetSpline(s, splineKind, bcKinds, extModes, bcValues));
}

bool OpeningFormat(int format) {
  return format == 1 || format == 2 || format == kTableFormatT1D || format == kTableFormatT3D;
}

// The frame shared by both families up to the table branch: the discontinuity flag, room in
// the store and the expression. Returns true with *result set when it decided.
bool SetUpFrame(FlowFamily family, const char* text, int orificeKind, char** names, int nameCount,
                int disc, int* warning, int* result) {
  *warning = 0;
  if (disc != 0 && disc != 1) {
    KorFprintf(stderr, "\nError in %s utility: discontinuity flag must be in range [0,1].\n",
               FamilyName(family));
    *result = -1;
    return true;
  }
  MakeRoom(family == kPressureDropFamily ? "SetUpFlowdPTable2" : "SetUpFlowXdPTable");
  // The text is first tried as an expression. Failure is no error yet: false sends the caller on
  // to take the same text as the name of a table. A text that is accepted as an expression is
  // therefore not tried as a table.
  int expression = expinitquiet(GetGlobalSystem(), text, nameCount, names, 1);
  if (expression < 0) return false;
  *result = ExpressionEntry(family, expression, text, orificeKind, disc);
  return true;
}

// Orifice and spline kinds outside the model are refused with the message of the spline.
bool KindsKnown(FlowFamily family, int format, const char* text, int orificeKind, int splineKind) {
  // Later code relies on this check: PressureDropGrid treats every orifice kind other than 1 and 2
  // as 3, and SliceSpline treats every spline kind other than 1 as 2.
  if (KnownOrificeKind(orificeKind) && KnownSplineKind(splineKind)) return true;
  ReportSplineFailure(family, format, text);
  return false;
}

}  // namespace

FlowdPTableStore* GetFlowdPTableStore() { return &store; }

// Going back to the initial state after the free makes a second call harmless and lets a later
// set-up start again at index 0. Indices given out before are no longer valid.
void FreeFlowdPTables(int, int) {
  std::free(store.entries);
  store = FlowdPTableStore{};
}

// Returns the index for get_flow_from_table_, or -1. SetUpFrame settles a bad flag or an
// expression; a table then passes through format, kinds, reading, shaping and spline. The entry is
// appended last, so a refusal leaves the count unchanged.
int SetUpFlowdPTable2(const char* text, const int* flowUnit, const int* orificeKind,
                      const int* direction, const double* density, char** names,
                      const int* nameCount, const int* splineKind, const int* bcKinds,
                      const int* extModes, const double* bcValues, const int* disc,
                      const char* const* units, int* warning) {
  int result = -1;
  if (SetUpFrame(kPressureDropFamily, text, *orificeKind, names, *nameCount, *disc, warning,
                 &result))
    return result;
  int format = TableFormatOf(kPressureDropFamily, text, PressureDropFormat, *nameCount, 1,
                             "\nTable format is expected to be 1D.\n");
  if (format < 0) return -1;
  if (!KindsKnown(kPressureDropFamily, format, text, *orificeKind, *splineKind)) return -1;
  int handle =
      format == kTableFormatT1D
          ? PressureDropSlices(text, *flowUnit, *orificeKind, *direction, *density, *splineKind,
                               bcKinds, extModes, bcValues, units, warning)
          : PressureDropGrid(text, format, *flowUnit, *orificeKind, *direction, *density,
                             *splineKind, bcKinds, extModes, bcValues, *disc, units, warning);
  // Only -2 still needs its message here. The caller gets -1 for both kinds of refusal.
  if (handle == kSplineRefused) ReportSplineFailure(kPressureDropFamily, format, text);
  if (handle < 0) return -1;
  return Append(FlowdPTableEntry{handle, 1, format, *disc});
}

// The same set-up with fixed boundary settings: every kind and mode is 1 and every end value 0.
// Mind the parameter order, which differs from SetUpFlowdPTable2: here units come before
// splineKind.
int SetUpFlowdPTable(const char* text, const int* flowUnit, const int* orificeKind,
                     const int* direction, const double* density, char** names,
                     const int* nameCount, const char* const* units, const int* splineKind,
                     const int* disc, int* warning) {
  const int bcKinds[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const int extModes[4] = {1, 1, 1, 1};
  const double bcValues[4] = {0.0, 0.0, 0.0, 0.0};
  return SetUpFlowdPTable2(text, flowUnit, orificeKind, direction, density, names, nameCount,
                           splineKind, bcKinds, extModes, bcValues, disc, units, warning);
}

// Follows the same steps as SetUpFlowdPTable2 with the shaping of the opening family. It has no
// direction argument, as these tables are not reversed.
int SetUpFlowXdPTable(const char* text, const int* flowUnit, const int* orificeKind,
                      const double* density, char** names, const int* nameCount,
                      const int* splineKind, const int* bcKinds, const int* extModes,
                      const double* bcValues, const int* disc, const char* const* units,
                      int* warning) {
  int result = -1;
  if (SetUpFrame(kOpeningFamily, text, *orificeKind, names, *nameCount, *disc, warning, &result))
    return result;
  int format = TableFormatOf(kOpeningFamily, text, OpeningFormat, *nameCount, 2,
                             "\nTable format is expected to be 2D.\n");
  if (format < 0) return -1;
  if (!KindsKnown(kOpeningFamily, format, text, *orificeKind, *splineKind)) return -1;
  int handle;
  // Only the grid branch takes the discontinuity flag at construction. For the sliced formats it
  // is stored in the entry and passed at each evaluation.
  if (format == kTableFormatT1D)
    handle = OpeningSlices(text, *flowUnit, *orificeKind, *density, *splineKind, bcKinds, extModes,
                           bcValues, units, warning);
  else if (format == kTableFormatT3D)
    handle = OpeningSliceSets(text, *flowUnit, *orificeKind, *density, *splineKind, bcKinds,
                              extModes, bcValues, units, warning);
  else
    handle = OpeningGrid(text, format, *flowUnit, *orificeKind, *density, *splineKind, bcKinds,
                         extModes, bcValues, *disc, units, warning);
  if (handle == kSplineRefused) ReportSplineFailure(kOpeningFamily, format, text);
  if (handle < 0) return -1;
  return Append(FlowdPTableEntry{handle, 1, format, *disc});
}

void get_flow_from_table_(const int* index, const int* flowUnit, const double* density,
                          const double* args, double* result) {
  // An empty store has count 0, so this refuses every index until a set-up has succeeded.
  if (*index < 0 || *index >= store.count) {
    KorFprintf(stderr, "Call to get_flow_from_table_ with an invalid index %d\n", *index);
    KorFprintf(stderr, "No expression structure or spline has been created with this index\n");
    KorExit(1);
  }
  const FlowdPTableEntry& e = store.entries[*index];
  if (!e.isTable) {
    expeval(&e.handle, args, result);
    // Table flows were converted at set-up, so only an expression is converted here, with the unit
    // and density of this call: 600 at density 850 gives 600 * 850 / 60000 = 8.5. For a table both
    // arguments are ignored.
    if (*flowUnit == 1) *result = *result * *density / 60000;
    return;
  }
  // The stored format selects the evaluator that fits the constructor used at set-up. Sliced
  // tables read args[0] and args[1], sets of slices also args[2], so args must be long enough for
  // the entry.
  if (e.format == kTableFormatT1D)
    *result = getmspl_(&e.handle, &args[0], &args[1], &e.discontinuity);
  else if (e.format == kTableFormatT3D)
    *result = getm3dspl_(&e.handle, &args[0], &args[1], &args[2], &e.discontinuity);
  else
    spleval(&e.handle, args, result);
}
