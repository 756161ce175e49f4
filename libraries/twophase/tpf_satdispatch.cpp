// Saturation and inversion dispatch: saturated states at a temperature, pressure, enthalpy
// or overall density, mixtures at a given quality, specific volume from (p, T) and
// temperature from (p, rho), by the equation-of-state kind of the slot's first EOS record.
// The MBWR, simple-fluid and Peng-Robinson modules deliver specific volumes, the Helmholtz
// kinds densities; every pair is vapour first.
#include "korcore.h"
#include "tpf_mbwr.h"
#include "tpf_models.h"
#include "twophase.h"

namespace {

// What the functions below need to know of a slot, looked up afresh on each call. The pointers
// refer to the library's records and own nothing; model points into the EOS record itself, while e
// is a copy whose address is handed to the modules and stays valid only as long as the local Fluid
// does.
struct Fluid {
  const TpfFluidRecord* fluid;
  const TpfEosRecord* eos;
  int e;
  int kind;
  const int* model;
};

// The slot must have a fluid record whose firstEos leads to an EOS record, because both are
// dereferenced here without a test. The braces fill Fluid by position, so the order must follow
// its fields.
Fluid FluidOf(const int* slot) {
  const TpfFluidRecord* f = tpf_get_fluid(*slot);
  const TpfEosRecord* r = tpf_get_eos(f->firstEos);
  return {f, r, f->firstEos, r->eosKind, &r->eosModel};
}

// These return references, so each call reads the function table as it stands at that moment. Call
// sites pass the entry with its name through TpfNeed; the MBWR functions are called directly
// instead.
const TpfHelmholtzSatOps& Helm() { return tpf_models.helmholtz; }
const TpfHelmholtzSatOps& Mix() { return tpf_models.mixture; }
const TpfPengRobinsonSatOps& Pr() { return tpf_models.pengRobinson; }
const TpfSimpleSatOps& Simple() { return tpf_models.simple; }

// Reciprocal of a saturated value, keeping the -1 of a missing liquid phase.
double Flip(double x) { return x == -1 ? -1 : 1 / x; }

// Quality from the saturated densities.
double QualityOfDensities(double rho, double rhoV, double rhoL) {
  // This is (v - vL) / (vV - vL) rewritten for densities. With rhoL = 1000, rhoV = 10 and rho = 20
  // it gives 980 / 990 * 10 / 20 = 0.495, the same as (0.05 - 0.001) / (0.1 - 0.001). The result
  // is not clamped: rho above rhoL gives a negative value and rho below rhoV one above 1.
  return (rhoL - rho) / (rhoL - rhoV) * rhoV / rho;
}

// Saturation of the simple fluid at p with densities; the result is dp/dT.
double SimpleSatDensities(const Fluid& f, const double* p, double* rhoV, double* rhoL, double* T) {
  // The module fills volumes, so they are taken into locals and inverted afterwards; T is written
  // by the module directly.
  double vV, vL;
  const double slope = TpfNeed(Simple().satP, "simple_sat_p")(p, &vV, &vL, T, f.model);
  *rhoV = Flip(vV);
  *rhoL = Flip(vL);
  return slope;
}

// Saturated volumes and temperature at p, as tpf_rho_px_ and the mixtures at a quality use
// them; withQuality passes x to the Helmholtz saturation at (p, x).
void SatVolumesAtP(const Fluid& f, const double* p, const double* x, bool withQuality, double* vV,
                   double* vL, double* T) {
  // Only the Helmholtz branch looks at x and withQuality; the other kinds depend on p alone.
  // Helmholtz densities are inverted so that callers get volumes whatever the kind.
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_p(p, vV, vL, T, f.model, &f.e);
      return;
    case TPF_EOS_SIMPLE:
      TpfNeed(Simple().satP, "simple_sat_p")(p, vV, vL, T, f.model);
      return;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      double rhoV, rhoL;
      if (withQuality)
        TpfNeed(Helm().satPx, "helmholtz_sat_px_")(p, x, &rhoV, &rhoL, T, f.model, &f.e);
      else
        TpfNeed(Helm().satP, "helmholtz_sat_p_")(p, &rhoV, &rhoL, T, f.model, &f.e);
      *vV = Flip(rhoV);
      *vL = Flip(rhoL);
      return;
    }
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().satP, "peng_robinson_sat_p_")(p, vV, vL, T, &f.e);
      return;
    // An unknown kind gives zeros, which tpf_rho_px_ relies on to recognise that there is no
    // saturation.
    default:
      *vV = *vL = *T = 0;
  }
}

