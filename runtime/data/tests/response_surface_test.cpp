// Response surfaces with their files, and the Jacobian and state-space file readers.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_test_support.h"
#include "response_surface.h"

namespace {

// Builds response surfaces from coefficient arrays or from files, compares their values and
// derivatives with hand-worked polynomials, and checks which files the readers refuse and with
// what message. A surface file passes through rsmread into matrices and name lists, rsminit turns
// these into a handle, and the evaluation calls work on that handle. The lists and matrices from a
// read belong to the test, which releases them after failed reads too. A second fixture does the
// same for the Jacobian and state-space readers, which return plain arrays instead of a handle.
class ResponseSurfaceTest : public DataTest {
 protected:
  // One response from rows of coefficients.
  int Init(int type, int n, std::vector<std::vector<double>> rows) {
    std::vector<double*> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    // rsminit expects an array of responses, each an array of row pointers, so the address of this
    // single pointer serves as an array of length one. The rows end with this function, yet the
    // tests evaluate the handle afterwards.
    double** response = pointers.data();
    int m = 1;
    return rsminit(&type, &n, &m, &response, nullptr, nullptr);
  }
  double Eval(int h, std::vector<double> x) {
    // Index -1 asks for all responses. The single double behind v is enough only because Init
    // creates surfaces with one response.
    int all = -1;
    double v = 0;
    EXPECT_EQ(rsmeval(&h, &all, x.data(), &v), 1);
    return v;
  }
  double D1(int h, int axis, std::vector<double> x) {
    int all = -1;
    double v = 0;
    EXPECT_EQ(rsmevald(&h, &all, &axis, x.data(), &v), 1);
    return v;
  }
  double D2(int h, int a, int b, std::vector<double> x) {
    // Axis directions count from 1, as response indices do, and the pair is passed as an array of
    // two.
    int all = -1, axes[] = {a, b};
    double v = 0;
    EXPECT_EQ(rsmevald2(&h, &all, axes, x.data(), &v), 1);
    return v;
  }
  // The null and zero defaults let Release run on a read that failed before it filled a field.
  struct Read {
    int ok = 0, factors = 0, responses = 0, type = 0;
    char** factorNames = nullptr;
    char** responseNames = nullptr;
    double*** matrices = nullptr;
  };
  Read ReadFile(const std::string& text) {
    Read r;
    // Each call writes the same file name again, and the expected messages are built from that
    // name.
    std::string path = WriteFile("surface.rsm", text);
    r.ok = rsmread(path.c_str(), &r.factors, &r.responses, &r.factorNames, &r.responseNames,
                   &r.matrices, nullptr, nullptr, &r.type);
    return r;
  }
  static void Release(Read& r) {
    rsmfreematrices(&r.type, &r.factors, &r.responses, r.matrices);
    for (char** names : {r.factorNames, r.responseNames}) {
      // The count is chosen by comparing pointers. If both lists are null the comparison matches
      // twice, but the null test below then skips the release.
      int count = names == r.factorNames ? r.factors : r.responses;
      if (names) FreeStringList(names, count);
    }
  }
};

TEST_F(ResponseSurfaceTest, QuadraticFormValueAndDerivatives) {
  // Only K[1][2] = 3 and K[2][1] = 1: the value 4 x1 x2.
  int h = Init(2, 2, {{0, 0, 0}, {0, 0, 3}, {0, 1, 0}});
  ASSERT_GE(h, 0);
  EXPECT_DOUBLE_EQ(Eval(h, {1.5, -2}), -12.0);
  // The derivative of 4 x1 x2 along axis 1 is 4 x2 = 4 * -2 = -8; along axis 2 it is 4 x1 = 6.
  // Both off-diagonal entries have to contribute, since 3 alone would give -6.
  EXPECT_DOUBLE_EQ(D1(h, 1, {1.5, -2}), -8.0);
  EXPECT_DOUBLE_EQ(D1(h, 2, {1.5, -2}), 6.0);
  EXPECT_DOUBLE_EQ(D2(h, 1, 2, {1.5, -2}), 4.0);
  EXPECT_DOUBLE_EQ(D2(h, 1, 1, {1.5, -2}), 0.0);
}

TEST_F(ResponseSurfaceTest, ThirdOrderSurfaceFromItsFile) {
  // 1 + 2a - b + a^2/2 + 3ab + a^3 - 2a^2 b + 4b^3 in the monomial order
  // 1, a, b, a^2, ab, b^2, a^3, a^2 b, a b^2, b^3.
  Read r = ReadFile(
      "Type of RSM: order : 3\n2 factor(s):\na\nb\n1 response variable(s):\nr\n"
      "START\n1\n2\n-1\n0.5\n3\n0\n1\n-2\n0\n4\n");
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.type, 3);
  EXPECT_EQ(Out(),
            "\nData read from file '" + dir_ + "/surface.rsm' : 2 factor(s) and 1 response(s).\n");
  int h = rsminit(&r.type, &r.factors, &r.responses, r.matrices, r.factorNames, r.responseNames);
  // The file data is released before the first evaluation, so the values and the factor name
  // checked below must come from what the handle keeps itself.
  Release(r);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(GetRsmRegistry()->slots[h].factorNames[1], "b");
  for (auto [a, b] : {std::pair{0.5, -1.0}, std::pair{2.0, 0.25}}) {
    EXPECT_NEAR(Eval(h, {a, b}),
                1 + 2 * a - b + 0.5 * a * a + 3 * a * b + a * a * a - 2 * a * a * b + 4 * b * b * b,
                1e-12);
    EXPECT_NEAR(D1(h, 1, {a, b}), 2 + a + 3 * b + 3 * a * a - 4 * a * b, 1e-12);
    EXPECT_NEAR(D1(h, 2, {a, b}), -1 + 3 * a - 2 * a * a + 12 * b * b, 1e-12);
    EXPECT_NEAR(D2(h, 1, 1, {a, b}), 1 + 6 * a - 4 * b, 1e-12);
    EXPECT_NEAR(D2(h, 1, 2, {a, b}), 3 - 4 * a, 1e-12);
    EXPECT_NEAR(D2(h, 2, 2, {a, b}), 24 * b, 1e-12);
  }
  // Ten monomials in two factors up to order 3, less the constant.
  EXPECT_EQ(rsmnterms(2, 3), 9);
  // The seventh coefficient belongs to a^3, so the surface is a^3 alone. At a = 2 the first
  // derivative 3 a^2 and the second 6 a are both 12.
  int cube = Init(3, 2, {{0}, {0}, {0}, {0}, {0}, {0}, {1}, {0}, {0}, {0}});
  EXPECT_DOUBLE_EQ(D1(cube, 1, {2.0, 5.0}), 12.0);
  EXPECT_DOUBLE_EQ(D2(cube, 1, 1, {2.0, 5.0}), 12.0);
}

