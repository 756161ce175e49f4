// FMU states: the holders the master keeps, the whole image of an instance (integrator image,
// slave fields, input vectors, the settings in force, where the parameters lie, checksum), and
// its restore, which checks everything first and leaves the instance as it was unless all of the
// image was taken over. An instance that has to be initialised for the image (one never
// initialized, or one of other parameters) gets a slave of its own set up from the image alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "live_set.h"
#include "nuv_cosim_slave.h"
#include "nuv_runtime.h"
#include "nuv_state_image.h"
#include "state_image_io.h"
#include "unit_kept.h"

using namespace steering_cv;

namespace {

constexpr const char* kError = "Error";
constexpr size_t kChecksumBytes = sizeof(uint64_t);
constexpr size_t kHeaderBytes = 36;

NUV_Fmi2Instance* InstanceOf(fmi2Component c) {
  NUV_Fmi2Instance* instance = NUV_LiveInstance(c);
  return instance && instance->slave ? instance : nullptr;
}

// The FMU states handed out and not yet freed, each with the instance that made it (which takes
// them along when it is freed): a state handle from the master is followed only when it is one
// of the live set, which a lookup reads without a lock (live_set.h). The owners' list is locked.
// Both are kept until the library goes, as the set of instances is.
struct LiveState {
  NUV_FMUStateHolder* holder;
  NUV_Fmi2Instance* owner;
};

std::mutex ownersLock;
UnitKept<std::vector<LiveState>> stateOwners;
UnitKept<LiveSet> liveStates;

NUV_FMUStateHolder* NewHolder(NUV_Fmi2Instance* owner) {
  auto* holder = static_cast<NUV_FMUStateHolder*>(std::calloc(1, sizeof(NUV_FMUStateHolder)));
  if (!holder) return nullptr;
  const std::lock_guard<std::mutex> hold(ownersLock);
  try {
    stateOwners->push_back({holder, owner});
  } catch (...) {
    std::free(holder);
    return nullptr;
  }
  if (!liveStates->Add(holder)) {
    stateOwners->pop_back();
    std::free(holder);
    return nullptr;
  }
  return holder;
}

void FreeHolder(NUV_FMUStateHolder* holder) {
  {
    const std::lock_guard<std::mutex> hold(ownersLock);
    liveStates->Remove(holder);
    stateOwners->erase(std::remove_if(stateOwners->begin(), stateOwners->end(),
                                      [holder](const LiveState& s) { return s.holder == holder; }),
                       stateOwners->end());
  }
  std::free(holder->bytes);
  std::free(holder);
}

// The holder behind a handle the master passes in; null, after logging why, for one that is not
// a live state.
NUV_FMUStateHolder* HolderOf(NUV_Fmi2Instance* instance, fmi2FMUstate state, const char* function) {
  if (!state) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "%s: The FMU state is null.", function);
    return nullptr;
  }
  NUV_FMUStateHolder* holder = NUV_LiveFMUstate(state);
  if (!holder)
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "%s: The FMU state is not a live FMU state of this unit.", function);
  return holder;
}

// The holder a state reference names for an export that fills it: null for a new one, else the
// live holder. False, after logging why, for a missing reference or one to no live state.
bool TargetHolder(NUV_Fmi2Instance* instance, fmi2FMUstate* state, const char* function,
                  NUV_FMUStateHolder** holder) {
  if (!state) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "%s: The reference to the FMU state is null.",
                function);
    return false;
  }
  *holder = nullptr;
  if (!*state) return true;
  *holder = HolderOf(instance, *state, function);
  return *holder != nullptr;
}

CVodeMemRec* IntegratorOf(NUV_CoSimSlave* slave) {
  return static_cast<CVodeMemRec*>(slave->solver->cvodeMem);
}

// The settings an image carries: the experiment and the settings of value references. Every
// other setting has its default in every instance, or follows from these when the instance is
// initialised. An image is read into an initialized instance only with the same; an instance
// without an integrator is initialised with them first.
template <class Visit>
void CarriedSettings(NUV_SolverSettings& s, Visit visit) {
  visit(s.tStart);
  visit(s.tStop);
  visit(s.stopTimeDefined);
  for (uint32_t i = 0; double* v = NUV_RealSetting(s, i); ++i) visit(*v);
  for (uint32_t i = 0; int32_t* v = NUV_IntegerSetting(s, i); ++i) visit(*v);
}

