// Fluid registry, reports and fluid settings.
#include <cstring>
#include <fstream>

#include "th_test_support.h"

namespace {

// Drives the table of fluid records from creation to release, then the node reports, the file name
// reader and the setters for modes, aeration and solubility. Tests that need a fluid first create
// its record with CreateThFluidProp, then reach it through a pointer to its index, because lookups
// may rewrite that index. Calls that stop the run are expected to give 1 from Run, while the
// setters return a status of 0, 1 or 2 and let the caller go on. Message text is collected in the
// fixture's capture, which is cleared before a comparison so that earlier output cannot mix in.
class ThRegistry : public ThTest {};

TEST_F(ThRegistry, FreshRecordHasItsCreationDefaults) {
  Ok([] { CreateThFluidProp(2); });
  int fi = 2;
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(f->psat, 2.5e8);
  EXPECT_EQ(f->psat_law, 1);
  EXPECT_EQ(f->aer_dyn_mode, 1);
  EXPECT_EQ(f->thh_mode, 1);
  EXPECT_EQ(f->aer_model, 1);
  EXPECT_EQ(f->bdftype, 0);
  EXPECT_EQ(f->inuse, 1);
  // Unset laws and splines hold -1 because 0 is already a valid handle.
  for (int handle :
       {f->visc_law, f->lam_law, f->gamma_spline, f->isos_spline, f->dynaera_law, f->dyndiss_law})
    EXPECT_EQ(handle, -1);
  // These two start at 0, unlike the handles above, so they cannot join the -1 loop.
  EXPECT_EQ(f->pvaph_law, 0);
  EXPECT_EQ(f->pvapl_law, 0);
  EXPECT_STREQ(f->title, "");
}

TEST_F(ThRegistry, IndicesAreResolvedAndCheckedAgainstTheRecordsInUse) {
  Ok([] { CreateThFluidProp(3); });
  // The count is the size of the table, not the records in use: creating index 3 alone gives 3.
  EXPECT_EQ(GetNumberOfThFluids(), 3);
  EXPECT_EQ(GetGlobalThhProps()->lowest_fi, 3);
  // An index of -1 asks for the lowest fluid in use; the check writes the resolved index back,
  // here 3.
  int fi = -1;
  Ok([&] { CheckThFluidIndex(&fi); });
  EXPECT_EQ(fi, 3);
  struct Case {
    int fi, defined;
  };
  // Index 2 lies inside the table but was not created, and 4 lies beyond it, so both give 0. The
  // indices 0 and -1 count as defined once a fluid exists.
  for (Case c : {Case{2, 0}, Case{3, 1}, Case{4, 0}, Case{0, 1}, Case{-1, 1}})
    EXPECT_EQ(IsThFluidDefined(&c.fi), c.defined) << c.fi;

  // Slot 1 exists because the table reaches up to 3, yet it has no record in use, so the check
  // stops the run.
  fi = 1;
  capture.Clear();
  EXPECT_EQ(Run([&] { CheckThFluidIndex(&fi); }), 1);
  EXPECT_EQ(Err(),
            "\nThermoFluid 1 not set. You should define\nthis fluid in a TH FLUID submodel "
            "TFFDx.\n");

  // A lower index later keeps the table and becomes the lowest.
  Ok([] { CreateThFluidProp(1); });
  EXPECT_EQ(GetNumberOfThFluids(), 3);
  EXPECT_EQ(GetGlobalThhProps()->lowest_fi, 1);
}

TEST_F(ThRegistry, ModelWithoutFluidsStopsWithTheNotSetMessage) {
  int fi = 1;
  // With no record at all the message speaks of missing data, not of fluid 1 as it does when other
  // fluids exist.
  EXPECT_EQ(Run([&] { CheckThFluidIndex(&fi); }), 1);
  EXPECT_EQ(Err(),
            "\nThermoFluid Data not set, TH FLUID submodel\nTFFDx should be included in "
            "your circuit.\n");
}

TEST_F(ThRegistry, SameIndexTwiceStopsWithTheDuplicateMessage) {
  Ok([] { CreateThFluidProp(2); });
  // Growing the table to 5 in between makes sure that the mark on record 2 survives, as the
  // duplicate check depends on it.
  Ok([] { CreateThFluidProp(5); });
  capture.Clear();
  EXPECT_EQ(Run([] { CreateThFluidProp(2); }), 1);
  EXPECT_EQ(Err(),
            "\nThe same index of fluid (2) is defined in several TFFDx submodels\nThis "
            "should not happen.\n");
}

TEST_F(ThRegistry, GrowingTheTableKeepsTheRecords) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  SetThFluid_amb_temp(GetThFluid(&fi), 33.5);
  SetThFluid_v_coef_7(GetThFluid(&fi), 4.25);
  SetThFluidTitle(GetThFluid(&fi), "first");
  Ok([] { CreateThFluidProp(7); });
  // The record is fetched again because growing from 1 to 7 entries may move the table, which
  // would leave an older pointer dangling.
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(GetThFluid_amb_temp(f), 33.5);
  EXPECT_EQ(GetThFluid_v_coef_7(f), 4.25);
  EXPECT_STREQ(GetThFluidTitle(f), "first");
  // The registered property must lead to the same table as the global accessor after the growth; a
  // stale address there would point to released records.
  EXPECT_EQ(
      static_cast<RbThhProps*>(*KorGetPropertySlot(KorGetPropertyIndex("THH_RB_Props")))->th_fluids,
      GetGlobalThhProps()->th_fluids);
}

