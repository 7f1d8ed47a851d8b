#include "data/template_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {
namespace {

struct TKeyed {
  int Key;
  int Id;
};

std::int32_t CompareKeys(TListItem a, TListItem b, void*) {
  int ka = static_cast<TKeyed*>(a)->Key, kb = static_cast<TKeyed*>(b)->Key;
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The release procedure has no context of its own; tests collect what it saw here.
std::vector<TListItem> gReleased;
void RecordRelease(TListItem& slot) { gReleased.push_back(slot); }

std::vector<int> Ids(const TaTemplateList& list) {
  std::vector<int> ids;
  for (std::int32_t i = 0; i < list.Count; ++i) ids.push_back(static_cast<TKeyed*>(list.Items[i])->Id);
  return ids;
}

std::string ErrorText(const char* format, std::int32_t n) { return FormatText(format, {std::to_string(n)}); }

template <class F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const EAListError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

class TemplateListTest : public testing::Test {
 protected:
  void SetUp() override { gReleased.clear(); }
  TKeyed k[8] = {{5, 0}, {3, 1}, {5, 2}, {1, 3}, {5, 4}, {7, 5}, {3, 6}, {9, 7}};
};

TEST_F(TemplateListTest, SortedAddPutsEqualItemDirectlyAfterTheFirstOfThem) {
  TaTemplateList list(nullptr, CompareKeys);
  for (int i : {0, 1, 2, 3, 4}) list.Add(&k[i]);
  // keys 5 (first), 3, 5 (second), 1, 5 (third)
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 1, 0, 4, 2}));
}

TEST_F(TemplateListTest, DuplicatesPolicies) {
  // The list holds keys 3 (id 1), 5 (id 0), 7 (id 5). Sorted lists find an equal key; lists without a
  // comparison find only the identical item.
  struct Case {
    bool sorted;
    std::uint8_t policy;
    int add;  // index into k
    std::int32_t wantIndex;
    std::vector<int> wantIds;
    std::vector<int> wantReleased;
  };
  const Case cases[] = {
      {true, kDupAccept, 2, 2, {1, 0, 2, 5}, {}},
      {true, kDupIgnore, 2, 1, {1, 0, 5}, {}},
      {true, kDupReplace, 2, 1, {1, 2, 5}, {0}},
      {true, 200, 2, 1, {1, 2, 5}, {0}},
      {false, kDupAccept, 0, 3, {1, 0, 5, 0}, {}},
      {false, kDupIgnore, 0, 1, {1, 0, 5}, {}},
      {false, kDupIgnore, 2, 3, {1, 0, 5, 2}, {}},
      {false, kDupReplace, 0, 1, {1, 0, 5}, {}},  // the same item stays, unreleased
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sorted " << c.sorted << " policy " << int(c.policy) << " add "
                                    << c.add);
    gReleased.clear();
    TaTemplateList list(RecordRelease, c.sorted ? CompareKeys : nullptr);
    for (int i : {1, 0, 5}) list.Add(&k[i]);
    list.Duplicates = c.policy;
    EXPECT_EQ(list.Add(&k[c.add]), c.wantIndex);
    EXPECT_EQ(Ids(list), c.wantIds);
    std::vector<int> released;
    for (TListItem p : gReleased) released.push_back(static_cast<TKeyed*>(p)->Id);
    EXPECT_EQ(released, c.wantReleased);
    list.SetReleaseProc(nullptr);
  }
}

TEST_F(TemplateListTest, DuplicateErrorLeavesListAsItWas) {
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    gReleased.clear();
    TaTemplateList list(RecordRelease, sorted ? CompareKeys : nullptr);
    list.Duplicates = kDupError;
    for (int i : {0, 1, 5}) list.Add(&k[i]);
    const TItemClassArray before = list.Items;
    TListItem dup = sorted ? &k[2] : static_cast<TListItem>(&k[0]);
    EXPECT_EQ(RaisedMessage([&] { list.Add(dup); }), texts::kListDuplicateError);
    EXPECT_EQ(RaisedMessage([&] { list.Insert(0, dup, true); }), texts::kListDuplicateError);
    EXPECT_EQ(list.Count, 3);
    EXPECT_EQ(list.Items, before);
    EXPECT_TRUE(gReleased.empty());
  }
}