// Saturated volumes and pressure at (T, x) for tpf_h_tx_.
void SatVolumesAtTx(const Fluid& f, const double* T, const double* x, double* vV, double* vL,
                    double* p) {
  // Counterpart of SatVolumesAtP with T given and p returned. The simple fluid has no use for x,
  // so it is solved from T alone.
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_tx(T, x, vV, vL, p, f.model, &f.e);
      return;
    case TPF_EOS_SIMPLE:
      TpfNeed(Simple().satT, "simple_sat_t")(T, vV, vL, p, f.model);
      return;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      // Both tables have the same type, so the mixture kind differs only in which one supplies the
      // function.
      const TpfHelmholtzSatOps& ops = f.kind == TPF_EOS_HELMHOLTZ ? Helm() : Mix();
      double rhoV, rhoL;
      TpfNeed(ops.satTx, "helmholtz_sat_tx_")(T, x, &rhoV, &rhoL, p, f.model, &f.e);
      *vV = Flip(rhoV);
      *vL = Flip(rhoL);
      return;
    }
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().satTx, "peng_robinson_sat_tx_")(T, x, vV, vL, p, &f.e);
      return;
    default:
      *vV = *vL = *p = 0;
  }
}

// The volume of a mixture at quality x from the saturated volumes (tpf_v_px_).
double VolumeAtQuality(double x, double vV, double vL) {
  // This test has to come first: a missing liquid phase is marked by -1, and with x below 0 the
  // next line would return that marker as a volume.
  if (vL <= 0) return vV;
  if (x < 0) return vL;
  if (x > 1) return vV;
  // Volume per mass mixes linearly in x, which density does not. With vL = 0.001, vV = 0.1 and x =
  // 0.25 the result is 0.001 + 0.25 * 0.099 = 0.02575.
  return vL + x * (vV - vL);
}

}  // namespace

// Returns the slope dp/dT of the saturation line at p and fills the saturated volumes and
// temperature as a by-product.
double tpf_dpdtsat_(const double* p, double* vV, double* vL, double* Tsat, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_sat_at_p(p, vV, vL, Tsat, f.model, &f.e);
    case TPF_EOS_SIMPLE:
      return TpfNeed(Simple().satP, "simple_sat_p")(p, vV, vL, Tsat, f.model);
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      double rhoV, rhoL, slope = 0;
      // The order matters: this call finds Tsat and rhoL, which the slope function on the next
      // line takes as its inputs.
      TpfNeed(Helm().satP, "helmholtz_sat_p_")(p, &rhoV, &rhoL, Tsat, f.model, &f.e);
      TpfNeed(Helm().dpdtSat, "helmholtz_dpdtsat_")(Tsat, &rhoL, &slope, f.model, &f.e);
      *vV = Flip(rhoV);
      *vL = Flip(rhoL);
      return slope;
    }
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().dpdtSat, "peng_robinson_dpdtsat_")(p, vV, vL, Tsat, &f.e);
    default:
      *vV = *vL = *Tsat = 0;
      return 0;
  }
}

