// Property splines of a fluid, tabulated once from the property cores on temporary nodes:
// the ratio of specific heats over (p, T), the isentropic temperature of the fluid (end
// pressure, start pressure, start temperature) and of a node (end pressure, gas and
// undissolved-gas mass fractions from the node's start state), and p = f(rho) along the
// fluid's temperature law.
#include <vector>

#include "th_internal.h"

namespace {

// The root finder's node: its variables are re-pointed at these for every evaluation.
ThhNode isosNode;
double isosP = 0, isosT = 0, isosXtot = 0, isosXu = 0;
double isosTarget = 0;

constexpr int kRootIterations = 1000;
constexpr double kEstimateCap = 100;

th_fluid* CheckedFluid(int* fi) {
  int index = *fi;
  CheckThFluidIndex(&index);
  *fi = index;
  return GetThFluid(fi);
}

std::vector<double> Evenly(double from, double to, int count) {
  std::vector<double> axis(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) axis[i] = from + (to - from) * i / (count - 1);
  return axis;
}

// Cubic n-D spline with natural ends and linear extrapolation on every axis.
int CreateCubicSpline(int dimension, const int* sizes, const double* const* axes,
                      const double* table) {
  int codes[16], modes[16];
  double slopes[16] = {};
  for (int i = 0; i < 16; ++i) codes[i] = modes[i] = 1;
  const int disc = 0;
  return splinitnd(&dimension, sizes, axes, table, codes, slopes, modes, &disc);
}

// count points below ph, packed towards it, the lowest at 0.75 pl.
void PointsBelowVapourPressure(double ph, double pl, int count, double* points) {
  const double c = 0.75 * pl, r = ph / c;
  for (int k = 0; k < count; ++k)
    points[count - 1 - k] = ph - c * (std::pow(r, static_cast<double>(k + 1) / count) - 1);
}

// The high vapour pressure that places an axis; one of 0 cannot start a geometric series.
double AxisHighVapourPressure(const th_fluid* f) {
  return f->pvaph > 0 ? f->pvaph : kThAxisPressureFloor;
}

// Both vapour pressures that place an axis. A low one of 0 would put every point below the high
// one at the high one: it is taken no higher than the high one, so that the axis rises.
void AxisVapourPressures(const th_fluid* f, double* ph, double* pl) {
  *ph = AxisHighVapourPressure(f);
  *pl = f->pvapl > 0 ? f->pvapl : std::min(kThAxisPressureFloor, *ph);
}

void UpdateAtMidRange(th_fluid* f, int* fi) {
  if (f->cav_mode != 3) return;
  double t = 0.5 * (f->t_min + f->t_max);
  tfupdatepvap(&t, fi);
}

std::vector<double> GammaPressureAxis(th_fluid* f, int* fi) {
  const int n = 50;
  const double pm = f->p_max - 1;
  if (f->cav_mode == 0) return Evenly(10000, pm, n);
  UpdateAtMidRange(f, fi);
  double ph = 0, pl = 0;
  AxisVapourPressures(f, &ph, &pl);
  std::vector<double> p(n);
  PointsBelowVapourPressure(ph, pl, 15, p.data());
  const double psat = f->psat;
  if (pm > psat) {
    const double mid = 0.5 * (psat + ph), ratio = std::pow(mid / ph, 0.1);
    double m[11];
    for (int i = 0; i <= 10; ++i) m[i] = ph * std::pow(ratio, i);
    for (int i = 0; i <= 10; ++i) p[15 + i] = m[i];
    for (int j = 0; j < 9; ++j) p[26 + j] = 2 * mid - m[9 - j];
    p[35] = psat;
    for (int j = 0; j < 4; ++j) p[36 + j] = 2 * psat - p[34 - j];
    const double last = p[39], up = std::pow(pm / last, 0.1);
    for (int j = 0; j < 10; ++j) p[40 + j] = last * std::pow(up, j + 1);
  } else {
    const double ratio = std::pow(pm / ph, 1.0 / 34);
    for (int i = 0; i < 35; ++i) p[15 + i] = ph * std::pow(ratio, i);
  }
  return p;
}

// The root of s(p_end, T) = s_target near the estimate, on the root finder's node (whose
// pressure and gas fractions are set); the estimate when no root is bracketed or found.
double IsentropicRoot(double estimate) {
  for (double width : {5.0, 10.0}) {
    double lo = estimate - width, hi = estimate + width;
    double rlo = tfisentropicresidual(&lo), rhi = tfisentropicresidual(&hi);
    if (std::isnan(rlo) || std::isnan(rhi)) return estimate;
    if ((rlo > 0 && rhi > 0) || (rlo < 0 && rhi < 0)) continue;
    double x = estimate;
    int ok = 0;
    nlsolvb(&lo, &x, &hi, &rlo, &rhi, tfisentropicresidual, &kRootIterations, &ok);
    return ok ? x : estimate;
  }
  return estimate;
}

double FromTemperatureSum(double tStart, double sum) {
  return (tStart + kThKelvin) * std::exp(std::min(sum, kEstimateCap)) - kThKelvin;
}

// Points the root finder's node at (p, gas fractions) of the fluid.
void AimRootFinder(int fi, double p, double xtot, double xu) {
  isosP = p;
  isosXtot = xtot;
  isosXu = xu;
  tffilltempnode2(&isosNode, &isosP, &isosT, fi, &isosXtot, &isosXu);
}

// The two lines of a spline that cannot be created; status 2.
int SplineFailure(const char* first, int fi = 0) {
  KorFprintf(stderr, first, fi);
  KorFprintf(stderr, "Check pressure ranges.\n");
  return 2;
}

constexpr const char* kIsosFailure =
    "Error while creating spline for isentropic temperature for Thermal Hydraulic fluid index %d\n";

double ExpansionIntegrand(ThhNode* node) { return tfalpha(node) / (tfrho(node) * tfcp(node)); }

}  // namespace

