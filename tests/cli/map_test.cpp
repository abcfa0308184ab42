// The map command: key maps made from QMK definitions (each built-in board's included), saved for
// the connected keyboard, and the map in use printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/frame.h"
#include "support/control_server.h"
#include "support/env.h"
#include "support/files.h"

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;
using testing::ControlServer;
using testing::ReadFile;

const fs::path kDefinitions = "../qmk/testdata/keyboards";
const fs::path kMaps = "../../data/maps/qmk";

struct Outcome {
  int code = 0;
  std::string out, err;
};

class Map : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ControlServer::Start((dir_ / "glintry-pro.sock").string());
    ASSERT_NE(server_, nullptr);
  }

  Outcome run(const std::vector<std::string>& args) {
    Out out, err;
    Console console{out, err};
    Outcome o;
    o.code = Main(console, args);
    o.out = out.str();
    o.err = err.str();
    return o;
  }

  testing::TempFolder dir_{"glintry-map"};
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  std::unique_ptr<ControlServer> server_;
};

// Objects merge key by key; any other value replaces what was there.
void merge(nlohmann::json& into, const nlohmann::json& from) {
  if (into.is_object() && from.is_object()) {
    for (auto it = from.begin(); it != from.end(); ++it) merge(into[it.key()], *it);
    return;
  }
  into = from;
}

// A board's whole definition as QMK builds it: its files from the top folder down to the leaf.
std::string definition(const std::string& board, const std::vector<fs::path>& extra) {
  std::vector<fs::path> files;
  fs::path dir = kDefinitions;
  for (const auto& part : fs::path(board)) {
    dir /= part;
    for (const char* name : {"info.json", "keyboard.json"}) {
      if (fs::exists(dir / name)) files.push_back(dir / name);
    }
  }
  if (fs::exists(dir / "rgb_matrix.json")) files.push_back(dir / "rgb_matrix.json");
  files.insert(files.end(), extra.begin(), extra.end());
  nlohmann::json merged = nlohmann::json::object();
  for (const auto& f : files) {
    // One definition carries // comments after its LED entries.
    merge(merged, nlohmann::json::parse(ReadFile(f), nullptr, true, true));
  }
  return merged.dump(2);
}

// The rows of a map text, without its comment lines.
std::string rows(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.starts_with("#")) out += line + "\n";
  }
  return out;
}

TEST_F(Map, GenOfEveryBuiltInBoardGivesItsBuiltInMap) {
  // The kyria's parent definition is an old one, without matrix positions in its "LAYOUT" and
  // without the split flag: the board's map names its layout and adds the flag.
  struct Exception {
    std::string layout;
    fs::path extra;
  };
  const std::map<std::string, Exception> exceptions = {
      {"kyria", {"LAYOUT_split_3x6_5", "../../tools/mkboards/overlays/kyria_split.json"}}};
  auto boards = nlohmann::json::parse(ReadFile(kMaps / "boards.json"));
  ASSERT_EQ(boards.size(), 21u);
  for (const auto& b : boards) {
    const std::string id = b["id"], qmk = b["qmk"];
    std::vector<std::string> args{"map", "gen"};
    std::vector<fs::path> extra;
    if (auto it = exceptions.find(id); it != exceptions.end()) {
      args.insert(args.end(), {"-layout", it->second.layout});
      extra.push_back(it->second.extra);
    }
    fs::path file = dir_ / (id + ".json");
    testing::WriteFile(file, definition(qmk, extra));
    args.push_back(file.string());
    auto o = run(args);
    EXPECT_EQ(o.code, 0) << id << ": " << o.err;
    EXPECT_EQ(o.err, "") << id;
    EXPECT_EQ(rows(o.out), rows(ReadFile(kMaps / (id + ".txt")))) << id;
  }
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{}) << "gen alone asks nothing of the app";
}

