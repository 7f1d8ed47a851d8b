#include "data/member_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Lets a test refuse the tree's optional allocations: only the nothrow array form is ever refused, and
// only while the flag is set. Everything else goes to the ordinary operator new[].
namespace {
thread_local bool tRefuseNothrowArrays = false;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (tRefuseNothrowArrays) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace kaldo {
namespace {

// Values are opaque to the tree; any non-zero word will do.
TDynamicValue V(std::uint32_t n) { return 2 * static_cast<TDynamicValue>(n) + 1; }

using TPairs = std::vector<std::pair<std::string, TDynamicValue>>;

TPairs Walk(const TMemberNode* root) {
  TPairs out;
  MemberWalk(root, [&](std::string_view name, TDynamicValue value) { out.emplace_back(name, value); });
  return out;
}

std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "m%04d", i);
  return buf;
}

// Checks every structural rule of the tree below node, with all names strictly between lo and hi.
// Returns the number of live (non-tombstone) entries.
std::size_t CheckNode(const TMemberNode* node, const std::optional<std::string>& lo,
                      const std::optional<std::string>& hi) {
  EXPECT_GE(node->Count, 1);
  EXPECT_LE(node->Count, kMemberNodeMax);
  EXPECT_EQ(node->Capacity, MemberCapacity(node->Count));
  for (std::int32_t i = node->Count; i < node->Capacity; ++i) {
    const TMemberEntry& e = node->Entries[i];
    EXPECT_TRUE(e.Name.Size == 0 && e.Value == 0 && e.Child == nullptr) << "slot " << i << " not zero";
  }
  std::size_t live = 0;
  std::optional<std::string> below = lo;
  if (node->FirstChild != nullptr) live += CheckNode(node->FirstChild, lo, std::string(node->Entries[0].Name.View()));
  for (std::int32_t i = 0; i < node->Count; ++i) {
    const TMemberEntry& e = node->Entries[i];
    const std::string name(e.Name.View());
    if (below) {
      EXPECT_LT(*below, name);
    }
    if (hi) {
      EXPECT_LT(name, *hi);
    }
    if (e.Value == 0) {
      EXPECT_NE(e.Child, nullptr) << "childless tombstone " << name;
    }
    live += e.Value != 0;
    std::optional<std::string> next = hi;
    if (i + 1 < node->Count) next = std::string(node->Entries[i + 1].Name.View());
    if (e.Child != nullptr) live += CheckNode(e.Child, name, next);
    below = name;
  }
  return live;
}

void CheckTree(const TMemberNode* root, const std::map<std::string, TDynamicValue>& want) {
  if (want.empty()) {
    EXPECT_EQ(root, nullptr);  // removing every name leaves no root
    return;
  }
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CheckNode(root, std::nullopt, std::nullopt), want.size());
  EXPECT_EQ(Walk(root), TPairs(want.begin(), want.end()));
}

class MemberTreeTest : public testing::Test {
 protected:
  ~MemberTreeTest() override { MemberFree(root); }
  TMemberNode* root = nullptr;
};

TEST_F(MemberTreeTest, WalkIsInByteOrder) {
  using namespace std::string_literals;
  // Zero bytes and names that agree in their first eight bytes check the shortcut of the comparison.
  const std::vector<std::string> sorted = {
      "", "\0"s, "\0\0"s, "B", "_", "a", "a\0"s, "a\0\0"s, "a\x01", "ab", "abcdefgh", "abcdefgh\0"s,
      "abcdefghi", "abcdefghij_long_name_past_twenty", "abcdefghij_long_name_past_twenty!", "b", "c", "\xFF"};
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
  for (const std::string& name : shuffled) MemberPut(root, name, V(1));
  std::vector<std::string> names;
  for (auto& [name, value] : Walk(root)) names.push_back(name);
  EXPECT_EQ(names, sorted);
  for (const std::string& name : sorted) {
    const TMemberEntry* entry = MemberFind(root, name);
    ASSERT_NE(entry, nullptr) << name.size();
    EXPECT_EQ(entry->Name.View(), name);
  }
  EXPECT_EQ(MemberFind(root, "a\0\0\0"s), nullptr);
}

TEST_F(MemberTreeTest, PutReplacesAndFindSeesTheValue) {
  EXPECT_EQ(MemberPut(root, "x", V(1)), 0u);
  EXPECT_EQ(MemberPut(root, "y", V(2)), 0u);
  EXPECT_EQ(MemberPut(root, "x", V(3)), V(1));
  EXPECT_EQ(root->Count, 2);
  ASSERT_NE(MemberFind(root, "x"), nullptr);
  EXPECT_EQ(MemberFind(root, "x")->Value, V(3));
  EXPECT_EQ(MemberFind(root, "X"), nullptr);
  EXPECT_EQ(MemberFind(static_cast<const TMemberNode*>(root), "y")->Value, V(2));
  TMemberNode* empty = nullptr;
  EXPECT_EQ(MemberFind(empty, "x"), nullptr);
}

