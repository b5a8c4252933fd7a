// Releases on the code host: one plain GET, the choice of a release out of a release list, the
// picker's lookup of a game's manifest at its newest release, and the update check's lookup.
// The release lists are kept in the state folder ("releases/<repo>.json") with their ETags: a
// lookup asks with If-None-Match, and the update check asks at most once in updateEvery.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/manifest.h"

// The code host's REST address, where release lists are: VESK_API_HOST, else https://api.github.com.
std::string apiHost();
// Where the code host serves a repository's files at a ref: VESK_RAW_HOST, else
// https://raw.githubusercontent.com.
std::string rawHost();

// How long a whole request may take: a lookup the user waits for, and the update check, which
// nobody waits for and which must not hold a connection open for long.
inline constexpr std::chrono::milliseconds getLimit = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds latestLimit = std::chrono::seconds(5);

// The most a release list or a manifest may weigh. Real ones are a few kB; a server that sends
// more is broken or hostile, and the body is kept in memory.
inline constexpr size_t answerCap = size_t(4) << 20;

// The update check asks the code host at most this often; in between it reads the kept list.
inline constexpr std::chrono::seconds updateEvery = std::chrono::hours(1);

// One GET of address within limit (connecting, waiting and reading together), giving the whole
// body of a 200 answer. A 403 that says the host's hourly allowance is spent is its own error
// (rateLimitError); any other answer is the error "ADDRESS: 404 Not Found"; a body longer
// than cap ends the request with "GET ADDRESS: the answer is larger than 4 MiB"; a request that
// fails gives the HTTP client's error.
Result<std::string> get(const std::string& address, std::chrono::milliseconds limit = getLimit,
                        size_t cap = answerCap);

// A release to announce or load; both texts are empty when there is none.
struct NewRelease {
  std::string tag;
  std::string url;  // the release's web page
};

// The newest published release of a release list (a JSON array, newest first), unless its tag is
// version exactly. Drafts are skipped; a body that is not an array of releases counts as empty.
NewRelease newer(std::string_view list, std::string_view version);

// A game's newest published release and the manifest published with it.
struct GameRelease {
  std::string tag;
  manifest m;
};

// Looks up the newest published release of repo ("owner/name") (its list asked for with the kept
// list's ETag) and reads its
// launcher/launcher.json at that tag. Errors: the request's, "REPO has no release yet", a tag
// that cannot name a ref (a "." or ".." segment, a control character), or the JSON reader's
// when the manifest does not decode.
Result<GameRelease> release(const std::string& repo);

// The longest tag the update check announces: a code host's names are far shorter, and a longer
// one is no tag but a costly label to fit into the header.
inline constexpr size_t tagCap = 256;

// The update check: the newest published release of repo when its tag is not version, from the
// kept list when that was asked for within updateEvery. Any failure counts as nothing to
// announce (and is logged); so does a release whose page is not an address a browser may be
// handed (noticeAddress), or whose tag is longer than tagCap bytes, each logged.
NewRelease latest(const std::string& repo, std::string_view version);

// Whether a release page may be opened from the update notice: an https address with a host, or
// an http one on this machine while the release lists come from this machine too (the tests'
// loopback code host). Anything else (javascript:, file:, an option for the opener) is not.
bool noticeAddress(std::string_view url);

// The tag as one segment of an address: every byte but letters, digits and -._~!$&'()*+,;=:@
// percent-encoded, "/" included.
std::string pathSegment(std::string_view tag);
