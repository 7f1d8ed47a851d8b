#pragma once
// The text form of an explanation (config/explain_tree.h), as `stubctl explain` prints it for people.

#include <string>

#include "config/explain_tree.h"

namespace kaldo::stubctl {

// One line for each node below root (root itself has none), children indented by two blanks more than
// their parent. A field or a file shows as "text: value", an error as "error: text", a refused assignment
// as "skipped text (value)", any other node as "text -> value" (the value left out where the text shows
// it). Control characters are escaped (support/escape.h).
std::string ExplainText(const TExplainNode& root);

}  // namespace kaldo::stubctl
