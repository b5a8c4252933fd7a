#!/usr/bin/env bash
# The update notice of the real single-game window against a hostile code host on loopback: a
# release page that is no web address (no notice, one log line, nothing opened), a long tag with
# control characters (fitted beside the subtitle), a 300 kB one (no notice, one log line), and an
# endless release list (cut at the cap: the program's memory stays small).
set -u
bin=${VESK_BIN:?} tools=${VESK_TOOLS:?} src=${VESK_SOURCE:?} manifest=${VESK_BUILD_MANIFEST:?}
source "$src/tests/e2e/window_lib.sh"

repo=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["repo"])' "$manifest")
root=$scratch/hostroot hostLog=$scratch/host.log
mkdir -p "$root/$repo"
"$tools/vesk-codehost" --root "$root" --port 0 --log "$hostLog" >"$scratch/host.port" &
host=$!
within 10 test -s "$scratch/host.port" || { echo "FAIL: the code host did not start" >&2; exit 1; }
hostURL="http://127.0.0.1:$(head -n1 "$scratch/host.port")"
export VESK_CODE_HOST=$hostURL VESK_API_HOST=$hostURL VESK_RAW_HOST=$hostURL
# release TAG PAGE: the repository's one published release. The program's kept list is forgotten,
# so that the next start asks at once rather than within the hour.
release() {
  python3 -c 'import json,sys; print(json.dumps([{"tag_name": sys.argv[1], "html_url": sys.argv[2], "draft": False}]))' \
    "$1" "$2" >"$root/$repo/releases.json"
  rm -rf "$XDG_CONFIG_HOME/vesk-launcher/releases"
}
listAsked() { grep -c "^GET /repos/$repo/releases " "$hostLog"; }
launcherLog=$XDG_CONFIG_HOME/vesk-launcher/launcher.log
refusals() { grep -c " update check: .* is not announced: " "$launcherLog"; }
mkdir -p "${launcherLog%/*}"
touch "$hostLog" "$launcherLog"

fakes=$scratch/fakes args=$scratch/fake.args
fakeTools "$fakes" xdg-open
export PATH=$fakes:$PATH FAKE_ARGS=$args

# The header's right half, where the notice's button would be (its edge and its label), and the
# gap after the subtitle, which ends at x 480 in regular 15.
noNotice="490,46,864,84!~$edge 490,46,864,84!~$ink"
subtitleClear="482,52=$band 487,65=$band 492,78=$band"

# ---- pages that are no web address ------------------------------------------------------------
for page in 'javascript:alert(document.cookie)' 'file:///etc/passwd' '--manual'; do
  release v0.2.0 "$page"
  asks=$(listAsked) logged=$(refusals)
  rm -f "$args"
  if launch "page${page//[^a-z]/}"; then
    check "$page: the update check asked" within 20 test "$(listAsked)" -gt "$asks"
    check "$page: the log says once why there is no notice" within 10 test "$(refusals)" -eq $((logged + 1))
    check "$page: no notice in the header" stays 1 $noNotice
    click 780 65
    check "$page: a click there opens nothing" stays 1 $noNotice
    check "$page: the opener never ran" test ! -e "$args"
    closes "$page"
  else
    check "the window opens ($page)" false
  fi
  [ -n "$vesk" ] && kill "$vesk" 2>/dev/null
done

# ---- a long tag with control characters: far wider than the header, yet a tag ----------------
long=$(python3 -c 'print("v" + "\x07\x1b[31m" + "W" * 240 + "\x01")')
release "$long" "https://example.invalid/releases/long"
rm -f "$args"
if launch longtag; then
  check "a long tag: the notice shows, ending at x 864" shows 20 860,65=$edge 868,65=$band
  check "a long tag: the notice keeps clear of the subtitle" shows $subtitleClear
  click 780 65
  check "a long tag: a click opens the release's page" \
    within 10 test "$(cat "$args" 2>/dev/null)" = "$(printf '%s\n' xdg-open https://example.invalid/releases/long end)"
  closes "long tag"
else
  check "the window opens (long tag)" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a second start within the hour: the kept list, no lookup ------------------------------------
asks=$(listAsked)
if launch longtag-again; then
  check "a second start within the hour: the notice shows" shows 20 860,65=$edge 868,65=$band
  # The notice comes once the check is over: had it asked, the host's log would show it by now.
  check "a second start within the hour: the code host is not asked" test "$(listAsked)" -eq "$asks"
  closes "long tag again"
else
  check "the window opens (long tag again)" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- a 300 kB tag is no tag: no notice, one log line --------------------------------------------
# Too long for an argument: the list is written here.
python3 -c 'import json,sys; print(json.dumps([{"tag_name": "v" + "W" * 300000, "html_url": sys.argv[1], "draft": False}]))' \
  "https://example.invalid/releases/huge" >"$root/$repo/releases.json"
rm -rf "$XDG_CONFIG_HOME/vesk-launcher/releases"
tagRefusals() { grep -c " update check: a tag of 300001 bytes (.*) is no tag: nothing is announced" "$launcherLog"; }
logged=$(tagRefusals) asks=$(listAsked)
if launch hugetag; then
  check "a 300 kB tag: the update check asked" within 20 test "$(listAsked)" -gt "$asks"
  check "a 300 kB tag: the log says once why there is no notice" within 10 test "$(tagRefusals)" -eq $((logged + 1))
  check "a 300 kB tag: no notice in the header" stays 1 $noNotice
  closes "huge tag"
else
  check "the window opens (huge tag)" false
fi
[ -n "$vesk" ] && kill "$vesk" 2>/dev/null

# ---- an endless release list -------------------------------------------------------------------
# 100 GB announced and sent for as long as the client reads; the update check gives up after 5 s.
export VESK_API_HOST=$hostURL/~gen=100000000000
asks=$(grep -c "^GET /~gen=100000000000/repos/$repo/releases " "$hostLog")
if launch endless; then
  check "endless list: the update check asked" \
    within 20 test "$(grep -c "^GET /~gen=100000000000/repos/$repo/releases " "$hostLog")" -gt "$asks"
  check "endless list: no notice while the check runs out" stays 6 $noNotice
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$vesk/status")
  cpu=$(awk '{print ($14 + $15) * 10}' "/proc/$vesk/stat")  # at 100 ticks per second
  echo "endless list: peak resident memory ${peak} kB, ${cpu} ms of CPU so far"
  check "endless list: the program's memory stayed under 200 MB (peak ${peak} kB)" test "${peak:-999999999}" -lt 204800
  closes "endless list"
else
  check "the window opens (endless list)" false
fi

tally