TEST_F(TemplateListTest, WithoutComparisonDuplicatesAreIdentity) {
  TaTemplateList list;
  list.Duplicates = kDupIgnore;
  TKeyed twin = k[0];
  EXPECT_EQ(list.Add(&k[0]), 0);
  EXPECT_EQ(list.Add(&twin), 1);   // equal key, different object: kept
  EXPECT_EQ(list.Add(&k[0]), 0);   // same object: ignored
  EXPECT_EQ(list.Count, 2);
}

TEST_F(TemplateListTest, ReplacingAnItemByItselfDoesNotReleaseIt) {
  // An owning list asked to replace an object by the same object must not free what it keeps.
  struct TProbe : TObject {
    int* Destroyed;
    explicit TProbe(int* d) : Destroyed(d) {}
    ~TProbe() override { ++*Destroyed; }
  };
  int destroyed = 0;
  {
    TaObjectList list(true);
    list.Duplicates = kDupReplace;
    auto* probe = new TProbe(&destroyed);
    EXPECT_EQ(list.Add(probe), 0);
    EXPECT_EQ(list.Add(probe), 0);
    EXPECT_EQ(list.Count, 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(TemplateListTest, InsertAndDeleteIndexErrors) {
  TaTemplateList list(RecordRelease);
  for (int i : {0, 1, 2}) list.Add(&k[i]);
  const TItemClassArray before = list.Items;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t index;
  };
  const Case cases[] = {
      {"insert -1", [&] { list.Insert(-1, &k[3], true); }, -1},
      {"insert Count+1", [&] { list.Insert(4, &k[3], true); }, 4},
      {"delete -1", [&] { list.Delete(-1); }, -1},
      {"delete Count", [&] { list.Delete(3); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedMessage(c.call), ErrorText(texts::kListIndexError, c.index));
    EXPECT_EQ(list.Count, 3);
    EXPECT_EQ(list.Items, before);
  }
  EXPECT_TRUE(gReleased.empty());
  list.Insert(3, &k[3], true);  // at Count: appends
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
  list.Delete(1);
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(gReleased, std::vector<TListItem>{&k[1]});
}

TEST_F(TemplateListTest, UnsortedInsertSwitchesSortingOffUntilClearOrSetCompare) {
  TaTemplateList list(nullptr, CompareKeys);
  list.Add(&k[0]);
  list.Insert(0, &k[7], /*keepSorted=*/false);  // 9 before 5
  EXPECT_FALSE(list.Sorted);
  EXPECT_FALSE(list.SortedLookup);
  EXPECT_EQ(list.Add(&k[3]), 2);                 // appended, not placed
  TKeyed probe{1, 99};
  EXPECT_EQ(list.IndexOf(&probe, true), -1);     // identity only now
  EXPECT_EQ(list.IndexOf(&k[3], true), 2);

  list.SetCompare(CompareKeys, nullptr);         // flags back on, and sorted at once
  EXPECT_TRUE(list.Sorted && list.SortedLookup);
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 0, 7}));
  EXPECT_EQ(list.IndexOf(&probe, true), 0);
  EXPECT_EQ(list.IndexOf(&probe, false), -1);

  list.Insert(0, &k[7], false);
  list.Clear();
  EXPECT_TRUE(list.Sorted && list.SortedLookup);
  EXPECT_EQ(list.Items.size(), 0u);
}

TEST_F(TemplateListTest, FindResults) {
  TaTemplateList list(nullptr, CompareKeys);
  TKeyed probe{5, 99};
  EXPECT_EQ(list.Find(&probe, CompareKeys, nullptr), 0);
  for (int i : {0, 1, 2, 3, 4}) list.Add(&k[i]);  // keys 1 3 5 5 5
  struct Case {
    int key;
    std::int32_t want;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, -1}, Case{3, 2}, Case{4, -2}, Case{5, 3}, Case{6, -5}}) {
    SCOPED_TRACE(c.key);
    probe.Key = c.key;
    EXPECT_EQ(list.Find(&probe, CompareKeys, nullptr), c.want);
  }
}

