#pragma once
// The JSON form of an explanation (config/explain_tree.h), as `stubctl explain --json` prints it for scripts.

#include <string>

#include "config/explain_tree.h"

namespace kaldo {
class TPlatform;
}

namespace kaldo::stubctl {

// The node as JSON: {"kind":..,"text":..,"value":.. or null,"children":[..]}, the kind as ExplainKindName
// names it. Well-formed UTF-8 always: each text is configuration text, converted by the platform
// (TPlatform::AnsiToUtf8).
std::string ExplainJson(const TExplainNode& node, TPlatform& platform);

}  // namespace kaldo::stubctl
