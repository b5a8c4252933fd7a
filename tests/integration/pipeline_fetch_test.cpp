// fetch against the real loopback code host (vesk-codehost): archives unpacked, refused and cut
// answers, redirects and where they may lead, cancelling, faults of this machine told from the
// network's, and the temporary archive gone on every way out.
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
    fs::create_directories(tmp);
    tmpEnv.emplace(tempVar, pathText(tmp));
    useHost("");
  }

  // Every request goes through the code host with these misbehaviour segments in front.
  static void useHost(const std::string& segments) { writeEnv("VESK_CODE_HOST", base + segments); }

  static std::string requests() { return slurp(scratch / "requests.log"); }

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
  EXPECT_TRUE(names(tmp).empty());
  EXPECT_EQ(requests(), fmt::format("GET /own/repo/archive/v1.zip vesk-launcher/{}\n", version));
}

TEST_F(Fetch, RedirectChainFollowed) {
  useHost("/~redirect=10");
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_TRUE(names(tmp).empty());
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
    EXPECT_TRUE(names(tmp).empty());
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
    EXPECT_TRUE(names(tmp).empty());
  }
  EXPECT_EQ(trap.connections(), 0) << "a connection was made to the ftp address";
  fs::remove_all(utf8Path(root + "/own/repo/archive"));
}

// The build's fail reason rests on this: a fault of this machine is told by the system's own
// text, every fault of the network or the code host is a download fault.
TEST_F(Fetch, MachineFaultsAreToldFromNetworkFaults) {
  const fs::path plain = scratch / "plain";  // a regular file where a folder is wanted
  ASSERT_TRUE(writeFile(pathText(plain), "x").has_value());
  struct Case {
    const char* name;
    std::string segments = "";
    std::string host = "";  // in place of the code host, when set
    std::string ref = "v1";
    std::string says;       // in the error's text: the case failed where it was meant to
    int err = 0;            // the errno the error chain holds; 0 for a fault of the network or host
    std::string reason = "Could not download own/repo. Check the internet connection and try again.";
    bool tmpUnderFile = false, destUnderFile = false;
    size_t fileLimit = 0;   // a file size limit in force during the fetch
  };
  const std::vector<Case> cases = {
#ifndef _WIN32  // the system's error numbers and the file size limit of Linux
      {.name = "TemporaryFolderIsAFile", .says = "/plain/tmp/vesk-*.zip: Not a directory", .err = ENOTDIR,
       .reason = "Could not unpack own/repo: Not a directory.", .tmpUnderFile = true},
      // Making the folder's parent meets the file.
      {.name = "DestinationUnderAFile", .says = "mkdir ", .err = EEXIST,
       .reason = "Could not unpack own/repo: File exists.", .destUnderFile = true},
      // Past the limit a write fails as it would on a full disk, mid-body.
      {.name = "ArchiveOverTheFileSizeLimit", .ref = "big", .says = "downloading own/repo: write: ", .err = EFBIG,
       .reason = "Could not unpack own/repo: File too large.", .fileLimit = 64 * 1024},
#endif
      {.name = "MissingRef", .ref = "nope", .says = "404 Not Found"},
      {.name = "ConnectionCut", .segments = "/~cut=300", .says = "transfer closed with"},
      {.name = "NotAnArchive", .segments = "/~gen=5000", .says = "Not a zip archive"},
      {.name = "TruncatedArchive", .segments = "/~trunc=200", .says = "Not a zip archive"},
      {.name = "DamagedEntry", .segments = "/~flip=100000", .ref = "big", .says = "noise.bin: CRC error"},
#ifdef _WIN32
      {.name = "RedirectAwayFromHttp", .segments = "/~file=1", .says = "/~file=1/own/repo/archive/v1.zip: "},
#else
      {.name = "RedirectAwayFromHttp", .segments = "/~file=1", .says = "which is not an http or https address"},
#endif
      {.name = "NoServer", .host = closedAddress(), .says = "Failed to connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useHost(c.segments);
    if (!c.host.empty()) writeEnv("VESK_CODE_HOST", c.host);
    if (c.tmpUnderFile) writeEnv(tempVar, pathText(plain / "tmp"));
    const fs::path into = c.destUnderFile ? plain / "dest" : dest;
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
    Status st = fetch(ctx, "own/repo", c.ref, pathText(into));
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, SIG_DFL);
#else
    CancelToken ctx;
    Status st = fetch(ctx, "own/repo", c.ref, pathText(into));
#endif
    writeEnv(tempVar, pathText(tmp));

    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().text().find(c.says), std::string::npos) << st.error().text();
    EXPECT_EQ(sysErrno(st.error()), c.err) << st.error().text();
    EXPECT_EQ(fetchFailReason("own/repo", st.error()), c.reason) << st.error().text();
    EXPECT_TRUE(names(tmp).empty());
    fs::remove_all(dest);
  }
}

TEST_F(Fetch, NoServerIsTheClientsError) {
  writeEnv("VESK_CODE_HOST", closedAddress());
  CancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_FALSE(st.error().text().starts_with("downloading")) << st.error().text();
  EXPECT_TRUE(names(tmp).empty());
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
  useHost("/~slow=60000");
  CancelToken ctx;
  std::thread canceller([&] {
    // Cancel once the body has begun: the temporary archive exists.
    while (names(tmp).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.cancel();
  });
  Status st = fetch(ctx, "own/repo", "big", pathText(dest));
  canceller.join();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), std::string("downloading own/repo: ") + cancelledText);
  ASSERT_NE(st.error().cause, nullptr);
  EXPECT_EQ(st.error().cause->text(), cancelledText);
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_TRUE(names(tmp).empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, CancelledBeforeTheAnswerIsNotADownloadError) {
  CancelToken ctx;
  ctx.cancel();
  Status st = fetch(ctx, "own/repo", "v1", pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), cancelledText);
  EXPECT_TRUE(names(tmp).empty());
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
