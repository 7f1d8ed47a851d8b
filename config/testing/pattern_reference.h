#pragma once
// Two independent models of the proxy exception-pattern test, for tests and fuzzers: the wildcard rule
// itself, written as plainly as possible, and the left-to-right first-occurrence rule that patterns were
// once matched by. Every pattern that the older rule matches must still match under the wildcard rule.

#include <string_view>
#include <vector>

namespace kaldo::testing_support {

// Whether some assignment of the wildcards makes the pattern equal to url: "%" any run, "_" one character,
// "\" makes the next character literal; a pattern that ends inside "\" matches nothing. A table over every
// pair of pattern and url positions, filled from the ends.
inline bool WildcardReference(std::string_view url, std::string_view pattern) {
  enum Kind { kLiteral, kOne, kRun };
  struct Token {
    Kind kind;
    char c;
  };
  std::vector<Token> tokens;
  for (size_t j = 0; j < pattern.size(); ++j) {
    if (pattern[j] == '\\') {
      if (++j == pattern.size()) return false;
      tokens.push_back({kLiteral, pattern[j]});
    } else {
      tokens.push_back({pattern[j] == '%' ? kRun : pattern[j] == '_' ? kOne : kLiteral, pattern[j]});
    }
  }
  const size_t n = url.size();
  // rest[j][i]: tokens j.. match url i..
  std::vector<std::vector<char>> rest(tokens.size() + 1, std::vector<char>(n + 1, 0));
  rest[tokens.size()][n] = 1;
  for (size_t j = tokens.size(); j-- > 0;) {
    for (size_t i = n + 1; i-- > 0;) {
      const Token& t = tokens[j];
      if (t.kind == kRun)
        rest[j][i] = rest[j + 1][i] || (i < n && rest[j][i + 1]);
      else
        rest[j][i] = i < n && (t.kind == kOne || url[i] == t.c) && rest[j + 1][i + 1];
    }
  }
  return rest[0][0];
}

// The older rule: literal segments between the special characters, each taken at its first occurrence
// after a "%" and at the current position otherwise, never reconsidered; after a final segment nothing may
// remain.
inline bool FirstOccurrenceReference(std::string_view url, std::string_view pattern) {
  size_t pos = 0;
  bool search = false;
  size_t p = 0;
  if (!pattern.empty() && pattern[0] == '%') {
    p = 1;
    search = true;
  }
  auto matchSegment = [&](std::string_view segment) {
    if (segment.empty()) return true;
    if (search) {
      const size_t found = url.find(segment, pos);
      if (found == std::string_view::npos) return false;
      pos = found;
      search = false;
    } else if (url.substr(pos, segment.size()) != segment) {
      return false;
    }
    pos += segment.size();
    return true;
  };
  for (;;) {
    const size_t special = pattern.find_first_of("%_\\", p);
    if (special == std::string_view::npos) {
      const std::string_view segment = pattern.substr(p);
      if (segment.empty()) return search || pos >= url.size();
      size_t at = pos;
      if (search) {
        at = url.find(segment, pos);
        if (at == std::string_view::npos) return false;
      }
      return url.substr(at) == segment;
    }
    if (!matchSegment(pattern.substr(p, special - p))) return false;
    if (pattern[special] == '%') {
      search = true;
      p = special + 1;
    } else if (pattern[special] == '_') {
      search = false;
      if (pos >= url.size()) return false;
      ++pos;
      p = special + 1;
    } else {
      if (special + 1 >= pattern.size()) return false;
      if (!matchSegment(pattern.substr(special + 1, 1))) return false;
      search = false;
      p = special + 2;
    }
  }
}

}  // namespace kaldo::testing_support
