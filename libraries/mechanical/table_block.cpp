/*
 * Turns columns of a data file into one spline per output, then evaluates those splines at the
 * single input. The initialisation reads the file, builds the splines and leaves their handles in
 * the integer store; the calculation looks them up there, so it must run second and with that
 * store intact. Both decode the options through ReadParams. Problems met while building are
 * gathered in an error level that is acted on at the end, whereas a failed evaluation stops the
 * run at once.
 */
#include "table_block.h"

#include <cstdio>
#include <cstdlib>

#include "ndspline.h"
#include "submodel.h"
#include "table.h"

namespace {

constexpr int kXyFormat = 9;
constexpr int kLinear = 1;
constexpr int kCubic = 2;
constexpr int kStairs = 3;

// Positions of the integer parameters.
struct TableBlockParams {
  int interpolation, linearMode, discontinuity, boundary, cubicMode;
  const int* columns;
  int outputValue, rangeAction, stairsMode, method;
};

// The n column numbers sit in the middle, so everything after them shifts with n: for n = 2 the
// columns are ip[5] and ip[6], the output value is ip[7] and the method is ip[10]. The columns
// pointer refers into ip and is valid only as long as ip is.
TableBlockParams ReadParams(int n, const int* ip) {
  return {ip[0], ip[1], ip[2], ip[3], ip[4], ip + 5, ip[n + 5], ip[n + 6], ip[n + 7], ip[n + 8]};
}

void ReportColumnBeyond(int column, const char* file, int columns, int output) {
  KorFprintf(stderr, "\nTrying to use column %d for u whereas the file\n", column);
  KorFprintf(stderr, "'%s' has only %d columns.\n", file, columns);
  KorFprintf(stderr, "Please check parameter 'column to use for u %d'.", output);
}

// The data read from the table file: x and one y pointer per output.
struct TableData {
  // Stays negative until a reader has delivered data; a negative count is what the initialisation
  // treats as a failed read.
  int rows = -1;
  int columns = 0;
  double* block = nullptr;  // XY table, column after column
  double* x = nullptr;      // two-column table
  double* y = nullptr;
  // Only one of the two readers fills its pointers; the others stay null, which free ignores. The
  // record owns the arrays, so a copy of it would free them twice.
  ~TableData() {
    std::free(block);
    std::free(x);
    std::free(y);
  }
};

// Returns the spline handle, negative on failure. The one-dimensional case is passed as arrays of
// length one, and the same out-of-range or boundary code is given for both ends of the axis. An
// unknown interpolation type gives -1, which the caller treats as fatal.
int CreateSpline(const TableBlockParams& p, const double* rp, int rows, const double* x,
                 const double* y) {
  const int dimension = 1;
  const int disc = OptionLessOne(p.discontinuity);
  const double* axes[] = {x};
  switch (p.interpolation) {
    case kStairs: {
      const int codes[] = {p.stairsMode, p.stairsMode};
      return csplinitnd(&dimension, &rows, axes, y, codes, &disc);
    }
    case kLinear: {
      const int codes[] = {p.linearMode, p.linearMode};
      return lsplinitnd(&dimension, &rows, axes, y, codes, &disc);
    }
    case kCubic: {
      const int codes[] = {p.boundary, p.boundary};
      const int modes[] = {p.cubicMode, p.cubicMode};
      return korsplinitnd(&p.method, &dimension, &rows, axes, y, codes, rp, modes, &disc);
    }
    default:
      return -1;
  }
}

}  // namespace

