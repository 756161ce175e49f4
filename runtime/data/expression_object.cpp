// Expression-or-table objects over the expressions, the spline families and the response
// surfaces.
#include "expression_object.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "expression.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korstring.h"
#include "korsystem.h"
#include "ndspline.h"
#include "response_surface.h"
#include "splines.h"
#include "table.h"

namespace {

// Keeps a growing table of objects, each holding a handle to an expression, a spline or a response
// surface, and evaluates them through one index. strinitu first tries its text as an expression,
// then as a table file, and stores what it made through ExpressInit. The returned index is what
// the streval family takes: it looks the entry up, reorders the inputs of splines through the
// input map, and dispatches on kind, then format. InterpretExpression and ComputeExpression form a
// narrower pair for one or two variables. An index is a position in the table, so new entries are
// only appended.
ExpressionObjectTable table{};

// Size of the stack buffers that MapTableInputs fills without a bounds check, so a spline entry
// must not have more inputs than this. It matches the largest grid format, kTableFormat8D.
constexpr int kMaxTableAxes = 8;

// Exit handler registered by ExpressInit. It frees the input maps and the array, not the
// expressions or splines behind the handles. With the count back at zero, later index checks fail
// instead of reading freed memory.
void FreeExpressionObjects(int, int) {
  for (int i = 0; i < table.count; ++i) std::free(table.entries[i].inputMap);
  std::free(table.entries);
  table.entries = nullptr;
  table.count = 0;
}

// The pointer returned leads into the growing array, so it holds only until the next ExpressInit,
// which may move the entries.
const ExpressionObject* CheckObject(const char* function, int index) {
  if (index < 0 || index >= table.count) {
    KorFprintf(stderr, "Call to %s with an invalid index %d\n", function, index);
    KorFprintf(stderr, "No expression structure or spline has been created with this index\n");
    return nullptr;
  }
  return &table.entries[index];
}

// Returns -1 so that a caller can print and refuse in one return statement. The message goes
// through "%s", so a percent sign in it is printed as it stands.
int Fail(const char* message) {
  KorFprintf(stderr, "%s", message);
  return -1;
}

// The constant false lets a check be written as a condition followed by "|| ReportDimension(...)".
bool ReportDimension(int tableDimension, int dimension) {
  KorFprintf(
      stderr,
      "\nError in strinit(u): table dimension (%d) does not correspond to input value (dim=%d).\n",
      tableDimension, dimension);
  return false;
}

// A table of fixed dimension asked for with another one; -1 takes the table's.
bool CheckFixedDimension(int required, int* dimension) {
  // A dimension of 0 counts as given and is refused like another mismatch. After -1 the caller
  // finds the table's own number of axes in *dimension.
  if (*dimension >= 0 && *dimension != required) return ReportDimension(required, *dimension);
  if (*dimension == -1) *dimension = required;
  return true;
}

// Inputs are read from the caller's array of nameCount values: more would read past it.
bool CheckInputCount(int inputs, int nameCount) {
  // Surplus names are accepted: a table of 2 inputs passes with 3 names and is refused with 1. The
  // check also keeps the input map in range, since both a matched name and the fallback to input i
  // then stay below nameCount.
  return inputs <= nameCount || ReportDimension(inputs, nameCount);
}

// The limit is the length of the stack arrays in EvaluateThroughAddresses, which is why strinitu
// applies it to the responses of a surface as well as to variables.
bool CheckLimit(int count) {
  if (count <= kExpressionObjectMaxValues) return true;
  KorFprintf(stderr,
             "\nError in strinit(u): the number of variables in the expression is limited to %d.\n",
             kExpressionObjectMaxValues);
  return false;
}

void ReportSplineFailure(const char* text) {
  KorFprintf(stderr, "\nError in strinit(u): unable to create spline.\n");
  KorFprintf(stderr, "\nPlease check data from file '%s'\n", text);
}

// Input map from the table's axis tokens: axis i takes the caller's name equal to its token
// (the last such name), else input i. false after a message.
bool BuildInputMap(const char* text, char** names, int nameCount, int32_t** map, int* length) {
  char** tokens = nullptr;
  int count = 0;
  *map = nullptr;
  *length = 0;
  if (!rtable_get_tokens(text, &tokens, &count)) {
    KorFprintf(stderr, "\nError in strinit(u): unable to get list of tokens.\n");
    return false;
  }
  // The flag ends the checks at the first bad token, so one message is printed and the token list
  // is still released below.
  bool ok = true;
  for (int i = 0; i < count && ok; ++i)
    if (!tokens[i] || !*tokens[i]) {
      KorFprintf(stderr, "\nError in strinit(u): the token %d is empty.\n", i + 1);
      ok = false;
    }
  // Two axes of the same name would both take the same caller's input, so each pair is compared
  // once and a repeat is refused.
  for (int i = 0; i < count && ok; ++i)
    for (int j = i + 1; j < count && ok; ++j)
      if (std::strcmp(tokens[i], tokens[j]) == 0) {
        KorFprintf(stderr,
                   "\nError in strinit(u): the token '%s' appears twice in the list of tokens.\n",
                   tokens[i]);
        ok = false;
      }
  // A table without tokens is no failure: the map stays null with length 0, and MapTableInputs
  // then passes the inputs in their given order.
  if (ok && count > 0) {
    *map =
        static_cast<int32_t*>(KorMalloc(sizeof(int32_t) * static_cast<size_t>(count), "strinitu"));
    // With tokens p, t and names t, p the map becomes {1, 0}. If no name matches, it stays {0, 1}.
    for (int i = 0; i < count; ++i) {
      (*map)[i] = i;
      for (int j = 0; j < nameCount; ++j)
        if (names && names[j] && std::strcmp(tokens[i], names[j]) == 0) (*map)[i] = j;
    }
    *length = count;
  }
  FreeStringList(tokens, count);
  return ok;
}

// Slope and Code let the caller leave out an optional array: a null one reads as 0 at each
// position.
double Slope(const double* slopes, int k) { return slopes ? slopes[k] : 0.0; }
int Code(const int* codes, int k) { return codes ? codes[k] : 0; }

// The settings both sliced spline constructors need, kept as fields because msplinit_ and
// m3dsplinit_ take them by address.
struct SlicedSettings {
  int top, bottom, leftEnd, rightEnd, left, right, type;
  double leftSlope, rightSlope;
};

// T1D and T3D: members cubic with interpolation 3, linear otherwise.
SlicedSettings SettingsOf(int interpolation, const int* codes, const int* extModes,
                          const double* endSlopes) {
  // With 3, codes[0] and codes[1] serve only as end conditions, and left and right come from
  // extModes. Otherwise the same two codes fill both pairs: codes {1, 2, 0, 0} with interpolation
  // 1 give left 1, right 2 and type 0. Values other than 3 are not refused here, unlike for grid
  // tables.
  bool cubic = interpolation == 3;
  SlicedSettings s;
  s.top = Code(codes, 2);
  s.bottom = Code(codes, 3);
  s.leftEnd = Code(codes, 0);
  s.rightEnd = Code(codes, 1);
  s.leftSlope = Slope(endSlopes, 0);
  s.rightSlope = Slope(endSlopes, 1);
  s.left = cubic ? Code(extModes, 0) : Code(codes, 0);
  s.right = cubic ? Code(extModes, 1) : Code(codes, 1);
  s.type = cubic ? 1 : 0;
  return s;
}

// Returns the spline handle, or -2 for a file without slices, which strinitu refuses without
// adding its "unable to create" message. The arrays from the reader belong to this function and
// are released on both paths.
int CreateT1dSpline(const char* text, const SlicedSettings& s, const char* const* units) {
  int* sizes = nullptr;
  double *x = nullptr, *sliceValues = nullptr, *y = nullptr;
  int slices = rtablemdu(text, &sizes, &x, &sliceValues, &y, units);
  // A table of no slices is refused; what the reader handed out is released all the same.
  int handle =
      slices < 1 ? -2
                 : msplinit_(&slices, sizes, x, sliceValues, y, &s.top, &s.bottom, &s.leftEnd,
                             &s.leftSlope, &s.rightEnd, &s.rightSlope, &s.left, &s.right, &s.type);
  std::free(sizes);
  std::free(x);
  std::free(sliceValues);
  std::free(y);
  return handle;
}

// Follows the same -2 convention as CreateT1dSpline, with the slices grouped further into parts
// that have a value of their own.
int CreateT3dSpline(const char* text, const SlicedSettings& s, const char* const* units) {
  int parts = 0;
  int *pointsPerSlice = nullptr, *slicesPerPart = nullptr;
  double *x = nullptr, *sliceValues = nullptr, *partValues = nullptr, *values = nullptr;
  int slices = rtablem3du(text, &parts, &pointsPerSlice, &slicesPerPart, &x, &sliceValues,
                          &partValues, &values, units);
  int handle = slices < 1
                   ? -2
                   : m3dsplinit_(&parts, &slices, pointsPerSlice, slicesPerPart, x, sliceValues,
                                 partValues, values, &s.top, &s.bottom, &s.leftEnd, &s.leftSlope,
                                 &s.rightEnd, &s.rightSlope, &s.left, &s.right, &s.type);
  // Pointers the reader left null are harmless to free. The casts give the braced list a single
  // element type, which the loop needs.
  for (void* p : {static_cast<void*>(pointsPerSlice), static_cast<void*>(slicesPerPart),
                  static_cast<void*>(x), static_cast<void*>(sliceValues),
                  static_cast<void*>(partValues), static_cast<void*>(values)})
    std::free(p);
  return handle;
}

void FreeNames(char** names, int count) {
  if (names) FreeStringList(names, count);
}

}  // namespace

