// The thermal-hydraulic fluid transfer file a slave reads at start-up: the fluid records,
// their law texts, and the laws and splines rebuilt from them.
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "thermohydraulic.h"

namespace {

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// A law read from a text line: the text kept and a handle made for it.
bool LawOf(int mode, const char* text, int handle) {
  return mode != 2 || (text && text[0] && handle >= 0);
}

void Read(const std::string& base) {
  ReadThhFluidTransferFile(base.c_str(), 0, nullptr);
  const ThhProps* root = GetGlobalThhProps();
  FUZZ_CHECK(root && root->number_of_th_fluids >= 0 && root->number_of_th_fluids <= 100);
  for (int fi = 1; fi <= root->number_of_th_fluids; ++fi) {
    const th_fluid* f = &root->th_fluids[fi - 1];
    if (f->inuse != 1) continue;  // a gap below a higher index
    FUZZ_CHECK(std::memchr(f->title, '\0', sizeof f->title));
    FUZZ_CHECK(InRange(f->is_userd, 0, 3) && InRange(f->cav_mode, 0, 3) &&
               InRange(f->thh_mode, 0, 5) && InRange(f->inittemp, 0, 2) &&
               InRange(f->aer_model, 0, 3) && InRange(f->psat_law, 1, 2) &&
               InRange(f->aer_dyn_mode, 1, 2) && InRange(f->bdftype, 0, 3) &&
               InRange(f->cp_law_kind, 0, 1) && InRange(f->visc_kind, 0, 2) &&
               InRange(f->visc_mode, 0, 2) && InRange(f->lam_mode, 0, 2));
    // Any real but NaN travels.
    FUZZ_CHECK(!std::isnan(f->amb_temp) && !std::isnan(f->rho_liq0) && f->p_ref == f->p0 &&
               f->t_ref == f->t0);
    FUZZ_CHECK(LawOf(f->visc_mode, f->visc_str, f->visc_law));
    FUZZ_CHECK(LawOf(f->lam_mode, f->lam_str, f->lam_law));
    FUZZ_CHECK(f->cav_mode != 3 ||
               (f->pvaph2T_str && f->pvapl2T_str && f->pvaph_law >= 0 && f->pvapl_law >= 0));
    FUZZ_CHECK(f->aer_dyn_mode != 2 || (f->dynaera_law >= 0 && f->dyndiss_law >= 0));
    // Aeration with gas transport has no gamma spline.
    FUZZ_CHECK((f->aer_model >= 2 || f->gamma_spline >= 0) && f->isos_spline >= 0);
  }
}

}  // namespace

int FuzzFluidTransfer(const uint8_t* data, size_t size) {
  // The reader adds the extension to the base name of the run.
  std::string path = FuzzWriteFile("slave.thhdp", data, size);
  std::string base = path.substr(0, path.size() - std::strlen(".thhdp"));
  FuzzRun([&] { Read(base); });
  return 0;
}