TEST_F(Map, GenPrintsTheHeaderAndSavesWhenAsked) {
  const fs::path file = kDefinitions / "zsa/voyager/keyboard.json";
  const std::string grid =
      " 0  1  2  3  4  5 | 26 27 28 29 30 31\n"
      " 6  7  8  9 10 11 | 32 33 34 35 36 37\n"
      "12 13 14 15 16 17 | 38 39 40 41 42 43\n"
      "18 19 20 21 22 23 | 44 45 46 47 48 49\n";
  auto plain = run({"map", "gen", file.string()});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "# Voyager: each key's LED, rows top to bottom; from QMK's " + file.string() + "\n" + grid);

  auto saved = run({"map", "-save", "gen", file.string()});
  EXPECT_EQ(saved.code, 0) << saved.err;
  EXPECT_EQ(saved.out, plain.out);
  EXPECT_EQ(
      saved.err,
      "saved for the connected keyboard; glintry-pro map forget goes back to the one found automatically\n");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0],
            R"({"cmd":"map-save","args":[[0,1,2,3,4,5,26,27,28,29,30,31],[6,7,8,9,10,11,32,33,34,35,36,37],)"
            R"([12,13,14,15,16,17,38,39,40,41,42,43],[18,19,20,21,22,23,44,45,46,47,48,49]]})");

  // The app refusing the map prints nothing and fails with its message.
  server_->Push(R"({"error":"no keyboard connected"})");
  auto refused = run({"map", "gen", file.string(), "-save"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "glintry-pro: no keyboard connected\n");
}

TEST_F(Map, GenFailures) {
  testing::WriteFile(dir_ / "parentless.json", R"({"keyboard_name":"Leaf","rgb_matrix":{"layout":[]}})");
  testing::WriteFile(dir_ / "broken.json", "{");
  const fs::path voyager = kDefinitions / "zsa/voyager/keyboard.json";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"map", "gen"},
       "glintry-pro: map gen KEYBOARD: a keyboard.json, or a path in qmk_firmware/keyboards such as "
       "crkbd/rev1\n"},
      {{"map", "gen", "a", "b"},
       "glintry-pro: map gen KEYBOARD: a keyboard.json, or a path in qmk_firmware/keyboards such as "
       "crkbd/rev1\n"},
      // Named like a local file: never fetched.
      {{"map", "gen", "./nosuch/keyboard.json"},
       "glintry-pro: open ./nosuch/keyboard.json: no such file or directory\n"},
      {{"map", "gen", "nosuch.json"}, "glintry-pro: open nosuch.json: no such file or directory\n"},
      {{"map", "gen", (dir_ / "parentless.json").string()},
       "glintry-pro: " + (dir_ / "parentless.json").string() +
           " has no layouts (it may inherit them from a parent info.json)\n"},
      {{"map", "gen", (dir_ / "broken.json").string()},
       "glintry-pro: " + (dir_ / "broken.json").string() +
           ": line 1, column 2: json: unexpected end of JSON input\n"},
      // A device that never ends is held to the limit of a downloaded definition.
      {{"map", "gen", "/dev/zero"}, "glintry-pro: read /dev/zero: larger than 4 MiB\n"},
      {{"map", "gen", voyager.string(), "-layout", "LAYOUT_ortho"},
       "glintry-pro: Voyager has no layout \"LAYOUT_ortho\"\n"},
      {{"map", "gen", dir_.path().string()},
       "glintry-pro: read " + dir_.path().string() + ": is a directory\n"},
      // Not a file, and not a path that may go into an address.
      {{"map", "gen", "crkbd rev1"},
       "glintry-pro: crkbd rev1 is not a file, nor a QMK keyboard path (letters, digits, _, - and /)\n"},
      {{"map", "gen", "crkbd/../../etc"},
       "glintry-pro: crkbd/../../etc is not a file, nor a QMK keyboard path (letters, digits, _, - and /)\n"},
      {{"map", "gen", "crkbd/rev1?x=1"},
       "glintry-pro: crkbd/rev1?x=1 is not a file, nor a QMK keyboard path (letters, digits, _, - and /)\n"},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 1) << c.args.back();
    EXPECT_EQ(o.out, "") << c.args.back();
    EXPECT_EQ(o.err, c.err) << c.args.back();
  }
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{});
}

