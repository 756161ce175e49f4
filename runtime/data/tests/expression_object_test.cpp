// Expression-or-table objects.
#include <string>
#include <vector>

#include "expression_object.h"
#include "response_surface.h"
#include "spline_test_support.h"

namespace {

// Default arguments for strinitu. A test changes one field of a copy, so a refusal can be traced
// to that field.
struct Settings {
  int interpolation = 2;
  std::vector<int> codes = {1, 1, 1, 1, 1, 1};
  std::vector<int> modes = {2, 2, 2, 2, 2, 2};
  std::vector<double> slopes = {0, 0, 0, 0, 0, 0};
  int disc = 0;
};

class ExpressionObjectTest : public SplineTest {
 protected:
  // The text may be an expression or the path of a table file. A dimension of -1 lets a table
  // supply its own, which is written back; a positive one must match the table. The settings come
  // by value because strinitu takes pointers to them.
  int Create(const std::string& text, int* dimension, Names names, Settings s = Settings(),
             const char* const* units = nullptr) {
    int count = names.size();
    return strinitu(text.c_str(), dimension, names.get(), &count, &s.interpolation, s.codes.data(),
                    s.modes.data(), s.slopes.data(), &s.disc, units);
  }
  // Inputs follow the order of the names given to Create. The start value -999 makes an output
  // that was never written stand out.
  double Eval(int h, std::vector<double> in) {
    double out = -999;
    EXPECT_EQ(streval(&h, in.data(), &out), 1);
    return out;
  }
  // Directions count from 1. For a table they follow its own axes, which may be ordered
  // differently from the caller's names.
  double D1(int h, int direction, std::vector<double> in) {
    double out = -999;
    EXPECT_EQ(strevald(&h, &direction, in.data(), &out), 1);
    return out;
  }
};

TEST_F(ExpressionObjectTest, ExpressionInTheCallersNames) {
  int dimension = 2;
  Settings s;
  s.disc = 2;  // accepted for expressions, which keep their discontinuity handling
  int h = Create("x*y+2", &dimension, {"x", "y"}, s);
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetExpressionObjectTable()->entries[h].kind, kObjectExpression);
  EXPECT_DOUBLE_EQ(Eval(h, {2, 3}), 8.0);
  EXPECT_DOUBLE_EQ(D1(h, 1, {2, 3}), 3.0);
  // Asks for the mixed derivative of x*y+2 by x and then y, which is 1 everywhere.
  int both[] = {1, 2};
  double in[] = {2, 3}, out = 0;
  ASSERT_EQ(strevald2(&h, both, in, &out), 1);
  EXPECT_DOUBLE_EQ(out, 1.0);
  double x = 4, y = 5, value = 0, slope = 0;
  int direction = 2;
  // Takes each input and output through its own pointer instead of an array. At x = 4, y = 5 the
  // value is 4*5+2 = 22 and the derivative by y is x = 4.
  ASSERT_EQ(strevalv(&h, &x, &y, &value), 1);
  EXPECT_DOUBLE_EQ(value, 22.0);
  ASSERT_EQ(strevalvd(&h, &direction, &x, &y, &slope), 1);
  EXPECT_DOUBLE_EQ(slope, 4.0);
}

TEST_F(ExpressionObjectTest, AxisTokensChooseTheInputs) {
  // f(P, T) = P + 2 T on P = 0, 1 and T = 0, 10, 20; the caller's names are T, P.
  std::string path = WriteFile("pt.txt",
                               "# Table format: 2D\n# axis1_token = P\n# axis2_token = T\n"
                               "2 3\n0 1\n0 10 20\n0 1 20 21 40 41\n");
  // The values in the file run along the first axis fastest: 0 and 1 belong to T = 0, 20 and 21 to
  // T = 10.
  int dimension = -1;
  int h = Create(path, &dimension, {"T", "P"});
  ASSERT_GE(h, 0);
  EXPECT_EQ(dimension, 2);
  const ExpressionObject& e = GetExpressionObjectTable()->entries[h];
  EXPECT_EQ(e.kind, kObjectSpline);
  EXPECT_EQ(e.format, 1);
  // The inputs stand in the caller's order T, P, so T = 5 and P = 0.5 give 0.5 + 2*5 = 10.5.
  // Without the tokens 5 would be taken as P.
  EXPECT_DOUBLE_EQ(Eval(h, {5, 0.5}), 10.5);
  EXPECT_DOUBLE_EQ(D1(h, 1, {5, 0.5}), 1.0);  // along the table's first axis, P
  EXPECT_DOUBLE_EQ(D1(h, 2, {5, 0.5}), 2.0);
}

