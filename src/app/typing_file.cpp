// typing.json: today's key presses per LED, kept across restarts beside settings.json.
#include <cerrno>
#include <filesystem>
#include <map>

#include "app/app.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/posix.h"

namespace glintry::app {

namespace {

constexpr mode_t kTypingMode = 0600;
constexpr mode_t kFolderMode = 0755;
// Far above a day of counts for every LED; a larger file is not ours.
constexpr size_t kMaxTypingFile = size_t{8} << 20;

// The file's content: the local day and the presses per LED of that day.
struct TypingCounts {
  std::string Day{};
  std::map<int64_t, int64_t> Counts{};
};

constexpr auto JsonFields(std::type_identity<TypingCounts>) {
  return std::tuple{json::F("day", &TypingCounts::Day), json::F("counts", &TypingCounts::Counts)};
}

}  // namespace

std::string App::typingPath() const {
  if (saved_.Path().empty()) return "";
  return (std::filesystem::path(saved_.Path()).parent_path() / "typing.json").string();
}

void App::loadTyping() {
  const std::string path = typingPath();
  if (path.empty() || !eng_) return;
  auto data = posix::ReadFileUpTo(path, kMaxTypingFile);
  if (!data && data.error().Code() == ENOENT) return;
  TypingCounts file;
  if (!data || !json::Read(*data, file)) {
    // The counts are not worth a message of their own, but the file is the user's: the next save
    // would replace it.
    keepBroken("typing counts file", path, kMaxTypingFile);
    return;
  }
  eng_->SetTypingCounts(std::move(file.Day), std::move(file.Counts));
}

void App::saveTyping() {
  if (!eng_) return;
  const std::string path = typingPath();
  if (path.empty()) return;
  engine::TypingStatus t = eng_->Typing();
  // An empty day never overwrites the file.
  if (t.Today == 0) return;
  std::string data = json::Write(TypingCounts{std::move(t.Day), std::move(t.Counts)});
  if (auto st = WriteFileAtomic(path, data, kTypingMode, kFolderMode); !st) {
    log::Printf("saving typing counts: %v", st.error());
  }
}

}  // namespace glintry::app