size_t CarriedSettingsBytes() {
  NUV_SolverSettings s{};
  NUV_ImageIo io(NUV_ImageMode::Size, nullptr, nullptr);
  CarriedSettings(s, [&io](auto& field) { io.Value(field); });
  return io.bytes();
}

// The bytes after the slave's vectors: the settings, then the offset of the parameters.
size_t TrailerBytes() { return CarriedSettingsBytes() + sizeof(uint32_t); }

void WalkSlave(NUV_ImageIo& io, NUV_CoSimSlave* slave) {
  constexpr const char* reason = "the image does not belong to this instance";
  io.Ranged<int32_t>(slave->inputsChanged, 0, 1, reason);
  io.Ranged<int32_t>(slave->initialValuesComputed, 0, 1, reason);
  io.Ranged<int32_t>(slave->outputsValid, 0, 1, reason);
  // An image holds the state word the instance was in, the one its restore ends in: a state is
  // saved only once the instance was initialized.
  io.Ranged<int32_t>(slave->state, NUV_SLAVE_INITIALIZED, NUV_SLAVE_MODEL_STOP,
                     "the image holds another state word");
  io.Value(slave->communicationTime);
  io.Value(slave->stepEndTime);
  io.Value(slave->stepSize);
  io.Value(slave->lastExtrapolationTime);
  io.Ranged<int32_t>(slave->extrapolationValid, 0, 1, reason);
  for (N_Vector v : slave->inputDerivatives) io.Vector(v, reason);
  // The input view looks at the model's real inputs, which the model block holds already: the
  // two copies must agree.
  const NUV_SystemData& sd = slave->solver->sd;
  N_Vector view = slave->inputView;
  const size_t inputs = view && sd.size.nru > 0 ? static_cast<size_t>(sd.size.nru) : 0;
  if (io.examining() && inputs > 0 && io.realInputsAt && N_VGetArrayPointer(view) == sd.u.reals &&
      io.Holds(4 + sizeof(double) * inputs))
    io.Require(std::memcmp(io.at() + 4, io.realInputsAt, sizeof(double) * inputs) == 0,
               "the two copies of the inputs in the image differ");
  io.Vector(view, reason);
  // The settings in force and where the model block's parameters lie, last, where an instance
  // that has to be initialised for the image finds them.
  CarriedSettings(slave->solver->settings, [&io](auto& field) {
    io.Same(&field, 1, "the image was written with other solver settings");
  });
  uint32_t parameters = io.parametersAt ? static_cast<uint32_t>(io.OffsetOf(io.parametersAt)) : 0;
  io.Stored(parameters);
  io.Require(io.parametersAt && parameters == io.OffsetOf(io.parametersAt), reason);
}

// Before the integrator exists there is no state to save; the state word stays.
bool RefusedWithoutIntegrator(NUV_Fmi2Instance* instance, const char* function) {
  if (instance->slave->solver->cvodeMem) return false;
  NUV_Fmi2Log(instance, fmi2Error, kError,
              "%s: The FMU state can only be saved and restored after fmi2ExitInitializationMode.",
              function);
  return true;
}

// Makes the holder hold exactly size bytes; false (holder unchanged) when memory ran out.
bool Resize(NUV_FMUStateHolder* holder, size_t size) {
  if (holder->count == size && holder->bytes) return true;
  char* bytes = static_cast<char*>(std::realloc(holder->bytes, size > 0 ? size : 1));
  if (!bytes) return false;
  holder->bytes = bytes;
  holder->count = size;
  return true;
}

// The restored state recomputes its variables and outputs.
int32_t RecomputeAfterRestore(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  si->t = sd->time;
  sd->lastAcceptedTime = sd->time;
  NUV_UseOwnVectors(si);
  sd->zfSignInUse = sd->zfOldSign;
  md->event = md->secondEvent = md->eventMode = 0;
  md->calcModeName = "residuals";
  int32_t r = nuv_layer::Equations(si);
  if (r < 1) r = NUV_OutputPass(si);
  return r;
}

}  // namespace

size_t NUV_FMUStateSize(NUV_CoSimSlave* slave) {
  NUV_ImageIo io(NUV_ImageMode::Size, nullptr, nullptr);
  CVodeMemRec* m = IntegratorOf(slave);
  if (m) NUV_WalkIntegratorImage(io, m, false);
  WalkSlave(io, slave);
  return io.bytes() + kChecksumBytes;
}

