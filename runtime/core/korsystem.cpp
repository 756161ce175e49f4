/*
 * Builds, resets and destroys the record of one model instance, and keeps the pointer to the
 * current one. Creation sizes the arrays from four counts and installs default function slots;
 * reset clears arrays in those same sizes without reallocating; destruction goes through a release
 * slot where another library may own the layout. Lookups such as IsFixedVariable and GetStateIndex
 * work on the current pointer, so SetGlobalSystem must come before them, and a null pointer there
 * stops the run. SaveSystemVariables stores the copy that SystemVariablesChanged later compares
 * with.
 */
#include "korsystem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "autolinearrecord.h"
#include "discon.h"
#include "disclog.h"
#include "filenames.h"
#include "global_param.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korresults.h"
#include "perffile.h"
#include "properties.h"
#include "realtime.h"
#include "runflags.h"
#include "runstats.h"
#include "simoptions.h"

// Does not own the record: FreeGlobalSystem leaves this pointer alone, so whoever frees the
// current system must also set it to null.
GlobalSystem* korCurrentSystem = nullptr;  // PLX_VQ_GlobalSystem

namespace {

// Both extents are used by InitGlobalSystem to allocate and by ResetGlobalSystem to clear; a size
// changed in only one place would make the reset overrun the block.
constexpr int kExplicitWorkBlocks = 13;
constexpr int kImplicitWorkExtra = 21;

// The count is 64-bit so that products survive: 13 blocks of 200,000,000 states is 2.6e9, beyond a
// 32-bit int.
template <class T>
T* AllocateZeroed(int64_t count) {
  return static_cast<T*>(KorCalloc(static_cast<size_t>(count), sizeof(T), "InitGlobalSystem"));
}

// Used only while InitGlobalSystem is still building. The registry call takes the system pointer,
// so it must run before the record is freed.
struct SystemDeleter {
  void operator()(GlobalSystem* system) const {
    DiscardAtEndRegistry(system);
    FreeGlobalSystem(system);
  }
};

}  // namespace

// Creates the record on the first call and hands back the same one afterwards, so repeated calls
// neither leak nor lose its contents.
AutoLinearAnalysis* CreateAutoLinearAnalysis(GlobalSystem* system) {
  KorCheckSystem(system, "CreateAutoLinearAnalysis");
  if (!system->autoLinearAnalysis)
    system->autoLinearAnalysis = static_cast<AutoLinearAnalysis*>(
        KorCalloc(1, sizeof(AutoLinearAnalysis), "CreateAutoLinearAnalysis"));
  return system->autoLinearAnalysis;
}