// Same as tpf_dpdtsat_ but with densities, so the Helmholtz results go straight into the caller's
// variables and no reciprocal is needed.
double tpf_dpdtsat_2_(const double* p, double* rhoV, double* rhoL, double* Tsat, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_sat_at_p_rho(p, rhoV, rhoL, Tsat, f.model, &f.e);
    case TPF_EOS_SIMPLE:
      return SimpleSatDensities(f, p, rhoV, rhoL, Tsat);
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      // Only a message: the calculation goes on for a fluid with several components and still
      // returns a slope.
      if (f.eos->componentCount > 1)
        KorFprintf(stderr,
                   "\nWarning (_DEBUG mode): tpf_dpdtsat_2_ should not be called for mixtures "
                   "(fluid index = %d)!\n",
                   *slot);
      double slope = 0;
      TpfNeed(Helm().satP, "helmholtz_sat_p_")(p, rhoV, rhoL, Tsat, f.model, &f.e);
      TpfNeed(Helm().dpdtSat, "helmholtz_dpdtsat_")(Tsat, rhoL, &slope, f.model, &f.e);
      return slope;
    }
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().dpdtSat2, "peng_robinson_dpdtsat_2_")(p, rhoV, rhoL, Tsat, &f.e);
    default:
      *rhoV = *rhoL = *Tsat = 0;
      return 0;
  }
}

// Finds the saturated densities, pressure and quality for an overall density at T. Volume-based
// kinds work on 1 / rho and share the conversion at the end; the Helmholtz kinds leave early.
void tpf_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL, double* p,
                   double* x, const int* slot) {
  const Fluid f = FluidOf(slot);
  const double v = 1 / *rho;
  double vV = 0, vL = 0;
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_tv(T, &v, &vV, &vL, p, x, f.model, &f.e);
      break;
    case TPF_EOS_SIMPLE:
      // Saturation here depends on T alone, so the quality is worked out afterwards from the
      // overall volume.
      TpfNeed(Simple().satT, "simple_sat_t")(T, &vV, &vL, p, f.model);
      *x = (v - vL) / (vV - vL);
      break;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      const TpfHelmholtzSatOps& ops = f.kind == TPF_EOS_HELMHOLTZ ? Helm() : Mix();
      TpfNeed(ops.satTrho, "helmholtz_sat_trho_")(T, rho, rhoV, rhoL, p, f.model, &f.e);
      *x = QualityOfDensities(*rho, *rhoV, *rhoL);
      // The densities are already in place. Going on to the common ending would overwrite them
      // with the reciprocals of vV and vL, which are still 0 in this branch.
      return;
    }
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().satTv, "peng_robinson_sat_tv_")(T, &v, &vV, &vL, p, x, &f.e);
      break;
    default:
      *rhoV = *rhoL = *p = *x = 0;
      return;
  }
  *rhoV = Flip(vV);
  *rhoL = Flip(vL);
}

// Saturated densities and pressure at (T, x). As in tpf_sat_trho_, the Helmholtz branch writes
// densities directly and must return before the reciprocals are taken.
void tpf_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                 const int* slot) {
  const Fluid f = FluidOf(slot);
  double vV = 0, vL = 0;
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_tx(T, x, &vV, &vL, p, f.model, &f.e);
      break;
    case TPF_EOS_SIMPLE:
      TpfNeed(Simple().satT, "simple_sat_t")(T, &vV, &vL, p, f.model);
      break;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX:
      TpfNeed(Helm().satTx, "helmholtz_sat_tx_")(T, x, rhoV, rhoL, p, f.model, &f.e);
      return;
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().satTx, "peng_robinson_sat_tx_")(T, x, &vV, &vL, p, &f.e);
      break;
    default:
      *rhoV = *rhoL = *p = 0;
      return;
  }
  *rhoV = Flip(vV);
  *rhoL = Flip(vL);
}