// Lists made of runs of equal keys (10, then 20, then 30), each run one to six items long, so that every
// run stands at the start, in the middle and at the end of some list; each list is probed with every key
// and every gap. The answer expected is the first item not below the probe, found by a linear scan.
TEST_F(TemplateListTest, FindAnswersTheLeftmostOfARun) {
  std::vector<std::vector<int>> lists = {{}};
  for (std::size_t runs = 1; runs <= 3; ++runs) {
    std::vector<int> lengths(runs, 1);
    for (;;) {
      std::vector<int> keys;
      for (std::size_t r = 0; r < runs; ++r) keys.insert(keys.end(), lengths[r], 10 * static_cast<int>(r + 1));
      lists.push_back(keys);
      std::size_t r = 0;
      while (r < runs && lengths[r] == 6) lengths[r++] = 1;
      if (r == runs) break;
      ++lengths[r];
    }
  }
  for (const std::vector<int>& keys : lists) {
    const std::int32_t n = static_cast<std::int32_t>(keys.size());
    std::vector<TKeyed> items;
    for (std::int32_t i = 0; i < n; ++i) items.push_back({keys[i], i});
    for (int key = 5; key <= 35; key += 5) {
      SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(keys) << " probe " << key);
      std::int32_t first = 0;
      while (first < n && keys[first] < key) ++first;
      const bool found = first < n && keys[first] == key;

      TaTemplateList list;
      for (TKeyed& item : items) list.Add(&item);
      TKeyed probe{key, 99};
      // The list's item comes first and the sought one second; the data argument arrives unchanged.
      auto compare = [](TListItem a, TListItem b, void* data) -> std::int32_t {
        EXPECT_EQ(b, data) << "the sought item is not the second argument";
        return CompareKeys(a, b, nullptr);
      };
      EXPECT_EQ(list.Find(&probe, compare, &probe), found ? first + 1 : -first);

      list.SetCompare(CompareKeys, nullptr);  // already in order
      EXPECT_EQ(list.IndexOf(&probe, true), found ? first : -1);
      const std::int32_t at = list.Add(&probe);
      EXPECT_EQ(at, found ? first + 1 : first);  // an equal item goes directly after the first of its run
      ASSERT_LT(at, list.Count);
      EXPECT_EQ(list.Items[at], &probe);
      if (HasFailure()) return;
    }
  }
}

TEST_F(TemplateListTest, GrowthSchedule) {
  TaTemplateList list;
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 118; ++i) {
    list.Add(&k[0]);
    if (capacities.empty() || capacities.back() != list.Items.size()) capacities.push_back(list.Items.size());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_TRUE(std::all_of(list.Items.begin() + list.Count, list.Items.end(), [](TListItem p) { return !p; }));
}

TEST_F(TemplateListTest, SetCount) {
  TaTemplateList list;
  EXPECT_EQ(RaisedMessage([&] { list.SetCount(-1); }), ErrorText(texts::kListCountError, -1));
  EXPECT_EQ(list.Items.size(), 0u);
  list.SetCount(10);
  EXPECT_EQ(list.Count, 10);
  EXPECT_EQ(list.Items.size(), 26u);
  EXPECT_TRUE(std::all_of(list.Items.begin(), list.Items.end(), [](TListItem p) { return !p; }));
  list.Items[9] = &k[0];
  list.SetCount(5);
  list.SetCount(10);
  EXPECT_EQ(list.Items[9], nullptr);  // a dropped slot does not come back
}

