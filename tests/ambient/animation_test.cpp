// Validation of painted animations.
#include "ambient/animation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace glintry::ambient {
namespace {

// Checks what Animation::Check accepts, the exact text of its errors, and the JSON form of an
// animation. The starting point is a small valid animation of two rows by three columns with three
// colours, whose frames hold one line per row, with "." for a dark key and a digit for a colour
// counted from 1. Table rows damage or stretch one property of a fresh copy, so the reported error
// belongs to that change.
Animation valid() {
  Animation a;
  a.ID = "wave";
  a.Name = "Wave";
  a.Colours = {"#ff0000", "#00ff00", "#0000ff"};
  a.FPS = 10;
  a.Rows = 2;
  a.Cols = 3;
  a.Frames = {"1.2\n.3.", "...\n123"};
  return a;
}

TEST(AnimationCheck, EdgeCases) {
  struct Case {
    std::string name;
    // std::function rather than a function pointer, because some rows capture the helpers below.
    std::function<void(Animation&)> change;
    std::string want;  // "" when valid
  };
  // Two bytes in UTF-8. The limit of 60 on names counts bytes: 30 of these make 60 and pass, 31
  // make 62 and fail.
  const std::string twoByte = "é";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Rows of a frame are checked one after another, length first and then characters, so in
  // "x..\n...." the "x" is reported before the second row's wrong length. "é." passes the length
  // check as three bytes, and the message then shows the whole character. A line feed at the end
  // of a frame opens another, empty row. Messages count frames from 1, so Frames[1] is frame 2.
  const Case cases[] = {
      {"valid", [](Animation&) {}, ""},
      {"id of one character", [](Animation& a) { a.ID = "a"; }, ""},
      {"id of 48 characters", [&](Animation& a) { a.ID = std::string(48, 'a'); }, ""},
      {"id of 49 characters", [&](Animation& a) { a.ID = std::string(49, 'a'); },
       "scene id \"" + std::string(49, 'a') + "\": lowercase letters, digits and dashes"},
      {"id beginning with a dash", [](Animation& a) { a.ID = "-a"; },
       "scene id \"-a\": lowercase letters, digits and dashes"},
      {"id with a capital", [](Animation& a) { a.ID = "Wave"; },
       "scene id \"Wave\": lowercase letters, digits and dashes"},
      {"id with a line feed at the end", [](Animation& a) { a.ID = "wave\n"; },
       "scene id \"wave\\n\": lowercase letters, digits and dashes"},
      {"name of 60 letters", [](Animation& a) { a.Name = std::string(60, 'n'); }, ""},
      {"name of 30 two-byte characters", [&](Animation& a) { a.Name = repeat(twoByte, 30); }, ""},
      {"name of 31 two-byte characters", [&](Animation& a) { a.Name = repeat(twoByte, 31); },
       "a scene needs a name of 1 to 60 characters"},
      {"name of blanks", [](Animation& a) { a.Name = " \t "; }, "a scene needs a name of 1 to 60 characters"},
      {"nine colours", [](Animation& a) { a.Colours.assign(9, "#010203"); }, ""},
      {"ten colours", [](Animation& a) { a.Colours.assign(10, "#010203"); }, "Wave: 1 to 9 colours"},
      {"no colours", [](Animation& a) { a.Colours.clear(); }, "Wave: 1 to 9 colours"},
      {"fps 20", [](Animation& a) { a.FPS = 20; }, ""},
      {"fps 21", [](Animation& a) { a.FPS = 21; }, "Wave: 1 to 20 frames a second"},
      {"fps 0", [](Animation& a) { a.FPS = 0; }, "Wave: 1 to 20 frames a second"},
      {"16 by 32",
       [](Animation& a) {
         // Both sides of the grid at their largest allowed size. The frames have to be replaced as
         // well, since the old ones would no longer fit the grid.
         a.Rows = 16;
         a.Cols = 32;
         std::string line(32, '.');
         std::string frame = line;
         // Starts at 1 because the frame already holds its first line; the line feed goes before
         // each further line, so none is left at the end.
         for (int i = 1; i < 16; ++i) frame += "\n" + line;
         a.Frames = {frame};
       },
       ""},
      {"33 columns", [](Animation& a) { a.Cols = 33; }, "Wave: a grid of at most 16 rows and 32 columns"},
      {"no frames", [](Animation& a) { a.Frames.clear(); }, "Wave: 1 to 120 frames"},
      {"121 frames", [](Animation& a) { a.Frames.assign(121, "...\n..."); }, "Wave: 1 to 120 frames"},
      {"bad colour", [](Animation& a) { a.Colours[1] = "red"; }, "Wave: colour \"red\", want #rrggbb"},
      {"frame ending in a line feed", [](Animation& a) { a.Frames[1] = "...\n...\n"; },
       "Wave: frame 2 has 3 rows, want 2"},
      {"short row", [](Animation& a) { a.Frames[0] = "1.\n..."; },
       "Wave: frame 1 has a row of 2 keys, want 3"},
      {"digit past the colours", [](Animation& a) { a.Frames[0] = "1.4\n..."; },
       "Wave: frame 1 has '4': want . or 1 to 3"},
      {"zero", [](Animation& a) { a.Frames[1] = "...\n0.."; }, "Wave: frame 2 has '0': want . or 1 to 3"},
      {"length checked before characters", [](Animation& a) { a.Frames[0] = "x..\n...."; },
       "Wave: frame 1 has 'x': want . or 1 to 3"},
      {"next line's length after this line's characters", [](Animation& a) { a.Frames[0] = "..x\n...."; },
       "Wave: frame 1 has 'x': want . or 1 to 3"},
      {"multi-byte character counted in bytes", [](Animation& a) { a.Frames[0] = "é.\n..."; },
       "Wave: frame 1 has 'é': want . or 1 to 3"},
  };
  for (const auto& c : cases) {
    Animation a = valid();
    c.change(a);
    auto st = a.Check();
    // An empty text stands for a valid animation; otherwise the message must agree to the letter.
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
    } else {
      // Stops the test when Check passes, as there is then no error to read.
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.want) << c.name;
    }
  }
}

TEST(AnimationJson, KeysAndOmittedFrom) {
  // From is empty here and leaves no key in the output, while smooth and bounce are written even
  // when false.
  Animation a = valid();
  EXPECT_EQ(json::Write(a),
            R"({"id":"wave","name":"Wave","colours":["#ff0000","#00ff00","#0000ff"],"fps":10,"smooth":false,)"
            R"("bounce":false,"rows":2,"cols":3,"frames":["1.2\n.3.","...\n123"]})");
  // With From set, the round trip shows that the field is both written and read back.
  a.From = "market-wave";
  Animation back;
  ASSERT_TRUE(json::Read(json::Write(a), back));
  EXPECT_EQ(back, a);
}

}  // namespace
}  // namespace glintry::ambient