// Saturation at T with no quality given, delivered as volumes; tpf_sat_t_2_ builds on it for the
// volume-based kinds.
void tpf_sat_t_(const double* T, double* vV, double* vL, double* p, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_t(T, vV, vL, p, f.model, &f.e);
      return;
    case TPF_EOS_SIMPLE:
      TpfNeed(Simple().satT, "simple_sat_t")(T, vV, vL, p, f.model);
      return;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      double rhoV, rhoL;
      TpfNeed(Helm().satT, "helmholtz_sat_t_")(T, &rhoV, &rhoL, p, f.model, &f.e);
      *vV = Flip(rhoV);
      *vL = Flip(rhoL);
      return;
    }
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().satT, "peng_robinson_sat_t_")(T, vV, vL, p, &f.e);
      return;
    default:
      *vV = *vL = *p = 0;
  }
}

void tpf_sat_t_2_(const double* T, double* rhoV, double* rhoL, double* p, const int* slot) {
  const Fluid f = FluidOf(slot);
  // Handled apart because these modules already deliver densities; going through tpf_sat_t_ would
  // invert them twice and could cost the last digits.
  if (f.kind == TPF_EOS_HELMHOLTZ || f.kind == TPF_EOS_HELMHOLTZ_MIX) {
    TpfNeed(Helm().satT, "helmholtz_sat_t_")(T, rhoV, rhoL, p, f.model, &f.e);
    return;
  }
  double vV, vL;
  tpf_sat_t_(T, &vV, &vL, p, slot);
  // Both volumes are 0 when the kind is unknown. Flip would turn them into infinities, so zeros
  // are passed on; p has already been set to 0 by tpf_sat_t_.
  if (vV == 0 && vL == 0) {
    *rhoV = *rhoL = 0;
    return;
  }
  *rhoV = Flip(vV);
  *rhoL = Flip(vL);
}

// Only the Helmholtz kinds use rho to find the saturated state; for the others it follows from p,
// and rho enters only in the quality computed after the switch.
void tpf_sat_prho_(const double* p, const double* rho, double* rhoV, double* rhoL, double* T,
                   double* x, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_p_rho(p, rhoV, rhoL, T, f.model, &f.e);
      break;
    case TPF_EOS_SIMPLE:
      SimpleSatDensities(f, p, rhoV, rhoL, T);
      break;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX:
      TpfNeed(Helm().satPrho, "helmholtz_sat_prho_")(p, rho, rhoV, rhoL, T, f.model, &f.e);
      break;
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().dpdtSat2, "peng_robinson_dpdtsat_2_")(p, rhoV, rhoL, T, &f.e);
      break;
    default:
      *rhoV = *rhoL = *T = *x = 0;
      return;
  }
  *x = QualityOfDensities(*rho, *rhoV, *rhoL);
}

// Only the Helmholtz kinds use h. For the others the saturated state depends on p alone, and the
// dp/dT that these functions also return is dropped.
void tpf_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL, double* T,
                 const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      mbwr_sat_at_p_rho(p, rhoV, rhoL, T, f.model, &f.e);
      return;
    case TPF_EOS_SIMPLE:
      SimpleSatDensities(f, p, rhoV, rhoL, T);
      return;
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX: {
      const TpfHelmholtzSatOps& ops = f.kind == TPF_EOS_HELMHOLTZ ? Helm() : Mix();
      // Callers give enthalpy with the fluid's offset included, while the module is passed the
      // value without it: with an offset of 200000, h = 450000 goes in as 250000.
      const double hRaw = *h - f.fluid->hOffset;
      TpfNeed(ops.satPh, "helmholtz_sat_ph_")(p, &hRaw, rhoV, rhoL, T, f.model, &f.e);
      return;
    }
    case TPF_EOS_PENG_ROBINSON:
      TpfNeed(Pr().dpdtSat2, "peng_robinson_dpdtsat_2_")(p, rhoV, rhoL, T, &f.e);
      return;
    default:
      *rhoV = *rhoL = *T = 0;
  }
}

