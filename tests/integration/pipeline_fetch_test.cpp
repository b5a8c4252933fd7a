// fetch against the real loopback code host (vesk-codehost): archives unpacked, refused and cut
// answers, redirects and where they may lead, cancelling, stalls and resumes, progress, faults of
// this machine told from the network's and each worded, and the archive beside the build gone on
// every way out but a kept partial download.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "pipeline/fetch.h"
#include "build_config.h"
#include "closed_address.h"
#include "loopback_host.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {


// A folder's file:// address, percent-encoded as an address must be: on Windows the user's
// profile folder has a blank and letters outside ASCII.
std::string fileAddress(const fs::path& dir) {
  const std::u8string g = dir.generic_u8string();
  std::string out = g.starts_with(u8"/") ? "file://" : "file:///";
  for (char8_t c : g) {
    if ((c < 0x80 && std::isalnum(c)) || std::strchr("-._~/:", c))
      out += char(c);
    else
      out += fmt::format("%{:02X}", unsigned(c));
  }
  return out;
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(pathText(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// A loopback port that greets every connection the way a refusing FTP server does, and counts
// them: a client led here fails at once instead of waiting, and the count shows it came.
class ftpTrap {
#ifdef _WIN32
  using socket_t = SOCKET;  // winsock is started by httpInit (curl's global set-up)
  static constexpr socket_t none = INVALID_SOCKET;
  static int closeSocket(socket_t s) { return ::closesocket(s); }
  static int pollOne(pollfd* p, int ms) { return ::WSAPoll(p, 1, ms); }
  static socket_t acceptOne(socket_t s) { return ::accept(s, nullptr, nullptr); }
  static socket_t newSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
  static void send(socket_t s, const char* p, int n) { (void)::send(s, p, n, 0); }
  using socklen_t = int;
#else
  using socket_t = int;
  static constexpr socket_t none = -1;
  static int closeSocket(socket_t s) { return ::close(s); }
  static int pollOne(pollfd* p, int ms) { return ::poll(p, 1, ms); }
  static socket_t acceptOne(socket_t s) { return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }
  static socket_t newSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
  static void send(socket_t s, const char* p, int n) { (void)!::write(s, p, size_t(n)); }
#endif

 public:
  ftpTrap() {
    fd_ = newSocket();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ == none || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (fd_ != none) closeSocket(fd_);
      throw std::runtime_error("ftpTrap: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    loop_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (pollOne(&p, 20) <= 0) continue;
        socket_t c = acceptOne(fd_);
        if (c == none) continue;
        ++connections_;
        static const char bye[] = "421 Service not available\r\n";
        send(c, bye, int(sizeof bye - 1));
        closeSocket(c);
      }
    });
  }
  ~ftpTrap() {
    stop_ = true;
    loop_.join();
    closeSocket(fd_);
  }
  ftpTrap(const ftpTrap&) = delete;
  ftpTrap& operator=(const ftpTrap&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  socket_t fd_ = none;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread loop_;
};

// One code host for the whole suite, serving ROOT/own/repo/{v1,big}/ and logging each request.
class Fetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    httpInit();
    scratch = utf8Path(makeTempDir("vesk-fetch-test"));
    const fs::path v1 = scratch / "root/own/repo/v1";
    fs::create_directories(v1 / "sub");
    ASSERT_TRUE(writeFile(pathText(v1 / "a.txt"), "hello\n").has_value());
    ASSERT_TRUE(writeFile(pathText(v1 / "run.sh"), "#!/bin/sh\necho hi\n", 0755).has_value());
    ASSERT_TRUE(writeFile(pathText(v1 / "sub/b"), "b\n").has_value());
#ifndef _WIN32  // Wine makes no links; the archive's link entry is a Linux case
    fs::create_symlink("../../../../outside", v1 / "link");
#endif
    // Incompressible, so the archive spans many of the slow host's 1 KiB pieces.
    const fs::path big = scratch / "root/own/repo/big";
    fs::create_directories(big);
    std::string noise(256 * 1024, '\0');
    std::mt19937 rng(7);
    for (char& c : noise) c = char(rng());
    ASSERT_TRUE(writeFile(pathText(big / "noise.bin"), noise).has_value());

    try {
      host.emplace(pathText(scratch / "root"), pathText(scratch / "requests.log"));
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    base = host->url();
  }

  static void TearDownTestSuite() {
    host.reset();
    fs::remove_all(scratch);
  }

  void SetUp() override {
    tmp = scratch / "tmp";
    dest = scratch / "dest";
    fs::remove_all(tmp);
    fs::remove_all(dest);
    fs::remove(scratch / "requests.log");
    for (auto& n : names(scratch))
      if (n.starts_with(".vesk-")) fs::remove(scratch / n);
    fs::create_directories(tmp);
    tmpEnv.emplace(tempVar, pathText(tmp));
    useHost("");
  }

  // Every request goes through the code host with these misbehaviour segments in front.
  static void useHost(const std::string& segments) { writeEnv("VESK_CODE_HOST", base + segments); }

  static std::string requests() { return slurp(scratch / "requests.log"); }

  // The program's files in the temporary folder and beside dest (its archive and their records).
  std::vector<std::string> leftBehind() const {
    std::vector<std::string> out = names(tmp);
    for (auto& n : names(scratch))
      if (n.starts_with(".vesk-")) out.push_back(n);
    return out;
  }

  static inline fs::path scratch;
  static inline std::optional<loopbackHost> host;
  static inline std::string base;
  fs::path tmp, dest;
  std::optional<scopedEnv> tmpEnv;
};

TEST_F(Fetch, ArchiveDownloadedAndUnpacked) {
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(names(dest), (std::vector<std::string>{"a.txt", "run.sh", "sub"}));
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_EQ(slurp(dest / "sub/b"), "b\n");
#ifndef _WIN32  // Windows files have no modes
  EXPECT_EQ(fs::status(dest / "run.sh").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(dest / "a.txt").permissions() & fs::perms::all, fs::perms(0644));
#endif
  EXPECT_TRUE(leftBehind().empty());
  EXPECT_EQ(requests(), fmt::format("GET /own/repo/archive/v1.zip vesk-launcher/{}\n", version));
}

TEST_F(Fetch, RedirectChainFollowed) {
  useHost("/~redirect=10");
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_TRUE(leftBehind().empty());
}

TEST_F(Fetch, FailuresLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string segments, ref;
    std::string text;     // the whole error text, or its start when `wrapped`
    bool wrapped = false; // "downloading own/repo: " around the transfer's own error
  };
  const std::vector<Case> cases = {
      {"MissingRefIs404", "", "nope", "downloading own/repo: 404 Not Found"},
      {"ServerError", "/~status=503", "v1", "downloading own/repo: 503 Service Unavailable"},
      {"ConnectionCutMidBody", "/~cut=300", "v1", "downloading own/repo: GET ", true},
      {"TooManyRedirects", "/~redirect=11", "v1", "GET " + base + "/~redirect=11/own/repo/archive/v1.zip: Maximum (10) redirects followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useHost(c.segments);
    CancelToken ctx;
    Status st = fetch(ctx, "own/repo", c.ref, pathText(dest));
    ASSERT_FALSE(st.has_value());
    if (c.wrapped) {
      EXPECT_TRUE(st.error().text().starts_with(c.text)) << st.error().text();
      ASSERT_NE(st.error().cause, nullptr);
      EXPECT_EQ(st.error().text(), "downloading own/repo: " + st.error().cause->text());
      EXPECT_NE(st.error().cause->text().find("transfer closed with"), std::string::npos) << st.error().cause->text();
    } else {
      EXPECT_EQ(st.error().text(), c.text);
    }
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(leftBehind().empty());
  }
}

TEST_F(Fetch, OnlyHttpAddressesAreAsked) {
  ftpTrap trap;
  const std::string root = pathText(scratch / "root");
  const std::string route = "/own/repo/archive/v1.zip";
  const std::string ftp = fmt::format("ftp://127.0.0.1:{}", trap.port());
  const std::string file = fileAddress(scratch / "root");
  // A file where the file:// address points: a client that reads local files would find one.
  fs::create_directories(utf8Path(root + "/own/repo/archive"));
  ASSERT_TRUE(writeFile(root + route, "PK\x05\x06" + std::string(18, '\0')).has_value());
  struct Case {
    const char* name;
    std::string host;  // VESK_CODE_HOST
    std::string text;
  };
  const std::vector<Case> cases = {
#ifdef _WIN32
      // The Windows libcurl knows HTTP and HTTPS only: a redirect elsewhere fails before its
      // address is taken, and is refused in the plain words. (One to a file:// address fails as
      // a malformed address there, in libcurl's words; the Linux cases below hold that wording.)
      {"RedirectToFtp", fmt::format("{}/~ftp={}", base, trap.port()),
       fmt::format("GET {}/~ftp={}{}: not an http or https address", base, trap.port(), route)},
#else
      {"RedirectToFtp", fmt::format("{}/~ftp={}", base, trap.port()),
       fmt::format("GET {}/~ftp={}{}: the answer redirects to {}{}, which is not an http or https address", base,
                   trap.port(), route, ftp, route)},
      {"RedirectChainEndingInAFile", base + "/~redirect=3/~file=1",
       fmt::format("GET {}/~redirect=3/~file=1{}: the answer redirects to {}{}, which is not an http or "
                   "https address", base, route, file, route)},
#endif
      {"FileAddress", file, fmt::format("GET {}{}: not an http or https address", file, route)},
      {"FtpAddress", ftp, fmt::format("GET {}{}: not an http or https address", ftp, route)},
      {"SchemeInCapitals", "FILE" + file.substr(4), fmt::format("GET FILE{}{}: not an http or https address", file.substr(4), route)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnv("VESK_CODE_HOST", c.host);
    CancelToken ctx;
    Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), c.text);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(leftBehind().empty());
  }
  EXPECT_EQ(trap.connections(), 0) << "a connection was made to the ftp address";
  fs::remove_all(utf8Path(root + "/own/repo/archive"));
}