TEST_F(ExpressionObjectTest, SlicedCurvesTable) {
  // Two straight curves z = x at y = 0 and z = 10 + x at y = 1.
  std::string path = WriteFile("t1.txt", "# Table format: T1D\n0 2\n0 0\n4 4\n1 2\n0 10\n4 14\n");
  // Each slice in the file starts with its y and its number of points. Two inputs make the
  // dimension 2, so a stated 3 is refused.
  int dimension = 3;
  capture.Clear();
  EXPECT_EQ(Create(path, &dimension, {"x", "y", "z"}), -1);
  EXPECT_EQ(
      Err(),
      "\nError in strinit(u): table dimension (2) does not correspond to input value (dim=3).\n");
  // Set back to -1, since the 3 above would be refused again.
  dimension = -1;
  Settings s;
  s.codes = {1, 1, 2, 2};
  int h = Create(path, &dimension, {"x", "y"}, s);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dimension, 2);
  // At x = 2 the curves give 2 and 12; halfway between the slices that is 7, and the slope along y
  // is (12 - 2) / 1 = 10.
  EXPECT_DOUBLE_EQ(Eval(h, {2, 0.5}), 7.0);
  EXPECT_DOUBLE_EQ(D1(h, 2, {2, 0.5}), 10.0);
  int both[] = {1, 1}, three = 3;
  double in[] = {2, 0.5}, out = -1;
  capture.Clear();
  // A derivative that cannot be given returns status 0 and still writes 0 to the output, here for
  // a second derivative and below for direction 3 of a two-dimensional table.
  EXPECT_EQ(strevald2(&h, both, in, &out), 0);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(Err(), "Second derivative not implemented for T1D table.\n");
  out = -1;
  EXPECT_EQ(strevald(&h, &three, in, &out), 0);
  EXPECT_EQ(out, 0.0);
}

TEST_F(ExpressionObjectTest, ResponseSurfaceFileGivesOneOutputPerResponse) {
  std::string path = WriteFile("s.rsm",
                               "Type of RSM: Second Order Response Surface\n2 factor(s):\na\nb\n"
                               "2 response variable(s):\nr1\nr2\n"
                               "START\n1 ; 0 ; 0 ;\n0 ; 1 ; 0 ;\n0 ; 0 ; 0 ;\n"
                               "START\n0 ; 0 ; 0 ;\n0 ; 0 ; 1 ;\n0 ; 1 ; 0 ;\n");
  // Each START block is a matrix over 1, a and b. The first has 1 at the constant and at a*a; the
  // second has 1 at both a*b positions, which add up to 2ab.
  int dimension = -1;
  int h = Create(path, &dimension, {"a", "b"});
  ASSERT_GE(h, 0);
  const ExpressionObject& e = GetExpressionObjectTable()->entries[h];
  EXPECT_EQ(e.kind, kObjectResponseSurface);
  EXPECT_EQ(e.outputCount, 2);
  double a = 3, b = 2, r1 = 0, r2 = 0;
  // The output pointers follow the inputs, one for each response, so the caller must pass as many
  // as outputCount.
  ASSERT_EQ(strevalv(&h, &a, &b, &r1, &r2), 1);
  EXPECT_DOUBLE_EQ(r1, 1 + 9.0);  // 1 + a^2
  EXPECT_DOUBLE_EQ(r2, 2 * 6.0);  // 2 a b
  int direction = 2;
  // Direction 2 is b: 1 + a^2 does not depend on it, and 2ab has the slope 2a = 6.
  ASSERT_EQ(strevalvd(&h, &direction, &a, &b, &r1, &r2), 1);
  EXPECT_DOUBLE_EQ(r1, 0.0);
  EXPECT_DOUBLE_EQ(r2, 6.0);
}

