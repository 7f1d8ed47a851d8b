// The value expansion on arbitrary templates and configurations, on the in-memory platform of the unit
// tests with fixed files, variables, registry values and one reachable address. The input is a template,
// then (after the first NUL byte, when there is one) the text of the local configuration it is read
// from. Whatever the input, the read ends, stays within the sanitizers' and libFuzzer's memory and time
// limits, and throws nothing but the errors of the services that macros call. (The budgets of a read are
// smaller in this build; see web_ini_file.h.) A text that begins with
// "^" or "~" must come back as the rules say.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"

namespace {

using namespace kaldo;

// The settings of an installation without a cipher key: no start-up asks the system here.
const TSettings kSettings;

constexpr char kRoot[] = "C:\\ProgramData\\KALDO\\KALDO.ini";

void SetUp(FakePlatform& p) {
  p.OwnExePath = "C:\\Apps\\Marrowgate.exe";
  p.StartupEnv["ProgramData"] = "C:\\ProgramData";
  p.Files["C:\\Other.ini"] =
      "[S]\nA=other\nSelf={ini:C:\\Other.ini,S,Self}x\nRoot={ini:" + std::string(kRoot) + ",INIT,Server|none}\n"
      "Deep={ini:,S,Deep}{ini:,S,Deep}\nGroup={#{<}ini:,S,A{>}}\n";
  p.Files["C:\\Empty.ini"] = "";
  p.LockedFiles.insert("C:\\Locked.ini");
  p.HttpReplies["http://cfg/KALDO.ini"] = {true, 200, "[INIT]\nWorkPath=D:\\Apps\\\n[Stub]\nPath={ini:,INIT,WorkPath}run\n"};
  p.HttpReplies["http://cfg/404.ini"] = {true, 404, "[S]\nA=not found\n"};
  p.Env["USERNAME"] = "user1";
  p.Env["HOMEDRIVE"] = "C:";
  p.Env["TEMPDIR"] = "%HOMEDRIVE%\\Temp";
  p.Env["GROUP"] = "#{env:USERNAME}";
  p.Env["BRACES"] = "{{{}}}";
  p.Env["LOOP"] = "#{{env:LOOP}}{{env:LOOP}}";
  p.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["ProxyHost"] = {true, "proxy.example"};
  p.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["EXCEPTION"] = {true, "2"};
  p.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["EXCEPTION.0"] = {true, "http://cfg/%"};
  p.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["Port"] = {false, "\x50\x1F\0\0"};
  p.Registry["SOFTWARE\\ORVANTEK"]["Macro"] = {true, "{env:USERNAME}"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string templ(input.substr(0, nul));
  FakePlatform platform;
  SetUp(platform);
  if (nul != std::string_view::npos) platform.Files[kRoot] = std::string(input.substr(nul + 1));

  try {
    TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
    const bool ownDefault = !ini.FindValue("-", "-");
    const std::string value = ini.ReadString("-", "-", templ);
    if (ownDefault && !templ.empty() && templ[0] == '^' && value != templ) std::abort();
    if (ownDefault && templ.size() > 1 && templ[0] == '~' && value != templ.substr(1)) std::abort();
  } catch (const ERegistryException&) {
  } catch (const EFOpenError&) {
  }
  return 0;
}
