// vesk-codehost --root DIR --port N [--log FILE]: a loopback server that answers like the code
// host (archives made from folders, release lists, raw files) and misbehaves on request.
//
// Routes, below ROOT:
//   /OWNER/REPO/archive/REF.zip    ROOT/OWNER/REPO/REF/ as an archive with one top folder REPO-REF/
//   /repos/OWNER/REPO/releases     ROOT/OWNER/REPO/releases.json; with ?per_page=N only its first N
//                                  releases, as the code host pages them (a file that is no JSON
//                                  array is sent as it is); a file releases.delay beside it
//                                  holds that list back for the milliseconds it gives, so one
//                                  repository's answer can come after another's
//   /OWNER/REPO/REF/PATH           the raw file ROOT/OWNER/REPO/REF/PATH
// Leading path segments "~NAME=VALUE" change how the answer is given, so a test can point a host
// setting at "http://127.0.0.1:PORT/~cut=100" and every request made through it misbehaves:
//   ~status=N     answer status N instead
//   ~redirect=N   a chain of N redirects (302) before the real answer
//   ~ftp=PORT     a redirect (302) to ftp://127.0.0.1:PORT/ and the rest of the path
//   ~file=1       a redirect (302) to file://ROOT/ and the rest of the path, a file on this machine
//   ~slow=MS      the body in 1 KiB pieces, MS milliseconds apart
//   ~cut=BYTES    announce the whole length, send BYTES of the body, then close the connection
//   ~gen=BYTES    a generated body of BYTES bytes in place of any route (for benchmarks)
//   ~trunc=BYTES  only the first BYTES of the body, announced as the whole: a short but clean answer
//   ~flip=OFFSET  the body with the byte at OFFSET inverted
//   ~delay=MS     wait MS milliseconds before sending anything, so one answer can come after another
//   ~stall=BYTES  send BYTES of the body, then nothing, the connection held open (until the client
//                 goes, the server stops or a minute has passed)
//   ~stalls=N     only the first N requests of this address stall (with ~stall); later ones do not
//   ~etag=N       send ETag "vN"; a request with If-Range "vN" or If-None-Match "vN" is answered
//                 as the standard says (206 with the range asked for; 304)
//   ~etagbump=1   the ETag changes with every request of the address ("v1", "v2", ...)
//   ~norange=1    ignore Range: always the whole body with 200
//   ~ratelimit=T  403 with X-RateLimit-Limit 60, X-RateLimit-Remaining 0 and X-RateLimit-Reset T
// Without ~etag there is no ETag and Range is ignored, as for an archive made on request.
// The log has a line per request: "METHOD PATH USER-AGENT", then " range=N-" when a Range came
// and " if-none-match=TAG" when that came.
// Port 0 picks a free port; the port is the first line on stdout. SIGTERM or SIGINT stop it (on
// Windows, where the tests end it with TerminateProcess, nothing waits for a signal).
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "args.h"

namespace fs = std::filesystem;

