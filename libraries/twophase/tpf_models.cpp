// The model slots of the two-phase library. A module joins the library by filling its
// entries in MakeModels; the dispatchers reach every model through this table.
#include "tpf_models.h"

#include "tpf_mbwr.h"

namespace {

TpfModels MakeModels() {
  TpfModels m{};

  TpfStateOps& mbwr = m.state[TPF_EOS_MBWR];
  mbwr.takesVolume = 0;
  mbwr.p = mbwr_p;
  mbwr.dpdv = mbwr_dpdv;
  mbwr.dpdt = mbwr_dpdt;
  mbwr.dudv = mbwr_dudv;
  mbwr.cv = mbwr_cv_res;
  mbwr.u = mbwr_u_res;
  mbwr.h = mbwr_h_dep;
  mbwr.s = mbwr_s_res;
  mbwr.a = mbwr_a_res;
  mbwr.minusA = mbwr_minus_a;

  // The simple fluid takes the specific volume.
  m.state[TPF_EOS_SIMPLE].takesVolume = 1;

  return m;
}

}  // namespace

TpfModels tpf_models = MakeModels();
