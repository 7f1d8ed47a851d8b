#pragma once
// An observer of the value expansion: `stubctl explain` hands one to the Web INI file to learn which files,
// keys and macros produced a value. A launch hands none; the expansion then tests a null pointer at each
// event and builds no text for it.
//
// Events arrive in the order the expansion does the work. Every Begin is followed by its End, unless an
// exception ends the read; then the ends of the open events never arrive.

#include <cstddef>
#include <optional>
#include <string>

namespace kaldo {

struct TFetchRecord;

enum class TExpansionLimit {
  MacroDepth,   // an {ini:...} macro nested too deep
  MacroBudget,  // too many {ini:...} and {reg:...} macros in one top-level read
  GroupDepth,   // a "#" group nested too deep
  GroupBudget,  // too many "#" groups in one top-level read
  TextBudget,   // too much text handled in one top-level read
};

enum class TExpansionNote {
  CaretLiteral,      // the text begins with "^" and is returned as written
  TildeLiteral,      // the text begins with "~" and is returned as written without it
  SeparatorSkipped,  // text: the separator written after a macro, skipped because the output ends with it
  PlainWord,         // text: the keyword of a macro that names nothing, which is its own value
};

class IExpansionRecorder {
 public:
  virtual ~IExpansionRecorder() = default;

  // A string read on file: stored is the stored text, or nullptr when the section or key is missing.
  virtual void ReadBegin(const std::string& file, const std::string& section, const std::string& key,
                         const std::string* stored, const std::string& def) = 0;
  // The text read expanded to nothing although it was not empty: the default is expanded instead.
  virtual void ReadFallback() = 0;
  virtual void ReadEnd(const std::string& result) = 0;

  // A "{" opened a group whose text follows; its macro or "#" group begins when the "}" is reached.
  virtual void BraceOpened() = 0;
  // The last count "{" of the text were never closed: they are dropped, and what they held stays text.
  virtual void BracesDropped(size_t count) = 0;
  // One macro, with the values of the macros nested in it already in its text.
  virtual void MacroBegin(const std::string& macroText) = 0;
  virtual void MacroEnd(const std::string& value) = 0;
  // A "#" group: text (without the "#") is expanded once more.
  virtual void GroupBegin(const std::string& text) = 0;
  virtual void GroupEnd(const std::string& value) = 0;

  // A file that an {ini:...} macro names was created and loaded now. isAddress: the name is an http(s)
  // address; isFile: the bytes came from a local file; bytes: what was loaded, or nullptr for nothing;
  // fetch: how the fetch of an address ended (nullptr for a local file).
  virtual void FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                          const TFetchRecord* fetch) = 0;
  // A file that an {ini:...} macro names was already at hand: the file being read, or one from the cache.
  virtual void FileReused(const std::string& name, bool isCurrentFile) = 0;

  // {env:name|def}: value as the environment holds it (nullopt: not set), and after the system's expansion.
  virtual void EnvironmentRead(const std::string& name, const std::optional<std::string>& value,
                               const std::string& expanded, const std::string& def) = 0;
  // {reg:key,section,name|def}: the string value, or nullopt when there is none.
  virtual void RegistryRead(const std::string& key, const std::string& section, const std::string& name,
                            const std::optional<std::string>& value, const std::string& def) = 0;

  virtual void LimitReached(TExpansionLimit limit) = 0;
  virtual void Note(TExpansionNote note, const std::string& text) = 0;
};

}  // namespace kaldo
