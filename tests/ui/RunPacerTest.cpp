#include "ui/RunPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace norvale {
namespace {

using namespace std::chrono_literals;

// Pumps that are quick keep to the interval; slower ones (10 to 15 ms under wine, more on a remote
// display) come further apart, so that they cost a twentieth of the run at most, with no step at
// which they suddenly cost more, but never more than a second apart.
TEST(PumpGapTest, SlowPumpsComeFurtherApart) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds interval, cost, gap;
  } cases[] = {
      {milliseconds(50), milliseconds(0), milliseconds(50)},
      {milliseconds(50), milliseconds(2), milliseconds(50)},
      {milliseconds(50), milliseconds(3), milliseconds(57)},
      {milliseconds(50), milliseconds(12), milliseconds(228)},
      {milliseconds(50), milliseconds(20), milliseconds(380)},
      {milliseconds(50), milliseconds(200), milliseconds(1000)},
      {milliseconds(0), milliseconds(20), milliseconds(0)},  // tests that pump at every chance
      {milliseconds(3'600'000), milliseconds(20), milliseconds(3'600'000)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PumpGap(c.interval, c.cost), c.gap) << c.interval.count() << " " << c.cost.count();
}

// A run that asks for a pump every millisecond for a minute, on a clock of the test's: pumps of a
// millisecond come every interval from the run's start; pumps of 20 ms come further apart once
// their cost is known, and take about a twentieth of the run, not two fifths; pumps of 300 ms
// still leave no more than a second between them.
TEST(RunPacerTest, PumpsKeepToTheIntervalUnlessTheyAreSlow) {
  const struct {
    std::chrono::milliseconds cost;
    std::chrono::milliseconds longestGap;  // from the start of one pump to the start of the next
    double share;                          // of the run spent pumping, at most
  } cases[] = {{1ms, 51ms, 0.025}, {20ms, 400ms, 0.055}, {300ms, 1300ms, 0.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cost.count());
    auto now = std::chrono::steady_clock::time_point{};
    RunPacer pacer;
    pacer.Clock = [&now] { return now; };
    pacer.Interval = 50ms;
    now += 1h;
    pacer.Start();
    const auto start = now;
    int pumps = 0;
    std::chrono::nanoseconds pumping{}, longestGap{};
    auto lastStart = start;
    for (; now - start < 60s; now += 1ms) {
      const auto asked = now;
      if (!pacer.Pump([&] { now += c.cost; })) continue;
      if (pumps++ == 0) {
        EXPECT_EQ(asked, start) << "the first pump waits";
      }
      longestGap = std::max<std::chrono::nanoseconds>(longestGap, asked - lastStart);
      lastStart = asked;
      pumping += c.cost;
    }
    EXPECT_LE(longestGap, c.longestGap);
    EXPECT_LE(static_cast<double>(pumping.count()),
              c.share * static_cast<double>((now - start).count()));
  }
}

}  // namespace
}  // namespace norvale
