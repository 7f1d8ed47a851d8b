/*
 * Checks TLazy with lookups that count their own calls through a captured counter, so a test can
 * tell a kept value from one that was looked up again.
 */
#include "support/lazy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kaldo {
namespace {

TEST(Lazy, AsksOnFirstGetOnly) {
  int asked = 0;
  const TLazy<std::string> lazy([&] {
    ++asked;
    return std::string("value");
  });
  EXPECT_EQ(asked, 0) << "making the holder asks nothing";
  EXPECT_EQ(lazy.Get(), "value");
  EXPECT_EQ(lazy.Get(), "value");
  EXPECT_EQ(&lazy.Get(), &lazy.Get()) << "one value, kept";
  EXPECT_EQ(asked, 1);
}

TEST(Lazy, AsksAgainOnlyAfterALookupThatThrew) {
  int asked = 0;
  const TLazy<int> lazy([&] {
    // The first two calls throw and the third returns 7, so asked ends at 3 although Get runs four
    // times.
    if (++asked < 3) throw std::runtime_error("not yet");
    return 7;
  });
  EXPECT_THROW(lazy.Get(), std::runtime_error);
  EXPECT_THROW(lazy.Get(), std::runtime_error);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(lazy.Get(), 7);
  EXPECT_EQ(lazy.Get(), 7);
  EXPECT_EQ(asked, 3);
}

TEST(Lazy, KnownValueIsNotLookedUp) {
  const TLazy<std::string> lazy(std::string("given"));
  EXPECT_EQ(lazy.Get(), "given");
}

}  // namespace
}  // namespace kaldo
