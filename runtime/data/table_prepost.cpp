// Pre-expressions on the axes and a post-expression on the values of an nD table.
#include <string>
#include <vector>

#include "expression.h"
#include "kormessage.h"
#include "ndindex.h"
#include "table.h"

namespace {

// Writable copies of the caller's names for the parser (which removes blanks in place).
struct NameCopies {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  // A null list or a null name gives empty strings.
  NameCopies(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) texts.emplace_back(names && names[i] ? names[i] : "");
    // Pointers are taken once texts is complete, because a growing vector may move its strings and
    // leave earlier pointers dangling.
    for (std::string& text : texts) pointers.push_back(text.data());
  }
  char** data() { return pointers.data(); }
};

}  // namespace

// Rewrites the axes and then the values in place. A pre-expression that cannot be set up is
// reported and leaves its axis as it was, while a failing post-expression returns 0 with the axes
// already changed.
int ApplyPrePostExpressions(const int* dimension, const int* sizes, double* axes, double* values,
                            const char* const* preExpressions, const char* postExpression,
                            const char* const* names) {
  int d = *dimension;
  double* axis = axes;
  for (int k = 1; k <= d; ++k) {
    const char* text = preExpressions ? preExpressions[k - 1] : nullptr;
    NameCopies name(names + (k - 1), 1);
    int index = expinit(text, 1, name.data());
    if (index < 0) {
      KorFprintf(stderr, "Please check the input data:\n");
      KorFprintf(stderr, "The pre-expression is '%s' for axis %d.\n", text ? text : "", k);
      KorFprintf(stderr, "It is associated with variable name '%s'", name.texts[0].c_str());
    } else {
      for (int i = 0; i < sizes[k - 1]; ++i) axis[i] = EvaluateExpression(index, &axis[i]);
    }
    axis += sizes[k - 1];
  }
  // The post-expression sees the d axis names first and the name of the value last, the order in
  // which variables is filled below.
  NameCopies all(names, d + 1);
  int post = expinit(postExpression, d + 1, all.data());
  if (post < 0) {
    KorFprintf(stderr, "Please check the post-expression string.\n");
    return 0;
  }
  if (d < 1) return 1;
  // Start of each axis in the axes array.
  std::vector<const double*> axisStart(static_cast<size_t>(d));
  const double* p = axes;
  for (int k = 0; k < d; ++k) {
    axisStart[static_cast<size_t>(k)] = p;
    p += sizes[k];
  }
  // The loop below evaluates a point before it tests for the end, so an empty axis has to leave
  // here.
  for (int k = 0; k < d; ++k)
    if (sizes[k] < 1) return 1;
  std::vector<int> point(static_cast<size_t>(d), 0);
  std::vector<double> variables(static_cast<size_t>(d + 1));
  for (;;) {
    for (int k = 0; k < d; ++k)
      variables[static_cast<size_t>(k)] =
          axisStart[static_cast<size_t>(k)][point[static_cast<size_t>(k)]];
    int position = NdLinearIndex(point.data(), sizes, d);
    variables[static_cast<size_t>(d)] = values[position];
    values[position] = EvaluateExpression(post, variables.data());
    // Next grid point, the first axis fastest.
    int k = 0;
    // Counts like an odometer: with sizes 2 and 3, point (1, 0) wraps its first index and becomes
    // (0, 1), and after (1, 2) both wrap, k reaches d and the loop ends.
    while (k < d && ++point[static_cast<size_t>(k)] == sizes[k])
      point[static_cast<size_t>(k++)] = 0;
    if (k == d) break;
  }
  return 1;
}
