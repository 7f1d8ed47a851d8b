// stubctl json: a text read by the launcher's JSON reader and written back by its writer, to show how a
// /URL= payload is understood.

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "data/json.h"
#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

namespace {

// All of standard input, byte for byte (no line-end translation, no end-of-file character on Windows).
std::string ReadStandardInput() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  return text;
}

}  // namespace

int Json(TPlatform&, const TSettings&, const Args& args) {
  static const char kUsage[] = "usage: stubctl json [--ci] [TEXT]";
  std::size_t i = 0;
  bool caseInsensitive = false;
  if (i < args.size() && args[i] == "--ci") {
    caseInsensitive = true;
    ++i;
  }
  if (args.size() - i > 1 || (i < args.size() && args[i].size() > 2 && args[i].starts_with("--")))
    return Fail(2, kUsage);
  const std::string text = i < args.size() ? args[i] : ReadStandardInput();
  // A text that does not read is shown as null, like a text that holds null: the reader reports nothing.
  TDynamicHolder value(ParseDynamic(text, caseInsensitive));
  const std::string json = DynamicToJson(value.Get()) + "\n";
  std::fwrite(json.data(), 1, json.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail(1, "cannot write the output");
}

}  // namespace kaldo::stubctl
