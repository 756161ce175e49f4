// Operations shared by the block solvers: finite-difference Jacobian, norms, scaling, step
// limiting, solver switch and the solvers' messages. Nothing here allocates: the solvers run
// inside every model evaluation that contains a block.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "block_internal.h"
#include "nuv_messages.h"
#include "text_buffer.h"

using nuv::FormatInto;
using nuv::OrEmpty;

namespace {

// Room for the longest joined name list plus the fixed words and numbers of a message.
constexpr size_t kTextSize = NUV_BLOCK_NAMES_SIZE + 600;

int32_t StepNumber(const NUV_Block* b) { return b->iteration + 1; }

// Gives an empty name when there is no name table or the index is out of range, so messages can be
// built for blocks without names.
const char* NameOf(const NUV_Block* b, int32_t i) {
  return (b->varNames && i >= 0 && static_cast<uint32_t>(i) < b->nVariables)
             ? OrEmpty(b->varNames[i])
             : "";
}

// The first variable's name for scalar messages, else the joined names of count variables.
const char* NamesFor(const NUV_Block* b, int32_t count, char* buffer) {
  if (count < 2) return NameOf(b, 0);
  // NUV_JoinBlockNames writes nothing if the first name is too long; clearing the buffer keeps it
  // a valid string in that case.
  std::memset(buffer, 0, NUV_BLOCK_NAMES_SIZE);
  NUV_JoinBlockNames(b, buffer, count);
  return buffer;
}

void Fail(NUV_Block* b) {
  b->iterating = 0;
  b->failed = 1;
}

}  // namespace

namespace nuv_blocks {

void PushBelowMinimum(NUV_Block* b, NUV_MessageData* md, int32_t index, double value, double step) {
  char text[kTextSize];
  // Same formula as in LimitSteps, going half the way to the limit. With value 5, minimum 1 and
  // step 8 the new value would be -3; the factor (5 - 1) / 8 * 0.5 = 0.25 leads to 3 instead.
  const double factor = step != 0.0 ? (value - b->xMin[index]) / step * 0.5 : 0.0;
  FormatInto(
      text, sizeof text,
      "Step %i: The value %-.17g is below the minimum (%-.17g) of %s (Damping factor: %-.17g).",
      StepNumber(b), value - step, b->xMin[index], NameOf(b, index), factor);
  NUV_PushWarning(text, md);
}

void PushAboveMaximum(NUV_Block* b, NUV_MessageData* md, int32_t index, double value, double step) {
  char text[kTextSize];
  // Value 5, maximum 9 and step -8 give (5 - 9) / -8 * 0.5 = 0.25, so the limited step ends at 7.
  const double factor = step != 0.0 ? (value - b->xMax[index]) / step * 0.5 : 0.0;
  FormatInto(
      text, sizeof text,
      "Step %i: The value %-.17g exceeds the maximum (%-.17g) of %s (Damping factor: %-.17g).",
      StepNumber(b), value - step, b->xMax[index], NameOf(b, index), factor);
  NUV_PushWarning(text, md);
}

void PushDampingReduced(NUV_Block* b, NUV_MessageData* md, int32_t index) {
  char text[kTextSize];
  FormatInto(text, sizeof text, "Step %i: Reducing the damping factor to %-.17g because of %s.",
             StepNumber(b), b->limitFactor, NameOf(b, index));
  NUV_PushWarning(text, md);
}

}  // namespace nuv_blocks

// Runs once per residual evaluation and does two things: it stores the column belonging to the
// last increment, then requests the next one. For columns 0 and 3 the first call saves the base
// residual and moves variable 0, the second fills column 0 and moves variable 3, and the third
// fills column 3 and hands over to the Newton state.
void NUV_BlockFdJacobian(NUV_Block* b, NUV_MessageData* md) {
  md->calcModeName = "jacobian";
  const uint32_t m = b->nEquations;
  // Only one variable may differ from the base point at a time, so the previous increment is
  // cleared before the next is set.
  nuv_blocks::ClearSteps(b->step, static_cast<int32_t>(b->nVariables));
  const auto column = [b](int32_t position) {
    return b->fullFd == 1 ? position : b->fdColumns[position];
  };
  if (b->fdPosition == -1) {
    std::copy(b->residual, b->residual + m, b->residualBase);
  } else {
    // The matrix is stored by columns, m elements each. Columns that are not in the list keep the
    // values they had.
    double* col = b->jacobian + static_cast<size_t>(column(b->fdPosition)) * m;
    for (uint32_t i = 0; i < m; ++i)
      col[i] = (b->residual[i] - b->residualBase[i]) / b->fdCurrentIncrement;
  }
  b->fdPosition += 1;
  const int32_t end = b->fullFd == 1 ? static_cast<int32_t>(b->nVariables) : b->fdColumnCount;
  if (b->fdPosition < end) {
    const int32_t c = column(b->fdPosition);
    b->fdCurrentIncrement = b->fdIncrement[c];
    // The new value is value - step, so a negative step moves the variable up by the increment.
    // The next call divides by fdCurrentIncrement, which must stay as it is until then.
    b->step[c] = -b->fdCurrentIncrement;
  } else {
    b->state = NUV_BLOCK_NEWTON;
    md->calcModeName = b->savedCalcMode;
  }
}