// The build's fail reason rests on this: each fault carries its kind, a fault of this machine
// apart from the network's and the host's, and each is worded for the player.
TEST_F(Fetch, FaultsAreToldApartAndWorded) {
  const fs::path plain = scratch / "plain";  // a regular file where a folder is wanted
  ASSERT_TRUE(writeFile(pathText(plain), "x").has_value());
  const std::string noServer = closedAddress();
  struct Case {
    const char* name;
    std::string segments = "";
    std::string host = "";  // in place of the code host, when set
    std::string ref = "v1";
    std::string says;       // in the error's text: the case failed where it was meant to
    int err = 0;            // the errno the error chain holds; 0 for a fault of the network or host
    ErrKind kind = ErrKind::none;
    std::string reason;
    bool keepUnderFile = false, destUnderFile = false;
    size_t fileLimit = 0;   // a file size limit in force during the fetch
  };
  const std::vector<Case> cases = {
#ifndef _WIN32  // the system's error numbers and the file size limit of Linux
      {.name = "ArchiveFolderUnderAFile", .says = "mkdir ", .err = EEXIST, .kind = ErrKind::otherLocal,
       .reason = "Could not unpack own/repo: File exists.", .keepUnderFile = true},
      // Making the folder's parent meets the file.
      {.name = "DestinationUnderAFile", .says = "mkdir ", .err = EEXIST, .kind = ErrKind::otherLocal,
       .reason = "Could not unpack own/repo: File exists.", .destUnderFile = true},
      // Past the limit a write fails as it would on a full disk, mid-body.
      {.name = "ArchiveOverTheFileSizeLimit", .ref = "big", .says = "downloading own/repo: write: ", .err = EFBIG,
       .kind = ErrKind::otherLocal, .reason = "Could not unpack own/repo: File too large.", .fileLimit = 64 * 1024},
#endif
      {.name = "MissingRef", .ref = "nope", .says = "404 Not Found", .kind = ErrKind::notFound,
       .reason = "Not found on the code host: own/repo (404)."},
      {.name = "ServerError", .segments = "/~status=503", .says = "503 Service Unavailable", .kind = ErrKind::hostAnswer,
       .reason = "The code host answered the download of own/repo with 503 Service Unavailable."},
      // 1767225600 is 2026-01-01 00:00 UTC; the suite runs in UTC.
      {.name = "RateLimited", .segments = "/~ratelimit=1767225600", .says = "60 lookups an hour",
       .kind = ErrKind::rateLimited,
       .reason = "The code host allows 60 lookups an hour from this network; try again after 00:00."},
      {.name = "ConnectionCut", .segments = "/~cut=300", .says = "transfer closed with", .kind = ErrKind::cut,
       .reason = "Could not download own/repo: the connection to the code host broke off. Check the internet "
                 "connection and try again."},
      {.name = "Stalled", .segments = "/~stall=300", .says = "downloading own/repo: no data for 300 ms, tried 3 times",
       .kind = ErrKind::stalled,
       .reason = "Could not download own/repo: the code host sent no data for 300 ms, tried 3 times."},
      {.name = "NotAnArchive", .segments = "/~gen=5000", .says = "Not a zip archive", .kind = ErrKind::damaged,
       .reason = "The archive of own/repo from the code host is damaged: "},
      {.name = "TruncatedArchive", .segments = "/~trunc=200", .says = "Not a zip archive", .kind = ErrKind::damaged,
       .reason = "The archive of own/repo from the code host is damaged: "},
      {.name = "DamagedEntry", .segments = "/~flip=100000", .ref = "big", .says = "noise.bin: CRC error",
       .kind = ErrKind::damaged, .reason = "The archive of own/repo from the code host is damaged: "},
#ifdef _WIN32
      {.name = "RedirectAwayFromHttp", .segments = "/~file=1", .says = "/~file=1/own/repo/archive/v1.zip: ",
       .reason = "Could not download own/repo. Check the internet connection and try again."},
#else
      {.name = "RedirectAwayFromHttp", .segments = "/~file=1", .says = "which is not an http or https address",
       .reason = "Could not download own/repo. Check the internet connection and try again."},
#endif
      {.name = "NoServer", .host = noServer, .says = "Failed to connect", .kind = ErrKind::noConnection,
       .reason = "Could not connect to the code host (" + noServer.substr(noServer.find("://") + 3) +
                 "). Check the internet connection and try again."},
  };
  scopedEnv stall("VESK_STALL_MS", "300");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useHost(c.segments);
    if (!c.host.empty()) writeEnv("VESK_CODE_HOST", c.host);
    const fs::path into = c.destUnderFile ? plain / "dest" : dest;
    const std::string keep = c.keepUnderFile ? pathText(plain / "keep") : "";
#ifndef _WIN32
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    if (c.fileLimit) {
      ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the test
      rlimit lim = was;
      lim.rlim_cur = c.fileLimit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    CancelToken ctx;
    Status st = fetch(ctx, "own/repo", c.ref, pathText(into), keep);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, SIG_DFL);
#else
    CancelToken ctx;
    Status st = fetch(ctx, "own/repo", c.ref, pathText(into), keep);
#endif

    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().text().find(c.says), std::string::npos) << st.error().text();
    EXPECT_EQ(sysErrno(st.error()), c.err) << st.error().text();
    EXPECT_EQ(errKind(st.error()), c.kind) << st.error().text();
    EXPECT_EQ(localFault(errKind(st.error())), c.err != 0) << st.error().text();
    const std::string reason = fetchFailReason("own/repo", st.error(), pathText(scratch));
    if (c.reason.ends_with(": "))
      EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    else
      EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(leftBehind().empty());
    fs::remove_all(dest);
  }
}

