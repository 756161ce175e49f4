/*
 * Compares the performance file with its exact expected text: a header, one line for each event
 * and a closing tag. OpenPerfFile writes the header, whose parts depend on the discontinuity log
 * and the analysis hooks; step counts and logged discontinuities then feed the events, and closing
 * adds the footer and the tag. The same fixture also serves the step control statistics, which
 * read state titles from a file, and the saving and restoring of system snapshots.
 */
#include "perffile.h"

#include "discon.h"
#include "disclog.h"
#include "run_files_fixture.h"

namespace {

// The header is kept in pieces so that a test can put the optional LA or DISC description between
// start and end. The sizes of the pieces also tell where the events begin.
const std::string kHeaderStart =
    "<korperf>\n"
    "   <header run_analysis=\"true\" doc_version=\"1\">\n"
    "      <events_desc separator=\";\">\n"
    "         <event_desc id=\"SC\">\n"
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
    "            <property index=\"2\" key=\"var_id_counts\" type=\"string\"/>\n"
    "         </event_desc>\n";
const std::string kHeaderLa =
    "         <event_desc id=\"LA\">\n"
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
    "            <property index=\"2\" key=\"instantaneous_freq\" type=\"double\"/>\n"
    "            <property index=\"3\" key=\"maximum_freq\" type=\"double\"/>\n"
    "            <property index=\"4\" key=\"instantaneous_damping\" type=\"double\"/>\n"
    "         </event_desc>\n";
const std::string kHeaderDisc =
    "         <event_desc id=\"DISC\">\n"
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
    "            <property index=\"2\" key=\"submodelname_counts\" type=\"string\"/>\n"
    "         </event_desc>\n";
const std::string kHeaderEnd =
    "      </events_desc>\n"
    "   </header>\n";

class CorePerformanceFile : public RunFilesTest {
 protected:
  std::string PerfText() { return ReadFile(Path("m.korperf")); }
};

TEST_F(CorePerformanceFile, StepControlEventsReportChangesOnly) {
  OpenPerfFile(system, 0, 10);
  EXPECT_EQ(PerfText(), kHeaderStart + kHeaderEnd);
  SetDisconTime(1.5);
  // State numbers start at 1 and the system has three states, so 4 is refused with 0 and leaves
  // the counts alone.
  EXPECT_EQ(IncrementStepControlCount(system, 2), 1);
  IncrementStepControlCount(system, 2);
  IncrementStepControlCount(system, 2);
  EXPECT_EQ(IncrementStepControlCount(system, 4), 0) << "outside the unknowns";
  WritePerfEventSC(system);
  // An event lists only what was counted since the one before. The first gives "2,3", state 2
  // three times; the second has nothing new and writes the time with an empty list.
  WritePerfEventSC(system);
  std::string events = PerfText().substr(kHeaderStart.size() + kHeaderEnd.size());
  EXPECT_EQ(events, "SC;000001.50000000000000e+00;2,3 \nSC;000001.50000000000000e+00;\n");

  // The history file shares the written counts: nothing new after the SC event.
  IncrementStepControlCount(system, 1);
  WriteStepCountHistory(system, 0);
  IncrementStepControlCount(system, 3);
  // Each history row holds the time and the new counts as state,count pairs. The two calls after
  // this line add one row between them and leave the file marked as closed.
  SetDisconTime(2.0);
  WriteStepCountHistory(system, 1);
  WriteStepCountHistory(system, 0);
  EXPECT_EQ(ReadFile(Path("m.err")),
            "#2.0 11.0.0\n"
            "         1.50000000000000 1,1\n"
            "         2.00000000000000 3,1\n");
  EXPECT_EQ(system->stepCountFileClosed, 1);

  ClosePerfFile(system);
  // A second close must do nothing. As find returns the first match, a match that starts 11
  // characters before the end proves that the tag occurs once.
  ClosePerfFile(system);
  std::string text = PerfText();
  EXPECT_EQ(text.substr(text.size() - 11), "</korperf>\n");
  EXPECT_EQ(text.find("</korperf>"), text.size() - 11) << "closed once";
  EXPECT_EQ(system->perfFile, nullptr);
}

TEST_F(CorePerformanceFile, DiscontinuityEventsListTheLog) {
  // Has to come before OpenPerfFile, which puts the DISC description in the header and sets up the
  // log.
  DISCLOG_SetParam(1);
  // Instance 1 of TRGT01B is reported under its alias, as "CLUTCH-7" in the event below; TRGT01A
  // has no alias and keeps its own name.
  AppendInstanceAlias("CLUTCH", 7, "TRGT01B", 1);
  OpenPerfFile(system, 0, 10);
  EXPECT_EQ(PerfText(), kHeaderStart + kHeaderDisc + kHeaderEnd);
  EXPECT_EQ(system->discLog->capacity, 20);
  SetDisconTime(0.25);
  WritePerfEventDISC(system);
  EXPECT_EQ(PerfText(), kHeaderStart + kHeaderDisc + kHeaderEnd) << "an empty log writes nothing";

  // Equal entries are merged: five calls give the single item "TRGT01A-2,5". The user message has
  // no instance number and is listed first although it is logged last.
  for (int i = 0; i < 5; ++i) LogDiscontinuity(0, "TRGT01A", 2);
  LogDiscontinuity(0, "TRGT01B", 1);
  AddDisconMessage(KOR_DISCON_MESSAGE_USER, "DYNAMIC_INPUT_CHANGE", 0);
  LogLastDiscontinuity();
  WritePerfEventDISC(system);
  // The first event emptied the log, so this call adds no line.
  WritePerfEventDISC(system);
  std::string events =
      PerfText().substr(kHeaderStart.size() + kHeaderDisc.size() + kHeaderEnd.size());
  EXPECT_EQ(events,
            "DISC;000002.50000000000000e-01;DYNAMIC_INPUT_CHANGE,1 TRGT01A-2,5 CLUTCH-7,1 \n");
  EXPECT_EQ(system->discLog->entryCount, 0) << "cleared after the event";
  ClosePerfFile(system);
  EXPECT_EQ(system->discLog, nullptr) << "released with the file";
}

TEST_F(CorePerformanceFile, LinearAnalysisHooksShapeHeaderAndFooter) {
  // The hook lambdas capture nothing, so what they record has to live in static variables.
  static int footers = 0;
  static double from = 0, to = 0;
  // The first hook answers 1, which brings the LA description into the header. The second receives
  // the start and end of the run, 1 and 4.
  PerfFileAnalysisHooks hooks = {[] { return 1; }, [](double a, double b) { from = a, to = b; },
                                 [] {
                                   ++footers;
                                   // Writes through the system's own file pointer, so the hook has
                                   // to run before the file is closed. Its text lands ahead of the
                                   // closing tag.
                                   std::fputs("footer\n", GetGlobalSystem()->perfFile);
                                 }};
  SetPerfFileAnalysisHooks(&hooks);
  OpenPerfFile(system, 1, 4);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 4);
  KorcallAtEnd(0);  // the end of the run closes the file
  // Removed only after the run has ended, because the footer hook is needed at the close.
  SetPerfFileAnalysisHooks(nullptr);
  EXPECT_EQ(footers, 1);
  EXPECT_EQ(PerfText(), kHeaderStart + kHeaderLa + kHeaderEnd + "footer\n</korperf>\n");
}

