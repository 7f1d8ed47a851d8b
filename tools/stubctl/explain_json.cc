/*
 * Walks the tree depth first and appends every node to one shared string, so the text grows in
 * place and the recursion goes as deep as the tree.
 */
#include "tools/stubctl/explain_json.h"

#include "data/json.h"
#include "platform/platform.h"

namespace kaldo::stubctl {

namespace {

void AppendJsonNode(std::string& out, const TExplainNode& node, TPlatform& platform) {
  out += "{\"kind\":";
  AppendQuotedJsonString(out, ExplainKindName(node.Kind));
  out += ",\"text\":";
  AppendQuotedJsonString(out, platform.AnsiToUtf8(node.Text));
  out += ",\"value\":";
  // A missing value becomes null and an empty one "", so that a script can tell them apart.
  if (node.Value)
    AppendQuotedJsonString(out, platform.AnsiToUtf8(*node.Value));
  else
    out += "null";
  out += ",\"children\":[";
  for (size_t i = 0; i < node.Children.size(); ++i) {
    if (i) out += ',';
    AppendJsonNode(out, node.Children[i], platform);
  }
  out += "]}";
}

}  // namespace

std::string ExplainJson(const TExplainNode& node, TPlatform& platform) {
  std::string out;
  AppendJsonNode(out, node, platform);
  return out;
}

}  // namespace kaldo::stubctl
