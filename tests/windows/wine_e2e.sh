#!/usr/bin/env bash
# The Windows program under wine, end to end: help and version, usage errors
# and exit statuses, the log file on a drive of the test's own, one update
# request to a loopback server, checked byte for byte, non-ASCII arguments,
# and one https update that the built-in roots refuse. Run by ctest with the
# path of lanbeam.exe and, in LANBEAM_TLS_SERVER, the folder of the TLS test
# servers; the wine prefix comes from scripts/test-windows.
set -uo pipefail
exe=$1
loopback_server=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/loopback_server.py
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    fail=1
  fi
}

# A drive letter of our own, so the program's \lanbeam is a temporary folder
# and never the host's /lanbeam (Z: is the host's root).
drive_dir=$(mktemp -d)
letter=
for l in l m n o p q r s t; do [ -e "$WINEPREFIX/dosdevices/$l:" ] || { letter=$l; break; }; done
ln -s "$drive_dir" "$WINEPREFIX/dosdevices/$letter:"
trap 'rm -f "$WINEPREFIX/dosdevices/$letter:"; rm -rf "$drive_dir"' EXIT
mkdir -p "$drive_dir/work"
cp "$exe" "$drive_dir/work/lanbeam.exe"
run() { (cd "$drive_dir/work" && timeout 30 /usr/lib/wine/wine64 lanbeam.exe "$@"); }

# Output compared with its line feeds: no carriage return is added. The
# program path wine passes is the full one, L:\work\lanbeam.exe.
run --version >"$drive_dir/out" 2>/dev/null; status=$?
check "version output" $'lanbeam 11.0.0\n.' "$(cat "$drive_dir/out"; echo .)"
check "version status" 0 "$status"
run --help >"$drive_dir/out" 2>/dev/null; status=$?
check "help status" 0 "$status"
check "help usage line" $'Usage: lanbeam.exe [OPTIONS]\n\nOptions:' "$(head -3 "$drive_dir/out")"
run --bogus >/dev/null 2>&1; check "usage error status" 2 "$?"

# No \lanbeam folder on the drive: the log file cannot be opened, a fatal stop.
err=$(run --url http://127.0.0.1:9/ 2>&1 >/dev/null); status=$?
check "log init failure status" 101 "$status"
case "$err" in *"logging init should never fail: "*"(os error 3)"*) ;; *) check "log init failure text" "...(os error 3)" "$err" ;; esac

mkdir "$drive_dir/lanbeam"
# No URL anywhere: main returns an error, status 1, reported last on stderr;
# the log file on the mapped drive has the start-up records.
HOME= run >/dev/null 2>"$drive_dir/err"; status=$?
check "no url status" 1 "$status"
check "no url report" $'Error: no url configured\n.' "$(tail -1 "$drive_dir/err"; echo .)"
grep -q "\[INFO\] starting lanbeam v11.0.0$" "$drive_dir/lanbeam/lanbeam.log" ||
  { echo "FAIL log file lacks the start record" >&2; fail=1; }
# Redirected output gets the ANSI colour codes; NO_COLOR= turns them off.
grep -q $'\e\[34m\[INFO\] \e\[0mstarting lanbeam' "$drive_dir/err" ||
  { echo "FAIL redirected stderr has no ANSI blue INFO tag" >&2; fail=1; }
HOME= NO_COLOR= run >/dev/null 2>"$drive_dir/err"
grep -q $'\e\[' "$drive_dir/err" && { echo "FAIL NO_COLOR= still colours" >&2; fail=1; }
[ -e /lanbeam/lanbeam.log ] && [ /lanbeam/lanbeam.log -nt "$drive_dir/err" ] && { echo "FAIL wrote to the host's /lanbeam" >&2; fail=1; }

# A loopback server for one request, which it keeps in $drive_dir/request and
# answers with 200: its port in $port, its process in $server.
start_server() {
  rm -f "$drive_dir/port" "$drive_dir/request"
  python3 "$loopback_server" --once --record "$drive_dir/request" --port-file "$drive_dir/port" &
  server=$!
  for _ in $(seq 100); do [ -s "$drive_dir/port" ] && break; sleep 0.1; done
  port=$(cat "$drive_dir/port")
}
# update_once ARGS...: lanbeam.exe on ARGS until the server has had its request.
update_once() {
  (cd "$drive_dir/work" && exec /usr/lib/wine/wine64 lanbeam.exe "$@" >/dev/null 2>&1) &
  local client=$!
  wait "$server"
  kill "$client" 2>/dev/null
  wait "$client" 2>/dev/null
}

# One update to a loopback server that records the request and answers 200.
start_server
update_once --url "http://127.0.0.1:$port/update" --host pc1
request=$(cat "$drive_dir/request"; echo .)
# The address pairs after the version are the build machine's own, as wine
# reports them; everything else is fixed to the byte.
target=${request%% HTTP/1.1*}
check "request target" "GET /update?host=pc1&version=11.0.0&" "${target:0:36}"
check "request head" $' HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: lanbeam/11.0.0\r\naccept: */*\r\nhost: 127.0.0.1:'"$port"$'\r\n\r\n.' "${request#"$target"}"
# Arguments that no ANSI code page can spell are read as typed: the host name
# reaches the query, and the configuration file under a non-ASCII name (the
# only place the URL is given) is found and read. Under a UTF-8 locale wine
# passes the shell's arguments and file names on as that text.
start_server
printf '[General]\nUrl = "http://127.0.0.1:%s/update"\n' "$port" >"$drive_dir/設定ö.ini"
LC_ALL=C.UTF-8 update_once -c "$letter:\\設定ö.ini" --host pé日
expected="GET /update?host=p%C3%A9%E6%97%A5&version=11.0.0&"
request=$(cat "$drive_dir/request" 2>/dev/null)
check "non-ASCII host and configuration path" "$expected" "${request:0:${#expected}}"
# https to a server whose CA is not among the built-in roots: the update
# fails with the verifier's reason in the log, and the program carries on.
tls_port=$(awk '$1 == "good" { print $2 }' "${LANBEAM_TLS_SERVER:-/nonexistent}/ports" 2>/dev/null)
[ -n "$tls_port" ] || { echo "FAIL no TLS test server (LANBEAM_TLS_SERVER)" >&2; fail=1; }
: >"$drive_dir/lanbeam/lanbeam.log"
(cd "$drive_dir/work" && exec /usr/lib/wine/wine64 lanbeam.exe --url "https://localhost:$tls_port/update" --host pc1 >/dev/null 2>&1) &
client=$!
refusal="Failed to update DNS: tls: certificate verify failed: unable to get local issuer certificate"
for _ in $(seq 300); do grep -q "Failed to update DNS" "$drive_dir/lanbeam/lanbeam.log" && break; sleep 0.1; done
kill -0 "$client" 2>/dev/null || { echo "FAIL lanbeam.exe ended after the TLS failure" >&2; fail=1; }
kill "$client" 2>/dev/null; wait "$client" 2>/dev/null
check "https refusal" "$refusal" "$(grep -o 'Failed to update DNS: .*' "$drive_dir/lanbeam/lanbeam.log")"
exit $fail
