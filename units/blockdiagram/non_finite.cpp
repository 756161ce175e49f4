#include "non_finite.h"

#include <bit>
#include <cstdint>

namespace {

// Width of the model's real type in bits.
constexpr unsigned kRealBits = sizeof(double) * 8;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The IEEE double of the given high and low 32-bit words.
constexpr double DoubleFromWords(uint32_t high, uint32_t low) {
  return std::bit_cast<double>(uint64_t{high} << 32 | low);
}

constexpr float FloatFromWord(uint32_t word) { return std::bit_cast<float>(word); }

constexpr float InfinityF() { return FloatFromWord(0x7f800000u); }
constexpr float MinusInfinityF() { return FloatFromWord(0xff800000u); }
constexpr float NaNF() { return FloatFromWord(kLittleEndian ? 0xffc00000u : 0x7fffffffu); }

constexpr double Infinity() {
  if (kRealBits == 32) return InfinityF();
  return DoubleFromWords(0x7ff00000u, 0x00000000u);
}

constexpr double MinusInfinity() {
  if (kRealBits == 32) return MinusInfinityF();
  return DoubleFromWords(0xfff00000u, 0x00000000u);
}

constexpr double NaN() {
  if (kRealBits == 32) return NaNF();
  if (kLittleEndian) return DoubleFromWords(0xfff80000u, 0x00000000u);
  return DoubleFromWords(0x7fffffffu, 0xffffffffu);
}

}  // namespace

// Fixed when the library is loaded: an instance made on one thread writes nothing that the model
// of another reads.
constinit const BlockNonFiniteConstants BlockNonFinite = {
    NaN(), NaNF(), Infinity(), InfinityF(), MinusInfinity(), MinusInfinityF(),
};

float MakeInfinityF() { return InfinityF(); }
float MakeMinusInfinityF() { return MinusInfinityF(); }
float MakeNaNF() { return NaNF(); }
double MakeInfinity() { return Infinity(); }
double MakeMinusInfinity() { return MinusInfinity(); }
double MakeNaN() { return NaN(); }

int IsInfinite(double value) {
  return value == BlockNonFinite.infinity || value == BlockNonFinite.minusInfinity;
}

int IsInfiniteF(float value) {
  return value == BlockNonFinite.infinityF || value == BlockNonFinite.minusInfinityF;
}

int IsNotANumber(double value) { return value != value; }
int IsNotANumberF(float value) { return value != value; }
