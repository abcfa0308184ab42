// The equaliser form description.
#include "settings/schema.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace glintry::settings {
namespace {

// Checks the list of form fields that Schema builds from keyboard model names and audio device
// names: its order, its choices and its JSON. The tests look fields up by key through one helper,
// which returns a reference into the caller's vector, so that vector must outlive the result. An
// unknown key records a failure and yields a shared blank field, letting the test run on.
const Field& field(const std::vector<Field>& fields, std::string_view key) {
  for (const auto& f : fields) {
    if (f.Key == key) return f;
  }
  ADD_FAILURE() << "no field " << key;
  static const Field none;
  return none;
}

TEST(Schema, DescribesEveryEqualiserFieldInOrder) {
  auto fields = Schema({}, {});
  std::vector<std::string> keys;
  for (const auto& f : fields) keys.push_back(f.Key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "device",   "nowPlaying", "lowHz",      "highHz",   "gain",      "colours", "brightness",
                "peaks",    "peakColour", "peakHoldMs", "peakFall", "smoothing", "fps",     "adapt",
                "symmetry", "keyboard",   "openrgb",    "model",    "height",    "reserve", "idleMs"}));
  // The schema names the equaliser's own JSON keys, in the record's order.
  std::string written = json::Write(Equaliser{});
  // The search resumes where the last key was found, so a key written earlier in the record than
  // its predecessor gives npos. Swapping lowHz and highHz in the JSON alone would fail here at
  // highHz.
  size_t at = 0;
  for (const auto& k : keys) {
    size_t found = written.find("\"" + k + "\":", at);
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
}

TEST(Schema, BasicAndNumberFields) {
  std::vector<std::string> basic, numbers;
  for (const auto& f : Schema({}, {})) {
    // The two tests are independent: gain and brightness land in both lists.
    if (f.Basic) basic.push_back(f.Key);
    if (f.Kind == "number" || f.Kind == "range") numbers.push_back(f.Key);
  }
  EXPECT_EQ(basic, (std::vector<std::string>{"device", "gain", "colours", "brightness", "peaks"}));
  EXPECT_EQ(numbers, (std::vector<std::string>{"lowHz", "highHz", "gain", "brightness", "peakHoldMs",
                                               "peakFall", "smoothing", "fps", "height", "idleMs"}));
}

TEST(Schema, ChoicesFollowTheNamesGiven) {
  auto bare = Schema({}, {});
  // The size is asserted first because a failed expectation would go on to index an empty list.
  ASSERT_EQ(field(bare, "device").Options.size(), 1u);
  EXPECT_EQ(field(bare, "device").Options[0], (Option{"", "System output"}));
  ASSERT_EQ(field(bare, "model").Options.size(), 1u);
  EXPECT_EQ(field(bare, "model").Options[0], (Option{"", "Detect from the keyboard"}));

  auto full = Schema({"moonlander", "voyager"}, {"Mic"});
  EXPECT_EQ(field(full, "device").Options, (std::vector<Option>{{"", "System output"}, {"Mic", "Mic"}}));
  EXPECT_EQ(field(full, "model").Options,
            (std::vector<Option>{
                {"", "Detect from the keyboard"}, {"moonlander", "moonlander"}, {"voyager", "voyager"}}));
  EXPECT_EQ(field(full, "symmetry").Options.size(), 4u);
  EXPECT_EQ(field(full, "keyboard").Options[0].Label, "Find it: ZSA over USB, then OpenRGB");
  EXPECT_EQ(field(full, "colours").Presets, Presets());
  // A fresh list on every call.
  full[0].Options.clear();
  // Clearing the earlier list must not show here: the fixed "System output" entry plus "Mic" makes
  // two.
  EXPECT_EQ(Schema({}, {"Mic"})[0].Options.size(), 2u);
}

TEST(Schema, JsonOfFields) {
  auto fields = Schema({}, {});
  // A toggle still writes min and max as 0, while step, unit, when and basic are left out when
  // unset.
  EXPECT_EQ(json::Write(field(fields, "nowPlaying")),
            R"({"key":"nowPlaying","label":"Show what's playing","group":"Audio","kind":"toggle",)"
            R"("help":"From the system's media controls; nothing leaves the computer","min":0,"max":0})");
  EXPECT_EQ(json::Write(field(fields, "gain")),
            "{\"key\":\"gain\",\"label\":\"Gain\",\"group\":\"Audio\",\"kind\":\"range\","
            "\"help\":\"Higher reaches the top more often\",\"min\":0.5,\"max\":4,\"step\":0.1,"
            "\"unit\":\"\u00d7\",\"basic\":true}");
  EXPECT_EQ(
      json::Write(field(fields, "peakFall")),
      R"({"key":"peakFall","label":"Peak fall speed","group":"Colours","kind":"range","min":1,"max":20,)"
      R"("step":0.5,"unit":"rows/s","when":"peaks"})");
}

}  // namespace
}  // namespace glintry::settings