// Dividing by the largest magnitude first keeps the squares from overflowing: {3, 4} gives 4 *
// sqrt((0.5625 + 1) / 2), about 3.54.
double NUV_RmsNorm(const double* v, int32_t n) {
  double a = 0.0;
  for (int32_t i = 0; i < n; ++i) a = std::max(a, std::fabs(v[i]));
  // A zero vector or n = 0 ends here, before the divisions by a and n.
  if (!(a > 0.0)) return a;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double q = v[i] / a;
    sum += q * q;
  }
  return a * std::sqrt(sum / n);
}

// Root mean square of a[i] / w[i], scaled like NUV_RmsNorm. The weights must not be zero; column
// scales from NUV_ScaleColumns are at least 1.
double NUV_WeightedRmsNorm(const double* a, const double* w, int32_t n) {
  double largest = 0.0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(a[i] / w[i]));
  if (!(largest > 0.0)) return largest;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double q = a[i] / w[i] / largest;
    sum += q * q;
  }
  return largest * std::sqrt(sum / n);
}

// Scales by the size of the variable, but only above 1, so a variable at 0 doesn't wipe out its
// column. With x = -200 the column is multiplied by 200, and a solved value of 0.01 stands for a
// step of 2 once ScaledCorrection multiplies by scales[j].
void NUV_ScaleColumns(double* a, const double* x, double* scales, int32_t rows, int32_t cols) {
  for (int32_t j = 0; j < cols; ++j) {
    const double s = std::fabs(x[j]);
    if (s > 1.0) {
      double* col = a + static_cast<size_t>(j) * rows;
      for (int32_t i = 0; i < rows; ++i) col[i] *= s;
      scales[j] = s;
    } else {
      scales[j] = 1.0;
    }
  }
}

// Same scaling as NUV_ScaleColumns for variables that are reached through pointers and needn't lie
// side by side.
void NUV_ScaleColumnsIndirect(double* a, const double* const* x, double* scales, int32_t rows,
                              int32_t cols) {
  for (int32_t j = 0; j < cols; ++j) {
    const double s = std::fabs(*x[j]);
    if (s > 1.0) {
      double* col = a + static_cast<size_t>(j) * rows;
      for (int32_t i = 0; i < rows; ++i) col[i] *= s;
      scales[j] = s;
    } else {
      scales[j] = 1.0;
    }
  }
}

// Brings the largest entry of a row to magnitude 1 and multiplies f by the same factor, so the
// solution is unchanged. The factors are kept because ScaledSimplifiedCorrection applies them to
// later residuals.
void NUV_ScaleRows(double* a, double* f, double* scales, int32_t rows, int32_t cols) {
  for (int32_t i = 0; i < rows; ++i) {
    double c = 0.0;
    for (int32_t j = 0; j < cols; ++j)
      c = std::max(c, std::fabs(a[i + static_cast<size_t>(j) * rows]));
    if (c > 0.0) {
      // The lower bound DBL_MIN keeps the reciprocal finite when the row holds only subnormal
      // numbers.
      const double r = 1.0 / std::max(c, DBL_MIN);
      for (int32_t j = 0; j < cols; ++j) a[i + static_cast<size_t>(j) * rows] *= r;
      f[i] *= r;
      scales[i] = r;
    } else {
      scales[i] = 1.0;
    }
  }
}

// The result of LimitSteps is dropped, so a border error shows only in b->failed.
void NUV_LimitBlockStep(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  nuv_blocks::LimitSteps(
      b, md, n,
      [b](int32_t i) {
        return nuv_blocks::LimitTarget{b->x[i], b->step[i], i};
      },
      [](int32_t) {});
}

int32_t NUV_LimitRectStep(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  const bool ok = nuv_blocks::LimitSteps(
      b, md, n,
      [b](int32_t i) {
        return nuv_blocks::LimitTarget{b->x[i], b->step[i], i};
      },
      [b, n](int32_t v) {
        // Each variable once: the list holds at most n entries.
        for (int32_t k = 0; k < b->boundCount; ++k) {
          if (b->boundList[k] == v) return;
        }
        // Entries are only appended here, so the list carries over from call to call until
        // boundCount is reset.
        if (b->boundCount < n) b->boundList[b->boundCount++] = v;
      });
  if (!ok) return 0;
  // The count is reported only if the step was really shortened in a system of two or more
  // variables whose blockStatus is 0. A 0 therefore doesn't mean that the list is empty.
  return (n >= 2 && md->blockStatus == 0 && b->limitFactor < 1.0) ? b->boundCount : 0;
}

