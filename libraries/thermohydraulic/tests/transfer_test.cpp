// The fluid transfer file: a master's fluids written and read into a fresh system, and the
// reader's checks of what it reads.
//
// The writer writes once per process, so only the round trip calls it.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "th_test_support.h"

namespace {

// Two routes lead into the reader of the .thhdp file. The round trip builds fluids through the
// registration calls, records their properties, lets the writer produce the file and compares the
// same properties after a read into a new system. The other tests skip the writer: they change
// fields of a Block, turn it into text with FileOf and hand that to the reader. A read leaves its
// fluids in the current system, so a test that reads again normally makes a new system first,
// which ReadFresh does.
struct Block;

class ThTransfer : public ThTest {
 protected:
  // Reads the file name.thhdp of the block into a fresh system; the exit code, if it stopped.
  std::optional<int> ReadFresh(const std::string& name, const Block& block);
  // A file that cannot be opened yields an empty string, not an error, so callers check for
  // existence first.
  std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A fluid block in the transfer file's layout: a Tait liquid whose fields can be changed.
struct Block {
  // The index is written into the block itself, so a file with a single block can define fluid 3.
  int fi = 1;
  std::string title = "oil";
  // This equals the value the reader leaves when there is no cavitation, so a test that looks at
  // psat has to write another number.
  double psat = 2.5e8;
  int is_userd = 0, cav_mode = 0, thh_mode = 1, inittemp = 2, aer_model = 1;
  double tau_aer = 0.01, tau_diss = 0.1;
  int psat_law = 1;
  double solubility = 0.09;
  int aer_dyn_mode = 1, bdftype = 2, cp_law_kind = 1, visc_kind = 0, visc_mode = 0, lam_mode = 0;
  // Kept as text, like gas_inv_n, so that a test can write "nan", "inf" or a word where a number
  // belongs.
  std::string amb_temp = "20";
  double gas_n = 1.4;
  // 1 / 1.4, written separately from gas_n: a test that sets gas_n to 0 must set this to "inf"
  // itself.
  std::string gas_inv_n = "0.7142857142857143";
  // Law texts, one per line at the end of the block. visc_mode 2 and lam_mode 2 use one each,
  // viscosity first; cav_mode 3 with aer_dyn_mode 2 uses four: two vapour pressures, then the
  // aeration and dissolution rates. With the defaults there are none.
  std::vector<std::string> texts;