// The kinds of the disk, on every system: the words and the folder they name.
TEST(FailReason, DiskFaultsSayWhatToDo) {
  const std::string root = pathText(fs::temp_directory_path());
  struct Case {
    ErrKind kind;
    std::string reason;  // or its start, ending in "("
  };
  const std::vector<Case> cases = {
      {ErrKind::inUse, "A file in the build folder is in use: close the game and build again."},
      {ErrKind::tooLong, "The build folder's path is too long for this system: choose a shorter one with Change…"},
      {ErrKind::denied, "The build folder cannot be written (access denied): choose another with Change…"},
      {ErrKind::readOnly, "The build folder is on a disk that cannot be written: choose another with Change…"},
      {ErrKind::diskFull, "The disk holding " + root + " is full ("},
      {ErrKind::badName, "Could not unpack own/repo: a name in it cannot be used on this system (open x/a:b"},
  };
  for (const Case& c : cases) {
    Error e = wrap("downloading own/repo", withKind(Error("open x/a:b"), c.kind));
    const std::string r = fetchFailReason("own/repo", e, root);
    if (c.reason.ends_with("("))
      EXPECT_TRUE(r.starts_with(c.reason)) << r;
    else if (c.kind == ErrKind::badName)
      EXPECT_TRUE(r.starts_with(c.reason)) << r;
    else
      EXPECT_EQ(r, c.reason);
  }
#ifndef _WIN32
  // errno values carry the kinds the reasons above are chosen by.
  const std::vector<std::pair<int, ErrKind>> errnos = {{ENOSPC, ErrKind::diskFull}, {EDQUOT, ErrKind::diskFull},
      {EROFS, ErrKind::readOnly}, {ETXTBSY, ErrKind::inUse}, {EBUSY, ErrKind::inUse},
      {ENAMETOOLONG, ErrKind::tooLong}, {EACCES, ErrKind::denied}, {EPERM, ErrKind::denied},
      {EILSEQ, ErrKind::badName}, {ENOTDIR, ErrKind::otherLocal}};
  for (auto [err, kind] : errnos) EXPECT_EQ(errKind(wrap("x", sysError("write f", err))), kind) << err;
#endif
}

