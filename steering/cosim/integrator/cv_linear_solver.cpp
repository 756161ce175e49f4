// What the direct linear-solver modules share: the checks before attaching, the attachment to
// the integrator's slots, the lookup of a module's memory and the names of their flags.
#include <cstdlib>

#include "cv_internal.h"

namespace steering_cv {

// Checks that a direct linear solver can be attached, fills the integrator's solver slots with it,
// and later finds its memory and flag names. The attach check refuses a null or unallocated
// integrator, and the attachment then replaces operations and memory together. The free operation
// doubles as the module's identity: a lookup succeeds only when the one in the slot is the
// caller's own.
int CVCheckModuleAttach(void* cvode_mem, const char* module, const char* fname, int32_t n) {
  if (cvode_mem == nullptr) {
    CVProcessError(nullptr, -1, module, fname, "Integrator memory is NULL.");
    return -1;
  }
  auto* cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (!cv_mem->MallocDone) {
    CVProcessError(cv_mem, -3, module, fname, "Attempt to call before CVodeMalloc.");
    return -3;
  }
  N_Vector tmpl = cv_mem->tempv;
  if (tmpl->ops->nvgetarraypointer == nullptr || tmpl->ops->nvsetarraypointer == nullptr) {
    CVProcessError(cv_mem, -3, module, fname, "A required vector operation is not implemented.");
    return -3;
  }
  // The length is compared only when the vector can report one; without that operation just n < 1
  // is refused.
  if (n < 1 || (tmpl->ops->nvgetlength != nullptr && N_VGetLength(tmpl) != n)) {
    CVProcessError(cv_mem, -3, module, fname, "Illegal value for n.");
    return -3;
  }
  return 0;
}

void CVAttachModule(CVodeMem cv_mem, const CVModuleOps& ops, void* lmem) {
  // The old module has to be released while its own lmem is still in the slot.
  if (cv_mem->lfree != nullptr) cv_mem->lfree(cv_mem);
  cv_mem->linit = ops.init;
  cv_mem->lsetup = ops.setup;
  cv_mem->lsolve = ops.solve;
  cv_mem->lfree = ops.free;
  cv_mem->lmem = lmem;
  cv_mem->setupNonNull = ops.setup != nullptr;
  cv_mem->lsWrite = ops.write;
  cv_mem->lsRead = ops.read;
  cv_mem->lsSize = ops.size;
  cv_mem->lsCheck = ops.check;
}

void* CVModuleMemory(void* cvode_mem, CVLfreeFn owner, const char* module, const char* fname,
                     const char* missing, int* flag) {
  if (cvode_mem == nullptr) {
    CVProcessError(nullptr, -1, module, fname, "Integrator memory is NULL.");
    *flag = -1;
    return nullptr;
  }
  auto* cv_mem = static_cast<CVodeMem>(cvode_mem);
  // Another module's memory is not this one's.
  if (cv_mem->lmem == nullptr || cv_mem->lfree != owner) {
    CVProcessError(cv_mem, -2, module, fname, "%s", missing);
    *flag = -2;
    return nullptr;
  }
  *flag = 0;
  return cv_mem->lmem;
}

// The flag is negated to give the index, so -2 yields names[2]. The caller frees the result, which
// is null when malloc fails.
char* CVModuleFlagName(int flag, const char* const (&names)[7]) {
  auto* name = static_cast<char*>(std::malloc(30));
  if (name == nullptr) return nullptr;
  std::snprintf(name, 30, "%s", (flag <= 0 && flag >= -6) ? names[-flag] : "NONE");
  return name;
}

}  // namespace steering_cv