  // The values after the heading carry no names, so their order is the format: inserting or
  // dropping one shifts everything behind it.
  std::string Text() const {
    std::ostringstream out;
    auto reals = [&](std::initializer_list<double> values) {
      for (double v : values) out << v << "\n";
    };
    // Seventeen significant digits let a double survive the trip through text: 0.1 goes out as
    // 0.10000000000000001 and reads back as the same number, so tests may compare fields with
    // EXPECT_EQ.
    out.precision(17);
    out << "# THH fluid index " << fi << ".\n" << fi << "\n" << title << "\n";
    out << amb_temp << "\n";
    reals({0, gas_n});
    out << gas_inv_n << "\n";
    reals({1.8e-5, psat, 2000, 1000, 1e-5, 200, 1.29, 0.176, 870, 200});
    out << is_userd << "\n" << cav_mode << "\n" << thh_mode << "\n" << inittemp << "\n";
    reals({1004, 1800, 0.026, 0.015, 0, tau_aer, tau_diss});
    out << aer_model << "\n";
    reals({1e5, 40, 1e5, 40, 1e5, 40, 0, 0, 0, 0, 9, 3.5, 0.7});
    out << psat_law << "\n" << solubility << "\n" << aer_dyn_mode << "\n";
    reals({0, 0.03, 0, 0.13, 1e3, 1e8, -20, 150});
    // The number of zeros is part of the layout; one more or fewer would move bdftype and the Tait
    // coefficients out of place.
    for (int i = 0; i < 62; ++i) out << "0\n";
    out << bdftype << "\n";
    reals({1092, 6.5e-4, 0.0894, 4e8, -6e5, 200, -0.1, 1900, 3, 0.002});
    out << cp_law_kind << "\n" << visc_kind << "\n" << visc_mode << "\n" << lam_mode << "\n";
    for (const std::string& t : texts) out << t << "\n";
    return out.str();
  }
};

// The count in the header is taken from the list, so it agrees with the blocks even when two of
// them share an index.
std::string FileOf(std::initializer_list<Block> blocks) {
  std::string text = "# Number of THH general properties.\n" + std::to_string(blocks.size()) + "\n";
  for (const Block& b : blocks) text += b.Text();
  return text;
}

// The new system is made before each read because the reader refuses a system that already has its
// fluids. Clearing the capture afterwards leaves only the reader's own messages in Err() and
// Out().
std::optional<int> ThTransfer::ReadFresh(const std::string& name, const Block& block) {
  WriteFile(name + ".thhdp", FileOf({block}));
  MakeCurrent(3, 10, 3, 1);
  capture.Clear();
  const std::string base = dir_ + "/" + name;
  return Run([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); });
}

using Entry = double (*)(double*, double*, int*);
// The order matters only for failure messages, where the round trip reports a property by its
// position here, starting at 0.
const Entry kEntries[] = {tfrhopti_,   tfvspti_,   tfmupti_,      tfnupti_,    tfcppti_,
                          tflampti_,   tfbulkpti_, tfbulkmixpti_, tfgammapti_, tfbulkadpti_,
                          tfalphapti_, tfhpti_,    tfspti_,       tfdiffpti_,  tfsoundspti_};

struct Point {
  double p, t;
};
// Above the vapour pressures: in the release region of the saturation pressure 5e5 Pa and above.
const Point kPoints[] = {{2e5, 20}, {5e6, 65}, {3e7, 110}, {2e4, 30}, {1e5, 5}};

// Returns 15 entries for each of the 5 points, point by point, and then one isentropic
// temperature: 76 values, with the last at index 75.
std::vector<double> Properties(int fi) {
  std::vector<double> values;
  for (Point q : kPoints)
    for (Entry entry : kEntries) values.push_back(At(entry, q.p, q.t, fi));
  double pe = 2.5e7, ps = 3e6, ts = 50;
  values.push_back(tfisentropictemppti_(&pe, &ps, &ts, &fi));
  return values;
}

TEST_F(ThTransfer, MasterFluidsAreReproducedInAFreshSlave) {
  const std::string base = dir_ + "/master";
  std::vector<std::vector<double>> master;
  std::vector<std::string> titles;
  Ok([&] {
    // Fluid 1 has polynomial laws, with viscosity and conductivity replaced by expressions, so law
    // texts have to travel too.
    DefineOil(1);
    int one = 1, dynamic = 1;
    char visc[] = "30*exp(-0.02*(T-40))+P*0.05", lam[] = "0.13-2e-4*T";
    ASSERT_EQ(registerFilenameOrExpressionAsViscosity(&dynamic, visc, &one), 0);
    ASSERT_EQ(registerThermalConductivityAsFilenameOrExpression(lam, &one), 0);

    TaitValues tait;
    // Fluid 2 combines the Tait law with cavitation mode 2 and constant vapour pressures, hence
    // the empty law texts in its aeration call.
    DefineTaitOil(2, tait, 2);
    int two = 2, cav2 = 2, cav3 = 3, three = 3, aer1 = 1, aer3 = 3, law2 = 2;
    double content = 1, n = 1.4, mu_g = 1.8e-5, ph = 2000, pl = 1000, mu_v = 1e-5, m = 200,
           rho_g = 1.29, cp_g = 1004, cp_v = 1800, lam_g = 0.026, lam_v = 0.015, tau_a = 0.01,
           tau_d = 0.1, psat = 5e5;
    char high[] = "0.02+0.001*T", low[] = "0.01+0.0005*T", empty[] = "";
    // Of kPoints, 2e5, 2e4 and 1e5 Pa lie below this 5e5 Pa, and 5e6 and 3e7 Pa lie above it, so
    // both sides of saturation are compared.
    tfsetpsat(&psat, &two);
    ASSERT_EQ(RegisterThFluidAerationProp_(&cav2, &content, &n, &mu_g, &ph, &pl, &mu_v, &m, &rho_g,
                                           &cp_g, &cp_v, &lam_g, &lam_v, empty, empty, &aer1,
                                           &tau_a, &tau_d, &two),
              0);

    // Fluid 3 uses cavitation mode 3, where the vapour pressures are expressions in T, and adds
    // its own aeration and dissolution rates.
    DefineOil(3, 20, 3);
    tfsetpsat(&psat, &three);
    ASSERT_EQ(RegisterThFluidAerationProp_(&cav3, &content, &n, &mu_g, &ph, &pl, &mu_v, &m, &rho_g,
                                           &cp_g, &cp_v, &lam_g, &lam_v, high, low, &aer3, &tau_a,
                                           &tau_d, &three),
              0);
    char aeration[] = "(xueq-xu)/0.02", dissolution[] = "(xueq-xu)*p/psat";
    ASSERT_EQ(tfsetdynaeradiss_(&law2, aeration, dissolution, &three), 0);
    double h = 2e5, s = 800, pr = 2e6, tr = 30;
    // The reference has to be registered before the two offsets are computed from it.
    RegisterThFluidHsRef_(&pr, &tr, &h, &s, &three);
    ComputeThFluidHOffset_(&three);
    ComputeThFluidSOffset_(&three);

    DefineOil(4);
    int four = 4;
    double ambient = 25;
    int mode = 3, init = 1;
    ASSERT_EQ(RegisterThFluidModes_(&ambient, &mode, &init, &four), 0);

    // Fluids 5, 6 and 101 are not to be transferred: seven fluids exist here, but the file must
    // announce 4.
    RegisterThFluidUserDefined_(5);
    DefineOil(6);
    int six = 6;
    GetThFluid(&six)->node_rho = [](ThhNode*) { return 1.0; };
    CreateThFluidProp(101);

    // Reading a file builds both of these tables as well, so the master gets them before its
    // values are taken and the two sides are compared in the same state.
    for (int fi = 1; fi <= 4; ++fi) {
      ASSERT_EQ(tfcreate_gamma_spline_(&fi), 0);
      ASSERT_EQ(tfcreate_isentropic_temp_spline(&fi), 0);
    }
    // Values and titles are copied out now, because a new system replaces this one before the
    // comparison.
    for (int fi = 1; fi <= 4; ++fi) {
      master.push_back(Properties(fi));
      titles.emplace_back(GetThFluid(&fi)->title);
    }
    SetFileNames(system, base.c_str(), nullptr);
    // From here on Err() holds only what the writer says, which is compared as a whole below.
    capture.Clear();
    WriteThhFluidTransferFile();
  });
  // A failed assertion inside the Ok body leaves only that body. This check ends the test if the
  // set-up broke off before the file was written.
  ASSERT_TRUE(std::filesystem::exists(base + ".thhdp"));
  const std::string text = ReadText(base + ".thhdp");
  EXPECT_EQ(
      text.rfind("# Number of THH general properties.\n4\n# THH fluid index 1.\n1\ntest oil\n", 0),
      0u);
  EXPECT_NE(text.find("     1.09200000000000e+03\n"), std::string::npos);  // "%25.14e"
  // Only the user-defined fluid 5 is named: fluid 6 (a function slot) and fluid 101 (above the
  // 100 slots) stay behind without a word.
  EXPECT_EQ(Err(),
            "The Thermal-Hydraulic fluid 5 uses user-defined functions.\nThis property CANNOT be "
            "transferred to a slave automatically.\nIf you want to use these fluid properties, "
            "copy/paste it from\nthe master to the slave.\n");

  // A second call writes nothing.
  std::filesystem::remove(base + ".thhdp");
  // The file was removed first, so its absence afterwards shows that this call did not write.
  Ok([] { WriteThhFluidTransferFile(); });
  EXPECT_FALSE(std::filesystem::exists(base + ".thhdp"));
  // Puts the saved text back for the reader. The temporary stream is closed at the end of this
  // statement, so the file is complete before it is read.
  std::ofstream(base + ".thhdp") << text;

  // The new system needs the run type and evaluation mode that SetUp gave the first one.
  MakeCurrent(3, 10, 3, 1);
  KorGuard([] { SetRunType(8); });
  SetMode(0);
  Ok([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); });
  EXPECT_EQ(GetNumberOfThFluids(), 4);
  for (int fi = 1; fi <= 4; ++fi) {
    SCOPED_TRACE(fi);
    EXPECT_EQ(titles[fi - 1], GetThFluid(&fi)->title);
    std::vector<double> slave;
    Ok([&] { slave = Properties(fi); });
    // Must hold before the loop, which indexes the master's values by the slave's count.
    ASSERT_EQ(slave.size(), master[fi - 1].size());
    // The file keeps 15 significant digits, a relative rounding of up to 5e-15, so equality is too
    // strict and 1e-12 leaves room. The 1e-300 keeps the bound above zero where the master's value
    // is 0. In a message, k = 22 is property 7 at point 1, tfbulkmixpti_ at (5e6, 65); k = 75
    // prints as property 0 at point 5 and means the isentropic temperature.
    for (size_t k = 0; k < slave.size(); ++k)
      EXPECT_NEAR(slave[k], master[fi - 1][k], 1e-12 * std::fabs(master[fi - 1][k]) + 1e-300)
          << "property " << k % std::size(kEntries) << " at point " << k / std::size(kEntries);
  }
  int four = 4;
  EXPECT_EQ(GetThFluid(&four)->thh_mode, 3);
  EXPECT_EQ(GetThFluid(&four)->p_ref, GetThFluid(&four)->p0);
}

