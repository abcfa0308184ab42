// libcurl under the relay's requests: one easy handle in a multi handle, so that a stop can wake
// the wait at once instead of at the next progress tick.
#include "relay/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/format.h"

namespace glintry::relay {
namespace {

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
  std::string* body;
  size_t max;
  bool full = false;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = sink->max - sink->body->size();
  sink->body->append(data, std::min(room, len));
  if (len > room) {
    sink->full = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  return len;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string_view ReasonPhrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string HttpAnswer::StatusLine() const {
  std::string_view reason = ReasonPhrase(status);
  if (reason.empty()) return Sprintf("%d", status);
  return Sprintf("%d %s", status, reason);
}

Result<HttpAnswer> Send(const HttpRequest& req, std::stop_token stop) {
  globalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Fail(Error("out of memory"));

  HttpAnswer answer;
  Sink sink{&answer.body, req.maxBody};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& h : req.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return Fail(Error("out of memory"));
    (void)headers.release();
    headers.reset(next);
  }
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.caFile.c_str());
  if (req.method == "POST" || req.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
  }
  if (req.method != "GET" && req.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());

  curl_multi_add_handle(multi.get(), c);
  CURLcode done = CURLE_OK;
  bool finished = false;
  {
    std::stop_callback wake(stop, [&] { curl_multi_wakeup(multi.get()); });
    while (!finished) {
      if (stop.stop_requested()) break;
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
        curl_multi_remove_handle(multi.get(), c);
        return Fail(Error(curl_multi_strerror(mc)));
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = msg->data.result;
          finished = true;
        }
      }
      if (!finished) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
  curl_multi_remove_handle(multi.get(), c);
  if (!finished) return Fail(Error("request cancelled"));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (done != CURLE_OK && !(done == CURLE_WRITE_ERROR && sink.full)) {
    std::string why = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(done);
    return Fail(Error(why));
  }
  return answer;
}

}  // namespace glintry::relay
