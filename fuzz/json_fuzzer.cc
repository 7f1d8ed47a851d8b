// Reads the input with the JSON reader, case-sensitive and case-insensitive. Whatever reads must survive
// the writer: its text reads back as an equivalent value (numbers up to the writer's 15 digits), a deep
// copy writes the same text, and the text of the value read back reads back equivalent again. Any
// mismatch aborts; leaks, overflows and undefined behaviour are the sanitizers' business.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/dynamic_value.h"
#include "data/json.h"
#include "data/testing/dynamic_equivalence.h"

namespace {

using namespace kaldo;

// Floats as text for people with "." as the separator; the fuzzers have no start-up to ask the system.
const TUserFormat kUserFormat{TFormatSettings()};

[[noreturn]] void Mismatch(const char* what, const std::string& written, const std::string& detail) {
  std::fprintf(stderr, "json round trip: %s\nwritten: %.2000s\n%s\n", what, written.c_str(), detail.c_str());
  std::abort();
}

void Check(std::string_view text, bool caseInsensitive) {
  TDynamicHolder first(ParseDynamic(text, caseInsensitive));
  if (first.Get() == 0) return;
  const std::string written = DynamicToJson(first.Get());

  TDynamicHolder copy(DynamicCopy(first.Get()));
  if (DynamicToJson(copy.Get()) != written) Mismatch("a copy writes another text", written, DynamicToJson(copy.Get()));
  (void)DynamicToText(first.Get(), kUserFormat);

  TDynamicHolder second(ParseDynamic(written, caseInsensitive));
  if (second.Get() == 0) Mismatch("the written text does not read", written, "");
  std::string difference = testing_support::DynamicDifference(first.Get(), second.Get());
  if (!difference.empty()) Mismatch("read back differs", written, difference);

  const std::string rewritten = DynamicToJson(second.Get());
  TDynamicHolder third(ParseDynamic(rewritten, caseInsensitive));
  difference = third.Get() != 0 ? testing_support::DynamicDifference(second.Get(), third.Get()) : "does not read";
  if (!difference.empty()) Mismatch("second read back differs", rewritten, difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, false);
  Check(text, true);
  return 0;
}
