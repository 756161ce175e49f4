// Small text helpers shared by the units' model-description generators.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace fmi2text {

// Shortest text that reads back as the same double.
inline std::string Number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The text as an XML attribute value.
inline std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

inline std::string Escaped(const char* text) { return Escaped(std::string_view(text ? text : "")); }
inline std::string Escaped(const std::string& text) { return Escaped(std::string_view(text)); }

}  // namespace fmi2text
