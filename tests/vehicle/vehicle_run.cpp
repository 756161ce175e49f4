// The vehicle co-simulation of vehicle_cosim.h run once and written as a CSV file: one row per
// communication point, the outputs of every unit and the road model's inputs to them.
//
//   vehicle_run [--stop-time <s>] [--step-size <s>] <file.csv>
//
// Exits with 0 once the file is written, 1 when a unit refuses a call (its log goes to the
// standard error, and the file holds the rows up to the last point every unit reached), 2 on a
// wrong command line (a line on which argument is wrong and why, then the usage).
// VEHICLE_RUN_FAIL_AT=<t> in the environment makes the master take Quellmark's step from the first
// point at or after t as refused, to show what a failed run leaves.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "vehicle_cosim.h"

namespace {

// The columns, in the order of the file.
struct Column {
  const char* name;
  double vehicle::Sample::*value;
};
constexpr Column kColumns[] = {
    {"time", &vehicle::Sample::t},
    {"Rydmoor.Clutch_action", &vehicle::Sample::clutch},
    {"Rydmoor.Engine_load", &vehicle::Sample::load},
    {"Rydmoor.Gear_position", &vehicle::Sample::gear},
    {"Rydmoor.Steering_angle", &vehicle::Sample::steerAngle},
    {"Torkvale.Neng", &vehicle::Sample::engineSpeed},
    {"Torkvale.Nclutch", &vehicle::Sample::clutchSpeed},
    {"Torkvale.Tqpropshaft", &vehicle::Sample::propshaftTorque},
    {"Quellmark.steerTorque", &vehicle::Sample::steerTorque},
    {"Quellmark.rackPosition", &vehicle::Sample::rackPosition},
    {"Ostrand.Y0", &vehicle::Sample::y0},
    {"Ostrand.Y1", &vehicle::Sample::y1},
    {"Ostrand.Y2", &vehicle::Sample::y2},
    {"road.speed", &vehicle::Sample::vehicleSpeed},
    {"road.Npropshaft", &vehicle::Sample::propshaftSpeed},
    {"road.rackForce", &vehicle::Sample::rackForce},
};

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--stop-time <s>] [--step-size <s>] <file.csv>\n", program);
  return 2;
}

// A wrong command line: what is wrong with which argument, then the usage.
int Refuse(const char* program, const std::string& what) {
  const char* slash = std::strrchr(program, '/');
  std::fprintf(stderr, "%s: %s\n", slash ? slash + 1 : program, what.c_str());
  return Usage(program);
}

// A positive finite number, the whole text of it.
bool ParsePositive(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(*value) && *value > 0.0;
}

std::string Shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vehicle::RunOptions options;
  options.logging = false;
  const char* path = nullptr;
  // The options as given, for the messages.
  std::string given[2];
  for (int k = 1; k < argc; ++k) {
    const bool stop = std::strcmp(argv[k], "--stop-time") == 0;
    if (stop || std::strcmp(argv[k], "--step-size") == 0) {
      if (k + 1 == argc) return Refuse(argv[0], std::string(argv[k]) + ": no value follows");
      given[stop ? 0 : 1] = std::string(argv[k]) + " " + argv[k + 1];
      if (!ParsePositive(argv[k + 1], stop ? &options.endTime : &options.step))
        return Refuse(argv[0], given[stop ? 0 : 1] + ": not a positive finite number of seconds");
      ++k;
    } else if (argv[k][0] == '-') {
      return Refuse(argv[0], std::string(argv[k]) + ": no such option");
    } else if (path) {
      return Refuse(argv[0], std::string(argv[k]) + ": a second output file after " + path);
    } else {
      path = argv[k];
    }
  }
  if (!path) return Refuse(argv[0], "no output file given");
  // The run counts its steps as whole numbers that a double holds exactly (2^53), so that every
  // point n h is a time of its own.
  constexpr double kMostSteps = 9007199254740992.0;
  const double steps = std::ceil(options.endTime / options.step);
  if (!(steps <= kMostSteps)) {
    std::string which =
        given[0].empty() || given[1].empty() ? given[0] + given[1] : given[0] + " with " + given[1];
    if (given[1].empty()) which += " (at the step of " + Shortest(options.step) + " s)";
    if (given[0].empty()) which += " (to the stop time of " + Shortest(options.endTime) + " s)";
    return Refuse(argv[0], which + ": the number of communication steps (" + Shortest(steps) +
                               ") exceeds 2^53, which a double counts exactly");
  }

  const char* failAt = std::getenv("VEHICLE_RUN_FAIL_AT");
  if (failAt && *failAt) {
    char* end = nullptr;
    options.failStepAt = std::strtod(failAt, &end);
    if (end == failAt || *end != '\0' || !std::isfinite(options.failStepAt)) {
      std::fprintf(stderr, "VEHICLE_RUN_FAIL_AT is not a time: %s\n", failAt);
      return 2;
    }
    options.failUnit = vehicle::kQuellmark;
  }

  const vehicle::RunResult result = vehicle::RunVehicle(options);
  if (!result.ok) std::fprintf(stderr, "%s\n", result.failure.c_str());
  std::FILE* out = std::fopen(path, "w");
  if (!out) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  for (const Column& column : kColumns)
    std::fprintf(out, "%s%s", &column == kColumns ? "" : ",", column.name);
  std::fputc('\n', out);
  for (const vehicle::Sample& s : result.samples) {
    for (const Column& column : kColumns)
      // A zero without its sign: "-0" reads as a fault.
      std::fprintf(out, "%s%.10g", &column == kColumns ? "" : ",",
                   s.*column.value == 0.0 ? 0.0 : s.*column.value);
    std::fputc('\n', out);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (!result.ok) {
    // The rows written are those every unit reached: a failed run ends early, and says where.
    if (result.samples.empty())
      std::fprintf(stderr, "%s: the run ended early, before t = 0: no rows written\n", path);
    else
      std::fprintf(stderr, "%s: the run ended early, at t = %.10g s: %zu rows written\n", path,
                   result.samples.back().t, result.samples.size());
    return 1;
  }
  std::printf("%s: %zu rows of %zu columns, t = 0 to %g s\n", path, result.samples.size(),
              std::size(kColumns), result.samples.back().t);
  return 0;
}
