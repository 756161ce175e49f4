/*
 * Integrates a function by summing trapezoids and fits a straight line from running sums; the two
 * routines share no state.
 */
#include "tr_numeric.h"

#include <cmath>

double trtrapezoid_(const double* a, const double* b, const int* n, TrIntegrand f) {
  if (*n <= 0) return 0.0;
  const double h = (*b - *a) / *n;
  double sum = 0.0;
  double x = *a;
  for (int k = 0; k < *n; ++k) {
    const double next = x + h;
    sum += h * (f(&x) + f(&next)) / 2;
    x = next;
  }
  return sum;
}

void trlinfit_(const int* n, const double* x, const double* y, int* status, double* slope,
               double* intercept) {
  *status = kTrFitDone;
  const int count = *n;
  double sx = 0.0, sxx = 0.0;
  for (int i = 0; i < count; ++i) {
    sx += x[i];
    sxx += x[i] * x[i];
  }
  // d is n squared times the variance of x, so no points, one point or equal abscissae give 0: x =
  // 2, 2, 2 gives 3 * 12 - 6 * 6 = 0.
  const double d = count * sxx - sx * sx;
  if (d == 0.0) {
    *status = kTrFitSingular;
    return;
  }
  double sy = 0.0, sxy = 0.0;
  for (int i = 0; i < count; ++i) {
    sy += y[i];
    sxy += x[i] * y[i];
  }
  const double s = (count * sxy - sx * sy) / d;
  const double c = (sxx * sy - sx * sxy) / d;
  *slope = s;
  *intercept = c;
  // A line through two points is exact: there is no residual to estimate errors from.
  if (count <= 2) return;
  double q = 0.0;
  for (int i = 0; i < count; ++i) {
    const double r = y[i] - c - s * x[i];
    q += r * r;
  }
  // q / (n - 2) estimates the residual variance; scaling it by sxx / d or n / d gives the squared
  // standard errors.
  const double spread = std::fabs(d * (count - 2));
  const double errorIntercept = std::sqrt(sxx * q / spread);
  const double errorSlope = std::sqrt(count * q / spread);
  if (errorIntercept > 1 || errorSlope > 1) *status = kTrFitImprecise;
}
