// Generator of the built-in saturation tables (see tpf_satgen.h).
#include "tpf_satgen.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tpf_fluid_data.h"
#include "tpf_helmholtz.h"
#include "tpf_models.h"
#include "twophase.h"

namespace {

// --- grids ---------------------------------------------------------------------------------------

double Round(double T) { return std::round(T * 1e6) / 1e6; }

void Uniform(std::vector<double>& T, double first, double step, int count) {
  for (int i = 0; i < count; ++i) T.push_back(Round(first + i * step));
}

// --- equations of one EOS record ----------------------------------------------------------------

struct Eos {
  int kind, row, e;
  double P(double rho, double T) const { return Ops().p(&rho, &T, &row, &e); }
  // (dp/drho)_T
  double Dp(double rho, double T) const { return -Ops().dpdv(&rho, &T, &row, &e) / (rho * rho); }
  // Density part of the Gibbs energy per mass.
  double G(double rho, double T) const {
    return P(rho, T) / rho - Ops().minusA(&rho, &T, &row, &e);
  }
  const TpfStateOps& Ops() const { return tpf_models.state[kind]; }
};

Eos EosOf(int e) {
  const TpfEosRecord* r = tpf_get_eos(e);
  return {r->eosKind, r->eosModel, e};
}

// The root of p(rho) = p on the liquid branch (the densest root) or the vapour branch (the
// least dense one), from a start near it: the root is bracketed by marching along the branch
// in relative steps of 1 %, halved wherever a step would enter the unstable region, and then
// refined by bisection.
bool Root(const Eos& eos, double p, double T, double* rho, bool liquid) {
  double x = *rho;
  // A start on the far side of the root: above it for the liquid, below it for the vapour.
  for (int i = 0; i < 400; ++i) {
    const bool far = liquid ? eos.P(x, T) > p && eos.Dp(x, T) > 0 : eos.P(x, T) < p;
    if (far) break;
    x = liquid ? x * 1.05 : x * 0.7;
  }
  double a = x, b = x, step = 0.01;
  for (int i = 0;; ++i) {
    if (i > 20000 || step < 1e-13) return false;
    b = liquid ? a * (1 - step) : a * (1 + step);
    if (eos.Dp(b, T) <= 0) {
      step /= 2;
      continue;
    }
    const bool passed = liquid ? eos.P(b, T) < p : eos.P(b, T) > p;
    if (passed) break;
    a = b;
  }
  double lo = std::fmin(a, b), hi = std::fmax(a, b);
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (eos.P(mid, T) > p)
      hi = mid;
    else
      lo = mid;
  }
  *rho = 0.5 * (lo + hi);
  return true;
}

// Equal pressure and equal Gibbs energy at T by Newton's method from the given pair.
bool Equilibrium(const Eos& eos, double T, double* rhoL, double* rhoV) {
  double L = *rhoL, V = *rhoV;
  for (int pass = 0; pass < 100; ++pass) {
    const double pL = eos.P(L, T), pV = eos.P(V, T);
    const double dL = eos.Dp(L, T), dV = eos.Dp(V, T);
    if (!(dL > 0 && dV > 0)) return false;
    const double f1 = pL - pV, f2 = eos.G(L, T) - eos.G(V, T);
    const double det = dL * dV * (1 / L - 1 / V);
    double sL = (-f1 * dV / V + dV * f2) / det;
    double sV = (dL * f2 - dL / L * f1) / det;
    const double limitL = 0.05 * L, limitV = 0.3 * V;
    sL = std::fmax(std::fmin(sL, limitL), -limitL);
    sV = std::fmax(std::fmin(sV, limitV), -limitV);
    L -= sL;
    V -= sV;
    if (!(V > 0 && L > V)) return false;
    // Converged when the steps vanish, or when they stall at rounding level near the
    // critical point with both conditions met to rounding.
    const bool small = std::fabs(sL) < 1e-13 * L && std::fabs(sV) < 1e-13 * V;
    const bool stalled = pass > 10 && std::fabs(f1) < 1e-12 * pL && std::fabs(f2) < 1e-12 * pL / V;
    if (small || stalled) {
      *rhoL = L;
      *rhoV = V;
      return (L - V) > 1e-9 * L;
    }
  }
  return false;
}