TEST_F(ThRegistry, TitleKeepsItsFirst256CharactersAndTheNextFieldIntact) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  // Set before the long title is written, so that an overrun of the title would show up as a
  // changed temperature.
  f->amb_temp = 12.5;
  const std::string long_title(300, 'x');
  EXPECT_EQ(SetThFluidTitle(f, long_title.c_str()), f);
  // 256 characters are kept out of 300, so the field needs room for 257 with the terminating zero.
  EXPECT_EQ(std::strlen(f->title), 256u);
  EXPECT_EQ(f->amb_temp, 12.5);
  std::string title = long_title;
  EXPECT_EQ(RegisterThFluidTitle_(title.data(), &fi), f);
  EXPECT_EQ(std::string(f->title), long_title.substr(0, 256));
}

TEST_F(ThRegistry, OwnedTextsReuseLongEnoughBuffers) {
  char* text = nullptr;
  ASSERT_EQ(SetOwnedString(&text, "abcdef"), 0);
  // The old address is kept to show that three characters go into the buffer made for six without
  // a new allocation.
  char* first = text;
  ASSERT_EQ(SetOwnedString(&text, "xyz"), 0);
  EXPECT_EQ(text, first);
  EXPECT_STREQ(text, "xyz");
  // Thirteen characters exceed the buffer. The address is not compared here, since a reallocation
  // may or may not move the block.
  ASSERT_EQ(SetOwnedString(&text, "a longer text"), 0);
  EXPECT_STREQ(text, "a longer text");
  // Source and destination are the same buffer, so the text must not be released or overwritten
  // before it has been read.
  ASSERT_EQ(SetOwnedString(&text, text), 0);
  EXPECT_STREQ(text, "a longer text");
  std::free(text);
}

// The hooks are plain function pointers and cannot capture locals, so their results go into these
// globals.
int exitCalls = 0;
int exitFluid = 0;
// Does nothing: what counts at the end of the run is that the record has an init hook at all.
void UserInit(int*, th_fluid*) {}
// Receives the whole table with a 1-based index, hence the - 1. The records must still be in use
// at this point, so the hooks have to run before the table is released.
void UserExit(int* fi, th_fluid* fluids) {
  ++exitCalls;
  exitFluid = *fi;
  EXPECT_EQ(fluids[*fi - 1].inuse, 1);
}