TEST_F(Map, GenReadsAPipeUpToTheLimitOfADownload) {
  // A pipe is read as the user feeds it: a whole definition makes a map, endless text is cut off.
  const fs::path voyager = kDefinitions / "zsa/voyager/keyboard.json";
  struct Case {
    const char* what;
    std::function<void(int)> feed;  // writes into the pipe's open end
    int code;
    std::string errStart;
  };
  const std::string definition = ReadFile(voyager);
  const Case cases[] = {
      {"a definition", [&](int fd) { (void)!::write(fd, definition.data(), definition.size()); }, 0, ""},
      {"endless text",
       [](int fd) {
         const std::string chunk(64 * 1024, ' ');
         while (::write(fd, chunk.data(), chunk.size()) > 0) {
         }
       },
       1, "glintry-pro: read "},
  };
  // The reader's close ends the endless writer with EPIPE rather than a signal.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path fifo = dir_ / "definition";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::jthread writer([&] {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      c.feed(fd);
      ::close(fd);
    });
    auto o = run({"map", "gen", fifo.string()});
    writer.join();
    EXPECT_EQ(o.code, c.code) << o.err;
    EXPECT_TRUE(o.err.starts_with(c.errStart)) << o.err;
    if (c.code != 0) {
      EXPECT_EQ(o.err, "glintry-pro: read " + fifo.string() + ": larger than 4 MiB\n");
    } else {
      EXPECT_NE(o.out.find("Voyager"), std::string::npos) << o.out;
    }
  }
  ASSERT_EQ(::sigaction(SIGPIPE, &old, nullptr), 0);
}

// A definition's name is outside text: it reaches the terminal as one line without the escape
// sequences it holds (clear screen, window title), and a line break in it can't add a row to the map.
TEST_F(Map, GenPrintsTheDefinitionsNameWithoutControlCharacters) {
  auto def = nlohmann::json::parse(ReadFile(kDefinitions / "zsa/voyager/keyboard.json"));
  def["keyboard_name"] =
      "Voy\x1b[2J\x1b]0;pwned\x07"
      "ager\n 9  9\t\xc2\x9b";
  const fs::path file = dir_ / "hostile.json";
  testing::WriteFile(file, def.dump());
  auto o = run({"map", "gen", file.string()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "# Voy[2J]0;pwnedager 9  9: each key's LED, rows top to bottom; from QMK's " +
                       file.string() +
                       "\n"
                       " 0  1  2  3  4  5 | 26 27 28 29 30 31\n"
                       " 6  7  8  9 10 11 | 32 33 34 35 36 37\n"
                       "12 13 14 15 16 17 | 38 39 40 41 42 43\n"
                       "18 19 20 21 22 23 | 44 45 46 47 48 49\n");

  auto missing = run({"map", "gen", file.string(), "-layout", "LAYOUT_x"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "glintry-pro: Voy[2J]0;pwnedager 9  9 has no layout \"LAYOUT_x\"\n");

  // The map in use, named by the app, is printed the same way.
  server_->Push(R"({"data":{"name":"Cor\u001b[2Jne\n 7","rows":1,"cols":2,"leds":[1,2]}})");
  auto shown = run({"map"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, "# Cor[2Jne 7: each key's LED, rows top to bottom; - for no key\n 1  2\n");
}

TEST_F(Map, PrintsTheMapInUseAndForgets) {
  server_->Push(
      R"({"data":{"name":"Corne","rows":2,"cols":3,"leds":[-1,1,2,10,11,12],)"
      R"("off":[{"led":6,"row":1,"col":0,"thumb":true},{"led":7,"row":1,"col":2,"thumb":true},{"led":40,"row":0,"col":0}]}})");
  auto shown = run({"map"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "# Corne: each key's LED, rows top to bottom; - for no key\n"
            " -  1  2\n"
            "10 11 12\n"
            "# thumbs, left out of the map but lit with all and thumbs: 6 7\n"
            "# also left out, but lit with all: 40\n");
  auto forgot = run({"map", "forget"});
  EXPECT_EQ(forgot.code, 0) << forgot.err;
  EXPECT_EQ(forgot.out, "");
  EXPECT_EQ(server_->Requests(),
            (std::vector<std::string>{R"({"cmd":"layout"})", R"({"cmd":"map-forget"})"}));
}

}  // namespace
}  // namespace glintry::cli
