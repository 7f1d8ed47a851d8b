#pragma once
// The Web INI file: an in-memory INI file whose text comes from a local file or an http(s):// address, and
// whose string reads return the stored value after value expansion. The launcher opens one, the root, over
// the local KALDO.ini; every other file that an {ini:...} macro names anywhere in the tree is opened once
// and kept in the root's cache until the root is destroyed.
//
// Expansion language (a template is 8-bit text; macros stand in braces and nest; no escape character):
//   {ini:File,Section,Key|Default}  key of another file (path or address; empty File: this file); Default
//                                   when missing or empty. {ini}, {ini:,,Name|Path|Drive|Extension|Dir}:
//                                   this file's name or a part of it.
//   {env:Name|Default}              environment variable, %VAR% references expanded by the system
//   {cwd}, {cwd:Rel}                current directory, joined with Rel
//   {appath}, {appath:Rel}          the program's own folder, joined with Rel
//   {ProgramData}, {ProgramData:Rel} the machine data folder, joined with Rel
//   {reg:Key,Section,Name|Default}  string value under HKEY_CURRENT_USER
//   {<} {>} {^} {~}                 literal "{", "}", "^", "~"
//   {key}, {sec}                    key and section of the read being expanded
//   {word...}                       any other keyword yields the keyword itself
//   "#" groups                      when the text collected inside a pair of braces begins with "#" (the
//                                   group starts with "#" and holds a nested macro, or starts with a macro
//                                   whose value begins with "#"), that text without the "#" is expanded
//                                   again: {#{<}ini:,S,K{>}} reads S/K; {#abc} is just the word "#abc"
// A value starting with "^" is returned as it is; one starting with "~" without the "~" and unexpanded.
// After a macro whose value ends with "/" or "\", the same separator written right after it is skipped.
//
// Nothing in the syntax is an error. Errors come only from the services macros use and pass through the
// read unchanged: EFOpenError (a local file that exists but cannot be opened), ERegistryException (a
// registry value that is not a string), and what the remote fetch raises.
//
// Limits, so that no configuration can recurse or repeat without end: an {ini:...} macro nested 30 deep
// yields the empty text (at most 29 are evaluated one inside another, counted per thread over all files);
// one top-level read (a ReadString entered while no read runs on this thread) evaluates at most 10,000
// {ini:...} and {reg:...} macros together and 10,000 "#" groups, and at most 64 groups one inside another;
// and it handles at most 64 MiB of text (every text expanded, every macro's text as it is evaluated and
// every value it gives count), so that time and memory stay proportional to what the configuration holds.
// A macro, group or expansion beyond a limit yields the empty text.
//
// One thread at a time per tree: the cache and the current-name fields are not guarded.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/load_session.h"
#include "config/mem_ini_file.h"

namespace kaldo {

class IExpansionRecorder;
class TPlatform;
class TSettings;

inline constexpr int kMaxMacroDepth = 30;  // the 30th nested {ini:...} yields the empty text
inline constexpr int kMaxGroupDepth = 64;
#ifndef KALDO_FUZZ_SMALL_BUDGETS
inline constexpr int kMaxMacrosPerRead = 10000;  // {ini:...} and {reg:...} together
inline constexpr int kMaxGroupsPerRead = 10000;
inline constexpr size_t kMaxTextPerRead = size_t{64} << 20;
#else
// The fuzzers' build: the same rules with smaller budgets, so that the many inputs that spend a whole budget
// stay quick under the sanitizers and the fuzzer gets on to others.
inline constexpr int kMaxMacrosPerRead = 250;
inline constexpr int kMaxGroupsPerRead = 250;
inline constexpr size_t kMaxTextPerRead = size_t{1} << 20;
#endif

class TWebIniFile : public TMemIniFile {
 public:
  // The root over fileName (a local path or an address; empty gives an empty INI), loaded at once.
  // exePath is the program's own full path; {appath} uses its folder. Every load of the tree goes through
  // settings (the proxy password of a fetch). The platform and the settings must outlive the file.
  // Throws EFOpenError when a local file exists but cannot be opened; nothing is left behind then.
  // recorder, when given, observes every load and read of this tree and must outlive it.
  TWebIniFile(TPlatform& platform, const TSettings& settings, const std::string& exePath,
              const std::string& fileName, IExpansionRecorder* recorder = nullptr);
  // Frees every cached file. Nothing is written anywhere.
  ~TWebIniFile() override;

  // The stored value of ident in section (def when missing), expanded on this file; when that comes out
  // empty although the stored value was not, the expansion of def. Throws what the macros' services throw.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;

  // The file that an {ini:...} macro names: this file when name equals its FileName (ASCII case ignored);
  // otherwise the root's cached file of that name (ASCII case ignored, no path normalisation), created and
  // loaded now when missing. The result is owned by the root. Throws what loading throws; nothing is
  // cached then.
  TWebIniFile& FindIniFile(const std::string& name);

  // Reloads the cached files, then this file's own text; a source that delivers nothing empties the INI.
  void Load();

  // The template expansion of text on this file.
  std::string ExpandValue(const std::string& text);
  // The value of one macro (the text between its braces, inner macros already replaced).
  std::string EvaluateMacro(const std::string& macroText);

  // The session that every load of this tree goes through: the root's own.
  TLoadSession& Session() { return FParent ? FParent->Session() : FSession; }

  // The folder of exePath with its trailing separator ("\" or ":"; on POSIX also "/"), or empty.
  std::string ExeFolder() const;

 private:
  TWebIniFile(TPlatform& platform, const std::string& exePath, const std::string& fileName, TWebIniFile* parent);
  std::string EvaluateIniMacro(std::string rest);
  std::string ExpandGroup(const std::string& text);

  struct TIniStack {
    std::string IniName;  // as the macro wrote it
    std::unique_ptr<TWebIniFile> IniFile;
  };

  std::string FExePath;
  std::vector<TIniStack> FIniStack;  // oldest first; only the root ever has entries
  std::unordered_map<std::string, TWebIniFile*> FIniIndex;  // ASCII-upper-cased name -> cached file
  TWebIniFile* FParent = nullptr;  // the root whose cache holds this file; not owning
  TLoadSession FSession;           // used by the root only
  IExpansionRecorder* FRecorder = nullptr;  // the root's, shared by every file of the tree; not owning
  std::string FCurrentIdent;       // key and section of the read being expanded on this file
  std::string FCurrentSection;
};

// Cuts rest at the first separator: returns the text before it and leaves the text after it in rest.
// Without a separator, returns all of rest and leaves rest empty.
std::string SplitFirst(std::string& rest, std::string_view separator);

}  // namespace kaldo