TEST_F(ThRegistry, EndOfRunCallsTheExitHookOnlyWithItsInitHookAndFreesTheRoot) {
  Ok([] {
    CreateThFluidProp(1);
    CreateThFluidProp(2);
  });
  int one = 1, two = 2;
  // Fluid 1 gets an exit hook without an init hook and must be skipped; fluid 2 gets both, which
  // leaves one call, with index 2.
  GetThFluid(&one)->user_exit = UserExit;
  GetThFluid(&two)->user_exit = UserExit;
  GetThFluid(&two)->user_init = UserInit;
  // Gives the record an owned text, so that the release at the end of the run has more than the
  // table to deal with.
  Ok([&] { SetOwnedString(&GetThFluid(&one)->visc_str, "law"); });
  exitCalls = exitFluid = 0;
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(exitCalls, 1);
  EXPECT_EQ(exitFluid, 2);
  EXPECT_EQ(GetGlobalThhProps(), nullptr);
  // The count must cope with the root being null by now and give 0.
  EXPECT_EQ(GetNumberOfThFluids(), 0);
}

// --- Reports -------------------------------------------------------------------------------

TEST_F(ThRegistry, ReportsNameTheFluidOrTheOwningSubmodel) {
  Ok([] { CreateThFluidProp(5); });
  // Zero initialisation leaves the submodel name empty, which makes the report fall back on the
  // fluid index.
  ThhNode node{};
  node.fi = 5;
  EXPECT_EQ(Run([&] { tfnodeerror(&node, "\nproblem\n"); }), 1);
  EXPECT_EQ(Err(), "\nproblem\n\nError in Thermal Hydraulic fluid 5\n");

  capture.Clear();
  std::strcpy(node.submodel, "HYD01");
  node.instance = 2;
  Ok([&] { tfnodewarning(&node, "\nwatch out\n"); });
  // The submodel form adds no line break before "Warning", while the fluid form above puts one in
  // front of its line.
  EXPECT_EQ(Err(), "\nwatch out\nWarning in HYD01 instance 2\n");

  capture.Clear();
  ThhNode water{};
  // No record 203 was created; the report knows this index by itself and gives a name instead of a
  // number.
  water.fi = 203;
  Ok([&] { tfnodewarning(&water, "x"); });
  EXPECT_EQ(Err(), "x\nWarning in liquid water of Environmental Moist Air\n");
  std::strcpy(water.submodel, "AIR1");
  water.instance = 4;
  capture.Clear();
  Ok([&] { tfnodewarning(&water, "x"); });
  EXPECT_EQ(Err(), "xWarning in AIR1 instance 4\n");

  capture.Clear();
  tfsetnowarnings(1);
  EXPECT_EQ(tfgetnowarnings(), 1);
  // With reports switched off, even the error variant returns to its caller instead of stopping
  // the run, so code after it must expect to be reached.
  Ok([&] { tfnodeerror(&node, "\nsilent\n"); });
  EXPECT_EQ(Err(), "");
  tfsetnowarnings(0);
}

TEST_F(ThRegistry, PlaceholderFunctionsReturnOne) {
  // A negative pressure, an extreme temperature and a fluid without a record show that the
  // arguments have no influence.
  double p = -3, t = 1e6;
  int fi = 9;
  for (auto f : {tfuser_rho, tfuser_mu, tfuser_cp, tfuser_lam, tfuser_alpha, tfuser_h, tfuser_s})
    EXPECT_EQ(f(&p, &t, &fi), 1.0);
  EXPECT_EQ(tfuser_any(nullptr), 1.0);
}

TEST_F(ThRegistry, FileNamesFromTextLinesTryOneDirectoryUp) {
  const std::string sub = dir_ + "/work";
  std::filesystem::create_directory(sub);
  WriteFile("above.tab", "");
  WriteFile("work/here.tab", "");
  const std::string lines = WriteFile("lines.txt", "here.tab\nabove.tab\nnowhere.tab\n\n");
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the result is compared.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(sub);
  FILE* file = std::fopen(lines.c_str(), "r");
  std::vector<std::string> names;
  // Five reads on four lines: the fourth line is empty and the fifth read is past the end of the
  // file. Both give an empty string that still has to be freed.
  for (int i = 0; i < 5; ++i) {
    char* name = GetFileNameFromText(file, nullptr);
    names.emplace_back(name);
    std::free(name);
  }
  std::fclose(file);
  std::filesystem::current_path(previous);
  // A name found in neither directory comes back unchanged, which leaves the failure to whoever
  // opens the file.
  EXPECT_EQ(names, (std::vector<std::string>{"here.tab", "../above.tab", "nowhere.tab", "", ""}));
}

