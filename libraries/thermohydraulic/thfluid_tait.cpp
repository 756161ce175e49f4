// The Tait law of the liquid, rho = rho0(T) / (1 - C ln(1 + (p - p0) / B(T))), with
// rho0(T) = rho_a (1 - alpha Tk), and everything derived from it in closed form: bulk
// modulus, density derivatives, cp from a reference polynomial at p2 corrected to p,
// enthalpy and entropy, gamma and the sound speed.
//
// The pressure integrals use V(x) = integral of v from p0 to p0 + x at constant T, whose
// temperature derivatives give the integrals of dv/dT and d2v/dT2.
#include "th_internal.h"

namespace {

struct TaitState {
  double tk;  // K
  double dp;  // p - p0
  double B, dB, d2B;
  double rho0, drho0;  // rho0(T) and its derivative
  double C;
  double D;  // 1 - C ln(1 + dp / B)
};

TaitState TaitAt(const th_fluid* f, double p, double t) {
  TaitState s;
  s.tk = t + kThKelvin;
  s.dp = p - f->p0;
  s.C = f->tait_c;
  if (f->bdftype >= 2) {
    const double tk = s.tk;
    s.B = f->tait_b0 + tk * (f->tait_b1 + tk * (f->tait_b2 + tk * f->tait_b3));
    s.dB = f->tait_b1 + tk * (2 * f->tait_b2 + 3 * f->tait_b3 * tk);
    s.d2B = 2 * f->tait_b2 + 6 * f->tait_b3 * tk;
  } else {
    s.B = f->tait_b0;
    s.dB = s.d2B = 0;
  }
  s.rho0 = f->tait_rho * (1 - f->tait_alpha * s.tk);
  s.drho0 = -f->tait_rho * f->tait_alpha;
  s.D = 1 - s.C * std::log1p(s.dp / s.B);
  return s;
}

bool ConstantLaw(const th_fluid* f) { return f->tait_alpha == 0 && f->bdftype < 2; }

double Density(const TaitState& s) { return s.rho0 / s.D; }

double DensityDp(const TaitState& s) { return s.C * s.rho0 / ((s.B + s.dp) * s.D * s.D); }

// Temperature derivative of ln(1 + dp / B) and of D.
double LogDt(const TaitState& s) { return -s.dB * s.dp / (s.B * (s.B + s.dp)); }

double DensityDt(const th_fluid* f, const TaitState& s) {
  if (ConstantLaw(f)) return 0;
  return (s.drho0 - s.rho0 / s.D * s.C * s.dp * s.dB / (s.B * (s.B + s.dp))) / s.D;
}

double DensityDt2(const th_fluid* f, const TaitState& s) {
  if (f->bdftype == 1) return 0;
  const double Bp = s.B + s.dp;
  const double dD = -s.C * LogDt(s);
  const double d2Log =
      -s.dp * (s.d2B * s.B * Bp - s.dB * s.dB * (2 * s.B + s.dp)) / (s.B * s.B * Bp * Bp);
  const double d2D = -s.C * d2Log;
  const double D = s.D;
  return -2 * s.drho0 * dD / (D * D) - s.rho0 * d2D / (D * D) + 2 * s.rho0 * dD * dD / (D * D * D);
}

// V(x) and its first two temperature derivatives at the state's temperature.
struct VolumeIntegral {
  double V, dV, d2V;
};

VolumeIntegral IntegralOfVolume(const TaitState& s, double x) {
  const double B = s.B, C = s.C;
  const double L = std::log1p(x / B);
  const double N = x * (1 + C) - C * (B + x) * L;
  const double dN = -C * s.dB * (L - x / B);
  const double d2N = -C * (s.d2B * (L - x / B) + s.dB * s.dB * x * x / (B * B * (B + x)));
  const double u = 1 / s.rho0;
  const double du = -s.drho0 * u * u;
  const double d2u = 2 * s.drho0 * s.drho0 * u * u * u;
  return {N * u, dN * u + N * du, d2N * u + 2 * dN * du + N * d2u};
}

// cp at the reference pressure p2 and temperature t.
double ReferenceCp(const th_fluid* f, double t) {
  const double dT2 = t - f->cp_t_ref;
  const double c = f->cp_c0 + dT2 * (f->cp_c1 + dT2 * f->cp_c2);
  if (f->cp_law_kind == 1) return c;
  // The polynomial is the sound speed at p2: cp from 1/c^2 = (drho/dp)_s.
  const TaitState s = TaitAt(f, f->cp_p_ref, t);
  const double rho = Density(s), drhodt = DensityDt(f, s);
  return s.tk * drhodt * drhodt / (rho * rho * (DensityDp(s) - 1 / (c * c)));
}

// Integral of g over [T2, T] by the one-interval Simpson rule.
template <class G>
double Simpson(double t2, double t, G g) {
  return (g(t2) + 4 * g(0.5 * (t2 + t)) + g(t)) / 3 * (t - t2) / 2;
}

double PressureOffset(const th_fluid* f) { return f->cp_p_ref - f->p0; }

TaitState NodeState(const ThhNode* node) { return TaitAt(ThFluid(node), *node->p, *node->t); }

}  // namespace