double tpf_rho_px_(const double* p, const double* x, double* rho, double* T, int* flag,
                   const int* slot) {
  const Fluid f = FluidOf(slot);
  double vV, vL;
  SatVolumesAtP(f, p, x, false, &vV, &vL, T);
  *flag = 0;
  // x is used as given, so a value outside 0 to 1 extrapolates the line through the two volumes,
  // unlike VolumeAtQuality, which stops at the saturated ones.
  const double v = vL + *x * (vV - vL);
  // A kind without saturation has both volumes 0: no density exists there.
  *rho = v == 0 ? 0 : 1 / v;
  return *rho;
}

// Differs from tpf_rho_px_ in passing x on to the Helmholtz saturation and in limiting the result
// to the range between the saturated volumes.
void tpf_v_px_(const double* p, const double* x, double* v, double* T, const int* slot) {
  const Fluid f = FluidOf(slot);
  double vV, vL;
  SatVolumesAtP(f, p, x, true, &vV, &vL, T);
  *v = VolumeAtQuality(*x, vV, vL);
}

// Enthalpy as u + p * v at pressure p and quality x, also giving density and temperature. The
// unnamed argument is not used.
double tpf_h_px_(const double* p, const double* x, double* rho, double* T, const double*,
                 const int* slot) {
  const Fluid f = FluidOf(slot);
  double vV, vL, Tsat;
  SatVolumesAtP(f, p, x, true, &vV, &vL, &Tsat);
  const double v = VolumeAtQuality(*x, vV, vL);
  double h;
  // Inside the two-phase range the energies of the two phases are mixed by x. Otherwise v is
  // already a single saturated volume, so x = -0.1 with a liquid present gives the enthalpy of
  // saturated liquid and not an extrapolated one.
  if (*x >= 0 && *x <= 1 && vL > 0) {
    const double uV = tpf_u_(&vV, &Tsat, slot), uL = tpf_u_(&vL, &Tsat, slot);
    h = uL + *x * (uV - uL) + *p * v;
  } else {
    h = tpf_u_(&v, &Tsat, slot) + *p * v;
  }
  *rho = 1 / v;
  *T = Tsat;
  return h;
}

double tpf_h_tx_(const double* T, const double* x, const double*, const int* slot) {
  const Fluid f = FluidOf(slot);
  double vV, vL, p;
  SatVolumesAtTx(f, T, x, &vV, &vL, &p);
  // u0 + equation-of-state part + offset at each phase: the offset and u0 cancel in the
  // difference and are added once.
  const double uV = tpf_u_(&vV, T, slot) - f.fluid->hOffset;
  const double uL = tpf_u_(&vL, T, slot) - f.fluid->hOffset;
  // The p * v term uses the volume mixed by the same x as the energy. x is not limited here.
  return uL + *x * (uV - uL) + p * (vL + *x * (vV - vL)) + f.fluid->hOffset;
}

void tpf_hsat_tx_(const double* T, const double* x, double* hV, double* hL, const int* slot) {
  double rhoV, rhoL, p, uV, uL;
  // The densities must be known first: tpf_usat_ takes them as input, and so do the p / rho terms
  // that turn energy into enthalpy.
  tpf_sat_tx_(T, x, &rhoV, &rhoL, &p, slot);
  tpf_usat_(T, &rhoV, &rhoL, &uV, &uL, slot);
  *hV = uV + p / rhoV;
  *hL = uL + p / rhoL;
}

// The two densities are independent of each other and share only T, so their order matters only in
// that uA belongs to rhoA and uB to rhoB.
void tpf_usat_(const double* T, const double* rhoA, const double* rhoB, double* uA, double* uB,
               const int* slot) {
  *uA = tpf_u_2_(rhoA, T, slot);
  *uB = tpf_u_2_(rhoB, T, slot);
}