TEST_F(ExpressionObjectTest, ResponseSurfaceBeyondTheFixedArraysIsRefused) {
  // 513 responses would not fit the 512 outputs that strevalv gathers.
  std::string text =
      "Type of RSM: First Order Response Surface\n1 factor(s):\na\n513 response variable(s):\n";
  // The file must be complete, with a name and a matrix for each of the 513 responses, so that the
  // limit is the reason for the refusal.
  for (int r = 0; r < 513; ++r) text.append("r").append(std::to_string(r)).append("\n");
  for (int r = 0; r < 513; ++r) text += "START\n1 ; 0\n0 ; 0\n";
  std::string path = WriteFile("many.rsm", text);
  int dimension = -1;
  capture.Clear();
  EXPECT_EQ(Create(path, &dimension, {"a"}), -1);
  EXPECT_EQ(
      Err(),
      "\nError in strinit(u): the number of variables in the expression is limited to 512.\n");
  // The refused surface must not stay behind in the registry.
  EXPECT_EQ(GetRsmRegistry()->count, 0);
}

TEST_F(ExpressionObjectTest, RefusedCreations) {
  std::string grid =
      WriteFile("g3.txt", "# Table format: 3D\n2 2 2\n0 1\n0 1\n0 1\n1 2 3 4 5 6 7 8\n");
  std::string flat = WriteFile("g2.txt", "# Table format: 2D\n2 2\n0 1\n0 1\n1 2 3 4\n");
  std::string xy = WriteFile("xy.txt", "# Table format: XY\n1 2\n");
  int dimension = -1;
  capture.Clear();
  // A table of more axes than the caller has inputs would read past them.
  EXPECT_EQ(Create(grid, &dimension, {"a", "b"}), -1);
  EXPECT_EQ(
      Err(),
      "\nError in strinit(u): table dimension (3) does not correspond to input value (dim=2).\n");
  // ... and is refused before it is read: the caller's units have no entry for axis 3.
  std::string deep = WriteFile(
      "g3u.txt", "# Table format: 3D\n# axis3_unit = mm\n2 2 2\n0 1\n0 1\n0 1\n1 2 3 4 5 6 7 8\n");
  std::vector<const char*> units = {"Pa", "m", "m"};
  // Back to -1, so the table is compared with the number of names, which the message gives as
  // dim=2.
  dimension = -1;
  capture.Clear();
  EXPECT_EQ(Create(deep, &dimension, {"a", "b"}, Settings(), units.data()), -1);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(
      Err(),
      "\nError in strinit(u): table dimension (3) does not correspond to input value (dim=2).\n");
  // The same flag is accepted for an expression, but a table allows just 0 and 1.
  Settings twoFlag;
  twoFlag.disc = 2;
  dimension = -1;
  capture.Clear();
  EXPECT_EQ(Create(flat, &dimension, {"a", "b"}, twoFlag), -1);
  EXPECT_EQ(Err(), "\nError in strinit(u): discontinuity flag must be in range [0,1].\n");
  // Two messages are expected: one about the interpolation type, then the one from strinitu, which
  // names the file.
  Settings four;
  four.interpolation = 4;
  capture.Clear();
  EXPECT_EQ(Create(flat, &dimension, {"a", "b"}, four), -1);
  EXPECT_EQ(
      Err(),
      "\nAllowed values for interpolation type are 1,2 or 3.\n\nError in strinit(u): unable to create "
      "spline.\n\nPlease check data from file '" +
          flat + "'\n");
  // Both tokens are names the caller knows, so the repetition alone causes the refusal.
  std::string twice = WriteFile(
      "tt.txt",
      "# Table format: 2D\n# axis1_token = P\n# axis2_token = P\n2 2\n0 1\n0 1\n1 2 3 4\n");
  capture.Clear();
  EXPECT_EQ(Create(twice, &dimension, {"P", "T"}), -1);
  EXPECT_EQ(Err(), "\nError in strinit(u): the token 'P' appears twice in the list of tokens.\n");
  capture.Clear();
  EXPECT_EQ(Create(xy, &dimension, {"a"}), -1);
  EXPECT_EQ(Err(), "\nError in strinit(u): XY table format not handled yet.\n");
  capture.Clear();
  EXPECT_EQ(Create("no_such_name", &dimension, {"a"}), -1);
  // Searched for instead of compared as a whole, because the parser may print messages of its own
  // about the unknown name.
  EXPECT_NE(Err().find("\nError in strinit(u): unable to get list of tokens.\n"),
            std::string::npos);
  // More than 512 variables: the expression is registered, the object refused.
  std::vector<std::string> many;
  for (int i = 0; i < 513; ++i) many.push_back(std::string("v").append(std::to_string(i)));
  // Filled after the list of strings is complete: growing the list can move the strings, and
  // pointers taken earlier would then dangle.
  std::vector<char*> pointers;
  for (std::string& m : many) pointers.push_back(m.data());
  int count = 513, interpolation = 2, codes[2] = {1, 1}, modes[2] = {2, 2}, disc = 0;
  double slopes[2] = {};
  capture.Clear();
  // The limit counts the names handed in, not those used: the text mentions two of the 513.
  EXPECT_EQ(strinitu("v0+v512", &dimension, pointers.data(), &count, &interpolation, codes, modes,
                     slopes, &disc, nullptr),
            -1);
  EXPECT_EQ(
      Err(),
      "\nError in strinit(u): the number of variables in the expression is limited to 512.\n");
}