// Saturated densities along rising temperatures by continuation; a step that fails is
// repeated in halves.
class PureSolver {
 public:
  explicit PureSolver(int e) : eos_(EosOf(e)) {
    const TpfEosRecord* r = tpf_get_eos(e);
    const double M = r->molarMass;
    lastL_ = (r->tripleRho > 0 ? 1.02 * r->tripleRho : r->maxRho) * M;
    // The translated Peng-Robinson volume must stay above the co-volume.
    if (r->eosKind == TPF_EOS_PENG_ROBINSON && lastL_ > 0.999 / (r->prB - r->prShift))
      lastL_ = 0.999 / (r->prB - r->prShift);
    lastV_ = r->tripleP * 1000 / (r->specificGasConstant * r->tripleT);
    pStart_ = r->tripleP * 1000;
  }
  bool Solve(double T, double* rhoL, double* rhoV) {
    if (!started_) {
      double L = lastL_, V = lastV_;
      if (!Root(eos_, pStart_, T, &L, true) || !Root(eos_, pStart_, T, &V, false)) return false;
      if (!Equilibrium(eos_, T, &L, &V)) return false;
      Accept(T, L, V);
    } else if (!Step(lastT_, T, 0)) {
      return false;
    }
    *rhoL = lastL_;
    *rhoV = lastV_;
    return true;
  }
  double Pressure(double T, double rho) const { return eos_.P(rho, T); }
  const Eos& eos() const { return eos_; }

 private:
  bool Step(double from, double to, int depth) {
    double L = lastL_, V = lastV_;
    if (haveSlope_) {
      L += slopeL_ * (to - from);
      V += slopeV_ * (to - from);
      if (!(V > 0 && L > V)) {
        L = lastL_;
        V = lastV_;
      }
    }
    if (to == from) return true;
    if (Equilibrium(eos_, to, &L, &V)) {
      Accept(to, L, V);
      return true;
    }
    if (depth > 14) return false;
    const double mid = 0.5 * (from + to);
    return Step(from, mid, depth + 1) && Step(mid, to, depth + 1);
  }
  void Accept(double T, double L, double V) {
    if (started_ && T != lastT_) {
      slopeL_ = (L - lastL_) / (T - lastT_);
      slopeV_ = (V - lastV_) / (T - lastT_);
      haveSlope_ = true;
    }
    started_ = true;
    lastT_ = T;
    lastL_ = L;
    lastV_ = V;
  }

  Eos eos_;
  bool started_ = false, haveSlope_ = false;
  double lastT_ = 0, lastL_ = 0, lastV_ = 0, slopeL_ = 0, slopeV_ = 0, pStart_ = 0;
};

// The saturation pressure of a blend component at rising temperatures; above 0.99 of its
// critical temperature (where no saturation exists or the curve is too flat to continue)
// ln p is extrapolated linearly in 1/T from the last two solved points.
class ComponentPressure {
 public:
  explicit ComponentPressure(int e) : solver_(e), limit_(0.99 * tpf_get_eos(e)->critT) {}
  double At(double T) {
    double L, V;
    if (T <= limit_ && solver_.Solve(T, &L, &V)) {
      const double p = solver_.Pressure(T, L);
      prevT_ = lastT_;
      prevLnP_ = lastLnP_;
      lastT_ = T;
      lastLnP_ = std::log(p);
      return p;
    }
    const double b = (lastLnP_ - prevLnP_) / (1 / lastT_ - 1 / prevT_);
    return std::exp(lastLnP_ + b * (1 / T - 1 / lastT_));
  }

 private:
  PureSolver solver_;
  double limit_;
  double prevT_ = 0, prevLnP_ = 0, lastT_ = 0, lastLnP_ = 0;
};

int Declare(int row, int variant) {
  static int index = 5000;
  int number = row + 1, tag = ++index;
  const int instance = 0;
  const int slot = tpfkor_props_init_3_(&number, &tag, &variant, &instance);
  helmholtz_coef_init();
  cpexp_coef_init();
  return slot;
}

// Published bubble- and dew-point pressure equations of a blend:
// ln(p / pc) = (Tc / T) sum N_k theta^t_k, theta = 1 - T / Tc.
struct BubbleDewEquation {
  int kind, n;    // the table they serve
  double Tc, pc;  // K, Pa
  double bubbleN[4], bubbleT[4], dewN[4], dewT[4];
  double Bubble(double T) const { return At(T, bubbleN, bubbleT); }
  double Dew(double T) const { return At(T, dewN, dewT); }
  double At(double T, const double* N, const double* t) const {
    const double theta = 1 - T / Tc;
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += N[k] * std::pow(theta, t[k]);
    return pc * std::exp(Tc / T * sum);
  }
};
// E. W. Lemmon, Pseudo-pure fluid equations of state for the refrigerant blends R-410A,
// R-404A, R-507A, and R-407C, Int. J. Thermophys. 24, 991-1006 (2003): R410A with its reducing
// point 344.494 K and 4901.2 kPa, R407C with 359.345 K and 4631.7 kPa.
const BubbleDewEquation kBubbleDew[] = {
    {6,
     0,
     344.494,
     4901.2e3,
     {-7.2818, 2.5093, -3.2695, -2.8022},
     {1.0, 1.8, 2.4, 4.9},
     {-7.4411, 1.9883, -2.4925, -3.2633},
     {1.0, 1.6, 2.4, 5.0}},
    {6,
     1,
     359.345,
     4631.7e3,
     {0.48722, -6.6959, -1.4165, -2.5109},
     {0.54, 0.925, 2.7, 4.7},
     {-0.086077, -6.6364, -2.4648, -3.4776},
     {0.4, 0.965, 3.1, 5.0}},
};

