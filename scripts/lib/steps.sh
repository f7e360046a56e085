# The steps the scripts share, sourced by each: installing Debian packages,
# configuring and building, the loopback update server, and lanbeam with a
# private /lanbeam.

# need_packages NAME... installs the Debian packages that are missing
# (apt-get), quietly when all are there.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the program itself needs.
BUILD_PACKAGES=(cmake ninja-build g++ lld pkg-config ccache libfmt-dev libssl-dev libsqlite3-dev libmicrohttpd-dev libpq-dev libldns-dev)

# What the program is built as, unless a script says otherwise: the
# optimised build with debug information, linked static, without sanitizers.
# A build folder keeps every option it was once given, so each script names
# every option it relies on (a folder configured by setup has no benchmarks;
# test turns them on again).
PROGRAM_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANBEAM_LINK=static -DLANBEAM_SANITIZE=OFF -DLANBEAM_FUZZ=OFF)

# configure_build DIR CMAKE-ARGS...: configures DIR once, or again when the
# arguments changed since the last time (so one folder serves setup and test).
# LANBEAM_WERROR in the environment is passed on each time, not only when the
# folder is new.
configure_build() {
  local dir=$1
  shift
  set -- -DLANBEAM_WERROR="${LANBEAM_WERROR:-OFF}" "$@"
  local wanted="$*"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.lanbeam-configured" 2>/dev/null)" != "$wanted" ]; then
    echo "configuring $dir" >&2
    # ccache keeps every compilation keyed by its whole input, so a second
    # build of the same sources (the same folder, or CI's clone at the same
    # path) compiles only what changed. Its base_dir stays unset: with it the
    # compiled-in source paths become relative and the log's locations change.
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    echo "$wanted" >"$dir/.lanbeam-configured"
  fi
}

# build DIR [TARGET...]: builds with ninja's progress on one line on a
# terminal, one line per step elsewhere.
build() {
  local dir=$1
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  echo "building $dir" >&2
  cmake --build "$dir" "${targets[@]}" >&2
}

# start_update_server PORT [ARG...]: scripts/lib/loopback_server.py on PORT (0:
# any free one) with ARGs, in the background. Returns once it listens (at most
# ten seconds), with its port in $server_port and its process in $server_pid;
# the caller ends it.
start_update_server() {
  local port_file
  port_file=$(mktemp -u)
  python3 scripts/lib/loopback_server.py --port "$1" --port-file "$port_file" "${@:2}" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$port_file" ] && break
    sleep 0.1
  done
  if ! server_port=$(cat "$port_file" 2>/dev/null); then
    echo "the update server did not start" >&2
    return 1
  fi
  rm -f "$port_file"
}

# "${PRIVATE_LANBEAM[@]}" DIR COMMAND...: COMMAND in a mount namespace of its
# own with DIR on /lanbeam, so its log file lands in DIR and the machine's
# /lanbeam is left alone (needs root; /lanbeam must exist as a mount point).
# Each step execs the next, so COMMAND runs as the process started: a caller
# that starts it in the background can signal it by $!.
PRIVATE_LANBEAM=(unshare --mount --propagation private sh -c 'mount --bind "$0" /lanbeam && exec "$@"')
