/*
 * Holds the README to what the program does: patterns with placeholders are matched against the
 * README's whitespace-normalized text, and the figures and quotes they capture are compared with
 * runs, model descriptions, logs and file listings. ReadCommands fills a Context with the README's
 * own master commands. HoldStatements then takes the checks of one group of runs, finds each one's
 * sentence and hands the captured values to its check function. FiguresHeldByNoStatement works the
 * other way round and lists numbers of the run paragraphs that no pattern captures. Both
 * directions use byte offsets into the same cached text.
 */
#include "readme_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include <sys/wait.h>

#include "command_output.h"
#include "master_replay.h"
#include "model_description_reader.h"
#include "readme_runs.h"
#include "vehicle_cosim.h"

namespace readme {
namespace {

// Written out because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// ---- The README's sentences and their figures.

std::string Normalized(const std::string& text) {
  // A run of spaces, tabs and newlines becomes one space, and leading ones vanish because `out` is
  // still empty. A trailing run leaves one space: "  a\n b " gives "a b ". Line breaks in the
  // README therefore do not matter to a pattern.
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

// Normalized once and kept for the life of the process. FindMatch's spans and the offsets in
// FiguresHeldByNoStatement are byte positions in this one string, so both have to read it from
// here.
const std::string& NormalizedReadme() {
  static const std::string text = Normalized(Readme());
  return text;
}

// A number written as a word, with the value it stands for. The list is case-sensitive, so a
// capitalized form counts only where it has its own entry.
struct Word {
  const char* text;
  int value;
};
// Ordinals and cardinals share values, so "second" and "two" both give 2. The words also go into
// the expression behind each `{}`: a number word the README starts to use has to be added here
// before a pattern can capture it.
constexpr Word kWords[] = {
    {"once", 1},  {"first", 1}, {"second", 2}, {"third", 3},   {"fourth", 4},  {"fifth", 5},
    {"One", 1},   {"two", 2},   {"Two", 2},    {"three", 3},   {"Three", 3},   {"four", 4},
    {"Four", 4},  {"five", 5},  {"Five", 5},   {"six", 6},     {"Six", 6},     {"seven", 7},
    {"eight", 8}, {"nine", 9},  {"ten", 10},   {"eleven", 11}, {"twelve", 12},
};
// The groups are non-capturing so that each placeholder stays exactly one capture group and
// FindMatch can count them. The ± is an alternative of its own and not in the bracket, because
// std::regex over char works byte by byte and the sign takes several bytes in UTF-8.
constexpr const char* kNumber = "(?:±|[-+])?[0-9]+(?:\\.[0-9]+)?(?:e[-+]?[0-9]+)?";

// Turns the written text into a value and the weight of its last digit, which sets the tolerance
// of ExpectHolds and ExpectBy. "0.62" gives the unit 0.01, "12" gives 1, and "1.5e-3" gives 1e-4:
// one decimal and the exponent -3 make 10^(-3-1).
Figure ParseFigure(const std::string& text) {
  Figure figure;
  figure.text = text;
  for (const Word& word : kWords)
    if (text == word.text) {
      // A word returns here with its unit left as Figure initializes it, since a word has no last
      // digit to derive one from.
      figure.value = word.value;
      return figure;
    }
  std::string number = text;
  // strtod does not know the ± sign, so it is cut off first and kept as a flag. A plain + or -
  // stays and is parsed as part of the number.
  if (StartsWith(number, "±")) {
    figure.plusMinus = true;
    number = number.substr(std::strlen("±"));
  }
  figure.value = std::strtod(number.c_str(), nullptr);
  const size_t e = number.find('e');
  // Without an exponent `e` is npos, and substr then returns the whole number. The decimals are
  // counted in the mantissa alone, so the digits of an exponent never count as decimals.
  const std::string mantissa = number.substr(0, e);
  const size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(number.c_str() + e + 1);
  figure.unit = std::pow(10.0, exponent - decimals);
  return figure;
}

// A match of a statement's pattern: where each figure and quote stands in the normalized text.
struct Match {
  // Figures and quotes are kept in two lists, each in the order of its placeholders in the
  // pattern. A check's index therefore counts only placeholders of its own kind.
  Statement statement;
  // Begin and end offsets of the figures in NormalizedReadme, the end exclusive. Quotes get no
  // span, since FiguresHeldByNoStatement blanks quoted text before it looks for numbers.
  std::vector<std::pair<size_t, size_t>> figureSpans;
};

// The pattern as a regular expression, and whether each of its groups is a figure (true) or a
// quoted text (false).
std::string PatternExpression(const std::string& pattern, std::vector<bool>* figureGroups) {
  std::string words;
  // Each word is added with a leading bar, so the list continues the alternatives that kNumber
  // begins. The regex tries the number first and backtracks through the words until the text after
  // the placeholder fits as well.
  for (const Word& word : kWords) words += std::string("|") + word.text;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 2, "{}") == 0) {
      out += std::string("(") + kNumber + words + ")";
      figureGroups->push_back(true);
      i += 2;
    } else if (pattern.compare(i, 3, "{q}") == 0) {
      // The quote marks are matched but lie outside the group, so a check receives the bare text.
      // The same holds for the backticks of `{b}`.
      out += "\"([^\"]*)\"";
      figureGroups->push_back(false);
      i += 3;
    } else if (pattern.compare(i, 3, "{b}") == 0) {
      out += "`([^`]*)`";
      figureGroups->push_back(false);
      i += 3;
    } else {
      // Other characters stand for themselves. The README's parentheses, dots, slashes and plus
      // signs are escaped so that they are not read as regex syntax.
      if (std::strchr(".^$|()[]{}*+?\\/", pattern[i])) out += '\\';
      out += pattern[i++];
    }
  }
  return out;
}

// The one place of the README the pattern matches; false (and a failure) for none or several.
bool FindMatch(const std::string& pattern, Match* match) {
  std::vector<bool> figureGroups;
  // The pattern is normalized like the README, so a line break or double space inside a pattern
  // literal makes no difference.
  const std::regex expression(PatternExpression(Normalized(pattern), &figureGroups));
  const std::string& text = NormalizedReadme();
  int count = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
       it != std::sregex_iterator(); ++it, ++count) {
    // Only the first place fills the match. Later ones are merely counted, so that the failure
    // message can say how many there are.
    if (count > 0) continue;
    const std::smatch& m = *it;
    // Group 0 is the whole match, so the placeholder with index g is group g + 1. This relies on
    // PatternExpression opening exactly one capturing group per placeholder.
    for (size_t g = 0; g < figureGroups.size(); ++g) {
      if (figureGroups[g]) {
        match->statement.figures.push_back(ParseFigure(m.str(g + 1)));
        match->figureSpans.emplace_back(m.position(g + 1), m.position(g + 1) + m.length(g + 1));
      } else {
        match->statement.quotes.push_back(m.str(g + 1));
      }
    }
  }
  EXPECT_EQ(count, 1) << "the README has " << count << " places of \"" << pattern
                      << "\": say the statement as the README now says it";
  // With several places the match holds the first one's figures, but the result is false and both
  // callers then leave it unused.
  return count == 1;
}

// ---- Figures against what the runs give.

