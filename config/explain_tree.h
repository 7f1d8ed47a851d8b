#pragma once
// The explanation of a value: a tree whose nodes say what was looked at (a key, a macro, a file, an
// environment variable, a registry value), what it gave, and, below it, what that came from. The recorder
// builds it from the events of the value expansion; the text and JSON forms are what `stubctl explain`
// prints.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/expansion_recorder.h"

namespace kaldo {

class TPlatform;

struct TExplainNode {
  // "read", "macro", "group", "file", "environment", "registry", "limit", "note", "error"; composers add
  // their own kinds.
  std::string Kind;
  std::string Text;
  std::optional<std::string> Value;  // none: the node has no value of its own, or it was ended by an error
  std::vector<TExplainNode> Children;

  // For the text form and for composers; not part of the tree's JSON.
  bool ValueInText = false;   // the text already shows the value, so the text form adds no "-> value"
  bool KeyFound = false;      // a read whose key is stored
  bool DefaultUsed = false;   // a read whose default gave the value
  bool FellBack = false;      // a read whose text expanded to nothing, so that the default was expanded
  std::string DefaultText;    // a read's default as the reader gave it
  std::string RawText;        // a read's stored text, or its default when the key is missing
  int Tag = 0;                // free for composers
};

// Builds the tree from the events. Everything recorded hangs below Root(), in the order it happened.
//
// A configuration may be built to make the expansion do as much as its limits allow; the tree stays small
// all the same: at most kMaxNodes nodes and kMaxDepth levels are kept, texts and values are cut after
// kMaxText bytes (marked with their full length), and what is not kept is only counted (Dropped()).
class TExplainRecorder : public IExpansionRecorder {
 public:
  static constexpr size_t kMaxNodes = 10000;
  static constexpr size_t kMaxDepth = 200;
  static constexpr size_t kMaxText = 1024;

  TExplainRecorder();
  TExplainRecorder(const TExplainRecorder&) = delete;
  TExplainRecorder& operator=(const TExplainRecorder&) = delete;

  TExplainNode& Root() { return FRoot; }
  // The events whose nodes were not kept.
  size_t Dropped() const { return FDropped; }
  // True when every event that began has ended: between two top-level reads, or after Abort.
  bool AllClosed() const { return FOpen.size() == 1 && FHidden.empty(); }

  // After an exception ended the work: an "error" node with message goes below the innermost open node,
  // and every open node is closed without a value.
  void Abort(const std::string& message);

  void ReadBegin(const std::string& file, const std::string& section, const std::string& key,
                 const std::string* stored, const std::string& def) override;
  void ReadFallback() override;
  void ReadEnd(const std::string& result) override;
  void BraceOpened() override;
  void BracesDropped(size_t count) override;
  void MacroBegin(const std::string& macroText) override;
  void MacroEnd(const std::string& value) override;
  void GroupBegin(const std::string& text) override;
  void GroupEnd(const std::string& value) override;
  void FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                  const TFetchRecord* fetch) override;
  void FileReused(const std::string& name, bool isCurrentFile) override;
  void EnvironmentRead(const std::string& name, const std::optional<std::string>& value,
                       const std::string& expanded, const std::string& def) override;
  void RegistryRead(const std::string& key, const std::string& section, const std::string& name,
                    const std::optional<std::string>& value, const std::string& def) override;
  void LimitReached(TExpansionLimit limit) override;
  void Note(TExpansionNote note, const std::string& text) override;

 protected:
  // A new node below the innermost open one, opened (later events go below it until Close) or not. Beyond
  // the limits the node is not kept, and what is written to the result is lost; kept = true keeps it
  // anyway, for the few nodes that give the tree its shape (only where no node is hidden).
  TExplainNode& Open(std::string kind, std::string text, bool kept = false);
  TExplainNode& Add(std::string kind, std::string text, std::optional<std::string> value = std::nullopt,
                    bool kept = false);
  // Closes the innermost open node with value.
  void Close(std::optional<std::string> value);

 private:
  bool Keeps() const { return FHidden.empty() && FNodes < kMaxNodes && FOpen.size() <= kMaxDepth; }
  TExplainNode& Innermost() { return FHidden.empty() ? *FOpen.back() : FScratch; }
  // A "{" whose macro is not known yet: its node is opened when the "{" is read, so that the macros
  // nested in it become its children.
  bool InnermostIsBrace() const;
  void DropInnermostBrace();
  TExplainNode& MacroNode(std::string kind, std::string text);

  TExplainNode FRoot;
  std::vector<TExplainNode*> FOpen;  // Root first; a node stays where it is while it is open
  std::vector<bool> FHidden;         // open nodes that are not kept, below FOpen: true for a "{"
  TExplainNode FScratch;             // stands for a node that is not kept
  size_t FNodes = 0;
  size_t FDropped = 0;
};

// text cut after TExplainRecorder::kMaxText bytes, with its length noted; never inside a UTF-8 character.
std::string ClipText(std::string_view text);

// One line for each node below root (root itself has none), children indented by two blanks more than
// their parent. Control characters are escaped (support/escape.h).
std::string ExplainText(const TExplainNode& root);
// The node as JSON: {"kind":..,"text":..,"value":.. or null,"children":[..]}. Well-formed UTF-8 always: each
// text is configuration text, converted by the platform (TPlatform::AnsiToUtf8).
std::string ExplainJson(const TExplainNode& node, TPlatform& platform);

}  // namespace kaldo