namespace {

// Paths in and out as UTF-8, the program's own form: on Windows a path made from a std::string
// would be read in the ANSI code page, where the user's profile folder may not be.
fs::path u8path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string u8text(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
// A folder's file:// address: "/" between its names, every byte but letters, digits and "-._~/:"
// percent-encoded (a blank or a letter outside ASCII makes a malformed address as it is).
std::string fileUrl(const fs::path& p) {
  const std::u8string g = p.generic_u8string();
  std::string out = g.starts_with(u8"/") ? "file://" : "file:///";
  for (char8_t c : g) {
    if ((c < 0x80 && std::isalnum(c)) || std::strchr("-._~/:", c)) {
      out += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

struct Options {
  std::string root;
  int port = -1;
  std::string log;
};

struct Misbehave {
  std::optional<int> status;
  int redirect = 0;
  int slowMs = 0;
  std::optional<size_t> cut;
  std::optional<size_t> gen;
  std::optional<size_t> ftp;
  bool file = false;
  std::optional<size_t> trunc;
  std::optional<size_t> flip;
  int delayMs = 0;
  std::optional<size_t> stall;
  std::optional<size_t> stalls;
  std::optional<size_t> etag;
  bool etagBump = false;
  bool noRange = false;
  std::optional<size_t> rateLimit;
};

// Requests seen per address, for ~stalls and ~etagbump.
std::mutex seenMu;
std::map<std::string, size_t> seen;

std::mutex logMu;
// Set when a stop signal came: a delayed answer stops waiting, so the server stops at once.
std::atomic<bool> stopping{false};

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool number(const std::string& s, size_t& out) {
  if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  out = std::stoull(s);
  return true;
}

// Takes the leading "~NAME=VALUE" segments off; false on one it does not know.
bool takeDirectives(std::vector<std::string>& segs, Misbehave& m, std::vector<std::string>& kept) {
  size_t i = 0;
  for (; i < segs.size() && segs[i].starts_with("~"); ++i) {
    const std::string& s = segs[i];
    size_t eq = s.find('=');
    size_t v = 0;
    if (eq == std::string::npos || !number(s.substr(eq + 1), v)) return false;
    std::string name = s.substr(1, eq - 1);
    if (name == "status" && v >= 100 && v <= 599) m.status = int(v);
    else if (name == "redirect") m.redirect = int(std::min<size_t>(v, 1000));
    else if (name == "slow") m.slowMs = int(std::min<size_t>(v, 3600000));
    else if (name == "cut") m.cut = v;
    else if (name == "gen") m.gen = v;
    else if (name == "ftp" && v > 0 && v <= 65535) m.ftp = v;
    else if (name == "file") m.file = v != 0;
    else if (name == "trunc") m.trunc = v;
    else if (name == "flip") m.flip = v;
    else if (name == "delay") m.delayMs = int(std::min<size_t>(v, 3600000));
    else if (name == "stall") m.stall = v;
    else if (name == "stalls") m.stalls = v;
    else if (name == "etag") m.etag = v;
    else if (name == "etagbump") m.etagBump = v != 0;
    else if (name == "norange") m.noRange = v != 0;
    else if (name == "ratelimit") m.rateLimit = v;
    else return false;
    if (name != "redirect") kept.push_back(s);
  }
  segs.erase(segs.begin(), segs.begin() + long(i));
  return true;
}

std::optional<std::string> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The archive the way the code host makes it: sorted paths under one top folder; plain files
// and folders as MS-DOS entries, executables and symbolic links as Unix entries, links kept.
std::optional<std::string> makeArchive(const fs::path& dir, const std::string& top) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return std::nullopt;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    paths.push_back(it->path().lexically_relative(dir));
  if (ec) return std::nullopt;
  std::sort(paths.begin(), paths.end());

  auto made = createTemp(u8text(fs::temp_directory_path(ec)), "vesk-codehost-", ".zip");
  if (!made) return std::nullopt;
  made->fd.reset();
  const std::string name = made->path;
  struct Unlink {
    std::string p;
    ~Unlink() { removeFile(p); }
  } unlinkLater{name};

  int err = 0;
  zip_t* z = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return std::nullopt;
  auto fail = [&]() -> std::optional<std::string> {
    zip_discard(z);
    return std::nullopt;
  };
  auto asDos = [&](zip_int64_t i, zip_uint32_t attr) {
    return zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_DOS, attr) == 0;
  };
  auto asUnix = [&](zip_int64_t i, unsigned mode) {
    return zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16) == 0;
  };
  zip_int64_t i = zip_dir_add(z, top.c_str(), ZIP_FL_ENC_UTF_8);
  if (i < 0 || !asDos(i, 0x10)) return fail();
  for (const fs::path& rel : paths) {
    const fs::path full = dir / rel;
    const std::u8string relText = rel.generic_u8string();
    const std::string entry = top + "/" + std::string(relText.begin(), relText.end());
    const fs::file_status st = fs::symlink_status(full, ec);
    if (ec) return fail();
    // The Unix mode bits: the file type's octal constants are the same everywhere.
    const unsigned perms = unsigned(st.permissions()) & 07777;
    if (fs::is_directory(st)) {
      i = zip_dir_add(z, entry.c_str(), ZIP_FL_ENC_UTF_8);
      if (i < 0 || !asDos(i, 0x10)) return fail();
    } else if (fs::is_symlink(st)) {
      const std::string target = u8text(fs::read_symlink(full, ec));
      if (ec) return fail();
      const size_t n = target.size();
      void* copy = std::malloc(n + 1);
      std::memcpy(copy, target.data(), n);
      zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(n), 1);
      if (!src) {
        std::free(copy);
        return fail();
      }
      i = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (i < 0) {
        zip_source_free(src);
        return fail();
      }
      if (!asUnix(i, 0120000 | 0777) || zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0) != 0)
        return fail();
    } else if (fs::is_regular_file(st)) {
      zip_source_t* src = zip_source_file(z, u8text(full).c_str(), 0, -1);
      if (!src) return fail();
      i = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (i < 0) {
        zip_source_free(src);
        return fail();
      }
      bool ok = (perms & 0111) ? asUnix(i, 0100000 | perms) : asDos(i, 0);
      if (!ok) return fail();
    }
  }
  if (zip_close(z) != 0) return fail();
  return readWhole(u8path(name));
}