void tpf_ph_trho_(const double* T, const double* rho, double* p, double* h, const int* slot) {
  const double v = 1 / *rho;
  double rhoV = 0, rhoL = 0, psat = 0, x = 0;
  tpf_sat_trho_(T, rho, &rhoV, &rhoL, &psat, &x, slot);
  const double vV = Flip(rhoV), vL = Flip(rhoL);
  // Without a liquid phase rhoL is -1, and Flip keeps it so; the state is then treated as a single
  // phase at the end of the function.
  if (vL > 0) {
    // Close to the liquid line the pressure comes from the equation of state instead of being set
    // to psat, and it is not allowed below psat. At x = 0.005 that pressure goes with the mixed
    // energies further down; at x <= 0 the state is all liquid and the energy is taken at v
    // itself.
    if (x < 0.01) {
      *p = tpf_p_(&v, T, slot);
      if (*p < psat) *p = psat;
      if (x <= 0) {
        *h = tpf_u_(&v, T, slot) + *p * v;
        return;
      }
    } else if (x > 0.99) {
      *p = tpf_p_(&v, T, slot);
      // Mirror image of the liquid side: vapour at this temperature cannot have a pressure above
      // psat, so psat is the upper limit here.
      if (*p > psat) *p = psat;
      if (x >= 1) {
        *h = tpf_u_(&v, T, slot) + *p * v;
        return;
      }
    } else {
      *p = psat;
    }
    // Reached for 0 < x < 1 only, as both single-phase cases have returned. The energy is mixed
    // between the saturated phases, while the overall v goes with the pressure chosen above.
    const double uV = tpf_u_(&vV, T, slot), uL = tpf_u_(&vL, T, slot);
    *h = uL + x * (uV - uL) + *p * v;
    return;
  }
  *p = tpf_p_(&v, T, slot);
  *h = tpf_u_(&v, T, slot) + *p * v;
}

// Returns the pressure at (v, T) and stores the saturation pressure in psat. Volume is the input,
// but the Helmholtz and Peng-Robinson functions take density, hence the reciprocal.
double tpf_p2ph_(double* psat, const double* v, const double* T, const int* slot) {
  const Fluid f = FluidOf(slot);
  const double rho = 1 / *v;
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_p_two_phase(psat, v, T, f.model, &f.e);
    case TPF_EOS_SIMPLE: {
      double vV, vL;
      // Called only to fill psat; the two volumes are discarded, and the returned pressure comes
      // from tpf_p_.
      TpfNeed(Simple().satT, "simple_sat_t")(T, &vV, &vL, psat, f.model);
      return tpf_p_(v, T, slot);
    }
    case TPF_EOS_HELMHOLTZ:
      return TpfNeed(Helm().p2ph, "helmholtz_p2ph_")(&rho, T, psat, f.model, &f.e);
    case TPF_EOS_HELMHOLTZ_MIX:
      return TpfNeed(Mix().p2ph, "cpexp_helmholtz_p2ph_")(&rho, T, psat, f.model, &f.e);
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().p2ph, "peng_robinson_p2ph_")(&rho, T, psat, &f.e);
    default:
      *psat = 0;
      return 0;
  }
}

double tpf_pt_to_v_(const double* p, const double* T, int* phase, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_pt_to_v(p, T, f.model, phase, &f.e);
    case TPF_EOS_SIMPLE: {
      // The module wants somewhere to store a flag that this interface does not offer, so it goes
      // into a local and is dropped. tpf_pt_to_v2_ passes the caller's crossed in that place.
      int flag = 0;
      const double v = TpfNeed(Simple().ptToV, "simple_pt_to_v")(p, T, phase, &flag, f.model);
      *phase = 0;
      return v;
    }
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX:
      return TpfNeed(Helm().ptToV, "helmholtz_pt_to_v_")(p, T, f.model, phase, &f.e);
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().ptToV, "peng_robinson_pt_to_v_")(p, T, phase, &f.e);
    default:
      // A volume of 0 marks an unknown kind; phase is left untouched in that case.
      return 0;
  }
}

