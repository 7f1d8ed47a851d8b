// Member tree against the standard containers: putting N member names into an empty container, and
// looking all of them up again, for objects of 16, 1,000 and 100,000 members. Names look like JSON
// member names: short lower-case words, some with underscores and digits.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/member_tree.h"

namespace {

using kaldo::TDynamicValue;
using kaldo::TMemberNode;

// N distinct names in random order, and the same names in another random order for the lookups.
struct TNames {
  std::vector<std::string> Insert;
  std::vector<std::string> Lookup;
};

// Builds the name set for n once and keeps it, so each benchmark that asks for the same n works on
// the same names and pays for making them outside its timed loop. The seed is n itself, which
// makes the names repeat from run to run.
const TNames& Names(std::size_t n) {
  static std::map<std::size_t, TNames> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  static const char* const kWords[] = {"id", "name", "value", "type", "created", "updated", "user", "count",
                                       "items", "url", "path", "status", "title", "data", "key", "size"};
  std::mt19937 rng(static_cast<unsigned>(n));
  std::unordered_set<std::string> seen;
  TNames names;
  while (names.Insert.size() < n) {
    std::string name = kWords[rng() % 16];
    if (rng() % 2) name += std::string("_") + kWords[rng() % 16];
    // The first 16 names get a number about one time in four, and later names get one without
    // exception. Words alone give just 16 + 16 * 16 = 272 different names, too few for 1,000; the
    // range 0 to 4n leaves enough room for the loop to end.
    if (seen.size() >= 16 || rng() % 4 == 0) name += std::to_string(rng() % (n * 4 + 1));
    if (seen.insert(name).second) names.Insert.push_back(name);
  }
  names.Lookup = names.Insert;
  // The lookups come in a different order from the insertions, so they do not simply follow the
  // order in which the nodes were allocated.
  std::shuffle(names.Lookup.begin(), names.Lookup.end(), rng);
  // The reference stays valid when other sizes are added later, because std::map does not move its
  // elements.
  return cache.emplace(n, std::move(names)).first->second;
}

void SetItems(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_TreePut(benchmark::State& state) {
  const TNames& names = Names(state.range(0));
  for (auto _ : state) {
    TMemberNode* root = nullptr;
    TDynamicValue v = 1;
    for (const std::string& name : names.Insert) kaldo::MemberPut(root, name, v += 2);
    benchmark::DoNotOptimize(root);
    // Freeing is part of the timed work, as it is in BM_MapPut, where the map's destructor runs at
    // the end of each iteration.
    kaldo::MemberFree(root);
  }
  SetItems(state, names.Insert.size());
}

template <class Map>
void BM_MapPut(benchmark::State& state) {
  const TNames& names = Names(state.range(0));
  for (auto _ : state) {
    Map map;
    TDynamicValue v = 1;
    for (const std::string& name : names.Insert) map[name] = (v += 2);
    benchmark::DoNotOptimize(map);
  }
  SetItems(state, names.Insert.size());
}

void BM_TreeFind(benchmark::State& state) {
  const TNames& names = Names(state.range(0));
  TMemberNode* root = nullptr;
  TDynamicValue v = 1;
  for (const std::string& name : names.Insert) kaldo::MemberPut(root, name, v += 2);
  for (auto _ : state) {
    TDynamicValue sum = 0;
    // The result is used without a null test: Lookup holds exactly the names put in above. The sum
    // keeps the lookups from being optimised away.
    for (const std::string& name : names.Lookup) sum += kaldo::MemberFind(root, name)->Value;
    benchmark::DoNotOptimize(sum);
  }
  kaldo::MemberFree(root);
  SetItems(state, names.Lookup.size());
}

template <class Map>
void BM_MapFind(benchmark::State& state) {
  const TNames& names = Names(state.range(0));
  Map map;
  TDynamicValue v = 1;
  for (const std::string& name : names.Insert) map[name] = (v += 2);
  for (auto _ : state) {
    TDynamicValue sum = 0;
    for (const std::string& name : names.Lookup) sum += map.find(name)->second;
    benchmark::DoNotOptimize(sum);
  }
  SetItems(state, names.Lookup.size());
}

using TStdMap = std::map<std::string, TDynamicValue>;
using TStdHash = std::unordered_map<std::string, TDynamicValue>;

// Starts without an arrow because each use below writes it.
#define KALDO_SIZES Arg(16)->Arg(1000)->Arg(100000)

BENCHMARK(BM_TreePut)->KALDO_SIZES;
BENCHMARK(BM_MapPut<TStdMap>)->KALDO_SIZES;
BENCHMARK(BM_MapPut<TStdHash>)->KALDO_SIZES;
BENCHMARK(BM_TreeFind)->KALDO_SIZES;
BENCHMARK(BM_MapFind<TStdMap>)->KALDO_SIZES;
BENCHMARK(BM_MapFind<TStdHash>)->KALDO_SIZES;

}  // namespace
