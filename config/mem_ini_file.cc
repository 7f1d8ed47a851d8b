#include "config/mem_ini_file.h"

#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

TMemIniFile::TMemIniFile(TPlatform& platform, std::string fileName)
    : FPlatform(platform), FFileName(std::move(fileName)) {}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  const std::string* value = FindValue(section, ident);
  return value ? *value : def;
}

const std::string* TMemIniFile::FindValue(const std::string& section, const std::string& ident) const {
  auto s = FSections.find(FPlatform.AnsiUpperCase(section));
  if (s == FSections.end()) return nullptr;
  auto k = s->second.find(FPlatform.AnsiUpperCase(ident));
  return k == s->second.end() ? nullptr : &k->second;
}

void TMemIniFile::Clear() { FSections.clear(); }

void TMemIniFile::SetText(std::string_view text) {
  FSections.clear();
  text = text.substr(0, text.find('\0'));
  TSection* current = nullptr;  // none until the first header
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = TrimControl(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A repeated section starts afresh, so only its last occurrence is visible.
      TSection& section = FSections[FPlatform.AnsiUpperCase(TrimControl(std::string_view(line).substr(1, line.size() - 2)))];
      section.clear();
      current = &section;
      continue;
    }
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;  // kept by the format, but never found as a key
    const std::string_view view(line);
    (*current)[FPlatform.AnsiUpperCase(TrimControl(view.substr(0, eq)))] = TrimControl(view.substr(eq + 1));
  }
}

}  // namespace kaldo
