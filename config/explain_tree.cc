/*
 * Turns the events of a value expansion into a tree of nodes that explains how the value came
 * about. FOpen is the path from the root to the innermost open node, and a new node becomes a
 * child of its last entry. A "{" opens a provisional brace node, which becomes a macro or group
 * when its "}" arrives, or is dissolved into its parent when it does not. Nodes that are not kept
 * are counted, and FHidden holds one entry for each of them still open, so that begins and ends
 * pair up. FReads runs alongside and remembers what each open read has shown.
 */
#include "config/explain_tree.h"

#include <utility>

#include "config/fetch_words.h"
#include "config/web_ini_file.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

std::string DefaultPart(const std::string& def) {
  return def.empty() ? ", no default" : ", so the default " + ClipText(def);
}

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
  // Reached just for a value that is none of the enumerators.
  return "limit reached: the empty text";
}

}  // namespace

const char* ExplainKindName(TExplainKind kind) {
  switch (kind) {
    case TExplainKind::Explain: return "explain";
    case TExplainKind::Brace: return "brace";
    case TExplainKind::Read: return "read";
    case TExplainKind::Macro: return "macro";
    case TExplainKind::Group: return "group";
    case TExplainKind::File: return "file";
    case TExplainKind::Environment: return "environment";
    case TExplainKind::Registry: return "registry";
    case TExplainKind::Limit: return "limit";
    case TExplainKind::Note: return "note";
    case TExplainKind::Error: return "error";
    case TExplainKind::Plan: return "plan";
    case TExplainKind::Field: return "field";
    case TExplainKind::Template: return "template";
    case TExplainKind::Check: return "check";
    case TExplainKind::Assignment: return "assignment";
    case TExplainKind::Skipped: return "skipped";
  }
  return "";
}

// The root stays at the bottom of FOpen: Close and Abort both stop while it is the one entry left,
// so FOpen.back() is valid at any time.
TExplainRecorder::TExplainRecorder() { FOpen.push_back(&FRoot); }

// Appends a node to the innermost open one. With kept set and nothing hidden, the node is added
// even if Keeps() refuses. A refused node is counted in FDropped and the caller gets the freshly
// cleared FScratch, so it can write to the result without testing. The reference holds until the
// same parent gains another child, which may move its children.
TExplainNode& TExplainRecorder::Add(TExplainKind kind, std::string text, std::optional<std::string> value,
                                    bool kept) {
  if (!(kept && FHidden.empty()) && !Keeps()) {
    ++FDropped;
    FScratch = TExplainNode();
    FLast = nullptr;
    return FScratch;
  }
  ++FNodes;
  TExplainNode& node = FOpen.back()->Children.emplace_back();
  node.Kind = kind;
  node.Text = std::move(text);
  if (value) node.Value = ClipText(*value);
  FLast = &node;
  return node;
}

// Makes the same test as Add before calling it, because a hidden node needs an entry in FHidden
// instead of FOpen. The entry records whether the node is a brace, since there is no node to ask
// later.
TExplainNode& TExplainRecorder::Open(TExplainKind kind, std::string text, bool kept) {
  if (!(kept && FHidden.empty()) && !Keeps()) {
    FHidden.push_back(kind == TExplainKind::Brace);
    return Add(kind, std::move(text));
  }
  // Only the innermost open node gains children, so the open nodes above it never move.
  TExplainNode& node = Add(kind, std::move(text), std::nullopt, kept);
  FOpen.push_back(&node);
  return node;
}

// Opens a node that already exists, so that further events become its children. The caller must
// keep it in place until the matching Close; counted adds it to FNodes, as Add does for its own
// nodes.
void TExplainRecorder::Enter(TExplainNode& node, bool counted) {
  if (counted) ++FNodes;
  FOpen.push_back(&node);
}

// Counts upwards from the innermost open node: with root, read and macro open, 0 gives the macro,
// 1 the read and 2 the root. Beyond the root, or inside a hidden node, the result is null.
TExplainNode* TExplainRecorder::OpenAbove(size_t up) const {
  if (!FHidden.empty() || up >= FOpen.size()) return nullptr;
  return FOpen[FOpen.size() - 1 - up];
}