// What a fetch tells as it goes, collected.
struct Seen {
  std::vector<std::pair<std::string, double>> shown;
  std::vector<std::string> said;
  FetchWatch watch() {
    FetchWatch w;
    w.show = [this](const std::string& t, double d) { shown.emplace_back(t, d); };
    w.say = [this](const std::string& l) { said.push_back(l); };
    return w;
  }
  bool saidHas(std::string_view part) const {
    return std::any_of(said.begin(), said.end(), [&](auto& l) { return l.find(part) != std::string::npos; });
  }
};

// The host's log line for a request of ref's archive through segments.
std::string requestLine(const std::string& segments, const std::string& ref, const std::string& range = "") {
  return fmt::format("GET {}/own/repo/archive/{}.zip vesk-launcher/{}{}\n", segments, ref, version,
                     range.empty() ? "" : " range=" + range);
}

// A transfer that breaks off or stalls is asked for again from the byte it reached, but only of
// the same archive (the host's ETag); the file that results is the whole archive either way.
TEST_F(Fetch, BrokenTransfersAreAskedAgain) {
  struct Case {
    const char* name;
    std::string segments;
    bool done;                           // the fetch succeeds within its three tries
    std::vector<std::string> ranges;     // the Range of each request, "" for none
    std::string said;                    // in the details' lines
    bool kept = false;                   // a failure keeps its bytes for the next build
  };
  const std::vector<Case> cases = {
      {"CutResumedWithRange", "/~etag=1/~cut=100000", true, {"", "100000-", "200000-"}, "(try 3 of 3)"},
      {"StallResumedWithRange", "/~etag=1/~stall=100000/~stalls=2", true, {"", "100000-", "200000-"},
       "no data from the code host; asking again from 200 kB (try 3 of 3)"},
      // The host ignores the range: every try starts again, and the cut ends them all alike.
      {"RangeRefused", "/~etag=1/~norange=1/~cut=100000", false, {"", "100000-", "100000-"},
       "The code host sends own/repo from the start", true},
      // Another archive at each request: If-Range keeps the old bytes from being continued.
      {"ArchiveChangedBetweenTries", "/~etag=1/~etagbump=1/~cut=100000", false, {"", "100000-", "100000-"},
       "The code host sends own/repo from the start", true},
      // Nothing names the archive: a range could join two different ones, so none is asked.
      {"NoValidatorNoRange", "/~cut=100000", false, {"", "", ""}, "the connection broke off; asking again (try 2 of 3)"},
  };
  scopedEnv stall("VESK_STALL_MS", "1000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(scratch / "requests.log");
    useHost(c.segments);
    CancelToken ctx;
    Seen seen;
    Status st = fetch(ctx, "own/repo", "big", pathText(dest), "", seen.watch());
    EXPECT_EQ(st.has_value(), c.done) << (st ? "" : st.error().text());
    std::string want;
    for (auto& r : c.ranges) want += requestLine(c.segments, "big", r);
    EXPECT_EQ(requests(), want);
    EXPECT_TRUE(seen.saidHas(c.said)) << fmt::format("{}", fmt::join(seen.said, " | "));
    if (c.done) {
      EXPECT_EQ(slurp(dest / "noise.bin"), slurp(scratch / "root/own/repo/big/noise.bin"));
    }
    EXPECT_EQ(!leftBehind().empty(), c.kept) << fmt::format("{}", fmt::join(leftBehind(), " "));
    fs::remove_all(dest);
    for (auto& n : leftBehind()) fs::remove(scratch / n);
  }
}

