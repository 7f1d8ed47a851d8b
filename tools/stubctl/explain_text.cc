#include "tools/stubctl/explain_text.h"

#include "support/escape.h"

namespace kaldo::stubctl {

namespace {

// An empty value is shown as "", so that the arrow never points at nothing.
std::string Shown(const std::string& value) { return value.empty() ? "\"\"" : value; }

void AppendLines(std::string& out, const TExplainNode& node, int depth) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  switch (node.Kind) {
    case TExplainKind::Field:
    case TExplainKind::File:
      line += node.Text + ":";
      if (node.Value) line += " " + *node.Value;
      break;
    case TExplainKind::Error:
      line += "error: " + node.Text;
      break;
    case TExplainKind::Skipped:
      // As `stubctl prepass` words a refusal, with the value that was not set.
      line += "skipped " + node.Text + " (" + node.Value.value_or("") + ")";
      break;
    default:
      line += node.Text;
      if (node.Value && !node.ValueInText) line += " -> " + Shown(*node.Value);
      break;
  }
  // Escaped line by line: a value can then neither pose as a line of its own nor drive the terminal.
  out += EscapeControls(line);
  out += '\n';
  for (const TExplainNode& child : node.Children) AppendLines(out, child, depth + 1);
}

}  // namespace

std::string ExplainText(const TExplainNode& root) {
  std::string out;
  for (const TExplainNode& child : root.Children) AppendLines(out, child, 0);
  return out;
}

}  // namespace kaldo::stubctl
