// The pre-pass on arbitrary input: the walker over a wide command line (UTF-16LE bytes), or argv-style
// tokens (NUL-separated bytes), then the handler with its assignments recorded instead of performed, and
// the policy for payload assignments, built in and from a [URL] Variables list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/prepass.h"
#include "support/command_walker.h"
#include "support/text.h"

using namespace kaldo;

namespace {

// The names no link may set without a [URL] Variables list, written out here from the documented list
// rather than taken from the code under test: "X*" is a prefix, "*X" a suffix, anything else a whole name.
const char* const kRefused[] = {
    // the launcher's own
    "KALDO_*", "STUB.*",
    // system folders and search paths
    "PATH", "PATHEXT", "COMSPEC", "SYSTEMROOT", "WINDIR", "SYSTEMDRIVE", "PROGRAMDATA", "ALLUSERSPROFILE",
    "APPDATA", "LOCALAPPDATA", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "HOME", "TEMP", "TMP", "TMPDIR",
    "PSMODULEPATH", "XDG_CONFIG_HOME", "PROGRAMFILES*", "COMMONPROGRAMFILES*", "PROGRAMW6432", "PUBLIC",
    // shells and command helpers
    "BASH_ENV", "ENV", "BASH_FUNC_*", "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "IFS", "CDPATH",
    "BROWSER", "EDITOR", "VISUAL", "PAGER", "MANPAGER", "LESSOPEN", "LESSCLOSE", "GIT_*", "SSH_ASKPASS",
    "SUDO_ASKPASS", "VIMINIT", "EXINIT",
    // interpreters and runtimes
    "PYTHON*", "PERL*", "RUBY*", "NODE_*", "NPM_CONFIG_*", "GEM_*", "BUNDLE_*", "LUA_*", "JAVA_*", "JDK_*",
    "_JAVA_*", "CLASSPATH", "ELECTRON_RUN_AS_NODE", "COR_*", "CORECLR_*", "COMPLUS_*", "DOTNET_*",
    "MAVEN_OPTS", "GRADLE_OPTS", "ANT_OPTS",
    // the C library, the loader, toolkit modules and graphics drivers
    "LD_*", "DYLD_*", "GCONV_PATH", "GLIBC_TUNABLES", "LOCPATH", "NLSPATH", "MALLOC_*", "HOSTALIASES",
    "RES_OPTIONS", "LOCALDOMAIN", "TZDIR", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
    "LIBGL_*", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH",
    "VK_INSTANCE_LAYERS", "LIBVA_DRIVERS_PATH", "GDK_PIXBUF_MODULE_FILE", "GTK_IM_MODULE_FILE", "GTK_MODULES",
    "GI_TYPELIB_PATH", "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "SASL_PATH",
    // TLS and network
    "OPENSSL_*", "SSL_*", "SSLKEYLOGFILE", "CURL_*", "*_PROXY", "NO_PROXY",
    // Windows and Wine
    "__COMPAT_LAYER", "_NT_*", "WINE*",
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether a link may set name under the built-in list: printable ASCII, not empty, on no refused line.
bool LinkMaySet(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 32 || c > 126) return false;
  const std::string upper = Upper(name);
  for (const std::string entry : kRefused) {
    if (entry.back() == '*') {
      if (upper.compare(0, entry.size() - 1, entry, 0, entry.size() - 1) == 0 && upper.size() >= entry.size() - 1)
        return false;
    } else if (entry.front() == '*') {
      const std::string tail = entry.substr(1);
      if (upper.size() >= tail.size() && upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0) return false;
    } else if (upper == entry) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> tokens;
  if (data[0] & 1) {
    std::u16string line;
    for (size_t i = 1; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    for (const std::u16string& t : WalkCommandLine(line)) {
      std::string narrow;
      for (char16_t c : t) narrow += static_cast<char>(c < 256 ? c : '?');
      tokens.push_back(narrow);
    }
  } else {
    std::string current;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == 0) {
        tokens.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(data[i]);
      }
    }
    tokens.push_back(current);
  }
  static const TUserFormat userFormat{TFormatSettings()};  // "." as the separator: no start-up asks the system
  TPrepassResult result = ComputePrepass(tokens, userFormat);
  // The program's own token doubles as a [URL] Variables list, checked against the plain reading of its rule.
  const std::string listText = tokens.empty() ? std::string() : tokens.front();
  std::vector<std::pair<std::string, bool>> entries;  // upper-cased text, prefix
  for (size_t i = 0; i <= listText.size();) {
    size_t end = listText.find(';', i);
    if (end == std::string::npos) end = listText.size();
    size_t a = i, b = end;
    while (a < b && listText[a] >= 1 && listText[a] <= 32) ++a;
    while (b > a && listText[b - 1] >= 1 && listText[b - 1] <= 32) --b;
    std::string e = AsciiUpper(listText.substr(a, b - a));
    if (!e.empty()) {
      const bool prefix = e.back() == '*';
      if (prefix) e.pop_back();
      entries.emplace_back(e, prefix);
    }
    i = end + 1;
  }
  const TUrlVariableList list(listText);
  for (const TAssignment& a : result.Assignments) {
    const std::string name = AsciiUpper(a.Name);
    bool want = false;
    for (const auto& [text, prefix] : entries)
      if (prefix ? name.compare(0, text.size(), text) == 0 && name.size() >= text.size() : name == text) want = true;
    if (list.Allows(a.Name) != want) std::abort();
  }

  // Under the built-in list, whatever a payload sets is a name the list above lets through, no value holds
  // a NUL, and no more than the limit is ever set. Even a list that allows everything lets no name beyond
  // printable ASCII and none of the launcher's own through.
  TPrepassResult everything = result;
  ApplyUrlPolicy(result, TUrlVariablePolicy());
  size_t made = 0;
  for (const TAssignment& a : result.Assignments) {
    if (a.Skip != TSkipRule::None) continue;
    ++made;
    if (a.FromUrl && (!LinkMaySet(a.Name) || a.Value.find('\0') != std::string::npos)) std::abort();
  }
  ApplyUrlPolicy(everything, TUrlVariablePolicy("*"));
  for (const TAssignment& a : everything.Assignments) {
    if (a.Skip != TSkipRule::None || !a.FromUrl) continue;
    const std::string upper = Upper(a.Name);
    if (a.Name.empty() || upper.rfind("KALDO_", 0) == 0 || upper.rfind("STUB.", 0) == 0) std::abort();
    for (unsigned char c : a.Name)
      if (c < 32 || c > 126) std::abort();
  }
  if (made > kMaxAssignments) std::abort();
  // Each /SET consumes the token after it, so there can never be more assignments from /SET than tokens;
  // /URL= payloads add at most one assignment per member, which is bounded by the payload's length.
  size_t bound = tokens.size();
  for (const std::string& t : tokens) bound += t.size();
  if (result.Assignments.size() > bound) std::abort();
  return 0;
}
