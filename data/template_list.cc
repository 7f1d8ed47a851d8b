/*
 * Keeps items in a vector whose size is the capacity, while Count says how many slots are in use
 * and the free ones are held at null. In a sorted list Add asks Find for the position and hands it
 * to Insert, which makes room through Grow. Removal closes the gap first and calls the release
 * procedure afterwards. Setting a comparison sorts the items at once, because the binary search in
 * Find is valid only on a list ordered by that same comparison.
 */
#include "data/template_list.h"

#include <string>
#include <utility>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {

namespace {

[[noreturn]] void RaiseListError(const char* format, std::int32_t number) {
  throw EAListError(FormatText(format, {std::to_string(number)}));
}

[[noreturn]] void RaiseDuplicateError() { throw EAListError(texts::kListDuplicateError); }

// The sort's stack of index pairs. It lives from one sort to the next on each thread, so repeated sorts
// allocate only when they need a deeper stack than before. A sort started from inside a comparison
// works above the entries of the sort that is running.
struct TSortStack {
  std::vector<std::int32_t> Entries;
  // Number of entries in use; the size of Entries is only the room available.
  std::size_t Top = 0;
};
thread_local TSortStack tSortStack;

}  // namespace

TaTemplateList::TaTemplateList(TListReleaseProc release, TListCompare compare, void* compareData)
    : Compare(compare), CompareData(compareData) {
  SetReleaseProc(release);
  Duplicates = kDupAccept;
  SetCompare(compare, compareData);
}

TaTemplateList::~TaTemplateList() { Clear(); }

void TaTemplateList::SetReleaseProc(TListReleaseProc release) { ReleaseProc = release; }

