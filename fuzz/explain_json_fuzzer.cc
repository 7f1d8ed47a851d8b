// The JSON form of an explanation, whatever the configuration holds: every output must be well-formed
// UTF-8 (RFC 3629) and JSON (RFC 8259), as a strict reader other than our own sees it. The input is a
// template line, then the text of the file it is read from; bytes of any value, long values that the
// explanation cuts, and files that name themselves all reach the output.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "config/explain_tree.h"
#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "tools/stubctl/explain_json.h"

using namespace kaldo;
using kaldo::stubctl::ExplainJson;

// The settings of an installation without a cipher key: no start-up asks the system here.
const TSettings kSettings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string tpl = input.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  FakePlatform platform;
  platform.Files["C:\\a.ini"] = text;
  platform.Env["E"] = text.substr(0, 64);

  TExplainRecorder recorder;
  {
    TWebIniFile ini(platform, kSettings, "C:\\x.exe", "C:\\a.ini", &recorder);
    ini.ReadString("S", "K", tpl);
  }
  // accept() validates every byte of every string, so a cut character or a raw Latin-1 byte fails here.
  if (!nlohmann::json::accept(ExplainJson(recorder.Root(), platform))) std::abort();
  return 0;
}