int32_t NUV_WriteFMUstate(NUV_CoSimSlave* slave, char* buffer, size_t size) {
  CVodeMemRec* m = IntegratorOf(slave);
  if (!m || size < kChecksumBytes) return 1;
  char* end = buffer + size - kChecksumBytes;
  NUV_ImageIo io(NUV_ImageMode::Write, buffer, end);
  NUV_WalkIntegratorImage(io, m, false);
  WalkSlave(io, slave);
  if (!io.ok() || io.at() != end) return 1;
  const uint64_t checksum = NUV_ImageChecksum(buffer, size - kChecksumBytes);
  std::memcpy(end, &checksum, sizeof checksum);
  return 0;
}

namespace {

constexpr const char* kNotThisInstance = "the image does not belong to this instance";

// What an image is checked for without an instance: its format marker and version (before
// anything else of it), its size and its checksum; null when they hold, else the reason.
const char* CheckFormat(const char* buffer, size_t size) {
  uint32_t magic;
  int32_t version;
  if (!buffer || size < sizeof magic + sizeof version) return "the image is truncated";
  std::memcpy(&magic, buffer, sizeof magic);
  std::memcpy(&version, buffer + 4, sizeof version);
  if (magic != NUV_IMAGE_MAGIC) return "the image has no state format marker";
  if (version != NUV_IMAGE_VERSION) return "the image has an unknown format version";
  if (size < kHeaderBytes + TrailerBytes() + kChecksumBytes) return "the image is truncated";
  uint64_t stored;
  std::memcpy(&stored, buffer + size - kChecksumBytes, sizeof stored);
  if (stored != NUV_ImageChecksum(buffer, size - kChecksumBytes))
    return "the image is corrupted or truncated";
  return nullptr;
}

// The first byte of the trailer of an image whose format was checked.
char* TrailerOf(const char* buffer, size_t size) {
  return const_cast<char*>(buffer) + size - kChecksumBytes - TrailerBytes();
}

// The settings of an image whose format was checked, taken into settings; null when the
// instance can be initialised with them, else the reason.
const char* ImageSettings(const char* buffer, size_t size, NUV_SolverSettings* settings) {
  char* at = TrailerOf(buffer, size);
  NUV_ImageIo read(NUV_ImageMode::Read, at, at + CarriedSettingsBytes());
  CarriedSettings(*settings, [&read](auto& field) { read.Value(field); });
  bool usable = read.ok() && std::isfinite(settings->tStart) && std::isfinite(settings->tStop) &&
                (settings->stopTimeDefined == 0 ||
                 (settings->stopTimeDefined == 1 && settings->tStop >= settings->tStart));
  for (uint32_t i = 0; double* v = NUV_RealSetting(*settings, i); ++i)
    usable = usable && NUV_RealSettingUsable(i, *v);
  for (uint32_t i = 0; int32_t* v = NUV_IntegerSetting(*settings, i); ++i)
    usable = usable && NUV_IntegerSettingUsable(i, *v);
  return usable ? nullptr : "the image holds solver settings that cannot be used";
}

// The parameters of an image whose format was checked: in Check mode their place is checked
// against the model's sizes (they lie between the image's head and its trailer), in Read mode
// they are taken into si as well; null, else the reason.
const char* ImageParameters(NUV_SolverInstance* si, const char* buffer, size_t size,
                            NUV_ImageMode mode) {
  char* trailer = TrailerOf(buffer, size);
  uint32_t offset;
  std::memcpy(&offset, trailer + CarriedSettingsBytes(), sizeof offset);
  if (offset < kHeaderBytes || offset > static_cast<size_t>(trailer - buffer))
    return kNotThisInstance;
  NUV_ImageIo io(mode, const_cast<char*>(buffer) + offset, trailer);
  NUV_WalkParameters(io, si);
  return io.ok() ? nullptr : kNotThisInstance;
}

// The checks of an image that need no integrator: for an instance that has none yet.
const char* CheckWithoutIntegrator(NUV_CoSimSlave* slave, const char* buffer, size_t size) {
  if (const char* reason = CheckFormat(buffer, size)) return reason;
  NUV_SolverSettings settings = slave->settings;
  if (const char* reason = ImageSettings(buffer, size, &settings)) return reason;
  return ImageParameters(slave->solver, buffer, size, NUV_ImageMode::Check);
}

// The format marker, the checksum and every field against this instance, without changing
// anything; null when the image fits, else the reason. The linear-solver block is located
// in check, for its module to check when it is taken over.
const char* CheckImage(NUV_CoSimSlave* slave, const char* buffer, size_t size, NUV_ImageIo& check) {
  CVodeMemRec* m = IntegratorOf(slave);
  if (!m) return "there is no integrator state yet";
  if (const char* reason = CheckFormat(buffer, size)) return reason;
  NUV_WalkIntegratorImage(check, m, false);
  WalkSlave(check, slave);
  if (!check.ok()) return check.failure();
  if (check.at() != const_cast<char*>(buffer) + size - kChecksumBytes) return kNotThisInstance;
  return nullptr;
}

NUV_ImageIo CheckingIo(const char* buffer, size_t size) {
  char* data = const_cast<char*>(buffer);
  return NUV_ImageIo(NUV_ImageMode::Check, data,
                     data && size >= kChecksumBytes ? data + size - kChecksumBytes : data);
}

}  // namespace

