// The search for roots of the user functions r(t, y, y') between the steps of the DASKR
// method: a sign change of some r_i over the last interval is located by an Illinois-
// type secant iteration on the interpolant of the step.
#include <algorithm>
#include <cmath>

#include "blas1.h"
#include "daskr_internal.h"

using namespace daskr;

namespace {

// The state that DROOTS keeps between the calls of one search.
struct RootSearch {
  double alpha = 1.0;
  double x2 = 0.0;
  int imax = 0;
  int last = 1;
};
RootSearch search;

double Sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

bool AnyZero(int nrt, const double* r) {
  for (int i = 0; i < nrt; ++i)
    if (std::fabs(r[i]) == 0.0) return true;
  return false;
}

}  // namespace

void DRCHEK(const int* job, DaskrRootFunction rt, const int* nrt, const int* neq, const double* tn,
            const double* tout, double* y, double* yp, const double* phi, const double* psi,
            const int* kold, double* r0, double* r1, double* rx, int* jroot, int* irt,
            const double* uround, const int* info3, double* rwork, int* iwork, double* rpar,
            int* ipar) {
  const int n = *neq, m = *nrt;
  const double h = rwork[kH];
  double& t0 = rwork[kRootTime];
  *irt = 0;
  for (int i = 0; i < m; ++i) jroot[i] = 0;
  const double hminr = (std::fabs(*tn) + std::fabs(h)) * *uround * 100.0;
  auto evaluate = [&](double t, double* r) {
    rt(neq, &t, y, yp, nrt, r, rpar, ipar);
    ++iwork[kRootEvaluations];
  };
  const double* phi2 = phi + n;

  if (*job == 1) {
    // r at the start; a zero there is looked at again a little later.
    ddatrp(tn, &t0, y, yp, neq, kold, phi, psi);
    rt(neq, &t0, y, yp, nrt, r0, rpar, ipar);
    iwork[kRootEvaluations] = 1;
    if (!AnyZero(m, r0)) return;
    const double temp2 = std::max(hminr / std::fabs(h), 0.1);
    t0 += temp2 * h;
    for (int i = 0; i < n; ++i) y[i] += temp2 * phi2[i];
    evaluate(t0, r0);
    if (AnyZero(m, r0)) *irt = -1;
    return;
  }

  if (*job == 2) {
    if (iwork[kRootFound] != 0) {
      // A root was returned last time: r at t0 and a little beyond.
      ddatrp(tn, &t0, y, yp, neq, kold, phi, psi);
      evaluate(t0, r0);
      bool zero = false;
      for (int i = 0; i < m; ++i)
        if (std::fabs(r0[i]) == 0.0) {
          zero = true;
          jroot[i] = 1;
        }
      if (zero) {
        const double temp1 = Sign(hminr, h);
        t0 += temp1;
        if ((t0 - *tn) * h < 0.0) {
          ddatrp(tn, &t0, y, yp, neq, kold, phi, psi);
        } else {
          const double temp2 = temp1 / h;
          for (int i = 0; i < n; ++i) y[i] += temp2 * phi2[i];
        }
        evaluate(t0, r0);
        for (int i = 0; i < m; ++i) {
          if (std::fabs(r0[i]) > 0.0) continue;
          if (jroot[i] == 1) {
            *irt = -1;
            return;
          }
          jroot[i] = -static_cast<int>(Sign(1.0, r0[i]));
          *irt = 1;
        }
        if (*irt == 1) return;
      }
    }
    if (*tn == rwork[kLastReturn]) return;
  }

  // The interval from t0 to tn, or to tout when the integration has passed it.
  double t1;
  if (*info3 != 1 && (*tout - *tn) * h < 0.0) {
    t1 = *tout;
    if ((t1 - t0) * h <= 0.0) return;
    ddatrp(tn, &t1, y, yp, neq, kold, phi, psi);
  } else {
    t1 = *tn;
    for (int i = 0; i < n; ++i) y[i] = phi[i];
  }
  evaluate(t1, r1);
  int jflag = 0;
  double x = t1;
  for (;;) {
    DROOTS(nrt, &hminr, &jflag, &t0, &t1, r0, r1, rx, &x, jroot);
    if (jflag > 1) break;
    ddatrp(tn, &x, y, yp, neq, kold, phi, psi);
    evaluate(x, rx);
  }
  t0 = x;
  blas1::dcopy(m, rx, r0);
  if (jflag == 4) return;
  ddatrp(tn, &x, y, yp, neq, kold, phi, psi);
  *irt = 1;
}