// The first n releases of a list, when the list is a JSON array that has more.
std::string firstReleases(const std::string& list, size_t n) {
  auto v = nlohmann::ordered_json::parse(list, nullptr, /*allow_exceptions=*/false);
  if (!v.is_array() || v.size() <= n) return list;
  v.erase(v.begin() + long(n), v.end());
  return v.dump();
}

const char* typeOf(const std::string& path) {
  if (path.ends_with(".zip")) return "application/zip";
  if (path.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// Sends body according to the misbehaviour asked for. Range is served here, never by the
// library: `req.ranges` is emptied first.
void answer(const httplib::Request& reqIn, httplib::Response& res, int status, std::string body, const char* type,
            const Misbehave& m) {
  auto& req = const_cast<httplib::Request&>(reqIn);
  const httplib::Ranges ranges = std::move(req.ranges);
  req.ranges.clear();
  size_t n = 0;
  {
    std::lock_guard lk(seenMu);
    n = ++seen[req.path];
  }
  res.status = m.status.value_or(status);
  if (m.rateLimit) {
    res.status = 403;
    res.set_header("X-RateLimit-Limit", "60");
    res.set_header("X-RateLimit-Remaining", "0");
    res.set_header("X-RateLimit-Reset", std::to_string(*m.rateLimit));
    res.set_content("{\"message\": \"API rate limit exceeded\"}", "application/json");
    return;
  }
  if (m.trunc && *m.trunc < body.size()) body.resize(*m.trunc);
  if (m.flip && *m.flip < body.size()) body[*m.flip] = char(~body[*m.flip]);
  if (m.etag && res.status == 200) {
    const std::string tag = "\"v" + std::to_string(m.etagBump ? *m.etag + n - 1 : *m.etag) + "\"";
    res.set_header("ETag", tag);
    if (req.get_header_value("If-None-Match") == tag) {
      res.status = 304;
      return;
    }
    // Only "bytes=N-" is served; an If-Range that names another archive gets the whole body.
    if (!m.noRange && ranges.size() == 1 && ranges[0].second == -1 && ranges[0].first >= 0 &&
        (!req.has_header("If-Range") || req.get_header_value("If-Range") == tag) && !m.gen) {
      const size_t from = size_t(ranges[0].first);
      if (from >= body.size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
        return;
      }
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
      body.erase(0, from);
    }
  }
  const bool stall = m.stall && (!m.stalls || n <= *m.stalls);
  const size_t total = m.gen ? *m.gen : body.size();
  if (!m.gen && !m.cut && m.slowMs == 0 && !stall) {
    res.set_content(std::move(body), type);
    return;
  }
  auto data = std::make_shared<std::string>(std::move(body));
  const size_t limit = m.cut ? std::min(*m.cut, total) : total;
  const size_t stallAt = stall ? std::min(*m.stall, total) : total;
  const size_t piece = m.slowMs ? 1024 : 256 * 1024;
  const int slowMs = m.slowMs;
  const bool gen = m.gen.has_value();
  res.set_content_provider(total, type, [=](size_t offset, size_t, httplib::DataSink& sink) {
    static const std::string pattern = [] {
      std::string p(256 * 1024, '\0');
      for (size_t k = 0; k < p.size(); ++k) p[k] = char('a' + k % 26);
      return p;
    }();
    if (offset >= limit) return false;  // cut: the connection closes short of the length
    if (offset >= stallAt) {
      // Nothing more, the connection held open.
      auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!stopping && sink.is_writable() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    }
    size_t n = std::min({piece, limit - offset, stallAt - offset});
    if (slowMs && offset > 0) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slowMs);
      while (std::chrono::steady_clock::now() < until) {
        if (!sink.is_writable()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slowMs, 20)));
      }
    }
    bool ok = gen ? sink.write(pattern.data(), n) : sink.write(data->data() + offset, n);
    return ok;
  });
}

