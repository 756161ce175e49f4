// Text readers of the user data sets: the first line of an expression file, numeric table
// files with ';' as a further separator, and the coefficient sets of the heat-capacity
// modules from numbers files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korcore.h"
#include "table.h"
#include "tpf_internal.h"
#include "twophase.h"

int tpf_read_first_line(const char* path, char* buffer, const int* length) {
  FILE* file = std::fopen(path, "r");
  if (!file) {
    KorFprintf(stderr, "\nUnable to open '%s'.\n", path);
    return -1;
  }
  const bool read = *length > 1 && std::fgets(buffer, *length, file) != nullptr;
  std::fclose(file);
  if (!read) {
    KorFprintf(stderr, "\nUnable to read '%s'.\n", path);
    return -1;
  }
  return 0;
}

void tpf_read_table_file(const char* path, int* rows, int* columns, double** values) {
  *values = nullptr;
  if (rtablexyu(path, rows, columns, values, ";", nullptr) < 0 || *rows < 0) {
    *rows = -1;
    *columns = -1;
  }
}

int TpfTakeUserSet(int32_t* count, int first, int limit, const char* message) {
  if (*count >= limit) {
    KorFprintf(stderr, message, *count);
    return -1;
  }
  return first + (*count)++;
}

bool TpfReadCoefficientSet(const char* file, int needed, double* to, const char* unreadable) {
  int count = 0;
  double* values = nullptr;
  rtable0d(file, &count, &values);
  if (count < 0) {
    KorFprintf(stderr, "%s", unreadable);
    return false;
  }
  if (count < needed) {
    std::free(values);
    KorFprintf(stderr, "Not enough coefficients (%d) read in %s.\n%d coefficients are needed.\n ",
               count, file, needed);
    return false;
  }
  // Values after the needed ones are not part of the set.
  std::memcpy(to, values, sizeof(double) * static_cast<size_t>(needed));
  std::free(values);
  return true;
}