// The non-decreasing sequences of length d over 0..n, counted one by one.
long long CountSequences(int n, int d, int from = 0) {
  // The empty sequence counts once, which makes order 0 yield one sequence, the constant.
  if (d == 0) return 1;
  long long count = 0;
  // Starting at s keeps later elements from falling below it. For n = 1 and d = 2 the sequences
  // are 00, 01 and 11; less the all-zero one, which stands for the constant, this agrees with
  // rsmnterms(1, 2) = 2.
  for (int s = from; s <= n; ++s) count += CountSequences(n, d - 1, s);
  return count;
}

TEST_F(ResponseSurfaceTest, TermCountsAgreeWithTheSequencesAndStayQuickForHugeOrders) {
  for (int n = 0; n <= 7; ++n)
    for (int d = 0; d <= 7; ++d)
      EXPECT_EQ(rsmnterms(n, d), CountSequences(n, d) - 1) << n << " " << d;
  // C(36, 6) = 1947792.
  EXPECT_EQ(rsmnterms(6, 30), 1947791);
  // Swapping factors and order leaves the count unchanged, as C(36, 6) = C(36, 30).
  EXPECT_EQ(rsmnterms(30, 6), 1947791);
  // One pass a factor, whatever the order.
  EXPECT_EQ(rsmnterms(0, INT_MAX), 0);
  EXPECT_EQ(rsmnterms(1, 2000000000), 2000000000);
  // Without the constant the count would be exactly INT_MAX, but with it the count is one more
  // than an int holds, and that already gives -1.
  EXPECT_EQ(rsmnterms(1, INT_MAX), -1);
  EXPECT_EQ(rsmnterms(2, 65534), 2147450879);  // C(65536, 2) - 1
  // C(65537, 2) = 2147516416 exceeds INT_MAX = 2147483647, so this is the first order refused for
  // two factors.
  EXPECT_EQ(rsmnterms(2, 65535), -1);
  EXPECT_EQ(rsmnterms(-1, 3), -1);
}

