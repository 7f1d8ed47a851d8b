#pragma once
// The current user's registry of the POSIX build: the HKEY_CURRENT_USER keys of one text file in the
// .reg format that regedit exports and `reg import` reads, so that the same file can be fed to Wine.
// Portable code: parsing works on text, the backend only reads the file.
//
// Encodings: UTF-16LE with a byte-order mark (regedit's default when it saves), turned into the internal
// 8-bit text before anything else; otherwise 8-bit text, with or without a UTF-8 byte-order mark. The
// internal text of the POSIX build is UTF-8, which holds every character; a lone UTF-16 surrogate has no
// character and becomes "?", as Windows' conversion to ANSI without best fit would give.
//
// Accepted text (lines ended by LF or CR LF):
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
#include <memory>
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

// Parses the bytes of a registry file. Never fails: what it cannot read it skips. A file that cannot be
// decoded at all (UTF-16 of an odd length or big-endian, text that is not blank but has no header) holds
// no keys, and *problem (when given) says why in a few words; otherwise *problem is cleared.
TRegHive ParseRegFile(std::string_view bytes, std::string* problem = nullptr);

// The INI-style reader of TRegIniFile over a parsed registry file, opened at key. The hive is shared, since
// a process parses its registry file once and opens keys many times. A null hive stands for a registry file
// that exists but could not be read: every ReadString then throws ERegistryException "Fehler beim Holen der
// Daten für '%s'".
class TRegFileIniFile : public TRegIniFile {
 public:
  TRegFileIniFile(std::shared_ptr<const TRegHive> hive, std::string key);
  std::optional<std::string> ReadString(const std::string& section, const std::string& name) override;

 private:
  std::shared_ptr<const TRegHive> hive_;
  std::string key_;  // canonical
};

}  // namespace kaldo
