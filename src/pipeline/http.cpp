// The program's one HTTP client over libcurl: global set-up, the User-Agent, the code host's
// address, status texts, and a GET that streams a 200 (or asked-for 206) body, tells a stall
// and can be cancelled at once.
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/fs.h"
#include "pipeline/fetch.h"
#include "build_config.h"

void CancelToken::cancel() {
  std::lock_guard lk(mu_);
  flag_.store(true, std::memory_order_release);
  if (waker_) waker_();
}

void CancelToken::setWaker(std::function<void()> w) {
  std::lock_guard lk(mu_);
  waker_ = std::move(w);
}

void httpInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::string userAgent() { return std::string("vesk-launcher/") + version; }

std::string codeHost() {
  auto h = getEnv("VESK_CODE_HOST");
  return h && !h->empty() ? *h : "https://github.com";
}

std::chrono::milliseconds stallTime() {
  // A test seam: the tests' stalls last well under a second.
  if (auto v = getEnv("VESK_STALL_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
    if (ec == std::errc() && end == v->data() + v->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(30);
}

Error rateLimitError(const HttpReply& r) {
  const int64_t allowed = r.rateLimit > 0 ? r.rateLimit : 60;
  std::string when = "an hour";
  if (r.rateReset > 0) {
    const std::tm tm = localTime(std::time_t(r.rateReset));
    char hhmm[16];
    std::strftime(hhmm, sizeof hhmm, "%H:%M", &tm);
    when = hhmm;
  }
  Error e = r.rateReset > 0
                ? errorf("The code host allows {} lookups an hour from this network; try again after {}", allowed, when)
                : errorf("The code host allows {} lookups an hour from this network; try again in an hour", allowed);
  e.kind = ErrKind::rateLimited;
  return e;
}

static const char* standardPhrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
  }
  return "";
}

// A server's own phrase is shown to the user; one that is long or holds control characters
// would bury the code in the message line, so the standard phrase stands in for it.
static bool plainPhrase(std::string_view p) {
  if (p.empty() || p.size() > 64) return false;
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string statusText(long code, std::string_view phrase) {
  std::string p(plainPhrase(phrase) ? phrase : std::string_view(standardPhrase(code)));
  return p.empty() ? fmt::format("{}", code) : fmt::format("{} {}", code, p);
}

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

using Clock = std::chrono::steady_clock;

// What the callbacks share with the transfer loop.
struct Transfer {
  CURL* easy = nullptr;
  HttpReply* reply = nullptr;
  const std::function<Status(std::string_view)>* body = nullptr;
  const HttpAsk* ask = nullptr;
  std::string phrase;         // reason phrase of the last status line seen
  bool location = false;      // the answer being read names a Location
  bool headDone = false;      // the final answer's head was handed on
  bool refused = false;       // the answer was neither 200 nor an asked-for 206: its body is not wanted
  std::optional<Error> sinkError;
  Clock::time_point lastByte = Clock::now();
};

bool wanted(const Transfer& t, long code) { return code == 200 || (code == 206 && t.ask->from > 0); }

int64_t headerNumber(std::string_view v) {
  int64_t n = -1;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() && n >= 0 ? n : -1;
}

// "Name: value" when the line's name is `name` (any case): its value, trimmed; else nullopt.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return std::nullopt;
  std::string_view v = line.substr(name.size() + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Every answer's head passes here, redirects and 1xx included; the last one wins. At the end of
// the final answer's head (no redirect to follow) the caller's head callback runs.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastByte = Clock::now();
  std::string_view line(data, size * n);
  HttpReply& r = *t->reply;
  if (line.starts_with("HTTP/")) {
    t->phrase.clear();
    t->location = false;
    r.etag.clear();
    r.lastModified.clear();
    r.rangeStart = -1;
    r.rateLimit = -1;
    r.rateRemaining = -1;
    r.rateReset = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      size_t sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) {
        std::string_view p = line.substr(sp2 + 1);
        while (!p.empty() && (p.back() == '\r' || p.back() == '\n' || p.back() == ' ')) p.remove_suffix(1);
        t->phrase = p;
      }
    }
  } else if (auto v = headerValue(line, "ETag")) {
    r.etag = *v;
  } else if (auto v = headerValue(line, "Last-Modified")) {
    r.lastModified = *v;
  } else if (auto v = headerValue(line, "Location")) {
    t->location = !v->empty();
  } else if (auto v = headerValue(line, "Content-Range")) {
    // "bytes 100-199/200"
    if (v->starts_with("bytes ")) r.rangeStart = headerNumber(v->substr(6, v->find('-') - 6));
  } else if (auto v = headerValue(line, "X-RateLimit-Limit")) {
    r.rateLimit = headerNumber(*v);
  } else if (auto v = headerValue(line, "X-RateLimit-Remaining")) {
    r.rateRemaining = headerNumber(*v);
  } else if (auto v = headerValue(line, "X-RateLimit-Reset")) {
    r.rateReset = std::max<int64_t>(headerNumber(*v), 0);
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    const bool more = code < 200 || (code >= 300 && code < 400 && t->location);
    if (!more && !t->headDone) {
      t->headDone = true;
      r.code = code;
      r.status = statusText(code, t->phrase);
      curl_off_t len = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
      r.length = len;
      if (!wanted(*t, code)) {
        t->refused = true;
      } else if (t->ask->head) {
        if (auto st = t->ask->head(r); !st) {
          t->sinkError = st.error();
          return 0;  // ends the transfer
        }
      }
    }
  }
  return size * n;
}