void DROOTS(const int* nrt, const double* hmin, int* jflag, double* x0, double* x1, double* r0,
            double* r1, double* rx, double* x, int* jroot) {
  const int m = *nrt;
  // The next secant point towards the largest sign change, kept away from the ends.
  auto nextPoint = [&] {
    double& alpha = search.alpha;
    double x2 = *x1 - (*x1 - *x0) * r1[search.imax - 1] /
                          (r1[search.imax - 1] - alpha * r0[search.imax - 1]);
    auto fraction = [&] {
      const double fracint = std::fabs(*x1 - *x0) / *hmin;
      return fracint > 5.0 ? 0.1 : 0.5 / fracint;
    };
    if (std::fabs(x2 - *x0) < 0.5 * *hmin) x2 = *x0 + fraction() * (*x1 - *x0);
    if (std::fabs(*x1 - x2) < 0.5 * *hmin) x2 = *x1 - fraction() * (*x1 - *x0);
    search.x2 = x2;
    *jflag = 1;
    *x = x2;
  };
  auto rootAtX1 = [&] {
    *jflag = 2;
    *x = *x1;
    blas1::dcopy(m, r1, rx);
    for (int i = 0; i < m; ++i) {
      jroot[i] = 0;
      if (std::fabs(r1[i]) == 0.0)
        jroot[i] = -static_cast<int>(Sign(1.0, r0[i]));
      else if (Sign(1.0, r0[i]) != Sign(1.0, r1[i]))
        jroot[i] = static_cast<int>(Sign(1.0, r1[i] - r0[i]));
    }
  };
  // The function with the largest relative sign change over (x0, x) with values r.
  auto largestChange = [&](const double* r, bool* zero) {
    int imax = 0;
    double tmax = 0.0;
    *zero = false;
    for (int i = 0; i < m; ++i) {
      if (std::fabs(r[i]) <= 0.0) {
        *zero = true;
        continue;
      }
      if (Sign(1.0, r0[i]) == Sign(1.0, r[i])) continue;
      const double t2 = std::fabs(r[i] / (r[i] - r0[i]));
      if (t2 > tmax) {
        tmax = t2;
        imax = i + 1;
      }
    }
    return imax;
  };

  bool xroot = false;
  if (*jflag != 1) {
    bool zero = false;
    search.imax = largestChange(r1, &zero);
    if (search.imax == 0) {
      // No sign change: a zero at x1 is a root without change, else none.
      blas1::dcopy(m, r1, rx);
      *x = *x1;
      if (zero) {
        for (int i = 0; i < m; ++i) {
          jroot[i] = 0;
          if (std::fabs(r1[i]) == 0.0) jroot[i] = -static_cast<int>(Sign(1.0, r0[i]));
        }
        *jflag = 3;
      } else {
        *jflag = 4;
      }
      return;
    }
    search.last = 1;
    search.alpha = 1.0;
    nextPoint();
    return;
  }

  // The value at x2 is in rx: the interval is narrowed to the side of the sign change.
  const int imxold = search.imax;
  bool zero = false;
  int imax = largestChange(rx, &zero);
  const bool signChange = imax > 0;
  if (!signChange) imax = imxold;
  search.imax = imax;
  const int nxlast = search.last;
  if (signChange) {
    *x1 = search.x2;
    blas1::dcopy(m, rx, r1);
    search.last = 1;
  } else if (zero) {
    *x1 = search.x2;
    blas1::dcopy(m, rx, r1);
    xroot = true;
  } else {
    blas1::dcopy(m, rx, r0);
    *x0 = search.x2;
    search.last = 0;
  }
  if (std::fabs(*x1 - *x0) <= *hmin) xroot = true;
  if (xroot) {
    rootAtX1();
    return;
  }
  // Illinois: the weight of the end that stays is halved when it stayed before.
  if (nxlast != search.last)
    search.alpha = 1.0;
  else if (search.last == 0)
    search.alpha *= 2.0;
  else
    search.alpha *= 0.5;
  nextPoint();
}
