# Sourced by the scripts: need_packages NAME... installs the Debian packages
# that are missing (apt-get), quietly when all are there.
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
BUILD_PACKAGES=(cmake ninja-build g++ lld pkg-config libfmt-dev libssl-dev)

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
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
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
