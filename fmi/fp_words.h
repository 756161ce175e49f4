// The floating-point settings and flags of the calling thread as a few words: on x86-64 the SSE
// control and status register and the x87 control word and exception flags. Reading and writing
// them takes a few instructions, where storing and loading a whole environment (fegetenv,
// fesetenv) costs many times more, and the units change them at every export and around every
// guarded model pass. The rest of an environment (the x87 stack, tags and instruction pointers)
// is nobody's setting.
#pragma once

#include <fenv.h>

#include <cstdint>

namespace fpwords {

#if defined(__x86_64__)
struct FPWords {
  uint32_t mxcsr;
  uint16_t x87Control;
  uint16_t x87Status;
};

constexpr uint16_t kX87Flags = 0x3F;      // the six exception flags of the status word
constexpr uint16_t kX87Settings = 0xF3F;  // masks, precision and rounding
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr int kMxcsrMaskShift = 7;

// Every exception masked, no flag raised, round to nearest, no flush to zero, x87 extended
// precision: what fesetenv(FE_DFL_ENV) gives.
constexpr FPWords kDefaultWords = {0x1F80, 0x37F, 0};

inline FPWords Read() {
  FPWords w;
  __asm__ __volatile__("fnstcw %0" : "=m"(w.x87Control));
  __asm__ __volatile__("fnstsw %0" : "=m"(w.x87Status));
  __asm__ __volatile__("stmxcsr %0" : "=m"(w.mxcsr));
  return w;
}

// `to` with the bits of `mask` taken from `from`.
inline uint16_t MergeBits(uint16_t to, uint16_t from, uint16_t mask) {
  return static_cast<uint16_t>((to & ~mask) | (from & mask));
}

// Makes the thread's words those of `target`; `now` is what Read gave. A word is written only
// where it differs: the common case costs a comparison. x87 flags are cleared cheaply; only
// setting some takes loading a whole x87 environment.
inline void Write(const FPWords& now, const FPWords& target) {
  const uint16_t nowFlags = now.x87Status & kX87Flags;
  const uint16_t targetFlags = target.x87Status & kX87Flags;
  if (targetFlags != nowFlags && targetFlags != 0) {
    // The error-summary and busy bits follow the flags that the control word leaves unmasked,
    // as the processor keeps them.
    fenv_t env;
    __asm__ __volatile__("fnstenv %0" : "=m"(env));
    env.__control_word = MergeBits(env.__control_word, target.x87Control, kX87Settings);
    uint16_t status = MergeBits(env.__status_word, target.x87Status, kX87Flags);
    status = static_cast<uint16_t>(status & ~0x8080u);
    if (status & ~env.__control_word & kX87Flags) status = static_cast<uint16_t>(status | 0x8080u);
    env.__status_word = status;
    __asm__ __volatile__("fldenv %0" : : "m"(env));
  } else {
    // Flags first: a trap unmasked over a pending flag would fire at the next x87 instruction.
    if (targetFlags != nowFlags) __asm__ __volatile__("fnclex");
    if ((now.x87Control ^ target.x87Control) & kX87Settings) {
      const uint16_t control = MergeBits(now.x87Control, target.x87Control, kX87Settings);
      __asm__ __volatile__("fldcw %0" : : "m"(control));
    }
  }
  if (now.mxcsr != target.mxcsr) __asm__ __volatile__("ldmxcsr %0" : : "m"(target.mxcsr));
}

inline void Write(const FPWords& target) { Write(Read(), target); }

// `words` with its flags cleared.
inline FPWords WithoutFlags(FPWords words) {
  words.mxcsr &= ~kMxcsrFlags;
  words.x87Status = static_cast<uint16_t>(words.x87Status & ~kX87Flags);
  return words;
}

// `words` with the exceptions of `excepts` (FE_INVALID, FE_DIVBYZERO, ...) unmasked.
inline FPWords WithTraps(FPWords words, int excepts) {
  const unsigned e = static_cast<unsigned>(excepts) & kX87Flags;
  words.mxcsr &= ~(e << kMxcsrMaskShift);
  words.x87Control = static_cast<uint16_t>(words.x87Control & ~e);
  return words;
}

// The default words with the host's x87 bits that are no setting of ours (infinity control).
inline FPWords DefaultFor(const FPWords& words) {
  FPWords d = kDefaultWords;
  d.x87Control = MergeBits(words.x87Control, kDefaultWords.x87Control, kX87Settings);
  return d;
}

// What a unit's code runs with inside an export: the default settings, with the host's SSE
// flags left standing. Nothing in the units reads them, the host gets exactly its own back
// at the end, and writing the register only to clear them (and again to raise them) costs more
// than the rest of a short export: a read after a write of the register waits for it.
inline FPWords UnitWordsFor(const FPWords& host) {
  FPWords d = DefaultFor(host);
  d.mxcsr |= host.mxcsr & kMxcsrFlags;
  return d;
}
#else
// Elsewhere the words are the whole environment.
struct FPWords {
  fenv_t env;
};

inline FPWords Read() {
  FPWords w;
  fegetenv(&w.env);
  return w;
}
inline void Write(const FPWords&, const FPWords& target) { fesetenv(&target.env); }
inline void Write(const FPWords& target) { fesetenv(&target.env); }

inline FPWords DefaultFor(const FPWords&) {
  const FPWords saved = Read();
  fesetenv(FE_DFL_ENV);
  const FPWords d = Read();
  fesetenv(&saved.env);
  return d;
}
inline FPWords UnitWordsFor(const FPWords& host) { return DefaultFor(host); }
#endif

}  // namespace fpwords
