// The integrator image and the model block of the solver instance.
#include <cmath>
#include <cstring>
#include <vector>

#include "cv_state_bytes.h"
#include "nuv_runtime.h"
#include "nuv_solver.h"
#include "nuv_state_image.h"
#include "state_image_io.h"

using namespace steering_cv;

namespace {

constexpr const char* kNotThisInstance = "the image does not belong to this instance";
constexpr const char* kOtherTolerances = "the image was written with other tolerances";
constexpr const char* kBadOrders = "the orders of the integrator image do not fit each other";
constexpr const char* kBadSteps = "the step sizes or times of the integrator image are not usable";
constexpr const char* kBadCounter = "a counter of the image is out of range";
constexpr const char* kBadRoots = "the root-finding state of the image is inconsistent";

// Counters go on counting after a restore: one of the image must leave them room to do so.
constexpr int32_t kCounterLimit = 1 << 30;

void Counter(NUV_ImageIo& io, int32_t& v) { io.Ranged<int32_t>(v, 0, kCounterLimit, kBadCounter); }
void Flag(NUV_ImageIo& io, int32_t& v) { io.Ranged<int32_t>(v, 0, 1, kNotThisInstance); }

// A step size or a step ratio that the integrator goes on with: finite and not backwards; once
// a step was taken, a step and its ratios are positive (a step of zero never ends).
bool Forward(double v, bool stepped) { return std::isfinite(v) && (stepped ? v > 0.0 : v >= 0.0); }

void LinearSolverBlock(NUV_ImageIo& io, CVodeMemRec* m, bool skip) {
  const bool present = m->lmem && m->lsSize && m->lsWrite && m->lsRead;
  int32_t bytes = present ? m->lsSize(m->lmem) : 0;
  switch (io.mode()) {
    case NUV_ImageMode::Size:
      io.AddBytes(4 + static_cast<size_t>(bytes));
      return;
    case NUV_ImageMode::Write: {
      io.Value(bytes);
      char* to = io.Take(static_cast<size_t>(bytes));
      if (!to || bytes == 0) return;
      char* cursor = to;
      m->lsWrite(m->lmem, &cursor);
      if (cursor != to + bytes) io.Fail("the linear-solver block has an unexpected size");
      return;
    }
    case NUV_ImageMode::Check:
    case NUV_ImageMode::Read: {
      int32_t stored = 0;
      io.Stored(stored);
      if (!io.ok()) return;
      if (stored < 0 || (!present && stored != 0)) return io.Fail(kNotThisInstance);
      char* from = io.Take(static_cast<size_t>(stored));
      if (!from || stored == 0) return;
      if (io.mode() == NUV_ImageMode::Check) {
        // The module checks its own block whole before anything is read.
        if (!m->lsCheck || m->lsCheck(m->lmem, from, static_cast<size_t>(stored)) != 0)
          return io.Fail("the linear-solver block does not fit this instance");
        io.linearSolverBlock = from;
        io.linearSolverBytes = stored;
        return;
      }
      if (skip) return;
      char* cursor = from;
      if (m->lsRead(m->lmem, &cursor) != 0)
        return io.Fail("the linear-solver block does not fit this instance");
      if (cursor != from + stored) io.Fail("the linear-solver block has an unexpected size");
      return;
    }
  }
}

void ModelBlock(NUV_ImageIo& io, CVodeMemRec* m) {
  if (m->userRead == NUV_ReadModelStateHook && m->userSerialData) {
    NUV_WalkModelBlock(io, static_cast<NUV_SolverInstance*>(m->userSerialData));
    return;
  }
  // A foreign model block can be written and counted, but not checked.
  switch (io.mode()) {
    case NUV_ImageMode::Size:
      if (m->userSize) io.AddBytes(static_cast<size_t>(m->userSize(m->userSerialData)));
      return;
    case NUV_ImageMode::Write:
      if (m->userWrite) {
        char* to = io.Take(m->userSize ? static_cast<size_t>(m->userSize(m->userSerialData)) : 0);
        if (to) m->userWrite(m->userSerialData, &to);
      }
      return;
    case NUV_ImageMode::Check:
      if (m->userRead) io.Fail("the model block cannot be checked");
      return;
    case NUV_ImageMode::Read:
      if (m->userRead) {
        char* to = io.Take(m->userSize ? static_cast<size_t>(m->userSize(m->userSerialData)) : 0);
        if (to && m->userRead(m->userSerialData, &to) != 0) io.Fail(kNotThisInstance);
      }
      return;
  }
}

// The active-root list: -1 before the first scan, else its first nactive entries name root
// functions in ascending order, as a scan lists them; the others are 0.
void ActiveRoots(NUV_ImageIo& io, CVodeMemRec* m, size_t n) {
  const int32_t nr = static_cast<int32_t>(n);
  if (!io.examining()) {
    for (size_t i = 0; i < n; ++i) {
      int32_t entry = static_cast<int32_t>(i) < m->nactive ? m->iactive[i] : 0;
      io.Stored(entry);
    }
    io.Value(m->nactive);
    return;
  }
  std::vector<int32_t> active(n, 0);
  for (int32_t& entry : active) io.Stored(entry);
  int32_t count = 0;
  io.Stored(count);
  if (!io.ok()) return;
  if (count < -1 || count > nr) return io.Fail(kBadRoots);
  for (int32_t i = 0; i < nr; ++i) {
    const bool listed = i < count;
    if (listed ? active[i] < 0 || active[i] >= nr || (i > 0 && active[i] <= active[i - 1])
               : active[i] != 0)
      return io.Fail(kBadRoots);
  }
  if (io.mode() != NUV_ImageMode::Read) return;
  for (size_t i = 0; i < n; ++i) m->iactive[i] = active[i];
  m->nactive = count;
}

// n values of a signed word each in {-1, 0, 1}.
void Signs(NUV_ImageIo& io, int32_t* v, size_t n, const char* reason) {
  for (size_t i = 0; i < n; ++i) io.Ranged<int32_t>(v[i], -1, 1, reason);
}

void RootPart(NUV_ImageIo& io, CVodeMemRec* m) {
  const int32_t nr = m->nrtfn;
  const size_t n = nr > 0 ? static_cast<size_t>(nr) : 0;
  io.Expect(nr, kNotThisInstance);
  if (n > 0) Signs(io, m->iroots, n, kBadRoots);
  io.Fields(m->tlo, m->thi, m->trout);
  if (n > 0) {
    io.Values(m->glo, n);
    io.Values(m->ghi, n);
    io.Values(m->grout, n);
  }
  io.Fields(m->toutc, m->ttol, m->taskc);
  io.Ranged<int32_t>(m->irfnd, 0, 1, kBadRoots);
  Counter(io, m->nge);
  ActiveRoots(io, m, n);
  if (n > 0) {
    // The sign memory is the model's array of old signs, which the model block holds as well:
    // the check compares the two. Without a sign memory its place holds zeros.
    if (io.mode() == NUV_ImageMode::Check) io.signMemoryAt = m->signMemory ? io.at() : nullptr;
    if (m->signMemory) {
      Signs(io, m->signMemory, n, kBadRoots);
    } else {
      for (size_t i = 0; i < n; ++i) {
        int32_t none = 0;
        io.Stored(none);
        io.Require(none == 0, kBadRoots);
      }
    }
    Signs(io, m->startSign, n, kBadRoots);
    for (size_t i = 0; i < n; ++i) Counter(io, m->rootCounter[i]);
  }
  io.Fields(m->rt0, m->rg0, m->rt1, m->rg1, m->rt2, m->rg2);
  io.Expect(m->hysteresis, kNotThisInstance);
  io.Value(m->hysteresisEpsilon);
}

template <class T>
void ZfArray(NUV_ImageIo& io, T* values, int32_t n) {
  if (n > 0) io.Values(values, static_cast<size_t>(n));
}

void BigUint(NUV_ImageIo& io, NUV_big_uint& v) { io.Values(v.v, NUV_big_uint_size); }

void Reals(NUV_ImageIo& io, double* v, int32_t n) {
  if (n > 0) io.Values(v, static_cast<size_t>(n));
}

void Ints(NUV_ImageIo& io, int32_t* v, int32_t n) {
  if (n > 0) io.Values(v, static_cast<size_t>(n));
}

// Texts of a value set whose slots are the set's own heap copies.
void HeapTexts(NUV_ImageIo& io, NUV_ValueSet* set, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    io.Text(set->strings[i],
            [set, i](const char* text) { NUV_SetStringValue(set, text, i, nullptr); });
}

}  // namespace

