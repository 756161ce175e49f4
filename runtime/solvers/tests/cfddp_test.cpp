// The CFD-1D dual-process state: queries without a record, the model type and file
// identifiers with their contract checks, the exchange-file names and the master stop.
// The record lives as long as the process: every test works on it in a child process of its
// own, so that the program runs whole in one process as well as one test at a time.
#include "cfddp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_test_support.h"
#include "dae_test_model.h"
#include "filenames.h"
#include "korcore.h"

namespace {

// The contract check that a call violated, or "" when it passed.
template <class Body>
std::string Violation(MessageCapture& capture, Body body) {
  capture.Clear();
  std::optional<int> stop = KorGuard(body);
  return stop ? capture.Err() : "";
}

std::string Assertion(const std::string& condition) {
  return "Assertion failed: " + condition + ", file cfddp\n";
}

class CfdDp : public SystemTest {};

// The body in a child process forked before any record exists; its failures fail the test.
template <class Body>
void InFreshProcess(Body body) {
  EXPECT_EXIT(
      {
        body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CfdDp, WithoutSettersEveryQueryAnswersZeroAndNoRecordExists) {
  InFreshProcess([&] {
    EXPECT_EQ(AreCfdDpDataInit(), 0);
    EXPECT_EQ(IsCfdDpModelTypeSet(), 0);
    EXPECT_EQ(IsCfdDpSlaveModel(), 0);
    EXPECT_EQ(IsCfdDpMasterModel(), 0);
    EXPECT_EQ(AreCfdDpFileIdsSet(), 0);
    EXPECT_EQ(hasDpMasterStoppedBeforeEndTime(), 0);
    EXPECT_EQ(IsCfdDpSlaveStopped(), 0);
    EXPECT_EQ(IsDpSnapshotRequested(), 0);
    EXPECT_EQ(AreCfdDpDataInit(), 0);
    SetDpSnapshotRequest();
    EXPECT_EQ(IsDpSnapshotRequested(), 1);
    ClearDpSnapshotRequest();
    EXPECT_EQ(IsDpSnapshotRequested(), 0);
  });
}

TEST_F(CfdDp, TheModelTypeIsSetOnceAndKept) {
  InFreshProcess([&] {
    EXPECT_EQ(Violation(capture, [] { SetCfdDpModelType(CFDDP_MASTER_MODEL); }), "");
    EXPECT_EQ(Violation(capture, [] { SetCfdDpModelType(CFDDP_MASTER_MODEL); }), "");
    EXPECT_EQ(IsCfdDpMasterModel(), 1);
    EXPECT_EQ(Violation(capture, [] { SetCfdDpModelType(CFDDP_SLAVE_MODEL); }),
              Assertion("!AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL || "
                        "g_data->typMdl == typMdl"));
    EXPECT_EQ(Violation(capture, [] { SetCfdDpFileIds(3, 4); }),
              Assertion("! AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL || "
                        "g_data->typMdl == CFDDP_SLAVE_MODEL"));
    EXPECT_EQ(IsCfdDpSlaveStopped(), 0);
    EXPECT_EQ(Violation(capture, [] { SetDpMasterStoppedBeforeEndTime(1.0); }),
              Assertion("IsCfdDpSlaveModel()"));
  });
}

TEST_F(CfdDp, AnInvalidTypeIsRefused) {
  InFreshProcess([&] {
    EXPECT_EQ(Violation(capture, [] { SetCfdDpModelType(7); }),
              Assertion("typMdl == CFDDP_SLAVE_MODEL || typMdl == CFDDP_MASTER_MODEL"));
  });
}

TEST_F(CfdDp, FileIdentifiersMakeTheModelASlave) {
  InFreshProcess([&] {
    for (auto ids : {std::pair{3, 3}, std::pair{0, 4}})
      EXPECT_EQ(Violation(capture, [&] { SetCfdDpFileIds(ids.first, ids.second); }),
                Assertion("idFin > 0 && idFout > 0 && idFin != idFout"));
    EXPECT_EQ(AreCfdDpDataInit(), 0);
    EXPECT_EQ(Violation(capture, [] { SetCfdDpFileIds(3, 4); }), "");
    EXPECT_EQ(AreCfdDpFileIdsSet(), 1);
    EXPECT_EQ(IsCfdDpSlaveModel(), 1);
    int in = 0, out = 0;
    GetCfdDpFileIds(&in, &out);
    EXPECT_EQ(in, 3);
    EXPECT_EQ(out, 4);
    // The slave's exchange file and the master's stop.
    EXPECT_EQ(SetCfdDpSlaveFileName("engine", "b2"), 0);
    EXPECT_STREQ(GetCfdDpFileName(), "engine.cfd1d.dp.b2");
    EXPECT_EQ(Violation(capture, [] { SetCfdDpSlaveFileName("engine", nullptr); }),
              Assertion("g_data->fileName == 0"));
    EXPECT_EQ(IsCfdDpSlaveStopped(), 0);
    EXPECT_EQ(Violation(capture, [] { GetDpMasterStopTime(); }),
              Assertion("hasDpMasterStoppedBeforeEndTime()"));
    SetDpMasterStoppedBeforeEndTime(2.5);
    EXPECT_EQ(IsCfdDpSlaveStopped(), 1);
    EXPECT_EQ(GetDpMasterStopTime(), 2.5);
  });
}

TEST_F(CfdDp, ASlaveNameWithoutBatchExtensionAndOneThatDoesNotFit) {
  InFreshProcess([&] {
    SetCfdDpFileIds(1, 2);
    EXPECT_EQ(SetCfdDpSlaveFileName(std::string(600, 'x').c_str(), nullptr), -1);
    EXPECT_EQ(Violation(capture, [] { GetCfdDpFileName(); }), Assertion("g_data->fileName != 0"));
    EXPECT_EQ(SetCfdDpSlaveFileName("engine", nullptr), 0);
    EXPECT_STREQ(GetCfdDpFileName(), "engine.cfd1d.dp");
  });
}

TEST_F(CfdDp, AMasterBuildsItsNameFromTheFullCircuitNameOnce) {
  InFreshProcess([&] {
    RunDirectory directory(system);
    KorGuard([] { SetRunType(KOR_RUN_DYNAMIC); });
    EXPECT_EQ(Violation(capture, [] { GetCfdDpFileName(); }), Assertion("IsCfdDpModelTypeSet()"));
    SetCfdDpModelType(CFDDP_MASTER_MODEL);
    const char* first = nullptr;
    EXPECT_EQ(Violation(capture, [&] { first = GetCfdDpFileName(); }), "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), std::string(GetFullCircuitName()) + ".cfd1d.dp");
    EXPECT_EQ(GetCfdDpFileName(), first);
    EXPECT_EQ(Violation(capture, [] { SetCfdDpMasterFileName(); }),
              Assertion("g_data->fileName == 0"));
  });
}

}  // namespace