const char* NUV_CheckFMUstate(NUV_CoSimSlave* slave, const char* buffer, size_t size) {
  NUV_ImageIo check = CheckingIo(buffer, size);
  return CheckImage(slave, buffer, size, check);
}

namespace {

// Takes a checked image over: the linear-solver block first (its module may still refuse it
// untouched), then the rest; null, else the reason (*changed once the slave was written).
const char* TakeOverChecked(NUV_CoSimSlave* slave, const char* buffer, size_t size,
                            const NUV_ImageIo& check, bool* changed) {
  CVodeMemRec* m = IntegratorOf(slave);
  char* data = const_cast<char*>(buffer);
  char* end = data + size - kChecksumBytes;

  // The linear-solver module checks its own block and refuses it untouched when it does not fit.
  if (check.linearSolverBlock) {
    char* cursor = check.linearSolverBlock;
    if (m->lsRead(m->lmem, &cursor) != 0)
      return "the linear-solver block does not fit this instance";
    *changed = true;
    if (cursor != check.linearSolverBlock + check.linearSolverBytes)
      return "the linear-solver block has an unexpected size";
  }
  *changed = true;
  const auto takeOver = [&]() {
    NUV_ImageIo read(NUV_ImageMode::Read, data, end);
    NUV_WalkIntegratorImage(read, m, true);
    WalkSlave(read, slave);
    return read.ok() ? nullptr : read.failure();
  };
  if (const char* failure = takeOver()) return failure;
  if (RecomputeAfterRestore(slave->solver) >= 1)
    return "the model could not be evaluated at the restored state";
  // The pass started the equation blocks from the image's guesses and moved them, and with them
  // the relations: what the image carries is taken over once more, so that the run goes on
  // exactly as it did after the state was taken.
  return takeOver();
}

// True when the parameters of a checked image differ from the instance's.
bool OtherParameters(NUV_SolverInstance* si, const NUV_ImageIo& check) {
  if (!check.parametersAt || !check.parametersEnd) return false;
  NUV_ImageIo count(NUV_ImageMode::Size, nullptr, nullptr);
  NUV_WalkParameters(count, si);
  std::vector<char> live(count.bytes());
  NUV_ImageIo write(NUV_ImageMode::Write, live.data(), live.data() + live.size());
  NUV_WalkParameters(write, si);
  const size_t stored = static_cast<size_t>(check.parametersEnd - check.parametersAt);
  return stored != live.size() ||
         (stored > 0 && std::memcmp(check.parametersAt, live.data(), stored) != 0);
}

// What a restore that sets up a slave of its own changes of the export's current instance until
// it is done: the start time last set and the solver instance whose message record and
// temporaries the runtime's services use (the last one created in the export, or the one the
// export serves).
struct CurrentBefore {
  double startTime = NUV_GetStartTime();
  NUV_MessageData* messages = NUV_CurrentMessages();
  NUV_WorkMemory* temporaries = NUV_CurrentWorkMemory();
  void PutBack() const {
    NUV_SetStartTime(startTime);
    NUV_SetCurrentInstance(messages, temporaries);
  }
};

// A checked image restored into a slave of its own that is set up and initialised once, with the
// settings and parameters of the image and nothing of the instance's: what the model derives
// from its parameters follows those of the image. The instance takes the slave only when all of
// the image was taken over; until then, and after a refusal, it is as it was.
const char* RestoreIntoNewSlave(NUV_Fmi2Instance* instance, const char* buffer, size_t size) {
  const CurrentBefore before;
  NUV_CoSimSlave* own = instance->slave;
  const int32_t experimentSet = instance->experimentSet;
  NUV_CoSimSlave* slave = NUV_NewSlave(instance);
  if (!slave) {
    before.PutBack();
    return "there is no memory for the restored instance";
  }
  NUV_SetInstanceResourceLocation(slave->solver, instance->resourceFolder);
  NUV_SolverSettings settings = slave->settings;
  const char* reason = ImageSettings(buffer, size, &settings);
  if (!reason) reason = ImageParameters(slave->solver, buffer, size, NUV_ImageMode::Read);
  if (!reason) {
    instance->slave = slave;
    if (NUV_InitializeWithSettings(instance, settings) != fmi2OK) {
      reason =
          "the instance could not be initialized with the settings and parameters of the image";
    } else {
      NUV_ImageIo check = CheckingIo(buffer, size);
      bool changed = false;
      reason = CheckImage(slave, buffer, size, check);
      if (!reason) reason = TakeOverChecked(slave, buffer, size, check, &changed);
    }
  }
  if (reason) {
    instance->slave = own;
    instance->experimentSet = experimentSet;
    NUV_DestroySlave(slave);
    before.PutBack();
    return reason;
  }
  // The services that served the instance's old slave serve the new one; those of another
  // instance stay its.
  const bool ownWasCurrent = before.messages == &own->solver->sd.messages;
  NUV_DestroySlave(own);
  if (!ownWasCurrent) NUV_SetCurrentInstance(before.messages, before.temporaries);
  return nullptr;
}

// A checked image of the instance's own settings and parameters read into its slave, which is
// brought back to the state it was in when the image is refused after the first byte was taken
// over. *lost when even that failed: the instance is then in error.
const char* RestoreInPlace(NUV_Fmi2Instance* instance, const char* buffer, size_t size,
                           const NUV_ImageIo& check, bool* lost) {
  NUV_CoSimSlave* slave = instance->slave;
  std::vector<char> own;
  try {
    own.resize(NUV_FMUStateSize(slave));
  } catch (...) {
    return "there is no memory to keep the state of the instance";
  }
  if (NUV_WriteFMUstate(slave, own.data(), own.size()) != 0)
    return "the state of the instance could not be kept";
  bool changed = false;
  const char* reason = TakeOverChecked(slave, buffer, size, check, &changed);
  if (!reason || !changed) return reason;
  NUV_ImageIo back = CheckingIo(own.data(), own.size());
  bool again = false;
  if (CheckImage(slave, own.data(), own.size(), back) ||
      TakeOverChecked(slave, own.data(), own.size(), back, &again)) {
    slave->state = NUV_SLAVE_ERROR;
    *lost = true;
  }
  return reason;
}

}  // namespace

