#pragma once
// For tests and fuzzers: whether a value read back from the writer's text is the value that was written.
// The writer keeps 15 significant digits of a float, so numbers count as equal up to that precision;
// an integer and a float of the same value count as equal, since a float whose 15-digit form is whole
// reads back as an integer (and a whole float too large for an integer reads back as a float).

#include <cmath>
#include <cstdint>
#include <string>

#include "data/dynamic_value.h"
#include "data/member_tree.h"

namespace kaldo::testing_support {

inline bool IsNumber(TDynamicValue v) {
  TDynamicKind kind = DynamicKind(v);
  return kind == dkInteger || kind == dkFloat;
}

inline bool SameNumber(double a, double b) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) {
    // The 15-digit form of the largest doubles lies beyond the double range and reads back infinite.
    double finite = std::isinf(a) ? b : a, infinite = std::isinf(a) ? a : b;
    return std::signbit(finite) == std::signbit(infinite) && std::fabs(finite) >= 1.79769313486231e308;
  }
  // Half a unit in the 15th digit is at most 5e-15 of the value; reading adds a few units of the last
  // binary place. Subnormals have fewer bits, hence the absolute term.
  return std::fabs(a - b) <= 1e-14 * std::fmax(std::fabs(a), std::fabs(b)) + 1e-322;
}

// Why a and b differ (empty when they are equivalent), with a path to the first difference.
inline std::string DynamicDifference(TDynamicValue a, TDynamicValue b, const std::string& path = "$") {
  if (IsNumber(a) && IsNumber(b)) {
    // Numbers are compared as numbers and shown with "."; no user's settings come into it.
    static const TUserFormat dot{TFormatSettings()};
    return SameNumber(DynamicToFloat(a, dot), DynamicToFloat(b, dot))
               ? std::string()
               : path + ": " + DynamicToText(a, dot) + " != " + DynamicToText(b, dot);
  }
  TDynamicKind kind = DynamicKind(a);
  if (kind != DynamicKind(b)) return path + ": kinds " + std::to_string(kind) + " and " + std::to_string(DynamicKind(b));
  switch (kind) {
    case dkNull:
      return {};
    case dkBoolean:
      return a == b ? std::string() : path + ": booleans differ";
    case dkString:
      return DynamicStringView(a) == DynamicStringView(b) ? std::string() : path + ": strings differ";
    case dkArray: {
      const TDynamicArray* x = DynamicAsArray(a);
      const TDynamicArray* y = DynamicAsArray(b);
      if (x->Count() != y->Count()) return path + ": array lengths differ";
      for (std::int32_t i = 0; i < x->Count(); ++i) {
        std::string d = DynamicDifference(x->GetItem(i), y->GetItem(i), path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return {};
    }
    case dkObject: {
      const TDynamicObject* x = DynamicAsObject(a);
      const TDynamicObject* y = DynamicAsObject(b);
      std::string difference;
      int countX = 0, countY = 0;
      MemberWalk(y->Members, [&](std::string_view, TDynamicValue) { ++countY; });
      MemberWalk(x->Members, [&](std::string_view name, TDynamicValue value) {
        ++countX;
        if (difference.empty())
          difference = DynamicDifference(value, y->GetValue(name), path + "." + std::string(name));
      });
      if (difference.empty() && countX != countY) difference = path + ": member counts differ";
      return difference;
    }
    default:
      return path + ": unexpected kind " + std::to_string(kind);
  }
}

}  // namespace kaldo::testing_support