// A download stopped half-way (a stall on every try, or a cancel) stays beside the build, and the
// next fetch asks only for the rest when the host still serves the same archive.
TEST_F(Fetch, PartialDownloadKeptForTheNextFetch) {
  struct Case {
    const char* name;
    std::string first;         // the host's answers the first time
    bool cancel;               // the first fetch is cancelled once its body has begun
    std::string second;        // and the second time
  };
  const std::vector<Case> cases = {
      {"StalledThenResumed", "/~etag=1/~stall=50000", false, "/~etag=1"},
      {"CancelledThenResumed", "/~etag=1/~slow=60000", true, "/~etag=1"},
      // The range is asked for; the host's other archive comes whole.
      {"ArchiveChangedMeanwhile", "/~etag=1/~stall=50000", false, "/~etag=2"},
  };
  scopedEnv stall("VESK_STALL_MS", "500");
  const fs::path archive = utf8Path(archivePath(pathText(scratch), "own/repo", "big"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useHost(c.first);
    CancelToken ctx;
    std::thread canceller;
    if (c.cancel)
      canceller = std::thread([&] {
        std::error_code ec;
        while (fs::file_size(archive, ec) == 0 || ec) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ctx.cancel();
      });
    Status st = fetch(ctx, "own/repo", "big", pathText(dest));
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(st.has_value());
    ASSERT_TRUE(fs::exists(archive)) << st.error().text();
    const uintmax_t kept = fs::file_size(archive);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(leftBehind(), (std::vector<std::string>{".vesk-own_repo-big.zip", ".vesk-own_repo-big.zip.tag"}));

    fs::remove(scratch / "requests.log");
    useHost(c.second);
    CancelToken again;
    Status st2 = fetch(again, "own/repo", "big", pathText(dest));
    ASSERT_TRUE(st2.has_value()) << st2.error().text();
    EXPECT_EQ(slurp(dest / "noise.bin"), slurp(scratch / "root/own/repo/big/noise.bin"));
    EXPECT_EQ(requests(), requestLine(c.second, "big", fmt::format("{}-", kept)));
    EXPECT_TRUE(leftBehind().empty());
    fs::remove_all(dest);
  }
}

#ifdef _WIN32
// A file the running game holds open (no sharing) cannot be replaced: the reason says so, in
// the program's words, from the system's error code.
TEST_F(Fetch, FileHeldOpenIsInUse) {
  CancelToken ctx;
  ASSERT_TRUE(fetch(ctx, "own/repo", "v1", pathText(dest)).has_value());
  const fs::path held = dest / "a.txt";
  HANDLE h = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ::CloseHandle(h);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(errKind(st.error()), ErrKind::inUse) << st.error().text();
  EXPECT_EQ(fetchFailReason("own/repo", st.error(), pathText(scratch)),
            "A file in the build folder is in use: close the game and build again.");
  EXPECT_TRUE(leftBehind().empty());
}
#endif

// A kept part that is longer than what the host serves now (416) is dropped: the whole archive
// comes, from the first byte.
TEST_F(Fetch, KeptPartPastTheArchiveStartsAgain) {
  const std::string archive = archivePath(pathText(scratch), "own/repo", "v1");
  ASSERT_TRUE(writeFile(archive, std::string(1000000, 'x')).has_value());
  ASSERT_TRUE(writeFile(archive + ".tag", "\"v1\"\n").has_value());
  useHost("/~etag=1");
  CancelToken ctx;
  Seen seen;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest), "", seen.watch());
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_EQ(requests(), requestLine("/~etag=1", "v1", "1000000-") + requestLine("/~etag=1", "v1"));
  EXPECT_TRUE(seen.saidHas("no longer serves the kept part")) << fmt::format("{}", fmt::join(seen.said, " | "));
  EXPECT_TRUE(leftBehind().empty());
}

