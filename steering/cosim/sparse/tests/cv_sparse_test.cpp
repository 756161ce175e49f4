// Sparse linear-solver module in the integrator: code generated once and replayed, added
// diagonals, when the Jacobian is re-evaluated, the fallback after a small pivot, and its
// state block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cv_dense.h"
#include "sparse_test_support.h"

namespace {

using namespace sparsetest;

// Exercises the sparse module through two fixtures. ModuleRun lets CVode drive it on the Robertson
// problem, while DirectRun calls setup and solve by hand on a 2 by 2 system, with the step
// counters and gamma values written straight into the integrator and module records. Both allocate
// the integrator, attach the module, fill its pattern and then set the Jacobian function, and the
// pattern has to be there before a Jacobian is written. The Jacobian functions reach the module
// matrix through the column index (colStart, colPos). Owning pointers with custom deleters release
// integrators and vectors.
struct SparseDeleter {
  void operator()(void* m) const { CVodeFree(&m); }
};
using Memory = std::unique_ptr<void, SparseDeleter>;

struct VectorDeleter {
  void operator()(_generic_N_Vector* v) const { DestroyVector(v); }
};
using Vector = std::unique_ptr<_generic_N_Vector, VectorDeleter>;

Vector MakeVector(std::initializer_list<double> values) {
  Vector v(NewSerialVector(static_cast<sunindextype>(values.size())));
  double* d = N_VGetArrayPointer(v.get());
  for (double x : values) *d++ = x;
  return v;
}

double At(const Vector& v, int i) { return N_VGetArrayPointer(v.get())[i]; }

CVodeMem Rec(const Memory& m) { return static_cast<CVodeMem>(m.get()); }
// The cast is unchecked, so this may be used only while the sparse module is the attached linear
// solver.
CVSparseMem Module(const Memory& m) { return static_cast<CVSparseMem>(Rec(m)->lmem); }

// Collects error messages as copies. The integrator holds the address of the recorder, so it must
// stay in place while messages can arrive.
struct Recorder {
  std::vector<std::string> texts;
  static void Handler(int, const char*, const char*, char* msg, void* data) {
    static_cast<Recorder*>(data)->texts.push_back(msg);
  }
};

int RobertsonRhs(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = -0.04 * v[0] + 1.0e4 * v[1] * v[2];
  d[2] = 3.0e7 * v[1] * v[1];
  // Taken from the other two derivatives so that the three sum to zero, which is why d[2] is
  // computed first. For y = (1, 0, 0) the result is (-0.04, 0.04, 0).
  d[1] = -d[0] - d[2];
  return 0;
}

// The Robertson incidence: the third derivative depends on y1 only, so its diagonal is added.
const std::vector<std::vector<int>> kRobertsonIncidence = {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}};

// Column-by-column difference quotients written straight into the module matrix.
struct ColumnJacobian {
  // Lists for each column the lines of its pattern elements, in the same order as colPos; the k-th
  // line belongs to the k-th position of the column.
  std::vector<std::vector<int>> rows;
  static int Fn(int32_t n, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1,
                N_Vector, N_Vector) {
    // The integrator itself is passed as the Jacobian data, and its f_data points to this struct.
    // RobertsonRhs ignores its data argument, so the slot is free for that.
    auto* cv = static_cast<CVodeMem>(jacData);
    auto* s = static_cast<CVSparseMem>(cv->lmem);
    auto* self = static_cast<ColumnJacobian*>(cv->f_data);
    double* yd = N_VGetArrayPointer(y);
    const double* f0 = N_VGetArrayPointer(fy);
    const double* f1 = N_VGetArrayPointer(tmp1);
    for (int32_t c = 0; c < n; ++c) {
      const double keep = yd[c];
      // The floor keeps the increment nonzero: a component of 1 is moved by 1e-8, one of 0 by
      // 1e-14.
      const double inc = std::max(1e-8 * std::fabs(keep), 1e-14);
      yd[c] += inc;
      const int r = cv->f(t, y, tmp1, cv->f_data);
      // Each column costs one evaluation of the right-hand side, counted by hand because the call
      // bypasses the integrator's own counting. The result overwrites tmp1.
      s->nfeS++;
      // Restored before the result is checked, so y is unchanged even when the evaluation fails.
      yd[c] = keep;
      if (r != 0) return r;
      const auto& listed = self->rows[c];
      // Only pattern elements are written; an added diagonal is not listed and keeps its value.
      for (size_t k = 0; k < listed.size(); ++k)
        s->A.value[s->colPos[s->colStart[c] + k]] = (f1[listed[k]] - f0[listed[k]]) / inc;
    }
    return 0;
  }
};