// Returns a record the caller owns and must release with FreeGlobalSystem. Sizes are checked
// before anything is allocated: 5 states with 3 unknowns, for example, is refused.
GlobalSystem* InitGlobalSystem(int nStates, int nVars, int nUnknowns, int nDiscrete) {
  // Negative sizes would be taken as huge allocations, and fewer unknowns than states
  // would leave the states' arrays short.
  if (nStates < 0 || nVars < 0 || nUnknowns < nStates || nDiscrete < 0) {
    KorFprintf(stderr,
               "\n\nInvalid sizes in InitGlobalSystem: %d states, %d variables, %d unknowns, "
               "%d discrete states\n",
               nStates, nVars, nUnknowns, nDiscrete);
    KorFprintf(stderr, "Terminating program\n");
    KorExit(1);
  }
  // A stop below unwinds through the holder, which frees what was built so far.
  std::unique_ptr<GlobalSystem, SystemDeleter> holder(
      static_cast<GlobalSystem*>(KorCalloc(1, sizeof(GlobalSystem), "InitGlobalSystem")));
  GlobalSystem* system = holder.get();

  KorFprintf(stdout, "Instantiating a system with %d unknowns.\n", nUnknowns);
  system->firstCall = 1;
  system->time = -1e30;
  system->integrationEndTime = 1e30;
  system->nStates = nStates;
  system->nVars = nVars;
  system->nUnknowns = nUnknowns;

  system->y = AllocateZeroed<double>(nUnknowns);
  system->stepControlCounts = AllocateZeroed<int32_t>(nUnknowns);
  system->stepControlCountsWritten = AllocateZeroed<int32_t>(nUnknowns);
  system->ydot = AllocateZeroed<double>(nUnknowns);
  system->v = AllocateZeroed<double>(nVars);
  system->vPrevious = AllocateZeroed<double>(nVars);
  // With no discrete states the array stays null and nDiscrete stays 0 from the zeroed allocation.
  if (nDiscrete > 0) {
    system->nDiscrete = nDiscrete;
    system->discrete = AllocateZeroed<double>(nDiscrete);
  }
  // Equal counts mean an explicit model, so exactly one of the two work arrays exists. With 4
  // states and 4 unknowns it is 52 doubles; with 4 states and 6 unknowns it is 27 integers.
  if (nStates == nUnknowns)
    system->explicitWork = AllocateZeroed<double>(int64_t{kExplicitWorkBlocks} * nStates);
  else
    system->implicitWork = AllocateZeroed<int32_t>(int64_t{nUnknowns} + kImplicitWorkExtra);

  system->simOptions = CreateSImOptions();
  system->filenames = NewFileNames();
  system->gps = CreateKORGlobalParams();
  system->runFlags = CreateKORRunFlags();

  system->outputCallSlot = KorOutputCall;
  system->resultsRecordSlot = WriteResultsRecord;
  system->newResultsOutputSlot = NewResultsOutput;
  system->openResultsSlot = OpenResultsFile;
  system->closeResultsSlot = CloseResultsFile;
  system->slaveResultsSlot = KORResOutputResultsSlave;
  system->flushSlaveResultsSlot = FlushResultsSlave;
  // Until the export layer installs its own, a fatal stop unwinds to the guard directly.
  system->exitSlot = KorLeaveToGuard;

  // Slot 0 of the table points to a separately allocated int with the capacity, which is why
  // FreeGlobalSystem frees that slot before the table.
  system->properties = AllocateZeroed<void*>(KOR_PROPERTY_CAPACITY);
  auto* capacity = static_cast<int*>(KorMalloc(sizeof(int), "InitGlobalSystem"));
  *capacity = KOR_PROPERTY_CAPACITY;
  system->properties[0] = capacity;

  // The end-of-run registry exists from creation on.
  KorInstallAtEndOnSystem(system, 0, nullptr, 0, nullptr);
  system->discontinuity = InitDiscontinuityState(system);
  system->realTimeClock = InitRealTimeClock(system);
  system->RunStats = NewRunStats();
  if (nStates >= 1) system->lockedStates = AllocateZeroed<int32_t>(nStates);
  system->perfFile = nullptr;
  CreateAutoLinearAnalysis(system);
  system->discLog = NewDiscLog();
  system->lastOutputTime = 1e-30;
  system->snapshot = nullptr;
  // Ownership passes to the caller here; until this line, a stop in any call above frees the
  // partly built record.
  return holder.release();
}

// Keeps every allocation, size and slot, and clears only what is named here; discrete values,
// inputs, fixed ids and properties stay as they are. A null system is ignored.
void ResetGlobalSystem(GlobalSystem* system) {
  if (!system) return;
  system->twoInitPasses = 0;
  if (system->simOptions) std::memset(system->simOptions, 0, sizeof(SimOptions));
  if (system->runFlags) ResetRunFlags(system->runFlags);
  // The first-call flag is raised again because helpers that keep state between calls, such as
  // moduloflag, initialise themselves from it.
  system->firstCall = 1;
  system->time = -1e30;
  size_t unknowns = static_cast<size_t>(system->nUnknowns);
  size_t vars = static_cast<size_t>(system->nVars);
  if (system->y) std::memset(system->y, 0, unknowns * sizeof(double));
  if (system->stepControlCounts)
    std::memset(system->stepControlCounts, 0, unknowns * sizeof(int32_t));
  if (system->stepControlCountsWritten)
    std::memset(system->stepControlCountsWritten, 0, unknowns * sizeof(int32_t));
  if (system->ydot) std::memset(system->ydot, 0, unknowns * sizeof(double));
  if (system->v) std::memset(system->v, 0, vars * sizeof(double));
  if (system->vPrevious) std::memset(system->vPrevious, 0, vars * sizeof(double));
  // Only one of the two work arrays was allocated, so each needs its own null test.
  if (system->explicitWork)
    std::memset(system->explicitWork, 0,
                static_cast<size_t>(kExplicitWorkBlocks) * static_cast<size_t>(system->nStates) *
                    sizeof(double));
  if (system->implicitWork)
    std::memset(system->implicitWork, 0, (unknowns + kImplicitWorkExtra) * sizeof(int32_t));
  if (system->lockedStates && system->nStates > 0)
    std::memset(system->lockedStates, 0, static_cast<size_t>(system->nStates) * sizeof(int32_t));
}