TEST_F(CorePerformanceFile, UnwritableFileIsReportedAndIgnored) {
  // The directory does not exist, so opening fails. The run is expected to go on: the event and
  // the close that follow must cope with a null perfFile.
  SetOutputDirectory(system, (directory + "/missing").c_str());
  BuildFileNames(system);
  OpenPerfFile(system, 0, 1);
  EXPECT_EQ(capture.Out(), "\nUnable to open the performance analyzer file \n");
  WritePerfEventSC(system);
  ClosePerfFile(system);
  EXPECT_EQ(system->perfFile, nullptr);
}

TEST_F(CorePerformanceFile, StepControlStatisticsWithStateTitles) {
  // The array counts from 0 and the printed states from 1, so index 2 appears as state 3.
  system->stepControlCounts[0] = 12;
  system->stepControlCounts[2] = 3;
  PrintStepControlStatistics(system);
  EXPECT_EQ(capture.Out(),
            "\nState  1 controlled step    12 times\n\n"
            "State  2 controlled step     0 times\n\n"
            "State  3 controlled step     3 times\n\n");
  capture.Clear();
  // Two titles for three states: the third state gets an empty line in place of a title.
  WriteFile("m.state", "crank angle\nengine speed\n");
  PrintStepControlStatistics(system);
  EXPECT_EQ(capture.Out(),
            "\nState  1 controlled step    12 times\n    crank angle\n"
            "State  2 controlled step     0 times\n    engine speed\n"
            "State  3 controlled step     3 times\n\n");
  capture.Clear();
  PrintStateTitle(stdout, 2);
  EXPECT_EQ(capture.Out(), " engine speed\n\n");
  // Titles are numbered from 1, so 0 is refused with a message that names the valid range.
  PrintStateTitle(stdout, 0);
  EXPECT_EQ(capture.Err(),
            "Call to PrintStateTitle ignored.\nState number 0 should be in the range 1 to 3\n");
  capture.Clear();
  std::filesystem::remove(Path("m.state"));
  PrintStateTitle(stdout, 1);
  EXPECT_EQ(capture.Err(), "Can't open file " + Path("m.state") + "\n");
}

