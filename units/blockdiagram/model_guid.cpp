/*
 * Derives the unit's GUID from the model-info record. BuildModelGuidText mixes counts and
 * character sums with the constants, prints them between the record's texts, and DeriveModelGuid
 * hashes the result. The order of the fields and their print formats are part of the identity, so
 * changing either gives a different GUID.
 */
#include "model_guid.h"

#include "md5.h"
#include "model_operations.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// Mixing constants K0..K9: part of the unit's identity, in every GUID it derives.
constexpr uint32_t K[10] = {0x89b6767eu, 0xc6e529a2u, 0xc41c4491u, 0x5d5248dbu, 0xc8868debu,
                            0x715720ffu, 0xb45d47bfu, 0xd86a288du, 0xd952eb1fu, 0x98cd4c91u};

// Sum of the bytes taken as signed 8-bit values, plus K0; wraps as unsigned 32-bit.
uint32_t CharacterSum(const char* text) {
  uint32_t sum = K[0];
  // A null text sums to K[0], the same as an empty one. A byte of 0xff adds -1, whatever the
  // signedness of char.
  if (text)
    for (const char* p = text; *p; ++p) sum += static_cast<uint32_t>(static_cast<int8_t>(*p));
  return sum;
}

// Appends to a caller's buffer; `length` leaves out the terminating zero and stays below
// `capacity`.
struct TextBuilder {
  char* text;
  size_t capacity;
  size_t length;

  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length + 1 >= capacity) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text + length, capacity - length, format, args);
    va_end(args);
    if (written < 0) return;
    length += static_cast<size_t>(written);
    // vsnprintf reports the uncut length: with capacity 10 and length 6, a text of 8 gives 14,
    // which is brought back to 9.
    if (length >= capacity) length = capacity - 1;  // cut at the capacity
  }
  void Number(uint32_t value) { Append("%u", value); }
  // The suffix is added even to a null text, which prints as ".100".
  void Text(const char* value) { Append("%s.100", value ? value : ""); }
};

}  // namespace

size_t BuildModelGuidText(const BlockModelInfo* info, char* text, size_t capacity) {
  if (capacity == 0) return 0;
  text[0] = '\0';
  const uint32_t countA = static_cast<uint32_t>(info->countA);
  const uint32_t inputs = static_cast<uint32_t>(info->inputCount);
  const uint32_t outputs = static_cast<uint32_t>(info->outputCount);
  const uint32_t sampleTimes = static_cast<uint32_t>(info->sampleTimeCount);
  const uint32_t countB = static_cast<uint32_t>(info->countB);
  const uint32_t states = static_cast<uint32_t>(info->continuousStateCount);
  const uint32_t parameters = static_cast<uint32_t>(info->parameterCount);
  const uint32_t name = CharacterSum(info->name);
  const uint32_t tool = CharacterSum(info->toolVersion);
  const uint32_t version = CharacterSum(info->modelVersion);
  const uint32_t date = CharacterSum(info->buildDate);
  // The fraction is dropped: a step of 5e-5 becomes 0, so the later term reduces to name * K[7].
  const uint32_t step = static_cast<uint32_t>(static_cast<int64_t>(info->fixedStepSize));

  TextBuilder b{text, capacity, 0};
  // Unsigned arithmetic wraps by design. With 6 states, 25 parameters and 2 sample times, 216 + 25
  // + 2 = 243 is added to K[1].
  b.Number(states * states * states + parameters + sampleTimes + K[1]);
  b.Text(info->buildDate);
  b.Number(name + K[2] * inputs);
  b.Text(info->name);
  b.Number(states * (sampleTimes * outputs + K[3]));
  b.Number(tool + (tool + K[4]) * (tool + K[5]));
  b.Text(info->toolVersion);
  b.Number(countA + (inputs * countA + K[6]) * countB);
  b.Number(date + version + name);
  b.Text(info->modelVersion);
  b.Number(step + name * (step + K[7]));
  b.Text(info->buildDate);
  b.Number(inputs * inputs + K[8] * countA);
  b.Number(parameters * parameters + outputs + K[9]);
  return b.length;
}

void DeriveModelGuid(const BlockModelInfo* info, char* guid) {
  char text[kGuidTextCapacity];
  // The length excludes the terminating zero, so that byte is not hashed.
  const size_t length = BuildModelGuidText(info, text, sizeof text);
  FormatMd5Digest(ComputeMd5(text, length), guid);
}