std::string Show(double value) {
  // Ten significant digits are enough to see why a figure fails, and they hide the binary tail of
  // values such as 0.1.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The measured value rounds to the figure as it is written.
void ExpectHolds(double measured, const Figure& figure, const std::string& what) {
  // Half a unit of the last digit on either side, widened by a millionth of a unit so that
  // rounding does not decide a value on the edge. "0.62" accepts about 0.615 to 0.625. A NaN, as
  // from an empty span or a series that never settles, fails the comparison.
  const bool holds = std::fabs(measured - figure.value) <= figure.unit * (0.5 + 1e-6);
  EXPECT_TRUE(holds) << what << ": the README says " << figure.text << ", the run gives "
                     << Show(measured);
}

// An event "by" or "within" the figure: at the written time at the latest, and after the time one
// of its last digits earlier.
void ExpectBy(double measured, const Figure& figure, const std::string& what) {
  // The slack moves both ends up by a millionth of a unit. For "0.3" the accepted times run from
  // just above 0.2 up to 0.3 inclusive, and an event computed as 0.30000000000000004 still counts
  // as by 0.3. A NaN fails here too.
  const double slack = figure.unit * 1e-6;
  const bool holds =
      measured <= figure.value + slack && measured > figure.value - figure.unit + slack;
  EXPECT_TRUE(holds) << what << ": the README says by " << figure.text << ", the run gives "
                     << Show(measured);
}

// A time of the schedule, whatever digits it is written with, is one of the communication grid:
// the change it names lands in the step that starts there, so that the point at that time is the
// last one before the change. It holds to the run's communication step.
void ExpectToTheStep(const Series& s, double lastBefore, const Figure& figure,
                     const std::string& what) {
  // The step is taken from the first two points, so the series needs at least two and an even
  // grid; `at` throws when there are fewer. The figure's own digits play no part: with a step of
  // 0.01, "2" allows 1.995 to 2.005.
  const double step = s.t.at(1) - s.t.at(0);
  EXPECT_LE(std::fabs(lastBefore - figure.value), 0.5 * step)
      << what << ": the README says " << figure.text << " s, the run's last point before it is at "
      << Show(lastBefore) << " s";
}

// A figure that restates a setting, a count or a value of the model data is that value.
void ExpectSame(const Figure& figure, double value, const std::string& what) {
  // The comparison is exact. A decimal parsed from the README and the same decimal parsed from a
  // command or a model description give the same double, so no tolerance is needed for a restated
  // setting.
  EXPECT_EQ(value, figure.value) << what << ": the README says " << figure.text << ", the value is "
                                 << Show(value);
}

// A span of a series: the points from `first` to `last`, both included.
struct Span {
  // Since `last` is included, a span of one point has both equal, and loops over a span use <=.
  size_t first = 0, last = 0;
};

// The size is unsigned, so an empty series is handled apart: size minus one would wrap round to a
// huge index.
Span Whole(const Series& s) { return {0, s.t.empty() ? 0 : s.t.size() - 1}; }

// The points where the condition holds, from the first such to the last of the run of them
// that follows it.
template <class Condition>
Span FirstRun(const Series& s, Condition condition) {
  // The series size serves as the mark for nothing found yet. For a condition that is false, true,
  // true, false, true the result is {1, 2}: the loop ends at the first gap and the later point is
  // not looked at. When no point fits, both ends keep the size and a failure is recorded.
  Span span{s.t.size(), s.t.size()};
  for (size_t i = 0; i < s.t.size(); ++i) {
    const bool in = condition(i);
    if (in && span.first == s.t.size()) span.first = span.last = i;
    if (in && span.first != s.t.size()) span.last = i;
    if (!in && span.first != s.t.size()) break;
  }
  EXPECT_LT(span.first, s.t.size()) << "no point of the run is the one the README describes";
  return span;
}

// Picks the nearest point, the earlier one on a tie, because grid times carry rounding and an
// exact search could miss them. A time between two points is reported as a failure, yet the
// nearest index is still returned.
size_t IndexAt(const Series& s, double t) {
  size_t best = 0;
  for (size_t i = 0; i < s.t.size(); ++i)
    if (std::fabs(s.t[i] - t) < std::fabs(s.t[best] - t)) best = i;
  EXPECT_NEAR(s.t[best], t, 1e-9) << "the run has no point at t = " << t;
  return best;
}

struct Extreme {
  // NaN marks an extreme of no points. It makes a later ExpectHolds fail instead of passing on a
  // made-up zero.
  double value = NAN, t = NAN;
};

// One search serves both directions: with sign -1 the comparison is turned round, while the value
// returned keeps its own sign. The comparison is strict, so of equal extremes the earliest gives
// the time. The first value always replaces the initial NaN.
Extreme Largest(const Series& s, const std::vector<double>& y, Span span, double sign) {
  Extreme e;
  for (size_t i = span.first; i <= span.last && i < y.size(); ++i)
    if (std::isnan(e.value) || sign * y[i] > sign * e.value) e = {y[i], s.t[i]};
  return e;
}
Extreme Max(const Series& s, const std::vector<double>& y, Span span) {
  return Largest(s, y, span, 1.0);
}
Extreme Min(const Series& s, const std::vector<double>& y, Span span) {
  return Largest(s, y, span, -1.0);
}

// The first time from which the values stay within the band about the centre to the end of the
// run; NaN when the last one is outside.
double SettledFrom(const Series& s, const std::vector<double>& y, double centre, double band) {
  // Walks back from the end and stops at the first value outside the band. For 5, 1.2, 0.9, 1.0
  // about 1 with a band of 0.15 it stops at 1.2 and returns the time of 0.9. An early value that
  // lies in the band by chance while the series still swings is therefore not taken.
  double from = NAN;
  for (size_t i = y.size(); i-- > 0;) {
    if (std::fabs(y[i] - centre) > band) break;
    from = s.t[i];
  }
  return from;
}

// A value settles at the figure: within half its last digit about it.
double SettledAt(const Series& s, const std::vector<double>& y, const Figure& value) {
  // The centre is the written figure and not the last value of the run, so a series that comes to
  // rest elsewhere gives NaN.
  return SettledFrom(s, y, value.value, value.unit * 0.5);
}

// The mean over both ends of the span, hence the + 1 in the divisor. The span has to lie within
// `y`, since nothing here limits the index.
double Mean(const std::vector<double>& y, Span span) {
  double sum = 0.0;
  for (size_t i = span.first; i <= span.last; ++i) sum += y[i];
  return sum / double(span.last - span.first + 1);
}

// The frequency of an oscillation as the peak of its spectrum over the span: the magnitude of
// the Fourier transform of the values less their mean, scanned at every millihertz up to half
// the sampling rate. The periods from one upward crossing of the mean to the next scatter
// about it where the oscillation grows.
double SpectralPeak(const Series& s, const std::vector<double>& y, Span span) {
  const double mean = Mean(y, span);
  // Half the sampling rate, from the spacing of the span's first two points: a step of 0.01 s
  // gives 50 Hz. The span needs two points and an even grid. The cost is the number of frequencies
  // times the number of points, here about 50000 passes over the span.
  const double nyquist = 0.5 / (s.t[span.first + 1] - s.t[span.first]);
  double peak = NAN, largest = -1.0;
  for (double f = 1e-3; f < nyquist; f += 1e-3) {
    double re = 0.0, im = 0.0;
    for (size_t i = span.first; i <= span.last; ++i) {
      // Without the mean removed, a series that swings about a large constant would show its
      // greatest magnitude at the lowest frequencies scanned and hide the oscillation.
      re += (y[i] - mean) * std::cos(2.0 * kPi * f * s.t[i]);
      im += (y[i] - mean) * std::sin(2.0 * kPi * f * s.t[i]);
    }
    // Squared magnitudes have the same order as magnitudes, so no root is taken. `largest` starts
    // below zero, which lets the first frequency in even for a constant series, and a tie keeps
    // the lower frequency.
    if (re * re + im * im > largest) largest = re * re + im * im, peak = f;
  }
  return peak;
}

// The frequencies from each upward crossing of the mean over the span to the next, each placed
// by linear interpolation between two points.
std::vector<double> SwingFrequencies(const Series& s, const std::vector<double>& y, Span span) {
  const double mean = Mean(y, span);
  std::vector<double> crossings, frequencies;
  // A crossing goes from strictly below the mean to the mean or above, so the difference divided
  // by is always positive. From -1 at 0.10 s to 3 at 0.12 s about a mean of 0, the crossing lies a
  // quarter of the way along, at 0.105 s.
  for (size_t i = span.first; i < span.last; ++i)
    if (y[i] < mean && y[i + 1] >= mean)
      crossings.push_back(s.t[i] + (mean - y[i]) / (y[i + 1] - y[i]) * (s.t[i + 1] - s.t[i]));
  // N crossings give N - 1 frequencies, so fewer than two crossings return an empty list.
  for (size_t k = 1; k < crossings.size(); ++k)
    frequencies.push_back(1.0 / (crossings[k] - crossings[k - 1]));
  return frequencies;
}

// ---- Model data: the start values of a package's model description.

const mdreader::ModelDescription& DescriptionOf(const std::string& unit) {
  // A description is read and parsed once per unit and then served from memory. Inserting into a
  // std::map does not move its other elements, so references handed out earlier stay valid when
  // another unit is added.
  static std::map<std::string, mdreader::ModelDescription> read;
  auto found = read.find(unit);
  if (found == read.end())
    found = read.emplace(unit, mdreader::ParseModelDescription(mdreader::ReadModelDescription(
                                   testmaster::FmuArchivePath(unit))))
                .first;
  return found->second;
}

// The start values of the variables whose names end with the text.
std::vector<double> StartsOf(const std::string& unit, const std::string& ending) {
  std::vector<double> starts;
  for (const mdreader::ScalarVariable& v : DescriptionOf(unit).variables) {
    const std::string name = mdreader::Get(v.attributes, "name");
    const std::string start = mdreader::Get(v.typeAttributes, "start");
    // Variables without a start value are skipped. The length test has to come before the compare,
    // because the subtraction would wrap for a name shorter than the ending.
    if (!start.empty() && name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      starts.push_back(std::stod(start));
  }
  EXPECT_FALSE(starts.empty()) << unit << " has no variable ending in " << ending;
  return starts;
}

void ExpectEveryStart(const std::string& unit, const std::string& ending, const Figure& figure) {
  // Several variables can share an ending, and each of their start values has to equal the one
  // figure the README gives for them.
  for (double start : StartsOf(unit, ending)) ExpectSame(figure, start, unit + " " + ending);
}

// The values a command's run gives the variables whose names end with the text: the command's
// start value where it sets one, the model description's start value otherwise.
std::vector<double> SettingsOf(const MasterRun& run, const std::string& ending) {
  std::vector<double> settings;
  for (const mdreader::ScalarVariable& v : DescriptionOf(UnitOf(run)).variables) {
    const std::string name = mdreader::Get(v.attributes, "name");
    std::string value = mdreader::Get(v.typeAttributes, "start");
    // The command's value replaces the description's before the test for an empty value, so a
    // variable counts even if only the command gives it a start. If a name is set twice, the last
    // setting wins.
    for (const auto& [variable, given] : run.startValues)
      if (variable == name) value = given;
    if (!value.empty() && name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      settings.push_back(std::stod(value));
  }
  EXPECT_FALSE(settings.empty()) << UnitOf(run) << " has no variable ending in " << ending;
  return settings;
}

// ---- The statements.

using CheckFunction = void (*)(const Context&, const Statement&);

// One statement of the README: the runs it needs, the sentence with its placeholders, and the
// comparison. The check is a plain function pointer, so the lambdas capture nothing and get what
// they need from the context and the statement. A null check is allowed: HoldStatements passes
// over it, while its pattern still claims figures.
struct Check {
  Runs runs;
  const char* pattern;
  CheckFunction check;
};

const MasterRun& Command(const Context& c, const std::string& unit) {
  // An empty run to refer to when the README has no such command. The failure is recorded, and
  // StartValue then finds no setting and returns NaN instead of a dangling reference.
  static const MasterRun none;
  const auto found = c.commands.find(unit);
  EXPECT_TRUE(found != c.commands.end() && found->second.count("fmusim"))
      << "no command of " << unit;
  return found == c.commands.end() || !found->second.count("fmusim") ? none
                                                                     : found->second.at("fmusim");
}

// Returns the first setting of that name in the fmusim command, or a failure and NaN. The NaN
// makes the exact comparisons that follow fail too, since it equals nothing.
double StartValue(const Context& c, const std::string& unit, const std::string& name) {
  for (const auto& [variable, value] : Command(c, unit).startValues)
    if (variable == name) return std::stod(value);
  ADD_FAILURE() << "the command of " << unit << " sets no " << name;
  return NAN;
}

// Both masters' runs of a unit: every figure of its paragraph holds in each.
std::vector<std::pair<std::string, const Series*>> MasterRuns(const Context& c,
                                                              const std::string& unit) {
  // The pointers refer to series held in the context, so the list must not outlive it. The name of
  // the master goes along for SCOPED_TRACE, which tells the two runs apart in a failure.
  std::vector<std::pair<std::string, const Series*>> runs;
  const auto found = c.masters.find(unit);
  if (found != c.masters.end())
    for (const auto& [master, series] : found->second) runs.emplace_back(master, &series);
  EXPECT_EQ(runs.size(), 2u) << "the runs of " << unit << " under both masters";
  return runs;
}

// The span of the vehicle run in the gear with the clutch closed.
Span Driving(const Series& v, double gear) {
  // Gear and clutch are compared exactly. A clutch still on its way to 1 is left out, and the
  // first stretch ends as soon as the clutch begins to open for the next shift.
  return FirstRun(v, [&](size_t i) {
    return v["Rydmoor.Gear_position"][i] == gear && v["Rydmoor.Clutch_action"][i] == 1.0;
  });
}

// In a pattern, `{}` stands for a number or number word, `{q}` for a text in double quotes and
// `{b}` for one in backticks; the rest must match the README literally. The check reads the
// captured values by position, so adding or moving a placeholder shifts the indexes it uses. A
// pattern has to fit exactly one place, which is why some begin or end in mid-sentence.
const Check kChecks[] = {
    // ---- Running a package in a master: the runs with the start values of the descriptions.
    {Runs::kDefaults, "`Quellmark` and `Ostrand` give {} throughout",
     [](const Context& c, const Statement& s) {
       // The values are compared exactly, at each point of each output, and the failure names the
       // unit, the output and the time.
       for (const char* unit : {"Quellmark", "Ostrand"})
         for (const auto& [name, values] : c.defaults.at(unit).y)
           for (size_t i = 0; i < values.size(); ++i)
             EXPECT_EQ(values[i], s.figures[0].value)
                 << unit << " " << name << " at t = " << c.defaults.at(unit).t[i];
     }},
    {Runs::kDefaults,
     "flares from its start speed to {} rad/s at {} s, turns backwards to {} rad/s at {} s and "
     "comes to rest: over a run of {} s it stays within {} rad/s of standstill from {} s on and "
     "within {} rad/s from {} s on.",
     [](const Context& c, const Statement& s) {
       const Series& r = c.defaults.at("Torkvale");
       const Extreme top = Max(r, r["Neng"], Whole(r)), bottom = Min(r, r["Neng"], Whole(r));
       ExpectHolds(top.value, s.figures[0], "the highest engine speed");
       ExpectHolds(top.t, s.figures[1], "its time");
       ExpectHolds(bottom.value, s.figures[2], "the lowest engine speed");
       ExpectHolds(bottom.t, s.figures[3], "its time");
       ExpectSame(s.figures[4], r.t.back(), "the run's length");
       // Figures 5 and 7 are bands and each is followed by its time, so k steps by two and reads
       // the pairs (5, 6) and (7, 8).
       for (size_t k = 5; k <= 7; k += 2)
         ExpectHolds(SettledFrom(r, r["Neng"], 0.0, s.figures[k].value), s.figures[k + 1],
                     "the engine within " + s.figures[k].text + " rad/s of standstill");
     }},
    {Runs::kMasters, "write every output at every communication point ({} s) to a CSV file",
     [](const Context& c, const Statement& s) {
       // The sentence speaks of both masters, so the interval is taken from each command the
       // README gives and not from one example.
       for (const auto& [unit, byMaster] : c.commands)
         for (const auto& [master, run] : byMaster)
           ExpectSame(s.figures[0], run.outputInterval, unit + " under " + master);
     }},

    // ---- Rydmoor's schedule.
    {Runs::kSchedule, "Over the first {} s the clutch action rises",
     [](const Context& c, const Statement& s) {
       ExpectSame(s.figures[0], Command(c, "Rydmoor").stopTime, "the stop time of the commands");
     }},
    {Runs::kSchedule,
     "rises from {} to {} over {} s at load {} in {} gear, then the clutch closes with load {};",
     [](const Context& c, const Statement& s) {
       const Series& r = c.schedule;
       // The ramp is the first stretch with the clutch below 1. Its last point is the last one
       // before the clutch closes, which is what ExpectToTheStep compares with the written end of
       // the ramp.
       const Span ramp = FirstRun(r, [&](size_t i) { return r["Clutch_action"][i] < 1.0; });
       ExpectHolds(r["Clutch_action"][ramp.first], s.figures[0], "the clutch at the start");
       ExpectHolds(r["Clutch_action"][ramp.last], s.figures[1], "the clutch at the ramp's end");
       ExpectToTheStep(r, r.t[ramp.last], s.figures[2], "the ramp's end");
       for (size_t i = ramp.first; i <= ramp.last; ++i) {
         ExpectHolds(r["Engine_load"][i], s.figures[3], "the load on the ramp");
         ExpectHolds(r["Gear_position"][i], s.figures[4], "the gear on the ramp");
       }
       // The point just after the ramp has to be fully closed, at exactly 1. A clutch that stopped
       // short of 1 would still belong to the ramp.
       EXPECT_EQ(r["Clutch_action"][ramp.last + 1], 1.0) << "the clutch after the ramp";
       ExpectHolds(r["Engine_load"][ramp.last + 1], s.figures[5], "the load after the ramp");
     }},
    {Runs::kSchedule,
     "the shifts into {} at {} s and into {} at {} s open the clutch for {} s at load {};",
     [](const Context& c, const Statement& s) {
       const Series& r = c.schedule;
       // The two shifts are told in pairs of gear and time: k = 0 reads figures 0 and 1, k = 1
       // reads 2 and 3. Figures 4 and 5, the open time and the load, apply to both.
       for (int k = 0; k < 2; ++k) {
         const double gear = s.figures[2 * k].value;
         const Span in = FirstRun(r, [&](size_t i) { return r["Gear_position"][i] == gear; });
         ExpectToTheStep(r, r.t[in.first - 1], s.figures[2 * k + 1],
                         "the shift into " + s.figures[2 * k].text);
         // Only points from the shift on count. Otherwise a clutch at 0 earlier in the schedule
         // would be found first, and would be found again for the second shift.
         const Span open =
             FirstRun(r, [&](size_t i) { return i >= in.first && r["Clutch_action"][i] == 0.0; });
         EXPECT_EQ(open.first, in.first) << "the clutch opens as the gear changes";
         // The duration runs from the first open point to the first point no longer open. Open at
         // 1.01 to 1.30 s in steps of 0.01, that is 1.31 - 1.01 = 0.30 s; last minus first would
         // be one step short.
         ExpectToTheStep(r, r.t[open.last + 1] - r.t[open.first], s.figures[4], "the clutch open");
         for (size_t i = open.first; i <= open.last; ++i)
           ExpectHolds(r["Engine_load"][i], s.figures[5], "the load while the clutch is open");
       }
     }},
    {Runs::kSchedule,
     "from {} s the steering wheel turns to {} rad and then to {} rad ({} degree either way), held "
     "there from {} s to {} s, and is back at the centre by {} s.",
     [](const Context& c, const Statement& s) {
       const Series& r = c.schedule;
       const std::vector<double>& angle = r["Steering_angle"];
       // Turned: by half the last digit of the angles written.
       const double turned = s.figures[1].unit * 0.5;
       // The left and the right turn are taken as one stretch. This holds while no grid point
       // falls within `turned` of the centre as the wheel crosses over; such a point would end the
       // stretch after the left half, and the smallest angle would no longer be the right one.
       const Span turn = FirstRun(r, [&](size_t i) { return std::fabs(angle[i]) >= turned; });
       ExpectToTheStep(r, r.t[turn.first - 1], s.figures[0], "the start of the turn");
       ExpectBy(r.t[turn.last + 1], s.figures[6], "the wheel back at the centre");
       // After the stretch the wheel has to stay at the centre to the end of the run. The
       // assertion leaves the check at the first point that does not, so one fault is not reported
       // for each later point.
       for (size_t i = turn.last + 1; i < angle.size(); ++i)
         ASSERT_LT(std::fabs(angle[i]), turned) << "t = " << r.t[i];
       const Extreme left = Max(r, angle, turn), right = Min(r, angle, turn);
       ExpectHolds(left.value, s.figures[1], "the wheel to the left");
       ExpectHolds(right.value, s.figures[2], "the wheel to the right");
       EXPECT_LT(left.t, right.t) << "left first";
       ExpectHolds(left.value * 180.0 / kPi, s.figures[3], "to the left in degree");
       // Angles to the right are negative, and the README gives one size for both directions, so
       // the sign is turned before the comparison.
       ExpectHolds(-right.value * 180.0 / kPi, s.figures[3], "to the right in degree");
       // The hold is the stretch where the angle equals its minimum exactly. Points still on their
       // way to it differ, however slightly, and are left out.
       const Span held = FirstRun(r, [&](size_t i) { return angle[i] == right.value; });
       ExpectHolds(r.t[held.first], s.figures[4], "held from");
       ExpectHolds(r.t[held.last], s.figures[5], "held to");
     }},
    {Runs::kSchedule,
     "The whole schedule, {} s, shifts into {} at {} s and into {} at {} s and holds {} gear at "
     "load {} from {} s on; after it the outputs hold their last values.",
     [](const Context& c, const Statement& s) {
       const Series& r = c.schedule;
       ExpectSame(s.figures[0], ScheduleEnd(r), "the schedule's end, as its sources log it");
       // Gear and time come in pairs after the length of the schedule: k = 0 reads figures 1 and
       // 2, k = 1 reads 3 and 4.
       for (int k = 0; k < 2; ++k) {
         const double gear = s.figures[1 + 2 * k].value;
         const Span in = FirstRun(r, [&](size_t i) { return r["Gear_position"][i] == gear; });
         ExpectToTheStep(r, r.t[in.first - 1], s.figures[2 + 2 * k],
                         "the shift into " + s.figures[1 + 2 * k].text);
       }
       EXPECT_EQ(s.figures[5].value, s.figures[3].value) << "the gear held is the last one";
       // Held: the gear, the load and the clutch closed from a point to the end.
       size_t from = r.t.size();
       // Goes back from the end while gear, clutch and load all fit, so `from` ends on the first
       // point of the final hold. The load may differ by half its last written digit; gear and
       // clutch have to be exact.
       while (from > 0 && r["Gear_position"][from - 1] == s.figures[5].value &&
              r["Clutch_action"][from - 1] == 1.0 &&
              std::fabs(r["Engine_load"][from - 1] - s.figures[6].value) <= s.figures[6].unit / 2)
         --from;
       // These two are assertions because the next line reads the point before `from`. The first
       // demands that the run ends in the hold, the second that the hold does not begin with the
       // run.
       ASSERT_LT(from, r.t.size());
       ASSERT_GT(from, 0u);
       ExpectToTheStep(r, r.t[from - 1], s.figures[7], "held from");
     }},

    // ---- Torkvale's example.
    {Runs::kMasters,
     "`Torkvale` in {} gear with the clutch closed at load {}, the propshaft held at {} rad/s (in "
     "the vehicle run's road model, {} km/h)",
     [](const Context& c, const Statement& s) {
       ExpectSame(s.figures[0], StartValue(c, "Torkvale", "Gear_position"), "the gear");
       EXPECT_EQ(StartValue(c, "Torkvale", "Clutch_action"), 1.0) << "the clutch closed";
       ExpectSame(s.figures[1], StartValue(c, "Torkvale", "Engine_load"), "the load");
       const double propshaft = StartValue(c, "Torkvale", "Npropshaft");
       ExpectSame(s.figures[2], propshaft, "the propshaft");
       // The default-built road model supplies the wheel radius and the final drive, so the
       // sentence follows the constants that the vehicle run uses.
       const vehicle::RoadLoad road;
       // Propshaft speed over the final drive is the wheel's speed, times the radius the road
       // speed in m/s, times 3.6 in km/h. With a radius of 0.3 m and a drive of 3, 100 rad/s would
       // be 10 m/s, or 36 km/h. The sign only tells the direction of rotation and is dropped.
       ExpectHolds(std::fabs(propshaft) * road.wheelRadius / road.finalDrive * 3.6, s.figures[3],
                   "the road speed");
     }},
    {Runs::kMasters,
     "`Neng` starts at {} rad/s (the start speed, {} rev/min) and `Nclutch`, the gearbox input, "
     "at {}. Until second gear's synchronizer has coupled, by {} s, `Tqpropshaft` is the "
     "synchronizer's torque, {} N m.",
     [](const Context& c, const Statement& s) {
       for (const auto& [master, r] : MasterRuns(c, "Torkvale")) {
         SCOPED_TRACE(master);
         const Series& run = *r;
         ExpectHolds(run["Neng"][0], s.figures[0], "the engine speed at t = 0");
         // 30 / pi turns rad/s into rev/min: 100 rad/s are about 954.9 rev/min.
         ExpectHolds(run["Neng"][0] * 30.0 / kPi, s.figures[1], "in rev/min");
         ExpectHolds(run["Nclutch"][0], s.figures[2], "the clutch speed at t = 0");
         const std::vector<double>& torque = run["Tqpropshaft"];
         // While the synchronizer slips the torque does not change at all, so equality with the
         // first value marks the plateau. The first point that differs is the time by which it has
         // coupled.
         const Span plateau = FirstRun(run, [&](size_t i) { return torque[i] == torque[0]; });
         ExpectBy(run.t[plateau.last + 1], s.figures[3], "the end of the synchronizer's torque");
         ExpectHolds(torque[0], s.figures[4], "the synchronizer's torque");
         // The torque a synchronizer of the run transmits while it slips, to the figure's digits.
         const std::vector<double> synchronizers =
             SettingsOf(c.commands.at("Torkvale").at(master), "synchronization_torque");
         // The torque at the propshaft has the opposite sign of the setting, so a match is a sum
         // near zero. One fitting synchronizer is enough, since the ending can name several. The
         // settings are those of the same master's command, with its start values applied.
         EXPECT_TRUE(std::any_of(synchronizers.begin(), synchronizers.end(),
                                 [&](double torque0) {
                                   return std::fabs(torque0 + torque[0]) <= 0.5 * s.figures[4].unit;
                                 }))
             << "no synchronizer transmits " << Show(-torque[0]) << " N m";
       }
     }},
    {Runs::kMasters,
     "run up to second gear's {} times the propshaft speed, {} rad/s: `Neng` overshoots to {} "
     "rad/s at {} s and `Tqpropshaft` peaks at {} N m at {} s.",
     [](const Context& c, const Statement& s) {
       const double propshaft = std::fabs(StartValue(c, "Torkvale", "Npropshaft"));
       for (const auto& [master, r] : MasterRuns(c, "Torkvale")) {
         SCOPED_TRACE(master);
         const Series& run = *r;
         // The gear's ratio: the clutch's mean speed over the last second.
         const Span last = {IndexAt(run, run.t.back() - 1.0), run.t.size() - 1};
         ExpectHolds(Mean(run["Nclutch"], last) / propshaft, s.figures[0], "the ratio");
         ExpectHolds(Mean(run["Nclutch"], last), s.figures[1], "the mean clutch speed");
         const Extreme engine = Max(run, run["Neng"], Whole(run));
         ExpectHolds(engine.value, s.figures[2], "the engine's overshoot");
         ExpectHolds(engine.t, s.figures[3], "its time");
         const Extreme torque = Max(run, run["Tqpropshaft"], Whole(run));
         ExpectHolds(torque.value, s.figures[4], "the torque's peak");
         ExpectHolds(torque.t, s.figures[5], "its time");
       }
     }},
    {Runs::kMasters,
     "The driveline then rings and slowly settles: over the last {} s the speeds swing between {} "
     "and {} rad/s and `Tqpropshaft` between {} and {} N m.",
     [](const Context& c, const Statement& s) {
       for (const auto& [master, r] : MasterRuns(c, "Torkvale")) {
         SCOPED_TRACE(master);
         const Series& run = *r;
         const Span last = {IndexAt(run, run.t.back() - s.figures[0].value), run.t.size() - 1};
         // The README gives one range for both speeds, so its low end is the lower of the two
         // minima and its high end the higher of the two maxima.
         const double low =
             std::min(Min(run, run["Neng"], last).value, Min(run, run["Nclutch"], last).value);
         const double high =
             std::max(Max(run, run["Neng"], last).value, Max(run, run["Nclutch"], last).value);
         ExpectHolds(low, s.figures[1], "the lowest speed");
         ExpectHolds(high, s.figures[2], "the highest speed");
         ExpectHolds(Min(run, run["Tqpropshaft"], last).value, s.figures[3], "the lowest torque");
         ExpectHolds(Max(run, run["Tqpropshaft"], last).value, s.figures[4], "the highest torque");
         // Settling: the torque's swing shrinks from one such span to the next.
         double previous = 0.0;
         // Goes backwards in adjoining spans of the same length. If the last is {900, 1000}, the
         // next is {799, 899}. The loop condition keeps the start of a span above index 0, so the
         // unsigned subtraction cannot wrap.
         for (size_t end = run.t.size() - 1; end > last.last - last.first + 1;) {
           const Span span{end - (last.last - last.first), end};
           // Spans that reach into the first half second are left out, so the settling is judged
           // on the ringing after the start.
           if (run.t[span.first] < 0.5) break;
           const double swing =
               Max(run, run["Tqpropshaft"], span).value - Min(run, run["Tqpropshaft"], span).value;
           // Since the walk goes back in time, each span has to swing more than the one checked
           // before it. `previous` begins at 0, so the last span has to swing as well.
           EXPECT_LT(previous, swing) << "the swing before t = " << run.t[span.last];
           previous = swing;
           end = span.first - 1;
         }
       }
     }},

    // ---- Quellmark's example.
    {Runs::kMasters,
     "`Quellmark` with the wheel turned to {} rad against a rack force of {} N: the wheel's jump "
     "from {} to {} rad at the start makes `steerTorque` swing about its final value from one "
     "communication point to the next ({} N m at t = {}, {} N m at {} s), within {} N m of it by "
     "{} s, the steering wheel's filter ringing at the natural frequency that its model description's "
     "coefficients give it, {} Hz, and the rack overshoot to {} m; by "
     "{} s the rack rests at {} m, and by {} s `steerTorque` at {} N m, the torque that holds it "
     "there against the {} N.",
     [](const Context& c, const Statement& s) {
       const std::vector<Figure>& f = s.figures;
       ExpectSame(f[0], StartValue(c, "Quellmark", "steerAngle"), "the wheel's angle");
       ExpectSame(f[1], StartValue(c, "Quellmark", "rackForce"), "the rack force");
       ExpectEveryStart("Quellmark", "steerAngle", f[2]);
       ExpectSame(f[3], StartValue(c, "Quellmark", "steerAngle"), "the wheel's angle");
       // The sentence ends with the force that the torque holds against, which is the command's
       // rack force with its sign turned; figure 1 is the same force as the command gives it.
       ExpectSame(f[16], -StartValue(c, "Quellmark", "rackForce"), "the rack force held");
       // The filter 1 / (1 + B2 s + B3 s^2) of the wheel's angle.
       ExpectHolds(1.0 / (2.0 * kPi * std::sqrt(StartsOf("Quellmark", "gs1.B[3]").at(0))), f[10],
                   "the filter's frequency");
       for (const auto& [master, r] : MasterRuns(c, "Quellmark")) {
         SCOPED_TRACE(master);
         const Series& run = *r;
         const std::vector<double>& torque = run["steerTorque"];
         const std::vector<double>& rack = run["rackPosition"];
         // In this sentence the torque stands before its time, so figure 4 is read at the time of
         // figure 5 and figure 6 at that of figure 7.
         ExpectHolds(torque[IndexAt(run, f[5].value)], f[4], "the torque at t = " + f[5].text);
         ExpectHolds(torque[IndexAt(run, f[7].value)], f[6], "the torque at t = " + f[7].text);
         // From one point to the next: the first swings alternate about the final value.
         const double final = torque.back();
         // A negative product means that two neighbouring points lie on opposite sides of the
         // final value. The 1e-9 keeps the point at the written time in the loop when its grid
         // time is a rounding error above it.
         for (size_t i = 1; run.t[i] <= f[9].value + 1e-9; ++i)
           EXPECT_LT((torque[i] - final) * (torque[i - 1] - final), 0.0) << "t = " << run.t[i];
         // Within the band by the time, and the band the least one of its last digit.
         const double from = SettledFrom(run, torque, final, f[8].value);
         ExpectBy(from, f[9], "the torque within " + f[8].text + " N m of its final value");
         double widest = 0.0;
         for (size_t i = IndexAt(run, from); i < torque.size(); ++i)
           widest = std::max(widest, std::fabs(torque[i] - final));
         // ExpectBy serves here for a width instead of a time. For a band written as 0.05 the
         // widest swing has to lie above 0.04 and at most at 0.05, so a band much wider than
         // needed fails.
         ExpectBy(widest, f[8], "the widest swing from then on");
         ExpectHolds(Max(run, rack, Whole(run)).value, f[11], "the rack's overshoot");
         // The time stands before the value in the sentence, so figure 12 is the time for the
         // position in figure 13, and 14 the time for the torque in 15.
         ExpectBy(SettledAt(run, rack, f[13]), f[12], "the rack at rest at " + f[13].text);
         ExpectBy(SettledAt(run, torque, f[15]), f[14], "the torque at " + f[15].text);
       }
     }},
    {Runs::kMasters,
     "FMPy passes the model description's default tolerance, {}, to `fmi2SetupExperiment`, and "
     "`Quellmark` takes it for its absolute tolerance too ({} otherwise): its outputs under FMPy "
     "differ from those under fmusim by up to about {} % (the largest difference of an output at "
     "a communication point, against the larger of the two values).",
     [](const Context& c, const Statement& s) {
       const mdreader::ModelDescription& md = DescriptionOf("Quellmark");
       // A description without a default tolerance yields the text "nan", which stod turns into a
       // NaN. The exact comparison then fails instead of stod throwing on an empty text.
       ExpectSame(s.figures[0], std::stod(mdreader::Get(md.defaultExperiment, "tolerance", "nan")),
                  "the default experiment's tolerance");
       ExpectEveryStart("Quellmark", "solver.absTol", s.figures[1]);
       ExpectAbsoluteToleranceFollowsTheExperiment("Quellmark", s.figures[0].value,
                                                   s.figures[1].value);
       const auto& runs = c.masters.at("Quellmark");
       double apart = 0.0;
       for (const auto& [name, a] : runs.at("fmusim").y) {
         const std::vector<double>& b = runs.at("FMPy")[name];
         // Equal values are passed over, which also avoids 0 / 0 where both outputs are zero.
         // Otherwise the difference is divided by the larger magnitude: 1 against 1.02 gives about
         // 0.0196. Index i is read in both series, so the two runs have to share the same points.
         for (size_t i = 0; i < a.size(); ++i)
           if (a[i] != b[i])
             apart = std::max(apart,
                              std::fabs(a[i] - b[i]) / std::max(std::fabs(a[i]), std::fabs(b[i])));
       }
       // Its last digits follow the C library's mathematical functions, which differ by
       // processor (with FMA and without), so the README gives a figure of one digit.
       ExpectHolds(100.0 * apart, s.figures[2], "the largest difference in percent");
     }},

    // ---- Ostrand's example.
    {Runs::kMasters,
     "`Ostrand` with `U0` = {} and `U1` = `U2` = {}: `Y1` and `Y2` start at {} (the controllers' "
     "proportional gain {} on {}), jump to {} at {} s and fall to {} at {} s, both above their "
     "final value; from there they swing about it from one communication point to the next, to {} "
     "at {} s and {} at {} s, and settle at {} by {} s, `Y0` at {}.",
     [](const Context& c, const Statement& s) {
       const std::vector<Figure>& f = s.figures;
       ExpectSame(f[0], StartValue(c, "Ostrand", "U0"), "U0");
       ExpectSame(f[1], StartValue(c, "Ostrand", "U1"), "U1");
       ExpectSame(f[1], StartValue(c, "Ostrand", "U2"), "U2");
       // The figure that the gain acts on is the command's U1 with its sign turned. It is also the
       // divisor for the gain below.
       ExpectSame(f[4], -StartValue(c, "Ostrand", "U1"), "the controllers' input");
       for (const auto& [master, r] : MasterRuns(c, "Ostrand")) {
         SCOPED_TRACE(master);
         const Series& run = *r;
         for (const char* name : {"Y1", "Y2"}) {
           SCOPED_TRACE(name);
           const std::vector<double>& y = run[name];
           ExpectHolds(y[0], f[2], "the start");
           ExpectHolds(y[0] / f[4].value, f[3], "the gain");
           // The values at the points named and what the README makes them: the jump the largest
           // value after the start, at the first point, the fall at the next, both above the final
           // value; then the deepest swing and the largest after the fall.
           const Span after{1, y.size() - 1};
           const size_t jump = IndexAt(run, f[6].value), fall = IndexAt(run, f[8].value);
           const size_t deepest = IndexAt(run, f[10].value), next = IndexAt(run, f[12].value);
           const double final = y.back();
           EXPECT_EQ(jump, 1u) << "the jump at the first point after the start";
           EXPECT_EQ(fall, jump + 1) << "the fall at the point after the jump";
           ExpectHolds(y[jump], f[5], "the jump");
           EXPECT_EQ(Max(run, y, after).t, run.t[jump]) << "the jump the largest value";
           ExpectHolds(y[fall], f[7], "the fall");
           EXPECT_LT(y[fall], y[jump]) << "a fall";
           EXPECT_GT(y[jump], final) << "the jump above the final value";
           EXPECT_GT(y[fall], final) << "the fall above the final value";
           ExpectHolds(y[deepest], f[9], "the deepest swing");
           EXPECT_EQ(Min(run, y, after).t, run.t[deepest]) << "the deepest";
           ExpectHolds(y[next], f[11], "the largest swing after the fall");
           // The search begins after the fall; otherwise the jump, the largest value of the run
           // after the start, would be found again.
           EXPECT_EQ(Max(run, y, {fall + 1, y.size() - 1}).t, run.t[next]) << "the largest";
           // From the fall, the swings alternate about the final value.
           for (size_t i = fall + 1; i <= next; ++i)
             EXPECT_LT((y[i] - final) * (y[i - 1] - final), 0.0) << "t = " << run.t[i];
           ExpectBy(SettledAt(run, y, f[13]), f[14], "settled at " + f[13].text);
         }
         ExpectHolds(run["Y0"].back(), f[15], "Y0 at the end");
         // Y0 has no settling time of its own in the README. It may be at rest earlier than Y1 and
         // Y2, so only the upper limit is tested and not ExpectBy's lower one. A NaN from a Y0
         // that never settles fails as well.
         EXPECT_LE(SettledAt(run, run["Y0"], f[15]), f[14].value + 1e-9) << "Y0 settled";
       }
     }},

    // ---- The four units together.
    {Runs::kVehicle, "(`tests/vehicle/vehicle_cosim.h`) runs the {} packages through",
     [](const Context& c, const Statement& s) {
       // The units are counted by the part of the column name before the dot:
       // "Rydmoor.Gear_position" counts for Rydmoor. Columns without a dot and those of the road
       // model belong to no unit.
       std::set<std::string> units;
       for (const auto& [column, values] : c.vehicle.y)
         if (column.find('.') != std::string::npos && column.rfind("road.", 0) != 0)
           units.insert(column.substr(0, column.find('.')));
       ExpectSame(s.figures[0], double(units.size()), "the units of vehicle.csv's columns");
     }},
    {Runs::kVehicle,
     "at a communication step of {} s from t = {}, and writes one row per communication point",
     [](const Context& c, const Statement& s) {
       const Series& v = c.vehicle;
       ExpectSame(s.figures[1], v.t.at(0), "the first row");
       // The differences of grid times carry rounding, so they are held to the figure's digits.
       // The setting itself, further down, has to be equal.
       for (size_t i = 1; i < v.t.size(); ++i)
         ExpectHolds(v.t[i] - v.t[i - 1], s.figures[0], "the step at t = " + Show(v.t[i]));
       ExpectSame(s.figures[0], vehicle::RunOptions{}.step, "vehicle_run's step");
     }},
    {Runs::kSchedule,
     "Without `--stop-time` it runs {} s, the whole driving schedule and {} s beyond;",
     [](const Context& c, const Statement& s) {
       ExpectSame(s.figures[0], vehicle::RunOptions{}.endTime, "vehicle_run's stop time");
       // Derived from the two ends rather than restated, so a change of the stop time or of the
       // schedule makes this figure fail.
       ExpectSame(s.figures[1], s.figures[0].value - ScheduleEnd(c.schedule), "beyond the end");
     }},
    {Runs::kNone,
     "(a last step shorter than `Torkvale`'s fixed step, {} s, is refused with its warning, and "
     "the run exits with {})",
     [](const Context&, const Statement& s) {
       // A stop time two fifths of a fixed step past a point of the grid.
       const std::string stop = Show(0.01 + 0.4 * s.figures[0].value);
       const std::string file = ProcessTempPath("readme-short-last-step", ".csv");
       const int status =
           std::system((std::string(PROJECT_BUILD) + "/tests/vehicle_run --stop-time " + stop +
                        " " + file + " > /dev/null 2>&1")
                           .c_str());
       // system returns a wait status, not the exit code. WEXITSTATUS has a meaning only after
       // WIFEXITED has said that the process ended by itself.
       ASSERT_TRUE(WIFEXITED(status)) << "vehicle_run --stop-time " << stop;
       ExpectSame(s.figures[1], WEXITSTATUS(status), "vehicle_run's exit status");
       std::remove(file.c_str());
       vehicle::RunOptions options;
       // Parsed from the same text that went to the command line, so this run in the test's
       // process gets the stop time exactly as the program did.
       options.endTime = std::stod(stop);
       const vehicle::RunResult r = vehicle::RunVehicle(options);
       EXPECT_FALSE(r.ok);
       // The fixed step as the warning gives it.
       const std::string warned = "is shorter than the fixed step (";
       // The number is read from behind the opening parenthesis, and strtod stops at the first
       // character that does not belong to it. The assertion comes first because adding to npos
       // would point outside the message.
       const size_t at = r.failure.find(warned);
       ASSERT_NE(at, std::string::npos) << r.failure;
       ExpectHolds(std::strtod(r.failure.c_str() + at + warned.size(), nullptr), s.figures[0],
                   "Torkvale's fixed step");
     }},
    {Runs::kNone,
     "is refused before any unit is loaded with a line that names the argument and why, then the "
     "usage, and exit status {}; {b} gives {q}.",
     [](const Context&, const Statement& s) {
       const std::string printed = ProcessTempPath("readme-refused", ".txt");
       const std::string file = ProcessTempPath("readme-refused", ".csv");
       // The arguments are the README's own, taken from the backticks. Standard error goes into
       // the same file as standard output, so the refusal is found on whichever stream it is
       // written to.
       const int status = std::system((std::string(PROJECT_BUILD) + "/tests/vehicle_run " +
                                       s.quotes[0] + " " + file + " > " + printed + " 2>&1")
                                          .c_str());
       ASSERT_TRUE(WIFEXITED(status)) << s.quotes[0];
       ExpectSame(s.figures[0], WEXITSTATUS(status), "vehicle_run's exit status");
       const std::vector<std::string> lines = Lines(ReadFile(printed));
       std::remove(printed.c_str());
       // Exactly two lines are expected, the reason and then the usage. The assertion stops the
       // check before either is indexed when the count differs.
       ASSERT_EQ(lines.size(), 2u);
       EXPECT_EQ(lines[0], s.quotes[1]);
       EXPECT_TRUE(StartsWith(lines[1], "usage: ")) << lines[1];
       EXPECT_FALSE(fs::exists(file)) << "no unit loaded, no file written";
     }},
    {Runs::kNone,
     "A vehicle of {} kg on wheels of {} m behind a final drive of {} is driven by `Tqpropshaft` "
     "× {} / {} against rolling resistance ({}) and air drag ({} m² at {} kg/m³); its speed v "
     "gives `Npropshaft` = -v / {} × {} rad/s. The tyres pull the rack back to the centre: "
     "`rackForce` = {} N/m × `rackPosition` - {} N s/m × the rack's speed over the last step.",
     [](const Context&, const Statement& s) {
       const vehicle::RoadLoad road;
       // Listed in the order of the sentence, which names the wheel radius and the final drive
       // three times each. The stiffness is turned in sign because the README writes it with its
       // minus. The damping keeps its sign, since the minus before it stands apart from the number
       // and is not captured.
       const double model[] = {road.mass,       road.wheelRadius,        road.finalDrive,
                               road.finalDrive, road.wheelRadius,        road.rollingResistance,
                               road.dragArea,   road.airDensity,         road.wheelRadius,
                               road.finalDrive, -road.aligningStiffness, road.aligningDamping};
       for (size_t k = 0; k < std::size(model); ++k)
         ExpectSame(s.figures[k], model[k], "the road model's figure " + std::to_string(k + 1));
     }},
    {Runs::kVehicle,
     "Over {} s the vehicle launches in {} gear, shifts into {} and {} and reaches {} m/s.",
     [](const Context& c, const Statement& s) {
       const Series& v = c.vehicle;
       const std::vector<std::string> words = Words(c.vehicleCommand);
       const auto stop = std::find(words.begin(), words.end(), "--stop-time");
       ASSERT_NE(stop + 1, words.end());
       ExpectSame(s.figures[0], std::stod(*(stop + 1)), "the command's stop time");
       std::vector<double> gears;
       // Keeps a gear only when it differs from the one before, so 1, 1, 2, 2, 3 becomes 1, 2, 3.
       // A gear engaged again later would appear twice and fail the count of three.
       for (double gear : v["Rydmoor.Gear_position"])
         if (gears.empty() || gears.back() != gear) gears.push_back(gear);
       ASSERT_EQ(gears.size(), 3u);
       for (size_t k = 0; k < 3; ++k) ExpectSame(s.figures[1 + k], gears[k], "a gear of the run");
       ExpectHolds(Max(v, v["road.speed"], Whole(v)).value, s.figures[4], "the highest speed");
     }},
    {Runs::kVehicle,
     "in {} gear the ratio of `Nclutch` to the propshaft's speed swings between {} and {} about "
     "its median, {}.",
     [](const Context& c, const Statement& s) {
       const Series& v = c.vehicle;
       const Span drive = Driving(v, s.figures[0].value);
       std::vector<double> ratios;
       // The propshaft turns with a negative sign when the vehicle moves forward, so its magnitude
       // is used for the ratio.
       for (size_t i = drive.first; i <= drive.last; ++i)
         ratios.push_back(v["Torkvale.Nclutch"][i] / std::fabs(v["road.Npropshaft"][i]));
       std::sort(ratios.begin(), ratios.end());
       ExpectHolds(ratios.front(), s.figures[1], "the least ratio");
       ExpectHolds(ratios.back(), s.figures[2], "the largest ratio");
       // After sorting, the middle element is the median. For an even count it is the upper of the
       // two middle ones: with 4 ratios, index 2.
       ExpectHolds(ratios[ratios.size() / 2], s.figures[3], "the median ratio");
     }},
    {Runs::kVehicle,
     "The clutch closes at {} s with the engine near stall, at {} rad/s, and the driveline's "
     "first torsional mode, through the clutch's torsion damper (its model description's damping "
     "ratio of {}) and first gear's synchronizer (its model description's damper rating of {} N m "
     "per rev/min once coupled), is damped less than "
     "the engine feeds it, whose torque at load {} rises with its speed: the oscillation, at {} "
     "Hz (the peak of the spectrum of the engine's speed in first gear; from one upward crossing "
     "of its mean to the next, single swings run at {} to {} Hz), grows until the shift at {} s "
     "opens the clutch, `Tqpropshaft` reaching {} and {} N m, `Neng` and `Nclutch` turning backwards down to {} rad/s and the vehicle's speed, which the "
     "road model takes from the propshaft without tyre slip, swinging between {} and {} m/s.",
     [](const Context& c, const Statement& s) {
       const std::vector<Figure>& f = s.figures;
       const Series& v = c.vehicle;
       const Span drive = Driving(v, 1.0);
       // `drive.first` is the first point with the clutch at 1, so the one before it is the last
       // point before the change, for which both the time and the engine speed are compared.
       ExpectToTheStep(v, v.t[drive.first - 1], f[0], "the clutch closed");
       ExpectHolds(v["Torkvale.Neng"][drive.first - 1], f[1], "the engine's speed then");
       // The two dampers of the clutch share one damping ratio in the README, so both are held to
       // the same figure.
       ExpectEveryStart("Torkvale", "Z_damper_1__POWERTRAIN_KORVIN_Model_1", f[2]);
       ExpectEveryStart("Torkvale", "Z_damper_2__POWERTRAIN_KORVIN_Model_1", f[2]);
       ExpectEveryStart("Torkvale", "damper_rating_when_coupled", f[3]);
       for (size_t i = drive.first; i <= drive.last; ++i)
         ExpectHolds(v["Rydmoor.Engine_load"][i], f[4], "the load in first gear");
       ExpectHolds(SpectralPeak(v, v["Torkvale.Neng"], drive), f[5], "the spectrum's peak");
       const std::vector<double> swings = SwingFrequencies(v, v["Torkvale.Neng"], drive);
       // Three frequencies mean at least four upward crossings. The assertion also keeps
       // min_element and max_element from being dereferenced on an empty list.
       ASSERT_GT(swings.size(), 2u);
       ExpectHolds(*std::min_element(swings.begin(), swings.end()), f[6], "the slowest swing");
       ExpectHolds(*std::max_element(swings.begin(), swings.end()), f[7], "the fastest swing");
       // Growing: the torque's swing over the last fifth of the span against the first.
       const size_t fifth = (drive.last - drive.first) / 5;
       const auto swing = [&](Span span) {
         return Max(v, v["Torkvale.Tqpropshaft"], span).value -
                Min(v, v["Torkvale.Tqpropshaft"], span).value;
       };
       // Growing is taken as a swing of torque at least twice as wide in the last fifth of the
       // span as in the first, so that a slight drift does not pass for growth.
       EXPECT_GT(swing({drive.last - fifth, drive.last}),
                 2.0 * swing({drive.first, drive.first + fifth}));
       ExpectToTheStep(v, v.t[drive.last], f[8], "the shift");
       EXPECT_EQ(v["Rydmoor.Clutch_action"][drive.last + 1], 0.0) << "the shift opens the clutch";
       ExpectHolds(Min(v, v["Torkvale.Tqpropshaft"], drive).value, f[9], "the least torque");
       ExpectHolds(Max(v, v["Torkvale.Tqpropshaft"], drive).value, f[10], "the largest torque");
       ExpectHolds(Min(v, v["Torkvale.Neng"], drive).value, f[11], "the engine backwards");
       // The README gives one speed for both, so the lowest engine speed and the lowest clutch
       // speed each have to round to the same figure.
       ExpectHolds(Min(v, v["Torkvale.Nclutch"], drive).value, f[11], "the clutch backwards");
       ExpectHolds(Min(v, v["road.speed"], drive).value, f[12], "the least speed");
       ExpectHolds(Max(v, v["road.speed"], drive).value, f[13], "the largest speed");
     }},
    {Runs::kVehicle,
     "The steering turn between {} s and {} s moves the rack to {} m against up to {} N m at the "
     "wheel (with a jerk of up to {} N m where the turn starts and ends).",
     [](const Context& c, const Statement& s) {
       const std::vector<Figure>& f = s.figures;
       const Series& v = c.vehicle;
       const std::vector<double>& angle = v["Rydmoor.Steering_angle"];
       // The angle that counts as turned is fixed here, because this sentence gives no angle whose
       // last digit could set it.
       const Span turn = FirstRun(v, [&](size_t i) { return std::fabs(angle[i]) >= 5e-4; });
       ExpectToTheStep(v, v.t[turn.first - 1], f[0], "the start of the turn");
       ExpectBy(v.t[turn.last + 1], f[1], "the wheel back at the centre");
       // The figure has to be written with ±, since it stands for both sides. Its value is the
       // magnitude, so the smallest rack position is compared with its sign turned.
       EXPECT_TRUE(f[2].plusMinus) << "either way";
       const std::vector<double>& rack = v["Quellmark.rackPosition"];
       ExpectHolds(Max(v, rack, Whole(v)).value, f[2], "the rack to the left");
       ExpectHolds(-Min(v, rack, Whole(v)).value, f[2], "the rack to the right");
       // The turn proper: the wheel half a radian or more from the centre, away from the jerks.
       double held = 0.0, jerk = 0.0;
       for (size_t i = 0; i < angle.size(); ++i) {
         const double torque = std::fabs(v["Quellmark.steerTorque"][i]);
         // The jerk is the largest torque of the whole run, the other one only that of points half
         // a radian or more from the centre. The two figures differ only if the peak falls near
         // the centre.
         jerk = std::max(jerk, torque);
         if (std::fabs(angle[i]) >= 0.5) held = std::max(held, torque);
       }
       ExpectHolds(held, f[3], "the torque at the wheel");
       ExpectHolds(jerk, f[4], "the jerk");
     }},

    // ---- What the units log.
    {Runs::kLogs,
     "warn at every `fmi2Instantiate`, whether logging is on or not, when the environment "
     "variable `KOR` is not defined: {q} (from `Rydmoor` {q})",
     [](const Context&, const Statement& s) { ExpectKorWarning(s.quotes[0], s.quotes[1]); }},
    {Runs::kLogs,
     "`Torkvale` logs {} model warnings (category {q}, status warning) with the start values of "
     "its model description, whatever its logging:",
     [](const Context&, const Statement& s) {
       for (bool logging : {false, true}) {
         SCOPED_TRACE(logging ? "logging on" : "logging off");
         const std::vector<testmaster::LogRecord> log = StartLog("Torkvale", logging, {});
         size_t count = 0;
         // Adds 1 for a record that fits in both category and status. The same count is demanded
         // with logging off and on, which is what "whatever its logging" claims.
         for (const testmaster::LogRecord& record : log)
           count += record.category == s.quotes[0] && record.status == fmi2Warning;
         ExpectSame(s.figures[0], double(count), "the model warnings");
       }
     }},
    {Runs::kLogs, "- {q}, {q} and {q}: the engine's gas mixture",
     [](const Context&, const Statement& s) { ExpectLoggedAtStart("Torkvale", s.quotes); }},
    {Runs::kLogs, "- {q}, {q} and {q}: the engine definition counts",
     [](const Context&, const Statement& s) { ExpectLoggedAtStart("Torkvale", s.quotes); }},
    {Runs::kLogs,
     "- {q}, {q}, {q} and {q}: the throttle opens to `Engine_load` × {} degree, and below a load "
     "of {}/{} = {} that lies under the plate's stop at {} degree, where the throttle is closed:",
     [](const Context&, const Statement& s) {
       const std::vector<Figure>& f = s.figures;
       ExpectLoggedAtStart("Torkvale", s.quotes);
       // The sentence names the full opening and the stop twice, once as such and once in the
       // fraction. The two mentions have to agree before the quotient is compared.
       ExpectSame(f[0], f[2].value, "the full opening");
       ExpectSame(f[1], f[4].value, "the stop");
       ExpectHolds(f[1].value / f[2].value, f[3], "the load at the stop");
       // The limit lies at the stop: just under it the throttle is held there, just over not.
       const double limit = f[1].value / f[2].value;
       // The unit is started a thousandth below and a thousandth above the limit. The first quoted
       // message has to appear for the first load and stay away for the second, so the limit is
       // tested from both sides.
       for (double load : {limit * (1.0 - 1e-3), limit * (1.0 + 1e-3)}) {
         bool limited = false;
         for (const testmaster::LogRecord& record :
              StartLog("Torkvale", false, {{"Engine_load", load}}))
           limited = limited || record.message.find(s.quotes[0]) != std::string::npos;
         EXPECT_EQ(limited, load < limit) << "at load " << load;
       }
     }},
    {Runs::kLogs, "with the default load {} the throttle stays shut, and the engine stops.",
     [](const Context&, const Statement& s) {
       ExpectEveryStart("Torkvale", "Engine_load", s.figures[0]);
     }},
    {Runs::kSchedule,
     "`Rydmoor`'s schedule is defined up to {} s: a run beyond that warns {} for each of its "
     "gear, load and clutch sources, whose outputs hold their last values. The gear's source logs "
     "{q}, {q}, {q} and {q}; the load's and the clutch's each log {q} and {q}, then the load's {q} "
     "and {q}, the clutch's {q} and {q}.",
     [](const Context& c, const Statement& s) {
       ExpectSame(s.figures[0], ScheduleEnd(c.schedule), "the schedule's end");
       EXPECT_EQ(s.figures[1].value, 1.0) << "once";
       const std::vector<std::string>& q = s.quotes;
       // Each source's messages come together: the gear's four, then the load's and then the
       // clutch's. The last two share their first two texts, so q[4] and q[5] appear twice and ten
       // quotes make twelve messages. The comparison covers order and number too.
       const std::vector<std::string> expected = {q[0], q[1], q[2], q[3], q[4], q[5],
                                                  q[6], q[7], q[4], q[5], q[8], q[9]};
       EXPECT_EQ(ModelMessages(c.schedule.log), expected);
     }},
    {Runs::kLogs,
     "`Quellmark`, with logging on, warns {} that it lowers the tolerance of its implicit "
     "equation blocks below the integrator's tolerances ({q}).",
     [](const Context& c, const Statement& s) {
       for (const char* master : {"fmusim", "FMPy"}) {
         SCOPED_TRACE(master);
         // Declared inside the loop, so the second master's count starts from an empty log.
         Series run;
         ReplayOptions options;
         options.loggingOn = true;
         RunAsTheMaster(c.commands.at("Quellmark").at(master), options, &run);
         size_t count = 0;
         for (const testmaster::LogRecord& record : run.log)
           count += record.message.find(s.quotes[0]) != std::string::npos;
         ExpectSame(s.figures[0], double(count), "the warnings");
       }
     }},

    // ---- The files the units read.
    {Runs::kFiles,
     "Of the names under {q} that the units register, {} in `Torkvale` (the units table {q} and "
     "{} gas-property and gear files that its model does not use) and the units table alone in "
     "`Rydmoor`, their models read none: `KOR` silences the warning and changes nothing else, "
     "whatever folder it names.",
     [](const Context& c, const Statement& s) {
       const std::vector<std::string> names = TorkvaleKorNames();
       ExpectSame(s.figures[1], double(names.size()), "the data files under $KOR/");
       // The README's first number includes the units table, which is not among the names listed
       // here, hence the + 1.
       ExpectSame(s.figures[0], double(names.size() + 1), "with the units table");
       EXPECT_EQ(s.quotes[1], s.quotes[0] + "KOR.units");
       ExpectKorChangesNothing(c, s.quotes[0], names, s.quotes[1]);
     }},
    {Runs::kFiles,
     "`Torkvale` reads {} data files, {q}, {q}, {q}, {q}, {q} and {q}, each looked for first "
     "under the working directory of the master's process, then under the package's resources "
     "folder (which the package leaves empty), and only then taken from memory. A stray file of "
     "one of these names in either place is read instead of the model's own: one that does not "
     "hold what the model expects stops the run in `fmi2ExitInitializationMode` (for {q}, {q} and "
     "{q}), one that does changes the outputs without a word.",
     [](const Context& c, const Statement& s) {
       // The first six quotes are the data files and the last three are those named for stopping
       // the run. Quote 6 is passed apart from 7 and 8, so the order in the sentence matters.
       const std::vector<std::string> files(s.quotes.begin(), s.quotes.begin() + 6);
       ExpectSame(s.figures[0], double(files.size()), "the data files");
       ExpectStrayFilesAreRead(c, files, s.quotes[6], {s.quotes[7], s.quotes[8]});
     }},
    {Runs::kFiles,
     "Each of the two reads its own list of the variables for a results file, which it does not "
     "write, in the resources folder where there is one: `Rydmoor` {q} and `Torkvale` {q}, neither "
     "the other's; such a file changes nothing.",
     [](const Context& c, const Statement& s) {
       ExpectSavedVariableListsChangeNothing(c, s.quotes);
     }},

    // ---- The suite.
    {Runs::kTestSuite,
     "CTest lists {} tests as {q}, which the suite does not run by themselves. {} are the child's "
     "side of tests that run their own program again in a fresh process and start them there, "
     "with what they need in the environment: {b}, {b}, {b}, {b}, {b} and {b}. {} are wider "
     "forms of runs and sweeps that the suite runs in part, too long for it: {b} ({b} alone from "
     "rest under small rack forces that change sign at every step, each of the suite's cases for "
     "the whole run), {b} (the vehicle at the suite's coarser communication steps over the whole "
     "schedule) and {b} (every byte",
     [](const Context&, const Statement& s) {
       const std::vector<std::string> listed = DisabledTests();
       EXPECT_EQ(s.quotes[0], "Not Run (Disabled)");
       // Quote 0 is CTest's label for disabled tests; the rest are test names except for one unit
       // name in backticks. Compared as sets, a test missing from the README fails just as one
       // that no longer exists does.
       std::set<std::string> named(s.quotes.begin() + 1, s.quotes.end());
       EXPECT_EQ(named.erase("Quellmark"), 1u);  // the unit the first of the runs steps
       EXPECT_EQ(named, std::set<std::string>(listed.begin(), listed.end()));
       ExpectSame(s.figures[0], double(listed.size()), "the tests CTest lists as disabled");
       const auto children = std::count_if(listed.begin(), listed.end(), [](const std::string& t) {
         return t.find("Child.") != std::string::npos;
       });
       ExpectSame(s.figures[1], double(children), "the children named");
       ExpectSame(s.figures[2], double(listed.size()) - double(children), "the sweeps named");
       // The README names the children first, so quotes 1 up to their number have to be child
       // tests. The second condition keeps the index in range when the README names fewer.
       for (size_t k = 1; k <= size_t(children) && k < s.quotes.size(); ++k)
         EXPECT_NE(s.quotes[k].find("Child."), std::string::npos) << s.quotes[k];
     }},
    {Runs::kTestSuite,
     "Each runs with its program and Google Test's flag for disabled tests, for example {b}, "
     "which takes a share i of n with {b}.",
     [](const Context&, const Statement& s) {
       const std::vector<std::string> command = Words(s.quotes[0]);
       ASSERT_FALSE(command.empty());
       // The first six characters of the program's path are dropped, and the rest is looked up in
       // the build directory that the tests were compiled for.
       EXPECT_TRUE(fs::exists(fs::path(PROJECT_BUILD) / command[0].substr(6))) << command[0];
       EXPECT_NE(s.quotes[0].find("--gtest_also_run_disabled_tests"), std::string::npos);
       const std::string variable = s.quotes[1].substr(0, s.quotes[1].find('='));
       // The name before the equals sign has to stand in quotes in the sweep's source, so a
       // variable renamed there but not in the README fails.
       EXPECT_NE(ReadFile(fs::path(PROJECT_SOURCE) / "tests/robustness/state_image_sweep_test.cpp")
                     .find("\"" + variable + "\""),
                 std::string::npos)
           << variable;
     }},
};

// The paragraphs that describe runs, by their first words: every figure in them outside code
// and quotes must be one that a statement holds.
constexpr const char* kRunParagraphs[] = {
    "With the start values of their model descriptions",
    "`Rydmoor` has no inputs",
    "`Torkvale` in second gear",
    "`Quellmark` with the wheel turned",
    "`Ostrand` with `U0`",
    "The vehicle co-simulation of the tests",
    "`vehicle_run` is built with the tests",
    "No unit gives the propshaft speed",
    "The columns of `vehicle.csv`",
    "`Rydmoor` and `Torkvale` warn at every",
    "A file on disk comes before",
    "`Torkvale` logs ten model warnings",
    "- \"Be careful",
    "`Rydmoor`'s schedule is defined",
    "`Quellmark`, with logging on",
    "CTest lists nine tests",
};

}  // namespace

// Returns the numbers of the listed paragraphs that no pattern captures, each with the start of
// its paragraph, and a note for each listed opening that is not found exactly once. Only numbers
// written in digits are looked for; a number word no pattern holds is not reported. A pattern
// without its one match also records a failure here.
std::vector<std::string> FiguresHeldByNoStatement() {
  std::vector<std::pair<size_t, size_t>> held;
  for (const Check& check : kChecks) {
    Match match;
    // Spans are taken from checks of all groups, whichever runs they need, since nothing is run
    // here and only the text counts.
    if (FindMatch(check.pattern, &match))
      held.insert(held.end(), match.figureSpans.begin(), match.figureSpans.end());
  }
  const std::string& text = NormalizedReadme();
  const std::regex number(kNumber);
  std::vector<std::string> unheld;
  for (const char* first : kRunParagraphs) {
    const std::string readme = Readme();
    // The search uses the README as written, because normalizing removes the blank lines that end
    // paragraphs. The first words must therefore stand on one line there, and occur only once in
    // the file.
    const size_t at = readme.find(first);
    if (at == std::string::npos || readme.find(first, at + 1) != std::string::npos) {
      unheld.push_back(std::string("(no one paragraph begins with \"") + first + "\")");
      continue;
    }
    // For the last paragraph `end` is npos, and `end - at` is then still larger than what is left,
    // so substr returns the rest of the file.
    const size_t end = readme.find("\n\n", at);
    const std::string paragraph = Normalized(readme.substr(at, end - at));
    // From here on, positions in the paragraph plus this offset are positions in the normalized
    // README, where the held spans are.
    const size_t offset = text.find(paragraph);
    // Code and quotes hold names and messages, not figures.
    std::string plain = paragraph;
    // Code goes first, so that a quote mark inside backticks is already gone when the quotes are
    // paired. The text is filled with spaces rather than erased, which keeps later positions in
    // step with the offset. A mark without a partner ends the loop for its kind.
    for (char mark : {'`', '"'})
      for (size_t open = plain.find(mark); open != std::string::npos;) {
        const size_t close = plain.find(mark, open + 1);
        if (close == std::string::npos) break;
        std::fill(plain.begin() + long(open), plain.begin() + long(close) + 1, ' ');
        open = plain.find(mark, close + 1);
      }
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), number);
         it != std::sregex_iterator(); ++it) {
      const size_t from = offset + size_t(it->position()), to = from + size_t(it->length());
      // A digit right after a letter, an underscore or a dot belongs to a name and is no figure:
      // the 2 of a word such as "fmi2" is skipped. The cast is needed because isalnum is undefined
      // for negative values, which the bytes of characters like × can have.
      const char before = it->position() > 0 ? plain[size_t(it->position()) - 1] : ' ';
      if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.')
        continue;
      const bool isHeld = std::any_of(held.begin(), held.end(), [&](const auto& span) {
        // Containment is enough and equality is not asked for, so a number lying inside a longer
        // captured span counts as held.
        return span.first <= from && to <= span.second;
      });
      if (!isHeld) unheld.push_back(it->str() + " in \"" + paragraph.substr(0, 60) + "...\"");
    }
  }
  return unheld;
}

void ReadCommands(Context* context) {
  for (const std::string& command : ReadmeCommands())
    if (IsMasterCommand(command)) {
      const MasterRun run = ParseMasterCommand(command);
      // Commands that do not parse are left out without a failure here; a check that needs one
      // reports it through Command. If the README gives two commands for the same unit and master,
      // the later one replaces the earlier.
      if (run.error.empty()) context->commands[UnitOf(run)][run.master] = run;
    }
}

void HoldStatements(Runs runs, const Context& context) {
  int held = 0;
  for (const Check& check : kChecks) {
    if (check.runs != runs || !check.check) continue;
    // Names the pattern in each failure below it, since the same helpers serve many statements.
    SCOPED_TRACE(check.pattern);
    Match match;
    // An assertion that fails inside a check returns only from that check, so the other statements
    // of the group are still tried. A pattern without its one match has already recorded its
    // failure in FindMatch.
    if (FindMatch(check.pattern, &match)) check.check(context, match.statement);
    ++held;
  }
  // Guards against a group that no check belongs to, which would otherwise pass without having
  // compared anything. A statement counts once it is tried, even if its pattern is not found.
  EXPECT_GT(held, 0);
}

}  // namespace readme
