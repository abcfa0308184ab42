// Cover images for the shown track: fetched once per address from a local file or over http(s),
// kept only when the bytes are an image, and handed to the window as a data URL.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "media/track.h"

namespace glintry::media {

// The largest cover accepted, in bytes.
inline constexpr size_t kMaxArt = 2 * 1024 * 1024;
// How long one cover fetch over the network may take.
inline constexpr auto kArtTimeout = std::chrono::seconds(5);

// The image type that the bytes' first bytes name ("image/png"), or "" when they name none.
std::string_view SniffImage(std::string_view bytes);
// "data:<type>;base64,<bytes>" for 1 to kMaxArt bytes of an image; "" otherwise.
std::string DataURL(std::string_view bytes);
// The bytes at a file, http or https address (at most kMaxArt + 1 of them), or none. A file is
// read only when it is a regular file; http(s) follows redirects to http(s) only and counts only
// an answer of status 200.
std::optional<std::string> FetchArt(std::string_view url, std::stop_token stop);

// A one-entry cache: the last address asked for and its data URL (empty when the fetch failed, so
// a failed cover is not fetched again until the address changes).
class Covers {
 public:
  // Puts the cover of the track's address into its Art; nothing without a track or an address.
  void Fill(std::optional<Track>& track, std::stop_token stop);

 private:
  std::mutex mu_;  // held across a fetch; guards the fields below
  std::optional<std::string> url_;
  std::string data_;
};

}  // namespace glintry::media
