#include "platform/reg_file.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUserHive = "HKEY_CURRENT_USER";

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;

// Spaces and tabs at both ends; at the end also the carriage returns that a CR LF line end leaves.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsSpaceOrTab(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsSpaceOrTab(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// 1 to maxDigits hex digits and nothing else.
std::optional<uint32_t> ParseHexNumber(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    n = n * 16 + static_cast<uint32_t>(d);
  }
  return n;
}

// "xx,xx,..." (blanks allowed around each byte, a trailing comma tolerated, the empty list is no bytes).
std::optional<std::string> ParseHexBytes(std::string_view list) {
  std::string bytes;
  list = TrimBlanks(list);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = TrimBlanks(list.substr(0, comma));
    const auto byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
    if (comma == std::string_view::npos) break;
    list = TrimBlanks(list.substr(comma + 1));
  }
  return bytes;
}

// The text of a string value stored as bytes, up to its first NUL: UTF-16LE in a version 5 file, 8-bit
// text in a REGEDIT4 file. In UTF-8 only the NUL character itself gives a 0 byte.
std::string StringFromBytes(const std::string& bytes, bool utf16) {
  const std::string text = utf16 ? Utf16BytesToUtf8(bytes, /*bigEndian=*/false) : bytes;
  return text.substr(0, text.find('\0'));
}

// A quoted text at the start of s, with "\\" and "\"" unescaped; s is moved past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

// Nothing but blanks or a comment.
bool OnlyTrailer(std::string_view s) {
  s = TrimBlanks(s);
  return s.empty() || s.front() == ';';
}

class TParser {
 public:
  explicit TParser(std::string_view text) : text_(text) {}

  // The keys of the text; problem is set when the text is not blank but has no header.
  TRegHive Run(std::string& problem) {
    std::string_view line;
    bool more;
    while ((more = NextLine(line)) && TrimBlanks(line).empty()) {
    }
    const std::string_view header = TrimBlanks(line);
    if (header == kHeader5) {
      utf16_ = true;
    } else if (header != kHeader4) {
      // An empty file is an empty registry; anything else without a header is no registry file at all.
      if (more) problem = "no \"" + std::string(kHeader5) + "\" or \"" + std::string(kHeader4) + "\" header";
      return std::move(hive_);
    }
    while (NextLine(line)) {
      line = TrimBlanks(line);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[')
        KeyLine(line);
      else if (line.front() == '"' || line.front() == '@')
        ValueLine(line);
    }
    return std::move(hive_);
  }

 private:
  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find('\n', pos_);
    line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    return true;
  }

