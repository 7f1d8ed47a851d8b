#include "launcher/prepass.h"

#include "data/dynamic_value.h"
#include "data/json.h"
#include "data/number_text.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

// A /URL= link can be handed over by any web page through the suite's link handler; these variables decide
// which code programs load and where they find the system, so a page must not set them.
const char* const kProtectedNames[] = {
    "PATH",         "PATHEXT",       "ComSpec",         "SystemRoot",       "windir",
    "SystemDrive",  "ProgramData",   "ALLUSERSPROFILE", "APPDATA",          "LOCALAPPDATA",
    "USERPROFILE",  "HOMEDRIVE",     "HOMEPATH",        "HOME",             "TEMP",
    "TMP",          "PSModulePath",  "XDG_CONFIG_HOME", "NODE_OPTIONS",     "ELECTRON_RUN_AS_NODE",
    "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "PYTHONPATH", "PYTHONHOME",
    "PYTHONSTARTUP", "PERL5OPT",     "PERL5LIB",        "RUBYOPT",
};
const char* const kProtectedPrefixes[] = {"COR_", "CORECLR_", "DOTNET_", "LD_", "DYLD_"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Split at the first "=": the name before it, the value after it; no "=" gives the whole text as the name.
TAssignment SplitAssignment(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return {text, ""};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// The assignments of a /URL= token, in member order (ascending byte order of the member names).
void UrlAssignments(const std::string& token, TPrepassResult& result) {
  const std::string decoded = PercentDecode(token);
  const size_t slashes = decoded.find("///");
  if (slashes == std::string::npos) return;
  // The first "?" of the whole decoded text ends the payload, wherever it stands.
  const size_t query = decoded.find('?');
  const size_t begin = slashes + 3;
  const size_t end = (query == std::string::npos) ? decoded.size() : query;
  const std::string json = end > begin ? decoded.substr(begin, end - begin) : std::string();

  TDynamicValue value = ParseDynamic(json, /*caseInsensitive=*/false);
  if (TDynamicObject* object = DynamicAsObject(value)) {
    const std::unique_ptr<TDynamicArray> names = object->GetNames();
    for (int i = 0; i < names->Count(); ++i) {
      const std::string name = DynamicToText(names->GetItem(i));
      TAssignment a = SplitAssignment(DynamicToText(object->GetValue(name)));
      (IsProtectedVariable(a.Name) ? result.Refused : result.Assignments).push_back(std::move(a));
    }
  }
  DynamicRelease(value);
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsProtectedVariable(const std::string& name) {
  if (name.empty()) return true;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  for (const char* n : kProtectedNames)
    if (SameTextAscii(name, n)) return true;
  for (const char* prefix : kProtectedPrefixes)
    if (PrefixTest(prefix, name)) return true;
  return false;
}

TPrepassResult ComputePrepass(const std::vector<std::string>& tokens) {
  TPrepassResult result;
  bool assignment = false;  // the previous token was /SET and has not been used yet
  for (const std::string& token : tokens) {
    if (assignment) {
      result.Assignments.push_back(SplitAssignment(token));
      assignment = false;
      continue;
    }
    assignment = SameTextAscii(token, "/SET");
    if (assignment) continue;
    if (PrefixTest("/URL=", token)) UrlAssignments(token, result);
  }
  return result;
}

void RunCommandLinePrepass(TPlatform& platform, const std::vector<std::string>& tokens) {
  // A float member of a /URL= payload is handed over as people write it, with the user's decimal
  // separator; only such a payload needs the user's regional settings, so they are read only then.
  for (const std::string& token : tokens) {
    if (PrefixTest("/URL=", token)) {
      UserFormatSettings().DecimalSeparator = platform.UserDecimalSeparator();
      break;
    }
  }
  for (const TAssignment& a : ComputePrepass(tokens).Assignments) platform.SetEnvUtf8(a.Name, a.Value);
}

}  // namespace kaldo