TEST_F(ThTransfer, BlocksAreReadAsPlainValues) {
  Block b;
  b.title = "$KOR/oil";  // a text line like a file name: the leading variable is expanded
  b.psat = 7e5;          // dropped without cavitation
  WriteFile("slave.thhdp", FileOf({b}));
  const std::string base = dir_ + "/slave";
  Ok([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); });
  int fi = 1;
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(std::string(f->title), dir_ + "/oil");
  // Not the 7e5 of the block: with cav_mode 0 the reader leaves this value instead.
  EXPECT_EQ(f->psat, 2.5e8);
  EXPECT_EQ(f->registering, 0);
  EXPECT_GE(f->gamma_spline, 0);
  EXPECT_GE(f->isos_spline, 0);
  // The 9 sits among unnamed reals in the middle of the block, so finding it here also shows that
  // the reader kept its place up to there.
  EXPECT_EQ(f->visc_walther_a, 9);
}

TEST_F(ThTransfer, ValuesTheSettersWouldRefuseTravelAsWritten) {
  // The reals take any value, infinities included; only the bounds of the integers and the
  // divisors of the evaluation are checked.
  struct Case {
    const char* what;
    Block block;
  };
  std::vector<Case> cases;
  // Each case starts from a default Block, which the reader accepts, so a failure points to the
  // fields changed in that case.
  auto with = [](auto change) {
    Block b;
    change(b);
    return b;
  };
  cases.push_back({"no polytropic index without cavitation", with([](Block& b) {
                     b.gas_n = 0;
                     b.gas_inv_n = "inf";
                   })});
  cases.push_back({"negative time constant", with([](Block& b) { b.tau_diss = -0.1; })});
  cases.push_back({"zero time constants, constant gas content", with([](Block& b) {
                     b.tau_aer = 0;
                     b.tau_diss = 0;
                   })});
  // The zero tau_aer passes because rate expressions are given; with aer_model 2 and no
  // expressions the reader refuses it, as a later test shows.
  cases.push_back(
      {"zero time constant with rate expressions", with([](Block& b) {
         b.cav_mode = 3;
         b.aer_model = 3;
         b.psat = 5e5;
         b.tau_aer = 0;
         b.aer_dyn_mode = 2;
         b.texts = {"0.02+0.001*T", "0.01+0.0005*T", "(xueq-xu)/0.02", "(xueq-xu)*p/psat"};
       })});
  cases.push_back({"dynamics of the aerated liquid", with([](Block& b) {
                     b.cav_mode = 1;
                     b.aer_model = 3;
                   })});
  cases.push_back({"solubility law without solubility", with([](Block& b) {
                     b.cav_mode = 2;
                     b.aer_model = 2;
                     b.psat_law = 2;
                     b.solubility = 0;
                   })});
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // k++ gives each case its own file name, and a stop is reported with the reader's message.
    ASSERT_EQ(ReadFresh("good" + std::to_string(k++), c.block), std::nullopt) << Err();
    int fi = 1;
    const th_fluid* f = GetThFluid(&fi);
    EXPECT_EQ(f->gas_poly_n, c.block.gas_n);
    // strtod turns "inf" into infinity, which compares equal to itself, so the exact comparison
    // also holds for the case without a polytropic index.
    EXPECT_EQ(f->gas_poly_inv_n, std::strtod(c.block.gas_inv_n.c_str(), nullptr));
    EXPECT_EQ(f->tau_aer, c.block.tau_aer);
    EXPECT_EQ(f->tau_diss, c.block.tau_diss);
    EXPECT_EQ(f->aer_model, c.block.aer_model);
    EXPECT_EQ(f->psat_law, c.block.psat_law);
    EXPECT_EQ(f->solubility, c.block.solubility);
  }
  // Without a polytropic index the gas phase of a cavitating liquid is not defined: the gamma
  // table it fills is refused, which stops the run.
  Block b;
  b.cav_mode = 2;
  b.gas_n = 0;
  b.gas_inv_n = "inf";
  EXPECT_EQ(ReadFresh("nogas", b), 1);
  EXPECT_NE(Err().find("\nCannot create gamma spline for fluid 1.\nTerminating the program.\n"),
            std::string::npos)
      << Err();
}

