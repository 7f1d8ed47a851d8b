#include "data/member_tree.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kaldo {

namespace {

constexpr std::int32_t kSplitHalf = kMemberNodeMax / 2;  // 64 stay, 1 moves up, 64 move right
constexpr std::int32_t kSplitCapacity = 81;

// The first eight bytes of a name, zero-padded, as a big-endian number: when two such numbers differ,
// they order the names as the byte-wise comparison does (a name that ends early reads as zero bytes, and
// sorts first unless the other has a zero byte there, in which case the numbers are equal). Equal
// numbers decide nothing; the full comparison follows.
inline std::uint64_t NamePrefix(const char* bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);  // one load and swap
  return v;
}

inline std::uint64_t NamePrefix(std::string_view name) {
  char bytes[8] = {};
  if (!name.empty()) std::memcpy(bytes, name.data(), name.size() < 8 ? name.size() : 8);
  return NamePrefix(bytes);
}

// The bytes of an inline name past its end are zero (names are built from zeroed storage).
inline int CompareEntryName(const TMemberName& entry, std::string_view name, std::uint64_t prefix) {
  if (entry.Size <= TMemberName::kInline) {
    std::uint64_t own = NamePrefix(entry.Bytes);
    if (own != prefix) return own < prefix ? -1 : 1;
  }
  // char_traits<char> compares as unsigned char, which is the byte order the tree is defined by.
  return entry.View().compare(name);
}

// Position of name in one node: the index of the equal entry when found, else the number of entries
// whose names sort below it. Names within a node ascend strictly, so an equal entry ends the search.
inline std::int32_t SearchNode(const TMemberNode* node, std::string_view name, std::uint64_t prefix,
                               bool& found) {
  const TMemberEntry* entries = node->Entries;
  std::int32_t lo = 0, hi = node->Count - 1;
  while (lo <= hi) {
    std::int32_t mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + hi) >> 1);
    int c = CompareEntryName(entries[mid].Name, name, prefix);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      found = true;
      return mid;
    }
  }
  found = false;
  return lo;
}

inline TMemberNode* ChildAt(const TMemberNode* node, std::int32_t p) {
  return p == 0 ? node->FirstChild : node->Entries[p - 1].Child;
}

// A stack that lives on the machine stack while it is shallow. Trees are shallow in practice, but
// removals never rebalance, so chains of sparse nodes can make a tree deep: nothing here assumes a
// height or recurses with it.
template <class T>
class TSmallStack {
 public:
  void Push(const T& item) {
    if (size_ < kInline) {
      inline_[size_] = item;
    } else {
      spill_.push_back(item);
    }
    ++size_;
  }
  void Pop() {
    if (--size_ >= kInline) spill_.pop_back();
  }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return i < kInline ? inline_[i] : spill_[i - kInline]; }
  T& Top() { return (*this)[size_ - 1]; }

 private:
  static constexpr std::size_t kInline = 24;
  T inline_[kInline];
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

// A node passed on the way down, and the position of the name in it.
struct TPathStep {
  TMemberNode* Node;
  std::int32_t Pos;
};
using TPath = TSmallStack<TPathStep>;

TMemberName MakeName(std::string_view text) {
  TMemberName name;
  name.Size = static_cast<std::uint32_t>(text.size());
  char* bytes = name.Bytes;
  if (name.Size > TMemberName::kInline) {
    bytes = new char[text.size()];
    std::memcpy(name.Bytes, &bytes, sizeof bytes);
  }
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  return name;
}

void FreeName(TMemberName& name) {
  if (name.Size > TMemberName::kInline) delete[] name.Block();
  name = TMemberName();
}

// Deletes the entry at index from node (its name is released). When the node falls empty it is freed
// and replaced by its FirstChild; returns true then, with the replacement in *replacement.
bool DeleteEntry(TMemberNode* node, std::int32_t index, TMemberNode** replacement) noexcept {
  FreeName(node->Entries[index].Name);
  const std::int32_t count = node->Count - 1;
  if (count == 0) {
    *replacement = node->FirstChild;
    delete[] node->Entries;
    delete node;
    return true;
  }
  const std::int32_t capacity = MemberCapacity(count);
  TMemberEntry* smaller = capacity < node->Capacity ? new (std::nothrow) TMemberEntry[capacity] : nullptr;
  TMemberEntry* entries = node->Entries;
  if (smaller != nullptr) {
    std::memcpy(smaller, entries, sizeof(TMemberEntry) * index);
    std::memcpy(smaller + index, entries + index + 1, sizeof(TMemberEntry) * (count - index));
    delete[] entries;
    node->Entries = smaller;
    node->Capacity = capacity;
  } else {
    // Without memory for the smaller array the node keeps its larger one; later steps follow Capacity.
    std::memmove(entries + index, entries + index + 1, sizeof(TMemberEntry) * (count - index));
    entries[count] = TMemberEntry();
  }
  node->Count = count;
  return false;
}

}  // namespace

