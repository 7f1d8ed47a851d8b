#pragma once
// The explanation of a value: a tree whose nodes say what was looked at (a key, a macro, a file, an
// environment variable, a registry value), what it gave, and, below it, what that came from. The recorder
// builds it from the events of the value expansion; `stubctl explain` prints it (tools/stubctl/explain_text.h,
// explain_json.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/expansion_recorder.h"

namespace kaldo {

// What a node stands for. The JSON form names it (ExplainKindName); the text form shows a few of them in a
// form of their own.
enum class TExplainKind {
  // What the value expansion records.
  Explain,      // the root of a recorder
  Brace,        // a "{" whose macro is not known yet; it becomes a macro or group, or is dropped
  Read,         // a key read from a file
  Macro,        // a macro and its value
  Group,        // a "#" group and its value
  File,         // a file or address loaded, or found in the cache
  Environment,  // an environment variable
  Registry,     // a registry value
  Limit,        // a limit of the expansion, reached
  Note,         // why the expansion did what it did
  Error,        // the exception that ended the work
  // What the explanation of a launch plan adds (launcher/plan_recorder.h).
  Plan,        // the root: the stub path, and the target path once the plan is complete
  Field,       // a value of the plan
  Template,    // a lookup of the plan: the template it evaluates
  Check,       // whether the target file is there
  Assignment,  // an assignment that the pre-pass made: NAME=VALUE
  Skipped,     // an assignment that the pre-pass refused: NAME=VALUE, and the group as the value
};

// The kind as the JSON form names it: "read", "macro", ... in lower case.
const char* ExplainKindName(TExplainKind kind);

struct TExplainNode {
  TExplainKind Kind = TExplainKind::Explain;
  std::string Text;
  std::optional<std::string> Value;  // none: the node has no value of its own, or it was ended by an error
  std::vector<TExplainNode> Children;
  bool ValueInText = false;  // the text already shows the value, so the text form adds no "-> value"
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
  // What a read recorded so far tells about how it ends; one for each read that has begun and not ended.
  struct TReadState {
    std::string Default;      // the default as the reader gave it, cut like every recorded text
    std::string Raw;          // the stored text, or the default when the key is missing; cut
    bool DefaultUsed = false; // the key is missing, or its text expanded to nothing
    bool FellBack = false;    // the text expanded to nothing, so that the default was expanded
  };

  // A new node below the innermost open one, opened (later events go below it until Close) or not. Beyond
  // the limits the node is not kept, and what is written to the result is lost; kept = true keeps it
  // anyway, for the few nodes that give the tree its shape (only where no node is hidden).
  TExplainNode& Open(TExplainKind kind, std::string text, bool kept = false);
  TExplainNode& Add(TExplainKind kind, std::string text, std::optional<std::string> value = std::nullopt,
                    bool kept = false);
  // Closes the innermost open node with value.
  void Close(std::optional<std::string> value);
  // Where the events go when no node is open: Root() at first. node stays where it is while it is the top.
  void SetTop(TExplainNode& node) { FOpen.front() = &node; }
  // Makes node, which need not be part of Root()'s tree (a composer may hold nodes aside), the innermost
  // open node, where no node is hidden; Close leaves it again. counted: it counts toward kMaxNodes.
  void Enter(TExplainNode& node, bool counted);

  // The innermost open node, or a stand-in when it is not kept.
  TExplainNode& Innermost() { return FHidden.empty() ? *FOpen.back() : FScratch; }
  // The kept open node up levels above the innermost one (0: the innermost), or nullptr when a node on the
  // way is hidden or there is none.
  TExplainNode* OpenAbove(size_t up) const;
  // The node that the last Add or Open made, or nullptr when it was not kept. Valid until the next event.
  TExplainNode* LastKept() const { return FLast; }
  // The innermost read that has begun and not ended.
  const TReadState& CurrentRead() const { return FReads.back(); }

 private:
  bool Keeps() const { return FHidden.empty() && FNodes < kMaxNodes && FOpen.size() <= kMaxDepth; }
  // A "{" whose macro is not known yet: its node is opened when the "{" is read, so that the macros
  // nested in it become its children.
  bool InnermostIsBrace() const;
  void DropInnermostBrace();
  TExplainNode& MacroNode(TExplainKind kind, std::string text);

  TExplainNode FRoot;
  std::vector<TExplainNode*> FOpen;  // Root first; a node stays where it is while it is open
  std::vector<bool> FHidden;         // open nodes that are not kept, below FOpen: true for a "{"
  std::vector<TReadState> FReads;
  TExplainNode FScratch;             // stands for a node that is not kept
  TExplainNode* FLast = nullptr;
  size_t FNodes = 0;
  size_t FDropped = 0;
};

// text cut after TExplainRecorder::kMaxText bytes, with its length noted; never inside a UTF-8 character.
std::string ClipText(std::string_view text);

}  // namespace kaldo
