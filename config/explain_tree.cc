#include "config/explain_tree.h"

#include <utility>

#include "config/fetch_words.h"
#include "config/web_ini_file.h"
#include "data/json.h"
#include "platform/platform.h"
#include "support/escape.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

std::string DefaultPart(const std::string& def) {
  return def.empty() ? ", no default" : ", so the default " + ClipText(def);
}

std::string Shown(const std::string& value) { return value.empty() ? "\"\"" : value; }

std::string LimitText(TExpansionLimit limit) {
  switch (limit) {
    case TExpansionLimit::MacroDepth:
      return "ini macros nested " + std::to_string(kMaxMacroDepth) + " deep: the empty text";
    case TExpansionLimit::MacroBudget:
      return "more than " + std::to_string(kMaxMacrosPerRead) + " ini and reg macros in one read: the empty text";
    case TExpansionLimit::GroupDepth:
      return "# groups nested " + std::to_string(kMaxGroupDepth) + " deep: the empty text";
    case TExpansionLimit::GroupBudget:
      return "more than " + std::to_string(kMaxGroupsPerRead) + " # groups in one read: the empty text";
    case TExpansionLimit::TextBudget:
      return "more than " + std::to_string(kMaxTextPerRead >> 20) + " MiB of text in one read: the empty text";
  }
  return "limit reached: the empty text";
}

void AppendLines(std::string& out, const TExplainNode& node, int depth) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  if (node.Kind == "field" || node.Kind == "file") {
    line += node.Text + ":";
    if (node.Value) line += " " + *node.Value;
  } else if (node.Kind == "error") {
    line += "error: " + node.Text;
  } else {
    line += node.Text;
    if (node.Value && !node.ValueInText) line += " -> " + Shown(*node.Value);
  }
  out += EscapeControls(line);
  out += '\n';
  for (const TExplainNode& child : node.Children) AppendLines(out, child, depth + 1);
}

void AppendJsonNode(std::string& out, const TExplainNode& node, TPlatform& platform) {
  out += "{\"kind\":";
  AppendQuotedJsonString(out, platform.AnsiToUtf8(node.Kind));
  out += ",\"text\":";
  AppendQuotedJsonString(out, platform.AnsiToUtf8(node.Text));
  out += ",\"value\":";
  if (node.Value)
    AppendQuotedJsonString(out, platform.AnsiToUtf8(*node.Value));
  else
    out += "null";
  out += ",\"children\":[";
  for (size_t i = 0; i < node.Children.size(); ++i) {
    if (i) out += ',';
    AppendJsonNode(out, node.Children[i], platform);
  }
  out += "]}";
}

}  // namespace

TExplainRecorder::TExplainRecorder() {
  FRoot.Kind = "explain";
  FOpen.push_back(&FRoot);
}

TExplainNode& TExplainRecorder::Add(std::string kind, std::string text, std::optional<std::string> value,
                                    bool kept) {
  if (!(kept && FHidden.empty()) && !Keeps()) {
    ++FDropped;
    FScratch = TExplainNode();
    return FScratch;
  }
  ++FNodes;
  TExplainNode& node = FOpen.back()->Children.emplace_back();
  node.Kind = std::move(kind);
  node.Text = std::move(text);
  if (value) node.Value = ClipText(*value);
  return node;
}

TExplainNode& TExplainRecorder::Open(std::string kind, std::string text, bool kept) {
  if (!(kept && FHidden.empty()) && !Keeps()) {
    FHidden.push_back(kind.empty());
    return Add(std::move(kind), std::move(text));
  }
  // Only the innermost open node gains children, so the open nodes above it never move.
  TExplainNode& node = Add(std::move(kind), std::move(text), std::nullopt, kept);
  FOpen.push_back(&node);
  return node;
}

void TExplainRecorder::Close(std::optional<std::string> value) {
  if (!FHidden.empty()) {
    FHidden.pop_back();
    return;
  }
  if (FOpen.size() < 2) return;  // an end without its begin: nothing to close
  if (value) FOpen.back()->Value = ClipText(*value);
  FOpen.pop_back();
}

bool TExplainRecorder::InnermostIsBrace() const {
  if (!FHidden.empty()) return FHidden.back();
  return FOpen.size() > 1 && FOpen.back()->Kind.empty();
}

void TExplainRecorder::DropInnermostBrace() {
  if (!FHidden.empty()) {
    FHidden.pop_back();
    return;
  }
  TExplainNode* brace = FOpen.back();
  FOpen.pop_back();
  TExplainNode& parent = Innermost();
  // What the brace held stays in the parent, where the text it stood for ended up.
  std::vector<TExplainNode> held = std::move(brace->Children);
  parent.Children.pop_back();
  for (TExplainNode& n : held) parent.Children.push_back(std::move(n));
}

void TExplainRecorder::Abort(const std::string& message) {
  // The error is shown also where the nodes around it were not kept: at the innermost one that was.
  FHidden.clear();
  Add("error", ClipText(message), std::nullopt, /*kept=*/true);
  while (FOpen.size() > 1) {
    if (InnermostIsBrace())
      DropInnermostBrace();
    else
      Close(std::nullopt);
  }
}

void TExplainRecorder::ReadBegin(const std::string&, const std::string& section, const std::string& key,
                                 const std::string* stored, const std::string& def) {
  std::string text = "[" + ClipText(section) + "] " + ClipText(key);
  if (!stored)
    text += def.empty() ? ": missing, no default" : ": missing, so the default " + ClipText(def);
  else if (stored->empty())
    text += ": present and empty";
  else
    text += " = " + ClipText(*stored);
  TExplainNode& node = Open("read", std::move(text));
  node.KeyFound = stored != nullptr;
  node.DefaultUsed = stored == nullptr;
  node.DefaultText = ClipText(def);
  node.RawText = stored ? ClipText(*stored) : node.DefaultText;
}

