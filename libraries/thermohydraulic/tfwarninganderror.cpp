// Reports on nodes, the registry's no-warnings flag, the placeholder functions of
// user-defined fluids of kind 1, the range check at a point and file names read from a
// line of a text file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "th_internal.h"

namespace {
// Prints messages that identify a node by its submodel or by its fluid, and ends the run for
// errors, subject to a flag in the fluid registry. It also supplies constant placeholder laws, a
// range check on a temporary node, and a reader that turns one line of text into a file name.
constexpr int kMoistAirWaterFluid = 203;
constexpr int kFileNameLine = 2048;
}  // namespace

ThhProps* GetThhFluidRoot() {
  return static_cast<ThhProps*>(*KorGetPropertySlot(KorGetPropertyIndex("THH_Fluid")));
}

void tfnodemessage(ThhNode* node, int is_warning, const char* text) {
  ThhProps* root = GetThhFluidRoot();
  // The flag is tested before the kind, so when set it also suppresses errors and their stop.
  // Without a registry, messages are printed.
  if (root && root->no_warnings) return;
  const char* kind = is_warning ? "Warning" : "Error";
  KorFprintf(stderr, "%s", text);
  // Temporary nodes and those registered without a name have a blank submodel.
  if (node->submodel[0] == '\0') {
    if (node->fi == kMoistAirWaterFluid)
      KorFprintf(stderr, "\n%s in liquid water of Environmental Moist Air\n", kind);
    else
      KorFprintf(stderr, "\n%s in Thermal Hydraulic fluid %d\n", kind, node->fi);
  } else {
    KorFprintf(stderr, "%s in %s instance %d\n", kind, node->submodel, node->instance);
  }
  if (!is_warning) KorExit(1);
}

void tfnodeerror(ThhNode* node, const char* text) { tfnodemessage(node, 0, text); }
void tfnodewarning(ThhNode* node, const char* text) { tfnodemessage(node, 1, text); }

int tfgetnowarnings() {
  ThhProps* root = GetThhFluidRoot();
  return root ? root->no_warnings : 0;
}

void tfsetnowarnings(int value) {
  // Creates the registry if needed, since the next line uses the root without a test.
  InitGlobalThhPropsIfNecessary();
  GetThhFluidRoot()->no_warnings = value;
}

double tfuser_rho(double*, double*, int*) { return 1.0; }
double tfuser_mu(double*, double*, int*) { return 1.0; }
double tfuser_cp(double*, double*, int*) { return 1.0; }
double tfuser_lam(double*, double*, int*) { return 1.0; }
double tfuser_alpha(double*, double*, int*) { return 1.0; }
double tfuser_h(double*, double*, int*) { return 1.0; }
double tfuser_s(double*, double*, int*) { return 1.0; }
double tfuser_any(void*) { return 1.0; }

void tfcheckrangepti_(double* p, double* t, int* fi) {
  ThAtPoint(p, t, fi, [](ThhNode* node) {
    tfcheckrange(node);
    // ThAtPoint expects a double; this one is discarded.
    return 0.0;
  });
}

// Returns a newly allocated string that the caller must free. A failed read gives an empty name,
// and a line beyond 2047 characters is cut, its rest staying in the file.
char* GetFileNameFromText(FILE* file, void*) {
  char line[kFileNameLine];
  if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
  char* expanded = nullptr;
  ExpandEnvVarInPath(line, &expanded);
  const char* name = expanded ? expanded : line;
  char* result = nullptr;
  // An empty name stays empty: "../" alone is a directory, not the file asked for.
  const std::string above = std::string("../") + name;
  // The parent directory is tried only when the name itself is not found: "oil.txt" becomes
  // "../oil.txt" if just that exists, and stays unchanged if neither does.
  if (name[0] && StatPath(name, nullptr) != 0 && StatPath(above.c_str(), nullptr) == 0)
    result = KorStrdup(above.c_str(), "GetFileNameFromText");
  else
    result = KorStrdup(name, "GetFileNameFromText");
  // Freed only after the copy, because name may point into this buffer.
  std::free(expanded);
  return result;
}