TEST_F(ResponseSurfaceTest, AllResponsesAndAllDerivatives) {
  // Row and column 0 stand for the constant 1, and index k for factor k. Entry [0][1] is thus the
  // x1 term, [1][1] is x1^2 and [2][3] is x2 x3.
  std::vector<std::vector<double>> first = {{1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}};
  std::vector<std::vector<double>> second = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
  std::vector<double*> p1, p2;
  for (auto& row : first) p1.push_back(row.data());
  for (auto& row : second) p2.push_back(row.data());
  double** responses[] = {p1.data(), p2.data()};
  int type = 2, n = 3, m = 2;
  int h = rsminit(&type, &n, &m, responses, nullptr, nullptr);
  // Twelve places hold the largest possible result, six second derivatives for each of two
  // responses.
  std::vector<double> x = {1, 2, 3}, out(12, -1);
  int all = -1, one = 1, none = 0;
  ASSERT_EQ(rsmeval(&h, &all, x.data(), out.data()), 1);
  EXPECT_DOUBLE_EQ(out[0], 1 + 1 + 1 + 2 * 2 * 3);  // 1 + x1 + x1^2 + 2 x2 x3
  EXPECT_DOUBLE_EQ(out[1], 4.0);
  ASSERT_EQ(rsmevalalld(&h, &all, x.data(), out.data()), 1);
  // Derivatives are grouped by response. At (1, 2, 3) the first gives 1 + 2 x1 = 3, 2 x3 = 6 and 2
  // x2 = 4, and the second, x2^2, gives 0, 4 and 0.
  EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 6),
            (std::vector<double>{3, 6, 4, 0, 4, 0}));
  ASSERT_EQ(rsmevalalld2(&h, &one, x.data(), out.data()), 1);
  // Each pair of axes appears once, in the order 11, 12, 13, 22, 23, 33. The first response has 2
  // from x1^2 at 11 and 2 from 2 x2 x3 at 23.
  EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 6),
            (std::vector<double>{2, 0, 0, 0, 2, 0}));
  capture.Clear();
  EXPECT_EQ(rsmeval(&h, &none, x.data(), out.data()), 0);
  EXPECT_EQ(Err(), "\n\nCall to rsmeval with invalid response index 0\n");
  capture.Clear();
  int axes[] = {1, 4};
  EXPECT_EQ(rsmevald2(&h, &one, axes, x.data(), out.data()), 0);
  EXPECT_EQ(Err(), "\n\nCall to rsmevald2 with invalid second axis direction 4\n");
  capture.Clear();
  int axis = 0, bad = 3;
  EXPECT_EQ(rsmevald(&h, &one, &axis, x.data(), out.data()), 0);
  EXPECT_EQ(Err(), "\n\nCall to rsmevald with invalid axis direction 0\n");
  capture.Clear();
  // The handle is what is wrong here: index 3 names no surface, and the message says so although
  // the response index is valid.
  EXPECT_EQ(rsmevalalld(&bad, &one, x.data(), out.data()), 0);
  EXPECT_EQ(Err(), "\n\nCall to rsmevalalld with invalid index 3\n");
  rsmfreeall(0, 0);
  // Once all surfaces are freed, numbering starts again at 0.
  EXPECT_EQ(Init(2, 1, {{1, 0}, {0, 0}}), 0);
}

