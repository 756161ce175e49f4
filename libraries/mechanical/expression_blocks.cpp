/*
 * Turns expression texts into handles at initialisation and evaluates them through those handles
 * at each call. The scalar blocks share one initialiser and one evaluator, which selects the
 * function value or a partial derivative; the vector block evaluates one expression per output
 * over a common value vector. The values must be supplied in the order in which the names were
 * given to expinit. Evaluation failures all pass through one reporter that obeys the quiet level.
 */
#include "expression_blocks.h"

#include <cstdio>
#include <new>
#include <vector>

#include "expression.h"
#include "submodel.h"

namespace {

// Parses text over the given names into is[0] and sets its discontinuity handling.
void InitScalarExpression(const char* code, const int* instance, const int* ip, char** tp, int* is,
                          int count, char** names, int maxOutputValue) {
  // Problems are collected in level and acted on once at the end, so a bad expression does not
  // hide the messages about the options.
  int level = kSubmodelOk;
  is[0] = expinit(tp[0], count, names);
  if (is[0] == -1) {
    KorFprintf(stderr, "Cannot interpret expression '%s'\n", tp[0]);
    RaiseErrorLevel(&level, kSubmodelFatal);
  } else {
    const int handling = OptionLessOne(ip[1]);
    if (!exphandledisc(&is[0], &handling)) RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckIntRange(ip[0], 1, maxOutputValue, "output value", &level);
  CheckIntRange(ip[1], 1, 2, "discontinuity handling", &level);
  CloseSubmodelInit(code, *instance, level);
}

// A failed evaluation follows the registry's quiet level: 0 fatal, 1 warning, 2 silent.
void ReportEvaluationFailure(const char* code, int instance, const char* what, const char* text) {
  // The message is a format that takes the expression text as its single argument.
  const int quiet = expgetquieteval();
  if (quiet == 2) return;
  KorFprintf(stderr, what, text);
  CloseSubmodelInit(code, instance, quiet == 1 ? kSubmodelWarning : kSubmodelFatal);
}

void EvaluateScalar(const char* code, const int* instance, double* output, const double* values,
                    const int* ip, char** tp, const int* is) {
  int ok;
  if (ip[0] == 1) {
    ok = expeval(&is[0], values, output);
  } else {
    // Output value 2 asks for the derivative by variable 1 (x), and 3 by variable 2 (y).
    const int variable = ip[0] - 1;
    ok = expevald(&is[0], &variable, values, output);
  }
  if (!ok)
    ReportEvaluationFailure(code, *instance,
                            ip[0] == 1 ? "Please check expression '%s'\n"
                                       : "Please check derivative of expression '%s'\n",
                            tp[0]);
}

}  // namespace

void fx00in_(const int* instance, const int* ip, char** tp, int* is) {
  // The name sits in a writable array because expinit takes char**, which a string literal cannot
  // supply.
  char x[] = "x";
  char* names[] = {x};
  InitScalarExpression("FX00", instance, ip, tp, is, 1, names, 2);
}

void fx00_(const int* instance, double* output, const double* x, const int* ip, char** tp,
           const int* is) {
  const double values[] = {*x};
  EvaluateScalar("FX00", instance, output, values, ip, tp, is);
}

void fxy0in_(const int* instance, const int* ip, char** tp, int* is) {
  char x[] = "x";
  char y[] = "y";
  char* names[] = {x, y};
  InitScalarExpression("FXY0", instance, ip, tp, is, 2, names, 3);
}

void fxy0_(const int* instance, const double* y, double* output, const double* x, const int* ip,
           char** tp, const int* is) {
  // The values follow the name order x, y, although the parameter list has y first.
  const double values[] = {*x, *y};
  EvaluateScalar("FXY0", instance, output, values, ip, tp, is);
}

namespace {
// Room for "u" or "p" and any int: the names never overrun, whatever the counts.
constexpr int kGeneratedNameSize = 16;
// The longest name is a letter, ten digits and the terminator, 12 characters in all.
struct GeneratedName {
  char text[kGeneratedNameSize];
};
}  // namespace

void dynfunc0in_(const int* instance, const int* ni, const int* no, const int* np, double*,
                 char** tp, double*, int* is) {
  int level = kSubmodelOk;
  {
    std::vector<GeneratedName> names;
    std::vector<char*> list;
    // A negative count must be caught before the cast to size_t, where it would become a huge
    // size.
    bool built = *ni >= 0 && *np >= 0;
    if (built) {
      try {
        names.resize(static_cast<size_t>(*ni) + static_cast<size_t>(*np));
        list.resize(names.size());
      } catch (const std::bad_alloc&) {
        built = false;
      }
    }
    if (!built) {
      RaiseErrorLevel(&level, kSubmodelFatal);
    } else {
      // Inputs come first, then parameters: ni = 2 and np = 1 give u1, u2, p1. dynfunc0_ fills rs
      // in the same order, so the two must change together.
      for (int i = 0; i < *ni; ++i) std::snprintf(names[i].text, kGeneratedNameSize, "u%d", i + 1);
      for (int i = 0; i < *np; ++i)
        std::snprintf(names[*ni + i].text, kGeneratedNameSize, "p%d", i + 1);
      // Pointers are taken only after names has its final size, as a later resize could move the
      // texts.
      for (size_t i = 0; i < names.size(); ++i) list[i] = names[i].text;
      const int count = *ni + *np;
      for (int i = 0; i < *no; ++i) {
        is[i] = expinit(tp[i], count, list.empty() ? nullptr : list.data());
        if (is[i] < 0) {
          KorFprintf(stderr, "Cannot interpret expression '%s'\n", tp[i]);
          RaiseErrorLevel(&level, kSubmodelFatal);
          // The first bad text ends the loop, so the handles after it are not written.
          break;
        }
      }
    }
  }  // names released before a fatal closing can leave this function
  if (*no + 2 < 0) {
    KorFprintf(stderr, "Size of integer stores array must be positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (*ni + *np + 2 < 0) {
    KorFprintf(stderr, "Size of real stores array must be positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CloseSubmodelInit("DYNFUNC0", *instance, level);
}

void dynfunc0_(const int* instance, const int* ni, const int* no, const int* np, double* outputs,
               const double* inputs, const double* rp, char** tp, double* rs, const int* is) {
  // For ni = 2 and np = 1, rs[0] and rs[1] hold the inputs and rs[2] the parameter. The vector is
  // complete before the first output, since any expression may use any name.
  for (int i = 0; i < *ni; ++i) rs[i] = inputs[i];
  for (int i = 0; i < *np; ++i) rs[*ni + i] = rp[i];
  for (int i = 0; i < *no; ++i)
    if (!expeval(&is[i], rs, &outputs[i]))
      ReportEvaluationFailure("DYNFUNC0", *instance, "Please check expression '%s'\n", tp[i]);
}
