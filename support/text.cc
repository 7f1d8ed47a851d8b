/*
 * Builds the text helpers on the single-character functions of the header, so which bytes fold or
 * are trimmed is decided there alone. The trims return views that live no longer than the caller's
 * text; the case and format functions return new strings.
 */
#include "support/text.h"

namespace kaldo {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  // The size test has to come first: with a longer suffix the unsigned subtraction would wrap
  // around and substr would throw.
  return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

std::string FormatText(std::string_view format, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(format.size() + 64);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
        next < values.size()) {
      // The value goes straight to out and is not scanned, so a "%s" inside it stays text. "%s:
      // %d" with the single value "a" gives "a: %d".
      out += values[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string_view TrimSpaceAndTab(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimControlAndSpace(std::string_view text) {
  while (!text.empty() && IsControlOrSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsControlOrSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace kaldo
