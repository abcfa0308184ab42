// The Linux readers against /proc and /sys trees of fixture files.
#include "system/read.h"

#include <gtest/gtest.h>

#include <clocale>

#include "support/proc_root.h"

namespace glintry::system {
namespace {

using testing::Root;

// Checks the stat, meminfo and temperature parsers on literal text, then a Meter over trees of
// fixture files. In the Meter tests the order of steps carries the meaning: the stat file present
// when the Meter is made is its baseline, and a reading's load is the change since the one before.
// Tests therefore rewrite the file between readings.
TEST(ParseStat, ReadsEveryCoreAndCountsIowaitAsIdle) {
  // Starts with three stale entries, so a size of 2 shows that they are replaced and that the
  // summary "cpu" line isn't taken for a core.
  std::vector<CoreTimes> out = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  ASSERT_TRUE(ParseStat("cpu  10 0 0 10\ncpu0 1 2 3 4 5 6 7 8 9 10\ncpu3 10 0 0 30\nintr 1 2\n", out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ID, 0);
  // 1 + 2 + ... + 8 = 36, leaving out the last two fields. Busy is 36 less idle 4 and iowait 5, so
  // 27.
  EXPECT_EQ(out[0].Total, 36u) << "guest time is already in user and nice";
  EXPECT_EQ(out[0].Busy, 27u);
  // IDs come from the text, not the position: cpu3 is the second entry.
  EXPECT_EQ(out[1].ID, 3);
  EXPECT_EQ(out[1].Busy, 10u);
  EXPECT_EQ(out[1].Total, 40u);

  // In turn: no text, no core line, too few fields, no numbers, and no core number.
  for (const char* bad : {"", "cpu  1 2 3 4\n", "cpu0 1 2\n", "cpu0 x y z w\n", "cpux 1 2 3 4\nintr 5\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseStat(bad, out));
  }
}

TEST(ParseMeminfo, UsesMemAvailableOverMemTotal) {
  struct Case {
    std::string text;
    std::optional<double> used;
  };
  // The used share is 1 - available / total, so 250 of 1000 gives 0.75. MemFree doesn't stand in
  // for a missing MemAvailable, a total of 0 gives no value, and 2000 of 1000 stops at 0 instead
  // of going to -1.
  const std::vector<Case> cases = {
      {"MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 250 kB\n", 0.75},
      {"MemAvailable:   500 kB\nMemTotal:    1000 kB", 0.5},
      {"MemTotal: 1000 kB\nMemFree: 10 kB\n", std::nullopt},
      {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
      {"MemTotal: lots\nMemAvailable: 1 kB\n", std::nullopt},
      {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseMeminfo(c.text), c.used);
  }
}

TEST(ParseMillidegrees, ReadsWholeMillidegreesOnly) {
  EXPECT_EQ(ParseMillidegrees("45000\n"), 45.0);
  EXPECT_EQ(ParseMillidegrees("70500"), 70.5);
  EXPECT_EQ(ParseMillidegrees("-2000\n"), -2.0);
  // Nothing but a whole number and a line end is accepted, so a valid start such as "45000 x"
  // still fails.
  for (const char* bad : {"", "\n", "45,5", "45.5", "warm", "45000 x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMillidegrees(bad));
  }
}

TEST(Meter, ReadsCoreLoadSinceThePreviousReadingMemoryAndTheHottestValidSensor) {
  // A locale with a decimal comma must not change how any number reads.
  const char* had = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because the next setlocale may overwrite the string it returned.
  const std::string old = had != nullptr ? had : "C";
  // Returns null and changes nothing where this locale isn't installed; the test then runs in the
  // old one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

  Root root;
  root.Stat({{100, 900}, {500, 500}});
  root.Memory(0.75);
  root.Hwmon("hwmon0", "temp1", "45000\n");   // a board sensor
  root.Hwmon("hwmon1", "temp1", "71500\n");   // the package
  root.Hwmon("hwmon1", "temp2", "150000\n");  // broken: 150 and above are ignored
  root.Hwmon("hwmon2", "temp1", "0\n");       // broken: 0 is ignored
  root.Hwmon("hwmon3", "temp1", "not-a-number\n");
  root.Thermal("thermal_zone0", "99000\n");  // thermal zones only count without hwmon
  // Takes the first stat as the baseline, so it must come before the second is written.
  Meter meter(root.path());

  root.Stat({{150, 950}, {600, 500}});
  Sample s;
  ASSERT_TRUE(meter.Read(s));
  ASSERT_EQ(s.Cores.size(), 2u);
  // The pairs are busy and idle time. Core 0 gained 50 busy and 50 idle, 50 / 100 = 0.5; core 1
  // gained 100 busy and no idle, so 1.
  EXPECT_DOUBLE_EQ(s.Cores[0], 0.5);
  EXPECT_DOUBLE_EQ(s.Cores[1], 1.0);
  EXPECT_DOUBLE_EQ(s.CPU(), 0.75);
  EXPECT_NEAR(s.Memory, 0.75, 1e-9);
  // 150, 0 and the text are dropped, and the zone's 99 doesn't count beside hwmon, which leaves
  // 71.5 over 45.
  EXPECT_DOUBLE_EQ(s.Temperature, 71.5);

  // Nothing moved since: no load, never a division by zero.
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Cores, (std::vector<double>{0, 0}));
  std::setlocale(LC_NUMERIC, old.c_str());
}

TEST(Meter, TemperatureFallsBackToThermalZonesAndIsZeroWithoutSensors) {
  struct Case {
    std::string name;
    std::function<void(Root&)> sensors;
    double want;
  };
  const std::vector<Case> cases = {
      {"thermal zones without hwmon",
       [](Root& r) {
         r.Thermal("thermal_zone0", "38000\n");
         r.Thermal("thermal_zone1", "52000\n");
         r.Thermal("cooling_device0", "1\n");
       },
       52},
      {"no sensors at all", [](Root&) {}, 0},
      {"only invalid readings", [](Root& r) { r.Hwmon("hwmon0", "temp1", "200000\n"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root root;
    root.Stat({{1, 1}});
    root.Memory(0.5);
    c.sensors(root);
    Meter meter(root.path());
    Sample s;
    ASSERT_TRUE(meter.Read(s));
    EXPECT_DOUBLE_EQ(s.Temperature, c.want);
  }
}

TEST(Meter, FindsSensorsThatCameLaterOnlyWhenAskedToLookAgain) {
  Root root;
  root.Stat({{1, 1}});
  root.Hwmon("hwmon0", "temp1", "40000\n");
  Meter meter(root.path());
  Sample s;
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Temperature, 40);

  root.Hwmon("hwmon1", "temp1", "65000\n");  // a disk plugged in
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Temperature, 40) << "readings between scans only read the sensors already found";
  meter.FindSensors();
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Temperature, 65);

  root.Remove("sys/class/hwmon/hwmon1");  // and unplugged again
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Temperature, 40) << "a sensor that went away is skipped";
}

TEST(Meter, FailsOnlyForTheCoresAndStartsAgainWhenTheyChange) {
  Root root;
  root.Stat({{0, 100}, {0, 100}});
  Meter meter(root.path());
  Sample s;

  // Memory and temperature that can't be read are 0, not a failure.
  root.Stat({{50, 150}, {0, 200}});
  // Only the stat file exists in this tree.
  ASSERT_TRUE(meter.Read(s));
  EXPECT_EQ(s.Memory, 0);
  EXPECT_EQ(s.Temperature, 0);

  // A core went off line: this reading is the new baseline.
  root.Stat({{60, 160}});
  auto changed = meter.Read(s);
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().Message().find("the cores changed"), std::string::npos);
  root.Stat({{80, 180}});
  ASSERT_TRUE(meter.Read(s));
  // Measured from the reading that failed: 20 busy of 40 in total.
  EXPECT_EQ(s.Cores, (std::vector<double>{0.5}));

  root.Remove("proc/stat");
  EXPECT_FALSE(meter.Read(s));

  // A meter made without a readable /proc/stat begins at its first reading.
  Meter late(root.path());
  root.Stat({{10, 10}});
  // The first reading has nothing to compare with, so it fails but is kept; the next gives 10 / 20
  // = 0.5.
  EXPECT_FALSE(late.Read(s));
  root.Stat({{20, 20}});
  ASSERT_TRUE(late.Read(s));
  EXPECT_EQ(s.Cores, (std::vector<double>{0.5}));
}

}  // namespace
}  // namespace glintry::system
