// A model in residual form F(t, y, y') = 0 for the implicit integrator, the consistent
// start and the implicit linear analysis: the residual, an optional submodel that takes
// part in the discontinuity protocol, and counts of what the solvers asked of it; and a
// runner that holds the work arrays of one DASSL integration.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DASSL.h"
#include "core_test_support.h"
#include "discon_test_model.h"
#include "korcore.h"
#include "sparse.h"

// The run files of a system in a fresh temporary directory (base name "m").
class RunDirectory {
 public:
  explicit RunDirectory(GlobalSystem* system) {
    char pattern[] = "/tmp/kor_solvers_XXXXXX";
    path_ = mkdtemp(pattern);
    SetInputDirectory(system, path_.c_str());
    SetOutputDirectory(system, path_.c_str());
    SetBasename(system, "m", nullptr);
    BuildFileNames(system);
  }
  ~RunDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name) << text;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(path_ + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string path_;
};

class DaeModel {
 public:
  using Residual = std::function<void(double t, const double* y, const double* yp, double* delta)>;
  using Submodel = std::function<void(double t, const double* y)>;

  explicit DaeModel(int neq, int nVars = 0, int runType = KOR_RUN_DYNAMIC) : neq(neq) {
    KorGuard([&] { system = InitGlobalSystem(neq, nVars, neq, 0); });
    SetGlobalSystem(system);
    Registry()[system] = this;
    system->residualSlot = Slot;
    system->residualColumnSlot = ColumnSlot;
    KorGuard([&] { SetRunType(runType); });
  }
  ~DaeModel() {
    Registry().erase(system);
    LastUsed() = {nullptr, nullptr};
    DestroySystem(system);
  }
  DaeModel(const DaeModel&) = delete;
  DaeModel& operator=(const DaeModel&) = delete;

  MessageCapture capture;  // first, so that it outlives the system
  GlobalSystem* system = nullptr;
  int neq;
  Residual residual;
  Submodel submodel;
  // Called before the residual in every evaluation with the entry flag (for models that
  // compute variables, and report to LAPerturbVariable while the flag is 5).
  std::function<void(double t, const double* y, int* flag)> variables;
  long evaluations = 0;
  long columnEvaluations = 0;
  std::vector<int> modes;  // the flag of every evaluation, when recording
  bool record = false;

 private:
  static std::map<GlobalSystem*, DaeModel*>& Registry() {
    static std::map<GlobalSystem*, DaeModel*> registry;
    return registry;
  }
  // The model of the last evaluation: a run evaluates one model many times.
  static std::pair<GlobalSystem*, DaeModel*>& LastUsed() {
    static std::pair<GlobalSystem*, DaeModel*> last;
    return last;
  }
  static DaeModel* Of(GlobalSystem* s) {
    std::pair<GlobalSystem*, DaeModel*>& last = LastUsed();
    if (last.first != s) last = {s, Registry()[s]};
    return last.second;
  }
  static void Slot(GlobalSystem* s, double t, double* y, double* yp, double* delta, int* flag) {
    DaeModel* m = Of(s);
    ++m->evaluations;
    if (m->record) m->modes.push_back(*flag);
    if (*flag != 5) {
      // The submodel's list is made once; it reads the point of the evaluation.
      static const std::vector<TestSubmodel> none;
      if (m->submodel && m->submodels_.empty())
        m->submodels_.push_back({"TESTSUB", 1, [m] { m->submodel(m->time_, m->y_); }});
      m->time_ = t;
      m->y_ = y;
      EvaluateTestModel(s, t, flag, m->submodel ? m->submodels_ : none);
    }
    if (m->variables) m->variables(t, y, flag);
    m->residual(t, y, yp, delta);
  }
  // The whole residual: every entry comes out at the perturbed point.
  static void ColumnSlot(GlobalSystem* s, double t, double* y, double* yp, double* delta, int) {
    DaeModel* m = Of(s);
    ++m->columnEvaluations;
    m->residual(t, y, yp, delta);
  }

  std::vector<TestSubmodel> submodels_;
  double time_ = 0;
  const double* y_ = nullptr;
};

// The arrays of one integration with ddassl: full iteration matrix by differences,
// tolerances per unknown.
struct DasslRun {
  DasslRun(DaeModel& model, double rtol, double atol)
      : model(model),
        n(model.neq),
        rwork(static_cast<size_t>(40 + 9 * n + n * n + 2 * n + 10), 0.0),
        iwork(static_cast<size_t>(n + 21), 0),
        info(20, 0),
        rtol(static_cast<size_t>(n), rtol),
        atol(static_cast<size_t>(n), atol),
        yBefore(static_cast<size_t>(n)),
        ypBefore(static_cast<size_t>(n)),
        markers(static_cast<size_t>(n), 0) {
    matrix = GetSparseMatrixPtr(n, n, 0);
  }
  ~DasslRun() { FreeSparseMatrix(matrix); }
  DasslRun(const DasslRun&) = delete;
  DasslRun& operator=(const DasslRun&) = delete;

