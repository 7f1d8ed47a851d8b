#include "data/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "data/number_text.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

using namespace std::string_view_literals;

namespace {

inline bool IsWordChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

// 10^0 .. 10^308, each the double nearest to the power (the compiler reads the literals exactly).
#define KALDO_P10(e) 1e##e
#define KALDO_P10_ROW(d)                                                                                  \
  KALDO_P10(d##0), KALDO_P10(d##1), KALDO_P10(d##2), KALDO_P10(d##3), KALDO_P10(d##4), KALDO_P10(d##5), \
      KALDO_P10(d##6), KALDO_P10(d##7), KALDO_P10(d##8), KALDO_P10(d##9)
constexpr double kPowersOf10[] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, KALDO_P10_ROW(1), KALDO_P10_ROW(2), KALDO_P10_ROW(3),
    KALDO_P10_ROW(4), KALDO_P10_ROW(5), KALDO_P10_ROW(6), KALDO_P10_ROW(7), KALDO_P10_ROW(8), KALDO_P10_ROW(9),
    KALDO_P10_ROW(10), KALDO_P10_ROW(11), KALDO_P10_ROW(12), KALDO_P10_ROW(13), KALDO_P10_ROW(14),
    KALDO_P10_ROW(15), KALDO_P10_ROW(16), KALDO_P10_ROW(17), KALDO_P10_ROW(18), KALDO_P10_ROW(19),
    KALDO_P10_ROW(20), KALDO_P10_ROW(21), KALDO_P10_ROW(22), KALDO_P10_ROW(23), KALDO_P10_ROW(24),
    KALDO_P10_ROW(25), KALDO_P10_ROW(26), KALDO_P10_ROW(27), KALDO_P10_ROW(28), KALDO_P10_ROW(29), 1e300,
    1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308};
#undef KALDO_P10_ROW
#undef KALDO_P10
constexpr int kMaxPower = 308;
static_assert(sizeof kPowersOf10 / sizeof kPowersOf10[0] == kMaxPower + 1);
static_assert(sizeof(TListItem) == sizeof(TDynamicValue));

// x * 10^e. Negative powers divide by the exact or nearest positive power, which rounds once. Zero and
// infinity stay as they are: 0e999 is 0 and not 0 * infinity (NaN), and an infinite mantissa is not
// turned into NaN by a huge negative exponent.
double ScaleByPowerOf10(double x, std::int32_t e) {
  if (x == 0 || std::isinf(x)) return x;
  if (e >= 0) {
    while (e > kMaxPower && !std::isinf(x)) {
      x *= kPowersOf10[kMaxPower];
      e -= kMaxPower;
    }
    return e > kMaxPower ? x : x * kPowersOf10[e];
  }
  std::int64_t n = -static_cast<std::int64_t>(e);
  while (n > kMaxPower && x != 0) {
    x /= kPowersOf10[kMaxPower];
    n -= kMaxPower;
  }
  return n > kMaxPower ? x : x / kPowersOf10[n];
}

// Accumulates digits into a 32-bit magnitude while it stays at or below 2147483647; the digit that
// would take it beyond stays unread.
inline std::int32_t ReadMagnitude(const char*& p, const char* end) {
  std::int32_t m = 0;
  while (p < end && IsAsciiDigit(*p)) {
    std::int32_t d = *p - '0';
    if (m > (2147483647 - d) / 10) break;
    m = m * 10 + d;
    ++p;
  }
  return m;
}

class TJsonReader {
 public:
  TJsonReader(const char* text, const char* end, bool caseInsensitive, TJsonUnicode unicode)
      : p_(text), end_(end), caseInsensitive_(caseInsensitive), unicode_(unicode) {}

  // Value dispatch: skips blanks and reads the value that starts there. At the end of the text, or at
  // a character that starts no value, out is null and the step succeeds without consuming anything.
  bool ReadValue(TDynamicValue& out) {
    SkipBlanks();
    out = 0;
    if (p_ == end_) return true;
    switch (*p_) {
      case '"':
      case '\'':
        return ReadString(out);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return ReadNumber(out);
      case '[':
        return ReadArray(out);
      case '{':
        return ReadObject(out);
      case 't':
      case 'f':
      case 'n':
        return ReadKeyword(out);
      default:
        return true;
    }
  }

 private:
  // The items of one array being read: the top of the item stack from its base on. Items still there
  // when the frame ends (a failed read) are released.
  class TItemFrame {
   public:
    explicit TItemFrame(std::vector<TDynamicValue>& stack) : stack_(stack), base_(stack.size()) {}
    ~TItemFrame() {
      for (std::size_t i = base_; i < stack_.size(); ++i) DynamicRelease(stack_[i]);
      stack_.resize(base_);
    }
    void Push(TDynamicValue item) {
      try {
        stack_.push_back(item);
      } catch (...) {
        DynamicRelease(item);
        throw;
      }
    }
    TDynamicValue MakeArray() {
      const std::size_t count = stack_.size() - base_;
      auto array = std::make_unique<TDynamicArray>(static_cast<std::int32_t>(count));
      if (count > 0) std::memcpy(array->ItemList.Items.data(), stack_.data() + base_, count * sizeof(TDynamicValue));
      stack_.resize(base_);  // the array owns them now
      return DynamicFromObject(array.release());
    }

   private:
    std::vector<TDynamicValue>& stack_;
    const std::size_t base_;
  };

  // Counts the arrays and objects being read; beyond kJsonMaxDepth the read fails.
  class TDepth {
   public:
    explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
    ~TDepth() { --depth_; }
    bool TooDeep() const { return depth_ > kJsonMaxDepth; }

   private:
    int& depth_;
  };

  void SkipBlanks() {
    while (p_ < end_ && IsControlOrSpace(*p_)) ++p_;  // 0 never occurs: it ends the text
  }

  // The rest of a string after its opening quote, decoded and appended to text; p_ ends after the
  // closing quote (or at the end of the text, which ends the string too). False for a \u escape with
  // fewer than four hexadecimal digits.
  bool DecodeString(char quote, std::string& text) {
    while (p_ < end_) {
      char c = *p_;
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c != '\\') {
        const char* run = p_;
        while (p_ < end_ && *p_ != quote && *p_ != '\\') ++p_;
        text.append(run, p_ - run);
        continue;
      }
      if (++p_ == end_) return true;  // a backslash as the last character: the text so far
      switch (*p_++) {
        case '"':
          text += '"';
          break;
        case '\\':
          text += '\\';
          break;
        case 'b':
          text += '\x08';
          break;
        case 'n':
          text += '\x0A';
          break;
        case 'r':
          text += '\x0D';
          break;
        case 't':
          text += '\x09';
          break;
        case 'u': {
          int code = 0;
          if (end_ - p_ < 4 || !ReadHex4(p_, code)) return false;
          p_ += 4;
          if (unicode_ == TJsonUnicode::LowByte) {
            text += static_cast<char>(code & 0xFF);  // 8-bit text keeps the low byte only
            break;
          }
          // A high surrogate counts together with a low one in the escape right after it. A surrogate on its
          // own is kept as that code unit (utf8.h), as the wide environment can hold it.
          std::u16string units(1, static_cast<char16_t>(code));
          int low = 0;
          if (code >= 0xD800 && code <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' &&
              ReadHex4(p_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
            units += static_cast<char16_t>(low);
            p_ += 6;
          }
          text += Utf16ToUtf8(units);
          break;
        }
        default:
          break;  // an unknown escape drops both characters
      }
    }
    return true;
  }

  // The four hexadecimal digits at p (which must have four characters), as code; false when one is not.
  static bool ReadHex4(const char* p, int& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexDigitValue(p[i]);
      if (h < 0) return false;
      code = code * 16 + h;
    }
    return true;
  }

  // A string starting at its quote. text is the string's bytes: a view into the input when it holds no
  // escape, else decoded into buffer.
  bool ReadStringText(std::string_view& text, std::string& buffer) {
    const char quote = *p_++;
    const char* start = p_;
    const char* q = start;
    while (q < end_ && *q != quote && *q != '\\') ++q;
    if (q == end_ || *q == quote) {
      text = std::string_view(start, q - start);
      p_ = q < end_ ? q + 1 : end_;
      return true;
    }
    buffer.assign(start, q - start);
    p_ = q;
    if (!DecodeString(quote, buffer)) return false;
    text = buffer;
    return true;
  }

  bool ReadString(TDynamicValue& out) {
    std::string_view text;
    if (!ReadStringText(text, scratch_)) return false;
    out = DynamicFromString(text);
    return true;
  }

  bool ReadNumber(TDynamicValue& out) {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const std::int32_t m = ReadMagnitude(p_, end_);
    if (p_ == end_ || !(IsAsciiDigit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      out = DynamicFromInteger(negative ? -m : m);
      return true;
    }
    double x = m;
    bool point = false;
    double divisor = 10;
    while (p_ < end_) {
      const char c = *p_;
      if (IsAsciiDigit(c)) {
        const int d = c - '0';
        if (!point) {
          x = x * 10 + d;
        } else {
          x = x + d / divisor;
          divisor *= 10;
        }
        ++p_;
      } else if (c == '.') {
        if (point) return false;
        point = true;
        divisor = 10;
        ++p_;
      } else if (c == 'e' || c == 'E') {
        ++p_;
        bool negativeExponent = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negativeExponent = *p_++ == '-';
        if (p_ == end_ || !IsAsciiDigit(*p_)) return false;
        const std::int32_t e = ReadMagnitude(p_, end_);
        x = ScaleByPowerOf10(x, negativeExponent ? -e : e);
        break;
      } else {
        break;
      }
    }
    out = DynamicFromFloat(negative ? -x : x);
    return true;
  }

  bool ReadKeyword(TDynamicValue& out) {
    const char* start = p_;
    while (p_ < end_ && IsWordChar(*p_)) ++p_;
    const std::string_view word(start, p_ - start);
    if (word == "true") {
      out = kDynamicTrue;
    } else if (word == "false") {
      out = kDynamicFalse;
    } else if (word != "null") {
      return false;
    }
    return true;
  }

  // The items go onto the reader's item stack first, and into an array of their exact number at the
  // end, so a long array is not reallocated as it grows.
  bool ReadArray(TDynamicValue& out) {
    TDepth depth(depth_);
    if (depth.TooDeep()) return false;
    ++p_;  // [
    TItemFrame frame(items_);
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        if (p_ == end_) return false;
        TDynamicValue item;
        if (!ReadValue(item)) return false;
        frame.Push(item);
        // Blanks may stand before an item but not after it.
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == ']') break;
        if (c != ',') return false;
      }
    }
    out = frame.MakeArray();
    return true;
  }

  bool ReadObject(TDynamicValue& out) {
    TDepth depth(depth_);
    if (depth.TooDeep()) return false;
    ++p_;  // {
    auto object = std::make_unique<TDynamicObject>(caseInsensitive_);
    SkipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      std::string nameBuffer;  // only for names with escapes; outlives the member's value read below
      for (;;) {
        SkipBlanks();
        if (p_ == end_) return false;
        std::string_view name;
        if (*p_ == '"') {
          if (!ReadStringText(name, nameBuffer)) return false;
        } else if (IsAsciiLetter(*p_) || *p_ == '_') {
          const char* start = p_;
          while (p_ < end_ && IsWordChar(*p_)) ++p_;
          name = std::string_view(start, p_ - start);
        } else {
          return false;
        }
        SkipBlanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        SkipBlanks();
        if (p_ == end_) return false;
        TDynamicValue value;
        if (!ReadValue(value)) return false;
        // A null value, or a position without one, adds no member.
        if (value != 0) object->SetValue(name, value);
        SkipBlanks();
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == '}') break;
        if (c != ',') return false;
      }
    }
    out = DynamicFromObject(object.release());
    return true;
  }

  const char* p_;
  const char* const end_;
  const bool caseInsensitive_;
  const TJsonUnicode unicode_;
  int depth_ = 0;
  std::string scratch_;  // decoded string values; never held across a nested read
  std::vector<TDynamicValue> items_;
};

