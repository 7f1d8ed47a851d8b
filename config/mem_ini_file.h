#pragma once
// An INI file held in memory. The text is parsed once (SetText) and nothing is ever written back.
//
// Text rules: 8-bit bytes taken as they are (no character-set conversion, a byte-order mark is an ordinary
// character); lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text. Each line is trimmed of
// codes 0 to 32; empty lines and lines starting with ";" are skipped. "[name]" opens a section (the name
// trimmed again); lines before the first header are dropped. "name=value" is split at the first "=" and
// both sides are trimmed; a line without "=" belongs to its section but is never found as a key.
//
// Section and key names compare by the system's ANSI upper-casing. Texts over 4 GiB are cut there (the
// loaders deliver at most 16 MiB). When a section name occurs more than
// once only its last occurrence is visible; within a section the last occurrence of a key wins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

class TPlatform;

class TMemIniFile {
 public:
  // An empty INI named fileName; nothing is read from anywhere. The platform supplies the upper-casing of
  // names and must outlive this object.
  TMemIniFile(TPlatform& platform, std::string fileName);
  virtual ~TMemIniFile() = default;
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;

  // The name the file was created from (a path or an address), unchanged.
  const std::string& FileName() const { return FFileName; }

  // The stored value of ident in section, or def when the section or the key is missing. Derived classes
  // change what a read returns (the Web INI file expands it).
  virtual std::string ReadString(const std::string& section, const std::string& ident, const std::string& def);

  // The stored value, or nullopt when the section or key is missing. Valid until the next SetText/Clear.
  std::optional<std::string_view> FindValue(const std::string& section, const std::string& ident) const;

  // Replaces all sections by the result of parsing text.
  void SetText(std::string_view text);
  // Removes all sections.
  void Clear();

 protected:
  TPlatform& Platform() const { return FPlatform; }

 private:
  // A piece of FText.
  struct TSpan {
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  struct TEntry {
    TSpan Key;  // upper-cased
    TSpan Value;
  };
  // The visible occurrence of one section name: its keys are FEntries[First, First + Count), sorted by key.
  struct TSection {
    TSpan Name;  // upper-cased
    uint32_t First = 0;
    uint32_t Count = 0;
  };

  std::string_view View(TSpan span) const { return std::string_view(FText).substr(span.Offset, span.Length); }
  TSpan UpperCased(TSpan name);
  void CloseSection(std::vector<TSection>& occurrences);
  void KeepVisibleSections(std::vector<TSection>& occurrences);

  TPlatform& FPlatform;
  std::string FFileName;
  // The parsed form costs a small constant times the text, whatever the text: the text is kept once, with
  // section and key names upper-cased in place, and each key costs one entry of four offsets into it
  // (upper-cased names that change length are appended to the text). No per-key allocation.
  std::string FText;
  std::vector<TEntry> FEntries;
  std::vector<TSection> FSections;  // sorted by name
};

}  // namespace kaldo
