// The value expansion of the Web INI file: every string read passes through ExpandValue.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/expansion_recorder.h"
#include "config/web_ini_file.h"
#include "platform/platform.h"
#include "support/path.h"
#include "support/text.h"

namespace kaldo {

namespace {

// Per thread, over all Web INI files: the {ini:...} macros being evaluated at the moment, and the budget
// of the top-level read in progress.
struct TExpansionState {
  int MacroDepth = 0;
  int ReadNesting = 0;
  int IniMacros = 0;   // evaluated in this top-level read
  int Groups = 0;      // "#" groups expanded in this top-level read
  int GroupDepth = 0;  // "#" groups being expanded at the moment
};

thread_local TExpansionState tState;

// Raises a counter for the life of the guard, so that an exception lowers it again.
class TCounterGuard {
 public:
  explicit TCounterGuard(int& counter) : FCounter(counter) { ++FCounter; }
  ~TCounterGuard() { --FCounter; }
  TCounterGuard(const TCounterGuard&) = delete;
  TCounterGuard& operator=(const TCounterGuard&) = delete;

 private:
  int& FCounter;
};

// A read, or an expansion asked for directly, that starts while nothing else is being read on this thread
// gets a fresh budget; everything it evaluates, however deeply, draws on that budget.
class TReadScope {
 public:
  TReadScope() {
    if (tState.ReadNesting++ == 0) {
      tState.IniMacros = 0;
      tState.Groups = 0;
    }
  }
  ~TReadScope() { --tState.ReadNesting; }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;
};

// Puts the two current-name fields back when a macro is done, also when it ends by an exception: an ini
// macro on the same file runs a nested read that overwrites them.
class TRestoreNames {
 public:
  TRestoreNames(std::string& ident, std::string& section)
      : FIdent(ident), FSection(section), FSavedIdent(ident), FSavedSection(section) {}
  ~TRestoreNames() {
    FIdent = std::move(FSavedIdent);
    FSection = std::move(FSavedSection);
  }
  TRestoreNames(const TRestoreNames&) = delete;
  TRestoreNames& operator=(const TRestoreNames&) = delete;

 private:
  std::string& FIdent;
  std::string& FSection;
  std::string FSavedIdent;
  std::string FSavedSection;
};

// The drive of a name: "X:" when the second character is a colon; for a name beginning with two
// backslashes, the server and share part without the backslash after the share.
std::string ExtractDrive(const std::string& name) {
  const size_t n = name.size();
  if (n >= 2 && name[1] == ':') return name.substr(0, 2);
  if (n < 2 || name[0] != '\\' || name[1] != '\\') return {};
  size_t i = 2;  // 0-based; stops on the backslash after the share, or on the last character
  int separators = 0;
  while (i + 1 < n && separators < 2) {
    if (name[i] == '\\') ++separators;
    if (separators < 2) ++i;
  }
  if (i < n && name[i] == '\\') return name.substr(0, i);
  return name.substr(0, i + 1);
}

std::string ExtractExtension(const std::string& name) {
  const size_t cut = name.find_last_of(".\\:");
  return (cut != std::string::npos && name[cut] == '.') ? name.substr(cut) : std::string();
}

// Up to the last "\" or ":", keeping that backslash only where the folder is a root ("C:\", "\").
std::string ExtractDir(const std::string& name) {
  size_t cut = name.find_last_of("\\:");
  if (cut == std::string::npos) return {};
  if (cut > 0 && name[cut] == '\\' && name[cut - 1] != '\\' && name[cut - 1] != ':') return name.substr(0, cut);
  return name.substr(0, cut + 1);
}

// The part of a file name that {ini:...,,Key} asks for; any other Key leaves the name whole.
std::string NamePart(const std::string& name, const std::string& key) {
  if (SameTextAscii(key, "Name")) return ExtractFileNameWin(name);
  if (SameTextAscii(key, "Path")) return ExtractPathPart(name);
  if (SameTextAscii(key, "Drive")) return ExtractDrive(name);
  if (SameTextAscii(key, "Extension")) return ExtractExtension(name);
  if (SameTextAscii(key, "Dir")) return ExtractDir(name);
  return name;
}

// The value of a macro or group beyond a limit: the empty text.
std::string Limited(IExpansionRecorder* recorder, TExpansionLimit limit) {
  if (recorder) recorder->LimitReached(limit);
  return {};
}

}  // namespace

std::string SplitFirst(std::string& rest, std::string_view separator) {
  const size_t at = rest.find(separator);
  if (at == std::string::npos) return std::exchange(rest, std::string());
  std::string head = rest.substr(0, at);
  rest.erase(0, at + separator.size());
  return head;
}

std::string TWebIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  TReadScope scope;
  // Copies first: a caller may pass this file's own fields.
  std::string newSection = section, newIdent = ident;
  const std::string defaultText = def;
  FCurrentSection = std::move(newSection);
  FCurrentIdent = std::move(newIdent);
  const std::string* stored = FindValue(FCurrentSection, FCurrentIdent);
  const std::string raw = stored ? *stored : defaultText;
  if (FRecorder) FRecorder->ReadBegin(FileName(), FCurrentSection, FCurrentIdent, stored, defaultText);
  std::string result = ExpandValue(raw);
  if (result.empty() && !raw.empty()) {
    if (FRecorder) FRecorder->ReadFallback();
    result = ExpandValue(defaultText);
  }
  if (FRecorder) FRecorder->ReadEnd(result);
  return result;
}