TEST_F(MemberTreeTest, FullNodeSplitsAt129) {
  std::vector<int> order(129);
  for (int i = 0; i < 129; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  // Keep the 129th put out of the first 128 so that each split position gets exercised below.
  for (int last : {0, 64, 128, 17}) {
    SCOPED_TRACE(testing::Message() << "last put " << last);
    MemberFree(root);
    std::map<std::string, TDynamicValue> want;
    for (int i : order)
      if (i != last) MemberPut(root, Name(i), V(i)), want[Name(i)] = V(i);
    ASSERT_EQ(root->FirstChild, nullptr);
    EXPECT_EQ(root->Count, 128);
    EXPECT_EQ(root->Capacity, 128);
    MemberPut(root, Name(last), V(last));
    want[Name(last)] = V(last);
    ASSERT_EQ(root->Count, 1);
    EXPECT_EQ(root->Capacity, 2);
    EXPECT_EQ(root->Entries[0].Name.View(), Name(64));
    for (const TMemberNode* half : {root->FirstChild, root->Entries[0].Child}) {
      ASSERT_NE(half, nullptr);
      EXPECT_EQ(half->Count, 64);
      EXPECT_EQ(half->Capacity, 81);
    }
    CheckTree(root, want);
  }
}

// A node's entry capacity for its count, written out as the tree defines it.
std::int32_t DefinedCapacity(std::int32_t count) {
  struct Step {
    std::int32_t from, to, capacity;
  };
  static constexpr Step kSteps[] = {{1, 2, 2}, {3, 17, 17}, {18, 81, 81}, {82, 97, 97}, {98, 128, 128}};
  for (const Step& step : kSteps)
    if (count >= step.from && count <= step.to) return step.capacity;
  ADD_FAILURE() << "no capacity for " << count;
  return 0;
}

// Puts one name at a time up to the split of the 129th, then removes them one at a time from a full node;
// the node's capacity is checked at every count on the way up and on the way down.
TEST_F(MemberTreeTest, CapacityFollowsCountBothWays) {
  std::map<std::string, TDynamicValue> want;
  for (std::int32_t count = 1; count <= 129; ++count) {
    SCOPED_TRACE(testing::Message() << "up, count " << count);
    const int i = (count * 5) % 129;  // scattered, so entries go in at every position
    MemberPut(root, Name(i), V(i));
    want[Name(i)] = V(i);
    if (count == 129) break;
    ASSERT_EQ(root->FirstChild, nullptr);
    EXPECT_EQ(root->Count, count);
    EXPECT_EQ(root->Capacity, DefinedCapacity(count));
    EXPECT_EQ(MemberCapacity(count), DefinedCapacity(count));
    CheckTree(root, want);
  }
  EXPECT_EQ(root->Count, 1);
  EXPECT_EQ(root->Capacity, 2);
  for (const TMemberNode* half : {root->FirstChild, root->Entries[0].Child}) {
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->Count, 64);
    EXPECT_EQ(half->Capacity, 81);
  }
  CheckTree(root, want);

  MemberFree(root);
  want.clear();
  for (int i = 0; i < 128; ++i) MemberPut(root, Name(i), V(i)), want[Name(i)] = V(i);
  for (std::int32_t count = 127; count >= 0; --count) {
    SCOPED_TRACE(testing::Message() << "down, count " << count);
    const int i = (count * 7) % 128;
    EXPECT_EQ(MemberRemove(root, Name(i)), V(i));
    want.erase(Name(i));
    if (count == 0) break;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Count, count);
    EXPECT_EQ(root->Capacity, DefinedCapacity(count));
    CheckTree(root, want);
  }
  EXPECT_EQ(root, nullptr);
}

TEST_F(MemberTreeTest, RemovingASeparatorLeavesATombstoneThatPutReuses) {
  for (int i = 0; i < 129; ++i) MemberPut(root, Name(i), V(i));
  const std::string separator(root->Entries[0].Name.View());
  TMemberNode* const before = root;

  EXPECT_EQ(MemberRemove(root, separator), V(64));
  EXPECT_EQ(root, before);
  TMemberEntry* entry = MemberFind(root, separator);
  ASSERT_EQ(entry, &root->Entries[0]);
  EXPECT_EQ(entry->Value, 0u);
  EXPECT_EQ(Walk(root).size(), 128u);

  EXPECT_EQ(MemberRemove(root, separator), 0u);  // already removed
  EXPECT_EQ(MemberRemove(root, "absent"), 0u);
  EXPECT_EQ(MemberPut(root, separator, V(1000)), 0u);  // a tombstone hands back null
  EXPECT_EQ(MemberFind(root, separator), entry);
  EXPECT_EQ(entry->Value, V(1000));
  EXPECT_EQ(root->Count, 1);
}

TEST_F(MemberTreeTest, EmptiedSubtreesUnlinkAndTombstonesGo) {
  for (int i = 0; i < 129; ++i) MemberPut(root, Name(i), V(i));
  MemberRemove(root, Name(64));  // the root's entry becomes a tombstone over the right half
  for (int i = 65; i < 129; ++i) MemberRemove(root, Name(i));
  // The right half is gone, and with it the tombstone; the root fell empty and its left half took over.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->FirstChild, nullptr);
  EXPECT_EQ(root->Count, 64);
  std::map<std::string, TDynamicValue> want;
  for (int i = 0; i < 64; ++i) want[Name(i)] = V(i);
  CheckTree(root, want);
  for (int i = 0; i < 64; ++i) MemberRemove(root, Name(i));
  EXPECT_EQ(root, nullptr);
}