// Also accepts a half-built record, since InitGlobalSystem's holder calls it after a stop; fields
// not reached yet are null from the zeroed allocation. It neither runs the end-of-run registry nor
// clears the current pointer.
void FreeGlobalSystem(GlobalSystem* system) {
  if (!system) return;
  std::free(system->y);
  std::free(system->stepControlCounts);
  std::free(system->stepControlCountsWritten);
  std::free(system->ydot);
  // External variables live in the generated model's own storage, and passing them to free would
  // corrupt the heap. The saved copy is still freed below.
  if (!system->vExternal) std::free(system->v);
  std::free(system->vPrevious);
  std::free(system->fixedIds);
  std::free(system->discrete);
  std::free(system->explicitWork);
  std::free(system->implicitWork);
  std::free(system->inputs);
  std::free(system->outputs);
  if (system->filenames) {
    FreeFileNames(system->filenames);
    std::free(system->filenames);
  }
  // The next link is read before the node is freed, because it lives inside that node.
  for (NamedItem* item = system->namedItems; item;) {
    NamedItem* next = item->next;
    std::free(item->name);
    std::free(item);
    item = next;
  }
  if (system->properties) {
    std::free(system->properties[0]);
    void* expressions = system->properties[KorGetPropertyIndex("BINARYTREE")];
    if (expressions) {
      // The registry's creator may install its own release function; a plain free is used only
      // when none is set.
      if (system->releaseExpressionRegistrySlot)
        system->releaseExpressionRegistrySlot(expressions);
      else
        std::free(expressions);
    }
    std::free(system->properties);
  }
  ReleaseResultsOutput(system->results);
  // The slot gets the whole system rather than the work record, so that it can clear the field
  // too.
  if (system->integratorWork && system->releaseIntegratorWorkSlot)
    system->releaseIntegratorWorkSlot(system);
  if (system->fixedStep && system->releaseFixedStepSlot) system->releaseFixedStepSlot(system);
  if (system->releaseAutoLinearAnalysisSlot)
    system->releaseAutoLinearAnalysisSlot(system);
  else
    std::free(system->autoLinearAnalysis);
  std::free(system->simOptions);
  std::free(system->RunStats);
  std::free(system->runFlags);
  ReleaseGlobalParams(system->gps);
  ReleaseDiscontinuityState(system->discontinuity);
  ReleaseRealTimeClock(system->realTimeClock);
  std::free(system->lockedStates);
  ReleaseDiscLog(system->discLog);
  ReleaseSystemSnapshot(system->snapshot);
  // Run files that the end of the run did not close.
  if (system->perfFile) std::fclose(system->perfFile);
  if (system->stepCountFile) std::fclose(system->stepCountFile);
  // Comes last, since every release above still reads its pointer or slot from the record.
  std::free(system);
}

void SetGlobalSystem(GlobalSystem* system) { korCurrentSystem = system; }

// Never returns, which is what lets KorRequireSystem hand back the pointer without a second test.
void KorNoCurrentSystem(const char* caller) {
  KorFprintf(stderr, "%s: no current system (PLX_VQ_GlobalSystem is null)\n",
             caller ? caller : "runtime");
  KorExit(1);
}