const BubbleDewEquation* PublishedBubbleDew(const TpfSatGrid& g) {
  for (const BubbleDewEquation& q : kBubbleDew)
    if (q.kind == g.kind && q.n == g.n) return &q;
  return nullptr;
}

// Rows quoted in the library's documentation, kept as quoted. The R410A mixture equation
// meets its quoted rows closely enough (pressures at the quoted volumes within 4e-4 of the
// quoted ones) for the library's curves through them to stay smooth.
struct Quoted {
  int kind, n;
  bool last;
  double row[5];
};
const Quoted kQuoted[] = {
    {3, 11, false, {273.5, 629.457360719, 629.457360719, 0.00100061550786, 200.421624767}},
    {3, 11, true, {647.0, 22037459.3914, 22037459.3914, 0.00279031961844, 0.00347815792002}},
    {5, 5, false, {273.2, 486.44, 486.44, 0.00091912, 259.18}},
    {5, 5, true, {640.2, 21114000.0, 21114000.0, 0.003011, 0.0053019}},
    {6, 0, false, {200.0, 29163.0, 29008.0, 0.000706139358007, 0.774243196532}},
    {6, 0, true, {344.0, 4851700.0, 4849300.0, 0.00178145901189, 0.00258709231136}},
};

}  // namespace

const std::vector<TpfSatGrid>& TpfSatGrids() {
  static const std::vector<TpfSatGrid> grids = {
#include "tpf_satgen_grids.inc"
  };
  return grids;
}

std::vector<double> TpfSatTemperatures(const TpfSatGrid& g) {
  std::vector<double> T;
  if (g.kind == 1 && g.n == 4) {
    Uniform(T, 217, 0.05, 1741);
    const double q = std::pow(0.00005 / 0.21, 1.0 / 16);
    for (int k = 1; k <= 16; ++k) T.push_back(Round(304.21 - 0.21 * std::pow(q, k)));
  } else if (g.kind == 1 && g.n == 9) {
    T.push_back(155.3);
    Uniform(T, 156.3, 0.5, 461);
  } else if ((g.kind == 1 && g.n == 13) || (g.kind == 3 && g.n == 36)) {
    Uniform(T, 170, 1, 117);
    Uniform(T, 286.1, 0.1, 8);
  } else if (g.kind == 3 && g.n == 33) {
    T.push_back(200.15);
    Uniform(T, 200.4, 0.5, 318);
  } else if (g.kind == 6 && g.n == 2) {
    Uniform(T, 160, 0.25, 841);
    for (int k = 1; k <= 35; ++k) T.push_back(Round(370 + k * 4.21 / 35));
  } else if (g.kind == 6 && g.n == 3) {
    Uniform(T, 200, 0.25, 681);
    Uniform(T, 370.05, 0.05, 152);
  } else {
    Uniform(T, g.first, (g.last - g.first) / (g.count - 1), g.count);
  }
  return T;
}