// libcurl hands over only the final answer's body (bodies of followed redirects are skipped).
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastByte = Clock::now();
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (!wanted(*t, code)) {
    t->refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto r = (*t->body)(std::string_view(data, size * n)); !r) {
    t->sinkError = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * n;
}

// The kind of a transfer's failure, for the player's message.
ErrKind curlKind(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ErrKind::noName;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: return ErrKind::noConnection;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return ErrKind::certificate;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE: return ErrKind::noCertStore;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return ErrKind::cut;
    default: return ErrKind::none;
  }
}

}  // namespace

Status httpGet(const std::string& url, CancelToken* ctx, HttpReply& reply,
               const std::function<Status(std::string_view)>& body, std::chrono::milliseconds limit) {
  HttpAsk ask;
  ask.limit = limit;
  return httpGet(url, ctx, reply, body, ask);
}

Status httpGet(const std::string& url, CancelToken* ctx, HttpReply& reply,
               const std::function<Status(std::string_view)>& body, const HttpAsk& ask) {
  reply = HttpReply{};
  const auto limit = ask.limit;
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) return fail(errorf("cannot start an HTTP request"));

  Transfer t;
  t.easy = easy.get();
  t.reply = &reply;
  t.body = &body;
  t.ask = &ask;
  const std::string ua = userAgent();
  char why[CURL_ERROR_SIZE] = "";
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, why);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_USERAGENT, ua.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Only HTTP, first and after every redirect: an answer must not lead the download to a file
  // on this machine or to a server of another kind. A libcurl that cannot limit this is refused.
  if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
    return fail(errorf("cannot start an HTTP request: the HTTP library cannot limit its protocols"));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (limit > std::chrono::milliseconds::zero())
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::min<long long>(limit.count(), LONG_MAX)));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  // A connection that a router or a sleeping laptop dropped without a word is found out.
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 5L);
  const std::string range = ask.from > 0 ? fmt::format("{}-", ask.from) : "";
  if (!range.empty()) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& h : ask.headers) {
    curl_slist* l = curl_slist_append(headers.get(), h.c_str());
    if (!l) return fail(errorf("cannot start an HTTP request"));
    (void)headers.release();
    headers.reset(l);
  }
  if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return fail(errorf("cannot start an HTTP request"));

  // The waker must be gone before the multi handle is: the guard runs first on every way out.
  struct Unwake {
    CancelToken* c;
    ~Unwake() {
      if (c) c->setWaker(nullptr);
    }
  } unwake{ctx};
  if (ctx) {
    CURLM* m = multi.get();
    ctx->setWaker([m] { curl_multi_wakeup(m); });
  }

  CURLcode done = CURLE_OK;
  bool cancelled = false, stalled = false;
  const bool watchStall = ask.stall > std::chrono::milliseconds::zero();
  // Looked at often enough that a stall ends within a tenth of its length after it began.
  const int pollMs = watchStall ? int(std::clamp<long long>(ask.stall.count() / 10, 1, 1000)) : 1000;
  t.lastByte = Clock::now();
  for (;;) {
    if (ctx && ctx->cancelled()) {
      cancelled = true;
      break;
    }
    if (watchStall && Clock::now() - t.lastByte >= ask.stall) {
      stalled = true;
      break;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return fail(errorf("{}", curl_multi_strerror(mc)));
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) done = msg->data.result;
      }
      break;
    }
    mc = curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return fail(errorf("{}", curl_multi_strerror(mc)));
    }
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.code);
  curl_multi_remove_handle(multi.get(), e);

  if (cancelled) return fail(Error(cancelledText));
  if (t.sinkError) return fail(*t.sinkError);
  if (reply.code != 0) reply.status = statusText(reply.code, t.phrase);
  if (stalled) {
    const auto ms = ask.stall.count();
    return fail(withKind(ms % 1000 ? errorf("GET {}: no data for {} ms", url, ms)
                                   : errorf("GET {}: no data for {} s", url, ms / 1000),
                         ErrKind::stalled));
  }
  if (t.refused) return {};
  if (done == CURLE_UNSUPPORTED_PROTOCOL) {
    // libcurl's text blames its own build ("not supported or disabled in libcurl").
    char* to = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &to);
    if (reply.code >= 300 && reply.code < 400 && to && url != to)
      return fail(errorf("GET {}: the answer redirects to {}, which is not an http or https address", url, to));
    return fail(errorf("GET {}: not an http or https address", url));
  }
  // The error buffer has the specific text ("transfer closed with 10 bytes remaining to read").
  if (done != CURLE_OK)
    return fail(withKind(errorf("GET {}: {}", url, *why ? why : curl_easy_strerror(done)), curlKind(done)));
  return {};
}
