// Choosing the ZSA interface among enumerated HID devices, the board's name, and open failures.
#include "zsa/usb.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "fake_stream.h"
#include "zsa/board.h"

namespace glintry::zsa {
namespace {

// Checks the way from a list of HID interfaces to a paired board in stages: Choose picks an
// interface, BoardName shortens its product string, OpenFailure words the error, and OpenWith goes
// from the list to the board. FakeHid takes the HID library's place and hands out streams that
// share one Script, so a test sets answers or failures before OpenWith and can still inspect the
// stream afterwards. Most messages are compared whole, so new wording in the code needs the same
// change here. The last test calls the real Open and depends on the machine.
TEST(ZSAChoose, TakesTheFirstRawHIDInterfaceOfZSA) {
  const HidInfo keyboard{"/dev/hidraw0", 0x3297, 0x1977, 0x0001, 0x06, "Voyager"};
  const HidInfo consumer{"/dev/hidraw1", 0x3297, 0x1977, 0x000C, 0x01, "Voyager"};
  const HidInfo raw{"/dev/hidraw2", 0x3297, 0x1977, 0xFF60, 0x61, "Voyager"};
  const HidInfo raw2{"/dev/hidraw5", 0x3297, 0x1969, 0xFF60, 0x61, "ZSA Technology Labs Moonlander Mark I"};
  // Usage page and usage equal those of `raw`, so the vendor id has to rule this one out.
  const HidInfo otherVendor{"/dev/hidraw3", 0x4653, 0x0001, 0xFF60, 0x61, "Other raw HID"};
  // Apart from its path this differs from `raw` in the usage alone, 0x62 against 0x61, so matching
  // vendor and usage page is not enough.
  const HidInfo otherUsage{"/dev/hidraw4", 0x3297, 0x1977, 0xFF60, 0x62, "Voyager"};
  struct Case {
    std::vector<HidInfo> devices;
    const char* want;  // the chosen path, or null
  };
  // With raw2 ahead of raw the answer is /dev/hidraw5, and with raw first it is /dev/hidraw2: list
  // order decides, not the number in the path.
  const Case cases[] = {
      {{}, nullptr},
      {{keyboard, consumer}, nullptr},
      {{otherVendor, otherUsage}, nullptr},
      {{keyboard, consumer, raw}, "/dev/hidraw2"},
      {{otherVendor, raw2, raw}, "/dev/hidraw5"},
      {{raw, raw2}, "/dev/hidraw2"},
  };
  for (const auto& c : cases) {
    const HidInfo* got = Choose(c.devices);
    if (c.want == nullptr) {
      // The message is evaluated only when the check fails, which is when `got` isn't null, so a
      // passing case doesn't dereference the null pointer.
      EXPECT_EQ(got, nullptr) << got->path;
    } else {
      ASSERT_NE(got, nullptr) << c.want;
      EXPECT_EQ(got->path, c.want);
    }
  }
}

TEST(ZSABoardName, CutsTheMakerAndTrims) {
  // The maker is cut only at the start and in this exact case, with or without a blank after it. A
  // product that is the maker alone leaves an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"ZSA Technology Labs Moonlander Mark I", "Moonlander Mark I"},
      {"ZSA Technology Labs Voyager", "Voyager"},
      {"ZSA Technology LabsPlanck EZ", "Planck EZ"},
      {"  Voyager \t", "Voyager"},
      {"Voyager ZSA Technology Labs", "Voyager ZSA Technology Labs"},
      {"zsa technology labs Voyager", "zsa technology labs Voyager"},
      {"ZSA Technology Labs", ""},
      {"", ""},
  };
  for (auto [product, name] : cases) EXPECT_EQ(BoardName(product), name) << product;
}

TEST(ZSAOpenFailure, NamesTheUdevRuleWhenPermissionIsMissing) {
  for (int err : {EACCES, EPERM}) {
    Error e = OpenFailure("/dev/hidraw3", err,
                          "Failed to open a device with path '/dev/hidraw3': Permission denied");
    EXPECT_EQ(e.Message(),
              "no permission to use /dev/hidraw3: install ZSA's udev rule "
              "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"3297\", TAG+=\"uaccess\" in "
              "/etc/udev/rules.d/50-zsa.rules, then replug the keyboard");
  }
  // Other failures keep hidapi's words and don't send the user to the udev rule.
  Error busy =
      OpenFailure("/dev/hidraw3", ENODEV, "Failed to open a device with path '/dev/hidraw3': No such device");
  EXPECT_EQ(busy.Message(), "Failed to open a device with path '/dev/hidraw3': No such device");
  // Without hidapi's text the message falls back to the errno's own, and with errno 0 as well, to
  // one that names just the path.
  EXPECT_EQ(OpenFailure("/dev/hidraw3", ENODEV, "").Message(), "no such device");
  EXPECT_EQ(OpenFailure("/dev/hidraw3", 0, "").Message(), "can't open /dev/hidraw3");
  EXPECT_EQ(busy.Message().find("udev"), std::string::npos);
}

TEST(ZSAOpenFailure, AsksForAReplugWhenTheRuleIsInstalled) {
  const std::filesystem::path rule = "/usr/lib/udev/rules.d/70-glintry-pro-zsa.rules";
  for (int err : {EACCES, EPERM}) {
    Error e = OpenFailure("/dev/hidraw3", err, "Permission denied", rule);
    EXPECT_EQ(e.Message(),
              "no permission to use /dev/hidraw3 although /usr/lib/udev/rules.d/70-glintry-pro-zsa.rules is "
              "installed: replug the keyboard, logged in at the computer itself");
    EXPECT_TRUE(e.Is(ErrReplug));
  }
  // The same errno without a rule path isn't ErrReplug, because the advice is then to install the
  // rule first.
  EXPECT_FALSE(OpenFailure("/dev/hidraw3", EACCES, "").Is(ErrReplug));
  EXPECT_EQ(OpenFailure("/dev/hidraw3", ENODEV, "No such device", rule).Message(), "No such device");
}

TEST(ZSAUdevRule, TheInstalledRuleIsFound) {
  // The rule an install puts in place (data/linux) is the one the search recognises.
  const std::filesystem::path shipped = "../../data/linux";
  // The missing first folder must be passed over without an error. The second is relative, so the
  // test has to run two levels below the folder that holds data/.
  const std::vector<std::filesystem::path> folders{"/nonexistent-rules-folder", shipped};
  EXPECT_EQ(FindUdevRule(folders), shipped / "70-glintry-pro-zsa.rules");
}

// A HID library with scripted interfaces; opening a path listed in `refuse` fails with its errno.
class FakeHid final : public HidLayer {
 public:
  std::vector<HidInfo> devices;
  std::map<std::string, int> refuse;
  std::vector<std::string> opened;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();

