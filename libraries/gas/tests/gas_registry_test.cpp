// Gas registry: creation and growth, the default gas, the index checks with their messages
// and the fatal stop of the run, the small queries, bounded names and the end-of-run release.
#include <array>
#include <cstring>
#include <string>

#include "gas_library_test_support.h"

using namespace gastest;

namespace {

using RegistryTest = GasTest;

// Text printed for an index that holds no gas. The tests compare the whole captured output with
// it, so each newline counts; Format fills in the index.
constexpr const char* kNotSet =
    "\nPneumatic gas type index %d is not set."
    "\nYou should define this gas in a PNGD00x submodel of gas properties.\n";

// The buffer holds 255 characters and snprintf cuts anything longer without notice. kNotSet with
// its index takes roughly 110, so it fits.
std::string Format(const char* format, int value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Index k lives in slot k - 1. Creating gas 5 first therefore gives five slots, with 0 to 3 marked
// unused. Creating gas 2 afterwards fills slot 1, so the count stays 5 while the default gas
// changes from 5 to 2.
TEST_F(RegistryTest, CreatingAHighIndexFirstAllocatesTheSlotsBelowItFree) {
  const int normal = TPGAS_NORMAL;
  yebcgp(5, "SUB", nullptr, &normal);
  GasProps* root = GetGasProps();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->gasCount, 5);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(root->tp_gases[k].gasTypeFlag, TPGAS_UNUSED) << k;
  EXPECT_EQ(GetDefaultGasIndex(), 5);
  yebcgp(2, nullptr, nullptr, &normal);
  EXPECT_EQ(GetGasProps()->gasCount, 5);
  EXPECT_EQ(GetDefaultGasIndex(), 2);
  // An index of -1 asks for the default gas. The check returns its index and also writes it into
  // g.
  int g = -1;
  EXPECT_EQ(yeb_check_gas_index_(&g), 2);
  EXPECT_EQ(g, 2);

  const TpGas* gas = GetTpGas(5);
  EXPECT_STREQ(gas->name, "undefined name");
  EXPECT_STREQ(gas->submodelName, "SUB");
  EXPECT_STREQ(GetTpGas(2)->submodelName, "undefined (obsolete submodel)");
  EXPECT_EQ(GetTpGas(2)->instance, -1);
  EXPECT_EQ(gas->eosind, EOSIND_UNUSED);
  EXPECT_EQ(gas->lawHandle, -1);
  // The cache starts at -1 Pa and -10 K. It answers for bit-identical states, so no physical state
  // can match these values and the first volume is really solved.
  EXPECT_EQ(gas->lastP, -1.0);
  EXPECT_EQ(gas->lastT, -10.0);
  EXPECT_EQ(gas->lastV, 0.0);
  // Both pointers aim into the gas's own rmStore. A plain copy of the struct would leave them
  // pointing at the storage of the old object.
  EXPECT_EQ(gas->gasConstant, &gas->rmStore[0]);
  EXPECT_EQ(gas->molarMass, &gas->rmStore[1]);
}

// The second registration ends in a fatal stop, which Run turns into exit code 1. The first gas
// keeps its name, so the duplicate is refused before the slot is overwritten.
TEST_F(RegistryTest, RegisteringAnIndexTwiceStopsTheRun) {
  Register(N2OneRange(), 300);
  capture.Clear();
  auto code = Run([&] { Register(N2OneRange(), 300, "again"); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(), "Warning: gas with index 300 is already defined.\nFatal Error.\n");
  EXPECT_STREQ(GetTpGas(300)->name, "N2");
}

// With no registry at all the message differs from kNotSet: it asks for a gas submodel and names
// no index.
TEST_F(RegistryTest, EvaluatingBeforeAnyGasExistsStopsWithTheNotSetMessage) {
  auto code = Run([&] { Cp(1e5, 300, 1); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(),
            "\nPneumatic data of gas is not set."
            "\nA Submodel PNGD00x for gas properties definition should be included in your "
            "circuit.\n");
}

// Covers the ways an index can be unset in a registry of six slots: 0 and -4 lie below the range,
// 7 and 9 above it, 2 was skipped when gas 3 was created, and 6 was created and then destroyed.
// The value -1 is left out because it stands for the default gas.
TEST_F(RegistryTest, AnUnsetIndexStopsTheRunWhereverItIsUsed) {
  Register(N2OneRange(), 3);
  const int normal = TPGAS_NORMAL;
  yebcgp(6, nullptr, nullptr, &normal);
  DestroyTpGas(std::array<int, 1>{6}.data());
  struct Case {
    int index;
    // The lambdas capture nothing, so they convert to plain function pointers and can share one
    // table, although each goes through a different library call.
    void (*call)(int);
  } cases[] = {
      {0, [](int g) { yeb_check_gas_index_(&g); }},
      {2, [](int g) { Cp(1e5, 300, g); }},
      {7, [](int g) { H(1e5, 300, g); }},
      {6, [](int g) { Mu(1e5, 300, g); }},
      {-4, [](int g) { Rho(1e5, 300, g); }},
      {9,
       [](int g) {
         double* block = nullptr;
         const double T = 300;
         yeb_get_cp_range_(&T, &block, &g);
       }},
  };
  for (const Case& c : cases) {
    capture.Clear();
    auto code = Run([&] { c.call(c.index); });
    ASSERT_TRUE(code.has_value()) << c.index;
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(Err(), Format(kNotSet, c.index)) << c.index;
  }
}

// Freeing gas 2 leaves gas 4 as the answer for -1. Once that is freed too the run stops. The 4 in
// the message is the number of slots, which freeing does not reduce: just two gases were ever
// created.
TEST_F(RegistryTest, TheDefaultGasIsFoundAgainWhenItsSlotWasFreed) {
  const int normal = TPGAS_NORMAL;
  yebcgp(2, nullptr, nullptr, &normal);
  yebcgp(4, nullptr, nullptr, &normal);
  const int two = 2;
  DestroyTpGas(&two);
  int g = -1;
  EXPECT_EQ(yeb_check_gas_index_(&g), 4);
  const int four = 4;
  DestroyTpGas(&four);
  // The previous call replaced -1 by 4, so g must be set back to ask for the default again.
  g = -1;
  auto code = Run([&] { yeb_check_gas_index_(&g); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(),
            "\n4 pneumatic gas are defined, but none of them is active. \n"
            " This should not happen! Please contact support.\n");
}

// The evaluation resolves -1 to 10 and stores that in the caller's variable. A later call with the
// same variable names gas 10 explicitly and no longer follows the default.
TEST_F(RegistryTest, TheDefaultGasReplacesMinusOneInTheCallersVariable) {
  Register(N2OneRange(), 12);
  Register(N2OneRange(), 10);
  int g = -1;
  double p = 1e5, T = 300;
  const double cp = yeb_cp_(&p, &T, &g);
  EXPECT_EQ(g, 10);
  EXPECT_EQ(cp, Cp(1e5, 300, 10));
}

TEST_F(RegistryTest, QueriesAnswerWithoutStopping) {
  EXPECT_EQ(yeb_gas_is_defined_(std::array<int, 1>{1}.data()), 0);
  Register(N2OneRange(4), 3);
  // Here -1 is not resolved to the default gas: the answer is 0 although gas 3 exists.
  for (int g : {0, -1, -7, 1, 2, 4, 100}) EXPECT_EQ(yeb_gas_is_defined_(&g), 0) << g;
  int three = 3;
  EXPECT_EQ(yeb_gas_is_defined_(&three), 1);

  // An unknown selector returns 2 and leaves the output alone, which the preset -5 makes visible.
  double value = -5;
  for (int selector : {0, 4, -1}) {
    EXPECT_EQ(yeb_get_gas_param_(&selector, &value, &three), 2);
    EXPECT_EQ(value, -5);
  }
  const int r = 1, M = 2, extra = 3;
  EXPECT_EQ(yeb_get_gas_param_(&r, &value, &three), 0);
  EXPECT_DOUBLE_EQ(value, kR / kMN2);
  yeb_get_gas_param_(&M, &value, &three);
  EXPECT_EQ(value, kMN2);
  GetTpGas(3)->extraConstant = 7.5;
  yeb_get_gas_param_(&extra, &value, &three);
  EXPECT_EQ(value, 7.5);

  // The kind is 0 for the gas built with N2OneRange(0), 1 for the one built with N2OneRange(4) and
  // for the TPF and MIXT_PN gases, and 2 for a user gas, both before and after its equation of
  // state is set.
  EXPECT_EQ(yeb_gas_eos_kind_(&three), 1);
  Register(N2OneRange(0), 4);
  int four = 4;
  EXPECT_EQ(yeb_gas_eos_kind_(&four), 0);
  yeb_create_user_gas_(5);
  int five = 5;
  EXPECT_EQ(yeb_gas_eos_kind_(&five), 2);
  EXPECT_EQ(yeb_set_user_eos_(5)->eosind, EOSIND_USERDEF);
  EXPECT_EQ(yeb_gas_eos_kind_(&five), 2);
  const int tpf = TPGAS_TPF, homo = TPGAS_MIXT_PN;
  yebcgp(6, nullptr, nullptr, &tpf);
  yebcgp(7, nullptr, nullptr, &homo);
  for (int g : {6, 7}) EXPECT_EQ(yeb_gas_eos_kind_(&g), 1) << g;
  EXPECT_EQ(Err(), "");
}

// Each name keeps at most 511 characters plus the terminator. A name of exactly 511 must come
// through whole, which catches a bound that is one too small.
TEST_F(RegistryTest, NamesAreCopiedBounded) {
  const std::string longName(700, 'n'), longSubmodel(600, 's');
  Register(N2OneRange(), 1, longName.c_str(), longSubmodel.c_str(), 4);
  const TpGas* gas = GetTpGas(1);
  EXPECT_EQ(std::string(gas->name), longName.substr(0, 511));
  EXPECT_EQ(std::string(gas->submodelName), longSubmodel.substr(0, 511));
  EXPECT_EQ(gas->instance, 4);
  const std::string exact(511, 'e');
  Register(N2OneRange(), 2, exact.c_str());
  EXPECT_EQ(std::string(GetTpGas(2)->name), exact);
}

// After the release the registry pointer is null and the query still answers 0. The next
// registration starts from an empty registry, so the count is 1 and not the earlier 8.
TEST_F(RegistryTest, TheRegistryIsReleasedAtTheEndOfTheRunAndBuiltAnew) {
  Register(N2TwoRanges(), 8);
  ASSERT_NE(GetGasProps(), nullptr);
  EndRun();
  EXPECT_EQ(GetGasProps(), nullptr);
  int one = 1;
  EXPECT_EQ(yeb_gas_is_defined_(&one), 0);
  Register(N2OneRange(), 1);
  EXPECT_EQ(GetGasProps()->gasCount, 1);
  EXPECT_EQ(GetDefaultGasIndex(), 1);
  // Cp is per kilogram; times the molar mass it becomes molar, about 29.58 J/(mol K) for nitrogen
  // at 500 K.
  EXPECT_NEAR(Cp(1e5, 500, 1) * kMN2, 29.580, 0.06);
}

// A readable law returns 1 and stores a handle of 0 or more. A missing file returns 0, leaves the
// handle at -1 and warns without stopping the run.
TEST_F(RegistryTest, ALawOfTemperatureIsReadOrWarnedAbout) {
  Register(N2OneRange(), 1);
  const int one = 1;
  EXPECT_EQ(yeb_read_gas_law_file_("300 + 2*T", &one), 1);
  EXPECT_GE(GetTpGas(1)->lawHandle, 0);
  const std::string missing = dir_ + "/no_such_law.txt";
  Register(N2OneRange(), 2);
  const int two = 2;
  capture.Clear();
  EXPECT_EQ(yeb_read_gas_law_file_(missing.c_str(), &two), 0);
  EXPECT_EQ(GetTpGas(2)->lawHandle, -1);
  EXPECT_NE(Err().find("\nWarning: Did not manage to read file " + missing + ".\n"),
            std::string::npos)
      << Err();
}

}  // namespace
