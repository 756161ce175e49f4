// Helpers shared by the table readers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "table.h"

// The header and the open file of one read; both released when the read ends.
struct TableRead {
  const char* name;
  TableHeader* header = NewTableHeader();
  FILE* stream = nullptr;

  explicit TableRead(const char* tableName) : name(tableName) {}
  ~TableRead() {
    Close();
    FreeTableHeader(header);
  }
  TableRead(const TableRead&) = delete;
  TableRead& operator=(const TableRead&) = delete;
  bool Open() { return (stream = rtable_open(name, "r")) != nullptr; }
  void Close() {
    if (stream) std::fclose(stream);
    stream = nullptr;
  }
  // A file whose first character is its end: "File ... is empty?".
  bool EmptyFile();
  // Reads the header; a refused one prints "Check header of file".
  bool Header();
  const char* Unit(int k) const {
    return header->units && k >= 0 && k < header->unitCount ? header->units[k] : nullptr;
  }
  // The header's units as a list of exactly n entries, for the registry.
  std::vector<const char*> UnitList(int n) const;
  bool HasUnits() const { return header->units != nullptr; }
  // Caches the header's tokens under its format code (after the table itself).
  void CacheTokens() const;
};

inline const char* TargetUnit(const char* const* units, int k) {
  return units ? units[k] : nullptr;
}
// Entry k of a caller's list of count entries; null past its end (no conversion).
inline const char* TargetUnit(const char* const* units, int count, int k) {
  return units && k >= 0 && k < count ? units[k] : nullptr;
}

// A decimal number at the start of text (digits, sign or point first); its end in *end.
bool LeadingNumber(const char* text, double* value, const char** end);

// "Memory allocation failed when reading ..." and the machine-limits message of counts.
void ReportMemoryFailure(const char* name);
void ReportLimitFailure(const char* name);

template <class T>
void Release(T** p) {
  std::free(*p);
  *p = nullptr;
}

// Stores (count, value) at position index of two per-item arrays that grow by 10 entries;
// false when memory is short.
bool StoreItem(int** counts, double** values, int* capacity, int index, int count, double value);

// malloc'ed array of n values (at least one byte), or null.
double* NewValues(long long n);
int* NewCounts(long long n);
bool GrowValues(double** values, long long n);
bool GrowCounts(int** counts, long long n);
