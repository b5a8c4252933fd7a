// fetch: one repository's archive from the code host, streamed into a temporary "vesk-*.zip"
// that lives for one call, then unpacked into the destination folder; and what a failure tells.
#include <cstring>
#include <optional>

#include "base/fs.h"
#include "base/path.h"
#include "pipeline/fetch.h"

Status download(CancelToken& ctx, std::string_view repo, const std::string& url,
                const std::function<Result<int>()>& open) {
  int fd = -1;
  std::optional<Error> openError;  // returned unchanged, unlike a failure of the transfer
  auto sink = [&](std::string_view chunk) -> Status {
    if (fd < 0) {
      auto r = open();
      if (!r) {
        openError = r.error();
        return fail(r.error());
      }
      fd = *r;
    }
    return writeAll(fd, chunk);
  };
  HttpReply reply;
  Status st = httpGet(url, &ctx, reply, sink);
  if (openError) return fail(*openError);
  if (!st) {
    // Failures before a 200 answer came (connection, name look-up, TLS, redirects, a cancel
    // while waiting) are the client's own; once its body is due they belong to the download.
    if (reply.code != 200) return st;
    return fail(wrap(fmt::format("downloading {}", repo), st.error()));
  }
  if (reply.code != 200) return fail(errorf("downloading {}: {}", repo, reply.status));
  if (fd < 0) {  // a 200 answer with an empty body still makes an (empty) archive file
    auto r = open();
    if (!r) return fail(r.error());
  }
  return {};
}

Status fetch(CancelToken& ctx, std::string_view repo, std::string_view ref, const std::string& dest) {
  if (isDir(joinPath(dest, ".git"))) return {};

  const std::string url = fmt::format("{}/{}/archive/{}.zip", codeHost(), repo, ref);
  std::optional<TempFile> tmp;
  // Closed, then deleted, on every way out.
  struct Drop {
    std::optional<TempFile>& t;
    ~Drop() {
      if (!t) return;
      t->fd.reset();
      removeFile(t->path);
    }
  } drop{tmp};

  auto open = [&]() -> Result<int> {
    auto t = createTemp(tempDir(), "vesk-", ".zip");
    if (!t) return fail(t.error());
    tmp.emplace(std::move(*t));
    return tmp->fd.get();
  };
  if (auto st = download(ctx, repo, url, open); !st) return st;
  return unzip(tmp->path, dest);
}

std::string fetchFailReason(std::string_view repo, const Error& e) {
  // Only the file calls fail with a system error here: the transfer and the unpacker's reading
  // of the archive report theirs in their own words.
  if (int err = sysErrno(e)) return fmt::format("Could not unpack {}: {}.", repo, std::strerror(err));
  return fmt::format("Could not download {}. Check the internet connection and try again.", repo);
}
