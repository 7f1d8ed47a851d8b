#pragma once
// The ordered storage behind the members of a dynamic object: a B-tree keyed by member name, names
// compared byte by byte as unsigned bytes (a prefix sorts first), at most 128 entries per node.
// Entry arrays grow and shrink in fixed capacity steps (2, 17, 81, 97, 128); removal leaves tombstones
// (entries with a null value that still carry a child) instead of rebalancing. An empty tree has no
// root. Names are stored exactly as given; case folding is the caller's business.
//
// The tree stores values and hands them back without looking into them: it never releases a value.
// Put and Remove hand back the value that left the tree, and the caller releases it; before MemberFree
// the owner releases the values with a walk.
//
// Operations that can change the tree take the root by reference and leave there the root that the
// owner holds from then on. Allocation failure raises std::bad_alloc and leaves the tree as it was.
//
// Interface note: TMemberEntry::Name is a TMemberName (read it with View()), not a std::string, so that
// entries are trivially copyable and a node shifts them with one memmove; the functions are unchanged.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "data/dynamic_word.h"

namespace kaldo {

struct TMemberNode;

// A member name owned by its entry: short names inline, longer ones in a block of their own. The tree
// allocates and frees it; it has no destructor so that entries can be moved as plain bytes. The bytes
// past the end of an inline name are zero (the tree compares eight of them at once).
struct TMemberName {
  static constexpr std::uint32_t kInline = 20;
  std::uint32_t Size = 0;
  char Bytes[kInline] = {};  // the name itself, or for a longer name the address of its block

  char* Block() const {
    char* block;
    std::memcpy(&block, Bytes, sizeof block);
    return block;
  }
  const char* Data() const { return Size <= kInline ? Bytes : Block(); }
  std::string_view View() const { return {Data(), Size}; }
};

struct TMemberEntry {
  TMemberName Name;
  TDynamicValue Value = 0;  // 0 (null) marks a tombstone
  TMemberNode* Child = nullptr;  // names above Name and below the next entry's name
};
static_assert(std::is_trivially_copyable_v<TMemberEntry>);

struct TMemberNode {
  TMemberEntry* Entries = nullptr;  // Capacity slots; those from Count on are empty
  TMemberNode* FirstChild = nullptr;  // names below the first entry's name
  std::int32_t Count = 0;  // 1..128 while the node exists
  std::int32_t Capacity = 0;  // length of Entries: 2, 17, 81, 97 or 128 for Count
};

inline constexpr std::int32_t kMemberNodeMax = 128;

// Entry capacity for a node holding count entries (1..128).
std::int32_t MemberCapacity(std::int32_t count);

// The entry with that name, tombstones included (their null value means the member is absent), or
// nullptr. The entry stays valid until the next Put or Remove.
TMemberEntry* MemberFind(TMemberNode* root, std::string_view name);
const TMemberEntry* MemberFind(const TMemberNode* root, std::string_view name);

// Stores value under name; the tree takes the value, which must not be null (storing null is the
// owner's business: it removes). Returns the value it replaced (null when the name was new or held a
// tombstone), which the caller disposes of.
TDynamicValue MemberPut(TMemberNode*& root, std::string_view name, TDynamicValue value);

// Takes the member out; returns its value (null when absent or already a tombstone), which the caller
// disposes of. Removing every name leaves root == nullptr.
TDynamicValue MemberRemove(TMemberNode*& root, std::string_view name);

// Calls visit(context, name, value) for every entry with a non-null value, in ascending name order.
// The visitor reads; it must not change the tree. Not recursive: the height of the tree costs heap, not
// machine stack.
using TMemberVisitor = void (*)(void* context, std::string_view name, TDynamicValue value);
void MemberWalk(const TMemberNode* root, TMemberVisitor visit, void* context);

// Convenience form for lambdas: f(name, value).
template <class F>
void MemberWalk(const TMemberNode* root, F&& f) {
  MemberWalk(
      root,
      [](void* context, std::string_view name, TDynamicValue value) {
        (*static_cast<std::remove_reference_t<F>*>(context))(name, value);
      },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// Frees every node, array and name, and sets root to nullptr. Values are not released. Needs no memory
// and no stack in proportion to the tree's height.
void MemberFree(TMemberNode*& root) noexcept;

}  // namespace kaldo