#ifndef _WIN32  // Wine makes no links
// The archive's name beside the build is the program's: a link someone put there is replaced,
// never written through, and a kept record that points elsewhere is not believed.
TEST_F(Fetch, LinkAtTheArchiveNameIsNotFollowed) {
  const fs::path outside = scratch / "outside-file";
  ASSERT_TRUE(writeFile(pathText(outside), "mine").has_value());
  const std::string archive = archivePath(pathText(scratch), "own/repo", "v1");
  fs::create_symlink(outside, utf8Path(archive));
  ASSERT_TRUE(writeFile(archive + ".tag", "\"v1\"\n").has_value());
  useHost("/~etag=1");
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(outside), "mine");
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_EQ(requests(), requestLine("/~etag=1", "v1"));
  EXPECT_TRUE(leftBehind().empty());

  // A real kept part whose record is a link: another file's line is never sent to the host.
  fs::remove(scratch / "requests.log");
  ASSERT_TRUE(writeFile(pathText(outside), "\"v1\"\n").has_value());
  ASSERT_TRUE(writeFile(archive, "PK").has_value());
  fs::create_symlink(outside, utf8Path(archive + ".tag"));
  st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(requests(), requestLine("/~etag=1", "v1")) << "no range asked on a linked record";
  EXPECT_EQ(slurp(outside), "\"v1\"\n");
  EXPECT_TRUE(leftBehind().empty());
  fs::remove(outside);
}
#endif