void serve(const Options& o, const httplib::Request& req, httplib::Response& res) {
  if (!o.log.empty()) {
    std::lock_guard lk(logMu);
    std::string range = req.get_header_value("Range");
    if (range.starts_with("bytes=")) range = " range=" + range.substr(6);
    if (req.has_header("If-None-Match")) range += " if-none-match=" + req.get_header_value("If-None-Match");
    (void)appendFile(o.log, req.method + " " + req.path + " " + req.get_header_value("User-Agent") + range + "\n");
  }
  std::vector<std::string> segs = split(req.path);
  Misbehave m;
  std::vector<std::string> kept;
  if (!takeDirectives(segs, m, kept)) {
    res.status = 400;
    res.set_content("unknown directive\n", "text/plain");
    return;
  }
  auto hold = [](int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
  };
  hold(m.delayMs);
  if (m.redirect > 0) {
    std::string to;
    for (auto& k : kept) to += "/" + k;
    if (m.redirect > 1) to += "/~redirect=" + std::to_string(m.redirect - 1);
    for (auto& s : segs) to += "/" + s;
    if (!req.params.empty()) {
      char sep = '?';
      for (auto& [k, v] : req.params) {
        to += sep + k + "=" + v;
        sep = '&';
      }
    }
    res.set_redirect(to, 302);
    return;
  }
  // Away from HTTP: the directives stay behind, only the route goes along.
  if (m.ftp || m.file) {
    const std::string file = fileUrl(fs::absolute(u8path(o.root)));
    std::string to = m.ftp ? "ftp://127.0.0.1:" + std::to_string(*m.ftp) : file;
    for (auto& s : segs) to += "/" + s;
    res.set_redirect(to, 302);
    return;
  }
  if (m.gen) return answer(req, res, 200, {}, "application/octet-stream", m);
  auto notFound = [&] { answer(req, res, 404, "Not Found\n", "text/plain", m); };
  for (auto& s : segs)
    if (s == "." || s == ".." || s.find('\\') != std::string::npos) return notFound();
  const fs::path root = u8path(o.root);

  if (segs.size() == 4 && segs[0] == "repos" && segs[3] == "releases") {
    auto body = readWhole(root / segs[1] / segs[2] / "releases.json");
    if (!body) return notFound();
    size_t ms = 0;
    if (auto delay = readWhole(root / segs[1] / segs[2] / "releases.delay");
        delay && number(delay->substr(0, delay->find_first_of(" \t\r\n")), ms))
      hold(int(std::min<size_t>(ms, 3600000)));
    size_t perPage = 0;
    if (number(req.get_param_value("per_page"), perPage)) *body = firstReleases(*body, perPage);
    return answer(req, res, 200, *body, "application/json", m);
  }
  if (segs.size() == 4 && segs[2] == "archive" && segs[3].size() > 4 && segs[3].ends_with(".zip")) {
    const std::string ref = segs[3].substr(0, segs[3].size() - 4);
    auto body = makeArchive(root / segs[0] / segs[1] / ref, segs[1] + "-" + ref);
    return body ? answer(req, res, 200, *body, "application/zip", m) : notFound();
  }
  if (segs.size() >= 4) {
    fs::path p = root;
    for (auto& s : segs) p /= s;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      if (auto body = readWhole(p)) return answer(req, res, 200, *body, typeOf(u8text(p)), m);
    }
  }
  notFound();
}

int usage() {
  std::fprintf(stderr, "usage: vesk-codehost --root DIR --port N [--log FILE]\n");
  return 2;
}

}  // namespace

int main(int argcIn, char** argvIn) {
  Utf8Args utf8(argcIn, argvIn);
  const int argc = utf8.argc();
  char** argv = utf8.argv();
  Options o;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (a + 1 >= argc) return usage();
    if (arg == "--root") o.root = argv[++a];
    else if (arg == "--port") {
      size_t p = 0;
      if (!number(argv[++a], p) || p > 65535) return usage();
      o.port = int(p);
    } else if (arg == "--log") o.log = argv[++a];
    else return usage();
  }
  if (o.root.empty() || o.port < 0) return usage();
  if (std::error_code ec; !fs::is_directory(u8path(o.root), ec)) {
    std::fprintf(stderr, "vesk-codehost: %s: not a folder\n", o.root.c_str());
    return 1;
  }

#ifndef _WIN32
  // Block the stop signals in every thread; one thread waits for them and stops the server.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
#endif

  httplib::Server svr;
  svr.Get(".*", [&o](const httplib::Request& req, httplib::Response& res) { serve(o, req, res); });
  int port = o.port;
  if (port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
  } else if (!svr.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "vesk-codehost: cannot listen on 127.0.0.1:%d\n", o.port);
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
#ifdef _WIN32
  return svr.listen_after_bind() ? 0 : 1;
#else

  // stop() does nothing until listen_after_bind has marked the server running, and a signal can
  // come before that; so the waiter repeats it until the listening loop has returned.
  std::atomic<bool> listened{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stops, &sig);
    stopping = true;
    while (!listened) {
      svr.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  bool ok = svr.listen_after_bind();
  listened = true;
  if (!ok && !stopping) std::fprintf(stderr, "vesk-codehost: the server stopped\n");
  // listen_after_bind also returns when the socket fails; wake the waiter so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
#endif
}