void NUV_WalkParameters(NUV_ImageIo& io, NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  Reals(io, sd->p.reals, s.nrp);
  Ints(io, sd->p.ints, s.nip);
  HeapTexts(io, &sd->p, s.nsp);
}

void NUV_WalkIntegratorImage(NUV_ImageIo& io, CVodeMemRec* m, bool skipLinearSolver) {
  uint32_t magic = NUV_IMAGE_MAGIC;
  io.Stored(magic);
  if (io.ok() && magic != NUV_IMAGE_MAGIC) return io.Fail("the image has no state format marker");
  int32_t version = NUV_IMAGE_VERSION;
  io.Stored(version);
  if (io.ok() && version != NUV_IMAGE_VERSION)
    return io.Fail("the image has an unknown format version");
  // The integrator's configuration, set when the instance was initialised: the same in every
  // image of it.
  io.Same(&m->uround, 1, kNotThisInstance);
  io.Expect(m->lmm, "the image was written with another integration method");
  io.Expect(m->iter, "the image was written with another iteration");
  io.Expect(m->itol, kNotThisInstance);
  io.Same(&m->reltol, 1, kOtherTolerances);
  if (m->itol == CV_SS) {
    io.Same(&m->Sabstol, 1, kOtherTolerances);
  } else if (m->itol == CV_SV || m->itol == CV_WF) {
    io.SameVector(m->Vabstol, kOtherTolerances);
  }
  // Only the history vectors of the method and maximum order in use exist.
  io.Expect(m->qmax_alloc, "the image was written with another maximum order");
  for (int32_t j = 0; j <= m->qmax_alloc; ++j) io.Vector(m->zn[j], kNotThisInstance);
  io.Vector(m->ewt, kNotThisInstance);
  io.Vector(m->acor, kNotThisInstance);
  io.Vector(m->tempv, kNotThisInstance);
  io.Vector(m->ftemp, kNotThisInstance);

  Flag(io, m->tstopset);
  const int32_t stopping = io.Field(m->istop);
  io.Require(stopping == 0 || stopping == 1, kNotThisInstance);
  const double tstop = io.Field(m->tstop);
  // The orders index the history: the current one lies in [1, qmax] with L = q + 1; once a step
  // was taken the next one lies there too and differs from it by one at most.
  const int32_t qmax = m->qmax;
  const int32_t q = io.Field(m->q);
  const int32_t qprime = io.Field(m->qprime);
  const int32_t nextQ = io.Field(m->next_q);
  const int32_t qwait = io.Field(m->qwait);
  const int32_t L = io.Field(m->L);
  io.Require(q >= 1 && q <= qmax && L == q + 1 && qwait >= 0 && qwait <= L, kBadOrders);
  io.Require(qprime >= 0 && qprime <= qmax && nextQ >= 0 && nextQ <= qmax, kBadOrders);
  io.Value(m->hin);
  const double h = io.Field(m->h);
  const double hprime = io.Field(m->hprime);
  const double nextH = io.Field(m->next_h);
  const double eta = io.Field(m->eta);
  const double hscale = io.Field(m->hscale);
  const double tn = io.Field(m->tn);
  // The integrator last returned at the model's time, which the model block holds, and not
  // after its own; except at a stop time: the step before it ends a few ulps short, and the
  // integrator returns at the stop time once its time is within its roundoff of it.
  io.lastReturn = io.Field(m->tretlast);
  const double roundoff = 100.0 * m->uround * (std::fabs(tn) + std::fabs(h));
  const bool atStop = stopping == 1 && io.lastReturn == tstop && io.lastReturn - tn <= roundoff;
  io.Require(std::isfinite(tn) && (io.lastReturn <= tn || atStop), kBadSteps);
  const size_t coefficients = m->lmm == CV_ADAMS ? 13 : 6;
  io.Values(m->tau, coefficients + 1);
  io.Values(m->tq, 6);
  io.Values(m->l, coefficients);
  io.Fields(m->rl1, m->gamma, m->gammap, m->gamrat, m->crate, m->acnrm);
  io.Same(&m->nlscoef, 1, kNotThisInstance);
  io.Value(m->mnewt);
  io.Expect(m->qmax, "the image was written with another maximum order");
  for (int32_t* limit : {&m->mxstep, &m->maxcor, &m->mxhnil, &m->maxnef, &m->maxncf})
    io.Expect(*limit, kNotThisInstance);
  io.Same(&m->hmin, 1, kNotThisInstance);
  io.Same(&m->hmax_inv, 1, kNotThisInstance);
  io.Value(m->etamax);
  const int32_t nst = io.Field(m->nst);
  io.Require(nst >= 0 && nst <= kCounterLimit, kBadCounter);
  io.Require(nst == 0 || (qprime >= 1 && qprime >= q - 1 && qprime <= q + 1), kBadOrders);
  const bool stepped = nst > 0;
  io.Require(Forward(h, stepped) && Forward(hprime, stepped) && Forward(nextH, false) &&
                 Forward(eta, stepped) && Forward(hscale, stepped),
             kBadSteps);
  for (int32_t* counter : {&m->nfe, &m->ncfn, &m->netf, &m->nni, &m->nsetups, &m->nhnil})
    Counter(io, *counter);
  io.Fields(m->etaqm1, m->etaq, m->etaqp1);
  for (int32_t* words : {&m->lrw1, &m->liw1, &m->lrw, &m->liw}) io.Expect(*words, kNotThisInstance);

  io.Ranged<int32_t>(m->qu, 0, qmax, kBadOrders);
  Counter(io, m->nstlp);
  io.Fields(m->h0u, m->hu, m->saved_tq5);
  Flag(io, m->jcur);
  io.Value(m->tolsf);
  io.Expect(m->qmax_alloc, "the image was written with another maximum order");
  // The correction kept for an order increase sits in the last history vector once there is one.
  const int32_t acorAt = io.Field(m->indx_acor);
  io.Require(acorAt == 0 || acorAt == qmax, kBadOrders);
  io.Expect(m->setupNonNull, kNotThisInstance);
  io.Value(m->damping);
  io.Expect(m->VabstolMallocDone, kNotThisInstance);
  io.Expect(m->MallocDone, kNotThisInstance);

  io.Expect(m->sldeton, kNotThisInstance);
  for (int row = 0; row < 4; ++row) io.Value(m->ssdat[row][0]);
  Counter(io, m->nscon);
  Counter(io, m->nor);
  RootPart(io, m);

  LinearSolverBlock(io, m, skipLinearSolver);
  ModelBlock(io, m);

  // A memory that never stepped has not installed its weight function yet: a restored history
  // skips the first-call set-up that would.
  if (io.mode() == NUV_ImageMode::Read && io.ok() && (m->itol == CV_SS || m->itol == CV_SV))
    CVodeSetTolerances(m, m->itol, m->reltol,
                       m->itol == CV_SS ? static_cast<void*>(&m->Sabstol) : m->Vabstol);
}

