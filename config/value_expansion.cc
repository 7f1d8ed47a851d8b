// The value expansion of the Web INI file: every string read passes through ExpandValue.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/expansion_recorder.h"
#include "config/web_ini_file.h"
#include "platform/folders.h"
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
  int Macros = 0;      // {ini:...} and {reg:...} macros evaluated in this top-level read
  int Groups = 0;      // "#" groups expanded in this top-level read
  int GroupDepth = 0;  // "#" groups being expanded at the moment
  size_t Text = 0;     // bytes of text expanded, macro texts evaluated and values taken in this top-level read
};

thread_local TExpansionState tState;

// How much of a macro that the text budget gives up is copied for a recorder.
constexpr size_t kShownBeyondBudget = 256;

// Charges bytes of text to the top-level read; false, charging nothing, once they would take it beyond its
// budget. Macros that hand their text on (a default, a keyword, a value that names more values) could
// otherwise make a few kilobytes of configuration cost time or memory without end.
bool SpendText(size_t bytes) {
  if (bytes > kMaxTextPerRead - tState.Text) {
    tState.Text = kMaxTextPerRead;
    return false;
  }
  tState.Text += bytes;
  return true;
}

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
      tState.Macros = 0;
      tState.Groups = 0;
      tState.Text = 0;
    }
  }
  ~TReadScope() { --tState.ReadNesting; }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;
};

// Where the open "{" groups of one expansion start in its output buffer, innermost last. The starts never
// go down while groups are open, so each is kept as its distance from the one before, in as few bytes as
// that distance needs: at most one byte per character of the text, however the braces nest. A distance is
// written most significant seven bits first, each byte but the last marked by its top bit, so that it reads
// back from the end.
class TGroupStarts {
 public:
  void Push(size_t start) {
    size_t delta = start - FTop;
    char bytes[sizeof(size_t) * 8 / 7 + 1];
    size_t n = 0;
    bytes[n++] = static_cast<char>(delta & 0x7F);
    for (delta >>= 7; delta != 0; delta >>= 7) bytes[n++] = static_cast<char>(0x80 | (delta & 0x7F));
    while (n > 0) FDeltas += bytes[--n];
    FTop = start;
    ++FCount;
  }
  // Nothing happens when no group is open.
  void Pop() {
    if (FDeltas.empty()) return;
    size_t i = FDeltas.size() - 1;
    size_t delta = static_cast<unsigned char>(FDeltas[i]);
    for (int shift = 7; i > 0 && (FDeltas[i - 1] & 0x80); shift += 7) {
      --i;
      delta |= static_cast<size_t>(FDeltas[i] & 0x7F) << shift;
    }
    FDeltas.resize(i);
    FTop -= delta;
    --FCount;
  }
  // The start of the innermost open group; 0, the start of the whole output, when none is open.
  size_t Top() const { return FTop; }
  // How many groups are open.
  size_t Count() const { return FCount; }

 private:
  std::string FDeltas;
  size_t FTop = 0;
  size_t FCount = 0;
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
  const std::optional<std::string_view> stored = FindValue(FCurrentSection, FCurrentIdent);
  const std::string raw = stored ? std::string(*stored) : defaultText;
  if (FRecorder) FRecorder->ReadBegin(FileName(), FCurrentSection, FCurrentIdent, stored ? &raw : nullptr, defaultText);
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
  if (!SpendText(text.size())) return Limited(FRecorder, TExpansionLimit::TextBudget);
  if (!text.empty() && text[0] == '^') {
    if (FRecorder) FRecorder->Note(TExpansionNote::CaretLiteral, text);
    return text;
  }
  if (!text.empty() && text[0] == '~') {
    if (FRecorder) FRecorder->Note(TExpansionNote::TildeLiteral, text);
    return text.substr(1);
  }

  // The outputs of all open groups lie end to end in one buffer: a group's output runs from the position
  // where it opened to the end. Nothing is copied when a group opens, so memory stays a small multiple of
  // the text however deeply it nests.
  std::string out;
  TGroupStarts open;
  size_t segment = 0;  // start of the literal text not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      out.append(text, segment, i - segment);
      open.Push(out.size());
      segment = i + 1;
      if (FRecorder) FRecorder->BraceOpened();
    } else if (c == '}') {
      // A "}" that closes no group evaluates the text before it on its own level, which starts at 0.
      const size_t start = open.Top();
      // Only text collected before the last literal stretch can make a "#" group: {#abc} is a plain word.
      const bool group = out.size() > start && out[start] == '#';
      out.append(text, segment, i - segment);
      const size_t from = group ? start + 1 : start;
      const bool affordable = SpendText(out.size() - start);
      // Beyond the budget a recorder still hears of the macro it closes, by the macro's beginning.
      const std::string macro = affordable ? out.substr(from) : FRecorder ? out.substr(from, kShownBeyondBudget) : "";
      if (FRecorder && group) FRecorder->GroupBegin(macro);
      if (FRecorder && !group) FRecorder->MacroBegin(macro);
      std::string value;
      if (affordable) value = group ? ExpandGroup(macro) : EvaluateMacro(macro);
      if (!affordable || !SpendText(value.size())) value = Limited(FRecorder, TExpansionLimit::TextBudget);
      if (FRecorder && group) FRecorder->GroupEnd(value);
      if (FRecorder && !group) FRecorder->MacroEnd(value);
      out.resize(start);
      open.Pop();
      out += value;
      segment = i + 1;
      // A value that ends with a separator does not double the one written after the macro.
      if (segment < text.size() && (text[segment] == '/' || text[segment] == '\\') && out.size() > open.Top() &&
          out.back() == text[segment]) {
        if (FRecorder) FRecorder->Note(TExpansionNote::SeparatorSkipped, std::string(1, text[segment]));
        ++segment;
      }
    }
  }
  // A "{" that is never closed is dropped; the text after it stays literal.
  out.append(text, segment);
  if (FRecorder && open.Count() > 0) FRecorder->BracesDropped(open.Count());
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
    // A registry read costs as much as an ini read, so it draws on the same budget.
    if (++tState.Macros > kMaxMacrosPerRead) return Limited(FRecorder, TExpansionLimit::MacroBudget);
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
  if (++tState.Macros > kMaxMacrosPerRead) return Limited(FRecorder, TExpansionLimit::MacroBudget);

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
