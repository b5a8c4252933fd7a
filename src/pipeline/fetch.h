// Source download: one repository's archive from the code host into a folder, the zip
// unpacker behind it, the build's cancel token, and the small libcurl client they share.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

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
};

// GET url, following at most 10 redirects. Only http and https addresses are asked, the first
// one and every redirect's alike. The body of a 200 answer is handed to `body` chunk by chunk;
// any other answer ends the transfer after its head with success and the reply tells its
// status. A failing `body` ends the transfer with that error. Cancelling `ctx` aborts at once
// with the error cancelledText. A `limit` above zero bounds the whole transfer (connecting,
// waiting and reading together); zero, the default, sets no limit at all.
Status httpGet(const std::string& url, CancelToken* ctx, HttpReply& reply,
               const std::function<Status(std::string_view)>& body,
               std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

// ---- download and unpack (fetch.cpp, unzip.cpp) -----------------------------------------

// Downloads REPO at REF from the code host and unpacks it into dest, dropping the archive's
// top folder. A dest holding a ".git" folder is left alone (success, no request).
Status fetch(CancelToken& ctx, std::string_view repo, std::string_view ref, const std::string& dest);

// The build's fail reason for a fetch of repo that failed with e, other than by a cancel. A
// fault of this machine (no space, a folder that cannot be made) gives the system's own text;
// every other failure is the network's or the code host's, a broken archive it sent included.
std::string fetchFailReason(std::string_view repo, const Error& e);

// The download half of fetch: streams url's 200 body into the file that `open` gives (asked
// once, only when a 200 answer came). Errors are worded as fetch words them for repo.
Status download(CancelToken& ctx, std::string_view repo, const std::string& url,
                const std::function<Result<int>()>& open);

// Unpacks a zip archive on disk into dest, dropping the top folder of every entry's name. Below
// dest no link is followed: one standing where the archive has a file or folder is replaced.
// Files are inflated and written on `threads` threads (1 or 2); the outcome is the same.
int unzipThreads();  // 2 when this process may run on two cores or more, else 1
Status unzip(const std::string& archive, const std::string& dest, int threads = unzipThreads());