void NUV_WalkModelBlock(NUV_ImageIo& io, NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  const double time = io.Field(sd->time);
  io.Require(std::isfinite(time) && (io.lastReturn != io.lastReturn || time == io.lastReturn),
             kBadSteps);
  if (s.nx > 0) io.Values(N_VGetArrayPointer(si->y), static_cast<size_t>(s.nx));
  if (s.nw > 0) io.Values(sd->w, static_cast<size_t>(s.nw));

  auto reals = [&io](double* v, int32_t n) { Reals(io, v, n); };
  auto ints = [&io](int32_t* v, int32_t n) { Ints(io, v, n); };
  if (io.mode() == NUV_ImageMode::Check) io.realInputsAt = io.at();
  reals(sd->u.reals, s.nru);
  ints(sd->u.ints, s.niu);
  HeapTexts(io, &sd->u, s.nsu);
  if (io.mode() != NUV_ImageMode::Size) io.parametersAt = io.at();
  NUV_WalkParameters(io, si);
  if (io.mode() != NUV_ImageMode::Size) io.parametersEnd = io.at();
  // The discrete values and their pre values: a continuous pass assigns no discrete value, so
  // the current ones are state as much as the pre values are.
  auto discretes = [&](NUV_ValueSet* set) {
    reals(set->reals, s.nrz);
    ints(set->ints, s.niz);
    for (int32_t i = 0; i < s.nsz; ++i)
      io.Text(set->strings[i], [sd, set, i](const char* text) {
        SetStringSlot(&sd->persistentMemory, &set->strings[i], text, set->strings, set->capacities,
                      i);
      });
  };
  discretes(&sd->pre_z);
  discretes(&sd->z);

  // Zero-function values too: a relation that a pass does not evaluate keeps its value, and
  // the blocks' relation checks of later passes read it.
  const int32_t nz = s.nzf;
  const size_t n = nz > 0 ? static_cast<size_t>(nz) : 0;
  ZfArray(io, sd->zf, nz);
  ZfArray(io, sd->zfSaved, nz);
  ZfArray(io, sd->zfActive, nz);
  ZfArray(io, sd->zfEvaluated, nz);
  Signs(io, sd->zfSign, n, kBadRoots);
  // The old signs are the root finder's sign memory too: both copies of the image must agree.
  const size_t signBytes = sizeof(int32_t) * n;
  const char* oldSigns = io.at();
  if (io.examining() && io.signMemoryAt && io.Holds(signBytes))
    io.Require(std::memcmp(oldSigns, io.signMemoryAt, signBytes) == 0, kBadRoots);
  Signs(io, sd->zfOldSign, n, kBadRoots);
  // Between steps the signs in use are the old ones: that copy must agree with them as well,
  // and a read takes it into them.
  if (io.mode() == NUV_ImageMode::Read) sd->zfSignInUse = sd->zfOldSign;
  if (io.examining() && io.Holds(signBytes))
    io.Require(std::memcmp(io.at(), oldSigns, signBytes) == 0, kBadRoots);
  ZfArray(io, sd->zfSignInUse, nz);
  if (n > 0) io.Same(sd->zfDirection, n, kNotThisInstance);
  ZfArray(io, sd->zfHysteresis, nz);
  ZfArray(io, sd->zfA, nz);
  ZfArray(io, sd->zfB, nz);
  for (size_t i = 0; i < n; ++i) io.Ranged<int32_t>(sd->zfCrossings[i], 0, INT32_MAX, kBadCounter);

  // The relation values each equation block compares its next solve with.
  for (int32_t k = 0; k < sd->blockCount && si->tables.blocks; ++k)
    reals(sd->blocks[k].relationValues, si->tables.blocks[k].nRelationValues);

  for (int32_t k = 0; k < s.ncurveStates; ++k) {
    const int32_t count = si->tables.curveStateCounts ? si->tables.curveStateCounts[k] : 0;
    for (int32_t j = 0; j < count; ++j) io.Value(sd->curveStates[k][j].interval);
  }
  for (int32_t k = 0; k < s.nvr; ++k) {
    NUV_HysteresisRecord& h = sd->hysteresis[k];
    for (int32_t j = 0; j < 3; ++j) io.Value(h.states[j].interval);
    io.Value(h.previousOutput);
    io.Ranged<int32_t>(h.branch, -2, 2, kNotThisInstance);
  }
  for (int32_t k = 0; k < s.ndelay; ++k) {
    NUV_DelayBuffer& b = sd->delays[k];
    const int32_t c = b.capacity;
    io.Expect(c, kNotThisInstance);
    io.Expect(b.valueType, kNotThisInstance);
    io.Ranged<int32_t>(b.writePos, 0, c > 0 ? c - 1 : 0, kNotThisInstance);
    io.Ranged<int32_t>(b.located, -1, c - 1, kNotThisInstance);
    reals(b.times, c);
    if (b.valueType == NUV_TYPE_REAL) {
      reals(b.reals, c);
    } else {
      ints(b.ints, c);
    }
    io.Ranged<int32_t>(b.eventBefore, -1, c, kNotThisInstance);
    io.Ranged<int32_t>(b.eventAfter, -1, c, kNotThisInstance);
    io.Fields(b.searchNeeded, b.storedAtEvent);
  }
  io.Expect(s.nperm, kNotThisInstance);
  if (sd->permutationIndices) ints(sd->permutationIndices, s.nperm);

  const int32_t nS = s.isv;
  io.Expect(nS, kNotThisInstance);
  io.Expect(NUV_big_uint_size, kNotThisInstance);
  for (int32_t i = 0; i < nS; ++i) BigUint(io, si->sampleRemaining[i]);

  // The exact time-event counters (a state saved before a time event or the stop time must meet
  // it again after being restored) and the terminal and hysteresis switches.
  BigUint(io, si->sampleRemaining[nS]);
  io.Values(si->timeCount.v, NUV_big_uint_size);
  io.Ranged<int32_t>(si->timeCount.sign, -1, 1, kNotThisInstance);
  BigUint(io, si->stepCount);
  io.Value(si->tNext);
  Flag(io, si->nextIsStop);
  Flag(io, sd->messages.stepFlag);
  // Whether relations get hysteresis: off until the first event after initialization.
  io.Ranged<uint8_t>(sd->hysteresisActive, 0, 1, kNotThisInstance);
}