double taitrho(ThhNode* node) { return Density(NodeState(node)); }

double taitvs(ThhNode* node) { return 1 / taitrho(node); }

double taitbulk(ThhNode* node) {
  const TaitState s = NodeState(node);
  return s.D * (s.B + s.dp) / s.C;
}

double taitdrhodp(ThhNode* node) { return DensityDp(NodeState(node)); }

double taitdrhodt(ThhNode* node) { return DensityDt(ThFluid(node), NodeState(node)); }

double taitd2rhodt2(ThhNode* node) { return DensityDt2(ThFluid(node), NodeState(node)); }

double taitcppcorr(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  const TaitState s = NodeState(node);
  return -s.tk * (IntegralOfVolume(s, s.dp).d2V - IntegralOfVolume(s, PressureOffset(f)).d2V);
}

double taitcp(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  const double cp2 = ReferenceCp(f, *node->t);
  return ConstantLaw(f) ? cp2 : cp2 + taitcppcorr(node);
}

double taitalpha(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  if (ConstantLaw(f)) return 0;
  const TaitState s = NodeState(node);
  return -DensityDt(f, s) / Density(s);
}

double taitgamma(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  if (ConstantLaw(f)) return 1;
  const TaitState s = NodeState(node);
  const double rho = Density(s), drhodt = DensityDt(f, s);
  return 1 / (1 - s.tk * drhodt * drhodt / (rho * rho * taitcp(node) * DensityDp(s)));
}

double taith(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  const TaitState s = NodeState(node);
  const double t = *node->t, dT2 = t - f->cp_t_ref;
  const double thermal = f->cp_law_kind == 1
                             ? (f->cp_c0 + (f->cp_c1 / 2 + f->cp_c2 / 3 * dT2) * dT2) * dT2
                             : Simpson(f->cp_t_ref, t, [f](double u) { return ReferenceCp(f, u); });
  const VolumeIntegral at = IntegralOfVolume(s, s.dp);
  const VolumeIntegral ref = IntegralOfVolume(s, PressureOffset(f));
  return thermal + (at.V - s.tk * at.dV) - (ref.V - s.tk * ref.dV);
}

double taits(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  const TaitState s = NodeState(node);
  const double t = *node->t, dT2 = t - f->cp_t_ref, t2k = f->cp_t_ref + kThKelvin;
  double thermal = 0;
  if (f->cp_law_kind == 1)
    thermal = (f->cp_c1 - t2k * f->cp_c2 + f->cp_c2 / 2 * dT2) * dT2 +
              std::log(s.tk / t2k) * (f->cp_c0 - t2k * f->cp_c1 + t2k * t2k * f->cp_c2);
  else
    thermal =
        Simpson(f->cp_t_ref, t, [f](double u) { return ReferenceCp(f, u) / (u + kThKelvin); });
  return thermal - (IntegralOfVolume(s, s.dp).dV - IntegralOfVolume(s, PressureOffset(f)).dV);
}

double tfsound(ThhNode* node) { return std::sqrt(tfbulkad(node) / tfrho(node)); }

double tfsoundspti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfsound); }

double tfsoundspti2_(double* p, double* t, int* fi, double* xtot, double* xu) {
  ThhNode node;
  tffilltempnode2(&node, p, t, *fi, xtot, xu);
  return tfsound(&node);
}

double tfsoundnode_(double* id) { return tfsound(ThNodeOfNumber(*id)); }

namespace {
// -1/rho^2 times a density derivative of the liquid law, for fluids with a Tait law.
double VolumeDerivative(double* p, double* t, int* fi, const char* name,
                        double (*densityDerivative)(ThhNode*)) {
  ThhNode node;
  tffilltempnode(&node, p, t, *fi);
  if (ThFluid(&node)->bdftype < 1) {
    KorFprintf(stderr, "%s supported only for TFFD4/TFFD04\n", name);
    KorExit(1);
  }
  const double rho = tfrho(&node);
  return -1 / (rho * rho) * densityDerivative(&node);
}
}  // namespace

double tfdvsdppti_(double* p, double* t, int* fi) {
  return VolumeDerivative(p, t, fi, "tfdvsdppti_", taitdrhodp);
}

double tfdvsdtpti_(double* p, double* t, int* fi) {
  return VolumeDerivative(p, t, fi, "tfdvsdtpti_", taitdrhodt);
}
