#!/usr/bin/env bash
# Installs the package as an administrator would, on a scratch copy of this
# system (an overlay of / in a private mount namespace, entered with chroot),
# and checks what install, log rotation, remove and purge each leave behind.
# No systemd runs there, as in a container: the maintainer scripts must cope.
# Nothing reaches the real system. Needs root.
#   packaging/install_check.sh PACKAGE.deb DBGSYM.ddeb UNSTRIPPED-BINARY
# The unstripped binary (the build's) gives gdb the addresses it stops at.
set -euo pipefail

fail() {
  echo "install check: $*" >&2
  exit 1
}

# scratch NAME SETUP CHECKS: runs the function CHECKS inside a fresh scratch
# system, after the function SETUP has prepared its root (given as $1).
scratch() {
  local name=$1 setup=$2 checks=$3
  echo "install check: $name" >&2
  unshare --mount --propagation private bash -c '
    set -euo pipefail
    source "$0" --functions-only
    run_scratch "$@"' "${BASH_SOURCE[0]}" "$setup" "$checks"
}

run_scratch() {
  local setup=$1 checks=$2 top root
  top=$(mktemp -d)
  mount -t tmpfs tmpfs "$top"
  mkdir "$top/upper" "$top/work" "$top/root"
  root=$top/root
  mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  mount -t tmpfs tmpfs "$root/tmp"
  # The tests make a /lanbeam on the host to bind their folders on (this
  # copy of it only is removed): the package must make its own.
  rm -rf "$root/lanbeam"
  cp "$deb" "$root/tmp/lanbeam.deb"
  cp "$ddeb" "$root/tmp/lanbeam-dbgsym.ddeb"
  "$setup" "$root"
  export DEBIAN_FRONTEND=noninteractive
  chroot "$root" /bin/bash -c "set -euo pipefail; $(declare -f fail "$checks" backtrace_of); $checks \"\$@\"" \
    "$checks" "$unstripped_sleep" "$unstripped_terminate"
}

with_systemd_tools() { :; }
without_systemd_tools() { rm "$1/usr/bin/systemd-sysusers" "$1/usr/bin/systemd-tmpfiles"; }

# The panic report of the installed binary, made by stopping it in its first
# pause (gdb) and sending it into std::terminate from there.
backtrace_of() {
  local sleep_at=$1 terminate_at=$2
  LANBEAM_LOG=info NO_COLOR=1 timeout 60 gdb -q -batch -nx -ex "break *0x$sleep_at" -ex run -ex "jump *0x$terminate_at" \
    --args /usr/bin/lanbeam --url http://127.0.0.1:9/ -i 0 2>&1 | sed -n '/panicked at/,/^\[Inferior/p'
}

