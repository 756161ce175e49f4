// What the loss-table files share: the commit protocol of the Cq and zeta store, work
// arrays from the checked allocator, the logarithmic Reynolds grids, and the process-wide
// spline handles of the Idelchik data of bends and sections.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "flow_loss.h"
#include "kormemory.h"

// Makes room for one more entry of the Cq and zeta store (growing it by 10); the first
// allocation registers the end-of-run release. where names the operation for memoryerror.
void MakeCqZetaTableRoom(const char* where);
// Appends the entry (room made before) and returns its index.
int CommitCqZetaTable(const CqZetaTable& entry);

// A work array of doubles taken with the checked allocator, released with the object (also
// when a fatal stop unwinds through it).
class LossWorkArray {
 public:
  LossWorkArray(int n, const char* where)
      : data_(static_cast<double*>(
            KorMalloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1), where))) {}
  ~LossWorkArray() { std::free(data_); }
  LossWorkArray(const LossWorkArray&) = delete;
  LossWorkArray& operator=(const LossWorkArray&) = delete;
  double* get() { return data_; }
  double& operator[](int i) { return data_[i]; }
  // Hands the array over to the caller, who frees it.
  double* release() {
    double* d = data_;
    data_ = nullptr;
    return d;
  }

 private:
  double* data_;
};

// Re[i] = 10^e_i, i = 0 .. count-1, with e_0 = firstExponent and every next exponent made by
// adding step to the previous one, so that the grid is the same to the last bit as the one
// the tables were made on.
void FillLogReynoldsGrid(double firstExponent, double step, int count, double* Re);

// Spline handles of the Idelchik data, -1 while unset.
struct IdelchikSplines {
  int a1 = -1;           // bend angle
  int b1 = -1;           // R/D
  int c1 = -1;           // aspect ratio of the cross-section
  int kRe = -1;          // Reynolds correction over (Re, R/D)
  int expansion = -1;    // sudden expansion over (Re, area ratio)
  int contraction = -1;  // sudden contraction over (Re, area ratio)
  bool resetRegistered = false;
};
IdelchikSplines& GetIdelchikSplines();
// Registers, once per run, the end-of-run callback that sets every Idelchik handle unset.
void RegisterIdelchikReset();