TEST_F(ThTransfer, ModeFieldsTakeTheirWholeRanges) {
  // User-defined kind 0 to 3, thermal mode 0 to 5, aeration model 0 to 3, as they stand.
  Block b;
  b.is_userd = 1;  // placeholder functions: every property is 1
  b.thh_mode = 0;
  b.aer_model = 0;
  ASSERT_EQ(ReadFresh("modes", b), std::nullopt) << Err();
  int fi = 1;
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(f->is_userd, 1);
  EXPECT_EQ(f->thh_mode, 0);
  EXPECT_EQ(f->aer_model, 0);
  // The block still carries Tait coefficients with a density near 1000, so exactly 1 shows that
  // the placeholder functions are in use.
  EXPECT_EQ(At(tfrhopti_, 2e5, 20, 1), 1.0);
  b.thh_mode = 5;
  b.aer_model = 3;
  b.cav_mode = 2;
  b.is_userd = 0;
  ASSERT_EQ(ReadFresh("modes2", b), std::nullopt) << Err();
  // The fluid is fetched again because f points into the system that the second ReadFresh
  // replaced.
  EXPECT_EQ(GetThFluid(&fi)->thh_mode, 5);
  EXPECT_EQ(GetThFluid(&fi)->aer_model, 3);
  // A fluid of user laws arrives without its laws: its tables cannot be built and the run
  // stops with that message.
  b = Block{};
  b.is_userd = 2;
  EXPECT_EQ(ReadFresh("user", b), 1);
  EXPECT_NE(Err().find("\nCannot create isentropic temperature spline for fluid 1.\n"
                       "Terminating the program.\n"),
            std::string::npos)
      << Err();
}