  // One call towards tout; the exit code of a fatal stop, or nothing.
  std::optional<int> Call(double* t, double* y, double* yp, double tout) {
    SetGlobalSystem(model.system);
    int lrw = static_cast<int>(rwork.size()), liw = static_cast<int>(iwork.size());
    return KorGuard([&] {
      ddassl(model.system, matrix, &n, t, y, yp, &tout, info.data(), rtol.data(), atol.data(),
             &idid, rwork.data(), &lrw, iwork.data(), &liw, &minStep, &maxStep, bdf, markers.data(),
             &tret, yBefore.data(), ypBefore.data());
    });
  }
  int Pending() const { return iwork.back(); }

  DaeModel& model;
  int n;
  SparseMatrix* matrix = nullptr;
  std::vector<double> rwork;
  std::vector<int> iwork;
  std::vector<int> info;
  std::vector<double> rtol, atol;
  std::vector<double> yBefore, ypBefore;
  std::vector<int> markers;
  int idid = 0;
  double minStep = 1e30, maxStep = -1e30, tret = 0;
  int64_t bdf[5] = {0, 0, 0, 0, 0};
};

// Robertson's kinetics with the conservation law as the third equation (index 1).
inline void RobertsonResidual(double, const double* y, const double* yp, double* delta) {
  delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
  delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// The same with the conservation law summed from the deficit of y1: the difference
// quotients of y2 and y3 at zero, far below the size of y1, then change the sum.
inline void RobertsonBalancedResidual(double, const double* y, const double* yp, double* delta) {
  RobertsonResidual(0.0, y, yp, delta);
  delta[2] = (y[0] - 1.0) + y[1] + y[2];
}

// The residual r where it is defined, NaN everywhere past tBad: no step can pass tBad.
inline DaeModel::Residual UndefinedPast(double tBad, DaeModel::Residual r, int neq) {
  return [tBad, r, neq](double t, const double* y, const double* yp, double* delta) {
    r(t, y, yp, delta);
    if (t > tBad) std::fill(delta, delta + neq, std::nan(""));
  };
}
inline void Decay(double, const double* y, const double* yp, double* delta) {
  delta[0] = -y[0] - yp[0];
}

// A message with its numbers as the integrators print them.
template <class... Args>
std::string Printed(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The texts of both integrators for a repeatedly singular matrix and for repeated
// corrector failures at t with the step h.
inline std::string RepeatedlySingularText(double t, double h) {
  return Printed("At t=%g and step size h=%g the Jacobian matrix is repeatedly singular\n", t, h) +
         "This means the equations being solved are badly conditioned.\n"
         "A system of differential algebraic equations is being solved\n"
         "and such systems do not always have a solution.\n"
         "Check the parameters of the submodels.\n"
         "If you have just added a new submodel, check the code.\n\n";
}
inline std::string CorrectorFailuresText(double t, double h) {
  return Printed("At t=%g and step size h=%g the corrector has failed to converge repeatedly.\n\n",
                 t, h);
}

// y1' = -y1 + y2, y2' = -2 y2 with y1(0) = y2(0) = 1, and the algebraic y3 = y1 + y2:
// y1 = 2 exp(-t) - exp(-2t), y2 = exp(-2t), y3 = 2 exp(-t).
inline void LinearDae(double, const double* y, const double* yp, double* delta) {
  delta[0] = -y[0] + y[1] - yp[0];
  delta[1] = -2 * y[1] - yp[1];
  delta[2] = y[0] + y[1] - y[2];
}
inline std::vector<double> LinearDaeExact(double t) {
  return {2 * std::exp(-t) - std::exp(-2 * t), std::exp(-2 * t), 2 * std::exp(-t)};
}

// The heat equation u_t = u_xx on (0, 1) with u = 0 at both ends, on `points` interior
// points; the boundary values are algebraic unknowns 0 and points + 1. The semi-discrete
// solution from u = sin(pi x) is exp(-lambda t) sin(pi x) with lambda = (4 / dx^2)
// sin^2(pi dx / 2).
struct Heat {
  int points;
  double dx() const { return 1.0 / (points + 1); }
  double Lambda() const {
    double s = std::sin(M_PI * dx() / 2);
    return 4.0 / (dx() * dx()) * s * s;
  }
  double Exact(int i, double t) const {
    return std::exp(-Lambda() * t) * std::sin(M_PI * i * dx());
  }
  void Residual(const double* u, const double* up, double* delta) const {
    int last = points + 1;
    double c = 1.0 / (dx() * dx());
    delta[0] = u[0];
    delta[last] = u[last];
    for (int i = 1; i <= points; ++i) delta[i] = c * (u[i - 1] - 2 * u[i] + u[i + 1]) - up[i];
  }
  void Start(std::vector<double>& u, std::vector<double>& up) const {
    u.assign(static_cast<size_t>(points + 2), 0.0);
    up.assign(u.size(), 0.0);
    for (int i = 1; i <= points; ++i) {
      u[static_cast<size_t>(i)] = Exact(i, 0);
      up[static_cast<size_t>(i)] = -Lambda() * Exact(i, 0);
    }
  }
};

// The largest error of the heat solution at t against the semi-discrete closed form.
inline double HeatError(const Heat& heat, const std::vector<double>& u, double t) {
  double worst = 0;
  for (int i = 1; i <= heat.points; ++i)
    worst = std::max(worst, std::fabs(u[static_cast<size_t>(i)] - heat.Exact(i, t)));
  return worst;
}

// Runs of the implicit integrators for the sweep of runs in one process, on the integrator
// of Run (DasslRun or DaskrRun): each gives its results and counts.
template <class Run>
struct ImplicitRuns {
  // A model that reports a discontinuity on every checked step: the twentieth restart in a
  // row stops the run (which leaves the strict state assignment on).
  static std::vector<double> TwentyRestarts() {
    DaeModel model(1);
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -y[0] - yp[0];
    };
    model.submodel = [](double, const double*) {
      int changed = 1, near = 1;
      ReportDiscontinuity2(&changed, &near);
    };
    Run run(model, 1e-6, 1e-8);
    double y = 1, yp = -1, t = 0;
    int restarts = 0;
    std::optional<int> stop;
    while (restarts < 30) {
      stop = run.Call(&t, &y, &yp, 100.0);
      if (stop || run.idid != 4) break;
      ++restarts;
      run.info[0] = 0;
      yp = -y;
    }
    const bool told = model.capture.Err().find("\n\nThere have been 20 consecutive restarts.\n") !=
                      std::string::npos;
    return {static_cast<double>(restarts), stop ? *stop : -1.0, told ? 1.0 : 0.0, t};
  }
  // y' = -g y with a gain g that the model assigns one ulp above 1 in every evaluation: a
  // change below rounding, no assignment unless every assignment counts.
  static std::vector<double> Assigning() {
    DaeModel model(1);
    double gain = 1.0;
    model.variables = [&gain](double, const double*, int*) {
      AssignStateValue(&gain, 1.0 + 0x1p-52);
    };
    model.residual = [&gain](double, const double* y, const double* yp, double* delta) {
      delta[0] = -gain * y[0] - yp[0];
    };
    Run run(model, 1e-8, 1e-10);
    double y = 1, yp = -1, t = 0;
    std::vector<double> out;
    for (double tout : {0.25, 0.5, 1.0}) {
      if (run.Call(&t, &y, &yp, tout)) return {};
      out.insert(out.end(), {t, y, yp});
    }
    out.push_back(gain);
    return out;
  }
  // The chain y_i' = -(i + 1) y_i + y_(i-1) of n unknowns from 1 under the given run type: the
  // iteration matrix by full residuals below 4 unknowns and with the full-Jacobian bit, else
  // by the column slot.
  static std::vector<double> Chain(int n, int runType) {
    DaeModel model(n, 0, runType);
    model.residual = [n](double, const double* y, const double* yp, double* delta) {
      for (int i = 0; i < n; ++i) delta[i] = -(i + 1) * y[i] + (i > 0 ? y[i - 1] : 0) - yp[i];
    };
    Run run(model, 1e-8, 1e-10);
    std::vector<double> y(static_cast<size_t>(n), 1.0), yp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) yp[static_cast<size_t>(i)] = -i - (i == 0 ? 1 : 0);
    double t = 0;
    if (run.Call(&t, y.data(), yp.data(), 1.0)) return {};
    std::vector<double> out = y;
    out.insert(out.end(), {t, static_cast<double>(model.evaluations),
                           static_cast<double>(model.columnEvaluations)});
    return out;
  }
  static std::vector<NamedRun> All() {
    return {{"twenty restarts", TwentyRestarts},
            {"assigning within rounding", Assigning},
            {"3 unknowns", [] { return Chain(3, KOR_RUN_DYNAMIC); }},
            {"4 unknowns", [] { return Chain(4, KOR_RUN_DYNAMIC); }},
            {"4 unknowns, full-Jacobian bit",
             [] { return Chain(4, KOR_RUN_DYNAMIC | KOR_RUN_FULL_JACOBIAN); }}};
  }
};
