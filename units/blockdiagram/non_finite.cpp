#include "non_finite.h"

#include <cstdint>
#include <cstring>

BlockNonFiniteConstants BlockNonFinite;

namespace {

// Width of the model's real type in bits.
constexpr unsigned kRealBits = sizeof(double) * 8;

bool MachineIsLittleEndian() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Places the high and low 32-bit words of an IEEE double in the machine's byte order.
double DoubleFromWords(uint32_t high, uint32_t low) {
  uint32_t words[2];
  if (MachineIsLittleEndian()) {
    words[0] = low;
    words[1] = high;
  } else {
    words[0] = high;
    words[1] = low;
  }
  double value;
  std::memcpy(&value, words, sizeof value);
  return value;
}

float FloatFromWord(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

}  // namespace

float MakeInfinityF() { return FloatFromWord(0x7f800000u); }
float MakeMinusInfinityF() { return FloatFromWord(0xff800000u); }
float MakeNaNF() { return FloatFromWord(MachineIsLittleEndian() ? 0xffc00000u : 0x7fffffffu); }

double MakeInfinity() {
  if (kRealBits == 32) return MakeInfinityF();
  return DoubleFromWords(0x7ff00000u, 0x00000000u);
}

double MakeMinusInfinity() {
  if (kRealBits == 32) return MakeMinusInfinityF();
  return DoubleFromWords(0xfff00000u, 0x00000000u);
}

double MakeNaN() {
  if (kRealBits == 32) return MakeNaNF();
  if (MachineIsLittleEndian()) return DoubleFromWords(0xfff80000u, 0x00000000u);
  return DoubleFromWords(0x7fffffffu, 0xffffffffu);
}

void InitNonFiniteConstants() {
  BlockNonFinite.nan = MakeNaN();
  BlockNonFinite.nanF = MakeNaNF();
  BlockNonFinite.infinity = MakeInfinity();
  BlockNonFinite.infinityF = MakeInfinityF();
  BlockNonFinite.minusInfinity = MakeMinusInfinity();
  BlockNonFinite.minusInfinityF = MakeMinusInfinityF();
}

int IsInfinite(double value) {
  return value == BlockNonFinite.infinity || value == BlockNonFinite.minusInfinity;
}

int IsInfiniteF(float value) {
  return value == BlockNonFinite.infinityF || value == BlockNonFinite.minusInfinityF;
}

int IsNotANumber(double value) { return value != value; }
int IsNotANumberF(float value) { return value != value; }
