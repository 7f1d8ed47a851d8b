// stubctl encrypt / decrypt: the text cipher under the installation's key or a key given on the command
// line, for administrators who store a proxy password or check one that is stored.

#include <cstdio>

#include "config/settings.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

namespace {

// The cipher of the command: --key KEYTEXT, else the installation's key. Returns the exit status of a
// failure, or -1 with security and text set.
int Prepare(TPlatform& platform, const TSettings& settings, const Args& args, const char* usage, TSecurity& security,
            std::string& text) {
  size_t i = 0;
  std::optional<std::string> keyText;
  if (i < args.size() && args[i] == "--key") {
    if (i + 1 >= args.size()) return Fail(2, usage);
    keyText = args[i + 1];
    i += 2;
  }
  if (i < args.size() && args[i] == "--") ++i;
  if (i + 1 != args.size()) return Fail(2, usage);
  text = args[i];
  if (keyText) {
    if (!IsCipherKeyText(*keyText)) return Fail(1, "the key text must be 24 characters of A-Z, a-z, 0-9, + and /");
    security = TSecurity(*keyText);
  } else {
    if (!settings.Cipher().HasKey())
      return Fail(1, "no cipher key installed (" + CipherKeyPath(platform) +
                         " is missing or does not hold 24 key characters); stored passwords read as empty");
    security = settings.Cipher();
  }
  return -1;
}

}  // namespace

int Encrypt(TPlatform& platform, const TSettings& settings, const Args& args) {
  TSecurity security;
  std::string plain;
  if (int status = Prepare(platform, settings, args, "usage: stubctl encrypt [--key KEYTEXT] TEXT", security, plain);
      status >= 0)
    return status;
  std::printf("%s\n", security.Encrypt(plain).c_str());
  return 0;
}

int Decrypt(TPlatform& platform, const TSettings& settings, const Args& args) {
  TSecurity security;
  std::string cipher;
  if (int status = Prepare(platform, settings, args, "usage: stubctl decrypt [--key KEYTEXT] TEXT", security, cipher);
      status >= 0)
    return status;
  // The plain text may hold NUL and other control characters; all of it is written, escaped.
  PrintLine(security.Decrypt(cipher));
  return 0;
}

}  // namespace kaldo::stubctl