TEST_F(ThTransfer, BatchRunsReadTheFileOfTheirExtension) {
  Block b;
  // The only block has index 3, so the fluid must be stored under the index in the file, not under
  // its position.
  b.fi = 3;
  b.title = std::string(300, 't');
  WriteFile("run.thhdp.7", FileOf({b}));
  const std::string base = dir_ + "/run";
  // The flag 1 and the extension "7" together select run.thhdp.7 instead of run.thhdp.
  Ok([&] { ReadThhFluidTransferFile(base.c_str(), 1, "7"); });
  int fi = 3;
  // The 300 characters written are cut to 256 without stopping the run.
  EXPECT_EQ(std::string(GetThFluid(&fi)->title), std::string(256, 't'));
}

TEST_F(ThTransfer, ValuesOutOfBoundsOrDividedByAreRefused) {
  struct Case {
    const char* what;
    Block block;
  };
  std::vector<Case> cases;
  auto with = [](auto change) {
    Block b;
    change(b);
    return b;
  };
  cases.push_back({"thermal mode 6", with([](Block& b) { b.thh_mode = 6; })});
  cases.push_back({"thermal mode -1", with([](Block& b) { b.thh_mode = -1; })});
  cases.push_back({"aeration model 4", with([](Block& b) { b.aer_model = 4; })});
  cases.push_back({"user-defined 4", with([](Block& b) { b.is_userd = 4; })});
  cases.push_back({"viscosity mode 3 (the Walther law)", with([](Block& b) { b.visc_mode = 3; })});
  cases.push_back({"viscosity mode 4", with([](Block& b) { b.visc_mode = 4; })});
  cases.push_back({"zero time constant with transport", with([](Block& b) {
                     b.cav_mode = 2;
                     b.aer_model = 2;
                     b.tau_aer = 0;
                   })});
  // Differs from the accepted case with zero time constants, which has no cavitation and aeration
  // model 1.
  cases.push_back({"zero time constant with an undefined aeration model", with([](Block& b) {
                     b.cav_mode = 2;
                     b.aer_model = 0;
                     b.tau_diss = 0;
                   })});
  cases.push_back({"not a number", with([](Block& b) { b.amb_temp = "nan"; })});
  cases.push_back({"not numeric", with([](Block& b) { b.amb_temp = "warm"; })});
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "bad" + std::to_string(k++);
    // The result is an optional, so a read that finishes gives an empty one, which does not equal
    // 1 and fails here.
    EXPECT_EQ(ReadFresh(name, c.block), 1);
    EXPECT_EQ(Err(), "Invalid data in file " + dir_ + "/" + name + ".thhdp.\n");
  }
}