TEST_F(ResponseSurfaceTest, MalformedFilesAreRefused) {
  const std::string head = "Type of RSM: First Order Response Surface\n2 factor(s):\nx1\nx2\n";
  // One square matrix for two factors: three rows and columns, because the constant takes the
  // first of each.
  const std::string matrix = "START\n1 ; 0 ; 0 ;\n0 ; 1 ; 0\n0 ; 0 ; 1 ;\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {head + "1 response variable(s):\ny\n" + matrix + matrix,
       "\nResponses undefined or more matrices than responses.\n"},
      {head + matrix + "1 response variable(s):\ny\n", "\nquadratic_mat_list not initalised.\n"},
      {head + "1 response variable(s):\ny\n1 response variable(s):\nz\n",
       "Multi definition of Responses."},
      {head + "1 response variable(s):\ny\nSTART\n1 ; 0 0\n",
       "Bad number format for quadratic matrix.\n"},
      {head + "1 response variable(s):\ny\nSTART\n1 ; 0 ; 0\n",
       "\nAn error occurs while reading quadratic matrix in '" + dir_ + "/surface.rsm'.\n"},
      {head + "1 something else:\n", "\nread_error.\n"},
      {"-2 factor(s):\n", "\nread_error.\n"},
      {"2 factor(s):\nx1\n", "\nError occured while reading factor names.\n"},
      {head + "1 response variable(s):\ny\n", ""},
      // A response without its matrix would be read as coefficients by the surface.
      {head + "2 response variable(s):\ny\nz\n" + matrix,
       "\nFile '" + dir_ + "/surface.rsm' holds 1 matrices for 2 responses.\n"},
      // Sections come once: a second one would replace lists already handed out.
      {head + "1 response variable(s):\ny\n3 response variable(s):\na\nb\nc\n",
       "Multi definition of Responses."},
      {head + "2 factor(s):\na\nb\n", "Multi definition of Factors."},
      {"1 unused input(s):\na = 1\n1 unused input(s):\nb = 2\n",
       "Multi definition of Unused inputs."},
      {head + "1 response variable(s):\ny\n" + matrix +
           "Type of RSM: Second Order Response Surface\n",
       "\nType of RSM changed after a coefficient matrix in '" + dir_ + "/surface.rsm'.\n"},
      // Counts that the rest of the file cannot hold end the read before any allocation.
      {"2000000000 factor(s):\nx\n", "\nError occured while reading factor names.\n"},
      {head + "2000000000 response variable(s):\ny\n",
       "\nError occured while reading response names.\n"},
      {"Type of RSM: order : 30\n6 factor(s):\na\nb\nc\nd\ne\nf\n1 response variable(s):\ny\nSTART\n1\n",
       "\nAn error occurs while reading quadratic matrix in '" + dir_ + "/surface.rsm'.\n"},
      // Huge orders end the read at once: one factor (2e9 + 1 rows the file cannot hold), more
      // terms than an int counts, an order beyond an int.
      {"Type of RSM: order : 2000000000\n1 factor(s):\na\n1 response variable(s):\ny\nSTART\n1\n",
       "\nAn error occurs while reading quadratic matrix in '" + dir_ + "/surface.rsm'.\n"},
      {"Type of RSM: order : 1000\n6 factor(s):\na\nb\nc\nd\ne\nf\n1 response variable(s):\ny\n"
       "START\n1\n",
       "\nA response surface of order 1000 in 6 factor(s) has more terms than a matrix can hold "
       "in '" +
           dir_ + "/surface.rsm'.\n"},
      {"Type of RSM: order : 32000000000\n1 factor(s):\na\n",
       "\nType of RSM: order out of range in '" + dir_ + "/surface.rsm'.\n"},
      {"Type of RSM: order : -9999999999\n",
       "\nType of RSM: order out of range in '" + dir_ + "/surface.rsm'.\n"},
  };
  for (Case& c : cases) {
    capture.Clear();
    Read r = ReadFile(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    // The whole error text is compared, so extra messages fail as well. The case with both
    // sections but no START expects a refusal with no message at all.
    EXPECT_EQ(Err(), c.message) << c.text;
    // A refused read may already have handed out lists or matrices, and these are released with
    // the counts it left behind. Those counts must therefore match the lists, which the two reads
    // after the loop check.
    Release(r);
  }
  // The refused second response section leaves the count of the list handed out.
  Read twice = ReadFile(head + "1 response variable(s):\ny\n3 response variable(s):\na\nb\nc\n");
  EXPECT_EQ(twice.responses, 1);
  Release(twice);
  // A refused change of type leaves the type the matrices were read with.
  Read retyped =
      ReadFile(head + "1 response variable(s):\ny\n" + matrix + "Type of RSM: order : 9\n");
  // Type 0 is what the first-order header gave. Had the later line set it to 9, Release would pass
  // rsmfreematrices a type the matrices were not read with.
  EXPECT_EQ(retyped.type, 0);
  Release(retyped);
  capture.Clear();
  Read good = ReadFile(head + "1 response variable(s):\ny\n" + matrix);
  EXPECT_EQ(good.ok, 1);
  EXPECT_EQ(good.type, 0);
  // Response 0, row 1, column 1 is the coefficient in the middle of the second matrix line.
  EXPECT_EQ(good.matrices[0][1][1], 1.0);
  Release(good);
}

