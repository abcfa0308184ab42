// Fuzzes what music players and cover hosts hand the window: a player's properties (the input's
// NUL-separated fields) become a track that writes to JSON and back unchanged, the pick among
// players is one of them, and cover bytes become a data URL only for an image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "media/covers.h"
#include "media/mpris.h"
#include "media/track.h"

using namespace glintry;

namespace {

struct Fields {
  std::string_view rest;
  std::string_view Raw() {
    size_t end = rest.find('\0');
    std::string_view f = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return f;
  }
  // The bus carries only valid UTF-8 (sd-bus refuses anything else): so do the texts here.
  std::string_view Next() {
    std::string_view f = Raw();
    return text::ValidUTF8(f) ? f : std::string_view();
  }
  int64_t Number() {
    std::string_view f = Raw();
    int64_t v = 0;
    if (!f.empty()) std::memcpy(&v, f.data(), std::min(f.size(), sizeof v));
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fields in{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::vector<media::Track> tracks;
  for (int player = 0; player < 3 && !in.rest.empty(); ++player) {
    media::Props p;
    p.PlaybackStatus = in.Next();
    p.Title = in.Next();
    for (std::string_view a = in.Next(); !a.empty(); a = in.Next()) p.AddArtist(a);
    p.Album = in.Next();
    p.ArtURL = in.Next();
    p.LengthUs = in.Number();
    p.PositionUs = in.Number();
    media::Track t;
    std::string bus(in.Next());
    t.Player = media::PlayerName(bus, in.Next());
    t.Bus = bus;
    media::Decode(p, t);
    if (t.Length < 0 || t.Position < 0) std::abort();
    // What the window is sent reads back as the same record (texts made valid UTF-8 on the way).
    const std::string sent = json::Write(t);
    media::Track back;
    if (!json::Read(sent, back) || json::Write(back) != sent) std::abort();
    tracks.push_back(std::move(t));
  }
  media::Picked picked = media::Pick(tracks, "Spotify");
  if (picked.Shown && picked.Shown->Title.empty()) std::abort();
  media::Status was{true, std::string(media::kWhere), picked.Shown, picked.Others};
  media::Status now = media::Advanced(was, 1.5);
  // Moving on never carries a position past the track's length.
  if (now.Shown && now.Shown->Length > 0 && was.Shown->Position <= was.Shown->Length &&
      now.Shown->Position > now.Shown->Length) {
    std::abort();
  }
  (void)media::Changed(was, now, 1.5);

  // What is left is a cover's bytes.
  std::string_view cover = in.rest;
  std::string url = media::DataURL(cover);
  std::string_view type = media::SniffImage(cover);
  if (url.empty() != (type.empty() || cover.size() > media::kMaxArt)) std::abort();
  if (!url.empty() && !url.starts_with("data:" + std::string(type) + ";base64,")) std::abort();
  return 0;
}