// Objects that note, when destroyed, their id and what the list slot that held them contains.
struct TTracked : TObject {
  int Id;
  std::vector<int>* Order;
  TListItem* Slot = nullptr;
  std::vector<TListItem>* SlotSeen = nullptr;
  TTracked(int id, std::vector<int>* order) : Id(id), Order(order) {}
  ~TTracked() override {
    Order->push_back(Id);
    if (Slot != nullptr) SlotSeen->push_back(*Slot);
  }
};

TEST_F(TemplateListTest, OwningListFreesLastFirst) {
  std::vector<int> order;
  {
    TaObjectList list(true);
    for (int i = 0; i < 6; ++i) list.Add(new TTracked(i, &order));
    list.SetCount(3);
    EXPECT_EQ(order, (std::vector<int>{5, 4, 3}));
    list.Delete(0);
    EXPECT_EQ(order, (std::vector<int>{5, 4, 3, 0}));
  }
  EXPECT_EQ(order, (std::vector<int>{5, 4, 3, 0, 2, 1}));

  order.clear();
  TaObjectList borrowed(false);
  TTracked kept(7, &order);
  borrowed.Add(&kept);
  borrowed.Clear();
  EXPECT_TRUE(order.empty());
}

TEST_F(TemplateListTest, FreeItemClearsTheSlotBeforeFreeing) {
  std::vector<int> order;
  std::vector<TListItem> seen;
  TListItem slot = nullptr;
  auto* object = new TTracked(1, &order);
  object->Slot = &slot;
  object->SlotSeen = &seen;
  slot = object;
  TaObjectList::FreeItem(slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(seen, std::vector<TListItem>{nullptr});
  TaObjectList::FreeItem(slot);  // an empty slot frees nothing
  EXPECT_EQ(order.size(), 1u);
}

// --- sorting ---------------------------------------------------------------------------------------

std::int32_t CompareInts(TListItem a, TListItem b, void* data) {
  if (data != nullptr) ++*static_cast<long*>(data);
  int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void CheckSort(const std::vector<int>& input) {
  std::vector<int> values = input;
  TaTemplateList list;
  for (int& v : values) list.Add(&v);
  list.Sort(CompareInts, nullptr);
  ASSERT_EQ(list.Count, static_cast<std::int32_t>(input.size()));
  std::vector<int> got;
  std::vector<TListItem> items(list.Items.begin(), list.Items.begin() + list.Count);
  for (TListItem p : items) got.push_back(*static_cast<int*>(p));
  std::vector<int> want = input;
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got, want);
  // Every item is still there exactly once.
  std::sort(items.begin(), items.end());
  ASSERT_TRUE(std::adjacent_find(items.begin(), items.end()) == items.end());
}

TEST(TemplateListSortTest, MatchesStdSort) {
  std::mt19937 rng(20240611);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (std::size_t n : {63u, 64u, 65u, 100u, 257u, 1000u, 1023u, 3000u, 5000u}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    const std::size_t spreads[] = {2, 7, n + 1, 1u << 30};
    std::vector<std::pair<const char*, std::vector<int>>> inputs;
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int>(i);
    inputs.push_back({"sorted", v});
    inputs.push_back({"reversed", std::vector<int>(v.rbegin(), v.rend())});
    inputs.push_back({"all equal", std::vector<int>(n, 42)});
    std::vector<int> organ(n);
    for (std::size_t i = 0; i < n; ++i) organ[i] = static_cast<int>(std::min(i, n - i));
    inputs.push_back({"organ pipe", organ});
    for (std::size_t spread : spreads) {
      std::uniform_int_distribution<int> pick(0, static_cast<int>(spread - 1));
      for (int& x : v) x = pick(rng);
      inputs.push_back({"random", v});
    }
    for (auto& [name, input] : inputs) {
      SCOPED_TRACE(testing::Message() << name << " n=" << n);
      CheckSort(input);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(TemplateListSortTest, FiveItemsByInsertionSixPartitionedFirst) {
  // The first comparison tells the two apart: insertion starts with the first pair, the partition with
  // the ends of the range.
  struct Case {
    int n;
    int wantFirstB;
  };
  for (Case c : {Case{5, 1}, Case{6, 5}}) {
    SCOPED_TRACE(c.n);
    std::vector<int> v(c.n);
    for (int i = 0; i < c.n; ++i) v[i] = i;
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    TaTemplateList list;
    for (int& x : v) list.Add(&x);
    list.Sort(
        [](TListItem a, TListItem b, void*) -> std::int32_t {
          seen.push_back({*static_cast<int*>(a), *static_cast<int*>(b)});
          return *static_cast<int*>(a) - *static_cast<int*>(b);
        },
        nullptr);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(0, c.wantFirstB));
  }
}

// Every comparison a sort makes, as (id of a, id of b).
using TComparisons = std::vector<std::pair<int, int>>;

std::int32_t CompareLogged(TListItem a, TListItem b, void* data) {
  static_cast<TComparisons*>(data)->push_back({static_cast<TKeyed*>(a)->Id, static_cast<TKeyed*>(b)->Id});
  return CompareKeys(a, b, nullptr);
}

// The sort as it is defined, written recursively and following the pivot by identity rather than by
// position: a range of five or fewer items goes by insertion; a longer one gets the median of three at its
// ends and middle, is partitioned around the middle item, and then the part before i and the part from
// i on are sorted in that order.
class TSortModel {
 public:
  TSortModel(std::vector<TKeyed*>& items, TComparisons& log) : v_(items), log_(log) {}

  void Sort(int L, int R) {
    if (R - L <= 4) {
      for (int i = L + 1; i <= R; ++i)
        for (int k = i; k > L && Cmp(v_[k - 1], v_[k]) > 0; --k) std::swap(v_[k - 1], v_[k]);
      return;
    }
    const int mid = L + (R - L + 1) / 2;
    if (Cmp(v_[L], v_[R]) > 0) std::swap(v_[L], v_[R]);
    if (Cmp(v_[mid], v_[R]) > 0) std::swap(v_[mid], v_[R]);
    if (Cmp(v_[L], v_[mid]) > 0) std::swap(v_[L], v_[mid]);
    TKeyed* const pivot = v_[mid];
    int i = L, j = R;
    do {
      while (Cmp(v_[i], pivot) < 0) ++i;
      while (Cmp(v_[j], pivot) > 0) --j;
      if (j > i) std::swap(v_[i++], v_[j--]);
    } while (j > i);
    if (j == i) {
      if (Cmp(v_[i], pivot) > 0) {
        --j;
      } else {
        ++i;
      }
    }
    if (j > L) {
      Sort(L, i - 1);
      Sort(i, R);
    } else if (i < R) {
      Sort(i, R);
    }
  }

 private:
  std::int32_t Cmp(TKeyed* a, TKeyed* b) { return CompareLogged(a, b, &log_); }
  std::vector<TKeyed*>& v_;
  TComparisons& log_;
};

// Sorts keys with the list and with the model; both must make the same comparisons in the same order and
// leave the items (equal ones included) in the same order.
void ExpectSortFollowsItsDefinition(const std::vector<int>& keys) {
  std::vector<TKeyed> items;
  for (std::size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<int>(i)});
  std::vector<TKeyed*> model;
  TaTemplateList list;
  for (TKeyed& item : items) {
    model.push_back(&item);
    list.Add(&item);
  }
  TComparisons want, got;
  if (!model.empty()) TSortModel(model, want).Sort(0, static_cast<int>(model.size()) - 1);
  list.Sort(CompareLogged, &got);

  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin());
  // Tens of thousands of inputs pass through here: the input is printed only when it fails.
  if (same < want.size() || same < got.size()) {
    ADD_FAILURE() << "keys " << testing::PrintToString(keys) << ": comparison " << same << " of "
                  << want.size() << " should be "
                  << (same < want.size() ? testing::PrintToString(want[same]) : "none") << ", is "
                  << (same < got.size() ? testing::PrintToString(got[same]) : "none");
    return;
  }
  std::vector<int> wantIds, gotIds;
  for (TKeyed* item : model) wantIds.push_back(item->Id);
  for (std::int32_t i = 0; i < list.Count; ++i) gotIds.push_back(static_cast<TKeyed*>(list.Items[i])->Id);
  EXPECT_EQ(gotIds, wantIds) << "keys " << testing::PrintToString(keys);
}

TEST(TemplateListSortTest, ComparesAndPlacesAsDefined) {
  // Every order of up to seven distinct keys; every word of up to ten keys over two values and of up to
  // eight over three, which puts runs of equal keys, and equal pivots, everywhere.
  for (int n = 0; n <= 7; ++n) {
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = i;
    do {
      ExpectSortFollowsItsDefinition(keys);
      if (testing::Test::HasFailure()) return;
    } while (std::next_permutation(keys.begin(), keys.end()));
  }
  for (auto [values, longest] : {std::pair{2, 10}, std::pair{3, 8}}) {
    for (int n = 1; n <= longest; ++n) {
      std::vector<int> keys(n, 0);
      for (;;) {
        ExpectSortFollowsItsDefinition(keys);
        if (testing::Test::HasFailure()) return;
        int i = 0;
        while (i < n && keys[i] == values - 1) keys[i++] = 0;
        if (i == n) break;
        ++keys[i];
      }
    }
  }
  // Longer inputs, where ranges are put aside and taken up again several levels deep.
  std::mt19937 rng(17);
  for (int n : {20, 63, 200, 1000}) {
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = i;
    ExpectSortFollowsItsDefinition(keys);
    std::reverse(keys.begin(), keys.end());
    ExpectSortFollowsItsDefinition(keys);
    for (int i = 0; i < n; ++i) keys[i] = std::min(i, n - i);
    ExpectSortFollowsItsDefinition(keys);
    for (int spread : {1, 3, n}) {
      for (int& key : keys) key = static_cast<int>(rng() % spread);
      ExpectSortFollowsItsDefinition(keys);
    }
  }
}

TEST(TemplateListSortTest, SortsOnSeveralThreadsAtOnce) {
  auto work = [](unsigned seed, bool* ok) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 20; ++round) {
      std::vector<int> v(2000);
      for (int& x : v) x = static_cast<int>(rng() % 100);
      std::vector<int> values = v;
      TaTemplateList list;
      for (int& x : values) list.Add(&x);
      list.Sort(CompareInts, nullptr);
      std::sort(v.begin(), v.end());
      for (std::int32_t i = 0; i < list.Count; ++i)
        if (*static_cast<int*>(list.Items[i]) != v[i]) *ok = false;
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread t1(work, 1u, &ok1), t2(work, 2u, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1 && ok2);
}

TEST(TemplateListSortTest, SortStartedFromAComparisonDoesNotDisturbTheOuterOne) {
  static std::vector<int> innerValues;
  static bool innerOk = true;
  std::vector<int> outer(3000);
  std::mt19937 rng(7);
  for (int& x : outer) x = static_cast<int>(rng() % 1000);
  std::vector<int> want = outer;
  std::sort(want.begin(), want.end());
  TaTemplateList list;
  for (int& x : outer) list.Add(&x);
  list.Sort(
      [](TListItem a, TListItem b, void*) -> std::int32_t {
        static int calls = 0;
        if (++calls % 5000 == 0) {
          innerValues.assign(300, 0);
          for (std::size_t i = 0; i < innerValues.size(); ++i) innerValues[i] = static_cast<int>((i * 37) % 101);
          TaTemplateList inner;
          for (int& x : innerValues) inner.Add(&x);
          inner.Sort(CompareInts, nullptr);
          for (std::int32_t i = 1; i < inner.Count; ++i)
            if (*static_cast<int*>(inner.Items[i - 1]) > *static_cast<int*>(inner.Items[i])) innerOk = false;
        }
        return CompareInts(a, b, nullptr);
      },
      nullptr);
  for (std::int32_t i = 0; i < list.Count; ++i) ASSERT_EQ(*static_cast<int*>(list.Items[i]), want[i]);
  EXPECT_TRUE(innerOk);
}

}  // namespace
}  // namespace kaldo
