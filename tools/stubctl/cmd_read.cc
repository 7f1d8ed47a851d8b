// stubctl read / expand: a value of the configuration, or a template, evaluated as the launcher does.

#include <cstdio>
#include <exception>

#include "config/web_ini_file.h"
#include "platform/platform.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

namespace {

constexpr char kReadUsage[] = "usage: stubctl read [--ini FILE] SECTION KEY [DEFAULT]";
constexpr char kExpandUsage[] = "usage: stubctl expand [--ini FILE] TEMPLATE";

// Splits off the one option; false on anything that is not the option but looks like one.
bool ParseIniOption(const Args& args, std::string& ini, Args& positional) {
  size_t i = 0;
  if (i < args.size() && args[i] == "--ini") {
    if (i + 1 >= args.size()) return false;
    ini = args[i + 1];
    i += 2;
  }
  if (i < args.size() && args[i] == "--") {
    ++i;
  } else if (i < args.size() && args[i].size() > 2 && args[i].starts_with("--")) {
    return false;
  }
  positional.assign(args.begin() + static_cast<long>(i), args.end());
  return true;
}

// ReadString on a Web INI file over ini (an empty name gives an empty configuration), printed on one line.
int PrintRead(TPlatform& platform, const TSettings& settings, const std::string& ini, const std::string& section,
              const std::string& key, const std::string& def) {
  try {
    TWebIniFile file(platform, settings, platform.GetOwnExePath(), ini);
    PrintLine(file.ReadString(section, key, def));
    return 0;
  } catch (const std::exception& e) {
    return Fail(1, e.what());
  }
}

}  // namespace

int Read(TPlatform& platform, const TSettings& settings, const Args& args) {
  std::string ini;
  Args positional;
  if (!ParseIniOption(args, ini, positional) || positional.size() < 2 || positional.size() > 3)
    return Fail(2, kReadUsage);
  return PrintRead(platform, settings, ini, positional[0], positional[1], positional.size() == 3 ? positional[2] : "");
}

int Expand(TPlatform& platform, const TSettings& settings, const Args& args) {
  std::string ini;
  Args positional;
  if (!ParseIniOption(args, ini, positional) || positional.size() != 1) return Fail(2, kExpandUsage);
  // A free-standing template is the default of a key that the configuration does not hold.
  return PrintRead(platform, settings, ini, "-", "-", positional[0]);
}

}  // namespace kaldo::stubctl
