#include "platform/http_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/http_url.h"

namespace kaldo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = TFetchBudget::TClock::time_point;

// A budget on a clock that moves only when a fetch says how long it took.
class BudgetTest : public testing::Test {
 protected:
  TFetchBudget MakeBudget(milliseconds perFetch = seconds(90), milliseconds total = seconds(180)) {
    return TFetchBudget(perFetch, total, [this](const std::string& line) { trace.push_back(line); },
                        [this] { return now; });
  }
  // One request that takes `takes`; the deadline it was given, measured from its start, or nullopt when
  // it was never called.
  std::optional<milliseconds> Fetch(TFetchBudget& budget, milliseconds takes, const std::string& url = "http://a/") {
    std::optional<milliseconds> given;
    budget.Run(url, [&](TTime deadline) {
      given = std::chrono::duration_cast<milliseconds>(deadline - now);
      now += takes;
      return true;
    });
    return given;
  }

  TTime now{seconds(1000)};
  std::vector<std::string> trace;
};

TEST_F(BudgetTest, EachRequestGetsNinetySecondsOrWhatIsLeftOfOneHundredAndEighty) {
  struct Case {
    std::string name;
    std::vector<int> takes;                  // seconds each request takes
    std::vector<std::optional<int>> given;   // the deadline each gets, in seconds; nullopt: refused
  } cases[] = {
      {"two that run into their deadline", {90, 90, 1}, {90, 90, std::nullopt}},
      {"the third gets what is left", {60, 60, 60, 1}, {90, 90, 60, std::nullopt}},
      {"a little left is still a chance", {100, 79, 5}, {90, 80, 1}},
      {"one that overran its deadline counts in full", {100, 100, 1}, {90, 80, std::nullopt}},
      {"quick ones are never refused", {0, 0, 0, 0}, {90, 90, 90, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFetchBudget budget = MakeBudget();
    std::vector<std::optional<int>> given;
    for (int takes : c.takes) {
      const auto deadline = Fetch(budget, seconds(takes));
      given.push_back(deadline ? std::optional<int>(static_cast<int>(deadline->count() / 1000)) : std::nullopt);
    }
    EXPECT_EQ(given, c.given);
  }
}

TEST_F(BudgetTest, SpentToTheMillisecondRefusesAndAMillisecondLeftDoesNot) {
  TFetchBudget spent = MakeBudget();
  Fetch(spent, milliseconds(179'999));
  EXPECT_EQ(Fetch(spent, milliseconds(1)), milliseconds(1));
  EXPECT_EQ(Fetch(spent, milliseconds(0)), std::nullopt);
}

// A request that ends within a clock's grain of its deadline ran into it and spends all of it, so the
// scrap that is left starts no request that could only fail; one that ends clearly earlier spends its time.
TEST_F(BudgetTest, RunningIntoTheDeadlineSpendsAllOfIt) {
  TFetchBudget hair = MakeBudget();
  EXPECT_EQ(Fetch(hair, milliseconds(89'995)), seconds(90));
  EXPECT_EQ(Fetch(hair, milliseconds(89'995)), seconds(90));
  EXPECT_EQ(Fetch(hair, milliseconds(0)), std::nullopt);
  TFetchBudget early = MakeBudget();
  Fetch(early, milliseconds(89'900));
  Fetch(early, milliseconds(89'900));
  EXPECT_EQ(Fetch(early, milliseconds(0)), milliseconds(200));
}

TEST_F(BudgetTest, RefusalFailsAtOnceAndIsTracedOnce) {
  TFetchBudget budget = MakeBudget(seconds(1), seconds(1));
  int calls = 0;
  auto fetch = [&](TTime) {
    ++calls;
    now += seconds(1);
    return true;
  };
  EXPECT_TRUE(budget.Run("http://first/", fetch));
  EXPECT_TRUE(trace.empty());
  const TTime before = now;
  EXPECT_FALSE(budget.Run("http://user:secret@second:8080/a.ini", fetch));
  EXPECT_FALSE(budget.Run("http://third/", fetch));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(now, before);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find("http://second:8080/a.ini"), std::string::npos) << trace[0];
  EXPECT_EQ(trace[0].find("secret"), std::string::npos) << trace[0];
  EXPECT_NE(trace[0].find("1 s"), std::string::npos) << trace[0];
}

TEST_F(BudgetTest, TheRequestsOwnResultPassesThrough) {
  TFetchBudget budget = MakeBudget();
  EXPECT_FALSE(budget.Run("http://a/", [](TTime) { return false; }));
  EXPECT_TRUE(budget.Run("http://a/", [](TTime) { return true; }));
}

// Only the environment the process started with may shorten the limits for a test, and only to a whole
// number of milliseconds from 1 to the standard 90 s.
TEST(LaunchFetchBudget, TestDeadlineComesOnlyFromTheStartupEnvironment) {
  struct Case {
    std::optional<std::string> startup, running;
    int perFetchMs;
  } cases[] = {
      {std::nullopt, std::nullopt, 90'000},
      {"1500", std::nullopt, 1500},
      {"1", std::nullopt, 1},
      {"90000", std::nullopt, 90'000},
      {"90001", std::nullopt, 90'000},
      {"900000", std::nullopt, 90'000},
      {"0", std::nullopt, 90'000},
      {"-5", std::nullopt, 90'000},
      {"1500ms", std::nullopt, 90'000},
      {" 1500", std::nullopt, 90'000},
      {"", std::nullopt, 90'000},
      {"99999999999999999999", std::nullopt, 90'000},
      {std::nullopt, "1500", 90'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startup.value_or("(unset)") + " / " + c.running.value_or("(unset)"));
    FakePlatform p;
    if (c.startup) p.StartupEnv["KALDO_TEST_FETCH_DEADLINE_MS"] = *c.startup;
    if (c.running) p.Env["KALDO_TEST_FETCH_DEADLINE_MS"] = *c.running;
    const auto budget = MakeLaunchFetchBudget(p);
    EXPECT_EQ(budget->PerFetch(), milliseconds(c.perFetchMs));
    EXPECT_EQ(budget->Total(), milliseconds(2 * c.perFetchMs));
  }
}

TEST(LaunchFetchBudget, RefusalIsTracedThroughThePlatform) {
  FakePlatform p;
  p.StartupEnv["KALDO_TEST_FETCH_DEADLINE_MS"] = "1";
  const auto budget = MakeLaunchFetchBudget(p);
  budget->Run("http://a/", [](TTime deadline) {
    std::this_thread::sleep_until(deadline + milliseconds(2));
    return false;
  });
  EXPECT_TRUE(p.DebugLines.empty());
  EXPECT_FALSE(budget->Run("http://b/", [](TTime) { return true; }));
  ASSERT_EQ(p.DebugLines.size(), 1u);
  EXPECT_NE(p.DebugLines[0].find("http://b/"), std::string::npos) << p.DebugLines[0];
}

TEST(UrlForTrace, DropsUserAndPasswordOnly) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {"http://host/a.ini", "http://host/a.ini"},
      {"http://user:pw@host:81/a.ini", "http://host:81/a.ini"},
      {"https://user@host", "https://host"},
      {"http://a:b@c@host/x", "http://host/x"},
      {"http://host/path@with/at", "http://host/path@with/at"},
      {"http://host?q=a@b", "http://host?q=a@b"},
      {"http://host#f@g", "http://host#f@g"},
      {"no address @ all", "no address @ all"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlForTrace(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace kaldo
