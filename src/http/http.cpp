// libcurl under every request: one easy handle in a multi handle, so that a stop wakes the wait at
// once instead of at the next progress tick.
#include "http/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/format.h"

namespace glintry::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr int kPollMillis = 1000;  // the longest wait between looks at the transfer; a stop wakes it

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  Response* answer;
  size_t max;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = sink->max - sink->answer->body.size();
  sink->answer->body.append(data, std::min(room, len));
  if (len > room) {
    sink->answer->cut = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  return len;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Keeps the header lines of the latest answer: a redirect or an interim answer starts a new set.
size_t readHeader(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "Get", "Post": how the failed request is named in front of its address.
std::string opName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

Error failure(const Request& req, std::string why) {
  return Error(Sprintf("%s %q: %s", opName(req.method), req.url, why));
}

}  // namespace

const Error& ErrTimeout() {
  static const Error e = Error::Sentinel("timeout");
  return e;
}

const Error& ErrCanceled() {
  static const Error e = Error::Sentinel("context canceled");
  return e;
}

Result<Response> Do(const Request& req, std::stop_token stop) {
  globalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Fail(Error("out of memory"));

  Response answer;
  Sink sink{&answer, req.maxBody};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  bool expectGiven = false;
  for (const auto& [name, value] : req.headers) {
    if (!addHeader(name + ": " + value)) return Fail(Error("out of memory"));
    expectGiven = expectGiven || FindHeader({{name, value}}, "Expect").has_value();
  }
  // Without this curl holds a larger body back for a second, waiting for "100 Continue".
  if (!expectGiven && !addHeader("Expect:")) return Fail(Error("out of memory"));

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every coding curl decodes; the cap sees decoded bytes
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.caFile.c_str());
  if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || !req.body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  if (stop.stop_requested())
    return Fail(Error::Wrap(failure(req, ErrCanceled().Message()).Message(), ErrCanceled()));
  curl_multi_add_handle(multi.get(), c);
  CURLcode done = CURLE_OK;
  bool finished = false;
  {
    std::stop_callback wake(stop, [&] { curl_multi_wakeup(multi.get()); });
    while (!finished && !stop.stop_requested()) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
        curl_multi_remove_handle(multi.get(), c);
        return Fail(failure(req, curl_multi_strerror(mc)));
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = msg->data.result;
          finished = true;
        }
      }
      if (!finished) curl_multi_poll(multi.get(), nullptr, 0, kPollMillis, nullptr);
    }
  }
  curl_multi_remove_handle(multi.get(), c);
  if (!finished) return Fail(Error::Wrap(failure(req, ErrCanceled().Message()).Message(), ErrCanceled()));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  if (done == CURLE_WRITE_ERROR && answer.cut) return answer;
  if (done != CURLE_OK) {
    std::string why = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(done);
    Error e = failure(req, why);
    if (done == CURLE_OPERATION_TIMEDOUT) return Fail(Error::Wrap(e.Message(), ErrTimeout()));
    return Fail(e);
  }
  return answer;
}

}  // namespace glintry::http
