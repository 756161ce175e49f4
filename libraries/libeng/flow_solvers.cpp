// The restriction, pipe and bend flow laws and the pipe momentum equation of the engine
// library, with the straight line (fixed-step runs) and the odd cubic (other runs) that carry
// the flow through zero in the near-equal pressure band.
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine_flow.h"
#include "engine_gas.h"
#include "korcore.h"
#include "splines.h"

namespace {

// Edges of the window across which the upstream state switches sides inside the band.
constexpr double kBlendLow = 0.99999999;
// The reciprocal of the lower edge, so the window mirrors itself when the two sides are exchanged
// and pr becomes 1 / pr.
constexpr double kBlendHigh = 1 / 0.99999999;

// The side that feeds the flow law.
struct Upstream {
  double p;
  double T;
  // Borrowed from the caller's array for side 1 or side 2. BlendUpstream changes p and T but
  // leaves this pointer, so the composition still switches sides in one step.
  const double* y;
};

void Fill(double* to, const double* from, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

void Zero(double* to, int n) {
  for (int i = 0; i < n; ++i) to[i] = 0;
}

// Side 1 upstream (the gas enters side 2) or side 2 upstream.
Upstream FromSide1(const double* p1, const double* T1, const double* y1, double* delivered1,
                   double* delivered2, int n) {
  // Both arrays are written in full on each call: the feeding side receives zeros, the other side
  // the feeding side's composition, so nothing is left over from an earlier flow direction.
  Zero(delivered1, n);
  Fill(delivered2, y1, n);
  return {*p1, *T1, y1};
}

Upstream FromSide2(const double* p2, const double* T2, const double* y2, double* delivered1,
                   double* delivered2, int n) {
  Fill(delivered1, y2, n);
  Zero(delivered2, n);
  return {*p2, *T2, y2};
}

double SumR(const double* y, const double* r, int n) {
  double sum = 0;
  // Absent gases are skipped, so a gas constant that is not finite cannot turn the sum into NaN
  // through 0 * r[i].
  for (int i = 0; i < n; ++i)
    if (y[i] != 0) sum += y[i] * r[i];
  return sum;
}

// R must belong to the same composition y, because cp - R stands for the specific heat at constant
// volume.
double GammaAt(double p, double T, const double* y, int n, const int* mixture, double R) {
  const double cp = engmixcp_(&p, &T, y, n, mixture);
  return cp / (cp - R);
}

// pow of the flow laws, remembered: the restrictions that one volume feeds take the same
// ratio of specific heats, and a choked one or a boundary that holds its state the same
// pressure ratio, so the same powers are asked for several times in an evaluation and from
// one evaluation to the next. A small table indexed by the bits of both numbers, which only
// ever answers what pow gave for those numbers.
double HeldPow(double x, double y) {
  struct Entry {
    uint64_t x, y;
    double value;
    // Marks a slot as filled. The static table starts zeroed, and without this flag an empty slot
    // would answer 0 for the arguments x = 0, y = 0.
    bool held;
  };
  constexpr int kSize = 64;
  static Entry table[kSize];
  const uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y);
  // The shift by 58 leaves the top 6 bits, 0 to 63, which is exactly the range of kSize. A larger
  // table needs a smaller shift, and the mask needs a power of two.
  uint64_t h = (bx ^ (by * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  Entry& e = table[(h >> 58) & (kSize - 1)];
  // Both bit patterns are compared in full, so two pairs that share a slot cannot answer for each
  // other; the later one simply replaces the earlier.
  if (e.held && e.x == bx && e.y == by) return e.value;
  e = {bx, by, std::pow(x, y), true};
  return e.value;
}

// Isentropic flow function at the pressure ratio pr, as the mixture's flow function forms it.
double Psi(double pr, double gamma, double R) {
  // The absolute value keeps the root real for pr > 1 too, so the result is never negative and the
  // callers add the minus sign for flow out of side 1. With pr = 0.8, gamma = 1.4 and R = 287, d
  // is 0.7270 - 0.6821 = 0.0449 and the function gives about 0.0331.
  const double d = HeldPow(pr, 2 / gamma) - HeldPow(pr, (gamma + 1) / gamma);
  return std::sqrt(2 * gamma * std::fabs(d) / (R * (gamma - 1)));
}

// A straight-line fit that spares the power of the exact critical ratio: gamma = 1.4 gives 0.5291,
// where the exact formula gives 0.5283.
double LinearCriticalRatio(double gamma) { return 0.76564 - 0.16896 * gamma; }

// The odd cubic in ln(pr) that meets psi(eps) at pr = eps and -psi(eps) at pr = 1/eps.
double BandCubic(double pr, double eps, double gamma, double R) {
  // Needs 0 < eps < 1 and gamma > 1: then l is not zero and X > eps, which keeps the root in S
  // real. At pr = eps the cubic has the slope of Psi as well as its value, so the law has no kink
  // at the edge of the band. The coefficients belong together; changing one loses that match.
  const double L = std::log(pr), l = std::log(eps), X = HeldPow(eps, 1 / gamma);
  const double l2 = l * l, l3 = l2 * l;
  const double c1 = -0.25 / l3, c2 = -6 * l2, c3 = (6 - l) * l2 * eps, c4 = 2 * l3;
  const double c5 = -l3 * eps, c6 = (l - 2) * eps, c7 = -2 * l, c8 = l * eps;
  const double S = std::sqrt(2 * (gamma - 1) / (R * gamma * X * (X - eps)));
  return c1 * S * L * X *
         (c2 * X * gamma + c3 * gamma + c4 * X + c5 +
          L * L * (2 * X * gamma + c6 * gamma + c7 * X + c8)) /
         (gamma - 1);
}

void BlendUpstream(Upstream& up, const double* p1, const double* T1, const double* p2,
                   const double* T2, const double* pr) {
  // Side 2 comes first because a ratio below the window means that side 2 feeds the flow. Only a
  // ratio next to 1 gets a mixed state.
  up.T = tanhblend(T2, T1, pr, &kBlendLow, &kBlendHigh);
  up.p = tanhblend(p2, p1, pr, &kBlendLow, &kBlendHigh);
}

// Mass flow, enthalpy flow and the range check of a restriction.
void RestrictionFlow(double* H, double* m, const Upstream& up, double flux, double area, int n,
                     const int* mixture) {
  *m = up.p * area * flux / std::sqrt(std::fabs(up.T));
  *H = *m * engmixh_(&up.p, &up.T, up.y, n, mixture);
  if (isoutputcall()) engchecktrange_(&up.p, &up.T, n, mixture);
}

// Both restriction laws share the choice of the upstream side by the pressures.
Upstream RestrictionUpstream(const double* p1, const double* T1, const double* p2, const double* T2,
                             const double* y1, const double* y2, double* delivered1,
                             double* delivered2, int n) {
  // Equal pressures count as side 2 upstream, the same tie rule as in engrestrfracclin.
  if (*p1 / *p2 > 1) return FromSide1(p1, T1, y1, delivered1, delivered2, n);
  return FromSide2(p2, T2, y2, delivered1, delivered2, n);
}

// The flux is positive when side 2 feeds side 1 (pr < 1) and negative the other way, and m and H
// inherit that sign. Three ranges of pr follow: below eps, the band between eps and 1 / eps, and
// above it.
void ExactRestriction(double* H, double* m, const double* eps, const double* T1, const double* p1,
                      const double* T2, const double* p2, const double* A, const double* Cq,
                      const double* y1, const double* y2, double* delivered1, double* delivered2,
                      int n, const int* mixture, double* cm, double* velocity, const int* request,
                      const double* r) {
  const double pr = *p1 / *p2, e = *eps;
  Upstream up = RestrictionUpstream(p1, T1, p2, T2, y1, y2, delivered1, delivered2, n);
  double R = 0;
  for (int i = 0; i < n; ++i) R += up.y[i] * r[i];
  // Taken before any blending and kept through the band, unlike engrestrfracclin, which forms it
  // again from the blended state in runs without a fixed step.
  const double gamma = GammaAt(up.p, up.T, up.y, n, mixture, R);
  // The critical ratio serves beyond the band only, where most restrictions seldom are.
  auto critical = [gamma] { return HeldPow(std::fabs(2 / (gamma + 1)), gamma / (gamma - 1)); };
  double flux, throat;  // throat: downstream-to-upstream pressure ratio at the vena contracta
  if (pr < e) {
    const double c = critical();
    // Below the critical ratio the flow is choked and pr drops out: for gamma = 1.4, pr = 0.3 and
    // pr = 0.5 both give the flux at 0.528.
    throat = c > pr ? c : pr;
    flux = Psi(throat, gamma, R);
  } else if (pr < 1 / e) {
    BlendUpstream(up, p1, T1, p2, T2, &pr);
    // In a fixed-step run the line reaches the full Psi at the band edge and 0 at equal pressures:
    // with e = 0.99, pr = 0.995 gives (1 - 0.995) / (1 - 0.99) = half of Psi(e).
    if (!isfixedsteprun())
      flux = BandCubic(pr, e, gamma, R);
    else if (pr <= 1)
      flux = Psi(e, gamma, R) * (1 - pr) / (1 - e);
    else
      flux = -Psi(1 / e, gamma, R) * (pr - 1) / (1 / e - 1);
    // Folded to at most 1 for either direction, since the velocity below expects downstream over
    // upstream pressure.
    throat = pr <= 1 ? pr : 1 / pr;
  } else {
    const double c = critical();
    throat = pr >= 1 / c ? c : 1 / pr;
    flux = -Psi(throat, gamma, R);
  }
  RestrictionFlow(H, m, up, flux, *A * *Cq, n, mixture);
  // Without a request, cm and velocity keep whatever the caller had in them; the flows above are
  // already written.
  if (!*request) return;
  *cm = std::fabs(flux);
  // A closed restriction would divide by zero in the velocity.
  if (*A < 1e-10 || *Cq == 0) {
    *velocity = 0;
    return;
  }
  const double rho = engmixrho_(&up.p, &up.T, up.y, n, mixture, r);
  // Isentropic expansion makes the throat density rho * throat^(1 / gamma), so the bracket is its
  // reciprocal, and mass flow over density and effective area is the speed.
  const double v = std::fabs(*m) * (std::pow(throat, -1 / gamma) / rho) / (*A * *Cq);
  // The speed of sound in a choked throat. With gamma = 1.4 and p / rho = 86100 (R = 287, T = 300)
  // it is the root of 1.1667 * 86100, about 317 m/s.
  const double limit = std::sqrt(2 * gamma * up.p / ((gamma + 1) * rho));
  *velocity = v < limit ? v : limit;
}

// Direction state of the pipe solvers: 1 unless the caller stored 2.
int Direction(int* direction) {
  // The cleaned value is written back, so a caller's zero-initialised state becomes a valid 1.
  if (*direction != 2) *direction = 1;
  return *direction;
}

// The flux of the pipe and bend laws (steps shared by both) and the loss-free abscissa X.
struct PipeFlux {
  // Holds the blended p and T when the ratio lies in the band of a run without a fixed step.
  Upstream up;
  double R;
  double flux;
  double rho;
  double nu;
  // Half the square of the loss-free Reynolds number per unit of diameter. It needs no friction
  // factor, so the tables can be read by it without iteration.
  double X;
};

PipeFlux PipeRestrictionFlux(const double* p1, const double* T1, const double* p2, const double* T2,
                             const double* eps, const double* y1, const double* y2,
                             double* delivered1, double* delivered2, int n, const int* mixture,
                             int* direction, const int* hold, const double* r) {
  // While hold is set, the stored direction stays even if the pressures cross, and the crossing is
  // only reported through reversed below.
  if (!*hold) *direction = *p2 >= *p1 ? 1 : 2;
  int reversed;
  PipeFlux f;
  if (Direction(direction) == 1) {
    f.up = FromSide2(p2, T2, y2, delivered1, delivered2, n);
    reversed = *p1 > *p2;
  } else {
    f.up = FromSide1(p1, T1, y1, delivered1, delivered2, n);
    // Equality counts as reversed here but not in state 1, matching the choice above, where equal
    // pressures belong to direction 1.
    reversed = *p2 >= *p1;
  }
  ReportDiscontinuity(&reversed);
  f.R = SumR(f.up.y, r, n);
  const double pr = *p1 / *p2, e = *eps, R = f.R;
  // Side 2's pressure and temperature, but the composition of the chosen upstream side, which is
  // side 1's when the direction is 2.
  const double gamma2 = GammaAt(*p2, *T2, f.up.y, n, mixture, R);
  const double critical2 = LinearCriticalRatio(gamma2);
  // Gamma at side 1's state, and at the unblended upstream state.
  auto gamma1 = [&] { return GammaAt(*p1, *T1, f.up.y, n, mixture, R); };
  // Left as lambdas so that the heat capacity at side 1 is evaluated only in the branches that use
  // it.
  auto gammaUp = [&] { return *direction == 1 ? gamma2 : gamma1(); };
  if (pr < critical2) {
    f.flux = Psi(critical2, gammaUp(), R);
  } else if (pr < e) {
    f.flux = Psi(pr, gammaUp(), R);
  } else if (pr < 1 / e) {
    if (isfixedsteprun()) {
      // Both halves use Psi(e), so the line meets -Psi(e) at pr = 1 / e, the value the branch
      // beyond the band starts from.
      f.flux = pr <= 1 ? Psi(e, gamma2, R) * (1 - pr) / (1 - e)
                       : -Psi(e, gamma1(), R) * (pr - 1) / (1 / e - 1);
    } else {
      f.up.T = engrampblend(T2, T1, &pr, &kBlendLow, &kBlendHigh);
      f.up.p = engrampblend(p2, p1, &pr, &kBlendLow, &kBlendHigh);
      const double gamma = engmixgamma_(&f.up.p, &f.up.T, f.up.y, n, mixture, r);
      f.flux = BandCubic(pr, e, gamma, R);
    }
  } else {
    const double g1 = gamma1(), critical1 = LinearCriticalRatio(g1);
    // 1 / pr is held at the critical ratio: with critical1 = 0.529 the limit is pr = 1.89, so pr =
    // 1.5 uses 0.667 and pr = 3 uses 0.529.
    f.flux = -Psi(pr < 1 / critical1 ? 1 / pr : critical1, g1, R);
  }
  // Formed after the branches, so density and viscosity follow the same, possibly blended, state
  // as the mass flow.
  f.rho = f.up.p / (R * f.up.T);
  f.nu = engmixnu_(&f.up.p, &f.up.T, f.up.y, n, mixture, r);
  const double ideal = f.flux * f.up.p / (f.rho * f.nu);
  // Dividing by the temperature completes the mass flux, which is flux * p / sqrt(T); ideal leaves
  // out that root, and squaring removes the need to take it.
  f.X = 0.5 * ideal * ideal / f.up.T;
  return f;
}

// K scales the loss-free flux down to the real one: the friction factor of a pipe or the flow
// coefficient of a bend. The Reynolds number is taken from the resulting m, whereas flux is handed
// back without K.
void PipeFlowOutputs(const PipeFlux& f, double K, const double* A, const double* D, int n,
                     const int* mixture, double* reynolds, double* H, double* m, double* HNeg,
                     double* mNeg, double* flux) {
  *m = f.up.p * *A * K * f.flux / std::sqrt(f.up.T);
  *H = *m * engmixh_(&f.up.p, &f.up.T, f.up.y, n, mixture);
  *HNeg = -*H;
  *mNeg = -*m;
  *flux = f.flux;
  *reynolds = std::fabs(*m) / (*A * f.rho) * *D / f.nu;
}

}  // namespace

double engrampblend(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1) {
  // Only fixed-step runs use the straight ramp. It gives a up to x0 and b from x1 on; a = 300, b =
  // 400, x0 = 0.9, x1 = 1.1 and x = 1 give 350. Equal edges do not divide by zero, because one of
  // the two early returns takes every x.
  if (!isfixedsteprun()) return tanhblend(a, b, x, x0, x1);
  if (*x <= *x0) return *a;
  if (*x > *x1) return *b;
  return *a + (*b - *a) * (*x - *x0) / (*x1 - *x0);
}

void engrestrfracc(double* H, double* m, const double* eps, const double* T1, const double* p1,
                   const double* T2, const double* p2, const double* A, const double* Cq,
                   const double* y1, const double* y2, double* delivered1, double* delivered2,
                   int n, const int* mixture, double* cm, double* velocity, const int* request,
                   const double* r) {
  ExactRestriction(H, m, eps, T1, p1, T2, p2, A, Cq, y1, y2, delivered1, delivered2, n, mixture, cm,
                   velocity, request, r);
}

// Same law, arguments and results as engrestrfracc; a change in ExactRestriction reaches both
// entry points.
void engrestrfracc2(double* H, double* m, const double* eps, const double* T1, const double* p1,
                    const double* T2, const double* p2, const double* A, const double* Cq,
                    const double* y1, const double* y2, double* delivered1, double* delivered2,
                    int n, const int* mixture, double* cm, double* velocity, const int* request,
                    const double* r) {
  ExactRestriction(H, m, eps, T1, p1, T2, p2, A, Cq, y1, y2, delivered1, delivered2, n, mixture, cm,
                   velocity, request, r);
}

// Differs from ExactRestriction in the fitted critical ratio, the gamma used inside the band and
// the density behind the velocity. The sign convention and the meaning of request are the same.
void engrestrfracclin(double* H, double* m, const double* eps, const double* T1, const double* p1,
                      const double* T2, const double* p2, const double* A, const double* Cq,
                      const double* y1, const double* y2, double* delivered1, double* delivered2,
                      int n, const int* mixture, double* cm, double* velocity, const int* request,
                      const double* r) {
  const double pr = *p1 / *p2, e = *eps;
  Upstream up = *p2 >= *p1 ? FromSide2(p2, T2, y2, delivered1, delivered2, n)
                           : FromSide1(p1, T1, y1, delivered1, delivered2, n);
  const double R = SumR(up.y, r, n);
  // Beyond the band, and in the band of a fixed-step run, the unblended upstream state.
  double gamma = GammaAt(up.p, up.T, up.y, n, mixture, R);
  double flux;
  if (pr < e) {
    const double critical = LinearCriticalRatio(gamma);
    flux = Psi(critical > pr ? critical : pr, gamma, R);
  } else if (pr < 1 / e) {
    const double unblended = gamma;
    BlendUpstream(up, p1, T1, p2, T2, &pr);
    if (isfixedsteprun()) {
      flux = pr <= 1 ? Psi(e, unblended, R) * (1 - pr) / (1 - e)
                     : -Psi(e, unblended, R) * (pr - 1) / (1 / e - 1);
    } else {
      // This gamma replaces the unblended one for the rest of the function, so the velocity and
      // its limit below follow the blended state too.
      gamma = engmixgamma_(&up.p, &up.T, up.y, n, mixture, r);
      flux = BandCubic(pr, e, gamma, R);
    }
  } else {
    const double critical = LinearCriticalRatio(gamma);
    flux = -Psi(pr >= 1 / critical ? critical : 1 / pr, gamma, R);
  }
  *m = up.p * *A * *Cq * flux / std::sqrt(up.T);
  *H = *m * engmixh_(&up.p, &up.T, up.y, n, mixture);
  if (isoutputcall()) engchecktrange_(&up.p, &up.T, n, mixture);
  if (!*request) return;
  *cm = std::fabs(flux);
  if (*A < 1e-10 || *Cq == 0) {
    *velocity = 0;
    return;
  }
  // Density at the critical point whatever the actual ratio, where ExactRestriction uses the real
  // throat ratio. For gamma = 1.4 the divisor is 1.2^2.5 = 1.577.
  const double rhoCritical = up.p / (R * up.T) / std::pow((gamma + 1) / 2, 1 / (gamma - 1));
  const double v = std::fabs(*m) / (rhoCritical * *A * *Cq);
  const double limit = std::sqrt(2 * gamma / (gamma + 1) * R * up.T);
  *velocity = v < limit ? v : limit;
}

void engpipefracc(const double* p1, const double* T1, const double* p2, const double* T2,
                  const double* eps, const double* D, const double* roughness, const double* L,
                  const double* A, double* reynolds, double* lambda, double* H, double* m,
                  double* HNeg, double* mNeg, double* flux, FrictionScaleBounds* bounds,
                  const double* y1, const double* y2, double* delivered1, double* delivered2, int n,
                  const int* mixture, int* handle, int* direction, const int* hold,
                  const double* r) {
  // The table is built once from the roughness, length and diameter of the first call. The caller
  // must keep handle and bounds between calls, because every later call reads them.
  if (IsFirstCall()) {
    *handle = SetUpHarpFrictionTable_ScalePress(*roughness, *L, *D, bounds);
    if (*handle < 0) {
      KorFprintf(stderr, "\nUnable to initialize friction factor table in engpipefracc.");
      KorFprintf(stderr, "\nTerminating program.\n\n");
      KorExit(1);
    }
  }
  const PipeFlux f = PipeRestrictionFlux(p1, T1, p2, T2, eps, y1, y2, delivered1, delivered2, n,
                                         mixture, direction, hold, r);
  double K;
  if (f.X <= bounds->firstX) {
    const double ideal = f.flux * f.up.p / f.rho;
    // The real Reynolds number of laminar flow in closed form: with lambda = 64 / Re and K = 1 /
    // sqrt(lambda L / D), it equals Re0^2 D / (64 L), Re0 being the loss-free one. For Re0 = 1000
    // and L / D = 100 it is 156.25, lambda is 0.4096 and K is 0.15625.
    const double laminar = *D * *D * *D * ideal * ideal / (64 * f.nu * f.nu * f.up.T * *L);
    *lambda = laminar < 1e-5 ? 6.4e6 : 64 / laminar;
    // Built from the Reynolds number and not from lambda, so K falls to 0 at zero flow and the cap
    // on lambda does not touch the mass flow.
    K = std::sqrt(laminar * *D / (64 * *L));
  } else {
    if (f.X >= bounds->lastX) {
      *lambda = bounds->lastLambda;
    } else {
      // The spline holds ln(lambda) over ln(X), hence the logarithm going in and the exponential
      // coming out.
      const double logX = std::log(f.X);
      *lambda = std::exp(getspl(handle, &logX));
    }
    // Wall friction is the only loss counted: lambda = 0.02 with L / D = 100 gives 1 / sqrt(2) =
    // 0.707.
    K = 1 / std::sqrt(*lambda * *L / *D);
  }
  PipeFlowOutputs(f, K, A, D, n, mixture, reynolds, H, m, HNeg, mNeg, flux);
}

void engpipebendfracc(const double* p1, const double* T1, const double* p2, const double* T2,
                      const double* eps, const double* D, const double* roughness,
                      const double* bendRadius, double* bendAngle, const double* A,
                      const double* sideRatio, double* reynolds, double* Cq, double* H, double* m,
                      double* HNeg, double* mNeg, double* flux, const double* y1, const double* y2,
                      double* delivered1, double* delivered2, int n, const int* mixture,
                      int* handle, int* direction, const int* hold, const double* r) {
  if (IsFirstCall()) {
    *handle = getbendcq(bendAngle, bendRadius, D, roughness, sideRatio);
    if (*handle < 0) {
      KorFprintf(stderr, "\nUnable to initialize (Re;Cq) table in engpipebendfracc.");
      KorFprintf(stderr, "\nTerminating program.\n");
      KorExit(1);
    }
  }
  const PipeFlux f = PipeRestrictionFlux(p1, T1, p2, T2, eps, y1, y2, delivered1, delivered2, n,
                                         mixture, direction, hold, r);
  // The coefficient is read at the loss-free abscissa, so the real flow need not be known first,
  // and it then takes the place of K.
  get_cq_from_table_(&f.X, Cq, handle);
  PipeFlowOutputs(f, *Cq, A, D, n, mixture, reynolds, H, m, HNeg, mNeg, flux);
}

void engpipifr(const double* p1, const double* T1, const double* p2, const double* T2,
               const double* m, const double* D, const double* roughness, const double* L,
               const double* A, double* reynolds, double* velocity, double* lambda, double* dmdt,
               double* H, double* lambdaRough, const double* y1, const double* y2,
               double* delivered1, double* delivered2, int n, const int* mixture, int* handle,
               int* direction, const double* r) {
  const int mode = GetDisconMode();
  if (IsFirstCall()) {
    *handle = SetUpHarpFrictionTable_Re(*roughness, lambdaRough);
    if (*handle < 0) {
      KorFprintf(stderr, "\nUnable to initialize friction factor table in engpipifr.");
      KorFprintf(stderr, "\nTerminating program.\n");
      KorExit(1);
    }
  }
  // In any other mode the stored direction is kept and a sign change of m is only reported.
  // Direction 1 means a flow from side 2 to side 1, m >= 0.
  if (mode == 0) *direction = *m >= 0 ? 1 : 2;
  Upstream up;
  double magnitude;
  int reversed;
  if (Direction(direction) == 1) {
    up = FromSide2(p2, T2, y2, delivered1, delivered2, n);
    magnitude = *m;
    reversed = *m < 0;
  } else {
    up = FromSide1(p1, T1, y1, delivered1, delivered2, n);
    magnitude = -*m;
    reversed = *m >= 0;
  }
  ReportDiscontinuity(&reversed);
  // Friction is evaluated at the mean state of the two ends, while the enthalpy flow at the end
  // uses the upstream state.
  const double pMean = (*p1 + *p2) / 2, TMean = (*T1 + *T2) / 2;
  const double rho = pMean / (SumR(up.y, r, n) * TMean);
  const double mu = engmixmu_(&pMean, &TMean, up.y, n, mixture);
  const double nu = mu / rho;
  *dmdt = *A / *L * (*p2 - *p1);
  const double u = magnitude / (*A * rho);
  *reynolds = u * *D / nu;
  double friction;
  if (*reynolds <= GetPipeFrictionTable_ReMin()) {
    *lambda = *reynolds < 1e-6 ? 6.4e7 : 64 / *reynolds;
    // The turbulent formula below with lambda = 64 mu / (rho u D) put in. It is linear in u and
    // needs no division by the Reynolds number, so it passes smoothly to 0 at rest; the capped
    // lambda is an output only.
    friction = 32 * mu * u * *A / (*D * *D);
  } else {
    // Above the table the fully rough value serves. It was written by the table set-up on the
    // first call, so the caller must keep lambdaRough as well as handle.
    if (*reynolds < GetPipeFrictionTable_ReMax()) {
      const double logRe = std::log(*reynolds);
      *lambda = std::exp(getspl(handle, &logRe));
    } else {
      *lambda = *lambdaRough;
    }
    // Pressure loss per length times the area, the same units as the driving term A / L * (p2 -
    // p1) from which it is taken.
    friction = 0.5 * rho * *lambda * u * u * *A / *D;
  }
  if (*m >= 0)
    *dmdt -= friction;
  else
    *dmdt += friction;
  *velocity = *m < 0 ? -u : u;
  *H = *m * engmixh_(&up.p, &up.T, up.y, n, mixture);
}