TEST_F(MemberTreeTest, ShrinkWithoutMemoryKeepsTheLargerArray) {
  std::map<std::string, TDynamicValue> want;
  for (int i = 0; i < 20; ++i) MemberPut(root, Name(i), V(i)), want[Name(i)] = V(i);
  tRefuseNothrowArrays = true;
  for (int i = 0; i < 15; ++i) MemberRemove(root, Name(i)), want.erase(Name(i));
  tRefuseNothrowArrays = false;
  EXPECT_EQ(root->Count, 5);
  EXPECT_EQ(root->Capacity, 81);  // no smaller array could be had
  EXPECT_EQ(Walk(root), TPairs(want.begin(), want.end()));
  // Growing again starts from what the node has, and the next shrink that can allocate catches up.
  for (int i = 0; i < 3; ++i) MemberPut(root, Name(i), V(i)), want[Name(i)] = V(i);
  EXPECT_EQ(root->Capacity, 81);
  MemberRemove(root, Name(0)), want.erase(Name(0));
  EXPECT_EQ(root->Capacity, 17);
  CheckTree(root, want);
}

int Height(const TMemberNode* node) {
  if (node == nullptr) return 0;
  int h = Height(node->FirstChild);
  for (std::int32_t i = 0; i < node->Count; ++i) h = std::max(h, Height(node->Entries[i].Child));
  return h + 1;
}

// Removals never rebalance: emptying the root's left child and filling the root from below adds a level
// every round. Walking and freeing must not depend on the height.
TEST_F(MemberTreeTest, DeepTreeFromRemovalsWalksAndFrees) {
  std::map<std::string, TDynamicValue> want;
  int next = 100000;  // names made later sort lower
  auto put = [&] {
    std::string name = Name(--next);
    MemberPut(root, name, V(next));
    want[name] = V(next);
  };
  for (int i = 0; i < 129; ++i) put();
  for (int round = 0; round < 60; ++round) {
    const std::string first(root->Entries[0].Name.View());
    std::vector<std::string> left;
    for (auto it = want.begin(); it != want.end() && it->first < first; ++it) left.push_back(it->first);
    for (const std::string& name : left) {
      ASSERT_EQ(MemberRemove(root, name), want[name]);
      want.erase(name);
    }
    while (root->Count < kMemberNodeMax) put();
    put();
  }
  EXPECT_GT(Height(root), 50);
  CheckTree(root, want);
  // The fixture's MemberFree runs over the deep tree (AddressSanitizer checks that all of it is freed).
}

// Puts, replaces and removes against std::map, checking the whole tree after each phase.
TEST_F(MemberTreeTest, AgreesWithStdMap) {
  std::mt19937 rng(0x5eed);
  std::map<std::string, TDynamicValue> want;
  auto randomName = [&](int universe) {
    int n = static_cast<int>(rng() % universe);
    // Mix lengths and shared prefixes so that byte order and prefix order both matter.
    std::string name = Name(n);
    if (n % 3 == 0) name.resize(1 + n % 5);
    if (n % 7 == 0) name += static_cast<char>(0x80 + n % 100);
    if (n % 11 == 0) name += std::string(14 + n % 12, static_cast<char>('a' + n % 3));  // around 20 bytes
    return name;
  };
  std::uint32_t next = 1;
  struct Phase {
    const char* what;
    int operations;
    int putPercent;
    int universe;
  };
  const Phase phases[] = {
      {"grow", 30000, 90, 20000}, {"churn", 30000, 50, 20000}, {"shrink", 40000, 10, 20000},
      {"regrow", 20000, 80, 5000}, {"drain", 60000, 0, 20000},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    for (int op = 0; op < phase.operations; ++op) {
      std::string name = randomName(phase.universe);
      if (static_cast<int>(rng() % 100) < phase.putPercent) {
        TDynamicValue value = V(next++);
        auto it = want.find(name);
        TDynamicValue old = it == want.end() ? 0 : it->second;
        ASSERT_EQ(MemberPut(root, name, value), old) << name;
        want[name] = value;
      } else {
        auto it = want.find(name);
        TDynamicValue old = it == want.end() ? 0 : it->second;
        ASSERT_EQ(MemberRemove(root, name), old) << name;
        if (it != want.end()) want.erase(it);
      }
      if (op % 997 == 0) {
        const TMemberEntry* found = MemberFind(root, name);
        auto it = want.find(name);
        ASSERT_EQ(found != nullptr && found->Value != 0, it != want.end());
      }
    }
    if (std::string(phase.what) == "drain") {
      for (auto it = want.begin(); it != want.end();) {
        ASSERT_EQ(MemberRemove(root, it->first), it->second);
        it = want.erase(it);
      }
    }
    CheckTree(root, want);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kaldo