TEST_F(ThRegistry, FileNamesFromTextLinesExpandALeadingVariable) {
  const std::string lines = WriteFile("lines.txt", "$KOR/law.tab\n");
  FILE* file = std::fopen(lines.c_str(), "r");
  char* name = GetFileNameFromText(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(std::string(name), dir_ + "/law.tab");
  std::free(name);
}

TEST_F(ThRegistry, FileNameLinesLoseOneLineEndAndAtMost2047Characters) {
  // A longer line is read in pieces of 2047 characters; a carriage return is not a line end.
  std::string text(3000, 'a');
  text += "\nname.tab\r\nnext.tab\n";
  const std::string lines = WriteFile("long.txt", text);
  FILE* file = std::fopen(lines.c_str(), "r");
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    char* name = GetFileNameFromText(file, nullptr);
    names.emplace_back(name);
    std::free(name);
  }
  std::fclose(file);
  // 3000 - 2047 leaves 953 characters for the second read, which also takes the line end, so no
  // empty name follows.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(2047, 'a'), std::string(953, 'a'),
                                             "name.tab\r", "next.tab"}));
}

// --- Settings ----------------------------------------------------------------------------------

TEST_F(ThRegistry, ThermalModeAcceptsOneToThree) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  // 0 and 4 are the nearest values outside the range; after each the mode must still be the
  // initial 1.
  for (int mode : {0, 4}) {
    capture.Clear();
    EXPECT_EQ(tfsetmode(&fi, &mode), 2);
    EXPECT_EQ(Err(),
              "Error in tfsetmode.\nWrong value used to set thh_mode in th_fluid structure "
              "of thermal-hydraulic fluid # 1.\nPlease check your input value, expected "
              "value is between 1 and 3.\n");
    EXPECT_EQ(tfgetmode_(&fi), 1);
  }
  for (int mode : {1, 2, 3}) {
    EXPECT_EQ(tfsetmode(&fi, &mode), 0);
    EXPECT_EQ(tfgetmode_(&fi), mode);
  }
  capture.Clear();
  int missing = 4, mode = 1;
  // An unknown fluid gives status 2 here, whereas CheckThFluidIndex stops the run.
  EXPECT_EQ(tfsetmode(&missing, &mode), 2);
  EXPECT_EQ(Err(),
            "Error in tfsetmode.\nImpossible to retrieve thermal-hydraulic fluid # 4\n"
            "Please check your input value.\n");
}

TEST_F(ThRegistry, GlobalInitialTemperatureInAContinuationRunWarns) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1, two = 2, one = 1;
  double ambient = 25;
  EXPECT_EQ(RegisterThFluidModes_(&ambient, &two, &one, &fi), 0);
  KorGuard([] { SetRunType(8 | 1); });
  capture.Clear();
  // Status 1 is a warning: the value is stored all the same, as the next line shows.
  EXPECT_EQ(tfsetinittemp(&fi, &one), 1);
  EXPECT_EQ(tfgetinittemp(&fi), 1);
  EXPECT_NE(Err().find("concurrently with a 'continuation run'"), std::string::npos);
  EXPECT_NE(Err().find("Prefer local temperature initialization instead.\n"), std::string::npos);
  // The same initial temperature setting gives no warning in mode 1, so the result depends on the
  // mode set beforehand.
  int mode1 = 1;
  tfsetmode(&fi, &mode1);
  EXPECT_EQ(tfsetinittemp(&fi, &one), 0);
  int bad = 3;
  EXPECT_EQ(tfsetinittemp(&fi, &bad), 2);
  EXPECT_EQ(tfgetinittemp(&fi), 1);
}

