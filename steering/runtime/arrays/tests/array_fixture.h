// Arrays built from literal shapes and values in the temporaries pool, and the reports the
// functions leave in the message ring (asserts report and return).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nuv_arrays.h"
#include "tests/runtime_test_support.h"

namespace arraytest {

// Builds test arrays in the work-memory pool and turns result records and the message ring into
// vectors that can be compared directly. SetUp sets the assert flags under which a failed check
// leaves a report and returns. Ints and Reals build on Shaped and add value storage; Reports()
// strips the fixed text around each message and then clears the ring, so each call returns only
// what came after the previous one.
class ArrayFixture : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    nuvtest::SystemDataFixture::SetUp();
    md().assertReport = 1;
    md().assertTrace = 1;
    md().assertActive = 0;
  }
  NUV_WorkMemory* wm() { return &sd_->workMemory; }

  NUV_Array Shaped(const std::vector<int32_t>& dims, int32_t type) {
    // The empty braces leave all value pointers null, so a shaped record has sizes and a type but
    // no storage.
    NUV_Array a{};
    a.ndims = static_cast<int32_t>(dims.size());
    a.dims = NUV_AllocIntMemory(wm(), a.ndims);
    for (size_t k = 0; k < dims.size(); ++k) a.dims[k] = dims[k];
    a.valueType = type;
    return a;
  }
  NUV_Array Ints(const std::vector<int32_t>& dims, const std::vector<int32_t>& values) {
    NUV_Array a = Shaped(dims, NUV_TYPE_INT);
    // The storage follows the number of values given, not the product of the sizes. Tests may pass
    // sizes with an empty list, but then must not read the elements.
    AllocArrayValues(wm(), &a, NUV_TYPE_INT, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) a.intValues[i] = values[i];
    return a;
  }
  NUV_Array Reals(const std::vector<int32_t>& dims, const std::vector<double>& values) {
    NUV_Array a = Shaped(dims, NUV_TYPE_REAL);
    AllocArrayValues(wm(), &a, NUV_TYPE_REAL, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) a.realValues[i] = values[i];
    return a;
  }

  static std::vector<int32_t> Dims(const NUV_Array& a) {
    return a.dims ? std::vector<int32_t>(a.dims, a.dims + a.ndims) : std::vector<int32_t>{};
  }
  static std::vector<int32_t> IntValues(const NUV_Array& a) {
    const int32_t n = ArrayElementCount(a);
    // Missing storage gives an empty vector, just like an array of size 0; a test that must tell
    // them apart checks the pointer itself.
    return a.intValues ? std::vector<int32_t>(a.intValues, a.intValues + n)
                       : std::vector<int32_t>{};
  }
  static std::vector<double> RealValues(const NUV_Array& a) {
    const int32_t n = ArrayElementCount(a);
    return a.realValues ? std::vector<double>(a.realValues, a.realValues + n)
                        : std::vector<double>{};
  }

  // The message part of the ring entries, oldest first.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    const std::string head = "Time: 0 s: In  assert failed: ", tail = " assert()";
    for (const std::string& entry : nuvtest::RingEntries(md())) {
      // Without a '|' find returns npos, and npos + 1 wraps to 0, so the whole entry is kept.
      std::string text = entry.substr(entry.find('|') + 1);
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // prefix test.
      if (text.rfind(head, 0) == 0) text = text.substr(head.size());
      if (text.size() >= tail.size() &&
          text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
        text.resize(text.size() - tail.size());
      }
      out.push_back(text);
    }
    NUV_ClearMessages(&md());
    return out;
  }
  using Texts = std::vector<std::string>;
};

}  // namespace arraytest