  void KeyLine(std::string_view line) {
    key_.reset();
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos) return;
    std::string_view name = line.substr(1, close - 1);
    const bool remove = !name.empty() && name.front() == '-';
    if (remove) name.remove_prefix(1);
    const size_t sep = name.find('\\');
    if (!SameTextAscii(name.substr(0, sep), kUserHive)) return;
    const std::string path = RegKeyPath(sep == std::string_view::npos ? std::string_view() : name.substr(sep));
    if (remove) {
      if (path.empty()) return;  // the hive's root cannot be deleted
      const std::string below = path + "\\";
      for (auto it = hive_.Keys.begin(); it != hive_.Keys.end();)
        it = (it->first == path || it->first.starts_with(below)) ? hive_.Keys.erase(it) : std::next(it);
      return;
    }
    hive_.Keys[path];
    key_ = path;
  }

  void ValueLine(std::string_view line) {
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      auto quoted = ParseQuoted(line);
      if (!quoted) return;
      name = std::move(*quoted);
    }
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '=') return;
    line = TrimBlanks(line.substr(1));
    if (line.empty()) return;
    // A hex list may run on over further lines, so the data is read before the key is looked at.
    const auto value = ParseData(line);
    if (!key_ || !value) return;
    auto& values = hive_.Keys[*key_];
    if (*value)
      values[AsciiUpper(name)] = std::move(**value);
    else
      values.erase(AsciiUpper(name));
  }

  // nullopt: unreadable data; an empty inner optional: "-", the value is deleted.
  std::optional<std::optional<TRegValue>> ParseData(std::string_view data) {
    if (data.front() == '-' && OnlyTrailer(data.substr(1))) return std::optional<TRegValue>();
    if (data.front() == '"') {
      auto text = ParseQuoted(data);
      if (!text || !OnlyTrailer(data)) return std::nullopt;
      return std::optional<TRegValue>(TRegValue{true, std::move(*text)});
    }
    if (StartsWithIgnoringAsciiCase(data, "dword:")) {
      const std::string_view digits = data.substr(6);
      const size_t end = digits.find(';');
      if (!ParseHexNumber(TrimBlanks(digits.substr(0, end)), 8)) return std::nullopt;
      return std::optional<TRegValue>(TRegValue{false, {}});
    }
    uint32_t type = 3;  // REG_BINARY
    if (StartsWithIgnoringAsciiCase(data, "hex:")) {
      data.remove_prefix(4);
    } else if (StartsWithIgnoringAsciiCase(data, "hex(")) {
      const size_t close = data.find("):");
      if (close == std::string_view::npos) return std::nullopt;
      const auto n = ParseHexNumber(data.substr(4, close - 4), 8);
      if (!n) return std::nullopt;
      type = *n;
      data.remove_prefix(close + 2);
    } else {
      return std::nullopt;
    }
    const auto bytes = ParseHexBytes(HexList(data));
    if (!bytes) return std::nullopt;
    if (type != kRegSz && type != kRegExpandSz) return std::optional<TRegValue>(TRegValue{false, {}});
    return std::optional<TRegValue>(TRegValue{true, StringFromBytes(*bytes, utf16_)});
  }

  // The hex list that starts in first, joined with the lines that a trailing backslash continues it on.
  // Comment lines between them are passed over, as regedit does; a blank line ends the list.
  std::string HexList(std::string_view first) {
    std::string list;
    std::string_view part = first;
    for (;;) {
      part = TrimBlanks(part.substr(0, part.find(';')));
      if (part.empty() || part.back() != '\\') {
        list += part;
        return list;
      }
      part.remove_suffix(1);
      list += part;
      std::string_view next;
      do {
        if (!NextLine(next)) return list;
        next = TrimBlanks(next);
      } while (!next.empty() && next.front() == ';');
      if (next.empty()) return list;
      part = next;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool utf16_ = false;
  TRegHive hive_;
  std::optional<std::string> key_;  // the open key; none before the first key line or in another hive
};

}  // namespace

std::string RegKeyPath(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    const size_t sep = path.find('\\');
    const std::string_view part = path.substr(0, sep);
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += AsciiUpper(part);
    }
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return out;
}

const TRegValue* TRegHive::Find(std::string_view keyPath, std::string_view name) const {
  const auto key = Keys.find(RegKeyPath(keyPath));
  if (key == Keys.end()) return nullptr;
  const auto value = key->second.find(AsciiUpper(name));
  return value == key->second.end() ? nullptr : &value->second;
}

TRegHive ParseRegFile(std::string_view bytes, std::string* problem) {
  std::string ignored;
  std::string& why = problem ? *problem : ignored;
  why.clear();
  if (bytes.starts_with("\xFE\xFF")) {
    why = "UTF-16 big-endian text, which regedit neither writes nor reads";
    return {};
  }
  // regedit's own format is UTF-16LE with a byte-order mark; REGEDIT4 files are 8-bit text.
  const std::optional<std::string> text = DecodeMarkedText(bytes, &why);
  if (!text) return {};
  return TParser(*text).Run(why);
}

TRegFileIniFile::TRegFileIniFile(std::shared_ptr<const TRegHive> hive, std::string key)
    : hive_(std::move(hive)), key_(RegKeyPath(key)) {}

std::optional<std::string> TRegFileIniFile::ReadString(const std::string& section, const std::string& name) {
  if (!hive_) throw ERegistryException(FormatText(texts::kRegReadFailed, {name}));
  const std::string path = section.empty() ? key_ : section.front() == '\\' ? section : key_ + "\\" + section;
  const TRegValue* value = hive_->Find(path, name);
  if (!value) return std::nullopt;
  if (!value->IsString) throw ERegistryException(FormatText(texts::kRegInvalidType, {name}));
  return value->Data.substr(0, value->Data.find('\0'));
}

}  // namespace kaldo
