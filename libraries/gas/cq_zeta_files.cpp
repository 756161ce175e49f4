// Cq and zeta descriptions of orifices and valves given as a table file or as an expression,
// over the flow number lambda = Re / Cq = (D / nu) sqrt(2 dp / rho) or over the Reynolds
// number, registered in the Cq and zeta store and evaluated at a pressure-drop number
// X = dp / (rho nu^2) of either sign.
//
// A table becomes a spline of the signed logarithm of X to the cube root of Cq: every point
// with X > 0 is stored as (ln X, Cq^(1/3)), the zero point as (0, 0), mirrored and reversed
// points with negated values, so that cubing at the lookup restores Cq with its sign.
#include <cmath>
#include <vector>

#include "expression.h"
#include "flow_table_io.h"
#include "korexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "loss_internal.h"
#include "ndspline.h"
#include "table.h"

namespace {

constexpr int kMaxExpressionNames = 512;
enum SourceType : int32_t { kExpressionSource = 0, kTableSource = 1 };
enum CoefficientKind : int32_t { kCq = 1, kZeta = 2 };

void RaiseStatus(int* status, int level) {
  if (*status < level) *status = level;
}

// Values handed to an expression: the flow number first, the other names 0. Sized at set-up,
// so that a lookup takes no memory.
std::vector<double>& ExpressionArguments() {
  static std::vector<double> arguments(1, 0.0);
  return arguments;
}

void ReportSplineFailure(const char* text) {
  KorFprintf(stderr, "\nError in SetUpCqTable_disc2_: unable to create spline.\n");
  KorFprintf(stderr, "\nPlease check data from file '%s'.\n", text);
}

// Results of the two branches besides a handle and -1 (failed after its messages).
constexpr int kRefused = -2;  // an expression not of the flow number: status 2, no entry
constexpr int kNoData = -3;   // the table reader gave nothing (it has printed why)
// The handle of a table entry committed without data.
constexpr int kNoSpline = -1;

// The table branch: -1 after its messages, kNoData, else the spline handle.
int TableSpline(const char* text, int coefficientKind, int flownum, int orificeKind, int direction,
                double D, char** names, int nameCount, int splineKind, int disc, int* status) {
  int oneAxis = 1;
  const int oneDimensional = rtable_nd_format(&oneAxis);
  int format = rtable_get_format(text);
  if (format == -2) {
    KorFprintf(stderr, "\nError in SetUpCqTable_disc2_: unable to open file '%s'.\n", text);
    int diagnosis = expinit(text, nameCount, names);
    if (diagnosis >= 0) expfree(&diagnosis);
    KorFprintf(
        stderr,
        "\nError in SetUpCqTable_disc2_: unable to interpret the string '%s' as an expression or a filename.\n",
        text);
    return -1;
  }
  if (format == -1) {
    KorFprintf(stderr, "\nWarning : the format of the table is not explicitly mentioned in %s.",
               text);
    KorFprintf(stderr, "\nThe input table is supposed to be 1D.\n");
    RaiseStatus(status, 1);
    format = oneDimensional;
  }
  if (format != oneDimensional) {
    KorFprintf(stderr,
               "\nError in SetUpCqTable_disc2_: table format not managed for filename '%s'.\n",
               text);
    return -1;
  }
  FlowGrid t;
  if (!ReadFlowGrid(text, 1, nullptr, &t)) return kNoData;
  const size_t n = t.axes.size();
  double* x = t.axes.data();
  double* y = t.values.data();
  for (size_t i = 0; i < n; ++i) {
    if (x[i] < 0) {
      KorFprintf(stderr, "\nError in SetUpCqTable_disc2_ utility:");
      KorFprintf(
          stderr,
          "\nThe input table contains a point with negative Re or lambda (%lf).                  This coefficient must be >= 0.",
          x[i]);
      return -1;
    }
    if (y[i] < 0) {
      KorFprintf(stderr, "\nError in SetUpCqTable_disc2_ utility:");
      KorFprintf(
          stderr,
          "\nThe input table contains a point with negative Cq or lambda (%lf).                  This coefficient must be >= 0.",
          y[i]);
      return -1;
    }
  }
  if (coefficientKind == kZeta) {
    for (size_t i = 0; i < n; ++i) {
      if (x[i] != 0) {
        if (!(y[i] > 0)) {
          KorFprintf(
              stderr,
              "\nThe table %s shows a zero value for pressure drop                        coefficient (zeta).\n",
              text);
          return -1;
        }
        y[i] = 1 / std::sqrt(y[i]);
      } else {
        y[i] = 0;
        KorFprintf(
            stderr,
            "\nThe input table %s specified a value for zeta at zero lambda or Re.                     Data are processed so as to ensure zero flow rate at zero lambda.\n",
            text);
        RaiseStatus(status, 1);
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (flownum == LAMBDA) {
      if (D > 0) x[i] = 0.5 * x[i] * x[i] / (D * D);
    } else if (flownum == RE) {
      if (!(y[i] > 0))
        x[i] = 0;
      else if (D > 0)
        x[i] = 0.5 * x[i] * x[i] / (y[i] * y[i] * D * D);
    }
  }
  // A zero point with a non-zero Cq leaves the table as it is, with status 2.
  int position = 0;
  int zeroIndex = 0;
  FindZeroDpPoint(text, t, &position, &zeroIndex, status);
  if (orificeKind != 1 && orificeKind != 2) {
    ReportSplineFailure(text);
    return -1;
  }
  InsertZeroDpPoint(t, position);
  for (size_t i = 0; i < t.axes.size(); ++i) {
    if (t.axes[i] > 0) {
      t.axes[i] = std::log(t.axes[i]);
      t.values[i] = std::cbrt(t.values[i]);
    }
  }
  if (orificeKind == 1)
    MirrorSymmetricTable(t);
  else if (direction == -1)
    ReverseTableDirection(t);
  const int linearCodes[2] = {2, 2};
  const int cubicCodes[2] = {1, 1};
  const double endValues[2] = {0, 0};
  const int extModes[2] = {2, 2};
  int handle = FlowGridSpline(t, splineKind, splineKind == 2 ? linearCodes : cubicCodes, endValues,
                              extModes, disc);
  if (handle < 0) {
    ReportSplineFailure(text);
    return -1;
  }
  return handle;
}

// The expression branch: -1 after its messages, kRefused for an expression that is not of the
// flow number (status 2), else the expression index.
int ExpressionHandle(const char* text, int coefficientKind, int flownum, char** names,
                     int nameCount, int disc, int* status) {
  if (nameCount > kMaxExpressionNames) {
    KorFprintf(
        stderr,
        "\nError in SetUpCqTable_disc_: the number of variables in the expression is limited to %d.\n",
        kMaxExpressionNames);
    return -1;
  }
  if (flownum != LAMBDA && flownum != RE) {
    KorFprintf(stderr, "\nConsistency check failed: %s (cq_zeta_files.cpp)\n",
               "(*flownum == LAMBDA) || (*flownum == RE)");
    KorExit(1);
  }
  if (flownum != LAMBDA) {
    KorFprintf(
        stderr,
        "\nError: expression other than zeta = f(lambda) or Cq = f(lambda) is not allowed.\n");
    RaiseStatus(status, 2);
    return kRefused;
  }
  if (coefficientKind == kZeta) {
    KorFprintf(
        stderr,
        "\nWarning: you are using an expression zeta = f(lambda).                             You should check the value zeta(0) (should be infinite).\n");
    KorFprintf(
        stderr,
        "\nOtherwise, it is strongly recommended to use an expression Cq = f(lambda) with Cq(0) = 0.");
    RaiseStatus(status, 1);
  }
  int handle = expinit(text, nameCount, names);
  if (handle < 0) return -1;
  if (disc == 0) {
    const int off = 0;
    exphandledisc(&handle, &off);
  }
  std::vector<double>& arguments = ExpressionArguments();
  if (static_cast<int>(arguments.size()) < nameCount)
    arguments.resize(static_cast<size_t>(nameCount), 0.0);
  if (coefficientKind == kCq) {
    arguments[0] = 0;
    double atZero = 0;
    expeval(&handle, arguments.data(), &atZero);
    if (atZero != 0) {
      KorFprintf(stderr, "\nCq(0) must be equal to 0.\n");
      RaiseStatus(status, 2);
    }
  }
  return handle;
}

}  // namespace

int SetUpCqTable_disc2_(const char* text, const int* coefficientKind, const int* flownum,
                        const int* orificeKind, const int* direction, const double* D, char** names,
                        const int* nameCount, const int* splineKind, const int* disc, int* status) {
  *status = 0;
  if (*disc != 0 && *disc != 1) {
    KorFprintf(
        stderr,
        "\nError in SetUpCqTable_disc2_ utility: discontinuity flag must be in range [0,1].\n");
    return -1;
  }
  MakeCqZetaTableRoom("SetUpCqTable_disc2_");
  int probe = expinitquiet(GetGlobalSystem(), text, *nameCount, names, 1);
  int handle;
  int source;
  if (probe < 0) {
    handle = TableSpline(text, *coefficientKind, *flownum, *orificeKind, *direction, *D, names,
                         *nameCount, *splineKind, *disc, status);
    source = kTableSource;
  } else {
    expfree(&probe);
    handle = ExpressionHandle(text, *coefficientKind, *flownum, names, *nameCount, *disc, status);
    source = kExpressionSource;
  }
  // A refusal with status 2 answers 0, which names no entry made here.
  if (handle == kRefused) return 0;
  if (handle == kNoData)
    handle = kNoSpline;
  else if (handle < 0)
    return -1;
  return CommitCqZetaTable(CqZetaTable{0, 0, 0, handle, source, *disc});
}

int SetUpCqTable_disc2_novars_(const char* text, const int* coefficientKind, const int* flownum,
                               const int* orificeKind, const int* direction, const double* D,
                               const int* splineKind, const int* disc, int* status) {
  const int none = 0;
  return SetUpCqTable_disc2_(text, coefficientKind, flownum, orificeKind, direction, D, nullptr,
                             &none, splineKind, disc, status);
}

void get_cq_from_table_disc2(const double* X, const double* D, const int* coefficientKind,
                             const int* index, double* Cq) {
  const CqZetaTableStore* store = GetCqZetaTableStore();
  if (*index < 0 || *index >= store->count) {
    KorFprintf(stderr, "Call to get_cq_from_table_disc2 with an invalid index %d\n", *index);
    KorFprintf(stderr, "No expression structure or spline has been created with this index.\n");
    KorExit(1);
  }
  const CqZetaTable& entry = store->entries[*index];
  if (entry.sourceType == kExpressionSource) {
    std::vector<double>& arguments = ExpressionArguments();
    arguments[0] = *D * std::sqrt(2 * std::fabs(*X));
    double v = 0;
    expeval(&entry.handle, arguments.data(), &v);
    if (v < 0) KorFprintf(stderr, "\nThe value of cq or zeta must be >= 0.\n");
    double cq = v;
    if (*coefficientKind == kZeta) {
      if (v > 0) {
        cq = 1 / std::sqrt(v);
      } else {
        KorFprintf(
            stderr,
            "\nThe expression shows a zero value for pressure drop            coefficient (zeta).\n");
        cq = 0;
      }
    }
    *Cq = *X < 0 ? -cq : cq;
    return;
  }
  // A table whose file gave no data has no spline: no flow through it.
  if (!(*D > 0) || entry.handle == kNoSpline) {
    *Cq = 0;
    return;
  }
  double s = *X < 0 ? -std::log(-*X) : *X > 0 ? std::log(*X) : 0;
  double root = 0;
  spleval(&entry.handle, &s, &root);
  *Cq = root * root * root;
}

void get_cq_from_pressures_disc2_(const double* p1, const double* p2, const double* rho,
                                  const double* nu, const int* index, double* Cq) {
  double X = (*p2 - *p1) / (*rho * *nu * *nu);
  const double D = 1;
  const int kind = 0;
  get_cq_from_table_disc2(&X, &D, &kind, index, Cq);
}
