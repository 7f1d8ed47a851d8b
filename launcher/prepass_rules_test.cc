#include "launcher/prepass_rules.h"

#include <gtest/gtest.h>

#include <random>

namespace kaldo {
namespace {

TEST(PrepassRules, BuiltInListRefusesEachGroupInAnyCase) {
  using R = TSkipRule;
  struct Case {
    const char* name;
    TSkipRule want;
  } cases[] = {
      // System folders and search paths.
      {"PATH", R::SystemFolders},
      {"Path", R::SystemFolders},
      {"ComSpec", R::SystemFolders},
      {"SYSTEMROOT", R::SystemFolders},
      {"ProgramFiles", R::SystemFolders},
      {"ProgramFiles(x86)", R::SystemFolders},
      {"CommonProgramFiles", R::SystemFolders},
      {"CommonProgramW6432", R::SystemFolders},
      {"ProgramW6432", R::SystemFolders},
      {"PUBLIC", R::SystemFolders},
      {"tmpdir", R::SystemFolders},
      {"XDG_CONFIG_HOME", R::SystemFolders},
      // Where a launcher that the program starts looks for its configuration.
      {"ProgramData", R::SystemFolders},
      {"ALLUSERSPROFILE", R::SystemFolders},
      {"APPDATA", R::SystemFolders},
      {"HOME", R::SystemFolders},
      // The launcher's own names.
      {"KALDO_STUB_DEPTH", R::LauncherNames},
      {"kaldo_test_fetch_deadline_ms", R::LauncherNames},
      {"stub.Ledger.exe", R::LauncherNames},
      {"STUB.x", R::LauncherNames},
      {"xdg_data_dirs", R::SystemFolders},
      // Shells and command helpers.
      {"BASH_ENV", R::Shells},
      {"bash_env", R::Shells},
      {"BASH_FUNC_x%%", R::Shells},
      {"ENV", R::Shells},
      {"PS4", R::Shells},
      {"Browser", R::Shells},
      {"GIT_SSH_COMMAND", R::Shells},
      {"LESSOPEN", R::Shells},
      {"SUDO_ASKPASS", R::Shells},
      {"VIMINIT", R::Shells},
      {"EXINIT", R::Shells},
      // Interpreters and runtimes.
      {"PYTHONWARNINGS", R::Interpreters},
      {"PYTHON", R::Interpreters},
      {"PERLLIB", R::Interpreters},
      {"Perl5Opt", R::Interpreters},
      {"RUBYLIB", R::Interpreters},
      {"NODE_PATH", R::Interpreters},
      {"NODE_OPTIONS", R::Interpreters},
      {"CLASSPATH", R::Interpreters},
      {"JAVA_TOOL_OPTIONS", R::Interpreters},
      {"_JAVA_OPTIONS", R::Interpreters},
      {"COMPlus_EnableDiagnostics", R::Interpreters},
      {"COR_PROFILER_PATH", R::Interpreters},
      {"DOTNET_STARTUP_HOOKS", R::Interpreters},
      {"ELECTRON_RUN_AS_NODE", R::Interpreters},
      {"MAVEN_OPTS", R::Interpreters},
      {"GRADLE_OPTS", R::Interpreters},
      {"ANT_OPTS", R::Interpreters},
      // The C library and the loader.
      {"LD_PRELOAD", R::Loader},
      {"ld_library_path", R::Loader},
      {"DYLD_INSERT_LIBRARIES", R::Loader},
      {"GCONV_PATH", R::Loader},
      {"GLIBC_TUNABLES", R::Loader},
      {"MALLOC_CHECK_", R::Loader},
      {"TZDIR", R::Loader},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", R::Loader},
      {"__egl_vendor_library_dirs", R::Loader},
      {"LIBGL_DRIVERS_PATH", R::Loader},
      {"LIBGL_ALWAYS_SOFTWARE", R::Loader},
      {"VK_ICD_FILENAMES", R::Loader},
      {"VK_DRIVER_FILES", R::Loader},
      {"VK_LAYER_PATH", R::Loader},
      {"VK_ADD_LAYER_PATH", R::Loader},
      {"VK_INSTANCE_LAYERS", R::Loader},
      {"LIBVA_DRIVERS_PATH", R::Loader},
      {"GDK_PIXBUF_MODULE_FILE", R::Loader},
      {"GTK_IM_MODULE_FILE", R::Loader},
      {"GTK_MODULES", R::Loader},
      {"GI_TYPELIB_PATH", R::Loader},
      {"QML2_IMPORT_PATH", R::Loader},
      {"QML_IMPORT_PATH", R::Loader},
      {"SASL_PATH", R::Loader},
      // TLS and network.
      {"OPENSSL_CONF", R::Network},
      {"SSL_CERT_FILE", R::Network},
      {"SSLKEYLOGFILE", R::Network},
      {"CURL_CA_BUNDLE", R::Network},
      {"http_proxy", R::Network},
      {"Http_Proxy", R::Network},
      {"HTTPS_PROXY", R::Network},
      {"all_proxy", R::Network},
      {"No_Proxy", R::Network},
      // Windows and Wine.
      {"__COMPAT_LAYER", R::Windows},
      {"_NT_SYMBOL_PATH", R::Windows},
      {"WINEDLLOVERRIDES", R::Windows},
      {"wineprefix", R::Windows},
      // Names that only resemble refused ones: a name entry is no prefix, a prefix needs its whole text.
      {"CLIENT", R::None},
      {"MODE", R::None},
      {"PATHX", R::None},
      {"XPATH", R::None},
      {"TEMPLATE", R::None},
      {"HOMEPAGE", R::None},
      {"ENVIRONMENT", R::None},
      {"LD", R::None},
      {"LDAP_SERVER", R::None},
      {"PROXY", R::None},
      {"PROXY_HOST", R::None},
      {"NODE", R::None},
      {"GIT", R::None},
      {"KALDO", R::None},
      {"KALDOX", R::None},
      {"STUBBY", R::None},
      {"VK_KEY", R::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(SkipRuleText(BuiltInRefusal(c.name)), SkipRuleText(c.want));
  }
}

TEST(PrepassRules, MalformedNames) {
  struct Case {
    std::string name;
    bool malformed;
  } cases[] = {
      {"", true},        {"A\x01" "B", true}, {"A\n", true},     {"\t", true},
      {"A\x7f", true},   {std::string("A\0B", 3), true},         {"A B", false},
      {"\xC4" "RA", false}, {"%", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_EQ(MalformedNameRule(c.name) == TSkipRule::MalformedName, c.malformed);
  }
}

// Refused whatever a list allows: malformed names, names beyond printable ASCII, the launcher's own names.
TEST(PrepassRules, AlwaysRefused) {
  using R = TSkipRule;
  struct Case {
    std::string name;
    TSkipRule want;
  } cases[] = {
      {"", R::MalformedName},
      {"A\x7f", R::MalformedName},
      {"\xEF\xBC\xAA\xEF\xBC\xA1\xEF\xBC\xB6\xEF\xBC\xA1_TOOL_OPTIONS", R::NonAsciiName},  // fullwidth JAVA
      {"PATH\xC2\xA0", R::NonAsciiName},  // a no-break space after it
      {"\xC4" "RA", R::NonAsciiName},
      {"\xFF", R::NonAsciiName},
      {"KALDO_STUB_DEPTH", R::LauncherNames},
      {"Kaldo_X", R::LauncherNames},
      {"stub.Marrowgate.exe", R::LauncherNames},
      {" ~!A B", R::None},
      {"CLIENT", R::None},
      {"PATH", R::None},  // the built-in list's business, which a list may overrule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_STREQ(SkipRuleText(AlwaysRefused(c.name)), SkipRuleText(c.want));
  }
}

TEST(PrepassRules, AllowList) {
  struct Case {
    const char* list;
    const char* name;
    bool allowed;
  } cases[] = {
      {"CLIENT;MODE;PFX*", "CLIENT", true},
      {"CLIENT;MODE;PFX*", "client", true},
      {"CLIENT;MODE;PFX*", "Mode", true},
      {"CLIENT;MODE;PFX*", "CLIENTX", false},
      {"CLIENT;MODE;PFX*", "CLIEN", false},
      {"CLIENT;MODE;PFX*", "PFX", true},
      {"CLIENT;MODE;PFX*", "pfx_a", true},
      {"CLIENT;MODE;PFX*", "PF", false},
      {"CLIENT;MODE;PFX*", "XPFX", false},
      {" CLIENT ;\tMODE\t; ;;", "CLIENT", true},
      {" CLIENT ;\tMODE\t; ;;", "MODE", true},
      {" CLIENT ;\tMODE\t; ;;", " CLIENT", false},
      {" CLIENT ;\tMODE\t; ;;", "", false},
      {"", "CLIENT", false},
      {"*", "ANYTHING", true},
      {"*", "", true},
      {"A*B", "A*B", true},
      {"A*B", "AXB", false},
      {"AB*;ABCD*;ABX*", "ABC", true},
      {"AB*;ABCD*;ABX*", "ABZZ", true},
      {"AB*;ABCD*;ABX*", "A", false},
      {"ABCD*;ABX*", "ABC", false},
      {"ABCD*;ABX*", "ABCE", false},
      {"ABCD*;ABX*", "ABCDE", true},
      {"ABCD*;ABX*", "ABXY", true},
      {"ABCD*;ABX*", "ABY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.name);
    EXPECT_EQ(TUrlVariableList(c.list).Allows(c.name), c.allowed);
  }
}

// The list against the plain reading of its rule, on lists whose prefixes begin one another in every way.
TEST(PrepassRules, AllowListAgreesWithAPlainMatcher) {
  std::mt19937 rng(7);
  auto word = [&](size_t maxLength) {
    std::string w(rng() % (maxLength + 1), 'a');
    for (char& c : w) c = "abAB"[rng() % 4];
    return w;
  };
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> entries(rng() % 8);
    std::string list;
    for (std::string& e : entries) {
      e = word(4) + (rng() % 2 ? "*" : "");
      list += e + ";";
    }
    const TUrlVariableList allow(list);
    for (int probe = 0; probe < 20; ++probe) {
      const std::string name = word(6);
      bool want = false;
      for (const std::string& e : entries) {
        const bool prefix = !e.empty() && e.back() == '*';
        const std::string text = upper(prefix ? e.substr(0, e.size() - 1) : e);
        if (prefix ? upper(name).rfind(text, 0) == 0 : (!text.empty() && upper(name) == text)) want = true;
      }
      SCOPED_TRACE(list + " / " + name);
      ASSERT_EQ(allow.Allows(name), want);
    }
  }
}

TEST(PrepassRules, PolicyTakesTheListOrTheBuiltInOne) {
  const TUrlVariablePolicy builtIn;
  EXPECT_EQ(builtIn.Check("CLIENT"), TSkipRule::None);
  EXPECT_EQ(builtIn.Check("BASH_ENV"), TSkipRule::Shells);
  EXPECT_EQ(builtIn.Check(""), TSkipRule::MalformedName);

  // A listed name is the administrator's decision, also one the built-in list would refuse.
  const TUrlVariablePolicy listed("CLIENT;Path");
  EXPECT_EQ(listed.Check("client"), TSkipRule::None);
  EXPECT_EQ(listed.Check("PATH"), TSkipRule::None);
  EXPECT_EQ(listed.Check("MODE"), TSkipRule::NotListed);

  // No list lets an empty name, a control character, a name beyond ASCII or the launcher's own names
  // through.
  const TUrlVariablePolicy everything("*");
  EXPECT_EQ(everything.Check("BASH_ENV"), TSkipRule::None);
  EXPECT_EQ(everything.Check(""), TSkipRule::MalformedName);
  EXPECT_EQ(everything.Check("A\rB"), TSkipRule::MalformedName);
  EXPECT_EQ(everything.Check("\xEF\xBC\xB0" "ATH"), TSkipRule::NonAsciiName);
  EXPECT_EQ(everything.Check("KALDO_STUB_DEPTH"), TSkipRule::LauncherNames);
  EXPECT_EQ(everything.Check("stub.Other.exe"), TSkipRule::LauncherNames);
  const TUrlVariablePolicy namingThem("KALDO_TEST_FETCH_DEADLINE_MS;KALDO_*;stub.*;\xC4RA");
  EXPECT_EQ(namingThem.Check("KALDO_TEST_FETCH_DEADLINE_MS"), TSkipRule::LauncherNames);
  EXPECT_EQ(namingThem.Check("stub.x"), TSkipRule::LauncherNames);
  EXPECT_EQ(namingThem.Check("\xC4RA"), TSkipRule::NonAsciiName);

  const TUrlVariablePolicy nothing("");
  EXPECT_EQ(nothing.Check("CLIENT"), TSkipRule::NotListed);
}

}  // namespace
}  // namespace kaldo
