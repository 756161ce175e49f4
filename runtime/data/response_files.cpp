// Readers of response-surface files, Jacobian files and state-space files.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data_services.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korstring.h"
#include "response_surface.h"
#include "table.h"
#include "valuestreams.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Lines of any length without their line end and leading blanks; one line can be put back.
class LineReader {
 public:
  explicit LineReader(FILE* stream) : stream_(stream) {}
  ~LineReader() { std::free(buffer_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  const char* Next() {
    if (pending_) {
      pending_ = false;
      return held_.c_str();
    }
    return DataReadLine(stream_, &buffer_, &capacity_, 0);
  }
  void PutBack(const char* line) {
    held_ = line;
    pending_ = true;
  }

 private:
  FILE* stream_;
  char* buffer_ = nullptr;
  int capacity_ = 0;
  std::string held_;
  bool pending_ = false;
};

// The first word of a line into a new text, or null when there is none.
char* FirstWord(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  const char* end = p;
  while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
  if (end == p) return nullptr;
  return KorStrdup(std::string(p, end).c_str(), "rsmread");
}

// count names, one per line (lines without a word are skipped).
bool ReadNames(LineReader& reader, int count, char** names, const char* failure) {
  for (int k = 0; k < count;) {
    const char* line = reader.Next();
    if (!line) {
      KorFprintf(stderr, "%s", failure);
      return false;
    }
    char* word = FirstWord(line);
    if (!word) continue;
    if (names)
      names[k] = word;
    else
      std::free(word);
    ++k;
  }
  return true;
}

// columns reals, each followed by ';' (optional after the last).
bool ParseRow(const char* line, int columns, double* row) {
  const char* p = line;
  for (int c = 0; c < columns; ++c) {
    char* end = nullptr;
    row[c] = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ';')
      ++p;
    else if (c < columns - 1)
      return false;
  }
  return true;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The type a "Type of RSM:" line gives, or the type unchanged; false for an order that no int
// holds.
bool ReadType(const char* line, int* type) {
  const char* p = std::strstr(line, "Type of RSM:");
  if (StartsWith(line, "Type of RSM: First Order Response Surface")) {
    *type = 0;
    return true;
  }
  if (StartsWith(line, "Type of RSM: First Order Mix response Surface")) {
    *type = 1;
    return true;
  }
  if (StartsWith(line, "Type of RSM: Second Order Response Surface")) {
    *type = 2;
    return true;
  }
  // "Type of RSM: order : %d", with the number read in full: converted straight into an int, an
  // order beyond its range would give any value.
  int offset = -1;
  std::sscanf(p, "Type of RSM: order :%n", &offset);
  if (offset < 0) return true;
  const char* number = p + offset;
  char* end = nullptr;
  errno = 0;
  const long long order = std::strtoll(number, &end, 10);
  if (end == number) return true;
  if (errno == ERANGE || order < INT_MIN || order > INT_MAX) return false;
  *type = static_cast<int>(order);
  return true;
}

// The first number of a line.
bool LeadingReal(const char* line, double* value) { return std::sscanf(line, "%le", value) == 1; }

// Arrays released on scope exit unless handed over.
struct Arrays {
  double* items[5] = {};
  ~Arrays() {
    for (double* p : items) std::free(p);
  }
  double* New(int k, long long count, const char* where) {
    items[k] = static_cast<double*>(
        KorMalloc(sizeof(double) * static_cast<size_t>(count > 0 ? count : 1), where));
    return items[k];
  }
  double* Release(int k) {
    double* p = items[k];
    items[k] = nullptr;
    return p;
  }
  // The counts and the four matrices to the caller.
  void HandOver(int n, int m, int p, int* states, int* inputs, int* outputs, double** A, double** B,
                double** C, double** D) {
    *states = n;
    *inputs = m;
    *outputs = p;
    *A = Release(0);
    *B = Release(1);
    *C = Release(2);
    *D = Release(3);
  }
};

// The file and its first line that is not empty; null after a message.
File OpenWithFirstLine(const char* name, char* line, int size) {
  File file(rtable_open(name, "r"));
  if (!file) {
    KorFprintf(stderr, "\nUnable to open '%s'\n", name);
  } else if (!fgetsnoblank(line, size, file.get())) {
    KorFprintf(stderr, "\nUnable to read '%s'\n", name);
    file.reset();
  }
  return file;
}

}  // namespace

namespace {

// A coefficient matrix being read: its rows are released unless it is handed over.
struct MatrixHolder {
  double** rows = nullptr;
  int count = 0;
  ~MatrixHolder() {
    if (!rows) return;
    for (int i = 0; i < count; ++i) std::free(rows[i]);
    std::free(rows);
  }
  double** Release() {
    double** held = rows;
    rows = nullptr;
    return held;
  }
};

}  // namespace

int rsmread(const char* name, int* factors, int* responses, char*** factorNames,
            char*** responseNames, double**** matrices, char*** unusedNames, char*** unusedValues,
            int* type) {
  File file(std::fopen(name, "r"));
  if (!file) {
    KorFprintf(stderr, "\nUnable to open '%s'.\n", name);
    return 0;
  }
  *type = -1;
  *matrices = nullptr;
  LineReader reader(file.get());
  bool factorsKnown = false;
  bool unusedKnown = false;
  int matricesRead = 0;
  double*** list = nullptr;
  const char* where = "rsmread";
  auto readError = [] {
    KorFprintf(stderr, "\nread_error.\n");
    return 0;
  };
  // Every section comes once: a second one would replace lists already handed out.
  auto repeated = [](const char* section) {
    KorFprintf(stderr, "Multi definition of %s.", section);
    return 0;
  };
  while (const char* line = reader.Next()) {
    if (std::strstr(line, "Type of RSM:")) {
      int before = *type;
      if (!ReadType(line, type)) {
        KorFprintf(stderr, "\nType of RSM: order out of range in '%s'.\n", name);
        return 0;
      }
      // The matrices read so far hold the coefficients of the type they were read with,
      // which the caller needs to release them.
      if (matricesRead > 0 && *type != before) {
        *type = before;
        KorFprintf(stderr, "\nType of RSM changed after a coefficient matrix in '%s'.\n", name);
        return 0;
      }
      continue;
    }
    if (StartsWith(line, "START")) {
      if (list && matricesRead >= *responses) {
        KorFprintf(stderr, "\nResponses undefined or more matrices than responses.\n");
        return 0;
      }
      // The size of a matrix follows from the factor count, which must come first.
      if (!factorsKnown) return readError();
      int rows, columns;
      if (*type <= 2) {
        rows = columns = *factors + 1;
      } else {
        int terms = rsmnterms(*factors, *type);
        if (terms < 0) {
          KorFprintf(stderr,
                     "\nA response surface of order %d in %d factor(s) has more terms than a "
                     "matrix can hold in '%s'.\n",
                     *type, *factors, name);
          return 0;
        }
        rows = terms + 1;
        columns = 1;
      }
      // One line a row: more rows than the rest of the file holds end the read as their
      // missing lines would, before they are allocated. (A row is allocated as it is read.)
      if (!DataStreamCanHold(file.get(), rows)) {
        KorFprintf(stderr, "\nAn error occurs while reading quadratic matrix in '%s'.\n", name);
        return 0;
      }
      MatrixHolder matrix;
      matrix.rows =
          static_cast<double**>(KorCalloc(static_cast<size_t>(rows), sizeof(double*), where));
      matrix.count = rows;
      for (int i = 0; i < rows; ++i) {
        matrix.rows[i] =
            static_cast<double*>(KorCalloc(static_cast<size_t>(columns), sizeof(double), where));
        const char* row = reader.Next();
        if (!row) {
          KorFprintf(stderr, "\nAn error occurs while reading quadratic matrix in '%s'.\n", name);
          return 0;
        }
        if (!ParseRow(row, columns, matrix.rows[i])) {
          KorFprintf(stderr, "Bad number format for quadratic matrix.\n");
          return 0;
        }
      }
      if (!list) {
        KorFprintf(stderr, "\nquadratic_mat_list not initalised.\n");
        return 0;
      }
      list[matricesRead++] = matrix.Release();
      continue;
    }
    int count = 0;
    std::string label(std::strlen(line) + 1, '\0');
    if (std::sscanf(line, "%d %[^\n]", &count, label.data()) != 2) continue;
    const char* text = label.c_str();
    if (StartsWith(text, "factor(s):")) {
      if (count < 1) return readError();
      if (factorsKnown) return repeated("Factors");
      const char* failure = "\nError occured while reading factor names.\n";
      if (!DataStreamCanHold(file.get(), count)) {
        KorFprintf(stderr, "%s", failure);
        return 0;
      }
      *factors = count;
      factorsKnown = true;
      char** names = nullptr;
      if (factorNames)
        *factorNames = names =
            static_cast<char**>(KorCalloc(static_cast<size_t>(count), sizeof(char*), where));
      if (!ReadNames(reader, count, names, failure)) return 0;
    } else if (StartsWith(text, "response variable(s):")) {
      if (count < 1) return readError();
      if (list) return repeated("Responses");
      const char* failure = "\nError occured while reading response names.\n";
      if (!DataStreamCanHold(file.get(), count)) {
        KorFprintf(stderr, "%s", failure);
        return 0;
      }
      *responses = count;
      *matrices = list =
          static_cast<double***>(KorCalloc(static_cast<size_t>(count), sizeof(double**), where));
      char** names = nullptr;
      if (responseNames)
        *responseNames = names =
            static_cast<char**>(KorCalloc(static_cast<size_t>(count), sizeof(char*), where));
      if (!ReadNames(reader, count, names, failure)) return 0;
    } else if (StartsWith(text, "unused input(s):")) {
      if (count < 0) return readError();
      if (unusedKnown) return repeated("Unused inputs");
      unusedKnown = true;
      // A line with "factor(s):" may end the list early, so a count beyond what the rest of
      // the file holds is no error; the lists stop at the pairs that can follow.
      long long room = DataStreamItemRoom(file.get());
      size_t entries = static_cast<size_t>(count < room ? count : room) + 1;
      char** names = nullptr;
      char** values = nullptr;
      if (unusedNames)
        *unusedNames = names = static_cast<char**>(KorCalloc(entries, sizeof(char*), where));
      if (unusedValues)
        *unusedValues = values = static_cast<char**>(KorCalloc(entries, sizeof(char*), where));
      for (int k = 0; k < count;) {
        const char* pair = reader.Next();
        if (!pair) {
          KorFprintf(stderr, "\nError occured while reading unused input names.\n");
          return 0;
        }
        if (std::strstr(pair, "factor(s):")) {
          reader.PutBack(pair);
          break;
        }
        std::string first(std::strlen(pair) + 1, '\0'), second(std::strlen(pair) + 1, '\0');
        if (std::sscanf(pair, "%s = %s", first.data(), second.data()) != 2) continue;
        if (names) names[k] = KorStrdup(first.c_str(), where);
        if (values) values[k] = KorStrdup(second.c_str(), where);
        ++k;
      }
    } else {
      return readError();
    }
  }
  if (!list || !list[0] || !list[0][0]) return 0;
  // Every response needs its matrix: a missing one would be read as coefficients.
  if (matricesRead < *responses) {
    KorFprintf(stderr, "\nFile '%s' holds %d matrices for %d responses.\n", name, matricesRead,
               *responses);
    return 0;
  }
  KorFprintf(stdout, "\nData read from file '%s' : %d factor(s) and %d response(s).\n", name,
             *factors, *responses);
  return 1;
}

int korreadjac(const char* name, int* states, int* inputs, int* outputs, double** A, double** B,
               double** C, double** D, double** stateValues) {
  *states = *inputs = *outputs = 0;
  *A = *B = *C = *D = *stateValues = nullptr;
  char line[2048];
  File file = OpenWithFirstLine(name, line, sizeof line);
  if (!file) return 0;
  int n = 0, m = 0, p = 0;
  if (std::sscanf(line, "%d %d %d", &n, &m, &p) != 3) return 0;
  if (n <= 0 || m <= 0 || p <= 0) {
    KorFprintf(stderr,
               "\nFile '%s' contains some negative or nul dimensions. This is not authorized.\n",
               name);
    return 0;
  }
  const char* where = "korreadjac";
  Arrays arrays;
  long long sizes[] = {1LL * n * n, 1LL * n * m, 1LL * p * n, 1LL * p * m};
  for (long long size : sizes)
    if (size > INT_MAX) {
      KorFprintf(stderr,
                 "\nFile '%s' contains some negative or nul dimensions. This is not authorized.\n",
                 name);
      return 0;
    }
  const char* failures[] = {"Unable to read A matrix.", "Unable to read B matrix.",
                            "Unable to read C matrix.", "Unable to read D matrix."};
  // The first matrix that the rest of the file cannot hold fails as its read would, before
  // the dimensions drive an allocation.
  long long room = DataStreamItemRoom(file.get());
  for (int k = 0; k < 4; ++k) {
    room -= sizes[k];
    if (room < 0) {
      KorFatalError(failures[k]);
      return 0;
    }
  }
  for (int k = 0; k < 4; ++k) arrays.New(k, sizes[k], where);
  // A fatal-message slot may let the error return: the read has failed all the same.
  for (int k = 0; k < 4; ++k)
    if (!DataReadRealsAndInts(file.get(), arrays.items[k], static_cast<int>(sizes[k]), nullptr, 0,
                              failures[k]))
      return 0;
  const char* next = fgetsnoblank(line, sizeof line, file.get());
  if (next && std::strstr(next, "nilpotency")) {
    KorFprintf(stderr, "\nFile '%s' seems to come from a DAE system. This is not authorized.\n",
               name);
    return 0;
  }
  if (next) {
    // Exactly n lines that each begin with a number, and nothing after them.
    double* values = arrays.New(4, n, where);
    int filled = 0;
    bool complete = false;
    while (next) {
      if (!LeadingReal(next, &values[filled])) break;
      if (++filled == n) {
        complete = !fgetsnoblank(line, sizeof line, file.get());
        break;
      }
      next = fgetsnoblank(line, sizeof line, file.get());
    }
    if (complete) *stateValues = arrays.Release(4);
  }
  arrays.HandOver(n, m, p, states, inputs, outputs, A, B, C, D);
  return 1;
}

int korreadssp(const char* name, int* states, int* inputs, int* outputs, double** A, double** B,
               double** C, double** D, double** stateValues) {
  *states = *inputs = *outputs = 0;
  *A = *B = *C = *D = *stateValues = nullptr;
  char line[2048];
  File file = OpenWithFirstLine(name, line, sizeof line);
  if (!file) return 0;
  if (std::strstr(line, "TRANSF")) {
    KorFprintf(stderr, "\nFile '%s' contains a transfer function. State space model required.\n",
               name);
    return 0;
  }
  int counts[3] = {0, 0, 0};  // states, inputs, outputs
  if (std::strstr(line, "STATSP")) {
    for (int position = 0; position < 3; ++position) {
      if (!fgetsnoblank(line, sizeof line, file.get())) return 0;
      int value = 0;
      if (std::sscanf(line, "%d", &value) != 1) value = 0;
      if (!std::strstr(line, "number"))
        counts[position] = value;
      else if (std::strstr(line, "state"))
        counts[0] = value;
      else if (std::strstr(line, "input"))
        counts[1] = value;
      else if (std::strstr(line, "output"))
        counts[2] = value;
    }
  }
  int n = counts[0], m = counts[1], p = counts[2];
  // Negative and unreadable counts are refused like zero ones.
  if (n <= 0 || m <= 0 || p <= 0) {
    KorFprintf(stderr, "\nFile '%s' contains some nul dimensions. This is not authorized.\n", name);
    return 0;
  }
  const char* where = "korreadssp";
  Arrays arrays;
  long long sizes[] = {1LL * n * n, 1LL * n * m, 1LL * p * n, 1LL * p * m, n};
  for (long long size : sizes)
    if (size > INT_MAX) {
      KorFprintf(stderr, "\nFile '%s' contains some nul dimensions. This is not authorized.\n",
                 name);
      return 0;
    }
  // One value a line: counts that the rest of the file cannot hold end the read as the
  // missing lines would, before they drive an allocation.
  if (!DataStreamCanHold(file.get(), sizes[0] + sizes[1] + sizes[2] + sizes[3])) return 0;
  for (int k = 0; k < 5; ++k) arrays.New(k, sizes[k], where);
  for (int k = 0; k < 4; ++k)
    for (long long i = 0; i < sizes[k]; ++i)
      if (!fgetsnoblank(line, sizeof line, file.get()) || !LeadingReal(line, &arrays.items[k][i]))
        return 0;
  bool complete = true;
  for (int i = 0; i < n && complete; ++i)
    complete =
        fgetsnoblank(line, sizeof line, file.get()) && LeadingReal(line, &arrays.items[4][i]);
  arrays.HandOver(n, m, p, states, inputs, outputs, A, B, C, D);
  if (complete) *stateValues = arrays.Release(4);
  return 1;
}
