// Cover fetching and sniffing. A file cover is opened without blocking and read only when it is a
// regular file: a FIFO or a device named by a player would otherwise hold the polling task forever.
#include "media/covers.h"

#include <sodium.h>

#include <array>
#include <cctype>

#include "base/posix.h"
#include "http/http.h"

namespace glintry::media {

namespace {

constexpr int kStatusOK = 200;

struct Pattern {
  std::string_view bytes;
  std::string_view mask;  // empty: every byte must match
  std::string_view type;
};

using namespace std::string_view_literals;

// The image type patterns of the MIME-sniffing rules, in their order.
constexpr std::array kImages = {
    Pattern{"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    Pattern{"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    Pattern{"BM"sv, {}, "image/bmp"},
    Pattern{"GIF87a"sv, {}, "image/gif"},
    Pattern{"GIF89a"sv, {}, "image/gif"},
    Pattern{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
            "image/webp"},
    Pattern{"\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
    Pattern{"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
};

bool matches(std::string_view bytes, const Pattern& p) {
  if (bytes.size() < p.bytes.size()) return false;
  for (size_t i = 0; i < p.bytes.size(); ++i) {
    auto mask = static_cast<unsigned char>(p.mask.empty() ? 0xFF : p.mask[i]);
    if ((static_cast<unsigned char>(bytes[i]) & mask) != static_cast<unsigned char>(p.bytes[i])) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scheme of an absolute address in lower case, and the rest after the colon; none when the
// address has no valid scheme.
std::optional<std::pair<std::string, std::string_view>> splitScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return std::pair{scheme, url.substr(colon + 1)};
}

// The path of a file address, percent-decoded; none when it is malformed or has no path.
std::optional<std::string> filePath(std::string_view rest) {
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);  // the host is ignored: the file is this computer's
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out.push_back(rest[i]);
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::string> fetchHTTP(const std::string& url, std::stop_token stop) {
  // The body is kept to one byte past the limit, so that DataURL can tell a cover that is too big.
  http::Request req{.url = url, .timeout = kArtTimeout, .maxBody = kMaxArt + 1, .decode = false};
  auto answer = http::Do(req, std::move(stop));
  if (!answer || answer->status != kStatusOK || answer->cut) return std::nullopt;
  return std::move(answer->body);
}

}  // namespace

std::string_view SniffImage(std::string_view bytes) {
  for (const auto& p : kImages) {
    if (matches(bytes, p)) return p.type;
  }
  return {};
}

std::string DataURL(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxArt) return {};
  std::string_view type = SniffImage(bytes);
  if (type.empty()) return {};
  const size_t encoded = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out = "data:" + std::string(type) + ";base64,";
  const size_t head = out.size();
  out.resize(head + encoded);
  sodium_bin2base64(out.data() + head, encoded, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> FetchArt(std::string_view url, std::stop_token stop) {
  auto split = splitScheme(url);
  if (!split) return std::nullopt;
  const auto& [scheme, rest] = *split;
  if (scheme == "file") {
    auto path = filePath(rest);
    if (!path) return std::nullopt;
    // One byte past the limit is kept, as over http, so that DataURL can tell a cover too big.
    auto bytes = posix::ReadFileUpTo(*path, kMaxArt + 1, posix::Streams::kRefuse, posix::Longer::kKeepHead);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  if (scheme == "http" || scheme == "https") return fetchHTTP(std::string(url), stop);
  return std::nullopt;
}

void Covers::Fill(std::optional<Track>& track, std::stop_token stop) {
  if (!track || track->ArtURL.empty()) return;
  std::lock_guard lock(mu_);
  if (url_ != track->ArtURL) {
    auto bytes = FetchArt(track->ArtURL, stop);
    url_ = track->ArtURL;
    data_ = bytes ? DataURL(*bytes) : std::string();
  }
  track->Art = data_;
}

}  // namespace glintry::media