// Variant of tpf_pt_to_v_ with a second output, crossed. For the simple fluid, phase keeps what
// the module stored, whereas tpf_pt_to_v_ sets it to 0.
double tpf_pt_to_v2_(const double* p, const double* T, int* phase, int* crossed, const int* slot) {
  const Fluid f = FluidOf(slot);
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_pt_to_v2(p, T, phase, crossed, f.model, &f.e);
    case TPF_EOS_SIMPLE:
      return TpfNeed(Simple().ptToV, "simple_pt_to_v")(p, T, phase, crossed, f.model);
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_HELMHOLTZ_MIX:
      return TpfNeed(Helm().ptToV2, "helmholtz_pt_to_v2_")(p, T, phase, crossed, f.model, &f.e);
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().ptToV2, "peng_robinson_pt_to_v2_")(p, T, phase, crossed, &f.e);
    default:
      return 0;
  }
}

double tpf_prho_to_t_(const double* p, const double* rho, const double* Tstart, const int* flag,
                      int* passes, const int* slot) {
  const Fluid f = FluidOf(slot);
  // Stays 0 for an unknown kind, so 0 K is the sign that no temperature was found.
  double T = 0;
  switch (f.kind) {
    case TPF_EOS_MBWR:
      T = mbwr_prho_to_t(p, rho, Tstart, flag, passes, f.model, &f.e);
      break;
    case TPF_EOS_SIMPLE: {
      const double v = 1 / *rho;
      // The module takes T by address, so it starts from a copy and the caller's Tstart is not
      // changed.
      T = *Tstart;
      TpfNeed(Simple().temp, "simple_temp")(p, &v, &T, flag, f.model);
      break;
    }
    case TPF_EOS_HELMHOLTZ:
      T = TpfNeed(Helm().pvToT, "helmholtz_pv_to_t_")(p, rho, Tstart, flag, passes, f.model, &f.e);
      break;
    case TPF_EOS_HELMHOLTZ_MIX:
      T = TpfNeed(Mix().pvToT, "cpexp_helmholtz_pv_to_t_")(p, rho, Tstart, flag, passes, f.model,
                                                           &f.e);
      break;
    case TPF_EOS_PENG_ROBINSON:
      T = TpfNeed(Pr().pvToT, "peng_robinson_pv_to_t_")(p, rho, Tstart, flag, passes, &f.e);
      break;
    default:
      break;
  }
  *passes = 0;
  return T;
}

double tpf_temp_(const double* p, const double* rho, const double* Tstart, const int* slot) {
  const Fluid f = FluidOf(slot);
  // Needed only as an argument for the modules; its value is not passed on to the caller.
  int passes = 0;
  switch (f.kind) {
    case TPF_EOS_MBWR:
      return mbwr_prho_to_t2(p, rho, Tstart, &passes, f.model, &f.e);
    case TPF_EOS_SIMPLE: {
      const double v = 1 / *rho;
      // This interface has no flag argument, so the simple fluid is called with a fixed 1, where
      // tpf_prho_to_t_ forwards the caller's flag.
      const int flag = 1;
      double T = *Tstart;
      return TpfNeed(Simple().temp, "simple_temp")(p, &v, &T, &flag, f.model);
    }
    case TPF_EOS_HELMHOLTZ:
      return TpfNeed(Helm().temp, "helmholtz_temp_")(p, rho, Tstart, &passes, f.model, &f.e);
    case TPF_EOS_HELMHOLTZ_MIX:
      return TpfNeed(Mix().temp, "cpexp_helmholtz_temp_")(p, rho, Tstart, &passes, f.model, &f.e);
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(Pr().temp, "peng_robinson_temp_")(p, rho, Tstart, &passes, &f.e);
    default:
      return 0;
  }
}