const char* NUV_RestoreFMUstate(NUV_Fmi2Instance* instance, const char* buffer, size_t size,
                                bool* lost) {
  *lost = false;
  NUV_CoSimSlave* slave = instance->slave;
  if (!IntegratorOf(slave)) {
    if (const char* reason = CheckWithoutIntegrator(slave, buffer, size)) return reason;
    return RestoreIntoNewSlave(instance, buffer, size);
  }
  // Everything is checked against this instance before the first byte is taken over.
  NUV_ImageIo check = CheckingIo(buffer, size);
  if (const char* reason = CheckImage(slave, buffer, size, check)) return reason;
  if (OtherParameters(slave->solver, check)) return RestoreIntoNewSlave(instance, buffer, size);
  return RestoreInPlace(instance, buffer, size, check, lost);
}

NUV_FMUStateHolder* NUV_LiveFMUstate(fmi2FMUstate state) {
  return liveStates->Contains(state) ? static_cast<NUV_FMUStateHolder*>(state) : nullptr;
}

void NUV_FreeFMUstatesOf(NUV_Fmi2Instance* instance) {
  const std::lock_guard<std::mutex> hold(ownersLock);
  std::vector<LiveState>& live = *stateOwners;
  for (size_t i = live.size(); i-- > 0;) {
    if (live[i].owner != instance) continue;
    NUV_FMUStateHolder* holder = live[i].holder;
    liveStates->Remove(holder);
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    std::free(holder->bytes);
    std::free(holder);
  }
}

// The FMU-state exports leave the state word as it is; only a restore that succeeds changes it,
// to the one its image holds.

