// The built-in scene catalogue: order, colour roles and lookups.
#include "ambient/catalogue.h"

#include <gtest/gtest.h>

namespace glintry::ambient {
namespace {

// Pins the built-in scenes: their identifiers and order, the colours joined to them, exact lookup
// and JSON form. All() gives the bare catalogue, and Scenes() gives the same entries at the same
// positions with their colours filled in from the tables of roles and palettes. Other tests here
// address scenes by position, so moving an entry in this list means changing those numbers too.
const std::vector<std::string> kWantIDs = {
    "rain",   "zen",       "autumn",     "aurora",     "ocean",         "fireflies",   "snow",
    "embers", "breathing", "lava",       "starfield",  "code",          "sunrise",     "snake",
    "pong",   "blocks",    "rows-clock", "ring-clock", "spelled-clock", "binary-clock"};

TEST(Catalogue, ListsTwentyScenesInOrder) {
  EXPECT_EQ(IDs(), kWantIDs);
  // Stops on a wrong count, since an entry is read by its position further down.
  ASSERT_EQ(All().size(), 20u);
  for (const Info& info : All()) {
    EXPECT_TRUE(info.Colours.empty()) << info.ID;
    // The clock flag and the "-clock" ending must agree in both directions.
    EXPECT_EQ(info.Clock, info.ID.ends_with("-clock")) << info.ID;
    EXPECT_FALSE(info.Name.empty());
    EXPECT_FALSE(info.About.empty());
  }
  EXPECT_EQ(All()[16].About,
            "the hour on the top row, five-minute steps on the second, seconds walking the third");
}

TEST(Catalogue, ScenesCarryTheirColourRoles) {
  const auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 20u);
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].ID, All()[i].ID);
    // Ties three tables together: a scene has as many colours as roles, and as many roles as
    // palette entries. at() throws for a scene that a table lacks, so a forgotten entry fails the
    // test too.
    EXPECT_EQ(scenes[i].Colours.size(), Roles().at(scenes[i].ID).size());
    EXPECT_EQ(Roles().at(scenes[i].ID).size(), Palettes().at(scenes[i].ID).size());
  }
  EXPECT_EQ(scenes[15].ID, "blocks");
  EXPECT_EQ(scenes[15].Colours.size(), 7u);
  // The last of the seven colours, pairing a role with its default.
  EXPECT_EQ(scenes[15].Colours[6], (Swatch{"Well", "#0a0a14"}));
  EXPECT_EQ(scenes[8].ID, "breathing");
  EXPECT_EQ(scenes[8].Colours, (std::vector<Swatch>{{"Breath", "#5eead4"}}));
  EXPECT_EQ(scenes[0].Colours[3], (Swatch{"Sky", "#0a1a33"}));
  // Scenes() hands out copies: the catalogue itself keeps no colours.
  EXPECT_TRUE(All()[0].Colours.empty());
}

TEST(Catalogue, KnownComparesExactly) {
  // No folding of case, no trimming of blanks, and identifiers with a "mine:" or "market:" prefix
  // are not built in.
  const struct {
    std::string id;
    bool want;
  } cases[] = {{"rain", true},       {"binary-clock", true}, {"Rain", false},
               {"mine:rain", false}, {"market:x", false},    {"", false},
               {"rain ", false}};
  for (const auto& c : cases) EXPECT_EQ(Known(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace glintry::ambient

namespace glintry::ambient {
namespace {

TEST(Catalogue, JsonOmitsEmptyColours) {
  // Position 8 is the breathing scene. The bare entry has no colours and so no "colours" key, not
  // an empty list; the copy from Scenes() has one.
  EXPECT_EQ(json::Write(All()[8]), R"({"id":"breathing","name":"Box breathing","clock":false,)"
                                   R"("about":"rows fill for 4 seconds, hold, empty, hold"})");
  EXPECT_EQ(json::Write(Scenes()[8]), R"({"id":"breathing","name":"Box breathing","clock":false,)"
                                      R"("about":"rows fill for 4 seconds, hold, empty, hold",)"
                                      R"("colours":[{"role":"Breath","default":"#5eead4"}]})");
}

}  // namespace
}  // namespace glintry::ambient