void TaTemplateList::Clear() {
  if (ReleaseProc != nullptr) {
    while (Count > 0) Delete(Count - 1);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not guarantee.
  TItemClassArray().swap(Items);
  Count = 0;
  SetCompare(Compare, CompareData);
}

void TaTemplateList::SetCompare(TListCompare compare, void* data) {
  Compare = compare;
  CompareData = data;
  Sorted = compare != nullptr;
  SortedLookup = Sorted;
  if (compare != nullptr) Sort(compare, data);
}

std::int32_t TaTemplateList::Add(TListItem item) {
  if (Sorted) {
    std::int32_t r = Find(item, Compare, CompareData);
    if (Duplicates == kDupAccept || r <= 0) {
      // Both results of Find give a position. With keys 10, 20, 20, 30, adding 25 gets -3 and goes
      // to index 3; adding 20 gets 2, which is the slot after the first 20.
      std::int32_t p = r < 0 ? -r : r;
      // The search has already decided about duplicates; Insert must not test again.
      struct Restore {
        std::uint8_t& field;
        std::uint8_t saved;
        ~Restore() { field = saved; }
      } restore{Duplicates, Duplicates};
      Duplicates = kDupAccept;
      Insert(p, item, /*keepSorted=*/true);
      return p;
    }
    std::int32_t i = r - 1;
    if (Duplicates == kDupError) RaiseDuplicateError();
    if (Duplicates != kDupIgnore) Replace(i, item);
    return i;
  }
  if (Duplicates != kDupAccept) {
    std::int32_t i = IndexOf(item, /*useCompare=*/true);
    if (i >= 0) {
      if (Duplicates == kDupError) RaiseDuplicateError();
      if (Duplicates != kDupIgnore) Replace(i, item);
      return i;
    }
  }
  if (Count == static_cast<std::int32_t>(Items.size())) Grow(0);
  Items[Count] = item;
  return Count++;
}

// With keepSorted the caller vouches that index fits the order; nothing here compares the
// neighbours. When a duplicate is ignored or replaced, index goes unused.
void TaTemplateList::Insert(std::int32_t index, TListItem item, bool keepSorted) {
  if (index < 0 || index > Count) RaiseListError(texts::kListIndexError, index);
  if (Duplicates != kDupAccept) {
    std::int32_t i = IndexOf(item, /*useCompare=*/true);
    if (i >= 0) {
      if (Duplicates == kDupError) RaiseDuplicateError();
      if (Duplicates != kDupIgnore) Replace(i, item);
      return;
    }
  }
  if (Count == static_cast<std::int32_t>(Items.size())) Grow(0);
  for (std::int32_t k = Count; k > index; --k) Items[k] = Items[k - 1];
  Items[index] = item;
  Sorted = Sorted && keepSorted;
  SortedLookup = SortedLookup && keepSorted;
  ++Count;
}

void TaTemplateList::Delete(std::int32_t index) {
  if (index < 0 || index >= Count) RaiseListError(texts::kListIndexError, index);
  TListItem item = Items[index];
  // The item is out of the list and Count is already lower when the release procedure runs.
  RemoveAt(index);
  if (ReleaseProc != nullptr) {
    // The slot just past the new end is free and always exists: the release procedure gets a real
    // slot that it may clear.
    Items[Count] = item;
    ReleaseProc(Items[Count]);
    Items[Count] = nullptr;
  }
}

std::int32_t TaTemplateList::IndexOf(TListItem item, bool useCompare) const {
  if (useCompare && SortedLookup) {
    std::int32_t r = Find(item, Compare, CompareData);
    return r > 0 ? r - 1 : -1;
  }
  for (std::int32_t i = 0; i < Count; ++i)
    if (Items[i] == item) return i;
  return -1;
}

// An equal item does not end the search: it moves hi left, so lo stops at the first of several
// equals. Found results start at 1, so 0 can only mean absent with insertion point 0, as in an
// empty list.
std::int32_t TaTemplateList::Find(TListItem item, TListCompare compare, void* data) const {
  std::int32_t lo = 0, hi = Count - 1;
  bool found = false;
  while (lo <= hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    std::int32_t r = compare(Items[mid], item, data);
    if (r < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (r == 0) found = true;
    }
  }
  return found ? lo + 1 : -lo;
}

void TaTemplateList::SetCount(std::int32_t n) {
  if (n < 0) RaiseListError(texts::kListCountError, n);
  if (n > static_cast<std::int32_t>(Items.size())) Grow(n);
  if (n > Count) {
    for (std::int32_t i = Count; i < n; ++i) Items[i] = nullptr;
  } else if (ReleaseProc != nullptr) {
    for (std::int32_t i = Count - 1; i >= n; --i) Delete(i);
  } else {
    for (std::int32_t i = n; i < Count; ++i) Items[i] = nullptr;
  }
  Count = n;
}

// Growing from empty by Grow(0) gives capacities 4, 8, 12, 28; Grow(100) gives 125.
void TaTemplateList::Grow(std::int32_t n) {
  if (n == 0) n = static_cast<std::int32_t>(Items.size());
  std::int32_t delta = n > 64 ? n / 4 : (n > 8 ? 16 : 4);
  std::int32_t capacity = n + delta;
  if (capacity < Count) capacity = Count;
  Items.resize(static_cast<std::size_t>(capacity));
  for (std::int32_t i = Count; i < capacity; ++i) Items[i] = nullptr;
}

void TaTemplateList::RemoveAt(std::int32_t index) {
  for (std::int32_t k = index; k < Count - 1; ++k) Items[k] = Items[k + 1];
  --Count;
  Items[Count] = nullptr;
}

void TaTemplateList::Replace(std::int32_t index, TListItem item) {
  // Compares identity, not order: an equal but different item is still released and replaced.
  if (Items[index] == item) return;
  if (ReleaseProc != nullptr) ReleaseProc(Items[index]);
  Items[index] = item;
}

void TaTemplateList::Sort(TListCompare compare, void* data) {
  if (Count < 2) return;
  TSortStack& stack = tSortStack;
  const std::size_t base = stack.Top;
  struct Unwind {
    TSortStack& stack;
    std::size_t base;
    // Drops this sort's entries even if the comparison throws, so an enclosing sort finds its own
    // on top.
    ~Unwind() { stack.Top = base; }
  } unwind{stack, base};

  // This pointer is held for the whole sort, so the comparison must not make the list reallocate.
  TListItem* items = Items.data();
  auto cmp = [&](std::int32_t a, std::int32_t b) { return compare(items[a], items[b], data); };
  std::int32_t L = 0, R = Count - 1;
  for (;;) {
    if (R - L <= 4) {
      for (std::int32_t i = L + 1; i <= R; ++i)
        for (std::int32_t k = i; k > L && cmp(k - 1, k) > 0; --k) std::swap(items[k - 1], items[k]);
    } else {
      // After these three exchanges the middle item is the median, and the ends stop the first
      // scans from leaving the range.
      std::int32_t mid = L + (R - L + 1) / 2;
      if (cmp(L, R) > 0) std::swap(items[L], items[R]);
      if (cmp(mid, R) > 0) std::swap(items[mid], items[R]);
      if (cmp(L, mid) > 0) std::swap(items[L], items[mid]);
      std::int32_t p = mid;
      std::int32_t i = L, j = R;
      do {
        while (compare(items[i], items[p], data) < 0) ++i;
        while (compare(items[j], items[p], data) > 0) --j;
        if (j > i) {
          std::swap(items[i], items[j]);
          // The pivot is known by its index, so p has to follow it when a swap moves it.
          if (p == i) {
            p = j;
          } else if (p == j) {
            p = i;
          }
          ++i;
          --j;
        }
      } while (j > i);
      // Both scans met on one item; it joins the right part if greater than the pivot, else the
      // left. Either way the parts become L..i-1 and i..R.
      if (j == i) {
        if (compare(items[i], items[p], data) > 0) {
          --j;
        } else {
          ++i;
        }
      }
      // The right part waits on the stack while the left is sorted; a left part of one item or
      // none needs no work.
      if (j > L) {
        if (stack.Entries.size() - stack.Top < 3) stack.Entries.resize(stack.Entries.size() + 500);
        stack.Entries[stack.Top++] = i;
        stack.Entries[stack.Top++] = R;
        R = i - 1;
        continue;
      }
      if (i < R) {
        L = i;
        continue;
      }
    }
    // Stops at base rather than zero, since entries below it belong to an enclosing sort.
    if (stack.Top == base) break;
    R = stack.Entries[--stack.Top];
    L = stack.Entries[--stack.Top];
  }
}

// Freeing depends on the release procedure chosen here; OwnsObjects only records the choice.
TaObjectList::TaObjectList(bool ownsObjects)
    : TaTemplateList(ownsObjects ? &TaObjectList::FreeItem : nullptr), OwnsObjects(ownsObjects) {}

void TaObjectList::FreeItem(TListItem& slot) {
  // The cast is valid only if the pointer was stored as a TObject*.
  TObject* object = static_cast<TObject*>(slot);
  slot = nullptr;
  delete object;
}

}  // namespace kaldo