void sigfxa01in_(const int* instance, const int* n, const double* rp, const int* ip, char** tp,
                 int* is) {
  const int outputs = *n;
  int level = kSubmodelOk;
  if (outputs + 1 < 0) {
    // The parameter array is shorter than its fixed part: nothing else can be read.
    KorFprintf(stderr, "Size of integer store array must be positive.\n");
    CloseSubmodelInit("SIGFXA01", *instance, kSubmodelFatal);
  }
  const TableBlockParams p = ReadParams(outputs, ip);
  const char* file = tp[0];
  // Marks every output as having no spline, so the handles skipped below keep a defined value.
  for (int i = 0; i < outputs; ++i) is[i] = -1;

  if (p.interpolation == kLinear && p.outputValue == 3) {
    KorFprintf(stderr, "\nSecond derivative is always zero with linear interpolation.\n");
    RaiseErrorLevel(&level, kSubmodelWarning);
  }
  if (p.interpolation == kStairs && (p.outputValue == 2 || p.outputValue == 3)) {
    KorFprintf(stderr, "\nDerivatives are always zero with stairs interpolation.\n");
    RaiseErrorLevel(&level, kSubmodelWarning);
  }

  {
    TableData data;
    const int format = rtable_get_format(file);
    const bool xy = format == kXyFormat;
    if (xy) {
      if (!rtablexyu(file, &data.rows, &data.columns, &data.block, ";", nullptr)) data.rows = -1;
      if (data.rows >= 0) {
        for (int i = 0; i < outputs; ++i) {
          if (p.columns[i] > data.columns) {
            RaiseErrorLevel(&level, kSubmodelFatal);
            ReportColumnBeyond(p.columns[i], file, data.columns, i + 1);
          }
        }
      }
    } else {
      if (format == -1) {
        KorFprintf(stderr, "\nUndetermined format in table '%s'.\nAssuming 1D table.\n", file);
        RaiseErrorLevel(&level, kSubmodelWarning);
      }
      rtable1d(file, &data.rows, &data.x, &data.y);
      if (data.rows >= 1) {
        for (int i = 0; i < outputs; ++i) {
          // Only a warning here, because a two-column table always supplies its second column as y
          // whatever column number was asked for.
          if (p.columns[i] > 2) {
            RaiseErrorLevel(&level, kSubmodelWarning);
            ReportColumnBeyond(p.columns[i], file, 2, i + 1);
          }
        }
      }
    }
    if (data.rows < 0) RaiseErrorLevel(&level, kSubmodelFatal);

    // Ends at the first fatal level: a column beyond the file prevents all splines, and one failed
    // spline prevents those after it.
    for (int i = 0; i < outputs && level < kSubmodelFatal; ++i) {
      const double* x = xy ? data.block : data.x;
      const double* y = data.y;
      if (xy) {
        // A column below 1 addresses no data; the range check below stops the run.
        if (p.columns[i] < 1) continue;
        // Columns are stored one after another and counted from 1: with 100 rows, column 3 starts
        // at offset 200. Column 1 is x itself.
        y = data.block + static_cast<size_t>(p.columns[i] - 1) * data.rows;
      }
      is[i] = CreateSpline(p, rp, data.rows, x, y);
      if (is[i] < 0) {
        RaiseErrorLevel(&level, kSubmodelFatal);
        if (xy) KorFprintf(stderr, "Please check column %d of table '%s'.\n", p.columns[i], file);
      }
    }
  }  // the reader's arrays are released here; the splines hold their own copies

  // These checks come after the splines so that a bad option is still named when building has
  // already failed; the run stops only in the closing call.
  CheckIntRange(p.interpolation, 1, 3, "interpolation type", &level);
  CheckIntRange(p.linearMode, 1, 3, "linear data out of range mode", &level);
  CheckIntRange(p.discontinuity, 1, 2, "discontinuity handling", &level);
  CheckIntRange(p.boundary, 1, 3, "boundary conditions", &level);
  CheckIntRange(p.cubicMode, 1, 2, "cubic data out of range mode", &level);
  for (int i = 0; i < outputs; ++i) {
    char title[48];
    std::snprintf(title, sizeof title, "column to use for u %d", i + 1);
    CheckIntRange(p.columns[i], 1, 1000, title, &level);
  }
  CheckIntRange(p.outputValue, 1, 3, "output value", &level);
  CheckIntRange(p.rangeAction, 1, 3, "out of range input action", &level);
  CheckIntRange(p.stairsMode, 1, 2, "stairs data out of range mode", &level);
  CheckIntRange(p.method, 1, 4, "initialization method", &level);
  CloseSubmodelInit("SIGFXA01", *instance, level);
}

void sigfxa01_(const int* instance, const int* n, double* u, const double* x, const double*,
               const int* ip, char** tp, const int* is) {
  const int outputs = *n;
  const TableBlockParams p = ReadParams(outputs, ip);
  for (int i = 0; i < outputs; ++i) {
    const int* handle = &is[i];
    // Stays 1 in the branch that writes a constant zero, since no spline call can fail there.
    int ok = 1;
    // Derivatives that are zero by construction are not asked of the spline service,
    // which refuses them for stairs.
    if (p.outputValue == 1) {
      ok = spleval(handle, x, &u[i]);
    } else if (p.interpolation == kStairs || (p.interpolation == kLinear && p.outputValue == 3)) {
      u[i] = 0;
    } else if (p.outputValue == 2) {
      const int axis = 1;
      ok = splevald(handle, &axis, x, &u[i]);
    } else {
      // The axis is named twice, counted from 1, to differentiate two times along the only axis.
      const int axes[] = {1, 1};
      ok = splevald2(handle, axes, x, &u[i]);
    }
    if (!ok) {
      KorFprintf(stderr, "Please check column %d of table '%s'.\n", p.columns[i], tp[0]);
      KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "SIGFXA01", *instance);
      KorFprintf(stderr, "Terminating the program.\n");
      KorExit(1);
    }
    // The output is already written at this point. Action 1 skips the test, action 2 reports and
    // keeps the value, action 3 reports and stops. The test runs per output, so one input outside
    // the table can print several messages.
    if ((p.rangeAction == 2 || p.rangeAction == 3) && splextrapol(handle, x)) {
      KorFprintf(stderr, "\nInput data (%g) is out of bounds in %s instance %d (t=%g).\n", *x,
                 "SIGFXA01", *instance, GetDisconTime());
      if (p.rangeAction == 3) {
        KorFprintf(stderr, "Terminating the program.\n");
        KorExit(1);
      }
    }
  }
}
