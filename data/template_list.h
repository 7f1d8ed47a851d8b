#pragma once
// A growable array of pointer-sized items with three pluggable behaviours: a release procedure called
// for every item that leaves the list, an optional comparison that keeps the list sorted and makes
// lookups binary searches, and a duplicates policy.
//
// Items are untyped `void*` slots. Callers that keep integers in them (the dynamic array keeps value
// words) convert with reinterpret_cast; the list never looks into an item except through the
// comparison and the release procedure. Users read `Count` and read and write the slots of `Items`
// below `Count` directly; `Items.size()` is the capacity, and the slots from `Count` to the end are free.
//
// Errors are EAListError with the system's list texts; an operation that raises leaves the list as it
// was. A list is used by one thread at a time. Sorting keeps a per-thread stack between calls.

#include <cstdint>
#include <vector>

#include "data/object.h"

namespace kaldo {

using TListItem = void*;
using TItemClassArray = std::vector<TListItem>;

// Negative when a sorts before b, 0 when equal, positive when after. Must be a consistent total order.
// Find passes the list's item as a and the sought item as b.
using TListCompare = std::int32_t (*)(TListItem a, TListItem b, void* data);

// Called with a reference to the slot of an item that leaves the list; it may clear the slot.
using TListReleaseProc = void (*)(TListItem& slot);

// Values of TaTemplateList::Duplicates; any value other than the first three replaces.
inline constexpr std::uint8_t kDupIgnore = 0;   // Add/Insert of a duplicate changes nothing
inline constexpr std::uint8_t kDupAccept = 1;   // duplicates are kept (the default)
inline constexpr std::uint8_t kDupError = 2;    // a duplicate raises EAListError
inline constexpr std::uint8_t kDupReplace = 3;  // the old item is released and replaced in its slot

class TaTemplateList : public TObject {
 public:
  // Empty list with capacity 0 and Duplicates = kDupAccept. Calls SetReleaseProc(release) and then
  // SetCompare(compare, data). (Constructors of a C++ class reach only this class's versions of the
  // virtual operations; no descendant overrides them.)
  explicit TaTemplateList(TListReleaseProc release = nullptr, TListCompare compare = nullptr,
                          void* compareData = nullptr);
  // Clear: releases every item through the release procedure, last first.
  ~TaTemplateList() override;

  virtual void SetReleaseProc(TListReleaseProc release);
  // Releases every item (last first) when a release procedure is set, frees the slots (capacity 0),
  // and calls SetCompare(Compare, CompareData) again, which restores Sorted and SortedLookup.
  virtual void Clear();
  // Stores both; Sorted and SortedLookup become true exactly when a function is given, and the list
  // is then sorted at once.
  virtual void SetCompare(TListCompare compare, void* data);

  // Index where the item now stands, or the index of the existing item that decided a duplicate
  // (kDupIgnore, kDupReplace). Sorted lists insert an item equal to existing ones directly after the
  // first of them. Raises the duplicates error under kDupError.
  std::int32_t Add(TListItem item);
  // index in 0..Count; keepSorted = false turns Sorted and SortedLookup off until Clear or SetCompare.
  // Raises the index error for an index outside 0..Count, the duplicates error under kDupError.
  void Insert(std::int32_t index, TListItem item, bool keepSorted);
  // Removes and releases the item at index; raises the index error outside 0..Count-1.
  void Delete(std::int32_t index);
  // With useCompare and SortedLookup: binary search by Compare (an equal item counts). Otherwise the
  // first slot holding the identical item. -1 when absent.
  std::int32_t IndexOf(TListItem item, bool useCompare) const;
  // Binary search: first equal index + 1 when found, else -(insertion point).
  std::int32_t Find(TListItem item, TListCompare compare, void* data) const;
  // Raises the count error for n < 0. Growing adds zero slots; shrinking releases the surplus items,
  // last first, when a release procedure is set.
  void SetCount(std::int32_t n);
  // Iterative quicksort (median of three; ranges of five or fewer by insertion). Not stable.
  void Sort(TListCompare compare, void* data);
  // New capacity n + delta (n = 0: the current capacity), delta = n/4 above 64, 16 above 8, else 4;
  // new slots are zero. A capacity below Count is never set: the items in use are kept.
  void Grow(std::int32_t n);
  // No check, no release: drops the slot at index and moves the later ones down.
  void RemoveAt(std::int32_t index);
  // Releases the item at index (when a release procedure is set), then stores item there. Storing the
  // item that the slot already holds changes nothing, so an item is never released while it stays.
  void Replace(std::int32_t index, TListItem item);

  TItemClassArray Items;
  std::int32_t Count = 0;
  TListCompare Compare = nullptr;
  void* CompareData = nullptr;
  bool Sorted = false;
  std::uint8_t Duplicates = kDupAccept;
  bool SortedLookup = false;
  TListReleaseProc ReleaseProc = nullptr;
};

// A template list that frees the TObject descendants it holds when it owns them.
class TaObjectList : public TaTemplateList {
 public:
  // Release procedure FreeItem when ownsObjects, else none; no comparison.
  explicit TaObjectList(bool ownsObjects);

  // Clears the slot first, then deletes the TObject that was in it (nothing when it was empty).
  static void FreeItem(TListItem& slot);

  bool OwnsObjects;
};

}  // namespace kaldo