int tfcreate_gamma_spline_(int* fi) {
  th_fluid* f = CheckedFluid(fi);
  if (f->aer_model == 2 || f->aer_model == 3) {
    f->gamma_spline = -1;
    return 0;
  }
  tfsetnowarnings(1);
  std::vector<double> p = GammaPressureAxis(f, fi);
  std::vector<double> t = Evenly(f->t_min + 0.01, f->t_max - 0.01, 50);
  std::vector<double> table(50 * 50);
  double xtot = f->xu0, xu = 0;
  for (int j = 0; j < 50; ++j)
    for (int i = 0; i < 50; ++i) {
      ThhNode node;
      double pi = p[i], tj = t[j];
      tffilltempnode2(&node, &pi, &tj, *fi, &xtot, &xu);
      table[i + 50 * j] = tfgammab(&node, tfbulk(&node));
    }
  const int sizes[2] = {50, 50};
  const double* axes[2] = {p.data(), t.data()};
  const int handle = CreateCubicSpline(2, sizes, axes, table.data());
  tfsetnowarnings(0);
  if (handle < 0)
    return SplineFailure("Error while creating spline for specific heat ratio (gamma)\n");
  f->gamma_spline = handle;
  return 0;
}

double tfgammaspline(ThhNode* node) {
  double x[2] = {*node->p, *node->t}, value = 0;
  spleval(&ThFluid(node)->gamma_spline, x, &value);
  return value;
}

int tfcreate_isentropic_temp_spline(int* fi) {
  th_fluid* f = CheckedFluid(fi);
  constexpr int n = 20;
  std::vector<double> table(n * n * n);
  double pLocal = kThRefPressure, tLocal = 0;
  ThhNode local;
  tffilltempnode(&local, &pLocal, &tLocal, *fi);
  isosT = 0;
  AimRootFinder(*fi, kThRefPressure, local.xtot_own, local.xu_own);
  if (f->cav_mode == 3) {
    double t0 = 0;
    tfupdatepvap(&t0, fi);
  }
  const std::vector<double> t = Evenly(f->t_min + 0.01, f->t_max - 0.01, n);
  const std::vector<double> p = Evenly(f->pvaph + 1, f->p_max - 1, n);
  const double dp = p[1] - p[0];
  // The integration steps are counted in axis spacings: the axis must rise, within the doubles.
  if (!(dp > 0) || !std::isfinite(p[n - 1] - p[0])) return SplineFailure(kIsosFailure, *fi);
  const int saved = tfgetnowarnings();
  tfsetnowarnings(1);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int steps = static_cast<int>(std::floor(std::fabs(p[i] - p[j]) / dp)) + 1;
        const double h = (p[i] - p[j]) / steps;
        double sum = 0;
        tLocal = t[k];
        for (int l = 0; l < steps; ++l) {
          pLocal = p[j] + l * h;
          const double w = (l == 0 || l == steps - 1) ? 0.5 : 1.0;
          sum += w * ExpansionIntegrand(&local);
        }
        const double estimate = FromTemperatureSum(t[k], sum * h);
        pLocal = p[j];
        isosTarget = tfs(&local);
        isosP = p[i];
        table[i + n * j + n * n * k] = IsentropicRoot(estimate);
      }
  tfsetnowarnings(saved);
  const int sizes[3] = {n, n, n};
  const double* axes[3] = {p.data(), p.data(), t.data()};
  const int handle = CreateCubicSpline(3, sizes, axes, table.data());
  if (handle < 0) return SplineFailure(kIsosFailure, *fi);
  f->isos_spline = handle;
  return 0;
}

