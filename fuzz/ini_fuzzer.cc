// The in-memory INI file on arbitrary text, against a small model of the text rules written here from
// scratch: every section and key name that occurs in the text is looked up in both, and the answers must
// agree. Any divergence aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/mem_ini_file.h"
#include "platform/fake_platform.h"
#include "support/text.h"

namespace {

using namespace kaldo;

using TModel = std::map<std::string, std::map<std::string, std::string>>;  // upper-cased names

std::string Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return std::string(s);
}

// Lines as the rules cut them: at CR LF, a lone CR or a lone LF, all of it before the first NUL.
std::vector<std::string> Lines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string unified;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified += text[i];
    }
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= unified.size(); ++i) {
    if (i == unified.size() || unified[i] == '\n') {
      lines.push_back(Trim(std::string_view(unified).substr(start, i - start)));
      start = i + 1;
    }
  }
  return lines;
}

TModel Model(const std::vector<std::string>& lines) {
  TModel model;
  std::map<std::string, std::string>* section = nullptr;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = &model[AsciiUpper(Trim(line.substr(1, line.size() - 2)))];
      section->clear();  // only the last occurrence of a section counts
    } else if (section && line.find('=') != std::string::npos) {
      const size_t eq = line.find('=');
      (*section)[AsciiUpper(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
  }
  return model;
}

[[noreturn]] void Mismatch(const std::string& section, const std::string& key, const std::string* got,
                           const std::string* want) {
  std::fprintf(stderr, "ini lookup [%s] %s: got %s%s%s, want %s%s%s\n", section.c_str(), key.c_str(),
               got ? "\"" : "", got ? got->c_str() : "nothing", got ? "\"" : "", want ? "\"" : "",
               want ? want->c_str() : "nothing", want ? "\"" : "");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FakePlatform platform;
  TMemIniFile ini(platform, "fuzz.ini");
  ini.SetText(text);
  const std::vector<std::string> lines = Lines(text);
  const TModel model = Model(lines);

  // Every name that the text could mean (trimmed, as the file stores them; case as written), a few dozen
  // of each, in every pairing: found where the model has them, missing where it has not.
  std::vector<std::string> sections{""}, keys{""};
  for (const std::string& line : lines) {
    if (line.size() >= 2 && line.front() == '[' && sections.size() < 40)
      sections.push_back(Trim(line.substr(1, line.size() - 2)));
    const size_t eq = line.find('=');
    if (eq != std::string::npos && keys.size() < 40) keys.push_back(Trim(line.substr(0, eq)));
  }
  for (const std::string& s : sections) {
    for (const std::string& k : keys) {
      const std::optional<std::string_view> found = ini.FindValue(s, k);
      const std::string gotText(found.value_or(""));
      const std::string* got = found ? &gotText : nullptr;
      const std::string* want = nullptr;
      if (auto sec = model.find(AsciiUpper(s)); sec != model.end())
        if (auto key = sec->second.find(AsciiUpper(k)); key != sec->second.end()) want = &key->second;
      if ((got == nullptr) != (want == nullptr) || (got && *got != *want)) Mismatch(s, k, got, want);
    }
  }
  return 0;
}
