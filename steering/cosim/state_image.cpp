// The integrator image and the model block of the solver instance.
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

// Orders index the history array: they must stay inside what was allocated.
void OrderField(NUV_ImageIo& io, int32_t& v, int32_t qmaxAlloc) { io.Ranged<int32_t>(v, 0, qmaxAlloc, kNotThisInstance); }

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
        io.linearSolverBlock = from;
        io.linearSolverBytes = stored;
        return;
      }
      if (skip) return;
      char* cursor = from;
      if (m->lsRead(m->lmem, &cursor) != 0) return io.Fail("the linear-solver block does not fit this instance");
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

// The active-root list: only its first nactive entries mean something (the others are written
// as 0), and each must name a root function.
void ActiveRoots(NUV_ImageIo& io, CVodeMemRec* m, size_t n) {
  const int32_t nr = static_cast<int32_t>(n);
  if (io.mode() == NUV_ImageMode::Write || io.mode() == NUV_ImageMode::Size) {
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
  if (count < 0 || count > nr) return io.Fail(kNotThisInstance);
  for (int32_t i = 0; i < count; ++i)
    if (active[i] < 0 || active[i] >= nr) return io.Fail(kNotThisInstance);
  if (io.mode() != NUV_ImageMode::Read) return;
  for (size_t i = 0; i < n; ++i) m->iactive[i] = active[i];
  m->nactive = count;
}

void RootPart(NUV_ImageIo& io, CVodeMemRec* m) {
  const int32_t nr = m->nrtfn;
  const size_t n = nr > 0 ? static_cast<size_t>(nr) : 0;
  io.Expect(nr, kNotThisInstance);
  if (n > 0) io.Values(m->iroots, n);
  io.Fields(m->tlo, m->thi, m->trout);
  if (n > 0) {
    io.Values(m->glo, n);
    io.Values(m->ghi, n);
    io.Values(m->grout, n);
  }
  io.Fields(m->toutc, m->ttol, m->taskc, m->irfnd, m->nge);
  ActiveRoots(io, m, n);
  if (n > 0) {
    // Without a sign memory of the caller its place holds zeros.
    if (m->signMemory) {
      io.Values(m->signMemory, n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        int32_t none = 0;
        io.Stored(none);
      }
    }
    io.Values(m->startSign, n);
    io.Values(m->rootCounter, n);
  }
  io.Fields(m->rt0, m->rg0, m->rt1, m->rg1, m->rt2, m->rg2, m->hysteresis, m->hysteresisEpsilon);
}

template <class T>
void ZfArray(NUV_ImageIo& io, T* values, int32_t n) {
  if (n > 0) io.Values(values, static_cast<size_t>(n));
}

void BigUint(NUV_ImageIo& io, NUV_big_uint& v) { io.Values(v.v, NUV_big_uint_size); }

}  // namespace

void NUV_WalkIntegratorImage(NUV_ImageIo& io, CVodeMemRec* m, bool skipLinearSolver) {
  uint32_t magic = NUV_IMAGE_MAGIC;
  io.Stored(magic);
  if (io.ok() && magic != NUV_IMAGE_MAGIC) return io.Fail("the image has no state format marker");
  int32_t version = NUV_IMAGE_VERSION;
  io.Stored(version);
  if (io.ok() && version != NUV_IMAGE_VERSION) return io.Fail("the image has an unknown format version");
  io.Value(m->uround);
  io.Expect(m->lmm, "the image was written with another integration method");
  io.Expect(m->iter, "the image was written with another iteration");
  io.Expect(m->itol, kNotThisInstance);
  io.Value(m->reltol);
  if (m->itol == CV_SS) {
    io.Value(m->Sabstol);
  } else if (m->itol == CV_SV || m->itol == CV_WF) {
    io.Vector(m->Vabstol, kNotThisInstance);
  }
  // Only the history vectors of the method and maximum order in use exist.
  io.Expect(m->qmax_alloc, "the image was written with another maximum order");
  for (int32_t j = 0; j <= m->qmax_alloc; ++j) io.Vector(m->zn[j], kNotThisInstance);
  io.Vector(m->ewt, kNotThisInstance);
  io.Vector(m->acor, kNotThisInstance);
  io.Vector(m->tempv, kNotThisInstance);
  io.Vector(m->ftemp, kNotThisInstance);

  io.Fields(m->tstopset, m->istop, m->tstop);
  const int32_t qa = m->qmax_alloc;
  io.Ranged<int32_t>(m->q, 1, qa, kNotThisInstance);
  OrderField(io, m->qprime, qa);
  OrderField(io, m->next_q, qa);
  io.Value(m->qwait);
  io.Ranged<int32_t>(m->L, 1, qa + 1, kNotThisInstance);
  io.Fields(m->hin, m->h, m->hprime, m->next_h, m->eta, m->hscale, m->tn, m->tretlast);
  const size_t L = m->lmm == CV_ADAMS ? 13 : 6;
  io.Values(m->tau, L + 1);
  io.Values(m->tq, 6);
  io.Values(m->l, L);
  io.Fields(m->rl1, m->gamma, m->gammap, m->gamrat, m->crate, m->acnrm, m->nlscoef, m->mnewt);
  io.Ranged<int32_t>(m->qmax, 1, qa, kNotThisInstance);
  io.Fields(m->mxstep, m->maxcor, m->mxhnil, m->maxnef, m->maxncf, m->hmin, m->hmax_inv, m->etamax, m->nst, m->nfe,
            m->ncfn, m->netf, m->nni, m->nsetups, m->nhnil, m->etaqm1, m->etaq, m->etaqp1, m->lrw1, m->liw1, m->lrw,
            m->liw);

  OrderField(io, m->qu, qa);
  io.Fields(m->nstlp, m->h0u, m->hu, m->saved_tq5, m->jcur, m->tolsf);
  io.Expect(m->qmax_alloc, "the image was written with another maximum order");
  OrderField(io, m->indx_acor, qa);
  io.Fields(m->setupNonNull, m->damping);
  io.Expect(m->VabstolMallocDone, kNotThisInstance);
  io.Expect(m->MallocDone, kNotThisInstance);

  io.Value(m->sldeton);
  for (int row = 0; row < 4; ++row) io.Value(m->ssdat[row][0]);
  io.Fields(m->nscon, m->nor);
  RootPart(io, m);

  LinearSolverBlock(io, m, skipLinearSolver);
  ModelBlock(io, m);

  // A memory that never stepped has not installed its weight function yet: a restored history
  // skips the first-call set-up that would.
  if (io.mode() == NUV_ImageMode::Read && io.ok() && (m->itol == CV_SS || m->itol == CV_SV))
    CVodeSetTolerances(m, m->itol, m->reltol, m->itol == CV_SS ? static_cast<void*>(&m->Sabstol) : m->Vabstol);
}

