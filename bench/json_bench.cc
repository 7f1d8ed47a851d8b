// The JSON reader and writer against RapidJSON's and nlohmann::json's DOM on the same texts: a /URL=
// payload (small), a page of records (a few KB) and a generated document of a few MB. Every text is
// compact standard JSON, which all three read the same way. Reading builds the whole document and frees
// it again; writing starts from a document read beforehand.
//
// With glibc, the heap is kept from shrinking between iterations (for all three alike): otherwise every
// iteration over the large document pays for faulting its pages in afresh, and on a virtual machine that
// cost swings by a factor of five from one minute to the next, drowning what the parsers do.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "data/dynamic_value.h"
#include "data/json.h"

namespace {

using namespace kaldo;

#if defined(__GLIBC__)
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  return true;
}();
#endif

enum TSize { kSmall, kMedium, kLarge };

// Records like those of an application's data: ids, names, flags, amounts, tags and a nested address.
std::string Records(int count, unsigned seed) {
  static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                                       "hotel", "india", "juliett", "kilo", "lima", "mike", "november"};
  std::mt19937 rng(seed);
  auto word = [&] { return std::string(kWords[rng() % 14]); };
  std::string out = "{\"count\":" + std::to_string(count) + ",\"source\":\"generated\",\"records\":[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":" + std::to_string(100000 + i);
    out += ",\"name\":\"" + word() + " " + word() + "\"";
    out += ",\"active\":" + std::string(rng() % 2 ? "true" : "false");
    out += ",\"balance\":" + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
    out += ",\"ratio\":0." + std::to_string(rng() % 1000000);
    out += ",\"delta\":-" + std::to_string(rng() % 5000);
    out += ",\"tags\":[\"" + word() + "\",\"" + word() + "\",\"" + word() + "\"]";
    out += ",\"address\":{\"street\":\"" + word() + " street " + std::to_string(rng() % 200) +
           "\",\"city\":\"" + word() + "\",\"zip\":\"" + std::to_string(10000 + rng() % 89999) + "\"}";
    out += ",\"note\":" + std::string(rng() % 4 ? "null" : "\"line one\\nline \\\"two\\\"\"");
    out += '}';
  }
  out += "]}";
  return out;
}

const std::string& Text(TSize size) {
  static const std::string small = R"({"a":"CLIENT=7","b":"MODE=view"})";
  static const std::string medium = Records(12, 1);
  static const std::string large = Records(14000, 2);
  return size == kSmall ? small : size == kMedium ? medium : large;
}

void Label(benchmark::State& state, TSize size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Text(size).size()));
  state.SetLabel(std::to_string(Text(size).size()) + " bytes");
}

void BM_ReadOurs(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  const std::string& text = Text(size);
  for (auto _ : state) {
    TDynamicValue v = ParseDynamic(text);
    if (v == 0) throw std::runtime_error("text does not read");
    benchmark::DoNotOptimize(v);
    DynamicRelease(v);
  }
  Label(state, size);
}

void BM_ReadRapidJson(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  const std::string& text = Text(size);
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) throw std::runtime_error("text does not read");
    benchmark::DoNotOptimize(doc);
  }
  Label(state, size);
}

void BM_ReadNlohmann(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  const std::string& text = Text(size);
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  Label(state, size);
}

void BM_WriteOurs(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  TDynamicHolder doc(ParseDynamic(Text(size)));
  for (auto _ : state) {
    std::string out = DynamicToJson(doc.Get());
    benchmark::DoNotOptimize(out);
  }
  Label(state, size);
}

void BM_WriteRapidJson(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  rapidjson::Document doc;
  doc.Parse(Text(size).c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Label(state, size);
}

void BM_WriteNlohmann(benchmark::State& state) {
  const TSize size = static_cast<TSize>(state.range(0));
  nlohmann::json doc = nlohmann::json::parse(Text(size));
  for (auto _ : state) {
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out);
  }
  Label(state, size);
}

#define KALDO_SIZES ->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)
BENCHMARK(BM_ReadOurs) KALDO_SIZES;
BENCHMARK(BM_ReadRapidJson) KALDO_SIZES;
BENCHMARK(BM_ReadNlohmann) KALDO_SIZES;
BENCHMARK(BM_WriteOurs) KALDO_SIZES;
BENCHMARK(BM_WriteRapidJson) KALDO_SIZES;
BENCHMARK(BM_WriteNlohmann) KALDO_SIZES;

}  // namespace