double tfisentropictemppti_(double* p_end, double* p_start, double* t_start, int* fi) {
  int index = *fi;
  th_fluid* f = CheckedFluid(&index);
  double x[3] = {*p_end, *p_start, *t_start}, value = *t_start;
  spleval(&f->isos_spline, x, &value);
  return value;
}

int tfcreate_isentropic_temp_node_(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1 || f->is_userd == 2 || (f->is_userd == 3 && f->node_isos_temp)) return 0;
  int fi = node->fi;
  // Gas axes: the node's own fractions, or a grid of gas mass fractions. With gas dynamics the
  // undissolved fractions of a column run from 0 to that column's gas fraction; the spline's
  // axis holds those of the last column.
  std::vector<double> x, xu;
  const bool dynamics = f->aer_model == 3;
  if (f->aer_model == 1) {
    x = {*node->xtot};
    xu = {0.0};
  } else {
    x = Evenly(0, 0.001, 10);
    xu = dynamics ? Evenly(0, x.back(), 5) : std::vector<double>{*node->xu};
  }
  // Pressure axis.
  double pm = f->p_max - 1;
  std::vector<double> p;
  if (f->cav_mode == 0) {
    p = Evenly(f->pvaph + 1, pm, 20);
  } else {
    UpdateAtMidRange(f, &fi);
    double ph = 0, pl = 0;
    AxisVapourPressures(f, &ph, &pl);
    if (ph >= pm) pm = ph + 100;
    p.resize(40);
    PointsBelowVapourPressure(ph, pl, 20, p.data());
    const double ratio = std::pow(pm / ph, 1.0 / 19);
    for (int i = 0; i < 20; ++i) p[20 + i] = ph * std::pow(ratio, i);
  }
  // Start state; the start pressure becomes an axis point.
  double pStart = node->p_init, tStart = *node->t;
  if (tfgetinittemp(&fi) == 1) {
    pStart = f->h_p_ref;
    tStart = f->amb_temp;
  }
  if (pStart < pm)
    for (double& point : p)
      if (point >= pStart) {
        point = pStart;
        break;
      }
  const int saved = tfgetnowarnings();
  tfsetnowarnings(1);
  const int np = static_cast<int>(p.size()), nx = static_cast<int>(x.size());
  const int nxu = static_cast<int>(xu.size());
  std::vector<double> table(static_cast<size_t>(np * nx * nxu));
  double pLocal = 0, tLocal = tStart, xLocal = 0, xuLocal = 0;
  for (int i = 0; i < np; ++i) {
    {
      double ps = pStart, ts = tStart;
      ThhNode start;
      tffilltempnode2(&start, &ps, &ts, fi, node->xtot, node->xu);
      isosTarget = tfs(&start);
    }
    // The path from the start pressure to p_i through the axis points between them.
    std::vector<double> path = {pStart};
    const double sign = p[i] >= pStart ? 1 : -1;
    if (sign > 0) {
      for (double point : p)
        if (point > pStart && point < p[i]) path.push_back(point);
    } else {
      for (int k = np - 1; k >= 0; --k)
        if (p[k] < pStart && p[k] > p[i]) path.push_back(p[k]);
    }
    if (p[i] != pStart) path.push_back(p[i]);
    const int last = static_cast<int>(path.size()) - 1;
    for (int m = 0; m < nxu; ++m)
      for (int l = 0; l < nx; ++l) {
        const double undissolved = dynamics ? x[l] * m / (nxu - 1) : xu[m];
        xLocal = x[l];
        xuLocal = undissolved;
        double sum = 0;
        for (int q = 0; q <= last; ++q) {
          const double before = q > 0 ? path[q] - path[q - 1] : 0;
          const double after = q < last ? path[q + 1] - path[q] : 0;
          pLocal = path[q];
          tLocal = tStart;
          ThhNode point;
          tffilltempnode2(&point, &pLocal, &tLocal, fi, &xLocal, &xuLocal);
          double integrand = 0;
          if (f->cav_mode != 0 && pLocal > f->pvapl && pLocal < tfpsat(&point))
            integrand =
                (tfalpha(&point) / tfrho(&point) - tfisentropicvapcorr(&point)) / tfcp(&point);
          else
            integrand = ExpansionIntegrand(&point);
          sum += 0.5 * (before + after) * integrand;
        }
        const double estimate = FromTemperatureSum(tStart, sum);
        isosT = tStart;
        AimRootFinder(fi, p[i], x[l], undissolved);
        table[i + np * (l + nx * m)] = IsentropicRoot(estimate);
      }
  }
  tfsetnowarnings(saved);
  const int sizes[3] = {np, nx, nxu};
  const double* axes[3] = {p.data(), x.data(), xu.data()};
  const int handle = CreateCubicSpline(3, sizes, axes, table.data());
  if (handle < 0) return SplineFailure("Error while creating spline for isentropic temperature\n");
  node->ind_isos_temp = handle;
  return 0;
}