TEST_F(ThRegistry, ModesStoreTheAmbientTemperatureEvenWhenTheModeFails) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1, bad = 9, one = 1;
  double ambient = 31;
  // Status 2 does not mean that nothing changed: the ambient temperature is already stored when
  // mode 9 is refused.
  EXPECT_EQ(RegisterThFluidModes_(&ambient, &bad, &one, &fi), 2);
  EXPECT_EQ(tfgetambt(&fi), 31);
  int missing = 6;
  capture.Clear();
  // Getters for a missing fluid report the error and return a fallback: 20 for the temperature, -1
  // for the two modes. A caller cannot tell this 20 from a real ambient temperature.
  EXPECT_EQ(tfgetambt(&missing), 20);
  EXPECT_EQ(tfgetmode_(&missing), -1);
  EXPECT_EQ(tfgetinittemp(&missing), -1);
  EXPECT_NE(Err().find("Error in tfgetambt.\n"), std::string::npos);
}

TEST_F(ThRegistry, AerationDynamicsFollowTheCavitationModel) {
  Ok([] {
    CreateThFluidProp(1);
    CreateThFluidProp(2);
  });
  int one = 1, two = 2;
  GetThFluid(&two)->cav_mode = 1;
  double tau = 0.5, zero = 0;
  int model = 3;
  capture.Clear();
  // Fluid 1 has no cavitation model, so model 3 is replaced by 1. The status stays 0 and the time
  // constant is stored even so; the replacement shows in the message and in tfgetaermodel.
  EXPECT_EQ(tfsetaerdyn(&model, &tau, &tau, &one), 0);
  EXPECT_EQ(tfgetaermodel(&one), 1);
  EXPECT_EQ(Err(),
            "The value of aeration/dissolution is currently set to \"gas transport and "
            "dynamics\" for thermal-hydraulic fluid # 1.\nThis is not compatible with the "
            "current cavitation and aeration model (\"none\").\nThe value of "
            "aeration/dissolution has been reset to \"constant gas content\" ");
  EXPECT_EQ(GetThFluid(&one)->tau_aer, 0.5);

  EXPECT_EQ(tfsetaerdyn(&model, &tau, &tau, &two), 2);
  EXPECT_EQ(tfgetaermodel(&two), 3);
  EXPECT_EQ(GetThFluid(&two)->tau_aer, 0);

  // One time constant of 0 is enough for the refusal, although the other is 0.5.
  model = 2;
  capture.Clear();
  EXPECT_EQ(tfsetaerdyn(&model, &tau, &zero, &two), 2);
  EXPECT_EQ(Err(),
            "Error in tfsetaerdyn.\nThe aeration and cavitation time constants must be "
            "positive.\nPlease check your input values for thermal-hydraulic fluid # 2.\n");
}

TEST_F(ThRegistry, RateExpressionsNeedGasTransportWithDynamics) {
  Ok([] {
    CreateThFluidProp(1);
    CreateThFluidProp(2);
  });
  int one = 1, two = 2, mode = 2;
  // Model 3 alone is not enough: with cavitation model 1 the expressions are dropped with status
  // 0, the mode stays 1 and no text is stored.
  GetThFluid(&one)->cav_mode = 1;
  GetThFluid(&one)->aer_model = 3;
  char aeration[] = "(xueq-xu)/0.01", dissolution[] = "(xueq-xu)*p/psat", bad[] = "xu*(";
  EXPECT_EQ(tfsetdynaeradiss_(&mode, aeration, dissolution, &one), 0);
  EXPECT_EQ(GetThFluid(&one)->aer_dyn_mode, 1);
  EXPECT_EQ(GetThFluid(&one)->dynaera_str, nullptr);

  th_fluid* f = GetThFluid(&two);
  f->cav_mode = 2;
  f->aer_model = 3;
  EXPECT_EQ(tfsetdynaeradiss_(&mode, aeration, dissolution, &two), 0);
  EXPECT_EQ(f->aer_dyn_mode, 2);
  EXPECT_STREQ(f->dyndiss_str, dissolution);
  // The values follow the order p, psat, xu, xueq, as the result shows: (0.003 - 0.001) * 2 / 4 =
  // 0.001.
  double values[5] = {2, 4, 0.001, 0.003, 20}, rate = 0;
  ASSERT_EQ(expeval(&f->dyndiss_law, values, &rate), 1);
  EXPECT_DOUBLE_EQ(rate, 0.002 * 2 / 4);

  capture.Clear();
  EXPECT_EQ(tfsetdynaeradiss_(&mode, aeration, bad, &two), 2);
  EXPECT_NE(Err().find("Cannot interpret expression 'xu*(' for thermal-hydraulic fluid # 2.\n"),
            std::string::npos);
}

