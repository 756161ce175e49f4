// Method coefficients of the Adams and BDF formulas in Nordsieck form, the history operations,
// the choice of the next step and order, and the stability limit detection of BDF.
#include <algorithm>
#include <cmath>

#include "cv_internal.h"

namespace steering_cv {

namespace {

// An eta below this is not worth acting on: ChooseEta and CVSetEta then set eta to 1 and keep the
// step.
constexpr double THRESH = 1.5;
// The error estimates are multiplied by these factors before the root is taken, so a larger factor
// gives a smaller eta. The order increase carries the largest one and must win by a margin.
constexpr double BIAS1 = 6.0;
constexpr double BIAS2 = 6.0;
constexpr double BIAS3 = 10.0;
// Keeps the divisor above zero: an error estimate of exactly 0 gives eta = 1 / 1e-6 = 1e6, which
// CVSetEta then caps with etamax.
constexpr double ADDON = 1e-6;

// Sum over i = 0..iend of (-1)^i a[i] / (i + k).
double AltSum(int iend, const double* a, int k) {
  // k must be at least 1, since the first term divides by k itself. For a = {1, 1}, iend = 1 and k
  // = 2 the sum is 1/2 - 1/3 = 1/6.
  if (iend < 0) return 0.0;
  double sum = 0.0;
  double sign = 1.0;
  for (int i = 0; i <= iend; ++i) {
    sum += sign * (a[i] / (i + k));
    sign = -sign;
  }
  return sum;
}

// Multiplies up in m the factors 1 + x * h / hsum of the past steps and integrates the product
// through AltSum to get l and tq. At q = 2 with equal steps m = {1, 1}, M0 = 1/2 and M1 = 1/6, so
// l = {1, 2, 1} and tq[2] = 2 * (1/2) / (1/6) = 6.
void SetAdams(CVodeMem cv_mem) {
  double* l = cv_mem->l;
  double* tq = cv_mem->tq;
  const int q = cv_mem->q;
  if (q == 1) {
    l[0] = l[1] = tq[1] = tq[5] = 1.0;
    tq[2] = 2.0;
    tq[3] = 12.0;
    tq[4] = cv_mem->nlscoef * tq[2];
    return;
  }
  double m[L_MAX] = {};
  m[0] = 1.0;
  double hsum = cv_mem->h;
  for (int j = 1; j < q; ++j) {
    // tq[1] belongs to order q - 1, so it is taken while m still lacks its last factor.
    if (j == q - 1 && cv_mem->qwait == 1) tq[1] = m[q - 2] / (q * AltSum(q - 2, m, 2));
    const double xi_inv = cv_mem->h / hsum;
    // Runs downward so that m[i - 1] is still the coefficient from before this factor.
    for (int i = j; i >= 1; --i) m[i] += m[i - 1] * xi_inv;
    hsum += cv_mem->tau[j];
  }
  const double M0 = AltSum(q - 1, m, 1);
  const double M1 = AltSum(q - 1, m, 2);
  l[0] = 1.0;
  for (int i = 1; i <= q; ++i) l[i] = m[i - 1] / (i * M0);
  const double xi = hsum / cv_mem->h;
  tq[2] = xi * M0 / M1;
  tq[5] = xi / l[q];
  if (cv_mem->qwait == 1) {
    for (int i = q; i >= 1; --i) m[i] += m[i - 1] / xi;
    const double M2 = AltSum(q, m, 2);
    tq[3] = cv_mem->L * M0 / M2;
  }
  tq[4] = cv_mem->nlscoef * tq[2];
}

// Builds l as a product of linear factors, the last of which uses xistar_inv instead of a step
// ratio. At q = 2 with equal steps alpha0 = -1.5 and xistar_inv = 0.5, so l = {1, 1.5, 0.5} and
// CVSetCoefficients gets gamma = h / 1.5.
void SetBDF(CVodeMem cv_mem) {
  double* l = cv_mem->l;
  double* tq = cv_mem->tq;
  const double* tau = cv_mem->tau;
  const int q = cv_mem->q;
  const double h = cv_mem->h;
  l[0] = l[1] = 1.0;
  for (int i = 2; i <= q; ++i) l[i] = 0.0;
  double xi_inv = 1.0;
  double xistar_inv = 1.0;
  double alpha0 = -1.0;
  double alpha0_hat = -1.0;
  double hsum = h;
  if (q > 1) {
    for (int j = 2; j < q; ++j) {
      hsum += tau[j - 1];
      xi_inv = h / hsum;
      alpha0 -= 1.0 / j;
      for (int i = j; i >= 1; --i) l[i] += l[i - 1] * xi_inv;
    }
    alpha0 -= 1.0 / q;
    // Chosen so that the last multiplication turns l[1] into exactly -alpha0.
    xistar_inv = -l[1] - alpha0;
    // A zero would make l[q] zero as well, and tq[5] divides by l[q].
    if (xistar_inv == 0.0) xistar_inv = 1e-4;
    hsum += tau[q - 1];
    xi_inv = h / hsum;
    alpha0_hat = -l[1] - xi_inv;
    for (int i = q; i >= 1; --i) l[i] += l[i - 1] * xistar_inv;
  }
  const double A1 = 1.0 - alpha0_hat + alpha0;
  const double A2 = 1.0 + q * A1;
  tq[2] = std::fabs(alpha0 * (A2 / A1));
  tq[5] = std::fabs(A2 * xistar_inv / (l[q] * xi_inv));
  // tq[1] and tq[3] serve the comparison with orders q - 1 and q + 1, so they are computed just
  // for the step after which qwait reaches 0.
  if (cv_mem->qwait == 1) {
    const double B0 = xistar_inv / l[q];
    const double A3 = alpha0 + 1.0 / q;
    const double A4 = alpha0_hat + xi_inv;
    tq[1] = std::fabs((A3 / (1.0 - A4 + A3)) / B0);
    hsum += tau[q];
    xi_inv = h / hsum;
    const double A5 = alpha0 - 1.0 / (q + 1);
    const double A6 = alpha0_hat - xi_inv;
    tq[3] = std::fabs((A2 / (1.0 - A6 + A5)) * xi_inv * (q + 2) * A5);
  }
  tq[4] = cv_mem->nlscoef * tq[2];
}

// Going up needs only an empty new column. Going down takes a share of zn[q], the column about to
// be dropped, out of columns 2 to q - 1. l is scratch space here, so CVSetCoefficients has to
// rebuild it before the next correction is applied.
void AdjustAdams(CVodeMem cv_mem, int deltaq) {
  const int q = cv_mem->q;
  if (deltaq == 1) {
    N_VConst(0.0, cv_mem->zn[cv_mem->L]);
    return;
  }
  double* l = cv_mem->l;
  for (int i = 0; i <= cv_mem->qmax; ++i) l[i] = 0.0;
  l[1] = 1.0;
  double hsum = 0.0;
  for (int j = 1; j <= q - 2; ++j) {
    hsum += cv_mem->tau[j];
    const double xi = hsum / cv_mem->hscale;
    for (int i = j + 1; i >= 1; --i) l[i] = l[i] * xi + l[i - 1];
  }
  for (int j = 1; j <= q - 2; ++j) l[j + 1] = q * (l[j] / (j + 1));
  for (int j = 2; j < q; ++j) N_VLinearSum(-l[j], cv_mem->zn[q], 1.0, cv_mem->zn[j], cv_mem->zn[j]);
}

// Forms the new column L from the correction kept in zn[indx_acor] and spreads it over columns 2
// to q. With equal steps alpha1 and -alpha0 are the same sum 1 + 1/2 + ..., so A1 and the new
// column are zero; only uneven steps contribute. Overwrites l like the other order changes.
void IncreaseBDF(CVodeMem cv_mem) {
  const int q = cv_mem->q;
  double* l = cv_mem->l;
  for (int i = 0; i <= cv_mem->qmax; ++i) l[i] = 0.0;
  l[2] = 1.0;
  double alpha1 = 1.0;
  double prod = 1.0;
  double xiold = 1.0;
  double alpha0 = -1.0;
  double hsum = cv_mem->hscale;
  if (q > 1) {
    for (int j = 1; j < q; ++j) {
      hsum += cv_mem->tau[j + 1];
      const double xi = hsum / cv_mem->hscale;
      prod *= xi;
      alpha0 -= 1.0 / (j + 1);
      alpha1 += 1.0 / xi;
      for (int i = j + 2; i >= 2; --i) l[i] = l[i] * xiold + l[i - 1];
      xiold = xi;
    }
  }
  const double A1 = (-alpha0 - alpha1) / prod;
  const int L = cv_mem->L;
  N_VScale(A1, cv_mem->zn[cv_mem->indx_acor], cv_mem->zn[L]);
  for (int j = 2; j <= q; ++j) N_VLinearSum(l[j], cv_mem->zn[L], 1.0, cv_mem->zn[j], cv_mem->zn[j]);
}

// Removes the part of zn[q] that the lower order cannot carry. At q = 3 with tau[1] equal to
// hscale, xi is 1 and l[2] becomes 1, so zn[2] loses one zn[3].
void DecreaseBDF(CVodeMem cv_mem) {
  const int q = cv_mem->q;
  double* l = cv_mem->l;
  for (int i = 0; i <= cv_mem->qmax; ++i) l[i] = 0.0;
  l[2] = 1.0;
  double hsum = 0.0;
  for (int j = 1; j <= q - 2; ++j) {
    hsum += cv_mem->tau[j];
    const double xi = hsum / cv_mem->hscale;
    for (int i = j + 2; i >= 2; --i) l[i] = l[i] * xi + l[i - 1];
  }
  for (int j = 2; j < q; ++j) N_VLinearSum(-l[j], cv_mem->zn[q], 1.0, cv_mem->zn[j], cv_mem->zn[j]);
}

// Estimates the step ratio at order q - 1 from the last history column. At q = 1 the result stays
// 0, so ChooseEta cannot go below order 1. Relies on the tq[1] set while qwait was 1.
double ComputeEtaqm1(CVodeMem cv_mem) {
  cv_mem->etaqm1 = 0.0;
  const int q = cv_mem->q;
  if (q > 1) {
    const double ddn = N_VWrmsNorm(cv_mem->zn[q], cv_mem->ewt) / cv_mem->tq[1];
    cv_mem->etaqm1 = 1.0 / (RPowerR(BIAS1 * ddn, 1.0 / q) + ADDON);
  }
  return cv_mem->etaqm1;
}

double ComputeEtaqp1(CVodeMem cv_mem) {
  cv_mem->etaqp1 = 0.0;
  // Without a kept correction there is nothing to estimate the higher order from.
  if (cv_mem->q != cv_mem->qmax && cv_mem->saved_tq5 != 0.0) {
    // Brings the correction kept one step earlier to the present step size. CVCompleteStep has
    // already shifted tau, so tau[2] is the previous step; with equal steps and equal tq[5] cquot
    // is 1 and tempv is the plain difference of the two corrections.
    const double cquot =
        (cv_mem->tq[5] / cv_mem->saved_tq5) * RPowerI(cv_mem->h / cv_mem->tau[2], cv_mem->L);
    N_VLinearSum(-cquot, cv_mem->zn[cv_mem->qmax], 1.0, cv_mem->acor, cv_mem->tempv);
    const double dup = N_VWrmsNorm(cv_mem->tempv, cv_mem->ewt) / cv_mem->tq[3];
    cv_mem->etaqp1 = 1.0 / (RPowerR(BIAS3 * dup, 1.0 / (cv_mem->L + 1)) + ADDON);
  }
  return cv_mem->etaqp1;
}

void ChooseEta(CVodeMem cv_mem) {
  const double etam = std::max(cv_mem->etaqm1, std::max(cv_mem->etaq, cv_mem->etaqp1));
  if (etam < THRESH) {
    cv_mem->eta = 1.0;
    cv_mem->qprime = cv_mem->q;
    return;
  }
  // etam is a copy of one of the three values, so exact comparison works. Testing etaq first lets
  // a tie keep the order, and a tie between the neighbours goes to the lower one.
  if (etam == cv_mem->etaq) {
    cv_mem->eta = cv_mem->etaq;
    cv_mem->qprime = cv_mem->q;
  } else if (etam == cv_mem->etaqm1) {
    cv_mem->eta = cv_mem->etaqm1;
    cv_mem->qprime = cv_mem->q - 1;
  } else {
    cv_mem->eta = cv_mem->etaqp1;
    cv_mem->qprime = cv_mem->q + 1;
    // IncreaseBDF builds its new column from this vector, so the newest correction replaces the
    // one kept a step earlier.
    if (cv_mem->lmm == CV_BDF) N_VScale(1.0, cv_mem->acor, cv_mem->zn[cv_mem->qmax]);
  }
}

}  // namespace

// Evaluates the history polynomial one step ahead in place, by repeated additions instead of a
// matrix. At q = 2 the columns become z0 + z1 + z2, z1 + 2 * z2 and z2.
void CVPredict(CVodeMem cv_mem) {
  cv_mem->tn += cv_mem->h;
  // The factor h gives the test the right sign for backward integration too, where h is negative.
  if (cv_mem->istop && (cv_mem->tn - cv_mem->tstop) * cv_mem->h > 0.0) cv_mem->tn = cv_mem->tstop;
  const int q = cv_mem->q;
  for (int k = 1; k <= q; ++k)
    for (int j = q; j >= k; --j)
      N_VLinearSum(1.0, cv_mem->zn[j - 1], 1.0, cv_mem->zn[j], cv_mem->zn[j - 1]);
}

// Undoes CVPredict by the same sweep with subtractions. The time is taken from saved_t because the
// prediction may have clamped tn to tstop, so subtracting h would not lead back.
void CVRestore(CVodeMem cv_mem, double saved_t) {
  cv_mem->tn = saved_t;
  const int q = cv_mem->q;
  for (int k = 1; k <= q; ++k)
    for (int j = q; j >= k; --j)
      N_VLinearSum(1.0, cv_mem->zn[j - 1], -1.0, cv_mem->zn[j], cv_mem->zn[j - 1]);
}

// Column j carries the j-th power of the step size, so it is multiplied by eta to the power j: eta
// = 2 scales zn[1] by 2 and zn[2] by 4. The new h comes from hscale, the step the columns are
// scaled to, not from the current h.
void CVRescale(CVodeMem cv_mem) {
  double factor = cv_mem->eta;
  for (int j = 1; j <= cv_mem->q; ++j) {
    N_VScale(factor, cv_mem->zn[j], cv_mem->zn[j]);
    factor *= cv_mem->eta;
  }
  cv_mem->h = cv_mem->hscale * cv_mem->eta;
  cv_mem->next_h = cv_mem->h;
  cv_mem->hscale = cv_mem->h;
  cv_mem->nscon = 0;
}

// Has to follow any change of h, q, tau or qwait, since l, tq and gamma are derived from them.
// Before the first completed step there is no older gamma to compare with, so gamrat is 1.
void CVSetCoefficients(CVodeMem cv_mem) {
  if (cv_mem->lmm == CV_ADAMS)
    SetAdams(cv_mem);
  else
    SetBDF(cv_mem);
  cv_mem->rl1 = 1.0 / cv_mem->l[1];
  cv_mem->gamma = cv_mem->h * cv_mem->rl1;
  if (cv_mem->nst == 0) cv_mem->gammap = cv_mem->gamma;
  cv_mem->gamrat = (cv_mem->nst > 0) ? cv_mem->gamma / cv_mem->gammap : 1.0;
}

void CVAdjustBDF(CVodeMem cv_mem, int deltaq) {
  if (deltaq == 1)
    IncreaseBDF(cv_mem);
  else if (deltaq == -1)
    DecreaseBDF(cv_mem);
}

void CVAdjustOrder(CVodeMem cv_mem, int deltaq) {
  // Both decrease routines alter only columns 2 to q - 1, and at q = 2 there are none.
  if (cv_mem->q == 2 && deltaq != 1) return;
  if (cv_mem->lmm == CV_ADAMS)
    AdjustAdams(cv_mem, deltaq);
  else
    CVAdjustBDF(cv_mem, deltaq);
}

// The order changes first because the adjustment needs the old q, L and hscale. CVRescale then
// runs over the new q and so includes an added column and leaves out a dropped one. Setting qwait
// to L delays the next order decision.
void CVAdjustParams(CVodeMem cv_mem) {
  if (cv_mem->qprime != cv_mem->q) {
    CVAdjustOrder(cv_mem, cv_mem->qprime - cv_mem->q);
    cv_mem->q = cv_mem->qprime;
    cv_mem->L = cv_mem->q + 1;
    cv_mem->qwait = cv_mem->L;
  }
  CVRescale(cv_mem);
}

void CVCompleteStep(CVodeMem cv_mem) {
  cv_mem->nst++;
  cv_mem->nscon++;
  cv_mem->hu = cv_mem->h;
  cv_mem->qu = cv_mem->q;
  const int q = cv_mem->q;
  // Shifts the step history from the old end so that no entry is overwritten before it is copied.
  for (int i = q; i >= 2; --i) cv_mem->tau[i] = cv_mem->tau[i - 1];
  // The loop does nothing at q = 1, yet ComputeEtaqp1 and IncreaseBDF read tau[2] when going to
  // order 2.
  if (q == 1 && cv_mem->nst > 1) cv_mem->tau[2] = cv_mem->tau[1];
  cv_mem->tau[1] = cv_mem->h;
  for (int j = 0; j <= q; ++j)
    N_VLinearSum(cv_mem->l[j], cv_mem->acor, 1.0, cv_mem->zn[j], cv_mem->zn[j]);
  cv_mem->qwait--;
  // One step before the order decision the correction is parked in the top column, which is free
  // while q is below qmax. ComputeEtaqp1 compares it with the next correction.
  if (cv_mem->qwait == 1 && q != cv_mem->qmax) {
    N_VScale(1.0, cv_mem->acor, cv_mem->zn[cv_mem->qmax]);
    cv_mem->saved_tq5 = cv_mem->tq[5];
    cv_mem->indx_acor = cv_mem->qmax;
  }
}

void CVSetEta(CVodeMem cv_mem) {
  if (cv_mem->eta < THRESH) {
    cv_mem->eta = 1.0;
    cv_mem->hprime = cv_mem->h;
    return;
  }
  cv_mem->eta = std::min(cv_mem->eta, cv_mem->etamax);
  // Limits the new step to the maximum size. With |h| = 1, hmax_inv = 0.5 and eta = 4 the divisor
  // is 2, so eta becomes 2 and the step exactly 1 / hmax_inv.
  cv_mem->eta /= std::max(1.0, std::fabs(cv_mem->h) * cv_mem->hmax_inv * cv_mem->eta);
  cv_mem->hprime = cv_mem->h * cv_mem->eta;
  if (cv_mem->qprime < cv_mem->q) cv_mem->nscon = 0;
}

void CVPrepareNextStep(CVodeMem cv_mem, double dsm) {
  // An etamax of 1 forbids growth after this step, so the choice is put off and qwait is held at 2
  // or more.
  if (cv_mem->etamax == 1.0) {
    cv_mem->qwait = std::max(cv_mem->qwait, 2);
    cv_mem->qprime = cv_mem->q;
    cv_mem->hprime = cv_mem->h;
    cv_mem->eta = 1.0;
    return;
  }
  // The error grows with the power L of the step, hence the root. For q = 1 and dsm = 0.015, BIAS2
  // * dsm is 0.09, its square root 0.3 and etaq about 3.33.
  cv_mem->etaq = 1.0 / (RPowerR(BIAS2 * dsm, 1.0 / cv_mem->L) + ADDON);
  if (cv_mem->qwait != 0) {
    cv_mem->eta = cv_mem->etaq;
    cv_mem->qprime = cv_mem->q;
    CVSetEta(cv_mem);
    return;
  }
  // The next order decision is at least two steps away; CVAdjustParams raises this to L if the
  // order does change.
  cv_mem->qwait = 2;
  ComputeEtaqm1(cv_mem);
  ComputeEtaqp1(cv_mem);
  ChooseEta(cv_mem);
  CVSetEta(cv_mem);
}

// Runs after CVPrepareNextStep, whose qprime and etaqm1 it reads and whose choice it may override.
// Row 1 of ssdat is the newest step and row 5 the oldest; columns 1 to 3 hold squared norms of the
// scaled derivatives of orders q - 1, q and q + 1.
void CVBDFStab(CVodeMem cv_mem) {
  const int q = cv_mem->q;
  if (q >= 3) {
    for (int k = 1; k <= 3; ++k)
      for (int i = 5; i >= 2; --i) cv_mem->ssdat[i][k] = cv_mem->ssdat[i - 1][k];
    double factorial = 1.0;
    for (int i = 1; i <= q - 1; ++i) factorial *= i;
    const double sq = factorial * q * (q + 1) * cv_mem->acnrm / cv_mem->tq[5];
    const double sqm1 = factorial * q * N_VWrmsNorm(cv_mem->zn[q], cv_mem->ewt);
    const double sqm2 = factorial * N_VWrmsNorm(cv_mem->zn[q - 1], cv_mem->ewt);
    cv_mem->ssdat[1][1] = sqm2 * sqm2;
    cv_mem->ssdat[1][2] = sqm1 * sqm1;
    cv_mem->ssdat[1][3] = sq * sq;
  }
  if (cv_mem->qprime >= q) {
    // The detection needs five rows from an unbroken run, and CVRescale restarts nscon. At q = 3
    // it waits for 8 steps.
    if (q >= 3 && cv_mem->nscon >= q + 5) {
      const int ldflag = CVStabilityDetect(cv_mem);
      if (ldflag > 3) {
        // A stability violation: drop the order by one.
        cv_mem->qprime = q - 1;
        cv_mem->eta = std::min(cv_mem->etaqm1, cv_mem->etamax);
        cv_mem->eta /= std::max(1.0, std::fabs(cv_mem->h) * cv_mem->hmax_inv * cv_mem->eta);
        cv_mem->hprime = cv_mem->h * cv_mem->eta;
        cv_mem->nor++;
      }
    }
  } else {
    cv_mem->nscon = 0;
  }
}

// Estimates the ratio rr by which the squared derivative norms change per step. Returns 1 to 3 for
// the way rr was found, 3 more if it exceeds RRCUT, and a negative value if the data allow no
// conclusion.
int CVStabilityDetect(CVodeMem cv_mem) {
  constexpr double TINY = 1e-10;
  constexpr double RRCUT = 0.98;
  constexpr double SQTOL = 1e-3;
  const double(*s)[4] = cv_mem->ssdat;
  const int q = cv_mem->q;

  double rav[4] = {};
  double vrat[4] = {};
  double smax[4] = {};
  double ssmax[4] = {};
  double qc[6][4] = {};
  double qco[6][4] = {};
  int kflag = 0;

  for (int k = 1; k <= 3; ++k) {
    double smink = s[1][k];
    double smaxk = 0.0;
    for (int i = 1; i <= 5; ++i) {
      smink = std::min(smink, s[i][k]);
      smaxk = std::max(smaxk, s[i][k]);
    }
    if (smink < TINY * smaxk) return -1;
    smax[k] = smaxk;
    ssmax[k] = smaxk * smaxk;
    double sumrat = 0.0;
    double sumrsq = 0.0;
    for (int i = 1; i <= 4; ++i) {
      const double rat = s[i][k] / s[i + 1][k];
      sumrat += rat;
      sumrsq += rat * rat;
    }
    rav[k] = 0.25 * sumrat;
    vrat[k] = std::fabs(0.25 * sumrsq - rav[k] * rav[k]);
    // Coefficients of a quartic in rr, from the constant term in qc[5] to the fourth power in
    // qc[1]; the square term is absent. qco is a copy for the elimination, as qc is still needed
    // to test the root.
    qc[5][k] = s[1][k] * s[3][k] - s[2][k] * s[2][k];
    qc[4][k] = s[2][k] * s[3][k] - s[1][k] * s[4][k];
    qc[3][k] = 0.0;
    qc[2][k] = s[2][k] * s[5][k] - s[3][k] * s[4][k];
    qc[1][k] = s[4][k] * s[4][k] - s[3][k] * s[5][k];
    for (int i = 1; i <= 5; ++i) qco[i][k] = qc[i][k];
  }

  const double vmin = std::min(vrat[1], std::min(vrat[2], vrat[3]));
  const double vmax = std::max(vrat[1], std::max(vrat[2], vrat[3]));
  auto quartic = [&](int k, double r) {
    return qc[5][k] + r * (qc[4][k] + r * r * (qc[2][k] + r * qc[1][k]));
  };

  double rr = 0.0;
  // At least one column has nearly constant ratios, so their mean serves as rr, provided the other
  // columns are nearly constant too.
  if (vmin < 1e-8) {
    if (vmax > 2.5e-7) return -2;
    rr = (rav[1] + rav[2] + rav[3]) / 3.0;
    kflag = 1;
  } else {
    if (std::fabs(qco[1][1]) < TINY * ssmax[1]) return -4;
    // Eliminates the fourth and third powers among the three quartics, which leaves a linear
    // equation in the third column to solve for rr.
    for (int k = 2; k <= 3; ++k) {
      const double tem = qco[1][k] / qco[1][1];
      for (int i = 2; i <= 5; ++i) qco[i][k] -= tem * qco[i][1];
      qco[1][k] = 0.0;
    }
    if (std::fabs(qco[2][2]) < TINY * ssmax[2]) return -4;
    const double tem = qco[2][3] / qco[2][2];
    for (int i = 3; i <= 5; ++i) qco[i][3] -= tem * qco[i][2];
    if (std::fabs(qco[4][3]) < TINY * ssmax[3]) return -4;
    rr = -qco[5][3] / qco[4][3];
    if (rr < TINY || rr > 100.0) return -5;

    double sqmax = 0.0;
    for (int k = 1; k <= 3; ++k) sqmax = std::max(sqmax, std::fabs(quartic(k, rr)) / ssmax[k]);
    if (sqmax < SQTOL) {
      kflag = 2;
    } else {
      // Up to three Newton corrections. Each quartic proposes its own root, and the proposal whose
      // worst scaled residual over the three is smallest is kept.
      for (int it = 1; it <= 3; ++it) {
        double rrc[4] = {};
        for (int k = 1; k <= 3; ++k) {
          const double qp = qc[4][k] + rr * rr * (3.0 * qc[2][k] + rr * 4.0 * qc[1][k]);
          const double drr = (std::fabs(qp) > TINY * ssmax[k]) ? -quartic(k, rr) / qp : 0.0;
          rrc[k] = rr + drr;
        }
        int kmin = 1;
        double sqmin = 0.0;
        for (int k = 1; k <= 3; ++k) {
          double score = 0.0;
          for (int j = 1; j <= 3; ++j)
            score = std::max(score, std::fabs(quartic(j, rrc[k])) / ssmax[j]);
          if (k == 1 || score < sqmin) {
            kmin = k;
            sqmin = score;
          }
        }
        rr = rrc[kmin];
        if (sqmin < SQTOL) {
          kflag = 3;
          break;
        }
      }
      if (kflag != 3) return -6;
    }
  }

  // Verify rr with the scaled derivatives and estimate the stability of the method.
  double sigsq[4] = {};
  for (int k = 1; k <= 3; ++k) {
    const double rsa = s[1][k];
    const double rsb = s[2][k] * rr;
    const double rsc = s[3][k] * rr * rr;
    const double rsd = s[4][k] * rr * rr * rr;
    const double rd1a = rsa - rsb;
    const double rd1b = rsb - rsc;
    const double rd1c = rsc - rsd;
    const double rd2a = rd1a - rd1b;
    const double rd2b = rd1b - rd1c;
    const double rd3a = rd2a - rd2b;
    if (std::fabs(rd1b) < TINY * smax[k]) return -7;
    const double cest = -rd3a / rd1b;
    if (cest < TINY || cest > 4.0) return -7;
    sigsq[k] = s[3][k] + (rd2b / cest) / (rr * rr);
  }
  if (sigsq[2] < TINY) return -8;
  const double ratp = sigsq[3] / sigsq[2];
  const double ratm = sigsq[1] / sigsq[2];
  const double qfac1 = 0.25 * (q * q - 1);
  const double qfac2 = 2.0 / (q - 1);
  const double bb = ratp * ratm - 1.0 - qfac1 * ratp;
  const double tem = 1.0 - qfac2 * bb;
  if (std::fabs(tem) < TINY) return -8;
  // For order q the norms imply a ratio of their own, 1 / tem; rr counts only if both agree within
  // 0.01. The divisor q - 1 above requires q > 1, which CVBDFStab ensures.
  if (std::fabs(1.0 / tem - rr) > 0.01) return -9;
  if (rr > RRCUT) kflag += 3;
  return kflag;
}

}  // namespace steering_cv
