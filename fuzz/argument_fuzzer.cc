// The command line that a launch builds, split again by the run-time's argument rules: for arguments that
// the quoting rule can carry, the split gives the target path and every argument back, unchanged and in
// order. The input is the target path and the arguments, separated by NUL bytes; what the rule cannot
// carry is left out before the line is built.
//
// The same arguments, with the bytes 01, 02 and 03 standing for a fullwidth quote, a fullwidth backslash and
// an ideographic space, then go into the argument string for both kinds of reader: the line and its best-fit
// ANSI form must split into the same arguments, by the suite's rule and by the C run-time's; and where no
// argument had to go in its ANSI form, the wide line must give every argument back. The launcher's arguments
// are decoded from the wide command line, so they are always well formed there: a byte that is not is taken
// for its Latin-1 character first. (A best fit made byte by byte would otherwise join a torn sequence on one
// side of a look-alike with bytes on the other into a character that no wide line can hold.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/forwarded_arguments.h"
#include "launcher/launch_plan.h"
#include "support/command_line.h"
#include "support/utf8.h"

namespace {

// What the quoting rule can carry through a command line: an argument wrapped in quotes when it is empty
// or holds a code from 1 to 32, passed as it is otherwise; nothing inside escaped. So anything but a
// double quote or a NUL. Kept in one place so that it can follow the rule.
bool RuleCanCarry(std::string_view argument) {
  return argument.find_first_of(std::string_view("\"\0", 2)) == std::string_view::npos;
}

// The target path always stands in quotes, so the same holds for it.
bool PathCanBeCarried(std::string_view path) { return RuleCanCarry(path); }

const char* const kLookAlikes[] = {"\xEF\xBC\x82", "\xEF\xBC\xBC", "\xE3\x80\x80"};  // " \\ blank

std::string WithLookAlikes(const std::string& text) {
  std::string out;
  for (char c : text) out += c >= 1 && c <= 3 ? kLookAlikes[c - 1] : std::string(1, c);
  return out;
}

std::string BestFit(const std::string& text) {
  const char* const plain[] = {"\"", "\\", " "};
  std::string out = text;
  for (int k = 0; k < 3; ++k)
    for (size_t at = out.find(kLookAlikes[k]); at != std::string::npos; at = out.find(kLookAlikes[k], at + 1))
      out.replace(at, 3, plain[k]);
  return out;
}

// What stays of an argument once the quotes and backslashes that the two conventions read differently are
// taken out.
std::string Bare(std::string text) {
  std::erase(text, '"');
  std::erase(text, '\\');
  return text;
}

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "%s: [%s]\n", what, line.c_str());
  std::abort();
}

template <typename Split>
void CheckReadersAgree(const std::string& line, Split split) {
  const std::optional<std::vector<std::string>> wide = split(line);
  const std::optional<std::vector<std::string>> ansi = split(BestFit(line));
  if (!wide || !ansi || wide->size() != ansi->size()) Fail("wide and ANSI readers split differently", line);
  for (size_t i = 0; i < wide->size(); ++i)
    if (Bare(BestFit((*wide)[i])) != Bare((*ansi)[i])) Fail("wide and ANSI readers split differently", line);
}

// Arguments as the launcher holds them: UTF-8 decoded from UTF-16, lone surrogates included.
std::string AsDecodedFromWide(const std::string& text) {
  return kaldo::Utf8ToUtf16(text) ? text : kaldo::BytesToUtf8(text);
}

void CheckBothViews(const std::vector<std::string>& rawArguments) {
  std::vector<std::string> arguments;
  for (const std::string& a : rawArguments) arguments.push_back(AsDecodedFromWide(a));
  std::vector<std::string> withLookAlikes;
  for (const std::string& a : arguments) withLookAlikes.push_back(WithLookAlikes(a));
  std::vector<size_t> ansiForms;
  const std::string line = kaldo::BuildArgumentStringForBothViews(withLookAlikes, BestFit, ansiForms);
  CheckReadersAgree(line, [](const std::string& l) { return std::optional(kaldo::SplitRuntimeArguments(l)); });
  // The C run-time reads a backslash before a quote as an escape, and the plain rule escapes nothing, so
  // it is held to this only where the arguments hold no real backslash.
  const auto noBackslash = [](const std::string& a) { return a.find('\\') == std::string::npos; };
  if (std::all_of(arguments.begin(), arguments.end(), noBackslash))
    CheckReadersAgree(line, kaldo::SplitMsvcArguments);
  if (ansiForms.empty() && kaldo::SplitRuntimeArguments(line) != withLookAlikes)
    Fail("the wide line does not give the arguments back", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      parts.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string target = parts[0];
  if (!PathCanBeCarried(target)) return 0;
  std::vector<std::string> arguments;
  for (size_t i = 1; i < parts.size(); ++i)
    if (RuleCanCarry(parts[i])) arguments.push_back(parts[i]);

  // The process start's command line: the quoted target path, a blank, the argument string.
  const std::string commandLine = "\"" + target + "\" " + kaldo::BuildArgumentString(arguments);
  std::vector<std::string> want{target};
  want.insert(want.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> got = kaldo::SplitRuntimeArguments(commandLine);
  if (got != want) {
    std::fprintf(stderr, "command line \"%s\" splits into %zu arguments, %zu were built into it\n",
                 commandLine.c_str(), got.size(), want.size());
    for (size_t i = 0; i < got.size() || i < want.size(); ++i)
      std::fprintf(stderr, "  %zu: got \"%s\" want \"%s\"\n", i, i < got.size() ? got[i].c_str() : "-",
                   i < want.size() ? want[i].c_str() : "-");
    std::abort();
  }
  CheckBothViews(arguments);
  return 0;
}
