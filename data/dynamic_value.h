#pragma once
// The dynamic value model: untyped data as it comes from a JSON text, held in one pointer-sized word.
//
//   word 0                    null
//   odd                       immediate integer n (0..2147483647) stored as 2n + 1
//   low bits 010              boolean: 18 is true, 2 is false
//   low bits 100              float: address of an 8-byte block holding a double
//   low bits 110              string: address of the value's own text storage; the empty string is 6
//   low bits 000, not 0       a TCustomDynamic object (negative integers are TDynamicInt objects)
//
// Ownership: a word owns what it refers to, and nothing is shared between two words. Release a word
// exactly once with DynamicRelease (or let a TDynamicHolder do it). A container owns the values stored
// in it and frees them with itself; the operations that read from a container (GetValue, GetItem)
// return the stored word borrowed: the caller must neither release it nor keep it beyond the
// container's life or the next change of that member or slot. Operations that take a value
// (SetValue, SetItem, Add, DynamicFromObject) take it over in every case, including when they throw.
//
// The model raises no errors of its own; allocation failure raises std::bad_alloc. One thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "data/dynamic_word.h"
#include "data/member_tree.h"
#include "data/number_text.h"
#include "data/object.h"
#include "data/template_list.h"

namespace kaldo {

enum TDynamicKind : std::uint8_t {
  dkNull = 0,
  dkInteger = 1,
  dkBoolean = 2,
  dkFloat = 4,
  dkString = 6,
  dkObject = 16,
  dkArray = 17,
  dkCustom = 18,
};

inline constexpr TDynamicValue kDynamicNull = 0;
inline constexpr TDynamicValue kDynamicFalse = 2;
inline constexpr TDynamicValue kDynamicTrue = 18;
inline constexpr TDynamicValue kDynamicEmptyString = 6;
inline constexpr std::int32_t kDynamicImmediateMax = 2147483647;

// The run-time's variant, as far as the model uses it: the null variant and an integer variant.
struct TVariant {
  bool IsNull = true;
  std::int32_t Integer = 0;

  static TVariant Null() { return {}; }
  static TVariant FromInteger(std::int32_t value) { return {false, value}; }
};

class TDynamicArray;

// Base of the object kinds of the model. Objects referred to by a value word start at an address that
// is a multiple of 8 (the alignment guarantees it), so the word's low three bits stay 0.
class alignas(8) TCustomDynamic : public TObject {
 public:
  // The base derives the scalar forms from GetAsVariant; for the null variant they are false, 0, 0.0
  // and the empty text (which is what objects and arrays report, since the model gives them no number
  // or truth value of their own).
  virtual bool GetAsBoolean() const;
  virtual double GetAsFloat() const;
  virtual std::int32_t GetAsInteger() const;
  virtual std::string GetAsString() const;
  // Base: the null variant.
  virtual TVariant GetAsVariant() const;
  // Base: dkCustom.
  virtual TDynamicKind GetKind() const;
  // A deep copy owned by the caller. Base: null.
  virtual TDynamicValue Clone() const;
};

// A negative (or any) integer that does not fit the immediate form.
class TDynamicInt : public TCustomDynamic {
 public:
  explicit TDynamicInt(std::int32_t value) : Value(value) {}
  std::int32_t GetAsInteger() const override;
  std::string GetAsString() const override;  // decimal, "-" for negatives
  TVariant GetAsVariant() const override;    // integer variant
  TDynamicKind GetKind() const override;     // dkInteger
  TDynamicValue Clone() const override;

  std::int32_t Value;
};

// Named members in ascending byte order of their names (member tree). A case-insensitive object folds
// every name to lower case (A to Z only) before storing or looking it up. No member holds null.
class TDynamicObject : public TCustomDynamic {
 public:
  explicit TDynamicObject(bool caseInsensitive = false) : CaseInsensitive(caseInsensitive) {}
  ~TDynamicObject() override;

  std::string GetAsString() const override;  // the object's JSON text
  TDynamicKind GetKind() const override;     // dkObject
  TDynamicValue Clone() const override;

  // The member's value, borrowed; null when there is no such member.
  TDynamicValue GetValue(std::string_view name) const;
  // Stores value under name and releases the value it replaces. Null removes the member (and releases
  // its value). A case-insensitive object that receives an empty TDynamicObject makes it
  // case-insensitive too; an object that already has members keeps its setting.
  void SetValue(std::string_view name, TDynamicValue value);
  // A new array, owned by the caller, with a string item per member name in member order (the stored,
  // folded names).
  std::unique_ptr<TDynamicArray> GetNames() const;
  // Releases every member value and frees the member tree.
  void Clear();