// Hands out the live table, not a copy. A pointer kept to its entries goes stale when ExpressInit
// grows the array.
ExpressionObjectTable* GetExpressionObjectTable() { return &table; }

// Appends an entry and returns its index. The entry takes ownership of inputMap, which must come
// from the malloc family because the exit handler passes it to free; null means inputs in their
// given order. The handle is stored unchecked, so callers must reject negative ones first.
int ExpressInit(int handle, int kind, int inputCount, int outputCount, int format, int disc,
                int32_t* inputMap, int mapLength) {
  // Null entries mean the first allocation, or the first after the exit handler ran, so the
  // handler is registered once for each life of the array.
  bool fresh = table.entries == nullptr;
  table.entries = static_cast<ExpressionObject*>(
      KorRealloc(table.entries, sizeof(ExpressionObject) * static_cast<size_t>(table.count + 1),
                 "ExpressInit"));
  if (fresh) KorInstallAtEnd(FreeExpressionObjects, 0);
  table.entries[table.count] = {handle, kind, inputCount, outputCount,
                                format, disc, mapLength,  inputMap};
  // The old count is the index of the entry just written: the first object gets 0.
  return table.count++;
}

// tableInputs must have room for inputCount values. With map {1, 0}, inputs {5, 7} become {7, 5};
// an axis beyond the map takes the input at its own position.
void MapTableInputs(const ExpressionObject* entry, const double* inputs, double* tableInputs) {
  for (int i = 0; i < entry->inputCount; ++i)
    tableInputs[i] =
        entry->inputMap && i < entry->mapLength ? inputs[entry->inputMap[i]] : inputs[i];
}

