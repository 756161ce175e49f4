// The lines of a log of the calls a master makes into a unit, one form for every writer: the
// test master's trace and the logging proxy (call_log_proxy.cpp) between a real master and a
// unit. Two logs of the same run are the same text, so `diff` compares them line by line.
//
// A line is the export's name, its arguments as name=value and the answer after "->":
//   fmi2DoStep currentCommunicationPoint=0x1.47ae147ae147bp-7 communicationStepSize=... -> fmi2OK
// Reals are exact hexadecimal floats (%a), texts are quoted with C escapes (NULL for none). A
// call over an array writes one line for each element, with the value it set or got, so a
// master that reads all variables in one call and one that reads them one at a time give the
// same lines. The instance pointer is left out.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "fmi2_api.h"

namespace calllog {

std::string Real(double value);
std::string Text(const char* text);
std::string StatusName(fmi2Status status);

// One line: the name, each field, the answer.
class Line {
 public:
  explicit Line(const char* name) : text_(name) {}
  Line& Field(const char* name, const std::string& value);
  Line& Real(const char* name, double value) { return Field(name, calllog::Real(value)); }
  Line& Integer(const char* name, long value) { return Field(name, std::to_string(value)); }
  Line& Text(const char* name, const char* value) { return Field(name, calllog::Text(value)); }
  std::string Answer(const std::string& answer) const { return text_ + " -> " + answer; }
  std::string Answer(fmi2Status status) const { return Answer(StatusName(status)); }

 private:
  std::string text_;
};

// The lines of a get or a set over an array of value references, with values[i] beside vr[i]
// where there is one (the values a set passed, those a get gave: none when it failed). A call
// over no element gives one line without a reference.
std::vector<std::string> ArrayLines(const char* name, const fmi2ValueReference* vr, size_t nvr,
                                    const std::vector<std::string>& values, fmi2Status status);

template <class T>
std::vector<std::string> Values(const T* values, size_t n) {
  std::vector<std::string> texts;
  for (size_t i = 0; values && i < n; ++i) {
    if constexpr (std::is_same_v<T, fmi2Real>)
      texts.push_back(Real(values[i]));
    else if constexpr (std::is_same_v<T, fmi2String>)
      texts.push_back(Text(values[i]));
    else
      texts.push_back(std::to_string(values[i]));
  }
  return texts;
}

// The lines of the calls whose arguments are more than a status or an array.
std::string InstantiateLine(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                            fmi2String fmuResourceLocation, fmi2Boolean visible,
                            fmi2Boolean loggingOn, bool instance);
std::string SetupExperimentLine(fmi2Boolean toleranceDefined, double tolerance, double startTime,
                                fmi2Boolean stopTimeDefined, double stopTime, fmi2Status status);
std::string DoStepLine(double currentCommunicationPoint, double communicationStepSize,
                       fmi2Boolean noSetFMUStatePriorToCurrentPoint, fmi2Status status);

// A status of a kind, fmi2GetRealStatus and its neighbours: the value where the call gave one.
template <class T>
std::string StatusLine(const char* name, int kind, const T* value, fmi2Status status) {
  Line line(name);
  line.Integer("s", kind);
  if (status <= fmi2Warning && value) line.Field("value", Values(value, 1)[0]);
  return line.Answer(status);
}

}  // namespace calllog