  Result<std::vector<HidInfo>> Enumerate() override { return devices; }
  Result<std::unique_ptr<Stream>> OpenPath(const std::string& path) override {
    // Recorded before the refusal check, so `opened` lists failed attempts too.
    opened.push_back(path);
    if (auto it = refuse.find(path); it != refuse.end()) {
      return Fail(OpenFailure(path, it->second, ""));
    }
    return std::make_unique<testing::FakeStream>(script);
  }
};

TEST(ZSAOpenWith, OpensTheFirstRawInterfaceUnderItsBoardName) {
  FakeHid hid;
  hid.devices = {{"/dev/hidraw0", 0x3297, 0x1977, 0x0001, 0x06, "ZSA Technology Labs Voyager"},
                 {"/dev/hidraw1", 0x3297, 0x1977, 0xFF60, 0x61, "ZSA Technology Labs Voyager"},
                 {"/dev/hidraw2", 0x3297, 0x1969, 0xFF60, 0x61, "ZSA Technology Labs Moonlander Mark I"}};
  // Set before OpenWith, because the script queues its answer at the moment the version request is
  // written.
  hid.script->AnswerVersion(6);
  auto board = OpenWith(hid);
  ASSERT_TRUE(board) << board.error().Message();
  EXPECT_EQ((*board)->Name(), "Voyager");
  EXPECT_EQ((*board)->Protocol(), 6);
  EXPECT_EQ(hid.opened, std::vector<std::string>{"/dev/hidraw1"});
}

TEST(ZSAOpenWith, APermissionFailureNamesTheUdevRuleAndTriesNoOtherBoard) {
  FakeHid hid;
  hid.devices = {{"/dev/hidraw1", 0x3297, 0x1977, 0xFF60, 0x61, "ZSA Technology Labs Voyager"},
                 {"/dev/hidraw2", 0x3297, 0x1969, 0xFF60, 0x61, "ZSA Technology Labs Moonlander Mark I"}};
  hid.refuse["/dev/hidraw1"] = EACCES;
  auto board = OpenWith(hid);
  ASSERT_FALSE(board);
  // The prefix carries the full product string, not the name that BoardName would cut from it.
  EXPECT_EQ(board.error().Message(),
            "opening ZSA Technology Labs Voyager: no permission to use /dev/hidraw1: install ZSA's udev rule "
            "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"3297\", TAG+=\"uaccess\" in "
            "/etc/udev/rules.d/50-zsa.rules, then replug the keyboard");
  ASSERT_NE(board.error().Unwrap(), nullptr);
  EXPECT_EQ(hid.opened, std::vector<std::string>{"/dev/hidraw1"});
}

TEST(ZSAOpenWith, FailsWhenNoInterfaceMatchesOrPairingFails) {
  FakeHid none;
  none.devices = {{"/dev/hidraw0", 0x3297, 0x1977, 0x0001, 0x06, "ZSA Technology Labs Voyager"}};
  auto board = OpenWith(none);
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().Message(), "no ZSA keyboard found over USB");
  EXPECT_TRUE(none.opened.empty());

  FakeHid broken;
  broken.devices = {{"/dev/hidraw1", 0x3297, 0x1977, 0xFF60, 0x61, "Voyager"}};
  // With nothing written yet, 0 makes the very first write fail, so pairing can't begin.
  broken.script->FailWritesAfter(0, Error("write: no such device"));
  board = OpenWith(broken);
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().Message(), "write: no such device");
  // The test's share of the script outlives the stream, which shows that a failed pairing still
  // closes the device.
  EXPECT_TRUE(broken.script->Closed());
}

// Without a ZSA board attached (CI), Open reports that none was found.
TEST(ZSAOpen, ReportsWhenNoBoardIsAttached) {
  auto board = Open();
  if (board) GTEST_SKIP() << "a ZSA keyboard is attached: " << (*board)->Name();
  // This prefix means that a board was found but couldn't be opened, for instance for lack of
  // permission, so the machine can't show the case tested here.
  if (board.error().Message().starts_with("opening ")) GTEST_SKIP() << board.error().Message();
  EXPECT_EQ(board.error().Message(), "no ZSA keyboard found over USB");
}

}  // namespace
}  // namespace glintry::zsa
