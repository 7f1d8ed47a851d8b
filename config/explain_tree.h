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
class TExplainRecorder : public IExpansionRecorder {
 public:
  TExplainRecorder();
  TExplainRecorder(const TExplainRecorder&) = delete;
  TExplainRecorder& operator=(const TExplainRecorder&) = delete;

  TExplainNode& Root() { return FRoot; }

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
  void FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes) override;
  void FileReused(const std::string& name, bool isCurrentFile) override;
  void EnvironmentRead(const std::string& name, const std::optional<std::string>& value,
                       const std::string& expanded, const std::string& def) override;
  void RegistryRead(const std::string& key, const std::string& section, const std::string& name,
                    const std::optional<std::string>& value, const std::string& def) override;
  void LimitReached(TExpansionLimit limit) override;
  void Note(TExpansionNote note, const std::string& text) override;

 protected:
  // A new node below the innermost open one, opened (later events go below it until Close) or not.
  TExplainNode& Open(std::string kind, std::string text);
  TExplainNode& Add(std::string kind, std::string text, std::optional<std::string> value = std::nullopt);
  // Closes the innermost open node with value.
  void Close(std::optional<std::string> value);

 private:
  TExplainNode& Innermost() { return *FOpen.back(); }
  // A "{" whose macro is not known yet: its node is opened when the "{" is read, so that the macros
  // nested in it become its children.
  bool InnermostIsBrace() const;
  void DropInnermostBrace();
  TExplainNode& MacroNode(std::string kind, std::string text);

  TExplainNode FRoot;
  std::vector<TExplainNode*> FOpen;  // Root first; a node stays where it is while it is open
};

// One line for each node below root (root itself has none), children indented by two blanks more than
// their parent. Control characters are shown as <0xHH>.
std::string ExplainText(const TExplainNode& root);
// The node as JSON: {"kind":..,"text":..,"value":.. or null,"children":[..]}.
std::string ExplainJson(const TExplainNode& node);

// Text for a line of a console: every control character (codes 0 to 31 and 127) as <0xHH>.
std::string ShowControlCharacters(std::string_view text);

}  // namespace kaldo