// The integrator is given the addresses of jac and rec, so a run must not be copied or moved after
// construction.
struct ModuleRun {
  Vector y0;
  Memory mem;
  ColumnJacobian jac;
  Recorder rec;
  ModuleRun(CVRhsFn f, Vector y, const std::vector<std::vector<int>>& incidence, double rtol,
            void* atol, int itol)
      : y0(std::move(y)), mem(CVodeCreate(CV_BDF, CV_NEWTON, 5)) {
    EXPECT_EQ(CVodeMalloc(mem.get(), f, 0.0, y0.get(), itol, rtol, atol), CV_SUCCESS);
    CVodeSetErrHandlerFn(mem.get(), Recorder::Handler, &rec);
    CVodeSetFdata(mem.get(), &jac);
    const auto n = static_cast<int32_t>(incidence.size());
    EXPECT_EQ(CVSparse(mem.get(), n), CVSPARSE_SUCCESS);
    // Needs the module made by CVSparse just before, and also fills jac.rows, without which the
    // Jacobian function has no lines to write.
    FillPattern(Module(mem), incidence, &jac.rows);
    EXPECT_EQ(CVSparseSetJacFn(mem.get(), ColumnJacobian::Fn, mem.get()), CVSPARSE_SUCCESS);
  }
};

TEST(SparseModule, RobertsonReplaysOneGeneratedCode) {
  // The second component falls to about 8e-14 at the last time, so it gets a far smaller absolute
  // tolerance than the others.
  Vector atol = MakeVector({1e-16, 1e-20, 1e-12});
  ModuleRun s(RobertsonRhs, MakeVector({1.0, 0.0, 0.0}), kRobertsonIncidence, 1e-10, atol.get(),
              CV_SV);
  CVodeSetMaxNumSteps(s.mem.get(), 100000);
  EXPECT_EQ(Module(s.mem)->nAddedDiag, 1);
  Vector yout = MakeVector({0.0, 0.0, 0.0});
  const struct {
    double t;
    double y[3];
  } published[] = {{0.4, {9.8517211e-01, 3.3863953e-05, 1.4794233e-02}},
                   {40.0, {7.1582707e-01, 9.1855348e-06, 2.8416375e-01}},
                   {1.0e11, {2.0833401e-08, 8.3333608e-14, 9.9999998e-01}}};
  // The times ascend because each call carries on from where the previous one stopped, so all
  // three share one integration and one generated code.
  for (const auto& p : published) {
    double t = 0.0;
    ASSERT_EQ(CVode(s.mem.get(), p.t, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
    // Compared as ratios, since the components range from about 1 down to 1e-13 and one absolute
    // bound could not fit them all.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(At(yout, i) / p.y[i], 1.0, 2e-5) << p.t << " " << i;
  }
  int32_t codegen = 0, decomp = 0, jacs = 0, nfe = 0;
  CVSparseGetNumCodeGen(s.mem.get(), &codegen);
  CVSparseGetNumDecomp(s.mem.get(), &decomp);
  CVSparseGetNumJacEvals(s.mem.get(), &jacs);
  CVSparseGetNumRhsEvals(s.mem.get(), &nfe);
  EXPECT_EQ(codegen, 1);
  EXPECT_GT(decomp, 50);
  // Three columns mean three evaluations for each Jacobian.
  EXPECT_EQ(nfe, 3 * jacs);
  // The added diagonal carries no Jacobian value but M's 1.
  const CVSparseMem m = Module(s.mem);
  EXPECT_EQ(m->S.value[m->addedDiag[0]], 0.0);
}

TEST(SparseModule, ColumnIndexListsThePatternElementsOfEachColumn) {
  // No integrator is involved, so the index can be checked on the module memory alone, which is
  // then released by hand.
  CVSparseMem s = CVSparseCreateMem(nullptr, 3);
  ASSERT_NE(s, nullptr);
  std::vector<std::vector<int>> rows;
  FillPattern(s, kRobertsonIncidence, &rows);
  // Elements row by row: 0..2 line 0, 3..5 line 1, 6 = (2, 1) and the added diagonal 7 = (2, 2).
  EXPECT_EQ(s->nAddedDiag, 1);
  EXPECT_EQ(s->addedDiag[0], 7);
  EXPECT_EQ(std::vector<int32_t>(s->colStart, s->colStart + 4), (std::vector<int32_t>{0, 2, 5, 8}));
  // Column 0 owns elements 0 and 3, column 1 owns 1, 4 and 6, column 2 owns 2 and 5. The eighth
  // place counted by colStart is not compared.
  EXPECT_EQ(std::vector<int32_t>(s->colPos, s->colPos + 7),
            (std::vector<int32_t>{0, 3, 1, 4, 6, 2, 5}));
  // The added diagonal appears here like the ones from the pattern: (0, 0) is element 0, (1, 1) is
  // 4 and (2, 2) is 7.
  EXPECT_EQ(std::vector<int32_t>(s->diagPos, s->diagPos + 3), (std::vector<int32_t>{0, 4, 7}));
  EXPECT_EQ(s->S.nel, 8);
  EXPECT_EQ(std::vector<int32_t>(s->S.startline, s->S.startline + 4),
            (std::vector<int32_t>{0, 3, 6, 8}));
  CVSparseFreeMem(s);
}

TEST(SparseModule, AgreesWithTheDenseModule) {
  double atol = 1e-10;
  ModuleRun s(RobertsonRhs, MakeVector({1.0, 0.0, 0.0}), kRobertsonIncidence, 1e-6, &atol, CV_SS);
  Vector yd = MakeVector({1.0, 0.0, 0.0});
  // The dense integrator has its own state vector, so the two runs share nothing but the problem
  // and the tolerances.
  Memory dense(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  ASSERT_EQ(CVodeMalloc(dense.get(), RobertsonRhs, 0.0, yd.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
  ASSERT_EQ(CVDense(dense.get(), 3), CVDENSE_SUCCESS);
  Vector a = MakeVector({0.0, 0.0, 0.0}), b = MakeVector({0.0, 0.0, 0.0});
  double t = 0.0;
  ASSERT_EQ(CVode(s.mem.get(), 10.0, a.get(), &t, CV_NORMAL), CV_SUCCESS);
  ASSERT_EQ(CVode(dense.get(), 10.0, b.get(), &t, CV_NORMAL), CV_SUCCESS);
  // The bound is a hundred times the relative tolerance, because that tolerance limits the error
  // of each step and not the error accumulated up to t = 10.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(At(a, i) / At(b, i), 1.0, 1e-4);
}

// J = [[10, 1], [1, 10]] through a Jacobian that writes it directly.
int TwoByTwoJac(int32_t, double, N_Vector, N_Vector, void* jacData, N_Vector, N_Vector, N_Vector) {
  auto* s = static_cast<CVSparseMem>(static_cast<CVodeMem>(jacData)->lmem);
  const double J[2][2] = {{10.0, 1.0}, {1.0, 10.0}};
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 2; ++k) s->A.value[s->colPos[s->colStart[c] + k]] = J[k][c];
  return 0;
}

int Linear2(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = 10.0 * v[0] + v[1];
  d[1] = v[0] + 10.0 * v[1];
  return 0;
}

// CVode is never called on this integrator; the tests set the fields that setup and solve read,
// such as gamma, gammap, gamrat and nst.
struct DirectRun {
  Vector y0 = MakeVector({1.0, 1.0});
  Vector t1 = MakeVector({0.0, 0.0}), t2 = MakeVector({0.0, 0.0}), t3 = MakeVector({0.0, 0.0});
  Memory mem;
  std::vector<std::vector<int>> rows;
  int calls = 0;
  explicit DirectRun(int lmm = CV_BDF) : mem(CVodeCreate(lmm, CV_NEWTON, 5)) {
    double atol = 1e-8;
    EXPECT_EQ(CVodeMalloc(mem.get(), Linear2, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
    EXPECT_EQ(CVSparse(mem.get(), 2), CVSPARSE_SUCCESS);
    FillPattern(Module(mem), {{1, 1}, {1, 1}}, &rows);
    CVSparseSetJacFn(mem.get(), TwoByTwoJac, mem.get());
    // Called here because no integration call comes along to initialise the module.
    EXPECT_EQ(CVSparseInit(Rec(mem)), 0);
  }
  // The matrix to be factored is M = I - gamma * J. The vector y0 also stands in for the
  // right-hand side value, which does no harm since TwoByTwoJac reads neither. On return jcur
  // tells whether the Jacobian was evaluated anew.
  int Run(int convfail, double gamma, int* jcur) {
    Rec(mem)->gamma = gamma;
    return CVSparseSetup(Rec(mem), convfail, y0.get(), y0.get(), jcur, t1.get(), t2.get(),
                         t3.get());
  }
  // Solves with the factors of the last Run, so one must have succeeded. The solution replaces the
  // right-hand side in v, and gamrat should be set first because it can scale the result.
  std::vector<double> Solve(std::vector<double> b) {
    Vector v = MakeVector({b[0], b[1]});
    CVSparseSolve(Rec(mem), v.get(), nullptr, nullptr, nullptr);
    return {At(v, 0), At(v, 1)};
  }
};

TEST(SparseModule, JacobianIsReevaluatedOnlyWhenDue) {
  struct Case {
    int stepsSinceJacobian;
    int convfail;
    double gammaRatio;
    bool evaluates;
  };
  // The cases straddle two limits. An age of 50 steps keeps the Jacobian and 51 renews it; after
  // CV_FAIL_BAD_J a gamma change of 10 percent renews it, whereas 25 percent does not, as the
  // changed gamma may itself explain the failure.
  const Case cases[] = {{50, CV_NO_FAILURES, 1.0, false},
                        {51, CV_NO_FAILURES, 1.0, true},
                        {3, CV_FAIL_BAD_J, 1.1, true},
                        {3, CV_FAIL_BAD_J, 1.25, false},
                        {3, CV_FAIL_OTHER, 1.0, true}};
  for (const Case& c : cases) {
    // A fresh run for each case keeps the evaluation counters from adding up across cases.
    DirectRun d;
    int jcur = 0;
    Rec(d.mem)->gammap = 0.01;
    ASSERT_EQ(d.Run(CV_NO_FAILURES, 0.01, &jcur), 0);
    EXPECT_EQ(jcur, 1);
    Rec(d.mem)->nst = 100;
    // Backdates the last evaluation: for an age of 51 steps nstlj becomes 49 while nst is 100.
    Module(d.mem)->nstlj = 100 - c.stepsSinceJacobian;
    ASSERT_EQ(d.Run(c.convfail, 0.01 * c.gammaRatio, &jcur), 0);
    int32_t jacs = 0;
    CVSparseGetNumJacEvals(d.mem.get(), &jacs);
    // The first setup already counts one evaluation, so a renewed Jacobian shows as 2.
    EXPECT_EQ(jacs, c.evaluates ? 2 : 1)
        << c.stepsSinceJacobian << " " << c.convfail << " " << c.gammaRatio;
    EXPECT_EQ(jcur, c.evaluates ? 1 : 0);
  }
}

TEST(SparseModule, SmallReplayPivotFallsBackToAFreshElimination) {
  DirectRun d;
  int jcur = 0;
  Rec(d.mem)->gammap = 0.01;
  ASSERT_EQ(d.Run(CV_NO_FAILURES, 0.01, &jcur), 0);
  // Equal step counters give the Jacobian an age of zero, so the second setup keeps it and only
  // gamma changes the matrix.
  Rec(d.mem)->nst = 1;
  Module(d.mem)->nstlj = 1;
  // M = I - 0.1 J = [[0, -0.1], [-0.1, 0]]: the recorded diagonal pivots vanish.
  ASSERT_EQ(d.Run(CV_NO_FAILURES, 0.1, &jcur), 0);
  EXPECT_EQ(jcur, 0);
  int32_t codegen = 0, decomp = 0;
  CVSparseGetNumCodeGen(d.mem.get(), &codegen);
  CVSparseGetNumDecomp(d.mem.get(), &decomp);
  EXPECT_EQ(codegen, 2);
  EXPECT_EQ(decomp, 1);
  // A ratio of 1 avoids the BDF scaling. The expected values then follow directly: -0.1 * x[1] = 1
  // gives -10 and -0.1 * x[0] = 2 gives -20.
  Rec(d.mem)->gamrat = 1.0;
  const std::vector<double> x = d.Solve({1.0, 2.0});
  EXPECT_NEAR(x[0], -20.0, 1e-12);
  EXPECT_NEAR(x[1], -10.0, 1e-12);
  // Replays go on from the new code.
  ASSERT_EQ(d.Run(CV_NO_FAILURES, 0.1, &jcur), 0);
  CVSparseGetNumCodeGen(d.mem.get(), &codegen);
  EXPECT_EQ(codegen, 2);
}

TEST(SparseModule, SolveScalesOnlyForAChangedBdfGamma) {
  for (int lmm : {CV_BDF, CV_ADAMS}) {
    DirectRun d(lmm);
    int jcur = 0;
    Rec(d.mem)->gammap = 0.01;
    ASSERT_EQ(d.Run(CV_NO_FAILURES, 0.01, &jcur), 0);
    // M = [[0.9, -0.01], [-0.01, 0.9]]
    const std::vector<double> exact = DenseSolve({{0.9, -0.01}, {-0.01, 0.9}}, {1.0, 2.0});
    // Both solves use the factors of the same setup; only the gamma ratio differs between them.
    Rec(d.mem)->gamrat = 1.0;
    std::vector<double> x = d.Solve({1.0, 2.0});
    EXPECT_NEAR(x[1], exact[1], 1e-15);
    Rec(d.mem)->gamrat = 2.0;
    x = d.Solve({1.0, 2.0});
    // The BDF correction is 2 / (1 + gamrat), so a ratio of 2 gives 2/3, while the Adams result
    // stays unscaled.
    EXPECT_NEAR(x[1], exact[1] * (lmm == CV_BDF ? 2.0 / 3.0 : 1.0), 1e-15);
  }
}

TEST(SparseModule, AttachSizesNamesAndRefusals) {
  Vector y0 = MakeVector({1.0, 1.0});
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  double atol = 1e-8;
  Recorder rec;
  ASSERT_EQ(CVSparse(m.get(), 2), CVSPARSE_ILL_INPUT);  // before the allocation
  ASSERT_EQ(CVodeMalloc(m.get(), Linear2, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
  CVodeSetErrHandlerFn(m.get(), Recorder::Handler, &rec);
  int32_t value = 0;
  EXPECT_EQ(CVSparseGetNumCodeGen(m.get(), &value), CVSPARSE_SMEM_NULL);
  EXPECT_EQ(rec.texts.back(), "CVSPARSE memory is NULL.");
  ASSERT_EQ(CVDense(m.get(), 2), CVDENSE_SUCCESS);
  // Solver memory exists now but belongs to the dense module, and the getter has to refuse it
  // instead of reading it as its own.
  EXPECT_EQ(CVSparseGetNumCodeGen(m.get(), &value), CVSPARSE_SMEM_NULL);
  ASSERT_EQ(CVSparse(m.get(), 2), CVSPARSE_SUCCESS);  // replaces the dense module
  // Starting from -1 shows that the zeros checked below were really written.
  long lrw = -1, liw = -1;
  EXPECT_EQ(CVSparseGetWorkSpace(m.get(), &lrw, &liw), CVSPARSE_SUCCESS);
  EXPECT_EQ(lrw, 0);
  EXPECT_EQ(liw, 0);
  // Without an integrator there is no handler to call, so the message is expected on stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVSparseGetLastFlag(nullptr, &value), CVSPARSE_MEM_NULL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Integrator memory is NULL."),
            std::string::npos);
  for (auto [flag, name] : {std::pair<int, const char*>{-2, "CVSPARSE_SMEM_NULL"},
                            {-6, "CVSPARSE_JACFUNC_RECVR"},
                            {-7, "NONE"}}) {
    char* text = CVSparseGetReturnFlagName(flag);
    EXPECT_STREQ(text, name);
    // The name is handed over as allocated memory that the caller must free.
    std::free(text);
  }
  // Without a Jacobian function the first integration call refuses instead of crashing.
  Vector yout = MakeVector({0.0, 0.0});
  double t = 0.0;
  EXPECT_EQ(CVode(m.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_LINIT_FAIL);

  CVSparseMem out = nullptr;
  EXPECT_EQ(CVSparseCreateMem(&out, 0), nullptr);
  ASSERT_NE(CVSparseCreateMem(&out, 4), nullptr);
  // Before a pattern is filled, -1 marks an unused entry; nmax is already 4 * 4 = 16, room for a
  // full matrix.
  EXPECT_EQ(out->addedDiag[0], -1);
  EXPECT_EQ(out->A.nmax, 16);
  EXPECT_EQ(out->code.decomp_piv_scope, 1e-4);
  CVSparseFreeMem(out);
}

TEST(SparseModule, StateBlockRoundTripsAndRefusesWhatDoesNotFit) {
  Vector atol = MakeVector({1e-12, 1e-16, 1e-12});
  ModuleRun a(RobertsonRhs, MakeVector({1.0, 0.0, 0.0}), kRobertsonIncidence, 1e-8, atol.get(),
              CV_SV);
  Vector yout = MakeVector({0.0, 0.0, 0.0});
  double t = 0.0;
  ASSERT_EQ(CVode(a.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
  CVodeMem ca = Rec(a.mem);
  const int size = ca->lsSize(ca->lmem);
  // The writer called without a buffer reports the same size as lsSize, and the image below is
  // allocated from it.
  EXPECT_EQ(CVSparseSerialize(2, ca->lmem, nullptr), size);
  std::vector<char> image(static_cast<size_t>(size));
  char* cursor = image.data();
  ASSERT_EQ(ca->lsWrite(ca->lmem, &cursor), 0);
  // The cursor must advance by exactly the announced size, or whatever is stored next would be
  // misplaced.
  ASSERT_EQ(cursor, image.data() + size);

  // Into a module of the same problem whose code was never generated.
  ModuleRun b(RobertsonRhs, MakeVector({1.0, 0.0, 0.0}), kRobertsonIncidence, 1e-8, atol.get(),
              CV_SV);
  CVodeMem cb = Rec(b.mem);
  cursor = image.data();
  ASSERT_EQ(cb->lsRead(cb->lmem, &cursor), 0);
  EXPECT_EQ(cursor, image.data() + size);
  std::vector<char> again(static_cast<size_t>(cb->lsSize(cb->lmem)));
  cursor = again.data();
  cb->lsWrite(cb->lmem, &cursor);
  // Writing the restored module again must give the same bytes, which covers every stored field at
  // once.
  EXPECT_EQ(again, image);
  // The restored factors solve like the originals.
  Vector r1 = MakeVector({1.0, 2.0, 3.0}), r2 = MakeVector({1.0, 2.0, 3.0});
  // Equal ratios keep the scaling out of the comparison, so the results can be required to match
  // exactly.
  cb->gamrat = ca->gamrat = 1.0;
  CVSparseSolve(ca, r1.get(), nullptr, nullptr, nullptr);
  CVSparseSolve(cb, r2.get(), nullptr, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(At(r1, i), At(r2, i));

  // Another dimension, or an element position outside the matrix, is refused untouched.
  DirectRun small;
  cursor = image.data();
  EXPECT_NE(Rec(small.mem)->lsRead(Rec(small.mem)->lmem, &cursor), 0);
  // A refused read must leave the cursor at the start of the block as well.
  EXPECT_EQ(cursor, image.data());
  std::vector<char> corrupt = image;
  // Counts back from the end of the block: 28 + 12 + 12 + 16 + 36 = 104 bytes, so the changed
  // value replaces the first of the nine column positions.
  const int tailStart = size - 4 * 7 - 4 * 3 - 4 * 3 - 4 * 4 - 4 * 9;  // the column positions
  // This is 1048576, far beyond the eight elements of the matrix.
  const int32_t wild = 1 << 20;
  std::memcpy(corrupt.data() + tailStart, &wild, 4);
  // Kept to show that the refused image did not overwrite the counters of a module that already
  // holds valid state.
  const int32_t before = Module(b.mem)->nCodeGen;
  cursor = corrupt.data();
  EXPECT_NE(cb->lsRead(cb->lmem, &cursor), 0);
  EXPECT_EQ(cursor, corrupt.data());
  EXPECT_EQ(Module(b.mem)->nCodeGen, before);
}

}  // namespace