// ---------------------------------------------------------------------------------------------

namespace steering_cv {

int CVodeSerialize(int mode, void* cvode_mem, char** cursor) {
  auto* m = static_cast<CVodeMemRec*>(cvode_mem);
  if (!m) return CV_MEM_NULL;
  if (mode == NUV_SERIAL_SIZE) {
    NUV_ImageIo io(NUV_ImageMode::Size, nullptr, nullptr);
    NUV_WalkIntegratorImage(io, m, false);
    return static_cast<int>(io.bytes());
  }
  if (!cursor || !*cursor) return CV_ILL_INPUT;
  if (mode == NUV_SERIAL_READ) {
    if (PeekInt32(*cursor) != static_cast<int32_t>(NUV_IMAGE_MAGIC)) return -1;
    if (PeekInt32(*cursor + 4) != NUV_IMAGE_VERSION) {
      *cursor += 8;
      return -2;
    }
  }
  NUV_ImageIo io(mode == NUV_SERIAL_WRITE ? NUV_ImageMode::Write : NUV_ImageMode::Read, *cursor,
                 nullptr);
  NUV_WalkIntegratorImage(io, m, false);
  const int advanced = static_cast<int>(io.at() - *cursor);
  *cursor = io.at();
  return io.ok() ? advanced : -3;
}

int CVodeWriteState(void* cvode_mem, char** cursor) {
  return CVodeSerialize(NUV_SERIAL_WRITE, cvode_mem, cursor);
}
int CVodeReadState(void* cvode_mem, char** cursor) {
  return CVodeSerialize(NUV_SERIAL_READ, cvode_mem, cursor);
}
int CVodeStateSize(void* cvode_mem) { return CVodeSerialize(NUV_SERIAL_SIZE, cvode_mem, nullptr); }

}  // namespace steering_cv

