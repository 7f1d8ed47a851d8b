#include "launcher/prepass_rules.h"

#include <algorithm>

#include "support/text.h"

namespace kaldo {

namespace {

struct TRefusedName {
  const char* Pattern;  // a name; "X*" every name beginning with X; "*X" every name ending with X
  TSkipRule Group;
};

// The names a payload may not set when the configuration lists none, grouped by what they decide. Each
// group holds the variables through which a program can be made to load or run other code, trust other
// servers, or look for the system somewhere else. ASCII case is ignored everywhere: Windows compares
// variable names that way, and a POSIX program that lower-cases a name must not slip through.
constexpr TRefusedName kRefusedNames[] = {
    // The launcher's own names: its settings and the count of launchers in a row that one launcher hands
    // the next, and the variable that tells a program which launcher started it. Refused whatever the
    // configuration lists.
    {"KALDO_*", TSkipRule::LauncherNames},
    {"stub.*", TSkipRule::LauncherNames},

    // System folders and search paths: where programs find other programs, libraries, settings and the
    // system itself.
    {"PATH", TSkipRule::SystemFolders},  // a name, not a prefix: PATHX is another variable
    {"PATHEXT", TSkipRule::SystemFolders},
    {"ComSpec", TSkipRule::SystemFolders},
    {"SystemRoot", TSkipRule::SystemFolders},
    {"windir", TSkipRule::SystemFolders},
    {"SystemDrive", TSkipRule::SystemFolders},
    {"DriverData", TSkipRule::SystemFolders},
    {"ProgramData", TSkipRule::SystemFolders},
    {"ALLUSERSPROFILE", TSkipRule::SystemFolders},
    {"APPDATA", TSkipRule::SystemFolders},
    {"LOCALAPPDATA", TSkipRule::SystemFolders},
    {"USERPROFILE", TSkipRule::SystemFolders},
    {"HOMEDRIVE", TSkipRule::SystemFolders},
    {"HOMEPATH", TSkipRule::SystemFolders},
    {"HOMESHARE", TSkipRule::SystemFolders},
    {"HOME", TSkipRule::SystemFolders},
    {"TEMP", TSkipRule::SystemFolders},
    {"TMP", TSkipRule::SystemFolders},
    {"TMPDIR", TSkipRule::SystemFolders},
    {"PSModulePath", TSkipRule::SystemFolders},
    {"XDG_*", TSkipRule::SystemFolders},
    {"PROGRAMFILES*", TSkipRule::SystemFolders},
    {"COMMONPROGRAMFILES*", TSkipRule::SystemFolders},
    {"PROGRAMW6432", TSkipRule::SystemFolders},
    {"COMMONPROGRAMW6432", TSkipRule::SystemFolders},
    {"PUBLIC", TSkipRule::SystemFolders},

    // Shells and command helpers: start-up files, functions and options of shells, and the commands that
    // programs run on the user's behalf.
    {"BASH_*", TSkipRule::Shells},  // BASH_ENV, BASH_FUNC_name%%, BASH_LOADABLES_PATH, ...
    {"BASHOPTS", TSkipRule::Shells},
    {"SHELLOPTS", TSkipRule::Shells},
    {"ENV", TSkipRule::Shells},
    {"ZDOTDIR", TSkipRule::Shells},
    {"SHELL", TSkipRule::Shells},
    {"PS4", TSkipRule::Shells},
    {"PROMPT_COMMAND", TSkipRule::Shells},
    {"IFS", TSkipRule::Shells},
    {"CDPATH", TSkipRule::Shells},
    {"BROWSER", TSkipRule::Shells},
    {"EDITOR", TSkipRule::Shells},
    {"VISUAL", TSkipRule::Shells},
    {"PAGER", TSkipRule::Shells},
    {"MANPAGER", TSkipRule::Shells},
    {"LESSOPEN", TSkipRule::Shells},
    {"LESSCLOSE", TSkipRule::Shells},
    {"GIT_*", TSkipRule::Shells},
    {"SSH_ASKPASS", TSkipRule::Shells},
    {"SUDO_ASKPASS", TSkipRule::Shells},
    {"VIMINIT", TSkipRule::Shells},  // the editors' start-up commands
    {"EXINIT", TSkipRule::Shells},

    // Interpreters and runtimes: module paths, start-up scripts, options that load agents or profilers.
    {"PYTHON*", TSkipRule::Interpreters},
    {"PERL*", TSkipRule::Interpreters},
    {"RUBY*", TSkipRule::Interpreters},
    {"GEM_*", TSkipRule::Interpreters},
    {"BUNDLE_*", TSkipRule::Interpreters},
    {"NODE_*", TSkipRule::Interpreters},
    {"NPM_CONFIG_*", TSkipRule::Interpreters},
    {"ELECTRON_RUN_AS_NODE", TSkipRule::Interpreters},
    {"LUA_*", TSkipRule::Interpreters},
    {"PHP*", TSkipRule::Interpreters},
    {"TCL*", TSkipRule::Interpreters},
    {"JAVA_*", TSkipRule::Interpreters},
    {"JDK_*", TSkipRule::Interpreters},
    {"_JAVA_*", TSkipRule::Interpreters},
    {"CLASSPATH", TSkipRule::Interpreters},
    {"COR_*", TSkipRule::Interpreters},
    {"CORECLR_*", TSkipRule::Interpreters},
    {"COMPLUS_*", TSkipRule::Interpreters},
    {"DOTNET_*", TSkipRule::Interpreters},
    {"MONO_*", TSkipRule::Interpreters},
    {"MAVEN_OPTS", TSkipRule::Interpreters},  // options of the Java virtual machine of a build tool
    {"GRADLE_OPTS", TSkipRule::Interpreters},
    {"ANT_OPTS", TSkipRule::Interpreters},

    // The C library and the loader: preloaded and searched libraries, character-set and locale modules,
    // allocator and resolver settings, and the plug-in folders of the common toolkits.
    {"LD_*", TSkipRule::Loader},
    {"DYLD_*", TSkipRule::Loader},
    {"GCONV_PATH", TSkipRule::Loader},
    {"GLIBC_TUNABLES", TSkipRule::Loader},
    {"LOCPATH", TSkipRule::Loader},
    {"NLSPATH", TSkipRule::Loader},
    {"MALLOC_*", TSkipRule::Loader},
    {"HOSTALIASES", TSkipRule::Loader},
    {"RES_OPTIONS", TSkipRule::Loader},
    {"LOCALDOMAIN", TSkipRule::Loader},
    {"TZDIR", TSkipRule::Loader},
    {"GTK_MODULES", TSkipRule::Loader},
    {"GTK3_MODULES", TSkipRule::Loader},
    {"GTK_PATH", TSkipRule::Loader},
    {"GIO_EXTRA_MODULES", TSkipRule::Loader},
    {"GIO_MODULE_DIR", TSkipRule::Loader},
    {"GST_PLUGIN_*", TSkipRule::Loader},
    {"QT_PLUGIN_PATH", TSkipRule::Loader},
    {"QT_QPA_PLATFORM_PLUGIN_PATH", TSkipRule::Loader},
    {"GTK_IM_MODULE_FILE", TSkipRule::Loader},
    {"GDK_PIXBUF_MODULE_FILE", TSkipRule::Loader},
    {"GI_TYPELIB_PATH", TSkipRule::Loader},
    {"QML2_IMPORT_PATH", TSkipRule::Loader},
    {"QML_IMPORT_PATH", TSkipRule::Loader},
    {"SASL_PATH", TSkipRule::Loader},
    // Graphics drivers: the libraries that a program which opens a display loads for OpenGL, EGL, Vulkan
    // and video decoding.
    {"__EGL_VENDOR_LIBRARY_FILENAMES", TSkipRule::Loader},
    {"__EGL_VENDOR_LIBRARY_DIRS", TSkipRule::Loader},
    {"LIBGL_*", TSkipRule::Loader},  // LIBGL_DRIVERS_PATH, ...
    {"VK_ICD_FILENAMES", TSkipRule::Loader},
    {"VK_DRIVER_FILES", TSkipRule::Loader},
    {"VK_LAYER_PATH", TSkipRule::Loader},
    {"VK_ADD_LAYER_PATH", TSkipRule::Loader},
    {"VK_INSTANCE_LAYERS", TSkipRule::Loader},
    {"LIBVA_DRIVERS_PATH", TSkipRule::Loader},

    // TLS and network: trusted certificates, key logs, and proxies in every spelling.
    {"OPENSSL_*", TSkipRule::Network},
    {"SSL_*", TSkipRule::Network},
    {"SSLKEYLOGFILE", TSkipRule::Network},
    {"CURL_*", TSkipRule::Network},
    {"REQUESTS_CA_BUNDLE", TSkipRule::Network},
    {"*_PROXY", TSkipRule::Network},  // http_proxy, HTTPS_PROXY, all_proxy, ...
    {"NO_PROXY", TSkipRule::Network},

    // Windows and Wine: compatibility shims, debugger symbol servers, and Wine's own settings.
    {"__COMPAT_LAYER", TSkipRule::Windows},
    {"_NT_*", TSkipRule::Windows},
    {"WINE*", TSkipRule::Windows},
};

bool Matches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '*')
    return StartsWithIgnoringAsciiCase(name, pattern.substr(0, pattern.size() - 1));
  if (!pattern.empty() && pattern.front() == '*') return EndsWithIgnoringAsciiCase(name, pattern.substr(1));
  return SameTextAscii(pattern, name);
}

}  // namespace

