/*
 * Replays units under altered surroundings (environment variable, working directory, files in the
 * resources folder) and holds their outputs, log records and opened files against what a caller
 * expects. Most checks go through one helper that builds an fmusim-style run and returns its
 * replay; two of them drive a unit through the FMI calls directly, and small text helpers reduce
 * logs and data files to comparable strings. Results are reported as gtest expectations, so a test
 * must be running. Functions that return a value use the EXPECT forms, because the ASSERT forms
 * need a void function. The environment and working directory belong to the whole process, so
 * scope guards change them and put them back.
 */
#include "readme_runs.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>

#include "command_output.h"
#include "fresh_unit.h"
#include "master_replay.h"
#include "model_description_reader.h"

namespace readme {
namespace {

using mdreader::Get;
using StartValues = std::vector<std::pair<std::string, double>>;

// A fresh empty folder in /tmp, removed with what it holds.
class Folder {
 public:
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array; the path
  // stays empty when no folder could be made.
  Folder() {
    char pattern[] = "/tmp/readme-files-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~Folder() {
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Names may carry subfolders, so the parents are made first. An existing file is replaced as a
// whole, which lets a caller swap one content for another under the same name.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The process's working directory for a while.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// An environment variable for a while; unset when the value is null.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv can invalidate the pointer from getenv.
    // The flag keeps a variable that was set but empty apart from one that was not set.
    if (const char* old = std::getenv(name)) before_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Variable() {
    if (had_)
      setenv(name_.c_str(), before_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, before_;
  bool had_ = false;
};

// The unit freshly unpacked, `prepare` given its folder before the instantiation, then run as
// fmusim runs it with the start values to the stop time at steps of 0.01 s.
Replay Run(const std::string& unit, const StartValues& startValues, double stopTime, bool loggingOn,
           const std::function<void(const fs::path&)>& prepare = nullptr) {
  MasterRun run;
  run.master = "fmusim";
  run.fmu = "build/fmu/" + unit + ".fmu";
  run.stopTime = stopTime;
  run.outputInterval = 0.01;
  for (const auto& [name, value] : startValues) {
    // 17 significant digits bring a double back unchanged when the text is read again: 0.1 becomes
    // 0.10000000000000001. The longest such text has 24 characters, so 32 bytes suffice.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    run.startValues.emplace_back(name, text);
  }
  ReplayOptions options;
  options.loggingOn = loggingOn;
  options.prepare = prepare;
  return ReplayCommand(run, options);
}

// Turns a command's textual start values into the numbers that Run takes; std::stod throws on a
// text that does not begin with a number.
StartValues StartValuesOf(const MasterRun& run) {
  StartValues values;
  for (const auto& [name, value] : run.startValues) values.emplace_back(name, std::stod(value));
  return values;
}

// Strips newlines and spaces at both ends but leaves tabs; a text of nothing else, or an empty
// one, gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of("\n ");
  const size_t to = text.find_last_not_of("\n ");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// Finds the text anywhere within a message and in records of any category, a looser match than the
// equality used on ModelMessages.
bool Logged(const std::vector<testmaster::LogRecord>& log, const std::string& text) {
  for (const testmaster::LogRecord& record : log)
    if (record.message.find(text) != std::string::npos) return true;
  return false;
}

std::string LogText(const std::vector<testmaster::LogRecord>& log) {
  std::string text;
  for (const testmaster::LogRecord& record : log) text += Trimmed(record.message) + "\n";
  return text;
}

// The numbers of a data file of the unit's sources ("values <n>" and the numbers), one a line:
// the form of a number list on disk.
std::vector<double> CompiledInNumbers(const std::string& file) {
  std::istringstream in(ReadFile(fs::path(PROJECT_SOURCE) / "units/powertrain/data" / file));
  std::vector<double> numbers;
  bool values = false;
  for (std::string word; in >> word;) {
    // This test comes before the one for the keyword, so the keyword itself is not taken as a
    // number. The word after it, the count, is read and dropped without a check: "values 3 1 2 4"
    // gives 1, 2 and 4.
    if (values) numbers.push_back(std::strtod(word.c_str(), nullptr));
    if (word == "values") in >> word, values = true;
  }
  return numbers;
}

std::string AsNumberList(const std::vector<double>& numbers) {
  std::ostringstream text;
  // With 17 digits the written list reads back as the same doubles, so a run that reads it can be
  // compared exactly with one that uses the built-in numbers.
  text.precision(17);
  for (double x : numbers) text << x << "\n";
  return text.str();
}

}  // namespace

// Takes the end time from the messages the run logged. Several messages may state it, but they
// must agree exactly; without one the expectation fails and NaN is returned.
double ScheduleEnd(const Series& schedule) {
  double end = NAN;
  for (const std::string& message : ModelMessages(schedule.log)) {
    const std::string start = "The stages are set for time up to ";
    if (StartsWith(message, start)) {
      // strtod starts right after the fixed words and stops at the first character that is no part
      // of a number, so text may follow the time.
      const double time = std::strtod(message.c_str() + start.size(), nullptr);
      EXPECT_TRUE(std::isnan(end) || end == time) << message;
      end = time;
    }
  }
  EXPECT_FALSE(std::isnan(end)) << "no source logged the end of its stages";
  return end;
}

// Keeps the records of category "model" in logged order, trimmed, so that callers can compare
// whole messages.
std::vector<std::string> ModelMessages(const std::vector<testmaster::LogRecord>& log) {
  std::vector<std::string> messages;
  for (const testmaster::LogRecord& record : log)
    if (record.category == "model") messages.push_back(Trimmed(record.message));
  return messages;
}

std::vector<testmaster::LogRecord> StartLog(const std::string& unit, bool loggingOn,
                                            const StartValues& startValues) {
  // A stop time of 0.01 s is a single communication step, enough to bring a unit through its
  // start.
  const Replay replay = Run(unit, startValues, 0.01, loggingOn);
  EXPECT_TRUE(replay.finished) << unit << "\n" << replay.failure;
  return replay.series.log;
}

void ExpectLoggedAtStart(const std::string& unit, const std::vector<std::string>& texts) {
  // Logging is off here, so the texts must be logged even then, and each must equal a whole
  // trimmed message.
  const std::vector<std::string> messages = ModelMessages(StartLog(unit, false, {}));
  for (const std::string& text : texts)
    EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end())
        << unit << " does not log \"" << text << "\"";
}

// The text for Rydmoor is given cut short, ending in "...". The whole text is built from
// Torkvale's by exchanging the unit's name at its front, the shortened one must be its beginning,
// and both units are then held to their whole texts.
void ExpectKorWarning(const std::string& torkvaleText, const std::string& rydmoorText) {
  // Keeps the variable unset until the function returns, early returns by an ASSERT included.
  const Variable kor("KOR", nullptr);
  const std::string ellipsis = "...";
  // Must hold before the next lines subtract the sizes, since a shorter text would wrap the
  // unsigned difference around.
  ASSERT_GT(rydmoorText.size(), ellipsis.size());
  ASSERT_EQ(rydmoorText.substr(rydmoorText.size() - ellipsis.size()), ellipsis);
  const std::string rydmoorStart = rydmoorText.substr(0, rydmoorText.size() - ellipsis.size());
  const std::string ownName = "Torkvale";
  ASSERT_TRUE(StartsWith(torkvaleText, ownName));
  const std::string rydmoorWhole = "Rydmoor" + torkvaleText.substr(ownName.size());
  EXPECT_TRUE(StartsWith(rydmoorWhole, rydmoorStart)) << rydmoorText;
  for (bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "logging on" : "logging off");
    for (const auto& [unit, text] : {std::pair<std::string, std::string>{"Torkvale", torkvaleText},
                                     {"Rydmoor", rydmoorWhole}}) {
      testmaster::FreshUnit fresh(unit);
      fmi2Component c = fresh.Instantiate("readme", logging);
      ASSERT_NE(c, nullptr) << fresh.master.LogText();
      bool warned = false;
      for (const testmaster::LogRecord& record : fresh.master.log())
        warned = warned || (record.message == text && record.status == fmi2Warning);
      EXPECT_TRUE(warned) << unit << "\n" << fresh.master.LogText();
      fresh.master.FreeInstance(c);
    }
  }
}

void ExpectAbsoluteToleranceFollowsTheExperiment(const std::string& unit, double tolerance,
                                                 double own) {
  for (const bool given : {true, false}) {
    testmaster::FreshUnit fresh(unit);
    // Looks up the value reference by name in the unpacked model description; -1 stands for not
    // found, since a reference is unsigned and cannot be negative.
    const long vr = [&] {
      for (const auto& v : mdreader::ParseModelDescription(fresh.fmu.modelDescription).variables)
        if (Get(v.attributes, "name") == "solver.absTol")
          return std::stol(Get(v.attributes, "valueReference"));
      return -1l;
    }();
    ASSERT_GE(vr, 0) << unit << " has no solver.absTol";
    fmi2Component c = fresh.Instantiate("readme", false);
    ASSERT_NE(c, nullptr);
    // The flag tells the unit whether the tolerance counts. The number is passed both times, so
    // the round without the flag also shows that it is then ignored in favour of the unit's own
    // value.
    ASSERT_EQ(fresh.master.SetupExperiment(c, 0.0, true, 1.0, given, tolerance), fmi2OK);
    ASSERT_EQ(fresh.master.EnterInitialization(c), fmi2OK) << fresh.master.LogText();
    // Starts as NaN, which equals nothing, so a value that was not filled in cannot pass the
    // comparison.
    double absolute = NAN;
    ASSERT_EQ(fresh.master.GetReal(c, static_cast<fmi2ValueReference>(vr), &absolute), fmi2OK)
        << fresh.master.LogText();
    EXPECT_EQ(absolute, given ? tolerance : own) << (given ? "with" : "without") << " a tolerance";
    fresh.master.FreeInstance(c);
  }
}

// Reads the names from lines that begin with "file " and hold a quoted name under $KOR/. The
// prefix stays in the result and the quotes do not: file "$KOR/a.dat" gives $KOR/a.dat.
std::vector<std::string> TorkvaleKorNames() {
  std::vector<std::string> names;
  const std::string files =
      ReadFile(fs::path(PROJECT_SOURCE) / "units/powertrain/description/files.txt");
  for (const std::string& line : Lines(files)) {
    const size_t open = line.find("\"$KOR/");
    if (StartsWith(line, "file ") && open != std::string::npos)
      names.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
  }
  return names;
}

// Fills a folder with unusable files under the given names, then runs each unit with KOR unset and
// with KOR naming that folder. Equal outputs show that the files have no effect.
void ExpectKorChangesNothing(const Context& context, const std::string& korPrefix,
                             const std::vector<std::string>& names, const std::string& unitsTable) {
  const Folder installation;
  std::vector<std::string> all = names;
  all.push_back(unitsTable);
  for (const std::string& name : all) {
    ASSERT_TRUE(StartsWith(name, korPrefix)) << name;
    // Cutting off the prefix turns a name into the path below the folder that KOR will name.
    WriteText(installation.path() / name.substr(korPrefix.size()), "not what the model reads\n");
  }
  for (const char* unit : {"Rydmoor", "Torkvale"}) {
    SCOPED_TRACE(unit);
    const MasterRun& command = context.commands.at(unit).at("fmusim");
    const StartValues values = StartValuesOf(command);
    // Torkvale reads its data at the start: a short run shows it.
    const double stop = std::string(unit) == "Torkvale" ? 0.3 : command.stopTime;
    Replay without, with;
    {
      // The guard's block encloses the whole run, so instantiation and any later look at the
      // variable see the same setting.
      const Variable kor("KOR", nullptr);
      without = Run(unit, values, stop, false);
    }
    {
      const Variable kor("KOR", installation.path().c_str());
      with = Run(unit, values, stop, false);
    }
    ASSERT_TRUE(without.finished) << without.failure;
    ASSERT_TRUE(with.finished) << with.failure;
    // The comparison is exact, with no tolerance: both runs have the same start values and steps.
    EXPECT_TRUE(with.series.y == without.series.y) << "KOR changes the outputs";
  }
}

// Places files first in the working directory, then in the resources folder. Unusable content must
// stop the initialisation, the model's own numbers must change nothing, and altered numbers must
// change the outputs without changing the model messages.
void ExpectStrayFilesAreRead(const Context& context, const std::vector<std::string>& names,
                             const std::string& example, const std::vector<std::string>& messages) {
  const MasterRun& command = context.commands.at("Torkvale").at("fmusim");
  const StartValues values = StartValuesOf(command);
  constexpr double kStop = 0.3;
  const std::string useless = "not what the model reads\n";
  const Folder work;
  // Declared after the folder, so it is destroyed first and the process has left the folder before
  // that is removed.
  const WorkingDirectory inWork(work.path());
  const auto resources = [](const std::string& name, const std::string& text) {
    return [=](const fs::path& folder) { WriteText(folder / "resources" / name, text); };
  };
  {
    // A precondition for the rest: with nothing packaged there, a file found in resources can only
    // be one that a run's prepare step wrote.
    testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Torkvale"));
    EXPECT_TRUE(fs::is_empty(fs::path(fmu.folder) / "resources")) << "the package's resources";
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    WriteText(work.path() / name, useless);
    const Replay here = Run("Torkvale", values, kStop, false);
    // Removed before the next run, so that a failure there can come only from the copy in the
    // resources folder.
    fs::remove(work.path() / name);
    EXPECT_TRUE(here.instantiated && !here.initialised) << "in the working directory";
    const Replay there = Run("Torkvale", values, kStop, false, resources(name, useless));
    EXPECT_TRUE(there.instantiated && !there.initialised) << "in the resources folder";
    // The expected messages belong to the example file, and are looked for in the run that met it
    // in the working directory.
    if (name == example) {
      for (const std::string& message : messages)
        EXPECT_TRUE(Logged(here.series.log, message)) << message << "\n"
                                                      << LogText(here.series.log);
    }
  }
  // The example with the model's numbers, and with one of them changed.
  const std::string file = fs::path(example).stem().string() + ".txt";
  std::vector<double> numbers = CompiledInNumbers(file);
  // The second number is altered below, so at least two are needed.
  ASSERT_GT(numbers.size(), 1u) << file;
  const std::string own = AsNumberList(numbers);
  // A change of 5 percent, 200 to 210 for instance, keeps the list well formed while its effect
  // can show in the outputs. The unaltered text was made before this.
  numbers[1] *= 1.05;
  const std::string other = AsNumberList(numbers);
  // The loop has removed its files by now, so this reference run finds none in the working
  // directory.
  const Replay plain = Run("Torkvale", values, kStop, false);
  ASSERT_TRUE(plain.finished) << plain.failure;
  WriteText(work.path() / example, own);
  const Replay withOwn = Run("Torkvale", values, kStop, false);
  EXPECT_TRUE(withOwn.finished && withOwn.series.y == plain.series.y) << "with the model's numbers";
  WriteText(work.path() / example, other);
  const Replay withOther = Run("Torkvale", values, kStop, false);
  EXPECT_TRUE(withOther.finished && withOther.series.y != plain.series.y) << "with other numbers";
  EXPECT_TRUE(ModelMessages(withOther.series.log) == ModelMessages(plain.series.log))
      << "without a word";
  // The working directory first: its file is read and the resources folder's not, and the
  // resources folder's is read where the working directory has none.
  const Replay both = Run("Torkvale", values, kStop, false, resources(example, useless));
  // Unusable content in resources would have stopped the initialisation, as the loop showed.
  // Finishing with the altered outputs therefore means the working directory won.
  EXPECT_TRUE(both.finished && both.series.y == withOther.series.y) << "both places";
  fs::remove(work.path() / example);
  const Replay inResources = Run("Torkvale", values, kStop, false, resources(example, other));
  EXPECT_TRUE(inResources.finished && inResources.series.y == withOther.series.y)
      << "in the resources folder";
}

// The stem of each file name is the unit it belongs to. With unusable files under all the listed
// names, a unit must open its own, leave the others alone and give the same outputs as without
// them.
void ExpectSavedVariableListsChangeNothing(const Context& context,
                                           const std::vector<std::string>& files) {
  for (const std::string& own : files) {
    SCOPED_TRACE(own);
    const std::string unit = fs::path(own).stem().string();
    const MasterRun& command = context.commands.at(unit).at("fmusim");
    const double stop = unit == "Torkvale" ? 0.3 : command.stopTime;
    const Replay plain = Run(unit, StartValuesOf(command), stop, false);
    ASSERT_TRUE(plain.finished) << plain.failure;
    // A file of no use at every name of the list, and a watch on the resources folder that
    // records each file the run opens there.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const Replay with = Run(unit, StartValuesOf(command), stop, false, [&](const fs::path& folder) {
      for (const std::string& file : files)
        WriteText(folder / "resources" / file, "not\na list\nof flags\n");
      // Added after the files are written, so that writing them does not count as opening. The
      // call runs before the instantiation, so opens from then on are recorded.
      ASSERT_GE(inotify_add_watch(watch, (folder / "resources").c_str(), IN_OPEN), 0);
    });
    std::set<std::string> opened;
    alignas(inotify_event) char events[4096];
    // The run is over and its events wait in the queue. The descriptor does not block, so read
    // returns -1 once the queue is empty and ends the loop.
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // The length is zero for an event on the watched folder itself, which carries no file
        // name.
        if (event->len > 0) opened.insert(event->name);
        // Records vary in size: the length counts the name with its padding of null bytes, so
        // adding it to the header size reaches the next record.
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    close(watch);
    for (const std::string& file : files)
      EXPECT_EQ(opened.count(file), size_t(file == own))
          << unit << (file == own ? " did not open " : " opened ") << file;
    EXPECT_TRUE(with.finished && with.series.y == plain.series.y) << with.failure;
  }
}

std::vector<std::string> DisabledTests() {
  std::vector<std::string> lines, names;
  // The option -N makes ctest list the tests without running them.
  EXPECT_TRUE(CommandLines("ctest --test-dir '" + std::string(PROJECT_BUILD) + "' -N", &lines));
  const std::string disabled = " (Disabled)";
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    // The suffix must end the untrimmed line, and the name lies between ": " and it. In "  Test
    // #7: Soak (Disabled)" the colon is at 9 and the size is 26, so the name starts at 11 and has
    // 26 - 11 - 9 - 2 = 4 characters.
    if (StartsWith(Trimmed(line), "Test") && colon != std::string::npos &&
        line.size() > disabled.size() &&
        line.compare(line.size() - disabled.size(), disabled.size(), disabled) == 0)
      names.push_back(line.substr(colon + 2, line.size() - disabled.size() - colon - 2));
  }
  return names;
}

}  // namespace readme