GlobalSystem* KorCheckSystem(GlobalSystem* system, const char* caller) {
  if (!system) {
    KorFprintf(stderr, "%s: no system given (korsys is null)\n", caller ? caller : "runtime");
    KorExit(1);
  }
  return system;
}

// Replaces the whole list with a private copy; n of zero or less empties it. The copy is finished
// before the old list is freed, so a failed allocation leaves the old list intact, and ids may
// even point into it.
void SetGlobalSystemFixed(GlobalSystem* system, int n, const int* ids) {
  KorCheckSystem(system, "SetGlobalSystemFixed");
  int32_t* copy = nullptr;
  if (n > 0) {
    copy = static_cast<int32_t*>(
        KorMalloc(static_cast<size_t>(n) * sizeof(int32_t), "SetGlobalSystemFixed"));
    for (int i = 0; i < n; ++i) copy[i] = ids[i];
  }
  std::free(system->fixedIds);
  system->fixedIds = copy;
  system->nFixed = n > 0 ? n : 0;
}

int IsFixedVariable(int id) {
  GlobalSystem* system = KorRequireSystem("IsFixedVariable");
  for (int i = 0; i < system->nFixed; ++i)
    if (system->fixedIds[i] == id) return 1;
  return 0;
}

int GetNumberOfUnknowns() { return KorRequireSystem("GetNumberOfUnknowns")->nUnknowns; }

// The index is zero-based and neither it nor the system is checked, here or in SetSystemVariable;
// the caller must keep it below nVars.
double GetSystemVariable(GlobalSystem* system, int i) { return system->v[i]; }

int SetSystemVariable(GlobalSystem* system, int i, double value) {
  system->v[i] = value;
  return i;
}

void SaveSystemVariables(GlobalSystem* system) {
  if (system->nVars > 0)
    std::memcpy(system->vPrevious, system->v, static_cast<size_t>(system->nVars) * sizeof(double));
}

int SystemVariablesChanged(GlobalSystem* system) {
  // A change counts only when a fifth of it still moves the old value; NaN always counts,
  // since every comparison with it is "different".
  for (int i = 0; i < system->nVars; ++i) {
    double a = system->v[i];
    double b = system->vPrevious[i];
    if (a != b) {
      // Filters out rounding noise. From 1 to 1.1 the fifth gives 1.02, a change; from 1 to the
      // next double above it, the fifth is lost in rounding and the value counts as unchanged.
      double c = b + (a - b) / 5;
      if (c != b) return 1;
    }
  }
  return 0;
}

// Turns the address of an array element back into its index. Addresses are compared as integers
// because ordering pointers to unrelated objects is not defined. With 8-byte doubles, 24 bytes
// past the start gives 3, while 28 bytes, or anything at or past the end, gives -1 and a message
// but no stop.
int GetIndex(const double* array, int count, const double* address) {
  uintptr_t base = reinterpret_cast<uintptr_t>(array);
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (array && count > 0 && at >= base) {
    uintptr_t offset = at - base;
    if (offset % sizeof(double) == 0 && offset / sizeof(double) < static_cast<uintptr_t>(count))
      return static_cast<int>(offset / sizeof(double));
  }
  KorFprintf(stderr, "\nCall to GetIndex with unknown variable.\n");
  return -1;
}

// Searches all unknowns, not just the first nStates, so a non-state unknown gets an index as well.
int GetStateIndex(const double* address) {
  GlobalSystem* system = KorRequireSystem("GetStateIndex");
  return GetIndex(system->y, system->nUnknowns, address);
}

int GetVariableIndex(const double* address) {
  GlobalSystem* system = KorRequireSystem("GetVariableIndex");
  return GetIndex(system->v, system->nVars, address);
}

int GetInitPass() { return KorRequireSystem("GetInitPass")->initPass; }
double GetLastOutputTime() { return KorRequireSystem("GetLastOutputTime")->lastOutputTime; }