  bool CaseInsensitive;
  TMemberNode* Members = nullptr;
};

// Items by index; null items are allowed. The item list owns the value words in its slots and releases
// them (last first) when the array is destroyed.
class TDynamicArray : public TCustomDynamic {
 public:
  // initialCount null items.
  explicit TDynamicArray(std::int32_t initialCount = 0);

  std::string GetAsString() const override;  // the array's JSON text
  TDynamicKind GetKind() const override;     // dkArray
  TDynamicValue Clone() const override;

  std::int32_t Count() const { return ItemList.Count; }
  // Borrowed; null outside 0..Count-1.
  TDynamicValue GetItem(std::int32_t index) const {
    return index >= 0 && index < ItemList.Count ? reinterpret_cast<TDynamicValue>(ItemList.Items[index]) : 0;
  }
  // Stores value at index, first growing the array with null items to index + 1 when needed. A value
  // that was in the slot is released (unless it is value itself). A negative index stores nothing, and
  // the value is released: the array takes every value it is given.
  void SetItem(std::int32_t index, TDynamicValue value);
  // Appends value (null included); returns its index.
  std::int32_t Add(TDynamicValue value);

  TaObjectList ItemList;
};

// --- Value words ------------------------------------------------------------------------------------

// 2n + 1 for n >= 0, a new TDynamicInt for n < 0.
TDynamicValue DynamicFromInteger(std::int32_t n);
inline TDynamicValue DynamicFromBoolean(bool b) { return b ? kDynamicTrue : kDynamicFalse; }
TDynamicValue DynamicFromFloat(double x);
// A private copy of the text; the empty text is the word 6 and has no storage.
TDynamicValue DynamicFromString(std::string_view text);
// Takes over the object (nullptr gives null).
TDynamicValue DynamicFromObject(TCustomDynamic* object);

TDynamicKind DynamicKind(TDynamicValue value);

// The object a word refers to (tag 0, not null), or nullptr for every other word.
inline TCustomDynamic* DynamicAsCustom(TDynamicValue value) {
  return value != 0 && (value & 7) == 0 ? reinterpret_cast<TCustomDynamic*>(value) : nullptr;
}
// The referenced TDynamicObject (or descendant), else nullptr. Borrowed.
TDynamicObject* DynamicAsObject(TDynamicValue value);
// The referenced TDynamicArray (or descendant), else nullptr. Borrowed.
TDynamicArray* DynamicAsArray(TDynamicValue value);

// The text of a string word without copying (valid while the word lives); empty for every other word.
std::string_view DynamicStringView(TDynamicValue value);
// The double of a float word; 0.0 for every other word.
double DynamicFloatValue(TDynamicValue value);

// null: "", integers: decimal, booleans: "true"/"false", floats: 15 significant digits with the user's
// decimal separator and no ".0", strings: the text, objects: their GetAsString (JSON for objects and
// arrays). userFormat is looked up for a float only.
std::string DynamicToText(TDynamicValue value, const TUserFormat& userFormat);
// Strings: true only for exactly "true". Floats: x != 0. Integers: n != 0.
bool DynamicToBoolean(TDynamicValue value);
// Floats are truncated toward zero and saturate at the 32-bit limits (NaN gives 0); booleans give 1/0;
// strings are read by the run-time's integer reading, 0 when that fails.
std::int32_t DynamicToInteger(TDynamicValue value);
// Booleans give 1.0/0.0; strings are read with the user's decimal separator, 0.0 when that fails.
// userFormat is looked up for a string only.
double DynamicToFloat(TDynamicValue value, const TUserFormat& userFormat);

// A deep copy owned by the caller.
TDynamicValue DynamicCopy(TDynamicValue value);
// Frees what the word owns; returns null, so `v = DynamicRelease(v);` leaves nothing dangling.
TDynamicValue DynamicRelease(TDynamicValue value) noexcept;

// Owns one value word and releases it when destroyed: the usual way to hold a parsed document.
class TDynamicHolder {
 public:
  TDynamicHolder() = default;
  explicit TDynamicHolder(TDynamicValue value) : value_(value) {}
  TDynamicHolder(TDynamicHolder&& other) noexcept : value_(other.Release()) {}
  TDynamicHolder& operator=(TDynamicHolder&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~TDynamicHolder() { DynamicRelease(value_); }

  TDynamicValue Get() const { return value_; }
  // Gives up ownership without releasing.
  TDynamicValue Release() { return std::exchange(value_, 0); }
  void Reset(TDynamicValue value = 0) { DynamicRelease(std::exchange(value_, value)); }

 private:
  TDynamicValue value_ = 0;
};

}  // namespace kaldo
