// The explanation of a read on arbitrary configuration text: the first line is the template, the rest the
// file it is read from, which may name itself and two other files. The read with a recorder must give what
// it gives without one, every node it opened must be closed again, the tree must stay within its bounds,
// and its JSON form must read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/explain_tree.h"
#include "config/settings.h"
#include "config/web_ini_file.h"
#include "data/json.h"
#include "platform/fake_platform.h"
#include "tools/stubctl/explain_json.h"
#include "tools/stubctl/explain_text.h"

using namespace kaldo;
using kaldo::stubctl::ExplainJson;
using kaldo::stubctl::ExplainText;

// The settings of an installation without a cipher key: no start-up asks the system here.
const TSettings kSettings;

namespace {

void Measure(const TExplainNode& node, size_t depth, size_t& nodes, size_t& deepest) {
  ++nodes;
  if (depth > deepest) deepest = depth;
  for (const TExplainNode& child : node.Children) Measure(child, depth + 1, nodes, deepest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string tpl = input.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  FakePlatform platform;
  platform.Files["C:\\a.ini"] = text;
  platform.Files["C:\\b.ini"] = "[S]\nK={ini:C:\\a.ini,S,K}\nL=b\n";
  platform.Env["E"] = "%E%{ini:,S,K}";
  platform.Registry["K"]["V"] = {true, "{env:E}"};

  TExplainRecorder recorder;
  std::string observed, plain;
  {
    TWebIniFile ini(platform, kSettings, "C:\\x.exe", "C:\\a.ini", &recorder);
    observed = ini.ReadString("S", "K", tpl);
  }
  {
    TWebIniFile ini(platform, kSettings, "C:\\x.exe", "C:\\a.ini");
    plain = ini.ReadString("S", "K", tpl);
  }
  if (observed != plain || !recorder.AllClosed()) std::abort();

  size_t nodes = 0, deepest = 0;
  Measure(recorder.Root(), 0, nodes, deepest);
  if (nodes > TExplainRecorder::kMaxNodes + 1 || deepest > TExplainRecorder::kMaxDepth + 1) std::abort();
  (void)ExplainText(recorder.Root());
  TDynamicHolder tree(ParseDynamic(ExplainJson(recorder.Root(), platform), false));
  if (!DynamicAsObject(tree.Get())) std::abort();
  return 0;
}