// Returns the new object's index, or -1 after a refusal. For a table, *dimension is also an
// output, since a value of -1 is replaced by the number of axes found. The text is tried as an
// expression first, so a file whose name parses as one is never opened.
int strinitu(const char* text, int* dimension, char** names, const int* nameCount,
             const int* interpolation, const int* codes, const int* extModes,
             const double* endSlopes, const int* disc, const char* const* units) {
  int count = *nameCount;
  // A failure here is no error yet, because the text may still name a table file.
  int expression = expinitquiet(GetGlobalSystem(), text, count, names, 1);
  if (expression >= 0) {
    if (!CheckLimit(count)) return -1;
    // The flag has to be set on the expression itself: streval passes the stored flag to sliced
    // splines but not to expeval.
    if (*disc == 0) {
      const int off = 0;
      exphandledisc(&expression, &off);
    }
    return ExpressInit(expression, kObjectExpression, count, 1, -1, *disc, nullptr, 0);
  }

  int format = rtable_get_format(text);
  // The caller's dimension settles a format the file does not reveal. With *dimension at -1 there
  // is no such hint, and an undetermined format is refused further down.
  if (format == -1 && *dimension >= 1) format = rtable_nd_format(dimension);
  int32_t* map = nullptr;
  int mapLength = 0;
  if (!BuildInputMap(text, names, count, &map, &mapLength)) return -1;
  // From here on a refusal releases the map.
  auto refuse = [&](const char* message) {
    // The map belongs to strinitu until the final ExpressInit, so each refusal after this point
    // must go through this lambda. A null message means no further text is printed here.
    std::free(map);
    return message ? Fail(message) : -1;
  };
  int kind = kObjectSpline;
  int inputs = 0;
  int outputs = 1;
  int handle = -1;
  if (format == kTableFormatT1D || format == kTableFormatT3D) {
    bool t1d = format == kTableFormatT1D;
    inputs = t1d ? 2 : 3;
    // The order matters for the message: the dimension is compared with the table first, then the
    // table's inputs with the number of names.
    if (!CheckFixedDimension(inputs, dimension) || !CheckInputCount(inputs, count))
      return refuse(nullptr);
    SlicedSettings settings = SettingsOf(*interpolation, codes, extModes, endSlopes);
    handle = t1d ? CreateT1dSpline(text, settings, units) : CreateT3dSpline(text, settings, units);
    if (handle == -2) return refuse(nullptr);
    if (handle < 0)
      return refuse(t1d ? "\nError in strinit(u): unable to create multi 1D spline.\n"
                        : "\nError in strinit(u): unable to create 3D multi 1D spline.\n");
  } else if (format >= kTableFormat1D && format <= kTableFormat8D) {
    if (*disc != 0 && *disc != 1)
      return refuse("\nError in strinit(u): discontinuity flag must be in range [0,1].\n");
    // The axes are fed from the caller's inputs and converted to its units (one entry
    // more than inputs): a table of more axes is refused before it is read.
    if (!CheckInputCount(format + 1, count)) return refuse(nullptr);
    int* sizes = nullptr;
    double *axes = nullptr, *values = nullptr;
    // The reader may fail after filling some arrays, so all three are released. A result without
    // values counts as a failure too.
    if (!rtablendu(text, dimension, &sizes, &axes, &values, units, count + 1) || !values) {
      std::free(sizes);
      std::free(axes);
      std::free(values);
      return refuse(nullptr);
    }
    inputs = *dimension;
    std::vector<const double*> axisList(static_cast<size_t>(inputs));
    // The axes lie end to end in one block. With sizes {3, 2}, axis 0 starts at offset 0 and axis
    // 1 at offset 3.
    const double* stretch = axes;
    for (int k = 0; k < inputs; ++k) {
      axisList[k] = stretch;
      stretch += sizes[k];
    }
    // Checked again because the reader may have changed *dimension. On failure the handle stays -1
    // and control still passes through the releases below.
    if (CheckInputCount(inputs, count)) {
      // Only type 3 uses the end slopes and extension modes. An unknown type leaves the handle at
      // -1 and so is refused after the arrays are released.
      switch (*interpolation) {
        case 1:
          handle = csplinitnd(dimension, sizes, axisList.data(), values, codes, disc);
          break;
        case 2:
          handle = lsplinitnd(dimension, sizes, axisList.data(), values, codes, disc);
          break;
        case 3:
          handle = splinitnd(dimension, sizes, axisList.data(), values, codes, endSlopes, extModes,
                             disc);
          break;
        default:
          KorFprintf(stderr, "\nAllowed values for interpolation type are %d,%d or %d.\n", 1, 2, 3);
      }
      if (handle < 0) ReportSplineFailure(text);
    }
    std::free(sizes);
    std::free(axes);
    std::free(values);
    if (handle < 0) return refuse(nullptr);
  } else if (format == kTableFormatRsm) {
    int factors = 0, responses = 0, type = -1;
    char** factorNames = nullptr;
    char** responseNames = nullptr;
    double*** matrices = nullptr;
    int read = rsmread(text, &factors, &responses, &factorNames, &responseNames, &matrices, nullptr,
                       nullptr, &type);
    // The counts are looked at only after a successful read. The two limits protect the fixed
    // arrays of EvaluateThroughAddresses, and a failed check leaves the handle at -1.
    if (read && CheckLimit(factors) && CheckLimit(responses) && CheckInputCount(factors, count)) {
      handle = rsminit(&type, &factors, &responses, matrices, factorNames, responseNames);
      if (handle < 0) {
        KorFprintf(stderr, "\nError in strinit(u): unable to create response surface model.\n");
        KorFprintf(stderr, "\nPlease check data from file '%s'\n", text);
      }
    }
    // What the reader handed out is released whether or not the surface was made.
    rsmfreematrices(&type, &factors, &responses, matrices);
    FreeNames(factorNames, factors);
    FreeNames(responseNames, responses);
    if (handle < 0) return refuse(nullptr);
    kind = kObjectResponseSurface;
    inputs = factors;
    outputs = responses;
  } else if (format == kTableFormatXY) {
    return refuse("\nError in strinit(u): XY table format not handled yet.\n");
  } else if (format == -1) {
    return refuse("\nError in strinit(u): unable to determine table format.\n");
  } else if (format == -2) {
    KorFprintf(stderr, "\nError in strinit(u): unable to open file '%s'.\n", text);
    // The result is ignored: this second parse, without the quiet variant, serves to show why the
    // text is not a valid expression.
    expinit(text, count, names);
    KorFprintf(
        stderr,
        "\nError in strinit(u): unable to interpret the string '%s' as an expression or a filename.\n",
        text);
    return refuse(nullptr);
  } else {
    return refuse(nullptr);
  }
  // Ownership of the map passes to the entry here, so it must not be freed afterwards.
  return ExpressInit(handle, kind, inputs, outputs, format, *disc, map, mapLength);
}

