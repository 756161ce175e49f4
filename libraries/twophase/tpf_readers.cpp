// Text readers of the user data sets: the first line of an expression file and numeric
// table files with ';' as a further separator.
#include <cstdio>

#include "korcore.h"
#include "table.h"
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
