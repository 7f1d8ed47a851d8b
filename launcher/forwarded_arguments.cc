#include "launcher/forwarded_arguments.h"

#include <string_view>

#include "launcher/launch_plan.h"
#include "support/command_line.h"
#include "support/text.h"

namespace kaldo {

namespace {

// Where a quoting choice is tried: what follows it on the command line, so that a quoted stretch left open
// or a quote taken as literal shows up as a changed neighbour.
constexpr char kNextArgument[] = " z";

// The run-time's splitter separates at codes 1 to 32.
bool HasRuntimeSeparator(const std::string& text) {
  for (char c : text)
    if (IsControlOrSpaceExceptNul(c)) return true;
  return false;
}

// The characters of UTF-8 text, each with its continuation bytes; a byte that starts no character stands
// alone.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) {
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (continuation && !out.empty() && static_cast<unsigned char>(out.back()[0]) >= 0xC0)
      out.back() += c;
    else
      out.emplace_back(1, c);
  }
  return out;
}

// What decides the splitting, with the quotes and backslashes of either convention taken out: two views of
// an argument that agree on this split it alike.
std::string WithoutQuoting(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '"' && c != '\\') out += c;
  return out;
}

// True when the wide and the ANSI view of line split into the same arguments under one convention.
template <typename Split>
bool ViewsAgree(const std::string& line, const TAnsiView& ansiView, Split split) {
  const std::optional<std::vector<std::string>> wide = split(line + kNextArgument);
  const std::optional<std::vector<std::string>> ansi = split(ansiView(line) + kNextArgument);
  if (!wide || !ansi || wide->size() != ansi->size()) return false;
  for (size_t i = 0; i < wide->size(); ++i)
    if (WithoutQuoting(ansiView((*wide)[i])) != WithoutQuoting((*ansi)[i])) return false;
  return wide->back() == "z" && ansi->back() == "z";
}

std::optional<std::vector<std::string>> RuntimeSplit(const std::string& line) { return SplitRuntimeArguments(line); }

// Quotes put where the ANSI view needs them under the run-time rule: one opens a stretch before a blank of
// either view that would otherwise stand outside one, and one closes it right after a run of blanks when
// both views are inside it, so that the closing quote stands away from backslashes at the end. Look-alike
// quotes open and close stretches in the ANSI view alone; where they leave the two views out of step the
// result fails the check of QuoteForBothViews.
std::string QuotedAroundBlanks(const std::string& argument, const TAnsiView& ansiView) {
  const std::vector<std::string> chars = Characters(argument);
  std::vector<std::string> views;
  for (const std::string& c : chars) views.push_back(ansiView(c));
  auto isBlank = [&](size_t i) { return HasRuntimeSeparator(chars[i]) || HasRuntimeSeparator(views[i]); };
  std::string out;
  bool ansiOpen = false;
  bool wideOpen = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (isBlank(i) && !ansiOpen) {
      out += '"';
      ansiOpen = !ansiOpen;
      wideOpen = !wideOpen;
    }
    out += chars[i];
    for (char c : views[i])
      if (c == '"') ansiOpen = !ansiOpen;
    for (char c : chars[i])
      if (c == '"') wideOpen = !wideOpen;
    const bool runEnds = i + 1 == chars.size() || !isBlank(i + 1);
    if (isBlank(i) && runEnds && ansiOpen && wideOpen) {
      out += '"';
      ansiOpen = wideOpen = false;
    }
  }
  if (ansiOpen && wideOpen) out += '"';
  return out;
}

// A piece of an ANSI form: text without quotes or look-alikes, quoted from its start to just after its last
// blank. For the suite's programs that is the same as the plain rule; for the C run-time it keeps the
// closing quote away from backslashes at the end, which would make it literal and run the stretch on into
// the next argument.
std::string QuotedPiece(const std::string& piece) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < piece.size(); ++i)
    if (IsControlOrSpaceExceptNul(piece[i])) last = i;
  if (last == std::string::npos) return piece.empty() ? "\"\"" : piece;
  return "\"" + piece.substr(0, last + 1) + "\"" + piece.substr(last + 1);
}

}  // namespace

std::optional<std::string> QuoteForBothViews(const std::string& argument, const TAnsiView& ansiView) {
  const std::string plain = QuoteArgument(argument);
  // Nothing that a reader of the ANSI form sees differently: both views are the same text.
  if (ansiView(plain) == plain) return plain;
  // A choice must leave the wide view as the plain form gives it, for the suite's programs and for the rest.
  const std::vector<std::string> wideRuntime = SplitRuntimeArguments(plain + kNextArgument);
  const std::optional<std::vector<std::string>> wideMsvc = SplitMsvcArguments(plain + kNextArgument);
  for (const std::string& candidate :
       {plain, "\"" + argument + "\"", QuotedAroundBlanks(argument, ansiView)}) {
    if (SplitRuntimeArguments(candidate + kNextArgument) != wideRuntime ||
        SplitMsvcArguments(candidate + kNextArgument) != wideMsvc)
      continue;
    if (ViewsAgree(candidate, ansiView, RuntimeSplit) && ViewsAgree(candidate, ansiView, SplitMsvcArguments))
      return candidate;
  }
  return std::nullopt;
}

std::string BuildArgumentStringForBothViews(const std::vector<std::string>& arguments, const TAnsiView& ansiView,
                                            std::vector<size_t>& ansiForms) {
  std::string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (std::optional<std::string> quoted = QuoteForBothViews(arguments[i], ansiView)) {
      out += *quoted + " ";
      continue;
    }
    ansiForms.push_back(i);
    for (const std::string& piece : SplitRuntimeArguments(ansiView(QuoteArgument(arguments[i]))))
      out += QuotedPiece(piece) + " ";
  }
  return out;
}

std::optional<std::string> QuoteForBatch(const std::string& argument) {
  bool quote = argument.empty();
  for (char c : argument) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '%' || c == '"' || (code < 32 && c != '\t')) return std::nullopt;
    const bool plain =
        IsAsciiLetter(c) || IsAsciiDigit(c) || std::string_view("-_.:\\/+@#$").find(c) != std::string_view::npos;
    if (!plain) quote = true;
  }
  return quote ? "\"" + argument + "\"" : argument;
}

std::optional<std::string> BuildBatchArgumentString(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& a : arguments) {
    std::optional<std::string> quoted = QuoteForBatch(a);
    if (!quoted) return std::nullopt;
    out += *quoted + " ";
  }
  return out;
}

}  // namespace kaldo
