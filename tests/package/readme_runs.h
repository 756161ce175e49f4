// The small runs behind the README's statements about what the units log and which files they
// read: each unit unpacked afresh, started in the environment, working directory or resources
// folder a statement describes, and what it logged or gave held against the statement.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "readme_figures.h"
#include "test_master.h"

namespace readme {

// The end of Rydmoor's schedule as its sources log it ("... set for time up to 66s.").
double ScheduleEnd(const Series& schedule);

// The texts of the records of category "model", without their surrounding line ends.
std::vector<std::string> ModelMessages(const std::vector<testmaster::LogRecord>& log);

// What the unit logs from its instantiation through its first step of 0.01 s, with the start
// values given.
std::vector<testmaster::LogRecord> StartLog(
    const std::string& unit, bool loggingOn,
    const std::vector<std::pair<std::string, double>>& startValues);

// Each text is the whole of a record the unit logs at its start with the description's values.
void ExpectLoggedAtStart(const std::string& unit, const std::vector<std::string>& texts);

// Without KOR, Torkvale logs the text at every instantiation, logging on or off, and Rydmoor the
// same with its own name, which the README abbreviates ("Rydmoorfmi2Instantiate: ...").
void ExpectKorWarning(const std::string& torkvaleText, const std::string& rydmoorText);

// After fmi2SetupExperiment with the tolerance the unit's absolute tolerance is that tolerance;
// without one it is its own.
void ExpectAbsoluteToleranceFollowsTheExperiment(const std::string& unit, double tolerance,
                                                 double own);

// The names under "$KOR/" of the data files compiled into Torkvale.
std::vector<std::string> TorkvaleKorNames();

// KOR naming a folder with a file of no use at every name under it that the units register:
// the README's runs of Rydmoor and Torkvale give what they give without KOR.
void ExpectKorChangesNothing(const Context& context, const std::string& korPrefix,
                             const std::vector<std::string>& names, const std::string& unitsTable);

// A file of no use at each of the names, in the working directory or the resources folder, stops
// Torkvale's initialisation (for `example`, with the messages); the example with the model's own
// numbers gives the same outputs as without it, with other numbers other ones; the working
// directory comes before the resources folder.
void ExpectStrayFilesAreRead(const Context& context, const std::vector<std::string>& names,
                             const std::string& example, const std::vector<std::string>& messages);

// Each file ("<unit>.ssf") is opened by its unit in the resources folder and the others of the
// list are not, and a file of no use there leaves the outputs as they are.
void ExpectSavedVariableListsChangeNothing(const Context& context,
                                           const std::vector<std::string>& files);

// The tests CTest lists as disabled, by name.
std::vector<std::string> DisabledTests();

}  // namespace readme
