// Settings import from pasted text and from files on disk.
#include "app/import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/json.h"
#include "settings/import.h"

namespace glintry::app {
namespace {

namespace fs = std::filesystem;

// Every test in this group imports over these settings, so a whole-struct comparison also catches
// an import that resets a field its text never mentioned. Each call builds a fresh value, which
// lets a test change one copy into its expected result without touching the copy it passed in.
settings::Settings current() {
  settings::Settings s = settings::Default();
  s.Equaliser.Device = "Mic";
  s.Equaliser.Keyboard = "openrgb";
  return s;
}

// A success turns into "<ok>" rather than touching error(), so this can be compared with an
// expected error text and simply mismatch when the import unexpectedly works.
std::string message(const Result<Imported>& r) { return r ? std::string("<ok>") : r.error().Message(); }

// A temporary folder removed with the test.
class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and not
    // a literal.
    std::string pattern = (fs::temp_directory_path() / "glintry-import-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  // Binary mode keeps line ends and NUL bytes as given. The stream is a temporary that closes at
  // the end of its statement, so the content is on disk before the path is handed back.
  fs::path Write(const std::string& name, const std::string& content) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ImportData, ReadsEachFormOverTheSettingsInForce) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(settings::Settings&)> want;  // applied to current()
    // No notes is an absent list here, not an empty one; the comparison below tells the two apart.
    std::optional<std::vector<std::string>> notes;
  };
  const Case cases[] = {
      {"export",
       R"({"version": 1, "equaliser": {"brightness": 40, "device": "Elsewhere", "colours": ["#ff0000"]}})",
       [](settings::Settings& s) {
         // The export also names the device "Elsewhere", yet only brightness and colours are
         // expected to change: Device must stay "Mic".
         s.Equaliser.Brightness = 40;
         s.Equaliser.Colours = {"#ff0000"};
       },
       std::nullopt},
      {"link", "https://example.com/share?brightness=55&fps=30",
       [](settings::Settings& s) {
         s.Equaliser.Brightness = 55;
         s.Equaliser.FPS = 30;
       },
       std::nullopt},
      {"lines with notes", "\xEF\xBB\xBF  brightness = 70\nsource = pulse\nwobble = 3\n",
       [](settings::Settings& s) { s.Equaliser.Brightness = 70; },
       std::vector<std::string>{"Left out the audio source: the app hears your computer's output itself.",
                                "Left out \"wobble\", which glintry Pro doesn't know."}},
      {"lines without notes", "peaks = false", [](settings::Settings& s) { s.Equaliser.Peaks = false; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = importData(c.text, "pasted settings", current());
    ASSERT_TRUE(got) << message(got);
    settings::Settings want = current();
    c.want(want);
    EXPECT_EQ(got->Settings, want);
    EXPECT_EQ(got->Notes, c.notes);
    EXPECT_EQ(got->From, "pasted settings");
    EXPECT_TRUE(got->Settings.Check());
  }
}

TEST(ImportData, RefusesWithTheSourceInFront) {
  struct Case {
    const char* what;
    std::string text;
    std::string from;
    // Empty means the expected message is worked out in the loop instead of written here.
    std::string error;
  };
  // The explicit lengths 17 and 15 count the embedded NUL. Built from the bare literal, each
  // string would end before it and the case would test ordinary text.
  const Case cases[] = {
      {"NUL byte anywhere", std::string("brightness = 40\n\0", 17), "odd.txt",
       "odd.txt isn't a settings file"},
      {"NUL byte in JSON", std::string("{\"version\":1,\0}", 15), "pasted settings",
       "pasted settings isn't a settings file"},
      {"not a form", "just some words", "pasted settings",
       "pasted settings: line 1: want name = value, got \"just some words\""},
      {"failing check", "brightness = 500", "pasted settings", ""},
      {"newer file", R"({"version": 2, "equaliser": {}})", "from.json",
       "from.json: written by a newer glintry Pro (format 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = importData(c.text, c.from, current());
    ASSERT_FALSE(got);
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      // The settings check's own message follows the source unchanged.
      auto direct = settings::Import(c.text, current());
      ASSERT_FALSE(direct);
      EXPECT_EQ(got.error().Message(), c.from + ": " + direct.error().Message());
    }
  }
}

TEST(ImportData, TextEqualToTheSettingsInForceGivesThemBack) {
  settings::Settings s = current();
  s.Equaliser.Brightness = 33;
  s.Equaliser.Gain = 1.25;
  // Writing and reading back must lose nothing, including the fractional gain of 1.25.
  auto got = importData(json::Write(s, /*indent=*/true), "pasted settings", s);
  ASSERT_TRUE(got) << message(got);
  EXPECT_EQ(got->Settings, s);
}

TEST(ImportData, WritesItsKeysInOrderWithNullNotes) {
  auto got = importData(R"({"version":1,"equaliser":{"brightness":40}})", "pasted settings", current());
  ASSERT_TRUE(got) << message(got);
  std::string text = json::Write(*got);
  // Checking just the start and the end pins the key order without repeating each settings field
  // in between.
  EXPECT_TRUE(text.starts_with("{\"settings\":{\"version\":1,")) << text;
  EXPECT_TRUE(text.ends_with(",\"notes\":null,\"from\":\"pasted settings\"}")) << text;

  got->Notes = std::vector<std::string>{"a"};
  EXPECT_TRUE(json::Write(*got).ends_with(",\"notes\":[\"a\"],\"from\":\"pasted settings\"}"));
}

TEST(ImportPath, ReadsOnlyTheFirst64KiB) {
  Folder dir;
  // Valid lines filling the limit exactly, then a line no form accepts.
  std::string head = "brightness = 45\n";
  while (head.size() + 2 <= kImportLimit) head += "#\n";
  // The first line is 16 bytes and each "#\n" adds 2, so at most one byte is still open here. For
  // 65,536 bytes the loop lands exactly on the limit and this appends nothing.
  head.append(kImportLimit - head.size(), '\n');
  ASSERT_EQ(head.size(), kImportLimit);
  // The extra line would be refused if it were read, so success shows that reading stopped at the
  // limit.
  auto fits = importPath(dir.Write("long.txt", head + "not a setting at all\n"), current());
  ASSERT_TRUE(fits) << message(fits);
  EXPECT_EQ(fits->Settings.Equaliser.Brightness, 45);
  EXPECT_EQ(fits->From, "long.txt");

  // A JSON text of 100,000 bytes cut at the limit no longer decodes, and the error names the file.
  std::string big = R"({"version": 1, "equaliser": {"brightness": 40}, "pad": ")";
  // The 2 bytes held back are for the closing quote and brace, which bring the total to exactly
  // 100,000.
  big += std::string(100000 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), 100000u);
  // The uncut text imports, so the failure below can come only from the cut.
  ASSERT_TRUE(settings::Import(big, current()));
  auto cut = importPath(dir.Write("big.json", big), current());
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Message().starts_with("big.json: not a glintry Pro settings file: json: "))
      << cut.error().Message();
}

TEST(ImportPath, FailsWithTheFileNamed) {
  Folder dir;
  // The length 16 keeps the three NUL bytes after the 8-byte signature. The expected refusal is
  // the one that pasted text with a NUL gets.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  fs::create_directory(dir.Path() / "folder");
  struct Case {
    const char* what;
    fs::path path;
    std::string error;
  };
  // A refused content is reported under the bare file name, while a failed open or read gives the
  // full path and the system's reason.
  const Case cases[] = {
      {"image", dir.Write("picture.png", png), "picture.png isn't a settings file"},
      {"missing", dir.Path() / "gone.json",
       "open " + (dir.Path() / "gone.json").string() + ": no such file or directory"},
      {"folder", dir.Path() / "folder", "read " + (dir.Path() / "folder").string() + ": is a directory"},
      {"empty file", dir.Write("empty.txt", ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = importPath(c.path, current());
    // An empty error stands for success in this table: an empty file changes nothing and gives
    // back the settings in force.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << message(got);
      EXPECT_EQ(got->Settings, current());
      EXPECT_EQ(got->From, "empty.txt");
    } else {
      EXPECT_EQ(message(got), c.error);
    }
  }
}

}  // namespace
}  // namespace glintry::app