// A trickled download tells its size, its length, its speed and the time left; the unpack its
// files; the share done only grows, to the whole.
TEST_F(Fetch, ProgressTellsSizesSpeedAndFiles) {
  useHost("/~slow=4");  // 256 pieces of 1 KiB, 4 ms apart: about a second
  CancelToken ctx;
  Seen seen;
  Status st = fetch(ctx, "own/repo", "big", pathText(dest), "", seen.watch());
  ASSERT_TRUE(st.has_value()) << st.error().text();
  ASSERT_FALSE(seen.shown.empty());
  const std::regex downloading(R"(Downloading own/repo: \d+ kB of 262 kB, \d+ kB/s, about \d+ s left)");
  EXPECT_TRUE(std::any_of(seen.shown.begin(), seen.shown.end(),
                          [&](auto& s) { return std::regex_match(s.first, downloading); }))
      << seen.shown.front().first;
  EXPECT_EQ(seen.shown.back(), (std::pair<std::string, double>{"Unpacking own/repo: 1 of 1 files", 1.0}));
  for (size_t i = 1; i < seen.shown.size(); ++i) EXPECT_GE(seen.shown[i].second, seen.shown[i - 1].second);
  // Four a second at most, and a second's download is not one step.
  EXPECT_LT(seen.shown.size(), 40u);
}


TEST_F(Fetch, NoServerIsTheClientsError) {
  writeEnv("VESK_CODE_HOST", closedAddress());
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_FALSE(st.error().text().starts_with("downloading")) << st.error().text();
  EXPECT_TRUE(leftBehind().empty());
}

TEST_F(Fetch, WorkingCopyLeftAlone) {
  fs::create_directories(dest / ".git");
  ASSERT_TRUE(writeFile(pathText(dest / "a.txt"), "mine").has_value());
  CancelToken ctx;
  ASSERT_TRUE(fetch(ctx, "own/repo", "v1", pathText(dest)).has_value());
  EXPECT_EQ(slurp(dest / "a.txt"), "mine");
  EXPECT_EQ(requests(), "");

  // A file named .git is no working copy.
  fs::remove_all(dest / ".git");
  ASSERT_TRUE(writeFile(pathText(dest / ".git"), "gitdir: elsewhere").has_value());
  ASSERT_TRUE(fetch(ctx, "own/repo", "v1", pathText(dest)).has_value());
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
}

TEST_F(Fetch, CancelMidBodyEndsTheDownload) {
  // 256 KiB at one 1 KiB piece a minute: without a working cancel this would outlive the suite.
  // The host names no archive, so nothing is kept.
  useHost("/~slow=60000");
  CancelToken ctx;
  std::thread canceller([&] {
    // Cancel once the body has begun: the temporary archive exists.
    while (leftBehind().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.cancel();
  });
  Status st = fetch(ctx, "own/repo", "big", pathText(dest));
  canceller.join();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), std::string("downloading own/repo: ") + cancelledText);
  ASSERT_NE(st.error().cause, nullptr);
  EXPECT_EQ(st.error().cause->text(), cancelledText);
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_TRUE(leftBehind().empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, CancelledBeforeTheAnswerIsNotADownloadError) {
  CancelToken ctx;
  ctx.cancel();
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), cancelledText);
  EXPECT_TRUE(leftBehind().empty());
}

}  // namespace

// The test host must stop even when told to before it has begun to listen; otherwise a short
// test waits for it until ctest gives up.
TEST(TestHost, StopsWhenStoppedAtOnce) {
  scratchDir root;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 60; ++i) loopbackHost host{root.path()};
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