void NUV_WalkModelBlock(NUV_ImageIo& io, NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  io.Value(sd->time);
  if (s.nx > 0) io.Values(N_VGetArrayPointer(si->y), static_cast<size_t>(s.nx));
  if (s.nw > 0) io.Values(sd->w, static_cast<size_t>(s.nw));

  auto reals = [&io](double* v, int32_t n) {
    if (n > 0) io.Values(v, static_cast<size_t>(n));
  };
  auto ints = [&io](int32_t* v, int32_t n) {
    if (n > 0) io.Values(v, static_cast<size_t>(n));
  };
  auto heapTexts = [&io](NUV_ValueSet* set, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      io.Text(set->strings[i], [set, i](const char* text) { NUV_SetStringValue(set, text, i, nullptr); });
  };
  reals(sd->u.reals, s.nru);
  ints(sd->u.ints, s.niu);
  heapTexts(&sd->u, s.nsu);
  reals(sd->p.reals, s.nrp);
  ints(sd->p.ints, s.nip);
  heapTexts(&sd->p, s.nsp);
  // The discrete values and their pre values: a continuous pass assigns no discrete value, so
  // the current ones are state as much as the pre values are.
  auto discretes = [&](NUV_ValueSet* set) {
    reals(set->reals, s.nrz);
    ints(set->ints, s.niz);
    for (int32_t i = 0; i < s.nsz; ++i)
      io.Text(set->strings[i], [sd, set, i](const char* text) {
        SetStringSlot(&sd->persistentMemory, &set->strings[i], text, set->strings, set->capacities, i);
      });
  };
  discretes(&sd->pre_z);
  discretes(&sd->z);

  // Zero-function values too: a relation that a pass does not evaluate keeps its value, and
  // the blocks' relation checks of later passes read it.
  const int32_t nz = s.nzf;
  ZfArray(io, sd->zf, nz);
  ZfArray(io, sd->zfSaved, nz);
  ZfArray(io, sd->zfActive, nz);
  ZfArray(io, sd->zfEvaluated, nz);
  ZfArray(io, sd->zfSign, nz);
  ZfArray(io, sd->zfOldSign, nz);
  ZfArray(io, sd->zfSignInUse, nz);
  ZfArray(io, sd->zfDirection, nz);
  ZfArray(io, sd->zfHysteresis, nz);
  ZfArray(io, sd->zfA, nz);
  ZfArray(io, sd->zfB, nz);
  ZfArray(io, sd->zfCrossings, nz);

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
  io.Fields(si->tNext, si->nextIsStop, sd->messages.stepFlag);
  // Whether relations get hysteresis: off until the first event after initialization.
  io.Value(sd->hysteresisActive);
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
  NUV_ImageIo io(mode == NUV_SERIAL_WRITE ? NUV_ImageMode::Write : NUV_ImageMode::Read, *cursor, nullptr);
  NUV_WalkIntegratorImage(io, m, false);
  const int advanced = static_cast<int>(io.at() - *cursor);
  *cursor = io.at();
  return io.ok() ? advanced : -3;
}

int CVodeWriteState(void* cvode_mem, char** cursor) { return CVodeSerialize(NUV_SERIAL_WRITE, cvode_mem, cursor); }
int CVodeReadState(void* cvode_mem, char** cursor) { return CVodeSerialize(NUV_SERIAL_READ, cvode_mem, cursor); }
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
  NUV_ImageIo io(mode == NUV_SERIAL_WRITE ? NUV_ImageMode::Write : NUV_ImageMode::Read, *cursor, nullptr);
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
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}