const char* SkipRuleText(TSkipRule rule) {
  switch (rule) {
    case TSkipRule::None: return "set";
    case TSkipRule::MalformedName: return "empty name or control character";
    case TSkipRule::NonAsciiName: return "name not printable ASCII";
    case TSkipRule::LauncherNames: return "the launcher's own names";
    case TSkipRule::SystemFolders: return "system folders and search paths";
    case TSkipRule::Shells: return "shells and command helpers";
    case TSkipRule::Interpreters: return "interpreters and runtimes";
    case TSkipRule::Loader: return "C library and loader";
    case TSkipRule::Network: return "TLS and network";
    case TSkipRule::Windows: return "Windows and Wine";
    case TSkipRule::NotListed: return "not in [URL] Variables";
    case TSkipRule::OverLimit: return "beyond 1000 assignments";
    case TSkipRule::OverSize: return "more text than its argument carried";
    case TSkipRule::NulInValue: return "value holds a NUL character";
  }
  return "";
}

TSkipRule MalformedNameRule(std::string_view name) {
  if (name.empty()) return TSkipRule::MalformedName;
  for (char c : name)
    if (IsAsciiControl(c)) return TSkipRule::MalformedName;
  return TSkipRule::None;
}

TSkipRule AlwaysRefused(std::string_view name) {
  if (const TSkipRule rule = MalformedNameRule(name); rule != TSkipRule::None) return rule;
  for (char c : name)
    if (static_cast<unsigned char>(c) > 126) return TSkipRule::NonAsciiName;
  for (const TRefusedName& entry : kRefusedNames)
    if (entry.Group == TSkipRule::LauncherNames && Matches(entry.Pattern, name)) return entry.Group;
  return TSkipRule::None;
}

