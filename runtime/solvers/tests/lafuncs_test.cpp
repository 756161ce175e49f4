// Linear-analysis settings: the details of the export layer, the requested times and the
// linear-analysis file.
#include "LAfuncs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core_test_support.h"

namespace {

class LinearAnalysisSettings : public SystemTest {
 protected:
  // The tests run side by side in processes of their own: the process id keeps their files apart.
  std::string Write(const std::string& text) {
    std::string path =
        std::filesystem::temp_directory_path() /
        ("la_settings_" + std::to_string(::getpid()) + "_" + std::to_string(files_++) + ".la");
    std::ofstream(path) << text;
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : paths_) std::filesystem::remove(p);
    SystemTest::TearDown();
  }
  // Ends the run so that the time list is positioned afresh by the next reader.
  void EndRun() {
    KorGuard([] { KorcallAtEnd(0); });
  }

 private:
  int files_ = 0;
  std::vector<std::string> paths_;
};

const int kControlIds[] = {1170, 1168, 1166, 1167};
const int kObserverIds[] = {1177, 1176, 1173};

TEST_F(LinearAnalysisSettings, DetailsFromTheExportLayer) {
  int controls[] = {2, 0}, observers[] = {1};
  ASSERT_EQ(SetLADetails(63, 0, 4, 3, 2, 1, controls, observers, kControlIds, kObserverIds, 0.0,
                         1.0, 1.0, 0.1),
            0);
  int nFixed = -1, m = 0, p = 0, n = 0;
  double r1, r2, r3;
  GetLADetails(&nFixed, &m, &p, &n, &r1, &r2, &r3);
  EXPECT_EQ(nFixed, 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(n, 63);
  EXPECT_EQ(r3, 0.1);
  EXPECT_EQ(GetLAControlId(0), 1166);
  EXPECT_EQ(GetLAControlId(1), 1170);
  EXPECT_EQ(GetLAObserverId(0), 1176);
  EXPECT_EQ(IsLAStateFree(62), 1);

  struct Refusal {
    int nControls, nObservers, controlSelection, observerSelection, nStates;
  };
  for (const Refusal& r : {Refusal{5, 1, 0, 0, 63}, Refusal{1, 1, 4, 0, 63},
                           Refusal{1, 1, 0, -1, 63}, Refusal{0, 0, 0, 0, 0}}) {
    int cs[] = {r.controlSelection}, os[] = {r.observerSelection};
    EXPECT_EQ(SetLADetails(r.nStates, 0, 4, 3, r.nControls, r.nObservers, cs, os, kControlIds,
                           kObserverIds, 0.0, 1.0, 1.0, 0.1),
              -1);
    GetLADetails(&nFixed, &m, &p, &n, &r1, &r2, &r3);
    EXPECT_EQ(m + p + nFixed, 0);
  }
}

TEST_F(LinearAnalysisSettings, RequestedTimesComeOldestFirst) {
  std::string path = Write("3\n2.0\n0.5\n 1.0\n\n0 fixed states 0\n1\n4\n1 5\n");
  capture.Clear();
  ReadLinearAnalysisFile(path.c_str(), 3, 10, 0.0, 1.0, 1.0, 0.1);
  EXPECT_EQ(capture.Err(), "");
  EXPECT_EQ(IsLinearAnalysisPending(), 1);
  EXPECT_EQ(GetLADetailsRecord()->laTimes[0], 0.5);
  // Two times passed within one step are returned one per call, oldest first.
  EXPECT_EQ(NextLinearAnalysisTime(1.5), 0.5);
  EXPECT_EQ(NextLinearAnalysisTime(1.5), 1.0);
  EXPECT_EQ(NextLinearAnalysisTime(1.5), 1e30);
  EXPECT_EQ(IsLinearAnalysisPending(), 1);
  EXPECT_EQ(NextLinearAnalysisTime(3.0), 2.0);
  EXPECT_EQ(NextLinearAnalysisTime(3.0), 1e30);
  EXPECT_EQ(IsLinearAnalysisPending(), 0);
  EndRun();

  // A time equal to the start time is due at the integrator's first call.
  std::string atStart = Write("2\n0.5\n1.0\n0 fixed states\n1 4\n1 5\n");
  ReadLinearAnalysisFile(atStart.c_str(), 3, 10, 0.5, 1.0, 1.0, 0.1);
  EXPECT_EQ(NextLinearAnalysisTime(0.5), 0.5);
  EndRun();

  // A file that asks for nothing keeps the previous lists.
  std::string none = Write("0\n");
  ReadLinearAnalysisFile(none.c_str(), 3, 10, 0.0, 1.0, 1.0, 0.1);
  EXPECT_EQ(GetLADetailsRecord()->count, 0);
  EXPECT_EQ(GetLADetailsRecord()->nControls, 1);
  EXPECT_EQ(GetLAControlId(0), 4);
}

TEST_F(LinearAnalysisSettings, FileErrorsAreReportedWithMoreThanOneTime) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"2\n1\n2\n0 fixed states 0\n1\n40\n1 5\n",
       "Error in specification of control variable in linear analysis file\n"},
      {"2\n1\n2\n3 fixed states 0\n0 1\n1\n1 4\n1 5\n",
       "Error in specification of fixed states in linear analysis file\n"},
      {"2\n1\n2\n1 fixed states 0\n7\n1 4\n1 5\n",
       "Error in specification of fixed states in linear analysis file\n"},
      {"2\n1\nx\n", "Can't read linear analysis file\n"},
      {"2\n1\n2\n0 fixed states 0\n2 4\n1 5\n", "Can't read linear analysis file\n"},
      {"2\n1\n2\n0 fixed states 0\n0\n0\n", ""},
      {"1\n1\n0 fixed states 0\n1\n40\n1 5\n", ""},  // one time only: silent
      // Counts that the rest of the file cannot hold fail before they are allocated.
      {"2000000000\n1\n2\n", "Can't read linear analysis file\n"},
      {"2\n1\n2\n2000000000 fixed states 2000000000\n0 1\n",
       "Error in specification of fixed states in linear analysis file\n"},
      {"2\n1\n2\n0 fixed states 0\n2000000000 4\n1 5\n", "Can't read linear analysis file\n"},
      {"2\n1\n2\n0 fixed states 0\n1 4\n2000000000 5\n", "Can't read linear analysis file\n"},
      // The file lists no extra slots: more of them than the system has variables is refused.
      {"2\n1\n2\n0 fixed states 11\n1 4\n1 5\n",
       "Error in specification of fixed states in linear analysis file\n"},
      // A time that is not a number cannot be ordered; an id beyond the int range is none.
      {"2\n1\nnan\n0 fixed states 0\n1 4\n1 5\n", "Can't read linear analysis file\n"},
      {"2\n1\n2\n0 fixed states 0\n1 4294967300\n1 5\n",
       "Error in specification of control variable in linear analysis file\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    ReadLinearAnalysisFile(Write(c.text).c_str(), 2, 10, 0.0, 1.0, 1.0, 0.1);
    EXPECT_EQ(capture.Err(), c.message) << c.text;
    EndRun();
  }
  capture.Clear();
  ReadLinearAnalysisFile("/nonexistent/file.la", 2, 10, 0.0, 1.0, 1.0, 0.1);
  EXPECT_EQ(GetLADetailsRecord()->count, 0);
  EXPECT_EQ(GetLADetailsRecord()->nControls, 0);
}

}  // namespace
