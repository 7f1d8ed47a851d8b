/*
 * Implements the value words: building them, telling their kinds apart, converting, copying and
 * releasing them. A word is decoded in a fixed order: null first, then the odd immediate integers,
 * then the three low tag bits, and what remains is an object pointer whose virtual methods take
 * over. Containers hold plain words and give them back through DynamicRelease, which deletes
 * nested containers in turn, so releasing the top word frees a whole document. Copying recurses
 * the same way through Clone.
 */
#include "data/dynamic_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "data/json.h"
#include "data/number_text.h"
#include "support/text.h"

namespace kaldo {

namespace {

// The mask covers three bits, but bit 0 alone marks an integer: n = 1 is the word 3 and n = 2 is
// 5. Code that switches on the masked value must therefore have dealt with odd words first, or
// compare with one even tag only.
constexpr TDynamicValue kTagMask = 7;
constexpr TDynamicValue kTagBoolean = 2;
constexpr TDynamicValue kTagFloat = 4;
constexpr TDynamicValue kTagString = 6;

// Float boxes and text storage come from malloc, which on every target aligns to at least 8 (the
// 32-bit Windows run-time gives exactly 8), so the three tag bits of the address are free. (A private
// free-list cache for these blocks was tried and dropped: reusing blocks in the order they were freed
// scatters a new document over the heap, and reading and writing it became twice as slow as with
// malloc, which hands out freed memory again in address order.)
static_assert(alignof(std::max_align_t) >= 8);

void* AllocateBlock(std::size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// A word must never be built from a misaligned address: its low bits would read as another kind.
TDynamicValue Tag(const void* block, TDynamicValue tag) {
  TDynamicValue word = reinterpret_cast<TDynamicValue>(block);
  if ((word & kTagMask) != 0) std::abort();
  return word | tag;
}

// Valid only for float words and non-empty string words: the empty string, 6, would turn into a
// null pointer, and a boolean into a meaningless one.
void* Untag(TDynamicValue value) { return reinterpret_cast<void*>(value & ~kTagMask); }

// Text storage: the length, then the characters and a terminating 0 (so the text can also be handed
// to C interfaces without a copy).
struct TTextHeader {
  std::size_t Length;
};

// The characters start directly behind the header, so header + 1 is their address.
char* TextChars(TTextHeader* header) { return reinterpret_cast<char*>(header + 1); }
// The extra byte is for the terminating 0: with an 8-byte length field, a text of 3 characters
// takes 8 + 3 + 1 = 12 bytes.
std::size_t TextBlockSize(std::size_t length) { return sizeof(TTextHeader) + length + 1; }

std::string DecimalText(std::int32_t n) { return std::to_string(n); }

// Scratch space for folding a member name to lower case without allocating for ordinary names.
class TFoldedName {
 public:
  // Without folding, the view refers to the caller's characters, so the name passed in must
  // outlive this object.
  TFoldedName(std::string_view name, bool fold) {
    if (!fold) {
      view_ = name;
      return;
    }
    // Names of up to 64 bytes fit the inline buffer; a longer one goes to the heap string, which
    // can throw std::bad_alloc.
    char* out = name.size() <= sizeof small_ ? small_ : (large_.resize(name.size()), large_.data());
    for (std::size_t i = 0; i < name.size(); ++i) out[i] = AsciiLower(name[i]);
    view_ = std::string_view(out, name.size());
  }
  // A copy's view would still point into the buffer of the object it was copied from.
  TFoldedName(const TFoldedName&) = delete;
  TFoldedName& operator=(const TFoldedName&) = delete;
  std::string_view View() const { return view_; }

 private:
  char small_[64];
  std::string large_;
  std::string_view view_;
};

// Empties the slot before releasing, so the list never holds a word whose storage is already gone
// while a nested destructor runs.
void ReleaseArrayItem(TListItem& slot) {
  TDynamicValue value = reinterpret_cast<TDynamicValue>(slot);
  slot = nullptr;
  DynamicRelease(value);
}

}  // namespace

// --- TCustomDynamic ---------------------------------------------------------------------------------


bool TCustomDynamic::GetAsBoolean() const {
  // GetAsVariant is virtual, so a descendant that overrides just that method gets matching
  // boolean, float, integer and text forms. TDynamicInt relies on this for its boolean and float
  // forms.
  TVariant v = GetAsVariant();
  return !v.IsNull && v.Integer != 0;
}

double TCustomDynamic::GetAsFloat() const {
  TVariant v = GetAsVariant();
  return v.IsNull ? 0.0 : static_cast<double>(v.Integer);
}

std::int32_t TCustomDynamic::GetAsInteger() const {
  TVariant v = GetAsVariant();
  return v.IsNull ? 0 : v.Integer;
}

std::string TCustomDynamic::GetAsString() const {
  TVariant v = GetAsVariant();
  return v.IsNull ? std::string() : DecimalText(v.Integer);
}

TVariant TCustomDynamic::GetAsVariant() const { return TVariant::Null(); }
TDynamicKind TCustomDynamic::GetKind() const { return dkCustom; }
// A descendant that does not override this is lost in copies: a copied array has a null item in
// its place, and a copied object has no such member, because SetValue treats null as removal.
TDynamicValue TCustomDynamic::Clone() const { return 0; }

// --- TDynamicInt ------------------------------------------------------------------------------------

std::int32_t TDynamicInt::GetAsInteger() const { return Value; }
std::string TDynamicInt::GetAsString() const { return DecimalText(Value); }
TVariant TDynamicInt::GetAsVariant() const { return TVariant::FromInteger(Value); }
TDynamicKind TDynamicInt::GetKind() const { return dkInteger; }
// Always makes another object, even for a value that would fit the immediate form.
TDynamicValue TDynamicInt::Clone() const { return DynamicFromObject(new TDynamicInt(Value)); }

// --- TDynamicObject ---------------------------------------------------------------------------------

TDynamicObject::~TDynamicObject() { Clear(); }

std::string TDynamicObject::GetAsString() const {
  std::string out;
  AppendJson(out, *this);
  return out;
}

TDynamicKind TDynamicObject::GetKind() const { return dkObject; }

// Each member value is copied deeply and handed to SetValue, which owns it from then on. The
// unique_ptr frees the partly filled copy if an allocation fails midway; release() gives it up
// only once it is complete.
TDynamicValue TDynamicObject::Clone() const {
  auto copy = std::make_unique<TDynamicObject>(CaseInsensitive);
  MemberWalk(Members, [&](std::string_view name, TDynamicValue value) { copy->SetValue(name, DynamicCopy(value)); });
  return DynamicFromObject(copy.release());
}

// The lookup folds the name just as SetValue did when storing it; if the two differed, members of
// a case-insensitive object could not be found.
TDynamicValue TDynamicObject::GetValue(std::string_view name) const {
  TFoldedName folded(name, CaseInsensitive);
  const TMemberEntry* entry = MemberFind(static_cast<const TMemberNode*>(Members), folded.View());
  return entry != nullptr ? entry->Value : 0;
}

// Both branches yield the word that was stored before, and it is released only after the tree has
// been updated. Folding happens inside the try block because it may allocate, and value must be
// released on that path as well.
void TDynamicObject::SetValue(std::string_view name, TDynamicValue value) {
  TDynamicValue old;
  try {
    TFoldedName folded(name, CaseInsensitive);
    if (value != 0) {
      if (CaseInsensitive) {
        // Only a child without members may switch: names already stored unfolded could no longer
        // be found by a folded lookup.
        TDynamicObject* child = DynamicAsObject(value);
        if (child != nullptr && child->Members == nullptr) child->CaseInsensitive = true;
      }
      old = MemberPut(Members, folded.View(), value);
    } else {
      old = MemberRemove(Members, folded.View());
    }
  } catch (...) {
    DynamicRelease(value);  // the object took the value over, and the tree is unchanged
    throw;
  }
  // Storing the value a member already holds must not free it.
  if (old != value) DynamicRelease(old);
}

std::unique_ptr<TDynamicArray> TDynamicObject::GetNames() const {
  auto names = std::make_unique<TDynamicArray>();
  MemberWalk(Members, [&](std::string_view name, TDynamicValue) { names->Add(DynamicFromString(name)); });
  return names;
}

void TDynamicObject::Clear() {
  if (Members == nullptr) return;
  // The values go first, since the walk needs the nodes that MemberFree then takes away. The tree
  // itself knows nothing of what the words own.
  MemberWalk(Members, [](std::string_view, TDynamicValue value) { DynamicRelease(value); });
  MemberFree(Members);
}

// --- TDynamicArray ----------------------------------------------------------------------------------

TDynamicArray::TDynamicArray(std::int32_t initialCount) : ItemList(/*ownsObjects=*/true) {
  // The slots hold value words, not objects: they are released as words.
  ItemList.SetReleaseProc(ReleaseArrayItem);
  // Runs after the release procedure is set, so no slot ever exists under the list's ordinary
  // object handling.
  if (initialCount > 0) ItemList.SetCount(initialCount);
}

std::string TDynamicArray::GetAsString() const {
  std::string out;
  AppendJson(out, *this);
  return out;
}

TDynamicKind TDynamicArray::GetKind() const { return dkArray; }

// Creating all slots up front means that SetItem never has to grow the list here and replaces only
// null words. The unique_ptr frees the items copied so far if a later copy throws.
TDynamicValue TDynamicArray::Clone() const {
  auto copy = std::make_unique<TDynamicArray>(Count());
  for (std::int32_t i = 0; i < Count(); ++i) copy->SetItem(i, DynamicCopy(GetItem(i)));
  return DynamicFromObject(copy.release());
}

void TDynamicArray::SetItem(std::int32_t index, TDynamicValue value) {
  if (index < 0) {
    DynamicRelease(value);
    return;
  }
  if (index >= ItemList.Count) {
    try {
      // With 2 items, storing at index 5 makes the count 6 and leaves null items at 2, 3 and 4.
      ItemList.SetCount(index + 1);
    } catch (...) {
      DynamicRelease(value);
      throw;
    }
  }
  // Taken only after the growth above, which may move the slots to new storage.
  TListItem& slot = ItemList.Items[index];
  TDynamicValue old = reinterpret_cast<TDynamicValue>(slot);
  slot = reinterpret_cast<TListItem>(value);
  // Storing the word the slot already holds must not free it, or the slot would keep a dangling
  // word.
  if (old != value) DynamicRelease(old);
}

std::int32_t TDynamicArray::Add(TDynamicValue value) {
  try {
    // The word, null included, goes into the slot as a pointer-sized bit pattern; it is not a
    // pointer to follow.
    return ItemList.Add(reinterpret_cast<TListItem>(value));
  } catch (...) {
    DynamicRelease(value);
    throw;
  }
}

// --- Value words ------------------------------------------------------------------------------------

TDynamicValue DynamicFromInteger(std::int32_t n) {
  // 5 becomes 11, and 2147483647 becomes 4294967295, which still fits a 32-bit word. The step
  // through uint32_t keeps the shift unsigned.
  if (n >= 0) return (static_cast<TDynamicValue>(static_cast<std::uint32_t>(n)) << 1) | 1;
  return DynamicFromObject(new TDynamicInt(n));
}

TDynamicValue DynamicFromFloat(double x) {
  // Every float gets a box of its own, 0.0 included, so two equal floats are different words and
  // must not be compared as words.
  void* box = AllocateBlock(sizeof(double));
  std::memcpy(box, &x, sizeof x);
  return Tag(box, kTagFloat);
}

TDynamicValue DynamicFromString(std::string_view text) {
  // Keeps the empty text free of storage, which the readers and DynamicRelease recognize by the
  // word itself.
  if (text.empty()) return kDynamicEmptyString;
  auto* header = static_cast<TTextHeader*>(AllocateBlock(TextBlockSize(text.size())));
  header->Length = text.size();
  std::memcpy(TextChars(header), text.data(), text.size());
  TextChars(header)[text.size()] = '\0';
  return Tag(header, kTagString);
}

// An object's tag is 0, so its word is the plain address; Tag still aborts on an address that is
// not a multiple of 8.
TDynamicValue DynamicFromObject(TCustomDynamic* object) { return object != nullptr ? Tag(object, 0) : 0; }

TDynamicKind DynamicKind(TDynamicValue value) {
  if (value == 0) return dkNull;
  if (value & 1) return dkInteger;
  switch (value & kTagMask) {
    case kTagBoolean:
      return dkBoolean;
    case kTagFloat:
      return dkFloat;
    case kTagString:
      return dkString;
    default:
      // Odd words are gone by now, so the only tag left is 0. Negative integers arrive here, and
      // TDynamicInt answers dkInteger, so callers see one integer kind for both forms.
      return reinterpret_cast<const TCustomDynamic*>(value)->GetKind();
  }
}

// Words that are not objects give nullptr from DynamicAsCustom, and dynamic_cast passes that on,
// so no separate check is needed.
TDynamicObject* DynamicAsObject(TDynamicValue value) {
  return dynamic_cast<TDynamicObject*>(DynamicAsCustom(value));
}

TDynamicArray* DynamicAsArray(TDynamicValue value) { return dynamic_cast<TDynamicArray*>(DynamicAsCustom(value)); }

std::string_view DynamicStringView(TDynamicValue value) {
  // The empty string must be caught before Untag, as it has no header to read the length from.
  if ((value & kTagMask) != kTagString || value == kDynamicEmptyString) return {};
  auto* header = static_cast<TTextHeader*>(Untag(value));
  return std::string_view(TextChars(header), header->Length);
}

double DynamicFloatValue(TDynamicValue value) {
  if ((value & kTagMask) != kTagFloat) return 0.0;
  double x;
  std::memcpy(&x, Untag(value), sizeof x);
  return x;
}

std::string DynamicToText(TDynamicValue value, const TUserFormat& userFormat) {
  if (value == 0) return {};
  // The shift undoes 2n + 1: 11 >> 1 is 5. The result never exceeds 31 bits, so the cast keeps it
  // non-negative.
  if (value & 1) return DecimalText(static_cast<std::int32_t>(value >> 1));
  switch (value & kTagMask) {
    case kTagBoolean:
      return value == kDynamicTrue ? "true" : "false";
    case kTagFloat:
      return FloatToText(DynamicFloatValue(value), userFormat.Get());
    case kTagString:
      return std::string(DynamicStringView(value));
    default:
      return reinterpret_cast<const TCustomDynamic*>(value)->GetAsString();
  }
}

bool DynamicToBoolean(TDynamicValue value) {
  if (value == 0) return false;
  // The integer 0 is the word 1, so every other odd word is a nonzero integer.
  if (value & 1) return value != 1;
  switch (value & kTagMask) {
    case kTagBoolean:
      return value == kDynamicTrue;
    case kTagFloat:
      return DynamicFloatValue(value) != 0;
    case kTagString:
      return DynamicStringView(value) == "true";
    default:
      return reinterpret_cast<const TCustomDynamic*>(value)->GetAsBoolean();
  }
}

std::int32_t DynamicToInteger(TDynamicValue value) {
  if (value == 0) return 0;
  if (value & 1) return static_cast<std::int32_t>(value >> 1);
  switch (value & kTagMask) {
    case kTagBoolean:
      return value == kDynamicTrue ? 1 : 0;
    case kTagFloat: {
      // Truncation toward zero; outside the 32-bit range the nearest limit, NaN 0.
      double x = std::trunc(DynamicFloatValue(value));
      // NaN fails both comparisons below and would reach the cast, whose result is undefined for
      // it.
      if (std::isnan(x)) return 0;
      // The limits are checked after truncation: 2147483647.9 becomes 2147483647.0 and gives the
      // maximum, while -2.7 becomes -2.0 and gives -2.
      if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
      if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
      return static_cast<std::int32_t>(x);
    }
    case kTagString: {
      std::int32_t n = 0;
      TryTextToInt32(DynamicStringView(value), n);
      return n;
    }
    default:
      return reinterpret_cast<const TCustomDynamic*>(value)->GetAsInteger();
  }
}

double DynamicToFloat(TDynamicValue value, const TUserFormat& userFormat) {
  if (value == 0) return 0.0;
  if (value & 1) return static_cast<double>(value >> 1);
  switch (value & kTagMask) {
    case kTagBoolean:
      return value == kDynamicTrue ? 1.0 : 0.0;
    case kTagFloat:
      return DynamicFloatValue(value);
    case kTagString: {
      double x = 0.0;
      TryTextToFloat(DynamicStringView(value), userFormat.Get(), x);
      return x;
    }
    default:
      // Negative integers end here: the base method takes -3 from the object's variant and returns
      // -3.0. Objects and arrays have the null variant and give 0.0.
      return reinterpret_cast<const TCustomDynamic*>(value)->GetAsFloat();
  }
}

TDynamicValue DynamicCopy(TDynamicValue value) {
  if (value == 0 || (value & 1)) return value;
  switch (value & kTagMask) {
    case kTagBoolean:
      return value;
    case kTagFloat:
      return DynamicFromFloat(DynamicFloatValue(value));
    case kTagString:
      // An empty string yields an empty view and so the word 6 again, without an allocation.
      return DynamicFromString(DynamicStringView(value));
    default:
      return reinterpret_cast<const TCustomDynamic*>(value)->Clone();
  }
}

// Storage made by AllocateBlock goes back through free, objects through delete; mixing the two
// would be undefined. Null, integers, booleans and the empty string own nothing, so releasing them
// has no effect.
TDynamicValue DynamicRelease(TDynamicValue value) noexcept {
  if (value == 0 || (value & 1)) return 0;
  switch (value & kTagMask) {
    case kTagBoolean:
      break;
    case kTagFloat:
      std::free(Untag(value));
      break;
    case kTagString:
      if (value != kDynamicEmptyString) std::free(Untag(value));
      break;
    default:
      // The virtual destructor releases what a container holds, which leads back here for each
      // nested value; the recursion goes as deep as the document is nested.
      delete reinterpret_cast<TCustomDynamic*>(value);
      break;
  }
  return 0;
}

}  // namespace kaldo
