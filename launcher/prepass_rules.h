#pragma once
// What a /URL= payload may set. Any web page can hand the suite's link handler such a payload, so its
// names pass a policy before they reach the environment: the names the central configuration lists in
// [URL] Variables, or, without that key, every name the built-in refusal list does not hold. /SET
// assignments, written by whoever starts the launcher, pass no policy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

// Why an assignment that the arguments ask for is not made. The first three groups are refused whatever a
// list allows; the next six are the other groups of the built-in refusal list.
enum class TSkipRule {
  None,
  MalformedName,   // an empty name or one holding a control character
  NonAsciiName,    // a name holding a byte beyond printable ASCII
  LauncherNames,   // the launcher's own names: KALDO_*, stub.*
  SystemFolders,   // system folders and search paths
  Shells,          // shells and command helpers
  Interpreters,    // interpreters and runtimes
  Loader,          // the C library and the loader
  Network,         // TLS and network
  Windows,         // Windows and Wine
  NotListed,       // the configuration's [URL] Variables does not name it
  OverLimit,       // beyond the first kMaxAssignments of the launch
  OverSize,        // the payload's assignments would hold more text than its argument
  NulInValue,      // the value holds a NUL character, which no environment can hold
};

// A short text for people: the group a name belongs to, or why it was skipped.
const char* SkipRuleText(TSkipRule rule);

// MalformedName for an empty name or one holding a code below 32 or 127; else None.
TSkipRule MalformedNameRule(std::string_view name);

// The rule that refuses name whatever a list allows: MalformedName; NonAsciiName for a name with a byte
// above 127 (Windows hands a program that reads its environment in the ANSI code page a best-fit form of
// the name, in which fullwidth "ＰＡＴＨ" is "PATH", so only printable ASCII shows a program the name that
// was checked); LauncherNames for the launcher's own names. Else None.
TSkipRule AlwaysRefused(std::string_view name);

// The group of the built-in refusal list that holds name (ASCII case ignored), or None.
TSkipRule BuiltInRefusal(std::string_view name);

// The list of [URL] Variables: entries separated by ";", blanks (codes 1 to 32) around an entry do not
// count, empty entries are ignored. An entry ending in "*" allows every name that begins with the text
// before it (so "*" alone allows every name); any other "*" is an ordinary character. Names compare
// ignoring ASCII case. Checking a name costs O(length of the name * log entries + entries sharing a
// prefix chain), whatever the list holds.
class TUrlVariableList {
 public:
  explicit TUrlVariableList(std::string_view list);
  bool Allows(std::string_view name) const;

 private:
  std::vector<std::string> FNames;     // upper-cased, sorted
  std::vector<std::string> FPrefixes;  // upper-cased, sorted, unique, without the "*"
  // For each prefix, the index of the longest other listed prefix that begins it, or -1.
  std::vector<long> FShorter;
};

// The policy of one launch: the configuration's list when it has one, else the built-in refusal list.
class TUrlVariablePolicy {
 public:
  TUrlVariablePolicy() = default;  // the built-in refusal list
  explicit TUrlVariablePolicy(std::string_view list) : FList(std::in_place, list) {}
  // None when a payload may set name; else the rule that keeps it from doing so.
  TSkipRule Check(std::string_view name) const;

 private:
  std::optional<TUrlVariableList> FList;
};

}  // namespace kaldo
