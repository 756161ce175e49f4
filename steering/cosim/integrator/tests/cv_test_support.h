// Small helpers shared by the integrator tests: owned vectors and memories, a message recorder,
// and the classic test problems.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cv_integrator.h"

namespace cvtest {

using namespace steering_cv;

struct VectorDeleter {
  void operator()(_generic_N_Vector* v) const { DestroyVector(v); }
};
using Vector = std::unique_ptr<_generic_N_Vector, VectorDeleter>;

inline Vector MakeVector(std::initializer_list<double> values) {
  Vector v(NewSerialVector(static_cast<sunindextype>(values.size())));
  double* d = N_VGetArrayPointer(v.get());
  for (double x : values) *d++ = x;
  return v;
}

inline Vector MakeVector(size_t n) { return Vector(NewSerialVector(static_cast<sunindextype>(n))); }

inline double At(const Vector& v, size_t i) { return N_VGetArrayPointer(v.get())[i]; }
inline double At(N_Vector v, size_t i) { return N_VGetArrayPointer(v)[i]; }

struct MemoryDeleter {
  void operator()(void* m) const { CVodeFree(&m); }
};
using Memory = std::unique_ptr<void, MemoryDeleter>;

inline CVodeMem Rec(const Memory& m) { return static_cast<CVodeMem>(m.get()); }

// Collects everything the integrator reports through its error handler.
struct Messages {
  struct Entry {
    int code;
    std::string module;
    std::string function;
    std::string text;
  };
  std::vector<Entry> entries;

  static void Handler(int code, const char* module, const char* function, char* msg, void* data) {
    static_cast<Messages*>(data)->entries.push_back({code, module, function, msg});
  }
  void Attach(void* mem) { CVodeSetErrHandlerFn(mem, Handler, this); }
  bool Has(const std::string& text) const {
    for (const auto& e : entries)
      if (e.text == text) return true;
    return false;
  }
  const Entry& Last() const { return entries.back(); }
};

// y' = A y with a 3 x 3 matrix given row by row.
struct LinearProblem {
  double A[3][3];
  static int Rhs(double, N_Vector y, N_Vector ydot, void* data) {
    const auto* p = static_cast<LinearProblem*>(data);
    const double* yv = N_VGetArrayPointer(y);
    double* d = N_VGetArrayPointer(ydot);
    for (int i = 0; i < 3; ++i) d[i] = p->A[i][0] * yv[0] + p->A[i][1] * yv[1] + p->A[i][2] * yv[2];
    return 0;
  }
};

// Robertson's chemical kinetics, a classic stiff problem.
inline int RobertsonRhs(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = -0.04 * v[0] + 1.0e4 * v[1] * v[2];
  d[2] = 3.0e7 * v[1] * v[1];
  d[1] = -d[0] - d[2];
  return 0;
}

// Harmonic oscillator x'' = -w^2 x as a first-order system (x, v).
struct Oscillator {
  double omega;
  static int Rhs(double, N_Vector y, N_Vector ydot, void* data) {
    const double w = static_cast<Oscillator*>(data)->omega;
    const double* v = N_VGetArrayPointer(y);
    double* d = N_VGetArrayPointer(ydot);
    d[0] = v[1];
    d[1] = -w * w * v[0];
    return 0;
  }
};

// A body falling from rest: (height, velocity), height' = velocity, velocity' = -g.
constexpr double kGravity = 9.81;
inline int FallingBodyRhs(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = v[1];
  d[1] = -kGravity;
  return 0;
}

}  // namespace cvtest
