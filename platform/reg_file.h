#pragma once
// The current user's registry of the POSIX build: the HKEY_CURRENT_USER keys of one text file in the
// .reg format that regedit exports and `reg import` reads, so that the same file can be fed to Wine.
// Portable code: parsing works on text, the backend only reads the file.
//
// Accepted text (8-bit, lines ended by LF or CR LF, an optional UTF-8 byte order mark):
//   the header "REGEDIT4" or "Windows Registry Editor Version 5.00" as its first non-empty line; a text
//     without either holds no keys (regedit refuses such a file as well);
//   "[HKEY_CURRENT_USER\Path\To\Key]" opens (creates) a key; keys of other hives are skipped together
//     with their values; "[-HKEY_CURRENT_USER\Path]" deletes the key with all its subkeys;
//   "name"=... or @=... (the default value, name "") sets a value of the open key:
//     "text"              a string; "\\" and "\"" stand for a backslash and a quote, nothing else is
//                         an escape;
//     hex(2):xx,xx,...    an expandable string (REG_EXPAND_SZ), hex(1): a plain string given as bytes:
//                         UTF-16LE in a version 5 file (turned into UTF-8), 8-bit text in a REGEDIT4 file;
//     dword:xxxxxxxx, hex:..., hex(N):... with any other N: values that are not strings;
//     -                   deletes the value;
//   a hex list continues on the next line after a trailing backslash; ";" starts a comment line (and ends
//   a hex list). Lines that fit none of these are skipped.
// Key and value names compare without regard to the case of the ASCII letters.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kaldo {

struct TRegValue {
  bool IsString = true;  // false: a value of another type (REG_DWORD, REG_BINARY, ...)
  std::string Data;      // a string's 8-bit text; for other types the bytes are not kept
};

// What a registry file leaves in HKEY_CURRENT_USER.
struct TRegHive {
  // Key path (see RegKeyPath) -> upper-cased value name -> value. A key without values may be present.
  std::map<std::string, std::map<std::string, TRegValue>> Keys;

  // The value Name of the key at keyPath (any spelling RegKeyPath accepts), or null when either is missing.
  const TRegValue* Find(std::string_view keyPath, std::string_view name) const;
};

// The canonical form of a key path below HKEY_CURRENT_USER: empty components (leading, trailing or doubled
// backslashes) dropped, ASCII letters upper-cased. "\Software\X\" and "software\x" give "SOFTWARE\X".
std::string RegKeyPath(std::string_view path);

// Parses the text of a registry file. Never fails: what it cannot read it skips.
TRegHive ParseRegFile(std::string_view text);

// The INI-style reader of TRegIniFile over a parsed registry file, opened at key. A hive of nullopt stands
// for a registry file that exists but could not be read: every ReadString then throws ERegistryException
// "Fehler beim Holen der Daten für '%s'".
class TRegFileIniFile : public TRegIniFile {
 public:
  TRegFileIniFile(std::optional<TRegHive> hive, std::string key);
  std::optional<std::string> ReadString(const std::string& section, const std::string& name) override;

 private:
  std::optional<TRegHive> hive_;
  std::string key_;  // canonical
};

}  // namespace kaldo
