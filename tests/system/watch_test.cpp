// The thresholds: readings that cross and re-cross each one, and the events in order.
#include <gtest/gtest.h>

#include "system/sample.h"

namespace glintry::system {
namespace {

using namespace std::chrono_literals;

// One reading: CPU mean, memory and temperature in percent and degrees, at a second since the start.
struct Tick {
  int at;
  double cpu;
  double memory;
  double temperature;
  // The exact events of this reading, in order; an empty list means that none may come.
  std::vector<std::string> want;
  // Rows that leave this out run with the default limits.
  Limits limits{};
};

// Two equal cores make the mean the given CPU value. Percentages become fractions, while the
// temperature stays in degrees.
Sample sample(double cpu, double memory, double temperature) {
  return Sample{{cpu / 100, cpu / 100}, memory / 100, temperature};
}

// One Watch sees all the rows, so its state carries from one to the next, and a new run starts
// clean. Time is passed in, so nothing sleeps.
void run(const std::vector<Tick>& ticks) {
  Watch w;
  const Clock::Mono start{};
  for (const auto& t : ticks) {
    SCOPED_TRACE("second " + std::to_string(t.at));
    EXPECT_EQ(w.Check(sample(t.cpu, t.memory, t.temperature), t.limits, start + std::chrono::seconds(t.at)),
              t.want);
  }
}

TEST(Watch, CpuMustStayOverForTenSecondsAndRestartsAfterABreak) {
  std::vector<Tick> ticks;
  // Seconds 0 to 9 are ten readings but span only nine seconds; the event is due at second 10 and
  // isn't repeated at 11.
  for (int s = 0; s < 10; ++s) ticks.push_back({s, 95, 10, 40, {}});
  ticks.push_back({10, 95, 10, 40, {"cpu.high"}});
  ticks.push_back({11, 95, 10, 40, {}});
  run(ticks);

  // Counting starts again at 7, so 16 is nine seconds in and 17 is ten.
  run({{0, 95, 10, 40, {}},
       {5, 95, 10, 40, {}},
       {6, 89, 10, 40, {}},  // one tick below restarts the ten seconds
       {7, 95, 10, 40, {}},
       {16, 95, 10, 40, {}},
       {17, 95, 10, 40, {"cpu.high"}}});
}

TEST(Watch, CpuKeepsItsStateWithinTheMarginAndFallsBackBelowIt) {
  run({{0, 90, 10, 40, {}},  // exactly at the threshold counts as over
       {10, 90, 10, 40, {"cpu.high"}},
       {11, 87, 10, 40, {}},
       {12, 85, 10, 40, {}},  // 85 is not below 90 - 5
       {13, 84, 10, 40, {"cpu.normal"}},
       {14, 84, 10, 40, {}},
       {15, 95, 10, 40, {}},
       {25, 95, 10, 40, {"cpu.high"}}});
}

// 86 lies within the margin of 5 below 90 and changes nothing; 84.9 is below 85 and ends both
// states.
TEST(Watch, MemoryAndTemperatureTurnHighOnTheFirstReadingAtTheirThreshold) {
  run({{0, 10, 90, 90, {"memory.high", "temperature.high"}},
       {1, 10, 99, 120, {}},
       {2, 10, 86, 86, {}},
       {3, 10, 84.9, 84.9, {"memory.normal", "temperature.normal"}},
       {4, 10, 95, 95, {"memory.high", "temperature.high"}}});
}

// A temperature of 0 means no reading. Taken as a number it would be below 85 and end the high
// state.
TEST(Watch, AMissingTemperatureNeverRaisesOrEndsAHighState) {
  run({{0, 10, 10, 0, {}},
       {1, 10, 10, 95, {"temperature.high"}},
       {2, 10, 10, 0, {}},  // a sensor that went away ends nothing
       {3, 10, 10, 70, {"temperature.normal"}}});
}

TEST(Watch, AThresholdOfZeroIsOffAndSwitchingOffEndsAHighState) {
  const Limits off{0, 0, 0};
  std::vector<Tick> ticks;
  // Runs past ten seconds, so a CPU limit still in force would have fired.
  for (int s = 0; s <= 12; ++s) ticks.push_back({s, 100, 100, 140, {}, off});
  run(ticks);

  // The last row shows that the ending is reported once.
  run({{0, 99, 99, 99, {"memory.high", "temperature.high"}},
       {10, 99, 99, 99, {"cpu.high"}},
       {11, 99, 99, 99, {"cpu.normal", "memory.normal", "temperature.normal"}, off},
       {12, 99, 99, 99, {}, off}});
}

TEST(Watch, EventsComeInTheOrderCpuMemoryTemperature) {
  run({{0, 95, 10, 10, {}},
       {10, 95, 95, 95, {"cpu.high", "memory.high", "temperature.high"}},
       {11, 10, 10, 10, {"cpu.normal", "memory.normal", "temperature.normal"}}});
}

TEST(Sample, TheMeanOfNoCoresIsZeroAndTheJsonKeepsItsOrder) {
  // An empty list of cores must not lead to a division by zero.
  EXPECT_EQ(Sample{}.CPU(), 0);
  EXPECT_EQ(json::Write(Sample{}), R"({"cores":[],"memory":0,"temperature":0})");
  EXPECT_EQ(json::Write(Sample{{0.25, 1}, 0.5, 61.5}),
            R"({"cores":[0.25,1],"memory":0.5,"temperature":61.5})");
}

}  // namespace
}  // namespace glintry::system