fmi2Status NUV_Fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  constexpr const char* function = "fmi2GetFMUstate";
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = nullptr;
  if (!TargetHolder(instance, state, function, &holder)) return fmi2Error;
  if (RefusedWithoutIntegrator(instance, function)) return fmi2Error;
  NUV_CoSimSlave* slave = instance->slave;
  const bool fresh = holder == nullptr;
  if (fresh) holder = NewHolder(instance);
  const size_t size = NUV_FMUStateSize(slave);
  if (!holder || !Resize(holder, size)) {
    if (fresh && holder) FreeHolder(holder);
    NUV_Fmi2Log(instance, fmi2Error, kError, "fmi2GetFMUstate: Out of memory.");
    return fmi2Error;
  }
  if (NUV_WriteFMUstate(slave, holder->bytes, holder->count) != 0) {
    if (fresh) FreeHolder(holder);
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "fmi2GetFMUstate: The FMU state could not be written.");
    return fmi2Error;
  }
  *state = holder;
  return fmi2OK;
}

fmi2Status NUV_Fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  constexpr const char* function = "fmi2SetFMUstate";
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = HolderOf(instance, state, function);
  if (!holder) return fmi2Error;
  bool lost = false;
  if (const char* reason = NUV_RestoreFMUstate(instance, holder->bytes, holder->count, &lost)) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "fmi2SetFMUstate: The FMU state is refused: %s.",
                reason);
    if (lost)
      NUV_Fmi2Log(instance, fmi2Error, kError,
                  "fmi2SetFMUstate: The instance could not go back to its own state.");
    return fmi2Error;
  }
  return fmi2OK;
}

fmi2Status NUV_Fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  constexpr const char* function = "fmi2FreeFMUstate";
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = nullptr;
  if (!TargetHolder(instance, state, function, &holder)) return fmi2Error;
  if (!holder) return fmi2OK;
  FreeHolder(holder);
  *state = nullptr;
  return fmi2OK;
}

fmi2Status NUV_Fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) {
  constexpr const char* function = "fmi2SerializedFMUstateSize";
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = HolderOf(instance, state, function);
  if (!holder) return fmi2Error;
  if (!size) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "%s: The size argument is null.", function);
    return fmi2Error;
  }
  *size = static_cast<size_t>(holder->count);
  return fmi2OK;
}

fmi2Status NUV_Fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state,
                                     fmi2Byte serializedState[], size_t size) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = HolderOf(instance, state, "fmi2SerializeFMUstate");
  if (!holder) return fmi2Error;
  if (!serializedState || size < holder->count) {
    NUV_Fmi2Log(
        instance, fmi2Error, kError,
        "fmi2SerializeFMUstate: The buffer of %zu bytes cannot take the FMU state of %llu bytes.",
        serializedState ? size : 0, static_cast<unsigned long long>(holder->count));
    return fmi2Error;
  }
  if (holder->count > 0)
    std::memcpy(serializedState, holder->bytes, static_cast<size_t>(holder->count));
  return fmi2OK;
}

fmi2Status NUV_Fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                       size_t size, fmi2FMUstate* state) {
  constexpr const char* function = "fmi2DeSerializeFMUstate";
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  NUV_FMUStateHolder* holder = nullptr;
  if (!TargetHolder(instance, state, function, &holder)) return fmi2Error;
  if (!serializedState && size > 0) {
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "fmi2DeSerializeFMUstate: The serialized FMU state is null.");
    return fmi2Error;
  }
  // An image that fmi2SetFMUstate would refuse is refused here already, and no holder is made;
  // without an integrator, as far as it can be checked without one.
  NUV_CoSimSlave* slave = instance->slave;
  if (const char* reason = slave->solver->cvodeMem
                               ? NUV_CheckFMUstate(slave, serializedState, size)
                               : CheckWithoutIntegrator(slave, serializedState, size)) {
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "fmi2DeSerializeFMUstate: The serialized FMU state is refused: %s.", reason);
    return fmi2Error;
  }
  const bool fresh = holder == nullptr;
  if (fresh) holder = NewHolder(instance);
  if (!holder || !Resize(holder, size)) {
    if (fresh && holder) FreeHolder(holder);
    NUV_Fmi2Log(instance, fmi2Error, kError, "fmi2DeSerializeFMUstate: Out of memory.");
    return fmi2Error;
  }
  if (size > 0) std::memcpy(holder->bytes, serializedState, size);
  *state = holder;
  return fmi2OK;
}
