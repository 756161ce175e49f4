// A model in residual form F(t, y, y') = 0 for the implicit integrator, the consistent
// start and the implicit linear analysis: the residual, an optional submodel that takes
// part in the discontinuity protocol, and counts of what the solvers asked of it; and a
// runner that holds the work arrays of one DASSL integration.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
  static void Slot(GlobalSystem* s, double t, double* y, double* yp, double* delta, int* flag) {
    DaeModel* m = Registry()[s];
    ++m->evaluations;
    if (m->record) m->modes.push_back(*flag);
    if (*flag != 5) {
      std::vector<TestSubmodel> submodels;
      if (m->submodel) submodels.push_back({"TESTSUB", 1, [&] { m->submodel(t, y); }});
      EvaluateTestModel(s, t, flag, submodels);
    }
    if (m->variables) m->variables(t, y, flag);
    m->residual(t, y, yp, delta);
  }
  // The whole residual: every entry comes out at the perturbed point.
  static void ColumnSlot(GlobalSystem* s, double t, double* y, double* yp, double* delta, int) {
    DaeModel* m = Registry()[s];
    ++m->columnEvaluations;
    m->residual(t, y, yp, delta);
  }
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