// Same as strinitu with no units given, so the table readers receive a null unit list.
int strinit(const char* text, int* dimension, char** names, const int* nameCount,
            const int* interpolation, const int* codes, const int* extModes,
            const double* endSlopes, const int* disc) {
  return strinitu(text, dimension, names, nameCount, interpolation, codes, extModes, endSlopes,
                  disc, nullptr);
}

// Returns 0 for a bad index and leaves outputs untouched. A response surface writes all its
// responses, so outputs needs room for the entry's outputCount values.
int streval(const int* index, const double* inputs, double* outputs) {
  const ExpressionObject* e = CheckObject("streval", *index);
  if (!e) return 0;
  if (e->kind == kObjectExpression) return expeval(&e->handle, inputs, outputs);
  // Surfaces and expressions receive the inputs in the caller's order; the map is applied only to
  // splines.
  if (e->kind == kObjectResponseSurface) {
    const int all = -1;
    return rsmeval(&e->handle, &all, inputs, outputs);
  }
  double t[kMaxTableAxes];
  MapTableInputs(e, inputs, t);
  // The sliced evaluators return the value itself rather than a status, so success is reported as
  // a fixed 1.
  if (e->format == kTableFormatT1D) {
    outputs[0] = getmspl_(&e->handle, &t[0], &t[1], &e->discontinuityFlag);
    return 1;
  }
  if (e->format == kTableFormatT3D) {
    outputs[0] = getm3dspl_(&e->handle, &t[0], &t[1], &t[2], &e->discontinuityFlag);
    return 1;
  }
  return spleval(&e->handle, t, outputs);
}