TSkipRule BuiltInRefusal(std::string_view name) {
  for (const TRefusedName& entry : kRefusedNames)
    if (Matches(entry.Pattern, name)) return entry.Group;
  return TSkipRule::None;
}

TUrlVariableList::TUrlVariableList(std::string_view list) {
  size_t i = 0;
  while (i <= list.size()) {
    const size_t end = std::min(list.find(';', i), list.size());
    size_t first = i, last = end;
    while (first < last && IsControlOrSpaceExceptNul(list[first])) ++first;
    while (last > first && IsControlOrSpaceExceptNul(list[last - 1])) --last;
    const std::string_view entry = list.substr(first, last - first);
    if (!entry.empty()) {
      if (entry.back() == '*')
        FPrefixes.push_back(AsciiUpper(entry.substr(0, entry.size() - 1)));
      else
        FNames.push_back(AsciiUpper(entry));
    }
    i = end + 1;
  }
  std::sort(FNames.begin(), FNames.end());
  std::sort(FPrefixes.begin(), FPrefixes.end());
  FPrefixes.erase(std::unique(FPrefixes.begin(), FPrefixes.end()), FPrefixes.end());
  // In sorted order, the prefixes that begin a given one stand before it as a chain; a stack of that chain
  // gives each prefix its nearest shorter one.
  FShorter.assign(FPrefixes.size(), -1);
  std::vector<long> chain;
  for (size_t k = 0; k < FPrefixes.size(); ++k) {
    while (!chain.empty() && !FPrefixes[k].starts_with(FPrefixes[static_cast<size_t>(chain.back())])) chain.pop_back();
    if (!chain.empty()) FShorter[k] = chain.back();
    chain.push_back(static_cast<long>(k));
  }
}

bool TUrlVariableList::Allows(std::string_view name) const {
  const std::string upper = AsciiUpper(name);
  if (std::binary_search(FNames.begin(), FNames.end(), upper)) return true;
  // Every listed prefix of the name sorts at or before the name, and at or before the last listed text that
  // does (everything between a prefix and the name begins with that prefix). So the prefixes of the name
  // are the chain of that last text cut to the length it shares with the name.
  auto it = std::upper_bound(FPrefixes.begin(), FPrefixes.end(), upper);
  if (it == FPrefixes.begin()) return false;
  long k = static_cast<long>(it - FPrefixes.begin()) - 1;
  const std::string& nearest = FPrefixes[static_cast<size_t>(k)];
  const size_t shared =
      static_cast<size_t>(std::mismatch(nearest.begin(), nearest.end(), upper.begin(), upper.end()).first -
                          nearest.begin());
  while (k >= 0 && FPrefixes[static_cast<size_t>(k)].size() > shared) k = FShorter[static_cast<size_t>(k)];
  return k >= 0;
}

TSkipRule TUrlVariablePolicy::Check(std::string_view name) const {
  // No list can allow these: an empty name fails or names nothing, a control character lets a name pose as
  // another one wherever it is shown, a name beyond ASCII is another name to a program that reads it in
  // the ANSI code page, and the launcher's own names steer the launchers that the program starts.
  if (const TSkipRule rule = AlwaysRefused(name); rule != TSkipRule::None) return rule;
  if (FList) return FList->Allows(name) ? TSkipRule::None : TSkipRule::NotListed;
  return BuiltInRefusal(name);
}

}  // namespace kaldo