void MemberWalk(const TMemberNode* root, TMemberVisitor visit, void* context) {
  if (root == nullptr) return;
  // Each step is a node and the index of its next entry; -1 means its FirstChild is still to come.
  struct TStep {
    const TMemberNode* Node;
    std::int32_t Next;
  };
  TSmallStack<TStep> stack;
  stack.Push({root, -1});
  while (!stack.Empty()) {
    TStep& step = stack.Top();
    const TMemberNode* child;
    if (step.Next < 0) {
      step.Next = 0;
      child = step.Node->FirstChild;
    } else if (step.Next < step.Node->Count) {
      const TMemberEntry& entry = step.Node->Entries[step.Next++];
      if (entry.Value != 0) visit(context, entry.Name.View(), entry.Value);
      child = entry.Child;
    } else {
      stack.Pop();
      continue;
    }
    if (child != nullptr) stack.Push({child, -1});
  }
}

void MemberFree(TMemberNode*& root) noexcept {
  // Depth first without a stack, so that freeing neither allocates nor depends on the height: a node's
  // names go first, its first name slot then holds the way back to its parent, and Capacity counts the
  // children already handed out (-1: FirstChild next).
  auto enter = [](TMemberNode* node, TMemberNode* parent) {
    for (std::int32_t i = 0; i < node->Count; ++i) FreeName(node->Entries[i].Name);
    std::memcpy(node->Entries[0].Name.Bytes, &parent, sizeof parent);
    node->Capacity = -1;
  };
  TMemberNode* node = root;
  root = nullptr;
  if (node == nullptr) return;
  enter(node, nullptr);
  while (node != nullptr) {
    TMemberNode* child = nullptr;
    while (child == nullptr && node->Capacity < node->Count) {
      child = node->Capacity < 0 ? node->FirstChild : node->Entries[node->Capacity].Child;
      ++node->Capacity;
    }
    if (child != nullptr) {
      enter(child, node);
      node = child;
      continue;
    }
    TMemberNode* parent;
    std::memcpy(&parent, node->Entries[0].Name.Bytes, sizeof parent);
    delete[] node->Entries;
    delete node;
    node = parent;
  }
}

namespace {

using TEntryArray = std::unique_ptr<TMemberEntry[]>;

// What one split needs, allocated before the tree is touched.
struct TSplitSpace {
  TEntryArray Left;
  TEntryArray Right;
  std::unique_ptr<TMemberNode> Node;
};

}  // namespace

std::int32_t MemberCapacity(std::int32_t count) {
  if (count <= 2) return 2;
  if (count <= 17) return 17;
  if (count <= 81) return 81;
  if (count <= 97) return 97;
  return 128;
}

TMemberEntry* MemberFind(TMemberNode* root, std::string_view name) {
  const std::uint64_t prefix = NamePrefix(name);
  for (TMemberNode* node = root; node != nullptr;) {
    bool found;
    std::int32_t p = SearchNode(node, name, prefix, found);
    if (found) return &node->Entries[p];
    node = ChildAt(node, p);
  }
  return nullptr;
}

const TMemberEntry* MemberFind(const TMemberNode* root, std::string_view name) {
  return MemberFind(const_cast<TMemberNode*>(root), name);
}