// Directions count from 1. For a sliced table without such an axis, the output is set to zero and
// the result is 0, so a caller must test the result to tell this from a true zero slope.
int strevald(const int* index, const int* direction, const double* inputs, double* output) {
  const ExpressionObject* e = CheckObject("strevald", *index);
  if (!e) return 0;
  if (e->kind == kObjectExpression) return expevald(&e->handle, direction, inputs, output);
  if (e->kind == kObjectResponseSurface) {
    const int all = -1;
    return rsmevald(&e->handle, &all, direction, inputs, output);
  }
  double t[kMaxTableAxes];
  MapTableInputs(e, inputs, t);
  const int* h = &e->handle;
  const int* disc = &e->discontinuityFlag;
  if (e->format == kTableFormatT1D || e->format == kTableFormatT3D) {
    bool t1d = e->format == kTableFormatT1D;
    switch (*direction) {
      case 1:
        *output =
            t1d ? getmspdx_(h, &t[0], &t[1], disc) : getm3dspdx_(h, &t[0], &t[1], &t[2], disc);
        return 1;
      case 2:
        *output =
            t1d ? getmspdy_(h, &t[0], &t[1], disc) : getm3dspdy_(h, &t[0], &t[1], &t[2], disc);
        return 1;
      case 3:
        if (!t1d) {
          *output = getmspdz_(h, &t[0], &t[1], &t[2], disc);
          return 1;
        }
        // A T1D table has only two axes, so direction 3 is treated as an unknown direction.
        [[fallthrough]];
      default:
        *output = 0.0;
        return 0;
    }
  }
  return splevald(h, direction, t, output);
}