int32_t NUV_SerializeModelState(int32_t mode, NUV_SolverInstance* si, char** cursor) {
  if (!si) return 0;
  if (mode == NUV_SERIAL_SIZE) {
    NUV_ImageIo io(NUV_ImageMode::Size, nullptr, nullptr);
    NUV_WalkModelBlock(io, si);
    return static_cast<int32_t>(io.bytes());
  }
  if (!cursor || !*cursor) return 1;
  NUV_ImageIo io(mode == NUV_SERIAL_WRITE ? NUV_ImageMode::Write : NUV_ImageMode::Read, *cursor,
                 nullptr);
  NUV_WalkModelBlock(io, si);
  *cursor = io.at();
  return io.ok() ? 0 : 1;
}

int NUV_WriteModelStateHook(void* owner, char** cursor) {
  return NUV_SerializeModelState(NUV_SERIAL_WRITE, static_cast<NUV_SolverInstance*>(owner), cursor);
}

int NUV_ReadModelStateHook(void* owner, char** cursor) {
  return NUV_SerializeModelState(NUV_SERIAL_READ, static_cast<NUV_SolverInstance*>(owner), cursor);
}

int NUV_ModelStateSizeHook(void* owner) {
  return NUV_SerializeModelState(NUV_SERIAL_SIZE, static_cast<NUV_SolverInstance*>(owner), nullptr);
}

void NUV_WriteVectorBlock(char** cursor, N_Vector v) {
  NUV_ImageIo io(NUV_ImageMode::Write, *cursor, nullptr);
  io.Vector(v, "");
  *cursor = io.at();
}

int32_t NUV_ReadVectorBlock(char** cursor, N_Vector v) {
  NUV_ImageIo io(NUV_ImageMode::Read, *cursor, nullptr);
  io.Vector(v, "the vector block has another length");
  if (!io.ok()) return 1;
  *cursor = io.at();
  return 0;
}

void NUV_WriteDenseBlock(char** cursor, DenseMat a) { PutDenseBlock(cursor, a); }

int32_t NUV_ReadDenseBlock(char** cursor, DenseMat a) {
  if (!DenseBlockFits(*cursor, a)) return 1;
  GetDenseBlock(cursor, a);
  return 0;
}

uint64_t NUV_ImageChecksum(const char* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}
