#include "config/mem_ini_file.h"

#include <algorithm>
#include <limits>

#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

// [begin, end) without codes 0 to 32 at either end. (The entries keep offsets into the text, so the trim
// moves offsets rather than making a view.)
void Trim(const std::string& text, size_t& begin, size_t& end) {
  while (begin < end && IsControlOrSpace(text[begin])) ++begin;
  while (end > begin && IsControlOrSpace(text[end - 1])) --end;
}

}  // namespace

TMemIniFile::TMemIniFile(TPlatform& platform, std::string fileName)
    : FPlatform(platform), FFileName(std::move(fileName)) {}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  const std::optional<std::string_view> value = FindValue(section, ident);
  return value ? std::string(*value) : def;
}

std::optional<std::string_view> TMemIniFile::FindValue(const std::string& section, const std::string& ident) const {
  const std::string sectionName = FPlatform.AnsiUpperCase(section);
  auto s = std::lower_bound(FSections.begin(), FSections.end(), std::string_view(sectionName),
                            [&](const TSection& a, std::string_view name) { return View(a.Name) < name; });
  if (s == FSections.end() || View(s->Name) != sectionName) return std::nullopt;
  const std::string keyName = FPlatform.AnsiUpperCase(ident);
  const auto first = FEntries.begin() + s->First, last = first + s->Count;
  auto k = std::lower_bound(first, last, std::string_view(keyName),
                            [&](const TEntry& a, std::string_view name) { return View(a.Key) < name; });
  if (k == last || View(k->Key) != keyName) return std::nullopt;
  return View(k->Value);
}

void TMemIniFile::Clear() {
  FText.clear();
  FText.shrink_to_fit();
  FEntries = {};
  FSections = {};
}

TMemIniFile::TSpan TMemIniFile::UpperCased(TSpan name) {
  const std::string upper = FPlatform.AnsiUpperCase(std::string(View(name)));
  if (upper.size() == name.Length) {
    FText.replace(name.Offset, name.Length, upper);
    return name;
  }
  // A code page whose upper case changes a name's length: the name is kept after the text.
  const TSpan moved{static_cast<uint32_t>(FText.size()), static_cast<uint32_t>(upper.size())};
  FText += upper;
  return moved;
}

// The keys of the last occurrence, sorted by name, the last of equal names kept. Values stand in the text
// in the order of their lines, so a value's offset tells which of two equal names came later; sorting in
// place that way needs no buffer, which matters for a section of millions of short lines.
void TMemIniFile::CloseSection(std::vector<TSection>& occurrences) {
  if (occurrences.empty()) return;
  TSection& section = occurrences.back();
  const auto first = FEntries.begin() + section.First;
  std::sort(first, FEntries.end(), [&](const TEntry& a, const TEntry& b) {
    const int order = View(a.Key).compare(View(b.Key));
    return order != 0 ? order < 0 : a.Value.Offset < b.Value.Offset;
  });
  auto out = first;
  for (auto it = first; it != FEntries.end(); ++it) {
    if (it + 1 != FEntries.end() && View((it + 1)->Key) == View(it->Key)) continue;  // a later one wins
    *out++ = *it;
  }
  FEntries.erase(out, FEntries.end());
  section.Count = static_cast<uint32_t>(FEntries.size() - section.First);
}

// Only the last occurrence of a section name is visible: the others and their keys are dropped.
void TMemIniFile::KeepVisibleSections(std::vector<TSection>& occurrences) {
  // Of the occurrences of one name, the last has the greatest First; an earlier one with the same First
  // has no keys, so it is as good as the last one.
  std::sort(occurrences.begin(), occurrences.end(), [&](const TSection& a, const TSection& b) {
    const int order = View(a.Name).compare(View(b.Name));
    if (order != 0) return order < 0;
    return a.First != b.First ? a.First < b.First : a.Count < b.Count;
  });
  size_t visible = 0;
  for (size_t i = 0; i < occurrences.size(); ++i)
    if (i + 1 == occurrences.size() || View(occurrences[i + 1].Name) != View(occurrences[i].Name))
      occurrences[visible++] = occurrences[i];
  occurrences.resize(visible);
  // Move the visible keys together, in text order, so that each moves down at most once.
  std::sort(occurrences.begin(), occurrences.end(), [](const TSection& a, const TSection& b) { return a.First < b.First; });
  uint32_t next = 0;
  for (TSection& s : occurrences) {
    std::copy(FEntries.begin() + s.First, FEntries.begin() + s.First + s.Count, FEntries.begin() + next);
    s.First = next;
    next += s.Count;
  }
  FEntries.resize(next);
  FEntries.shrink_to_fit();
  std::sort(occurrences.begin(), occurrences.end(),
            [&](const TSection& a, const TSection& b) { return View(a.Name) < View(b.Name); });
  occurrences.shrink_to_fit();
  FSections = std::move(occurrences);
}

void TMemIniFile::SetText(std::string_view text) {
  Clear();
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, std::numeric_limits<uint32_t>::max() / 2);
  FText.assign(text);
  // At most one entry per line that holds a "=": room for all of them at once, so the list never grows by
  // doubling past what it needs.
  const size_t lines = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; })) + 1;
  FEntries.reserve(std::min<size_t>(lines, static_cast<size_t>(std::count(text.begin(), text.end(), '='))));

  std::vector<TSection> occurrences;  // every header, in text order; none until the first header
  occurrences.reserve(std::min<size_t>(lines, static_cast<size_t>(std::count(text.begin(), text.end(), '['))));
  const size_t size = text.size();    // names appended after the text are not parsed
  size_t pos = 0;
  while (pos < size) {
    size_t end = FText.find_first_of("\r\n", pos);
    if (end == std::string::npos || end > size) end = size;
    size_t begin = pos;
    pos = end;
    if (pos < size) pos += (FText[pos] == '\r' && pos + 1 < size && FText[pos + 1] == '\n') ? 2 : 1;
    Trim(FText, begin, end);

    if (begin == end || FText[begin] == ';') continue;
    if (FText[begin] == '[' && FText[end - 1] == ']' && end - begin >= 2) {
      // A repeated section starts afresh, so only its last occurrence is visible.
      CloseSection(occurrences);
      size_t nameBegin = begin + 1, nameEnd = end - 1;
      Trim(FText, nameBegin, nameEnd);
      const TSpan name = UpperCased({static_cast<uint32_t>(nameBegin), static_cast<uint32_t>(nameEnd - nameBegin)});
      occurrences.push_back({name, static_cast<uint32_t>(FEntries.size()), 0});
      continue;
    }
    if (occurrences.empty()) continue;
    const size_t eq = static_cast<size_t>(std::find(FText.begin() + begin, FText.begin() + end, '=') - FText.begin());
    if (eq == end) continue;  // kept by the format, but never found as a key
    size_t keyBegin = begin, keyEnd = eq, valueBegin = eq + 1, valueEnd = end;
    Trim(FText, keyBegin, keyEnd);
    Trim(FText, valueBegin, valueEnd);
    const TSpan key = UpperCased({static_cast<uint32_t>(keyBegin), static_cast<uint32_t>(keyEnd - keyBegin)});
    FEntries.push_back({key, {static_cast<uint32_t>(valueBegin), static_cast<uint32_t>(valueEnd - valueBegin)}});
  }
  CloseSection(occurrences);
  KeepVisibleSections(occurrences);
}

}  // namespace kaldo