TEST_F(ThRegistry, SolubilityLawAppliesOnlyWithConstantVapourPressuresAndGasTransport) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1, law = 2;
  double solubility = 0.09;
  th_fluid* f = GetThFluid(&fi);
  // With cavitation model 3 the requested law is ignored and the status is still 0, so a caller
  // has to read psat_law to know which law applies.
  f->cav_mode = 3;
  f->aer_model = 2;
  EXPECT_EQ(tfsetsolubility(&law, &solubility, &fi), 0);
  EXPECT_EQ(f->psat_law, 1);
  f->cav_mode = 2;
  EXPECT_EQ(tfsetsolubility(&law, &solubility, &fi), 0);
  EXPECT_EQ(f->psat_law, 2);
}

TEST_F(ThRegistry, NonPositiveSolubilityIsStoredAsGiven) {
  // The saturation pressure then follows the law: gas that cannot dissolve gives the cap,
  // no gas gives the vapour pressure, a negative solubility a pressure below it.
  Ok([] { CreateThFluidProp(1); });
  int fi = 1, law = 2;
  th_fluid* f = GetThFluid(&fi);
  f->cav_mode = 2;
  f->aer_model = 2;
  f->rho_gas0 = 1.29;
  f->rho_liq0 = 850;
  f->pvaph = 2000;
  struct Case {
    double solubility, x, psat;
  };
  // The law is psat = x / (k * (1 - x)) + pvaph. Here k is about -1.348e-9, so x = 1e-5 gives
  // about -7416 + 2000 = -5416 Pa.
  const double k = -0.09 * 1.29 / (850 * 101300);
  // A gas fraction of 0 must give pvaph even for a solubility of 0, where the formula would divide
  // 0 by 0.
  for (Case c : {Case{0, 0, 2000}, Case{0, 1e-5, 1e10}, Case{-0.09, 0, 2000},
                 Case{-0.09, 1e-5, 1e-5 / (k * (1 - 1e-5)) + 2000}}) {
    SCOPED_TRACE(testing::Message() << c.solubility << " " << c.x);
    double solubility = c.solubility;
    capture.Clear();
    EXPECT_EQ(tfsetsolubility(&law, &solubility, &fi), 0);
    EXPECT_EQ(Err(), "");
    EXPECT_EQ(f->psat_law, 2);
    EXPECT_EQ(f->solubility, c.solubility);
    double p = 1e5, t = 20, x = c.x, xu = 0;
    ThhNode node;
    Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
    EXPECT_REL(tfpsat(&node), c.psat, 1e-14);
  }
}

TEST_F(ThRegistry, SaturationPressureOfTheSolubilityLaw) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  // The fields are set directly, without tfsetsolubility, so the cavitation and aeration models
  // need no preparation here.
  f->psat_law = 2;
  f->solubility = 0.09;
  f->rho_gas0 = 1.29;
  f->rho_liq0 = 850;
  f->pvaph = 2000;
  double p = 1e5, t = 20;
  struct Case {
    double x, psat;
  };
  const double k = 0.09 * 1.29 / (850 * 101300);
  // k is about 1.348e-9: x = 1e-5 gives about 9416 Pa and x = 0.5 about 7.4e8 Pa. For 0.99 the
  // formula would give 7.3e10, above the cap of 1e10. At x = 1 it would divide by zero and at 1.5
  // turn negative, so both take the cap as well.
  for (Case c : {Case{0, 2000}, Case{1e-5, 1e-5 / (k * (1 - 1e-5)) + 2000}, Case{0.5, 1 / k + 2000},
                 Case{0.99, 1e10}, Case{1, 1e10}, Case{1.5, 1e10}}) {
    double x = c.x, xu = 0;
    ThhNode node;
    Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
    EXPECT_REL(tfpsat(&node), c.psat, 1e-14) << c.x;
  }
}

}  // namespace
