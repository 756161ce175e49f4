// One run of the packaged Quellmark unit, written to the file named by the first argument:
// the two outputs after every step, then the serialized state at the end, as raw bytes. To the
// standard output go the name of the OpenBLAS kernel in use, if the process has OpenBLAS, and
// on the next line the BLAS and LAPACK libraries loaded in the process. Run by
// quellmark_kernels_test with and without a BLAS of the host's.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_unit.h"
#include "nuv_cosim_slave.h"

namespace {

constexpr fmi2ValueReference kSteerAngle = NUV_ValueReference(NUV_VR_INPUT, 0);
constexpr fmi2ValueReference kRackForce = NUV_ValueReference(NUV_VR_INPUT, 1);
constexpr fmi2ValueReference kSteerTorque = NUV_ValueReference(NUV_VR_OUTPUT, 0);
constexpr fmi2ValueReference kRackPosition = NUV_ValueReference(NUV_VR_OUTPUT, 1);

// dl_iterate_phdr callback: appends the path of a loaded BLAS or LAPACK library.
int AddLinearAlgebraLibrary(dl_phdr_info* info, size_t, void* data) {
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name.find("blas") != std::string::npos || name.find("lapack") != std::string::npos) {
    std::string* libraries = static_cast<std::string*>(data);
    *libraries += (libraries->empty() ? "" : " ") + path;
  }
  return 0;
}

bool Fail(const char* what, const testmaster::TestMaster& master) {
  std::fprintf(stderr, "%s failed\n%s\n", what, master.LogText().c_str());
  return false;
}

// The wheel turned on a ramp towards the right stop with the rack pushed that way, so that
// the run passes the equation blocks of the contact and an event.
bool Run(std::vector<char>* out) {
  testmaster::FreshUnit unit("Quellmark");
  testmaster::TestMaster& m = unit.master;
  fmi2Component c = unit.Instantiate("kernels", false);
  if (!c) return Fail("fmi2Instantiate", m);
  if (m.SetupExperiment(c, 0.0) != fmi2OK || m.EnterInitialization(c) != fmi2OK ||
      m.SetReal(c, kRackForce, 1e5) != fmi2OK || m.ExitInitialization(c) != fmi2OK)
    return Fail("initialisation", m);
  constexpr double kStep = 2e-3, kRate = 10.0, kTarget = 5.937;
  constexpr int kSteps = 320;
  std::vector<double> values;
  for (int k = 0; k < kSteps; ++k) {
    const double t = k * kStep;
    const bool ramp = kRate * t < kTarget;
    const fmi2Integer order = 1;
    const fmi2Real slope = ramp ? kRate : 0.0;
    if (m.SetReal(c, kSteerAngle, ramp ? kRate * t : kTarget) != fmi2OK ||
        unit.fmi().fmi2SetRealInputDerivatives(c, &kSteerAngle, 1, &order, &slope) != fmi2OK ||
        m.DoStep(c, t, kStep) != fmi2OK)
      return Fail("step", m);
    double y[2];
    const fmi2ValueReference vr[2] = {kSteerTorque, kRackPosition};
    if (unit.fmi().fmi2GetReal(c, vr, 2, y) != fmi2OK) return Fail("fmi2GetReal", m);
    values.insert(values.end(), y, y + 2);
  }
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  if (unit.fmi().fmi2GetFMUstate(c, &state) != fmi2OK ||
      unit.fmi().fmi2SerializedFMUstateSize(c, state, &size) != fmi2OK)
    return Fail("fmi2GetFMUstate", m);
  const char* bytes = reinterpret_cast<const char*>(values.data());
  out->assign(bytes, bytes + values.size() * sizeof(double));
  const size_t at = out->size();
  out->resize(at + size);
  if (unit.fmi().fmi2SerializeFMUstate(c, state, out->data() + at, size) != fmi2OK ||
      unit.fmi().fmi2FreeFMUstate(c, &state) != fmi2OK)
    return Fail("fmi2SerializeFMUstate", m);
  // With the unit still loaded: the kernel of an OpenBLAS in the process, and every BLAS or
  // LAPACK library in it.
  using CoreName = char* (*)();
  auto core = reinterpret_cast<CoreName>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
  std::printf("%s\n", core ? core() : "");
  std::string libraries;
  dl_iterate_phdr(AddLinearAlgebraLibrary, &libraries);
  std::printf("%s\n", libraries.c_str());
  m.FreeInstance(c);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::vector<char> out;
  if (!Run(&out)) return 1;
  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
