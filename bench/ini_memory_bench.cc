// What a parsed INI file costs in memory, as a multiple of its text. Every file a configuration names stays
// parsed until the launch ends, so this factor times the launch's bound on loaded text (64 MiB) bounds the
// memory a configuration can make the launcher hold. Counted by replacing the global allocation functions:
// each block counts its usable size plus the allocator's header.
//
// Counters: held_per_byte (after parsing, while the file is kept) and peak_per_byte (at the worst moment of
// the parse), both per byte of text. The worst inputs are many short lines.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "config/mem_ini_file.h"
#include "platform/fake_platform.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};
constexpr size_t kHeader = sizeof(size_t);  // glibc's chunk header

void Count(void* p) {
  const size_t now = gLive += malloc_usable_size(p) + kHeader;
  size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gLive -= malloc_usable_size(p) + kHeader;
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// One section, distinct keys of 1 to 3 letters: "a=\n", "ab=\n", ...
std::string ShortKeys(size_t bytes) {
  std::string text = "[S]\n";
  for (size_t i = 0; text.size() < bytes; ++i) {
    std::string key;
    for (size_t n = i; ; n = n / 26 - 1) {
      key += static_cast<char>('a' + n % 26);
      if (n < 26) break;
    }
    text += key + "=\n";
  }
  return text;
}

// Distinct short sections, each with one key: "[a]\nk=v\n".
std::string ShortSections(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += "[" + std::to_string(i) + "]\nk=v\n";
  return text;
}

// The same short key over and over: "a=\n".
std::string RepeatedKey(size_t bytes) {
  std::string text = "[S]\n";
  while (text.size() < bytes) text += "a=\n";
  return text;
}

// An ordinary configuration: a few sections of longer lines.
std::string Ordinary(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    if (i % 50 == 0) text += "[Application" + std::to_string(i / 50) + "]\r\n";
    text += "Key" + std::to_string(i) + "={ini:{appath:Common.ini},Paths,Data}\\Folder\\File" + std::to_string(i) + ".dat\r\n";
  }
  return text;
}

template <std::string (*Make)(size_t)>
void BM_ParsedSize(benchmark::State& state) {
  const std::string text = Make(static_cast<size_t>(state.range(0)));
  kaldo::FakePlatform platform;
  double held = 0, peak = 0;
  for (auto _ : state) {
    const size_t before = gLive.load();
    gPeak = before;
    auto ini = std::make_unique<kaldo::TMemIniFile>(platform, "x.ini");
    ini->SetText(text);
    held = static_cast<double>(gLive.load() - before) / static_cast<double>(text.size());
    peak = static_cast<double>(gPeak.load() - before) / static_cast<double>(text.size());
    benchmark::DoNotOptimize(ini);
  }
  state.counters["held_per_byte"] = held;
  state.counters["peak_per_byte"] = peak;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_TEMPLATE(BM_ParsedSize, ShortKeys)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParsedSize, ShortSections)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParsedSize, RepeatedKey)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParsedSize, Ordinary)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
