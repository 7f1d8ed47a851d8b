// The JSON reader builds a float digit by digit in double arithmetic (x * 10 + d before the point,
// x + d / divisor after it, then the power of ten). Each step rounds to a double; a build that kept
// intermediate results at a wider precision (the x87 unit of a 32-bit build) would read other numbers
// than the 64-bit builds. The expected words come from the same steps in IEEE double arithmetic.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "data/dynamic_value.h"
#include "data/json.h"

namespace kaldo {
namespace {

TEST(JsonReaderTest, FloatDigitsAccumulateInDoubleArithmetic) {
  struct Case {
    const char* text;
    std::uint64_t bits;
  };
  const Case cases[] = {
      {"6.001033703", 0x4018010efaa250acu},
      {"9.35084195559491", 0x4022b3a18e8ab08eu},
      {"38515.7990", 0x40e2ce79916872afu},
      {"985544991321181780e-16", 0x4058a37ce9ed86e8u},  // digits beyond 32 bits go on in double
      {"71.02929605060312e-1", 0x401c696660de18d0u},
      {"8333412.860639e-7", 0x3feaaabb5841a20bu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDynamicHolder value(ParseDynamic(c.text));
    ASSERT_EQ(DynamicKind(value.Get()), dkFloat);
    const double x = DynamicFloatValue(value.Get());
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    EXPECT_EQ(bits, c.bits) << std::hex << bits;
  }
}

}  // namespace
}  // namespace kaldo