void TExplainRecorder::Close(std::optional<std::string> value) {
  // Hidden nodes lie inside the kept ones, so an end belongs to a hidden node first, and its value
  // is discarded with it.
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
  return FOpen.size() > 1 && FOpen.back()->Kind == TExplainKind::Brace;
}

// The innermost open node must be a brace; both callers check this with InnermostIsBrace.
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
  // The brace is its parent's last child, since a parent gains none while a child is open. Its
  // children were moved out first because this destroys it: A, brace(B, C) becomes A, B, C.
  parent.Children.pop_back();
  for (TExplainNode& n : held) parent.Children.push_back(std::move(n));
}

void TExplainRecorder::Abort(const std::string& message) {
  // The error is shown also where the nodes around it were not kept: at the innermost one that was.
  FHidden.clear();
  FReads.clear();
  Add(TExplainKind::Error, ClipText(message), std::nullopt, /*kept=*/true);
  // The missing ends are made up here, down to the root. A brace still open is dissolved, so an
  // error recorded inside it moves up to the read or macro around it.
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
  Open(TExplainKind::Read, std::move(text));
  // Pushed even when the node is hidden, so that ReadEnd and ReadFallback find the state of their
  // own read. Raw is the text that was expanded, stored or default, for ReadEnd to compare with
  // the result.
  TReadState& read = FReads.emplace_back();
  read.Default = ClipText(def);
  read.Raw = stored ? ClipText(*stored) : read.Default;
  read.DefaultUsed = stored == nullptr;
}

void TExplainRecorder::ReadFallback() {
  if (FReads.empty()) return;  // a fallback without its read: nothing to explain
  TReadState& read = FReads.back();
  // A missing key had its default expanded from the start, so falling back means a second
  // expansion of that same default.
  if (read.DefaultUsed)
    Add(TExplainKind::Note, "the default expands to nothing and is expanded once more");
  else
    Add(TExplainKind::Note, "expands to nothing" + DefaultPart(read.Default));
  read.DefaultUsed = true;
  read.FellBack = true;
}

void TExplainRecorder::ReadEnd(const std::string& result) {
  if (!FReads.empty()) {
    // After a fallback the text shows the stored value, which is not the one returned.
    Innermost().ValueInText = !FReads.back().FellBack && ClipText(result) == FReads.back().Raw;
    FReads.pop_back();
  }
  Close(result);
}

void TExplainRecorder::BraceOpened() { Open(TExplainKind::Brace, ""); }

void TExplainRecorder::BracesDropped(size_t count) {
  // Stops early at a node that is not a brace, so a count that is too high cannot remove a read or
  // macro. The note is added afterwards, to land beside the freed children.
  for (size_t i = 0; i < count && InnermostIsBrace(); ++i) DropInnermostBrace();
  Add(TExplainKind::Note, count == 1 ? "a { that is never closed is dropped"
                         : std::to_string(count) + " { that are never closed are dropped");
}

// Changes the open brace in place instead of adding a node, so the macros nested in it, recorded
// while it was open, are already its children. MacroEnd or GroupEnd later closes it.
TExplainNode& TExplainRecorder::MacroNode(TExplainKind kind, std::string text) {
  if (InnermostIsBrace()) {
    if (!FHidden.empty()) {
      // A hidden brace has now met its "}" and must no longer count as one, or BracesDropped could
      // take it for unclosed.
      FHidden.back() = false;
      return FScratch;
    }
    TExplainNode& node = Innermost();
    node.Kind = kind;
    node.Text = std::move(text);
    return node;
  }
  TExplainNode& node = Open(kind, std::move(text));
  Add(TExplainKind::Note, "a } that closes no {: the text before it is read as a macro");
  return node;
}

void TExplainRecorder::MacroBegin(const std::string& macroText) {
  MacroNode(TExplainKind::Macro, "{" + ClipText(macroText) + "}");
}