void TExplainRecorder::ReadFallback() {
  TExplainNode& read = Innermost();
  if (read.DefaultUsed)
    Add("note", "the default expands to nothing and is expanded once more");
  else
    Add("note", "expands to nothing" + DefaultPart(read.DefaultText));
  read.DefaultUsed = true;
  read.FellBack = true;
}

void TExplainRecorder::ReadEnd(const std::string& result) {
  TExplainNode& read = Innermost();
  // After a fallback the text shows the stored value, which is not the one returned.
  read.ValueInText = !read.FellBack && ClipText(result) == read.RawText;
  Close(result);
}

void TExplainRecorder::BraceOpened() { Open("", ""); }

void TExplainRecorder::BracesDropped(size_t count) {
  for (size_t i = 0; i < count && InnermostIsBrace(); ++i) DropInnermostBrace();
  Add("note", count == 1 ? "a { that is never closed is dropped"
                         : std::to_string(count) + " { that are never closed are dropped");
}

TExplainNode& TExplainRecorder::MacroNode(std::string kind, std::string text) {
  if (InnermostIsBrace()) {
    if (!FHidden.empty()) {
      FHidden.back() = false;
      return FScratch;
    }
    TExplainNode& node = Innermost();
    node.Kind = std::move(kind);
    node.Text = std::move(text);
    return node;
  }
  TExplainNode& node = Open(std::move(kind), std::move(text));
  Add("note", "a } that closes no {: the text before it is read as a macro");
  return node;
}

void TExplainRecorder::MacroBegin(const std::string& macroText) {
  MacroNode("macro", "{" + ClipText(macroText) + "}");
}

void TExplainRecorder::MacroEnd(const std::string& value) { Close(value); }

void TExplainRecorder::GroupBegin(const std::string& text) { MacroNode("group", "{#" + ClipText(text) + "}"); }

void TExplainRecorder::GroupEnd(const std::string& value) { Close(value); }

void TExplainRecorder::FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                                 const TFetchRecord* fetch) {
  std::string status;
  if (isAddress)
    status = (fetch ? FetchOutcomeWords(*fetch) : std::string(bytes ? "fetched now" : "could not be fetched")) +
             (bytes ? ", " + std::to_string(bytes->size()) + " bytes" : ": an empty configuration");
  else if (isFile && bytes)
    status = "read now from the local file, " + std::to_string(bytes->size()) + " bytes";
  else
    status = "no such local file: an empty configuration";
  Add("file", ClipText(name), std::move(status));
}

void TExplainRecorder::FileReused(const std::string& name, bool isCurrentFile) {
  Add("file", ClipText(name), isCurrentFile ? "the file being read" : "loaded before, from the cache");
}

void TExplainRecorder::EnvironmentRead(const std::string& name, const std::optional<std::string>& value,
                                       const std::string& expanded, const std::string& def) {
  std::string text = "environment " + ClipText(name);
  if (!value) {
    Add("environment", text + ": not set" + DefaultPart(def));
  } else if (value->empty()) {
    Add("environment", text + ": empty" + DefaultPart(def));
  } else if (expanded.empty()) {
    Add("environment", text + " = " + ClipText(*value) + ", which expands to nothing" + DefaultPart(def));
  } else {
    TExplainNode& node = Add("environment", text + " = " + ClipText(*value), expanded);
    node.ValueInText = expanded == *value;
  }
}

void TExplainRecorder::RegistryRead(const std::string& key, const std::string& section, const std::string& name,
                                    const std::optional<std::string>& value, const std::string& def) {
  std::string text = "registry " + ClipText(key) + " [" + ClipText(section) + "] " + ClipText(name);
  if (value) {
    TExplainNode& node = Add("registry", text + " = " + ClipText(*value), *value);
    node.ValueInText = true;
  } else {
    Add("registry", text + ": no such value" + DefaultPart(def));
  }
}

void TExplainRecorder::LimitReached(TExpansionLimit limit) { Add("limit", LimitText(limit)); }

void TExplainRecorder::Note(TExpansionNote note, const std::string& text) {
  switch (note) {
    case TExpansionNote::CaretLiteral:
      Add("note", "begins with ^: taken as written");
      break;
    case TExpansionNote::TildeLiteral:
      Add("note", "begins with ~: taken as written, without the ~");
      break;
    case TExpansionNote::SeparatorSkipped:
      Add("note", "the " + text + " written next is skipped: the text so far ends with " + text);
      break;
    case TExpansionNote::PlainWord:
      Add("note", "not a macro: the word itself");
      break;
  }
}

std::string ExplainText(const TExplainNode& root) {
  std::string out;
  for (const TExplainNode& child : root.Children) AppendLines(out, child, 0);
  return out;
}

std::string ExplainJson(const TExplainNode& node, TPlatform& platform) {
  std::string out;
  AppendJsonNode(out, node, platform);
  return out;
}

std::string ClipText(std::string_view text) {
  if (text.size() <= TExplainRecorder::kMaxText) return std::string(text);
  // A UTF-8 character that the limit would cut is left out whole.
  size_t cut = TExplainRecorder::kMaxText;
  for (size_t back = 1; back <= 3; ++back) {
    if (Utf8CharacterLength(text.substr(cut - back)) > back) {
      cut -= back;
      break;
    }
  }
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

}  // namespace kaldo