std::vector<double> TpfGenerateSatTable(const TpfSatGrid& g, bool keepQuoted) {
  int row = 0, variant = 0;
  if (!tpf_find_variant(g.kind, g.n, &row, &variant))
    throw std::runtime_error("no fluid variant for the table");
  const int slot = Declare(row, variant);
  const int e = tpf_get_fluid(slot)->firstEos;
  const TpfEosRecord* r = tpf_get_eos(e);
  const std::vector<double> temperatures = TpfSatTemperatures(g);
  std::vector<double> rows;
  if (r->componentCount == 1) {
    PureSolver solver(e);
    for (double T : temperatures) {
      double L, V;
      if (!solver.Solve(T, &L, &V))
        throw std::runtime_error("no saturation state at " + std::to_string(T) + " K");
      const double p = solver.Pressure(T, L);
      rows.insert(rows.end(), {T, p, p, 1 / L, 1 / V});
    }
  } else {
    // Bubble and dew pressures from the blend's published bubble- and dew-point equations
    // where the library carries them; otherwise around a saturation pressure (equal pressure
    // and Gibbs energy on the blend's own equation, and above that equation's critical point
    // the Lee-Kesler vapour pressure of the table's critical point, joined continuously),
    // split by the relative glide of the ideal solution of the components, tapered linearly in
    // T to nothing at the table's critical point. The liquid density is the table's
    // equation's at the bubble pressure, the vapour density its density at the dew pressure:
    // the library takes the pressures of a blend's table from its equation at these densities.
    double Tc = 0, pc = 0, rhoc = 0;
    int count = 0;
    const double* unused = nullptr;
    const int e0 = e;
    tpf_sat_data(&e0, &count, &unused, &Tc, &pc, &rhoc);
    const BubbleDewEquation* published = PublishedBubbleDew(g);
    auto leeKesler = [&](double T) {
      const double Tr = T / Tc, w = r->acentric;
      const double f0 =
          5.92714 - 6.09648 / Tr - 1.28862 * std::log(Tr) + 0.169347 * std::pow(Tr, 6);
      const double f1 = 15.2518 - 15.6875 / Tr - 13.4721 * std::log(Tr) + 0.43577 * std::pow(Tr, 6);
      return 1000 * pc * std::exp(f0 + w * f1);
    };
    std::vector<ComponentPressure> components;
    if (!published)
      for (int i = 0; i < r->componentCount; ++i) components.emplace_back(e + 4 + 4 * i);
    PureSolver own(e), saturation(e);
    bool solvable = true;
    double shift = 0;
    const double T0 = temperatures.front();
    double L = 0, V = 0;
    for (double T : temperatures) {
      double pb = 0, pd = 0, sL = 0, sV = 0;
      if (L == 0 && own.Solve(T, &sL, &sV)) {
        L = sL;
        V = sV;
      }
      if (published) {
        pb = published->Bubble(T);
        pd = published->Dew(T);
      } else {
        double ps = 0;
        if (solvable && T < Tc && saturation.Solve(T, &sL, &sV)) {
          ps = saturation.Pressure(T, sL);
          shift = std::log(ps / leeKesler(T));
        } else {
          solvable = false;
          ps = leeKesler(T) * std::exp(shift);
        }
        double bubble = 0, inverseDew = 0;
        for (int i = 0; i < r->componentCount; ++i) {
          const double p = components[static_cast<size_t>(i)].At(T);
          bubble += r->fractions[i] * p;
          inverseDew += r->fractions[i] / p;
        }
        const double taper = std::fmax(Tc - T, 0) / (Tc - T0);
        const double halfGlide = 0.5 * std::log(bubble * inverseDew) * taper;
        pb = ps * std::exp(halfGlide);
        pd = ps * std::exp(-halfGlide);
      }
      if (L == 0) {
        L = 1.02 * r->tripleRho * r->molarMass;
        V = pd / (r->specificGasConstant * T);
      }
      if (!Root(own.eos(), pb, T, &L, true) || !Root(own.eos(), pd, T, &V, false))
        throw std::runtime_error("no bubble or dew state at " + std::to_string(T) + " K");
      rows.insert(rows.end(), {T, pb, pd, 1 / L, 1 / V});
    }
  }
  for (const Quoted& q : kQuoted) {
    if (!keepQuoted || q.kind != g.kind || q.n != g.n || rows.empty()) continue;
    double* target = q.last ? &rows[rows.size() - 5] : &rows[0];
    for (int i = 0; i < 5; ++i) target[i] = q.row[i];
  }
  return rows;
}

std::string TpfFormatSatTable(const std::vector<double>& rows) {
  std::string text;
  char line[160];
  for (size_t i = 0; i + 4 < rows.size(); i += 5) {
    std::snprintf(line, sizeof line, "{%.12g, %.12g, %.12g, %.12g, %.12g},\n", rows[i], rows[i + 1],
                  rows[i + 2], rows[i + 3], rows[i + 4]);
    text += line;
  }
  return text;
}

std::string TpfSatTableFile(const TpfSatGrid& g) {
  const char* kind = g.kind == 1   ? "mbwr"
                     : g.kind == 3 ? "helmholtz"
                     : g.kind == 5 ? "peng_robinson"
                                   : "mixture";
  char name[64];
  std::snprintf(name, sizeof name, "%s_%02d.tbl", kind, g.n);
  return name;
}