int strevald2(const int* index, const int* directions, const double* inputs, double* output) {
  const ExpressionObject* e = CheckObject("strevald2", *index);
  if (!e) return 0;
  if (e->kind == kObjectExpression) return expevald2(&e->handle, directions, inputs, output);
  if (e->kind == kObjectResponseSurface) {
    const int all = -1;
    return rsmevald2(&e->handle, &all, directions, inputs, output);
  }
  // Sliced tables are turned away before their inputs are mapped; only grid splines go on to
  // splevald2.
  if (e->format == kTableFormatT1D || e->format == kTableFormatT3D) {
    KorFprintf(stderr, e->format == kTableFormatT1D
                           ? "Second derivative not implemented for T1D table.\n"
                           : "Second derivative not implemented for T3D table.\n");
    *output = 0.0;
    return 0;
  }
  double t[kMaxTableAxes];
  MapTableInputs(e, inputs, t);
  return splevald2(&e->handle, directions, t, output);
}

namespace {

// Reads the input addresses that follow, evaluates, and writes the results to the output
// addresses after them.
template <class Evaluate>
int EvaluateThroughAddresses(const ExpressionObject* e, va_list args, Evaluate evaluate) {
  // These lengths hold because strinitu limits expression variables, factors and responses to the
  // same constant, and InterpretExpression allows at most two inputs.
  double inputs[kExpressionObjectMaxValues];
  double outputs[kExpressionObjectMaxValues];
  // Each variable argument must be a double*; a plain double passed by value would be undefined
  // behaviour. The number taken comes from the entry, not from the call.
  for (int i = 0; i < e->inputCount; ++i) inputs[i] = *va_arg(args, double*);
  int result = evaluate(inputs, outputs);
  for (int i = 0; i < e->outputCount; ++i) {
    double* target = va_arg(args, double*);
    // On failure the caller's variables keep their old values.
    if (result) *target = outputs[i];
  }
  return result;
}

}  // namespace

// For an object with 2 inputs and 1 output the call is strevalv(&index, &x, &y, &result).
int strevalv(const int* index, ...) {
  const ExpressionObject* e = CheckObject("strevalv", *index);
  // The entry must be known before any argument is read, since its counts alone tell how many
  // addresses follow.
  if (!e) return 0;
  va_list args;
  va_start(args, index);
  int result = EvaluateThroughAddresses(
      e, args, [&](const double* in, double* out) { return streval(index, in, out); });
  va_end(args);
  return result;
}

// Takes the same address list as strevalv after the direction, and writes derivatives to the
// output addresses.
int strevalvd(const int* index, const int* direction, ...) {
  const ExpressionObject* e = CheckObject("strevalvd", *index);
  if (!e) return 0;
  va_list args;
  va_start(args, direction);
  int result = EvaluateThroughAddresses(
      e, args, [&](const double* in, double* out) { return strevald(index, direction, in, out); });
  va_end(args);
  return result;
}