int32_t NUV_SwitchLinearSolver(NUV_Block* b) {
  // The value -1 marks the switch as used: callers test for 1, so a block changes its solver at
  // most once per setting.
  b->switchSolver = -1;
  // Flips between 0 and 1, which works because NUV_SetBlockSettings starts leastSquares at 0
  // whenever it allows a switch.
  b->leastSquares = 1 - b->leastSquares;
  b->undamped = 0;
  b->iteration = 0;
  b->failed = 0;
  b->lambda = 1.0;
  b->state = NUV_BLOCK_RESTART;
  return NUV_BLOCK_RESTART;
}

void NUV_JoinBlockNames(const NUV_Block* b, char* buffer, int32_t count) {
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = NameOf(b, i);
    const size_t len = std::strlen(name);
    // Three bytes are held back for the separator and the terminator. The list stops at the first
    // name that doesn't fit.
    if (total + len + 3 >= static_cast<size_t>(NUV_BLOCK_NAMES_SIZE)) break;
    std::memcpy(buffer + total, name, len);
    if (i < count - 1) {
      std::memcpy(buffer + total + len, ", ", 2);
      total += 2;
    }
    total += len;
    buffer[total] = '\0';
  }
}

// LimitSteps calls this when the factor has dropped to 0, for instance when a variable already
// sits on its minimum and the step points further down: (value - min) / step * 0.5 is then 0.
int32_t NUV_BlockBorderError(NUV_Block* b, NUV_MessageData* md, int32_t i) {
  char text[kTextSize];
  FormatInto(text, sizeof text, "Step %i: %s exceeds a border.", StepNumber(b), NameOf(b, i));
  NUV_PushWarning(text, md);
  Fail(b);
  return 1;
}

// The failure set here may be withdrawn: SquareDampingDecision clears failed again if the residual
// norm is within the tolerance, although the warning has been pushed by then.
int32_t NUV_LambdaTooSmall(NUV_Block* b, NUV_MessageData* md, int32_t n) {
  char text[kTextSize];
  char names[NUV_BLOCK_NAMES_SIZE];
  if (n < 2) {
    FormatInto(
        text, sizeof text,
        "Problem during solving equation for %s.\nAfter %i steps lambda is too small lambda (S = %.17g).",
        NameOf(b, 0), StepNumber(b), b->step[0]);
  } else {
    FormatInto(
        text, sizeof text,
        "Problem during solving system of equations for %s.\nAfter %i steps lambda is too small (||S|| = %.17g).",
        NamesFor(b, n, names), StepNumber(b), b->stepNorm);
  }
  NUV_PushWarning(text, md);
  Fail(b);
  return 1;
}

void NUV_TooManySteps(NUV_Block* b, NUV_MessageData* md, int32_t n) {
  char text[kTextSize];
  char names[NUV_BLOCK_NAMES_SIZE];
  // Prints the configured limit, not the number of steps taken.
  FormatInto(text, sizeof text,
             "Problem during solving system of equations for %s.\nMore than %i steps.",
             NamesFor(b, n, names), b->maxIterations);
  NUV_PushWarning(text, md);
  Fail(b);
}

// SquareDampingDecision ends a block this way after more than 20 iterations with inexact solves,
// once no solver switch is left.
void NUV_NotInImage(NUV_Block* b, NUV_MessageData* md, int32_t n) {
  char text[kTextSize];
  char names[NUV_BLOCK_NAMES_SIZE];
  if (n < 2) {
    FormatInto(
        text, sizeof text,
        "Problem during solving equation for %s.\nAfter %i steps residual is not in the image of the Jacobian.",
        NameOf(b, 0), StepNumber(b));
  } else {
    FormatInto(
        text, sizeof text,
        "Problem during solving system of equations for %s.\nAfter %i steps residual is not in the image of the Jacobian.",
        NamesFor(b, n, names), StepNumber(b));
  }
  NUV_PushWarning(text, md);
  Fail(b);
}

// Only warns and leaves failed and iterating alone, so the solver may go on. The equation number
// is taken from blockStatus, which has to be set before the call.
void NUV_SingularStepWarning(NUV_Block* b, NUV_MessageData* md, uint32_t rows, uint32_t cols,
                             int32_t nNames) {
  char text[kTextSize];
  char names[NUV_BLOCK_NAMES_SIZE];
  FormatInto(
      text, sizeof text,
      "Problem during solving system of equations for %s.\nStep %i: Residual is not in the image of the %u*%u-Jacobian: Equation %i",
      NamesFor(b, nNames, names), StepNumber(b), rows, cols, md->blockStatus);
  NUV_PushWarning(text, md);
}

// The text computes x - step, so this has to run before the step is applied to x.
void NUV_BelowMinimumWarning(NUV_Block* b, NUV_MessageData* md, int32_t i) {
  nuv_blocks::PushBelowMinimum(b, md, i, b->x[i], b->step[i]);
}

void NUV_AboveMaximumWarning(NUV_Block* b, NUV_MessageData* md, int32_t i) {
  nuv_blocks::PushAboveMaximum(b, md, i, b->x[i], b->step[i]);
}

void NUV_DampingReducedWarning(NUV_Block* b, NUV_MessageData* md, int32_t i) {
  nuv_blocks::PushDampingReduced(b, md, i);
}