TEST_F(ResponseSurfaceTest, UnusedInputsEndWithANullEntry) {
  std::string path =
      WriteFile("u.rsm",
                "2 unused input(s):\nspeed = 3.5\nnot a pair\nload = high\n1 factor(s):\nx\n"
                "1 response variable(s):\ny\nSTART\n1 ; 2\n0 ; 3\n");
  int factors = 0, responses = 0, type = 0;
  double*** matrices = nullptr;
  char **names = nullptr, **values = nullptr;
  // The factor and response name outputs are passed as null, and the read still succeeds without
  // them.
  ASSERT_EQ(rsmread(path.c_str(), &factors, &responses, nullptr, nullptr, &matrices, &names,
                    &values, &type),
            1);
  EXPECT_STREQ(names[0], "speed");
  // The line without an equals sign is skipped and takes no place in the list, so load is the
  // second pair and its value stays at the same index as its name.
  EXPECT_STREQ(values[1], "high");
  EXPECT_EQ(names[2], nullptr);
  // The count covers the pairs only and leaves out the closing null entry.
  FreeStringList(names, 2);
  FreeStringList(values, 2);
  rsmfreematrices(&type, &factors, &responses, matrices);

  // A list that a factor line ends early may announce more pairs than the file holds.
  path = WriteFile("v.rsm",
                   "2000000000 unused input(s):\nspeed = 3.5\n1 factor(s):\nx\n"
                   "1 response variable(s):\ny\nSTART\n1 ; 2\n0 ; 3\n");
  ASSERT_EQ(rsmread(path.c_str(), &factors, &responses, nullptr, nullptr, &matrices, &names,
                    &values, &type),
            1);
  EXPECT_STREQ(values[0], "3.5");
  // Only one pair was read before the factor line, so the null entry follows it directly, and
  // callers must go by that entry rather than by the announced count.
  EXPECT_EQ(names[1], nullptr);
  FreeStringList(names, 1);
  FreeStringList(values, 1);
  rsmfreematrices(&type, &factors, &responses, matrices);
}

TEST_F(ResponseSurfaceTest, SurfaceNeedsEveryMatrix) {
  std::vector<double> row = {1, 0};
  double* rows[] = {row.data(), row.data()};
  // Two responses are announced but the second has no matrix, which makes the whole creation fail
  // with -1 instead of giving a surface with one response.
  double** matrices[] = {rows, nullptr};
  int type = 0, n = 1, m = 2;
  EXPECT_EQ(rsminit(&type, &n, &m, matrices, nullptr, nullptr), -1);
  EXPECT_EQ(Err(), "\nUnable to initialize response surface.\n");
}

class StateSpaceFileTest : public DataTest {
 protected:
  struct Read {
    int ok = -1, n = -1, m = -1, p = -1;
    double *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr, *x = nullptr;
    ~Read() {
      // The struct owns the arrays and free accepts null, so partly filled reads need no special
      // case. Copying a Read would free the arrays twice, which is why the helpers fill one
      // through a pointer.
      for (double* a : {A, B, C, D, x}) std::free(a);
    }
  };
  void Jacobian(const std::string& text, Read* r) {
    std::string path = WriteFile("lin.jac", text);
    r->ok = korreadjac(path.c_str(), &r->n, &r->m, &r->p, &r->A, &r->B, &r->C, &r->D, &r->x);
  }
  void StateSpace(const std::string& text, Read* r) {
    std::string path = WriteFile("lin.ssp", text);
    r->ok = korreadssp(path.c_str(), &r->n, &r->m, &r->p, &r->A, &r->B, &r->C, &r->D, &r->x);
  }
};

// The first line gives 2 states, 1 input and 1 output; the number after them is not taken as a
// matrix entry. Then follow A with four values by rows, B with 5 and 6, C with 7 and 8, and D with
// 9.
const std::string kMatrices = "  2 1 1   1.0e+00\n 1 2\n 3 4\n 5\n 6\n 7 8\n 9\n";