// Bytes that QuoteJsonString must escape.
struct TEscapeTable {
  bool Escape[256] = {};
  constexpr TEscapeTable() {
    for (int i = 0; i < 0x20; ++i) Escape[i] = true;
    Escape[static_cast<unsigned char>('"')] = true;
    Escape[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr TEscapeTable kEscape;

void AppendDecimal(std::string& out, std::int32_t n) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr - buf);
}

void AppendObjectReference(std::string& out, const TCustomDynamic& object) {
  // The containers of the model are written straight into out; any other class (or a descendant that
  // may write itself differently) through its own GetAsString.
  const std::type_info& type = typeid(object);
  if (type == typeid(TDynamicObject)) {
    AppendJson(out, static_cast<const TDynamicObject&>(object));
  } else if (type == typeid(TDynamicArray)) {
    AppendJson(out, static_cast<const TDynamicArray&>(object));
  } else if (object.GetKind() == dkInteger) {
    AppendDecimal(out, object.GetAsInteger());
  } else {
    out += object.GetAsString();
  }
}

}  // namespace

TDynamicValue ParseDynamic(std::string_view text, bool caseInsensitive, TJsonUnicode unicode) {
  if (text.empty()) return 0;
  const void* nul = std::memchr(text.data(), 0, text.size());
  const char* end = nul != nullptr ? static_cast<const char*>(nul) : text.data() + text.size();
  TJsonReader reader(text.data(), end, caseInsensitive, unicode);
  TDynamicValue value;
  return reader.ReadValue(value) ? value : 0;
}

void AppendQuotedJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kEscape.Escape[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, p - run);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case 0x08:
        out += "\\b"sv;
        break;
      case 0x09:
        out += "\\t"sv;
        break;
      case 0x0A:
        out += "\\n"sv;
        break;
      case 0x0D:
        out += "\\r"sv;
        break;
      case '"':
        out += "\\\""sv;
        break;
      case '\\':
        out += "\\\\"sv;
        break;
      default: {
        const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(code, sizeof code);
        break;
      }
    }
  }
  out += '"';
}

std::string QuoteJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuotedJsonString(out, text);
  return out;
}

void AppendJson(std::string& out, TDynamicValue value) {
  if (value == 0) {
    out += "null"sv;
  } else if (value & 1) {
    AppendDecimal(out, static_cast<std::int32_t>(value >> 1));
  } else {
    switch (value & 7) {  // the tags are the kind codes 2, 4 and 6
      case dkBoolean:
        out += value == kDynamicTrue ? "true"sv : "false"sv;
        break;
      case dkFloat:
        AppendJsonFloat(out, DynamicFloatValue(value));
        break;
      case dkString:
        AppendQuotedJsonString(out, DynamicStringView(value));
        break;
      default:
        AppendObjectReference(out, *DynamicAsCustom(value));
        break;
    }
  }
}

void AppendJson(std::string& out, const TDynamicObject& object) {
  out += '{';
  bool first = true;
  MemberWalk(object.Members, [&](std::string_view name, TDynamicValue value) {
    if (!first) out += ',';
    first = false;
    AppendQuotedJsonString(out, name);
    out += ": "sv;
    AppendJson(out, value);
  });
  out += '}';
}

void AppendJson(std::string& out, const TDynamicArray& array) {
  out += '[';
  for (std::int32_t i = 0; i < array.Count(); ++i) {
    if (i > 0) out += ',';
    AppendJson(out, array.GetItem(i));
  }
  out += ']';
}

std::string DynamicToJson(TDynamicValue value) {
  std::string out;
  AppendJson(out, value);
  return out;
}

}  // namespace kaldo