double tfisentropictemp(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_isos_temp) return f->node_isos_temp(node);
  if (node->ind_isos_temp == -1 &&
      (tfcreate_isentropic_temp_node_(node) != 0 || node->ind_isos_temp == -1))
    return *node->t;
  double x[3] = {*node->p, *node->xtot, *node->xu}, value = *node->t;
  spleval(&node->ind_isos_temp, x, &value);
  return value;
}

double tfisentropicresidual(double* t) {
  isosT = *t;
  return isosTarget - tfs(&isosNode);
}

int tf_create_iso_patrho_(double* p_start, double* t_start, int* fi) {
  th_fluid* f = CheckedFluid(fi);
  if (f->thh_mode == 1) {
    KorFprintf(stderr, "\nImpossible to create a spline p = f(rho) in full energy balance mode");
    KorFprintf(stderr, "\nError in thermal hydraulic fluid %d.\n", *fi);
    KorExit(1);
  }
  double pStart = f->p0, tStart = f->amb_temp;
  if (f->inittemp == 2) {
    pStart = *p_start;
    tStart = *t_start;
  }
  const double upper = f->psat > 5e8 ? f->psat + 100 : 5e8;
  if (f->cav_mode == 3) tfupdatepvap(&tStart, fi);
  const double ph = AxisHighVapourPressure(f), psat = f->psat;
  std::vector<double> pressures(5000);
  for (int k = 0; k < 1500; ++k)
    pressures[1499 - k] = ph - 0.5 * ph * (std::pow(2.0, (k + 1) / 1500.0) - 1);
  const double ratio = std::pow(psat / ph, 1.0 / 2000);
  for (int i = 0; i < 2000; ++i) pressures[1500 + i] = ph * std::pow(ratio, i);
  for (int i = 0; i < 1500; ++i) pressures[3500 + i] = psat + i * (upper - psat) / 1500;
  std::vector<double> rho, p;
  for (double point : pressures) {
    double pp = point, t = tStart;
    if (f->thh_mode == 2) t = tfisentropictemppti_(&pp, &pStart, &tStart, fi);
    const double density = tfrhopti_(&pp, &t, fi);
    if ((!rho.empty() && !(density > rho.back())) || density > 10000) break;
    rho.push_back(density);
    p.push_back(point);
  }
  const int count = static_cast<int>(rho.size()), natural = 1, extrapolate = 1;
  const double zero = 0;
  const int handle = splinit_(&count, rho.data(), p.data(), &natural, &zero, &natural, &zero,
                              &extrapolate, &extrapolate);
  if (handle < 0) {
    KorFprintf(stderr, "\nError while creating spline rho = f(p)");
    KorFprintf(stderr, "\nError in fluid instance %d.\n", *fi);
    KorExit(1);
  }
  return handle;
}
