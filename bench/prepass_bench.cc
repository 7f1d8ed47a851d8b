// What the pre-pass and the launcher-chain check cost a launch, on the real POSIX platform.
//
// Prepass: the arguments of the worst command line a link handler can pass on (14 /URL= arguments of
// 130 KB, each a payload of small members, about 50,000 assignments asked for): read, then made in the
// process environment. Without the bound of 1,000 assignments, setting them took time in proportion to the
// square of their number.
//
// StubMark: the look at the first page of a target that tells a launcher from another program, once for the
// launcher itself and once for a program that is none.

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/prepass.h"
#include "launcher/stub_mark.h"
#include "platform/platform.h"

namespace {

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> LongPayloads(int count, size_t size) {
  std::vector<std::string> tokens{"Marrowgate"};
  for (int k = 0; k < count; ++k) {
    std::string token = std::string("/URL=kaldo://open///").append(Encode("{"));
    char member[64];
    for (int i = 0;; ++i) {
      std::snprintf(member, sizeof member, "\"m%05d\":\"V%02d_%05d=1\",", i, k, i);
      const std::string encoded = Encode(member);
      if (token.size() + encoded.size() > size) break;
      token += encoded;
    }
    token.resize(token.size() - 3);  // the last comma
    tokens.push_back(token + Encode("}"));
  }
  return tokens;
}

std::unique_ptr<kaldo::TPlatform> Platform() {
  static char name[] = "prepass_bench";
  static char* argv[] = {name, nullptr};
  return kaldo::CreateSystemPlatform(1, argv);
}

void BM_PrepassOfLongPayloads(benchmark::State& state) {
  const std::vector<std::string> tokens = LongPayloads(static_cast<int>(state.range(0)), 130000);
  auto platform = Platform();
  const kaldo::TUserFormat userFormat{kaldo::TFormatSettings()};
  for (auto _ : state) {
    kaldo::TPrepassResult result = kaldo::ComputePrepass(tokens, userFormat);
    kaldo::ApplyUrlPolicy(result, kaldo::TUrlVariablePolicy());
    kaldo::SetPrepassAssignments(*platform, result, 0, result.Assignments.size());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 130000);
}
BENCHMARK(BM_PrepassOfLongPayloads)->Arg(1)->Arg(14)->Unit(benchmark::kMillisecond);

void BM_StubMark(benchmark::State& state, const char* path, bool want) {
  auto platform = Platform();
  if (kaldo::IsLauncherFile(*platform, path) != want) {
    state.SkipWithError("the file is not what this benchmark expects");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kaldo::IsLauncherFile(*platform, path));
}
BENCHMARK_CAPTURE(BM_StubMark, launcher, KALDO_BENCH_LAUNCHER, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StubMark, other_program, "/proc/self/exe", false)->Unit(benchmark::kMicrosecond);

}  // namespace