TEST_F(ThTransfer, MissingLawTextsStopTheRun) {
  Block b;
  // Mode 2 announces a viscosity text, but texts is empty, so the file ends where that line should
  // be.
  b.visc_mode = 2;
  WriteFile("nolaw.thhdp", FileOf({b}));
  const std::string base = dir_ + "/nolaw";
  EXPECT_EQ(Run([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); }), 1);
  EXPECT_EQ(Err(),
            "\nCannot read viscosity file or expression for fluid 1.\nTerminating the "
            "program.\n");

  // Now both texts are there, but the unclosed bracket makes the first one useless: the message
  // changes from "Cannot read" to "Cannot create".
  b.texts = {"30*(", "0.1"};
  b.lam_mode = 2;
  EXPECT_EQ(ReadFresh("badlaw", b), 1);
  EXPECT_NE(Err().find("\nCannot create viscosity file/expression for fluid 1.\nTerminating the "
                       "program.\n"),
            std::string::npos);
}

TEST_F(ThTransfer, VapourPressureLawsAndRateExpressionsAreRebuilt) {
  Block b;
  b.cav_mode = 3;
  b.aer_model = 3;
  b.psat = 5e5;
  b.aer_dyn_mode = 2;
  b.texts = {"0.02+0.001*T", "0.01+0.0005*T", "(xueq-xu)/0.02", "(xueq-xu)*p/psat"};
  WriteFile("laws.thhdp", FileOf({b}));
  const std::string base = dir_ + "/laws";
  Ok([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  // With cavitation the block's own psat is kept, unlike in the test with cav_mode 0.
  EXPECT_EQ(f->psat, 5e5);
  EXPECT_EQ(f->aer_dyn_mode, 2);
  EXPECT_GE(f->dyndiss_law, 0);
  double t = 60;
  Ok([&] { tfupdatepvap(&t, &fi); });
  // The expression gives 0.02 + 0.001 * 60 = 0.08 bar, which is 8000 Pa. The block's constant is
  // 2000, so the value must come from the rebuilt law.
  EXPECT_REL(f->pvaph, 8000, 1e-14);
}

TEST_F(ThTransfer, ReaderRefusesLateEmptyAndRepeatedInput) {
  const std::string base = dir_ + "/none";
  // A missing file is not fatal: the run goes on without fluids and the notice goes to the normal
  // output.
  Ok([&] { ReadThhFluidTransferFile(base.c_str(), 0, nullptr); });
  EXPECT_EQ(Out(), "File " + base +
                       ".thhdp does not exist.\nAssuming there are no THH fluid "
                       "properties.\n");
  EXPECT_EQ(GetNumberOfThFluids(), 0);

  WriteFile("empty.thhdp", "");
  const std::string empty = dir_ + "/empty";
  capture.Clear();
  EXPECT_EQ(Run([&] { ReadThhFluidTransferFile(empty.c_str(), 0, nullptr); }), 1);
  EXPECT_EQ(Err(), "\nFile " + empty + ".thhdp is empty.\n");

  Block b;
  // Both blocks carry index 1, so the second one collides with the fluid the first has defined.
  WriteFile("twice.thhdp", FileOf({b, b}));
  const std::string twice = dir_ + "/twice";
  capture.Clear();
  EXPECT_EQ(Run([&] { ReadThhFluidTransferFile(twice.c_str(), 0, nullptr); }), 1);
  EXPECT_NE(Err().find("\nThe same index of fluid (1) is defined in several TFFDx submodels"),
            std::string::npos);

  capture.Clear();
  // Deliberately no new system here. The missing and empty files did not block a later read, but
  // the file with blocks did, so this call is refused before the repeated index is reported again.
  EXPECT_EQ(Run([&] { ReadThhFluidTransferFile(twice.c_str(), 0, nullptr); }), 1);
  EXPECT_EQ(Err(), "Slave is trying to install THH fluid properties too late.\n");
  EXPECT_EQ(Out(), "Slave is trying to install THH fluid properties too late.\n");

  // A long base name is no problem for the file name.
  const std::string deep = dir_ + "/" + std::string(400, 'd');
  // Without a new system this read would be refused as too late as well.
  MakeCurrent(3, 10, 3, 1);
  capture.Clear();
  Ok([&] { ReadThhFluidTransferFile(deep.c_str(), 0, nullptr); });
  // Nothing was written under this name, so the missing-file notice is expected, and it must show
  // all 400 characters.
  EXPECT_NE(Out().find(std::string(400, 'd') + ".thhdp does not exist.\n"), std::string::npos);
}

}  // namespace
