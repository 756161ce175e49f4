// The pieces of one step of the fixed-leading-coefficient BDF method on modified divided
// differences that the DASSL and the DASKR integrator share: the coefficients of the
// formulas, the prediction, the error estimates at neighbouring orders, the choice of the
// next order and step, and the update of the differences.
//
// phi holds the differences by columns, column j (from 1) at phi + (j - 1) n; the
// coefficient arrays are 0-based (alpha[i - 1] is the published ALPHA(I)). The weighted
// norm of the integrator is handed in as a callable norm(v).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bdf {

inline double* Column(double* phi, int n, int j) {
  return phi + static_cast<size_t>(j - 1) * static_cast<size_t>(n);
}
inline const double* Column(const double* phi, int n, int j) {
  return phi + static_cast<size_t>(j - 1) * static_cast<size_t>(n);
}

// ns and the coefficients psi, alpha, beta, gamma, sigma of a step of order k and size h.
inline void Coefficients(int k, int kold, double h, double hold, int* ns, double* psi,
                         double* alpha, double* beta, double* gamma, double* sigma) {
  const int kp1 = k + 1;
  if (h != hold || k != kold) *ns = 0;
  *ns = std::min(*ns + 1, kold + 2);
  if (kp1 < *ns) return;
  beta[0] = 1.0;
  alpha[0] = 1.0;
  double temp1 = h;
  gamma[0] = 0.0;
  sigma[0] = 1.0;
  for (int i = 2; i <= kp1; ++i) {
    const double temp2 = psi[i - 2];
    psi[i - 2] = temp1;
    beta[i - 1] = beta[i - 2] * psi[i - 2] / temp2;
    temp1 = temp2 + h;
    alpha[i - 1] = h / temp1;
    sigma[i - 1] = (i - 1) * sigma[i - 2] * alpha[i - 1];
    gamma[i - 1] = gamma[i - 2] + alpha[i - 2] / h;
  }
  psi[kp1 - 1] = temp1;
}

// The differences ns + 1 .. k + 1 scaled by beta for the step (phi to phi*), or back.
inline void ScaleDifferences(double* phi, int n, int ns, int k, const double* beta, bool back) {
  for (int j = ns + 1; j <= k + 1; ++j) {
    double* c = Column(phi, n, j);
    const double factor = back ? 1.0 / beta[j - 1] : beta[j - 1];
    for (int i = 0; i < n; ++i) c[i] *= factor;
  }
}

// A failed step of size h: the differences and psi of its start.
inline void UndoStep(double* phi, int n, int ns, int k, const double* beta, double* psi, double h) {
  ScaleDifferences(phi, n, ns, k, beta, true);
  for (int i = 2; i <= k + 1; ++i) psi[i - 2] = psi[i - 1] - h;
}

// y and y' predicted at the end of the step of order k.
inline void Predict(double* y, double* yp, int n, const double* phi, const double* gamma, int k) {
  for (int i = 0; i < n; ++i) {
    y[i] = phi[i];
    yp[i] = 0.0;
  }
  for (int j = 2; j <= k + 1; ++j) {
    const double* c = Column(phi, n, j);
    for (int i = 0; i < n; ++i) {
      y[i] += c[i];
      yp[i] += gamma[j - 1] * c[i];
    }
  }
}

// The error estimates of a converged step of order k with the accumulated correction e:
// at order k (erk) and, as if the step had been constant, at k - 1 and k - 2; knew is the
// order they suggest (k or k - 1) and est the estimate at it. delta is scratch.
struct ErrorEstimates {
  double enorm = 0, erk = 0, terk = 0, erkm1 = 0, terkm1 = 0, est = 0;
  int knew = 0;
};

template <class Norm>
ErrorEstimates EstimateErrors(int k, int n, const double* phi, const double* e, const double* sigma,
                              double* delta, Norm norm) {
  ErrorEstimates r;
  r.enorm = norm(e);
  r.erk = sigma[k] * r.enorm;
  r.terk = (k + 1) * r.erk;
  r.est = r.erk;
  r.knew = k;
  if (k == 1) return r;
  const double* kp1 = Column(phi, n, k + 1);
  for (int i = 0; i < n; ++i) delta[i] = kp1[i] + e[i];
  r.erkm1 = sigma[k - 1] * norm(delta);
  r.terkm1 = k * r.erkm1;
  bool lower;
  if (k > 2) {
    const double* kk = Column(phi, n, k);
    for (int i = 0; i < n; ++i) delta[i] += kk[i];
    const double erkm2 = sigma[k - 2] * norm(delta);
    lower = std::max(r.terkm1, (k - 1) * erkm2) <= r.terk;
  } else {
    lower = r.terkm1 <= 0.5 * r.terk;
  }
  if (lower) {
    r.knew = k - 1;
    r.est = r.erkm1;
  }
  return r;
}

// After the accepted step of order k and size h: the order and the step of the next
// one. Starting (iphase 0) the order rises and the step doubles until the order falls or
// reaches maxord; then the order follows the estimates (the one at k + 1 from the last
// difference) and the step the estimate at the chosen order. delta is scratch.
template <class Norm>
void ChooseOrderAndStep(int* k, int kold, int maxord, int ns, int* iphase, double* h,
                        const ErrorEstimates& estimates, int n, const double* phi, const double* e,
                        double* delta, Norm norm) {
  const int kp1 = *k + 1, km1 = *k - 1, kdiff = *k - kold;
  if (estimates.knew == km1 || *k == maxord) *iphase = 1;
  if (*iphase == 0) {
    *k = kp1;
    *h *= 2.0;
    return;
  }
  double est = estimates.est;
  if (estimates.knew == km1) {
    *k = km1;
    est = estimates.erkm1;
  } else if (*k != maxord && kp1 < ns && kdiff != 1) {
    const double* kp2 = Column(phi, n, *k + 2);
    for (int i = 0; i < n; ++i) delta[i] = e[i] - kp2[i];
    const double erkp1 = (1.0 / (*k + 2)) * norm(delta);
    const double terkp1 = (*k + 2) * erkp1;
    if (*k > 1) {
      if (estimates.terkm1 <= std::min(estimates.terk, terkp1)) {
        *k = km1;
        est = estimates.erkm1;
      } else if (!(terkp1 >= estimates.terk)) {
        *k = kp1;
        est = erkp1;
      }
    } else if (!(terkp1 >= 0.5 * estimates.terk)) {
      *k = kp1;
      est = erkp1;
    }
  }
  double r = std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
  if (r >= 2.0) {
    *h *= 2.0;
  } else if (r <= 1.0) {
    r = std::max(0.5, std::min(0.9, r));
    *h *= r;
  }
}

// The differences for the next step after an accepted step of order kUsed with the
// correction e.
inline void UpdateDifferences(double* phi, int n, int kUsed, int maxord, const double* e) {
  const int kp1 = kUsed + 1;
  if (kUsed != maxord) {
    double* kp2 = Column(phi, n, kp1 + 1);
    for (int i = 0; i < n; ++i) kp2[i] = e[i];
  }
  double* last = Column(phi, n, kp1);
  for (int i = 0; i < n; ++i) last[i] += e[i];
  for (int j = kp1 - 1; j >= 1; --j) {
    double* c = Column(phi, n, j);
    const double* next = Column(phi, n, j + 1);
    for (int i = 0; i < n; ++i) c[i] += next[i];
  }
}

}  // namespace bdf