void TExplainRecorder::MacroEnd(const std::string& value) { Close(value); }

void TExplainRecorder::GroupBegin(const std::string& text) { MacroNode(TExplainKind::Group, "{#" + ClipText(text) + "}"); }

void TExplainRecorder::GroupEnd(const std::string& value) { Close(value); }

void TExplainRecorder::FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                                 const TFetchRecord* fetch) {
  std::string status;
  // The fetch record supplies the words if there is one; without it, 120 bytes give "fetched now,
  // 120 bytes", and null bytes give "could not be fetched: an empty configuration".
  if (isAddress)
    status = (fetch ? FetchOutcomeWords(*fetch) : std::string(bytes ? "fetched now" : "could not be fetched")) +
             (bytes ? ", " + std::to_string(bytes->size()) + " bytes" : ": an empty configuration");
  else if (isFile && bytes)
    status = "read now from the local file, " + std::to_string(bytes->size()) + " bytes";
  else
    status = "no such local file: an empty configuration";
  Add(TExplainKind::File, ClipText(name), std::move(status));
}

void TExplainRecorder::FileReused(const std::string& name, bool isCurrentFile) {
  Add(TExplainKind::File, ClipText(name), isCurrentFile ? "the file being read" : "loaded before, from the cache");
}

void TExplainRecorder::EnvironmentRead(const std::string& name, const std::optional<std::string>& value,
                                       const std::string& expanded, const std::string& def) {
  std::string text = "environment " + ClipText(name);
  if (!value) {
    Add(TExplainKind::Environment, text + ": not set" + DefaultPart(def));
  } else if (value->empty()) {
    Add(TExplainKind::Environment, text + ": empty" + DefaultPart(def));
  } else if (expanded.empty()) {
    Add(TExplainKind::Environment, text + " = " + ClipText(*value) + ", which expands to nothing" + DefaultPart(def));
  } else {
    TExplainNode& node = Add(TExplainKind::Environment, text + " = " + ClipText(*value), expanded);
    // Compared before clipping: the value repeats the text when the system's expansion changed
    // nothing.
    node.ValueInText = expanded == *value;
  }
}

void TExplainRecorder::RegistryRead(const std::string& key, const std::string& section, const std::string& name,
                                    const std::optional<std::string>& value, const std::string& def) {
  std::string text = "registry " + ClipText(key) + " [" + ClipText(section) + "] " + ClipText(name);
  // A value that is present but empty counts as found, unlike in EnvironmentRead, where it leads
  // to the default.
  if (value) {
    TExplainNode& node = Add(TExplainKind::Registry, text + " = " + ClipText(*value), *value);
    node.ValueInText = true;
  } else {
    Add(TExplainKind::Registry, text + ": no such value" + DefaultPart(def));
  }
}

void TExplainRecorder::LimitReached(TExpansionLimit limit) { Add(TExplainKind::Limit, LimitText(limit)); }

void TExplainRecorder::Note(TExpansionNote note, const std::string& text) {
  switch (note) {
    case TExpansionNote::CaretLiteral:
      Add(TExplainKind::Note, "begins with ^: taken as written");
      break;
    case TExpansionNote::TildeLiteral:
      Add(TExplainKind::Note, "begins with ~: taken as written, without the ~");
      break;
    case TExpansionNote::SeparatorSkipped:
      Add(TExplainKind::Note, "the " + text + " written next is skipped: the text so far ends with " + text);
      break;
    case TExpansionNote::PlainWord:
      Add(TExplainKind::Note, "not a macro: the word itself");
      break;
  }
}

// The limit applies to the text kept; the ending with the full original size comes on top of it.
std::string ClipText(std::string_view text) {
  if (text.size() <= TExplainRecorder::kMaxText) return std::string(text);
  // A UTF-8 character that the limit would cut is left out whole.
  size_t cut = TExplainRecorder::kMaxText;
  // Looks back at most three bytes, as a UTF-8 character has no more than four. If a three-byte
  // character starts two bytes before the limit, back = 2 finds 3 > 2 and the cut moves back by
  // two.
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
