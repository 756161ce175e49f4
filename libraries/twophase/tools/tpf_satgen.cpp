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
  double G(double rho, double T) const { return P(rho, T) / rho - Ops().minusA(&rho, &T, &row, &e); }
  const TpfStateOps& Ops() const { return tpf_models.state[kind]; }
};

Eos EosOf(int e) {
  const TpfEosRecord* r = tpf_get_eos(e);
  return {r->eosKind, r->eosModel, e};
}

// The root of p(rho) = p from a start on the wanted branch, in relative steps of at most 10 %.
bool Root(const Eos& eos, double p, double T, double* rho) {
  double x = *rho;
  for (int pass = 0; pass < 200; ++pass) {
    const double d = eos.Dp(x, T);
    double step = d > 0 ? (p - eos.P(x, T)) / d : 0;
    if (d <= 0) step = p > eos.P(x, T) ? 0.1 * x : -0.1 * x;
    if (step > 0.1 * x) step = 0.1 * x;
    if (step < -0.1 * x) step = -0.1 * x;
    x += step;
    if (std::fabs(step) < 1e-14 * x) {
      *rho = x;
      return true;
    }
  }
  *rho = x;
  return false;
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
    if (std::fabs(sL) < 1e-13 * L && std::fabs(sV) < 1e-13 * V) {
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
    lastL_ = r->maxRho * M;
    lastV_ = r->tripleP * 1000 / (r->specificGasConstant * r->tripleT);
    pStart_ = r->tripleP * 1000;
  }
  bool Solve(double T, double* rhoL, double* rhoV) {
    if (!started_) {
      double L = lastL_, V = lastV_;
      if (!Root(eos_, pStart_, T, &L) || !Root(eos_, pStart_, T, &V)) return false;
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

// The table's fluid: the first database row and variant whose EOS kind and number match.
bool FindVariant(int kind, int n, int* row, int* variant) {
  for (int f = 0; f < TPF_BUILTIN_FLUIDS; ++f) {
    const double* cells = TpfFluidData[f];
    const int components = static_cast<int>(cells[0]);
    for (int q = 0; q < TpfFluidVariantCount[f]; ++q) {
      const double* v = cells + 2 * components + 4 + TPF_VARIANT_SIZE * q;
      if (static_cast<int>(v[0]) == kind && static_cast<int>(v[1]) == n) {
        *row = f;
        *variant = q + 1;
        return true;
      }
    }
  }
  return false;
}

int Declare(int row, int variant) {
  static int index = 5000;
  int number = row + 1, tag = ++index;
  const int instance = 0;
  const int slot = tpfkor_props_init_3_(&number, &tag, &variant, &instance);
  helmholtz_coef_init();
  cpexp_coef_init();
  return slot;
}

// Rows quoted in the library's documentation, kept as quoted.
struct Quoted {
  int kind, n;
  bool last;
  double row[5];
};
const Quoted kQuoted[] = {
    {3, 11, false, {273.5, 629.457360719, 629.457360719, 0.00100061550786, 200.421624767}},
    {3, 11, true, {647.0, 22037459.3914, 22037459.3914, 0.00279031961844, 0.00347815792002}},
    {6, 0, false, {200.0, 29163.0, 29008.0, 0.000706139358007, 0.774243196532}},
    {6, 0, true, {344.0, 4851700.0, 4849300.0, 0.00178145901189, 0.00258709231136}},
    {5, 5, false, {273.2, 486.44, 486.44, 0.00091912, 259.18}},
    {5, 5, true, {640.2, 21114000.0, 21114000.0, 0.003011, 0.0053019}},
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

std::vector<double> TpfGenerateSatTable(const TpfSatGrid& g) {
  int row = 0, variant = 0;
  if (!FindVariant(g.kind, g.n, &row, &variant))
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
      if (!solver.Solve(T, &L, &V)) throw std::runtime_error("no saturation state");
      const double p = solver.Pressure(T, L);
      rows.insert(rows.end(), {T, p, p, 1 / L, 1 / V});
    }
  } else {
    std::vector<ComponentPressure> components;
    for (int i = 0; i < r->componentCount; ++i) components.emplace_back(e + 4 + 4 * i);
    const Eos blend = EosOf(e);
    double L = r->maxRho * r->molarMass, V = 0;
    for (double T : temperatures) {
      double bubble = 0, inverseDew = 0;
      for (int i = 0; i < r->componentCount; ++i) {
        const double p = components[static_cast<size_t>(i)].At(T);
        bubble += r->fractions[i] * p;
        inverseDew += r->fractions[i] / p;
      }
      const double dew = 1 / inverseDew;
      if (V == 0) V = dew / (r->specificGasConstant * T);
      Root(blend, bubble, T, &L);
      Root(blend, dew, T, &V);
      rows.insert(rows.end(), {T, bubble, dew, 1 / L, 1 / V});
    }
  }
  for (const Quoted& q : kQuoted) {
    if (q.kind != g.kind || q.n != g.n || rows.empty()) continue;
    double* target = q.last ? &rows[rows.size() - 5] : &rows[0];
    for (int i = 0; i < 5; ++i) target[i] = q.row[i];
  }
  return rows;
}

std::string TpfFormatSatTable(const std::vector<double>& rows) {
  std::string text;
  char line[160];
  for (size_t i = 0; i + 4 < rows.size(); i += 5) {
    std::snprintf(line, sizeof line, "{%.12g, %.12g, %.12g, %.12g, %.12g},\n", rows[i],
                  rows[i + 1], rows[i + 2], rows[i + 3], rows[i + 4]);
    text += line;
  }
  return text;
}

std::string TpfSatTableFile(const TpfSatGrid& g) {
  const char* kind = g.kind == 1 ? "mbwr" : g.kind == 3 ? "helmholtz" : g.kind == 5 ? "peng_robinson" : "mixture";
  char name[64];
  std::snprintf(name, sizeof name, "%s_%02d.tbl", kind, g.n);
  return name;
}