TEST_F(ExpressionObjectTest, InvalidIndices) {
  int bad = 3;
  double in[2] = {}, out = -1;
  EXPECT_EQ(streval(&bad, in, &out), 0);
  // Unlike the refused derivatives of the sliced table, a bad index leaves the output untouched.
  EXPECT_EQ(out, -1);
  EXPECT_EQ(
      Err(),
      "Call to streval with an invalid index 3\nNo expression structure or spline has been created with "
      "this index\n");
  capture.Clear();
  EXPECT_EQ(strevalv(&bad, &in[0], &out), 0);
  EXPECT_EQ(
      Err(),
      "Call to strevalv with an invalid index 3\nNo expression structure or spline has been created "
      "with this index\n");
  capture.Clear();
  // ComputeExpression returns the value itself and has no status to give, so a bad index ends the
  // program with code 1.
  EXPECT_EQ(Fatal([&] { ComputeExpression(bad, 0, 0); }), 1);
  EXPECT_EQ(
      Err(),
      "Call to ComputeExpression with an invalid index 3\nNo expression structure or spline has been "
      "created with this index\nTerminating program\n");
}

TEST_F(ExpressionObjectTest, FunctionsOfOneOrTwoVariables) {
  // Writable arrays, because the name list is made of char pointers, to which a string literal
  // does not convert.
  char x[] = "x";
  char* names[] = {x};
  capture.Clear();
  EXPECT_EQ(InterpretExpression("x", 3, names, 1, 1, 1, 1), -1);
  EXPECT_EQ(
      Err(),
      "\nCall to InterpretExpression with invalid dimension 3\nThe dimension is limited to 1 or 2.\n");
  int expression = InterpretExpression("2*x", 1, names, 1, 1, 1, 1);
  // With dimension 1 the second value is ignored: 99 has no effect on 2*1.5 = 3.
  EXPECT_DOUBLE_EQ(ComputeExpression(expression, 1.5, 99), 3.0);
  std::string path = WriteFile("curve.txt", "# Table format: 1D\n0 0\n1 2\n3 3\n");
  capture.Clear();
  int curve = InterpretExpression(path.c_str(), 1, names, 1, 2, 1, 1);
  ASSERT_GE(curve, 0);
  EXPECT_NE(Out().find("InterpretExpression> read 3 value-pairs from 1D file " + path + "\n"),
            std::string::npos);
  // Halfway between the points (1, 2) and (3, 3), so the line gives 2.5.
  EXPECT_DOUBLE_EQ(ComputeExpression(curve, 2.0, 0), 2.5);
  EXPECT_DOUBLE_EQ(ComputeExpression(curve, 5.0, 0), 3.0);  // right end held
  // On the left the first segment, with slope 2, is extended: -1 gives -2.
  EXPECT_DOUBLE_EQ(ComputeExpression(curve, -1.0, 0), -2.0);
  char y[] = "y";
  char* two[] = {x, y};
  std::string grid = WriteFile("g.txt", "# Table format: 2D\n2 2\n0 1\n0 1\n0 1 2 3\n");
  int surface = InterpretExpression(grid.c_str(), 2, two, 1, 1, 1, 1);
  ASSERT_GE(surface, 0);
  // The four corner values 0, 1, 2 and 3 are weighted equally at the centre, which gives 1.5.
  EXPECT_DOUBLE_EQ(ComputeExpression(surface, 0.5, 0.5), 1.5);
}

}  // namespace
