// Source download: one repository's archive from the code host into a folder, the zip
// unpacker behind it, the build's cancel token, and the small libcurl client they share.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The build's cancel context: one flag shared by the build's `stop` action and its downloads.
// Cancelling also wakes a download that is waiting on a silent connection, so it ends at once
// instead of at the transfer's next progress tick.
class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel();
  bool cancelled() const { return flag_.load(std::memory_order_acquire); }

  // While a download runs it registers how to wake it; cancel() calls that under the lock, so
  // the waker is never used after the download has taken it back.
  void setWaker(std::function<void()> w);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mu_;
  std::function<void()> waker_;
};

// The text of a cancelled transfer, wrapped by "downloading <repo>: ".
inline constexpr const char* cancelledText = "context canceled";

// ---- HTTP client (http.cpp) ---------------------------------------------------------------

// curl_global_init: call once at program start, before any thread exists. Tests call it too.
void httpInit();

// "vesk-launcher/<version>": the code host refuses requests without a User-Agent.
std::string userAgent();

// The code host's address for archives: VESK_CODE_HOST, else https://github.com.
std::string codeHost();

// "404 Not Found": the code with the server's reason phrase, or the standard phrase when the
// server sent none (HTTP/2 has none) or one over 64 bytes or with control characters.
std::string statusText(long code, std::string_view phrase = {});

struct HttpReply {
  long code = 0;        // the final answer's status, after redirects; 0 when none came
  std::string status;   // its status text
  std::string etag;          // its ETag, as sent
  std::string lastModified;  // its Last-Modified, as sent
  int64_t length = -1;       // its body's announced length; -1 when none was announced
  int64_t rangeStart = -1;   // a 206 answer's first byte (Content-Range); -1 when none
  int64_t rateLimit = -1;      // X-RateLimit-Limit: lookups allowed an hour; -1 when not sent
  int64_t rateRemaining = -1;  // X-RateLimit-Remaining; -1 when not sent
  int64_t rateReset = 0;       // X-RateLimit-Reset: when the allowance comes back, seconds since 1970
};

// A request's options beyond its address.
struct HttpAsk {
  std::vector<std::string> headers;  // more request headers, "Name: value"
  int64_t from = 0;  // above 0: only the bytes from there on are asked for (Range); a 206 answer's body is then wanted too
  // Above zero: bounds the whole transfer (connecting, waiting and reading together).
  std::chrono::milliseconds limit = std::chrono::milliseconds::zero();
  // Above zero: no byte from the host for this long ends the transfer as stalled.
  std::chrono::milliseconds stall = std::chrono::milliseconds::zero();
  // Called once the final answer's head is in, when its body is wanted; a failure ends the
  // transfer with that error.
  std::function<Status(const HttpReply&)> head;
};

// A 403 with no lookups remaining, in the player's words, of kind rateLimited: "The code host
// allows 60 lookups an hour from this network; try again after 14:05" (the reset in local time).
Error rateLimitError(const HttpReply& r);

// How long a download may go without a byte before it counts as stalled: VESK_STALL_MS, else
// 30 seconds.
std::chrono::milliseconds stallTime();

// GET url, following at most 10 redirects. Only http and https addresses are asked, the first
// one and every redirect's alike. The body of a 200 answer is handed to `body` chunk by chunk;
// any other answer ends the transfer after its head with success and the reply tells its
// status. A failing `body` ends the transfer with that error. Cancelling `ctx` aborts at once
// with the error cancelledText. Failures of the transfer carry their kind (no connection, name
// not found, certificate, stalled, cut).
Status httpGet(const std::string& url, CancelToken* ctx, HttpReply& reply,
               const std::function<Status(std::string_view)>& body, const HttpAsk& ask);
// The same with only a limit: zero, the default, sets no limit at all.
Status httpGet(const std::string& url, CancelToken* ctx, HttpReply& reply,
               const std::function<Status(std::string_view)>& body,
               std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

// ---- download and unpack (fetch.cpp, unzip.cpp) -----------------------------------------

// What a fetch shows while it runs, each called on the fetching thread.
struct FetchWatch {
  // The phase and its figures ("Downloading own/repo: 1.2 MB of 3.4 MB, …"), and how much of
  // this source is done, 0 to 1 (the download 0 to 0.8, the unpack the rest). At most a few
  // times a second.
  std::function<void(const std::string& text, double done)> show;
  // A line for the build's details: a stall, a try again, a resume.
  std::function<void(const std::string& line)> say;
};

// How many times a download is asked for in all when it stalls or its connection breaks.
inline constexpr int downloadTries = 3;

// The archive of repo at ref while it downloads, in keepDir: a hidden file named by the program,
// ".vesk-<repo>-<ref>.zip" with every byte but letters, digits, "." and "-" as "_". Its ETag or
// Last-Modified (the validator) sits beside it, one line, in the same name with ".tag" added.
std::string archivePath(const std::string& keepDir, std::string_view repo, std::string_view ref);

// Downloads REPO at REF from the code host and unpacks it into dest, dropping the archive's
// top folder. A dest holding a ".git" folder is left alone (success, no request). The archive
// goes to keepDir (dest's parent when empty) and is deleted after, except a download that was
// cancelled or failed half-way from a host that names its archive (ETag or Last-Modified): it
// stays, and the next fetch asks only for the rest when the host still serves the same archive.
// A download that stalls or breaks off is asked for again from the byte it reached, at most
// downloadTries times in all.
Status fetch(CancelToken& ctx, std::string_view repo, std::string_view ref, const std::string& dest,
             const std::string& keepDir = "", const FetchWatch& watch = {});

// The build's fail reason for a fetch of repo that failed with e, other than by a cancel: by the
// fault's kind, in the program's words, with the folder (the build root, root) or the host.
std::string fetchFailReason(std::string_view repo, const Error& e, const std::string& root = "");

// "The disk holding FOLDER is full (12 kB free)."; without the figure when it cannot be read.
std::string diskFullText(const std::string& folder);
// Below this much free space a setup that failed is taken to have failed for the full disk.
inline constexpr uint64_t nearlyFull = 32'000'000;


// Unpacks a zip archive on disk into dest, dropping the top folder of every entry's name. Below
// dest no link is followed: one standing where the archive has a file or folder is replaced.
// Files are inflated and written on `threads` threads (1 or 2); the outcome is the same.
// `files`, when given, is told the files handed to the writers so far and the archive's count.
int unzipThreads();  // 2 when this process may run on two cores or more, else 1
Status unzip(const std::string& archive, const std::string& dest, int threads = unzipThreads(),
             const std::function<void(size_t done, size_t total)>& files = {});