TDynamicValue MemberPut(TMemberNode*& root, std::string_view name, TDynamicValue value) {
  const std::uint64_t prefix = NamePrefix(name);
  TPath path;
  for (TMemberNode* node = root; node != nullptr;) {
    bool found;
    std::int32_t p = SearchNode(node, name, prefix, found);
    if (found) return std::exchange(node->Entries[p].Value, value);
    path.Push({node, p});
    node = ChildAt(node, p);
  }

  // Allocate everything first: once the tree changes, nothing can fail.
  std::size_t target = path.Size();  // levels [target, Size) split; target - 1 takes the entry
  while (target > 0 && path[target - 1].Node->Count == kMemberNodeMax) --target;
  std::vector<TSplitSpace> splits(path.Size() - target);
  for (TSplitSpace& space : splits) {
    space.Left.reset(new TMemberEntry[kSplitCapacity]);
    space.Right.reset(new TMemberEntry[kSplitCapacity]);
    space.Node.reset(new TMemberNode);
  }
  TEntryArray grown;
  std::unique_ptr<TMemberNode> newRoot;
  if (target > 0) {
    const TMemberNode* node = path[target - 1].Node;
    if (node->Capacity < MemberCapacity(node->Count + 1))
      grown.reset(new TMemberEntry[MemberCapacity(node->Count + 1)]);
  } else {
    newRoot.reset(new TMemberNode);
    grown.reset(new TMemberEntry[MemberCapacity(1)]);
  }
  TMemberEntry pending{MakeName(name), value, nullptr};  // the last allocation: nothing owns it yet

  // Split the full nodes from the bottom up; each hands its middle entry, carrying the new right node
  // as its child, to the level above.
  for (std::size_t level = path.Size(); level > target; --level) {
    TMemberNode* node = path[level - 1].Node;
    const std::int32_t p = path[level - 1].Pos;
    TSplitSpace& space = splits[level - 1 - target];
    auto take = [&](std::int32_t c) -> TMemberEntry& {
      return c < p ? node->Entries[c] : (c == p ? pending : node->Entries[c - 1]);
    };
    for (std::int32_t c = 0; c < kSplitHalf; ++c) space.Left[c] = take(c);
    for (std::int32_t c = 0; c < kSplitHalf; ++c) space.Right[c] = take(kSplitHalf + 1 + c);
    TMemberEntry middle = take(kSplitHalf);
    delete[] node->Entries;
    node->Entries = space.Left.release();
    node->Capacity = kSplitCapacity;
    node->Count = kSplitHalf;
    TMemberNode* right = space.Node.release();
    right->Entries = space.Right.release();
    right->Capacity = kSplitCapacity;
    right->Count = kSplitHalf;
    right->FirstChild = middle.Child;
    pending = middle;
    pending.Child = right;
  }

  if (target > 0) {
    TMemberNode* node = path[target - 1].Node;
    const std::int32_t p = path[target - 1].Pos;
    if (grown) {
      std::memcpy(grown.get(), node->Entries, sizeof(TMemberEntry) * p);
      std::memcpy(grown.get() + p + 1, node->Entries + p, sizeof(TMemberEntry) * (node->Count - p));
      grown[p] = pending;
      delete[] node->Entries;
      node->Capacity = MemberCapacity(node->Count + 1);
      node->Entries = grown.release();
    } else {
      std::memmove(node->Entries + p + 1, node->Entries + p, sizeof(TMemberEntry) * (node->Count - p));
      node->Entries[p] = pending;
    }
    ++node->Count;
  } else {
    TMemberNode* node = newRoot.release();
    node->Entries = grown.release();
    node->Capacity = MemberCapacity(1);
    node->Count = 1;
    node->FirstChild = root;
    node->Entries[0] = pending;
    root = node;
  }
  return 0;
}

TDynamicValue MemberRemove(TMemberNode*& root, std::string_view name) {
  const std::uint64_t prefix = NamePrefix(name);
  TPath path;
  TMemberNode* node = root;
  std::int32_t p = 0;
  while (node != nullptr) {
    bool found;
    p = SearchNode(node, name, prefix, found);
    if (found) break;
    path.Push({node, p});
    node = ChildAt(node, p);
  }
  if (node == nullptr || node->Entries[p].Value == 0) return 0;

  TMemberEntry& entry = node->Entries[p];
  const TDynamicValue removed = std::exchange(entry.Value, 0);
  if (entry.Child != nullptr) return removed;  // stays as a tombstone that separates its neighbours

  TMemberNode* replacement = nullptr;
  bool replaced = DeleteEntry(node, p, &replacement);
  std::size_t level = path.Size();
  while (replaced) {
    if (level == 0) {
      root = replacement;
      break;
    }
    --level;
    TMemberNode* parent = path[level].Node;
    const std::int32_t pos = path[level].Pos;
    if (pos == 0) {
      parent->FirstChild = replacement;
      break;
    }
    TMemberEntry& link = parent->Entries[pos - 1];
    if (replacement != nullptr || link.Value != 0) {
      link.Child = replacement;
      break;
    }
    // A tombstone whose subtree has gone separates nothing any more.
    link.Child = nullptr;
    replaced = DeleteEntry(parent, pos - 1, &replacement);
  }
  return removed;
}

}  // namespace kaldo