install_rotate_remove_purge() {
  apt-get install -y -qq /tmp/lanbeam.deb >/dev/null 2>&1 || fail "apt install failed"
  local entry
  entry=$(getent passwd lanbeam) || fail "no user lanbeam"
  [[ $entry == *:/lanbeam:/usr/sbin/nologin ]] || fail "user lanbeam: $entry"
  [ "$(stat -c '%a %U %G' /lanbeam)" = "750 lanbeam lanbeam" ] || fail "/lanbeam: $(stat -c '%a %U %G' /lanbeam)"
  man -w lanbeam >/dev/null || fail "no manual page"

  # Stripped, the binary still names the functions of a panic's backtrace;
  # with the debug package, our own frames get their files and lines.
  local trace
  trace=$(backtrace_of "$@")
  [[ $trace == *"lanbeam::app::run_update_loop("* ]] || fail "stripped: no function names: $trace"
  [[ $trace != *" at src/"* ]] || fail "stripped, yet files and lines: $trace"
  apt-get install -y -qq /tmp/lanbeam-dbgsym.ddeb >/dev/null 2>&1 || fail "the debug package does not install"
  trace=$(backtrace_of "$@")
  [[ $trace == *"run_update_loop("*") at src/app/update_loop.cpp:"* ]] || fail "with dbgsym: no lines: $trace"
  dpkg --purge lanbeam-dbgsym >/dev/null
  rm /lanbeam/lanbeam.log

  # The administrator's part: settings, the service enabled, a log written by
  # a process that keeps it open for appending, as lanbeam does.
  install -m 600 -o lanbeam -g lanbeam /usr/share/doc/lanbeam/lanbeam.ini /lanbeam/lanbeam.ini
  systemctl enable lanbeam.service 2>/dev/null
  [ -L /etc/systemd/system/multi-user.target.wants/lanbeam.service ] || fail "systemctl enable made no link"
  exec 3>>/lanbeam/lanbeam.log
  chown lanbeam:lanbeam /lanbeam/lanbeam.log
  echo "before rotation" >&3
  logrotate -f -s /tmp/logrotate.state /etc/logrotate.d/lanbeam || fail "logrotate failed"
  echo "after rotation" >&3
  exec 3>&-
  [ "$(cat /lanbeam/lanbeam.log.1)" = "before rotation" ] || fail "rotated copy: $(cat /lanbeam/lanbeam.log.1)"
  [ "$(cat /lanbeam/lanbeam.log)" = "after rotation" ] || fail "the log after rotation: $(od -c /lanbeam/lanbeam.log)"

  apt-get remove -y -qq lanbeam >/dev/null 2>&1 || fail "apt remove failed"
  [ ! -e /usr/bin/lanbeam ] || fail "remove left the binary"
  for f in /lanbeam/lanbeam.ini /lanbeam/lanbeam.log /lanbeam/lanbeam.log.1 /etc/logrotate.d/lanbeam; do
    [ -e "$f" ] || fail "remove deleted $f"
  done

  apt-get purge -y -qq lanbeam >/dev/null 2>&1 || fail "apt purge failed"
  [ ! -e /lanbeam ] || fail "purge left /lanbeam: $(ls -A /lanbeam)"
  [ ! -e /etc/logrotate.d/lanbeam ] || fail "purge left the logrotate entry"
  [ ! -e /etc/systemd/system/multi-user.target.wants/lanbeam.service ] || fail "purge left the enablement link"
  getent passwd lanbeam >/dev/null || fail "purge removed the user"
}

# Purge deletes only what the package knows of.
purge_keeps_other_files() {
  apt-get install -y -qq /tmp/lanbeam.deb >/dev/null 2>&1 || fail "apt install failed"
  getent passwd lanbeam >/dev/null || fail "no user lanbeam"
  [ "$(stat -c '%a %U %G' /lanbeam)" = "750 lanbeam lanbeam" ] || fail "/lanbeam: $(stat -c '%a %U %G' /lanbeam)"
  echo "Url = http://127.0.0.1/" >/lanbeam/lanbeam.ini
  echo "kept" >/lanbeam/notes
  apt-get purge -y -qq lanbeam >/dev/null 2>&1 || fail "apt purge failed"
  [ "$(ls -A /lanbeam)" = "notes" ] || fail "after purge /lanbeam holds: $(ls -A /lanbeam)"
}

if [ "${1:-}" != --functions-only ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root"
  deb=$(realpath "$1") ddeb=$(realpath "$2") unstripped=$(realpath "$3")
  unstripped_sleep=$(nm "$unstripped" | awk '$3 == "_ZN7lanbeam8platform13sleep_secondsEm" { print $1 }')
  unstripped_terminate=$(nm "$unstripped" | awk '$3 == "_ZSt9terminatev" { print $1 }')
  [ -n "$unstripped_sleep" ] && [ -n "$unstripped_terminate" ] || fail "no sleep or terminate in $unstripped"
  export deb ddeb unstripped unstripped_sleep unstripped_terminate
  scratch "install, rotate, remove, purge" with_systemd_tools install_rotate_remove_purge
  scratch "without systemd's tools: adduser; purge keeps other files" without_systemd_tools purge_keeps_other_files
  echo "install check: passed" >&2
fi
