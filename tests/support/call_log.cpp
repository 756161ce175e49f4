/*
 * Builds the text of log lines for calls into a unit. Single values are first turned into text
 * that is the same on every run, then strung together as fields behind the call's name. A line
 * grows in place through Field and is finished by Answer, which returns a new string and leaves
 * the line unchanged. Nothing here writes to a file or keeps state between calls.
 */
#include "call_log.h"

#include <cstdio>

namespace calllog {

std::string Real(double value) {
  // The longest finite result, such as -0x1.fffffffffffffp+1023, has 24 characters, so 40 hold it
  // with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string Text(const char* text) {
  if (!text) return "NULL";
  std::string quoted = "\"";
  for (const char* p = text; *p; ++p) {
    // Unsigned, because a plain char may be negative: a UTF-8 byte such as 0xC3 would then count
    // as below 0x20 and be escaped.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      // Three digits even for small codes, so a digit that follows cannot be read as part of the
      // escape: a tab before "1" gives \0111.
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string StatusName(fmi2Status status) {
  switch (fmi2ArgumentBits(status)) {
    case fmi2OK:
      return "fmi2OK";
    case fmi2Warning:
      return "fmi2Warning";
    case fmi2Discard:
      return "fmi2Discard";
    case fmi2Error:
      return "fmi2Error";
    case fmi2Fatal:
      return "fmi2Fatal";
    case fmi2Pending:
      return "fmi2Pending";
  }
  // A number outside the enumeration still gives a readable line, 9 as "status 9".
  return "status " + std::to_string(fmi2ArgumentBits(status));
}

Line& Line::Field(const char* name, const std::string& value) {
  text_ += ' ';
  text_ += name;
  text_ += '=';
  text_ += value;
  return *this;
}

std::vector<std::string> ArrayLines(const char* name, const fmi2ValueReference* vr, size_t nvr,
                                    const std::vector<std::string>& values, fmi2Status status) {
  std::vector<std::string> lines;
  if (nvr == 0 || !vr) return {Line(name).Integer("nvr", long(nvr)).Answer(status)};
  for (size_t i = 0; i < nvr; ++i) {
    Line line(name);
    line.Integer("vr", long(vr[i]));
    // With references 3 and 7 but a single value, the second line has vr=7 and no value.
    if (i < values.size()) line.Field("value", values[i]);
    lines.push_back(line.Answer(status));
  }
  return lines;
}

std::string InstantiateLine(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                            fmi2String fmuResourceLocation, fmi2Boolean visible,
                            fmi2Boolean loggingOn, bool instance) {
  return Line("fmi2Instantiate")
      .Text("instanceName", instanceName)
      .Integer("fmuType", fmuType)
      .Text("fmuGUID", fmuGUID)
      .Text("fmuResourceLocation", fmuResourceLocation)
      .Integer("visible", visible)
      .Integer("loggingOn", loggingOn)
      .Answer(instance ? "instance" : "NULL");
}

std::string SetupExperimentLine(fmi2Boolean toleranceDefined, double tolerance, double startTime,
                                fmi2Boolean stopTimeDefined, double stopTime, fmi2Status status) {
  return Line("fmi2SetupExperiment")
      .Integer("toleranceDefined", toleranceDefined)
      .Real("tolerance", tolerance)
      .Real("startTime", startTime)
      .Integer("stopTimeDefined", stopTimeDefined)
      .Real("stopTime", stopTime)
      .Answer(status);
}

std::string DoStepLine(double currentCommunicationPoint, double communicationStepSize,
                       fmi2Boolean noSetFMUStatePriorToCurrentPoint, fmi2Status status) {
  return Line("fmi2DoStep")
      .Real("currentCommunicationPoint", currentCommunicationPoint)
      .Real("communicationStepSize", communicationStepSize)
      .Integer("noSetFMUStatePriorToCurrentPoint", noSetFMUStatePriorToCurrentPoint)
      .Answer(status);
}

}  // namespace calllog