// Builds an object of one or two variables and returns its index, or -1. No input map is made, so
// x and y go to the table axes in order whatever the names are.
int InterpretExpression(const char* text, int dimension, char** names, int indicator1,
                        int indicator2, int indicator3, int indicator4) {
  if (dimension != 1 && dimension != 2) {
    KorFprintf(stderr, "\nCall to InterpretExpression with invalid dimension %d", dimension);
    KorFprintf(stderr, "\nThe dimension is limited to 1 or 2.\n");
    return -1;
  }
  int expression = expinitquiet(GetGlobalSystem(), text, dimension, names, 1);
  if (expression >= 0)
    return ExpressInit(expression, kObjectExpression, dimension, 1, -1, 1, nullptr, 0);
  KorFprintf(stdout, "\nInterpretExpression> Try to read the file %s\n", text);
  int handle = -1;
  int format = 0;
  // Both messages must contain exactly one %s, which receives the text. The parse between them is
  // run for its diagnostics, and its result is dropped.
  auto notInterpreted = [&](const char* readFailure, const char* tail) {
    KorFprintf(stderr, readFailure, text);
    expinit(text, dimension, names);
    KorFprintf(stderr, tail, text);
    return -1;
  };
  if (dimension == 1) {
    // Starting at -1 makes a reader that leaves n untouched count as a failed read.
    int n = -1;
    double *x = nullptr, *y = nullptr;
    rtable1d(text, &n, &x, &y);
    if (n < 1) {
      std::free(x);
      std::free(y);
      return notInterpreted(
          "\nError in InterpretExpression: unable to read '%s' as 1D data file.\n",
          "\nError in InterpretExpression: unable to interpret the string %s as an "
          "expression and it does not exist or has no read permission as a file.\n");
    }
    KorFprintf(stdout, "InterpretExpression> read %d value-pairs from 1D file %s\n", n, text);
    // The format stays 0 for this spline, which is how ComputeExpression knows to call getlspl.
    handle = lsplinit_(&n, x, y, &indicator1, &indicator2);
    std::free(x);
    std::free(y);
    if (handle < 0) return Fail("\nError in InterpretExpression: unable to create 1D spline.\n");
  } else {
    int tableFormat = rtable_get_format(text);
    // A file of undetermined format is also tried as a two-axis grid, and the sizes read then
    // decide whether it was one.
    if (tableFormat == kTableFormat1D + 1 || tableFormat == -1) {
      int nx = 0, ny = 0;
      double *x = nullptr, *y = nullptr, *z = nullptr;
      rtable2d(text, &nx, &ny, &x, &y, &z);
      if (nx >= 1 && ny >= 1) {
        KorFprintf(stdout, "InterpretExpression> read %d x %d values from 2D file %s\n", nx, ny,
                   text);
        handle = lsplinit2_(&nx, &ny, x, y, z, &indicator1, &indicator2, &indicator3, &indicator4);
      }
      // The arrays are released before either failure is tested, so both returns below leave
      // nothing allocated.
      std::free(x);
      std::free(y);
      std::free(z);
      if (nx < 1 || ny < 1) return -1;
      if (handle < 0) return Fail("\nError in InterpretExpression: unable to create 2D spline.\n");
      format = 1;
    } else if (tableFormat == kTableFormatT1D) {
      int* sizes = nullptr;
      double *x = nullptr, *sliceValues = nullptr, *y = nullptr;
      int slices = rtablemdu(text, &sizes, &x, &sliceValues, &y, nullptr);
      if (slices >= 1) {
        KorFprintf(stdout, "InterpretExpression> read %d tables from multi 1D file %s\n", slices,
                   text);
        // The indicators are not passed in numeric order: 3 and 4 go to the top and bottom
        // settings, 1 and 2 to left and right. The end conditions, slopes and type are zero, which
        // gives linear members.
        const int zero = 0;
        const double none = 0.0;
        handle = msplinit_(&slices, sizes, x, sliceValues, y, &indicator3, &indicator4, &zero,
                           &none, &zero, &none, &indicator1, &indicator2, &zero);
      }
      std::free(sizes);
      std::free(x);
      std::free(sliceValues);
      std::free(y);
      if (slices < 1) return -1;
      if (handle < 0)
        return Fail("\nError in InterpretExpression: unable to create multi 1D spline.\n");
      format = kTableFormatT1D;
    } else {
      return notInterpreted(
          "\nError in InterpretExpression: unable to read '%s' as 2D data file.\n",
          "\nError in InterpretExpression: unable to interpret the string %s as an "
          "expression or a filename.\n");
    }
  }
  // The discontinuity flag is stored as 1, in line with the fixed "on" that ComputeExpression
  // passes.
  return ExpressInit(handle, kObjectSpline, dimension, 1, format, 1, nullptr, 0);
}

// Unlike streval, an invalid index ends the program instead of returning a status.
double ComputeExpression(int index, double x, double y) {
  if (index < 0 || index >= table.count) {
    KorFprintf(stderr, "Call to ComputeExpression with an invalid index %d\n", index);
    KorFprintf(stderr, "No expression structure or spline has been created with this index\n");
    KorFprintf(stderr, "Terminating program\n");
    KorExit(1);
  }
  const ExpressionObject& e = table.entries[index];
  const int on = 1;
  if (e.kind == kObjectExpression) {
    const double values[] = {x, y};
    return EvaluateExpression(e.handle, values);
  }
  if (e.kind == kObjectSpline) {
    // The tests mirror the formats InterpretExpression stores: 0 from lsplinit_, 1 from
    // lsplinit2_, and the T1D format from msplinit_. For format 0, y is ignored.
    if (e.format == 0) return getlspl(&e.handle, &x, &on);
    if (e.format == 1) return getlspl2_(&e.handle, &x, &y, &on);
    return getmspl_(&e.handle, &x, &y, &on);
  }
  // A response surface is not evaluated here: it reaches this point and ends the program.
  KorFprintf(stderr, "Call to ComputeExpression with unknown object type (%d).\n", e.kind);
  KorExit(1);
}