TEST_F(CorePerformanceFile, SnapshotSaveCreatesItAndRestoreCopiesBack) {
  // The snapshot does not exist until the first save creates it.
  EXPECT_EQ(system->snapshot, nullptr);
  for (int i = 0; i < 3; ++i) system->y[i] = i + 1;
  for (int i = 0; i < 10; ++i) system->v[i] = 10 + i;
  system->discrete[0] = 5;
  system->lastOutputTime = 0.75;
  SaveSystemSnapshot(system, 1.25);
  ASSERT_NE(system->snapshot, nullptr);
  EXPECT_EQ(system->snapshot->time, 1.25);
  EXPECT_EQ(system->snapshot->nextPrintTime, 1e-30) << "no driver: its default";
  EXPECT_EQ(system->snapshot->v[9], 19);

  static double driverNext = 0;
  // The first hook supplies the next print time when saving; the second gets it back on restoring,
  // which is how 2.0 reaches driverNext.
  SnapshotPrintTimeHooks hooks = {[](GlobalSystem*) { return 2.0; },
                                  [](GlobalSystem*, double t) { driverNext = t; }, nullptr,
                                  nullptr};
  SetSnapshotPrintTimeHooks(&hooks);
  SaveSystemSnapshot(system, 1.5);
  // Overwrites the live values after the save, so that the old ones can only come back from the
  // snapshot: y[1] is 2 and v[3] is 13.
  system->y[1] = system->v[3] = system->discrete[0] = -1;
  system->lastOutputTime = 0;
  system->time = 9;
  RestoreSystemSnapshot(system);
  SetSnapshotPrintTimeHooks(nullptr);
  EXPECT_EQ(driverNext, 2.0);
  EXPECT_EQ(system->time, 1.5);
  EXPECT_EQ(system->lastOutputTime, 0.75);
  EXPECT_EQ(system->y[1], 2);
  EXPECT_EQ(system->v[3], 13);
  EXPECT_EQ(system->discrete[0], 5);

  // The hooks are gone by now, so the default 1e-30 replaces the 2.0 of the earlier save.
  SaveSystemSnapshotDae(system, 3.0);
  EXPECT_EQ(system->snapshot->nextPrintTime, 1e-30);
  RestoreSystemSnapshotDae(system);
  EXPECT_EQ(system->time, 3.0);
  // Frees the arrays but not the record that holds them, which is why the null pointer can still
  // be read.
  FreeSystemSnapshotArrays(system->snapshot);
  EXPECT_EQ(system->snapshot->y, nullptr);
}

}  // namespace
