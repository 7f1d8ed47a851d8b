// The .reg reader on arbitrary bytes: parsing never fails, every value it keeps reads back through the
// INI-style reader (strings as text, other types as the registry type error), and a text of ASCII
// characters reads the same when it comes as UTF-16LE with a byte-order mark, as regedit saves it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/reg_file.h"
#include "support/exceptions.h"

namespace {

using namespace kaldo;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "registry file: %s\n", what);
  std::abort();
}

bool SameHive(const TRegHive& a, const TRegHive& b) {
  if (a.Keys.size() != b.Keys.size()) return false;
  for (auto ka = a.Keys.begin(), kb = b.Keys.begin(); ka != a.Keys.end(); ++ka, ++kb) {
    if (ka->first != kb->first || ka->second.size() != kb->second.size()) return false;
    for (auto va = ka->second.begin(), vb = kb->second.begin(); va != ka->second.end(); ++va, ++vb)
      if (va->first != vb->first || va->second.IsString != vb->second.IsString || va->second.Data != vb->second.Data)
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string problem;
  auto hive = std::make_shared<const TRegHive>(ParseRegFile(bytes, &problem));
  if (!problem.empty() && !hive->Keys.empty()) Fail("a file that cannot be decoded kept keys");

  for (const auto& [path, values] : hive->Keys) {
    TRegFileIniFile key(hive, "\\" + path);
    for (const auto& [name, value] : values) {
      try {
        const auto text = key.ReadString("", name);
        if (!text || !value.IsString) Fail("a kept value does not read as what it is");
      } catch (const ERegistryException&) {
        if (value.IsString) Fail("a string value raised the type error");
      }
    }
  }

  bool ascii = true;
  for (unsigned char c : bytes) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string utf16 = "\xFF\xFE";
    for (char c : bytes) {
      utf16 += c;
      utf16 += '\0';
    }
    std::string problem16;
    const TRegHive hive16 = ParseRegFile(utf16, &problem16);
    if (!SameHive(*hive, hive16)) Fail("UTF-16LE reads other keys than the same ASCII text");
    if (problem.empty() != problem16.empty()) Fail("UTF-16LE is reported where the same ASCII text is not");
  }
  return 0;
}