std::string TWebIniFile::ExpandValue(const std::string& text) {
  TReadScope scope;
  if (!text.empty() && text[0] == '^') {
    if (FRecorder) FRecorder->Note(TExpansionNote::CaretLiteral, text);
    return text;
  }
  if (!text.empty() && text[0] == '~') {
    if (FRecorder) FRecorder->Note(TExpansionNote::TildeLiteral, text);
    return text.substr(1);
  }

  std::string acc;                 // output of the innermost open group
  std::vector<std::string> stack;  // outputs of the enclosing groups, outermost first
  size_t segment = 0;              // start of the literal text not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      acc.append(text, segment, i - segment);
      stack.push_back(std::move(acc));
      acc.clear();
      segment = i + 1;
      if (FRecorder) FRecorder->BraceOpened();
    } else if (c == '}') {
      std::string value;
      if (!acc.empty() && acc[0] == '#') {
        acc.erase(0, 1);
        acc.append(text, segment, i - segment);
        if (FRecorder) FRecorder->GroupBegin(acc);
        value = ExpandGroup(acc);
        if (FRecorder) FRecorder->GroupEnd(value);
      } else {
        acc.append(text, segment, i - segment);
        if (FRecorder) FRecorder->MacroBegin(acc);
        value = EvaluateMacro(acc);
        if (FRecorder) FRecorder->MacroEnd(value);
      }
      // A "}" that closes no group evaluates the text before it on its own level.
      if (stack.empty()) {
        acc = std::move(value);
      } else {
        acc = std::move(stack.back());
        stack.pop_back();
        acc += value;
      }
      segment = i + 1;
      // A value that ends with a separator does not double the one written after the macro.
      if (segment < text.size() && (text[segment] == '/' || text[segment] == '\\') && !acc.empty() &&
          acc.back() == text[segment]) {
        if (FRecorder) FRecorder->Note(TExpansionNote::SeparatorSkipped, std::string(1, text[segment]));
        ++segment;
      }
    }
  }
  acc.append(text, segment);
  // A "{" that is never closed is dropped; the text after it stays literal.
  if (stack.empty()) return acc;
  if (FRecorder) FRecorder->BracesDropped(stack.size());
  std::string out;
  for (std::string& s : stack) out += s;
  out += acc;
  return out;
}

std::string TWebIniFile::ExpandGroup(const std::string& text) {
  if (tState.GroupDepth >= kMaxGroupDepth) return Limited(FRecorder, TExpansionLimit::GroupDepth);
  if (++tState.Groups > kMaxGroupsPerRead) return Limited(FRecorder, TExpansionLimit::GroupBudget);
  TCounterGuard depth(tState.GroupDepth);
  return ExpandValue(text);
}

std::string TWebIniFile::EvaluateMacro(const std::string& macroText) {
  TRestoreNames restore(FCurrentIdent, FCurrentSection);
  std::string rest = macroText;
  const std::string keyword = SplitFirst(rest, ":");

  if (SameTextAscii(keyword, "ini")) return EvaluateIniMacro(std::move(rest));
  if (SameTextAscii(keyword, "env")) {
    const std::string name = SplitFirst(rest, "|");
    const std::optional<std::string> value = Platform().GetEnv(name);
    std::string expanded = (value && !value->empty()) ? Platform().ExpandEnvStrings(*value) : std::string();
    if (FRecorder) FRecorder->EnvironmentRead(name, value, expanded, rest);
    return expanded.empty() ? rest : expanded;
  }
  if (SameTextAscii(keyword, "cwd")) {
    std::string dir = Platform().GetCurrentDir();
    return rest.empty() ? dir : PathJoin(dir, rest);
  }
  if (SameTextAscii(keyword, "appath")) return PathJoin(ExeFolder(), rest);
  if (SameTextAscii(keyword, "ProgramData")) return PathJoin(MachineDataFolder(Platform()), rest);
  if (SameTextAscii(keyword, "reg")) {
    const std::string key = SplitFirst(rest, ",");
    const std::string section = SplitFirst(rest, ",");
    const std::string name = SplitFirst(rest, "|");
    const std::unique_ptr<TRegIniFile> registry = Platform().OpenUserRegistry(key);  // closed on every path
    std::optional<std::string> value = registry->ReadString(section, name);
    if (FRecorder) FRecorder->RegistryRead(key, section, name, value, rest);
    return value ? *std::move(value) : rest;
  }
  if (keyword == "<") return "{";
  if (keyword == ">") return "}";
  if (keyword == "^") return "^";
  if (keyword == "~") return "~";
  if (SameTextAscii(keyword, "key")) return FCurrentIdent;
  if (SameTextAscii(keyword, "sec")) return FCurrentSection;
  if (FRecorder) FRecorder->Note(TExpansionNote::PlainWord, keyword);
  return keyword;
}

std::string TWebIniFile::EvaluateIniMacro(std::string rest) {
  TCounterGuard depth(tState.MacroDepth);
  // Values that refer to each other end here, with the empty text.
  if (tState.MacroDepth >= kMaxMacroDepth) return Limited(FRecorder, TExpansionLimit::MacroDepth);
  if (++tState.IniMacros > kMaxIniMacrosPerRead) return Limited(FRecorder, TExpansionLimit::MacroBudget);

  const std::string file = SplitFirst(rest, ",");
  const std::string section = SplitFirst(rest, ",");
  const std::string key = SplitFirst(rest, "|");
  std::string def = std::move(rest);  // may itself hold "," and "|"

  TWebIniFile& target = file.empty() ? *this : FindIniFile(file);
  // The name is this file's, also when another file is asked.
  if (section.empty() && def.empty()) def = NamePart(FileName(), key);
  return target.ReadString(section, key, def);
}

}  // namespace kaldo
