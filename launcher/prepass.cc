#include "launcher/prepass.h"

#include <algorithm>

#include "data/dynamic_value.h"
#include "data/json.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

// Split at the first "=": the name before it, the value after it; no "=" gives the whole text as the name.
TAssignment SplitAssignment(const std::string& text, bool fromUrl) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, "", fromUrl};
  return {text.substr(0, eq), text.substr(eq + 1), fromUrl};
}

// The assignments of a /URL= token, in member order (ascending byte order of the member names).
void UrlAssignments(const std::string& token, const TUserFormat& userFormat, TPrepassResult& result) {
  const std::string decoded = PercentDecode(token);
  const size_t slashes = decoded.find("///");
  if (slashes == std::string::npos) return;
  // The first "?" of the whole decoded text ends the payload, wherever it stands.
  const size_t query = decoded.find('?');
  const size_t begin = slashes + 3;
  const size_t end = (query == std::string::npos) ? decoded.size() : query;
  const std::string json = end > begin ? decoded.substr(begin, end - begin) : std::string();
  // A \u escape gives its character in UTF-8, so that a value arrives with every character it was sent with.
  TDynamicHolder value(ParseDynamic(json, /*caseInsensitive=*/false, TJsonUnicode::Utf8));
  TDynamicObject* object = DynamicAsObject(value.Get());
  if (!object) return;
  // A member's text form can be longer than the member as written (escapes, separators); what the payload
  // sets stays within what the argument carried.
  size_t budget = token.size();
  bool overSize = false;
  const std::unique_ptr<TDynamicArray> names = object->GetNames();
  for (int i = 0; i < names->Count(); ++i) {
    const std::string name = DynamicToText(names->GetItem(i), userFormat);
    TAssignment a = SplitAssignment(DynamicToText(object->GetValue(name), userFormat), /*fromUrl=*/true);
    const size_t size = a.Name.size() + a.Value.size();
    if (overSize || size > budget) {
      overSize = true;
      a.Skip = TSkipRule::OverSize;
    } else {
      budget -= size;
    }
    // No environment holds a NUL: cut there or refused, the variable would differ between the systems.
    if (a.Skip == TSkipRule::None && a.Value.find('\0') != std::string::npos) a.Skip = TSkipRule::NulInValue;
    result.Assignments.push_back(std::move(a));
  }
}

}  // namespace

size_t TPrepassResult::FirstAwaitingPolicy() const {
  for (size_t i = 0; i < Assignments.size(); ++i)
    if (Assignments[i].FromUrl && Assignments[i].Skip == TSkipRule::None) return i;
  return Assignments.size();
}

bool TPrepassResult::NeedsUrlPolicy() const { return FirstAwaitingPolicy() < Assignments.size(); }

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TPrepassResult ComputePrepass(const std::vector<std::string>& tokens, const TUserFormat& userFormat) {
  TPrepassResult result;
  bool assignment = false;  // the previous token was /SET and has not been used yet
  for (const std::string& token : tokens) {
    if (assignment) {
      result.Assignments.push_back(SplitAssignment(token, /*fromUrl=*/false));
      assignment = false;
      continue;
    }
    assignment = SameTextAscii(token, "/SET");
    if (assignment) continue;
    if (StartsWithIgnoringAsciiCase(token, "/URL=")) UrlAssignments(token, userFormat, result);
  }
  for (size_t i = kMaxAssignments; i < result.Assignments.size(); ++i)
    result.Assignments[i].Skip = TSkipRule::OverLimit;
  return result;
}

void ApplyUrlPolicy(TPrepassResult& result, const TUrlVariablePolicy& policy) {
  for (TAssignment& a : result.Assignments)
    if (a.FromUrl && a.Skip == TSkipRule::None) a.Skip = policy.Check(a.Name);
}

void SetPrepassAssignments(TPlatform& platform, const TPrepassResult& result, size_t begin, size_t end) {
  end = std::min(end, result.Assignments.size());
  for (size_t i = begin; i < end; ++i) {
    const TAssignment& a = result.Assignments[i];
    if (a.Skip == TSkipRule::None) platform.SetEnvUtf8(a.Name, a.Value);
  }
}

}  // namespace kaldo
