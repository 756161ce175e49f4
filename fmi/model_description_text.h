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

// One component of a structured variable name: the text itself when it is a plain name (a
// letter or "_", then letters, digits and "_"), else the text in single quotes with quote,
// double quote and backslash escaped; characters a quoted name cannot hold become "_".
inline std::string StructuredComponent(std::string_view text) {
  auto letter = [](char ch) {
    return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  bool plain = !text.empty() && letter(text[0]);
  for (char ch : text) plain = plain && (letter(ch) || digit(ch));
  if (plain) return std::string(text);
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'' || ch == '"' || ch == '\\')
      out += std::string("\\") + ch;
    else if (ch >= ' ' && ch <= '~' && ch != '`')
      out += ch;
    else
      out += '_';
  }
  if (text.empty()) out += '_';
  return out + "'";
}

// A dotted path with every component made a valid structured-name component.
inline std::string StructuredPath(std::string_view path) {
  std::string out;
  for (size_t begin = 0;;) {
    const size_t dot = path.find('.', begin);
    out += StructuredComponent(path.substr(begin, dot - begin));
    if (dot == std::string_view::npos) return out;
    out += '.';
    begin = dot + 1;
  }
}

}  // namespace fmi2text
