// Torkvale with the README's inputs held, on the communication grids of masters: the points
// t0 + n H as the masters compute them (each step t_(n+1) - t_n) and a time summed by t += H,
// against the same points ending on the decimal times. A step that ends an ulp or two off a
// decimal time must give the outputs of that time; and a point that several grids share must
// have the same outputs on each of them, since the inputs do not change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fresh_torkvale.h"
#include "decimal_time.h"

namespace {

enum class Points { kMaster, kSummed, kDecimal };
constexpr const char* kPointNames[] = {"t0 + n H", "t += H", "decimal"};

// The outputs (Neng, Nclutch, Tqpropshaft) after every step of a run from t0 over the given
// seconds, perSecond steps a second; empty when a call fails.
std::vector<std::vector<double>> RunOnGrid(FreshTorkvale& unit, double t0, int seconds,
                                           int perSecond, Points points) {
  std::vector<std::vector<double>> outputs;
  fmi2Component c = unit.Instantiate("powertrain", false);
  if (!c) return outputs;
  testmaster::TestMaster& m = unit.master;
  bool ok = m.SetupExperiment(c, t0) == fmi2OK && m.EnterInitialization(c) == fmi2OK &&
            m.SetReals(c, {kEngineLoad, kGearPosition, kClutchAction, kPropshaftSpeed},
                       {0.3, 2, 1, -100}) == fmi2OK &&
            m.ExitInitialization(c) == fmi2OK;
  const double h = 1.0 / perSecond;
  double t = t0;
  for (int n = 0; ok && n < seconds * perSecond; ++n) {
    double step = h;
    if (points == Points::kMaster) step = (t0 + (n + 1) * h) - (t0 + n * h);
    if (points == Points::kDecimal) step = DecimalTime(t0, n + 1, perSecond) - t;
    std::vector<double> values;
    ok = m.DoStep(c, t, step) == fmi2OK &&
         m.GetReals(c, {kEngineSpeed, kClutchSpeed, kPropshaftTorque}, &values) == fmi2OK;
    outputs.push_back(values);
    t = points == Points::kMaster ? t0 + (n + 1) * h : t + step;
  }
  m.FreeInstance(c);
  if (!ok) outputs.clear();
  return outputs;
}

constexpr double kTolerance = 1e-9;
constexpr const char* kOutputNames[] = {"Neng", "Nclutch", "Tqpropshaft"};

// Where two lists of outputs differ by more than kTolerance of their size, "" when nowhere.
std::string Difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::fabs(a[i] - b[i]) <= kTolerance * std::max(std::fabs(a[i]), std::fabs(b[i]))) continue;
    char text[128];
    std::snprintf(text, sizeof text, "%s %.9g against %.9g", kOutputNames[i], a[i], b[i]);
    return text;
  }
  return a.size() == b.size() ? "" : "a different number of outputs";
}

TEST(TorkvaleGrids, EveryMastersGridGivesTheOutputsOfItsDecimalPointsAndOfEveryOtherGrid) {
  FreshTorkvale unit;
  constexpr int kPerSecond[] = {100, 20, 10, 5, 2};  // the first serves the others' points
  const struct {
    double t0;
    int seconds;
  } runs[] = {{0.0, 2}, {1.0, 1}};
  std::vector<std::string> failures;
  for (const auto& r : runs) {
    std::vector<std::vector<double>> finest;
    for (int perSecond : kPerSecond) {
      const std::vector<std::vector<double>> decimal =
          RunOnGrid(unit, r.t0, r.seconds, perSecond, Points::kDecimal);
      ASSERT_EQ(decimal.size(), static_cast<size_t>(r.seconds * perSecond))
          << "t0 " << r.t0 << ", H 1/" << perSecond << "\n"
          << unit.master.LogText();
      if (finest.empty()) finest = decimal;
      const int every = kPerSecond[0] / perSecond;
      for (size_t n = 0; n < decimal.size(); ++n) {
        const std::string d = Difference(decimal[n], finest[(n + 1) * every - 1]);
        if (!d.empty())
          failures.push_back("t0 " + std::to_string(r.t0) + ", H 1/" + std::to_string(perSecond) +
                             ", point " + std::to_string(n + 1) + ": " + d + " on the finest");
      }
      for (Points points : {Points::kMaster, Points::kSummed}) {
        const std::vector<std::vector<double>> run =
            RunOnGrid(unit, r.t0, r.seconds, perSecond, points);
        ASSERT_EQ(run.size(), decimal.size()) << kPointNames[static_cast<int>(points)] << "\n"
                                              << unit.master.LogText();
        for (size_t n = 0; n < run.size(); ++n) {
          const std::string d = Difference(run[n], decimal[n]);
          if (!d.empty())
            failures.push_back("t0 " + std::to_string(r.t0) + ", H 1/" + std::to_string(perSecond) +
                               ", " + kPointNames[static_cast<int>(points)] + ", point " +
                               std::to_string(n + 1) + ": " + d + " on the decimal points");
        }
      }
    }
  }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 12; ++i) shown += "\n" + failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " points differ:" << shown;
}

}  // namespace