TEST_F(StateSpaceFileTest, JacobianFileWithAndWithoutStateValues) {
  Read two;
  Jacobian(kMatrices + "0.5\n0.25\n", &two);
  ASSERT_EQ(two.ok, 1);
  EXPECT_EQ(two.n, 2);
  EXPECT_EQ(std::vector<double>(two.A, two.A + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(two.D[0], 9.0);
  ASSERT_NE(two.x, nullptr);
  EXPECT_EQ(two.x[1], 0.25);
  // State values count only when there are exactly as many as states. One, three or none for two
  // states leave x null, yet the read succeeds.
  for (const char* tail : {"0.5\n", "0.5\n0.25\n1\n", ""}) {
    Read r;
    Jacobian(kMatrices + tail, &r);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.x, nullptr) << tail;
  }
  capture.Clear();
  Read dae;
  Jacobian(kMatrices + "nilpotency index 2\n", &dae);
  EXPECT_EQ(dae.ok, 0);
  EXPECT_NE(Err().find("seems to come from a DAE system. This is not authorized.\n"),
            std::string::npos);
  capture.Clear();
  Read empty;
  Jacobian("2 0 1\n", &empty);
  EXPECT_EQ(empty.ok, 0);
  EXPECT_NE(Err().find("contains some negative or nul dimensions. This is not authorized.\n"),
            std::string::npos);
  capture.Clear();
  Read shortFile;
  // A needs four values for two states and only three follow.
  EXPECT_EQ(KorGuard([&] { Jacobian("2 1 1\n1 2 3\n", &shortFile); }), 1);  // the run stops
  EXPECT_EQ(Err(), "Unable to read A matrix.\n");
}

TEST_F(StateSpaceFileTest, DimensionsTheFileCannotHoldFailBeforeTheyAreAllocated) {
  // 40000 states would ask for 12.8 GB; the file ends inside the first matrix it cannot hold.
  for (auto [text, message] : {std::pair{"40000 1 1\n1 2\n", "Unable to read A matrix.\n"},
                               std::pair{"1 1 40000\n1\n2\n", "Unable to read C matrix.\n"}}) {
    capture.Clear();
    Read r;
    // The explicit text = text is needed because a structured binding cannot be captured by a
    // plain & before C++20.
    EXPECT_EQ(KorGuard([&, text = text] { Jacobian(text, &r); }), 1) << text;
    EXPECT_EQ(Err(), message) << text;
    EXPECT_EQ(r.A, nullptr);
  }
  // A fatal-message slot that lets the error return still fails the read.
  system->fatalMessageSlot = [](GlobalSystem*, const char*) { return 0; };
  for (const char* text : {"40000 1 1\n1 2\n", "1 1 1\nx y z w\n"}) {
    Read r;
    Jacobian(text, &r);
    EXPECT_EQ(r.ok, 0) << text;
    EXPECT_EQ(r.A, nullptr) << text;
  }
  // The slot is cleared so that the state-space read below runs without it.
  system->fatalMessageSlot = nullptr;
  Read states;
  // This format lists inputs before states, so here 40000 is the number of inputs. The 1 by 1
  // matrix A would fit in the file, but B would need 40000 values, and A must still come back
  // null.
  StateSpace("STATSP\n40000\n1\n1\n1\n2\n", &states);
  EXPECT_EQ(states.ok, 0);
  EXPECT_EQ(states.A, nullptr);
}

TEST_F(StateSpaceFileTest, StateSpaceFile) {
  Read r;
  StateSpace(
      "STATSP\n1 number of inputs\n2 number of states\n1\n1\n2\n3\n4\n5\n6\n7\n8\n9\n0.5\n0.25\n",
      &r);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.n, 2);
  EXPECT_EQ(r.m, 1);
  EXPECT_EQ(r.p, 1);
  // The nine values fill A, B, C and D in turn, so C holds 7 and 8, and the last two numbers are
  // the state values.
  EXPECT_EQ(r.C[1], 8.0);
  ASSERT_NE(r.x, nullptr);
  EXPECT_EQ(r.x[0], 0.5);
  struct Case {
    std::string text, message;
  } cases[] = {
      {"SOMETHING\n1\n", "contains some nul dimensions. This is not authorized.\n"},
      {"TRANSF\n", "contains a transfer function. State space model required.\n"},
      {"STATSP\n-2\n1\n1\n", "contains some nul dimensions. This is not authorized.\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    Read refused;
    StateSpace(c.text, &refused);
    EXPECT_EQ(refused.ok, 0);
    EXPECT_NE(Err().find(c.message), std::string::npos) << c.text;
  }
  Read truncated;
  // One input, state and output need four matrix values, but only two follow. Unlike the Jacobian
  // reader, this one returns 0 without stopping the run, so no KorGuard is needed.
  StateSpace("STATSP\n1\n1\n1\n1\n2\n", &truncated);
  EXPECT_EQ(truncated.ok, 0);
}

}  // namespace
