#!/usr/bin/env bash
# Installs the packages as an administrator would, on a scratch copy of this
# system (an overlay of / in a private mount namespace, entered with chroot),
# and checks what install, log rotation, remove and purge each leave behind.
# No systemd runs there, as in a container: the maintainer scripts must cope.
# Nothing reaches the real system. Needs root.
#   packaging/install_check.sh PACKAGE.deb DBGSYM.ddeb UNSTRIPPED-BINARY SERVER.deb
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
  cp "$server_deb" "$root/tmp/lanbeam-server.deb"
  "$setup" "$root"
  export DEBIAN_FRONTEND=noninteractive
  chroot "$root" /bin/bash -c "set -euo pipefail; $(declare -f fail "$checks" backtrace_of serve_briefly); $checks \"\$@\"" \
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

# Serves as the service would, as its user with the packaged settings, on a
# free loopback port, until its listening line; then stops it by SIGTERM.
serve_briefly() {
  local settings=/tmp/lanbeam-server.ini log=/tmp/lanbeam-server.log pid status
  sed 's|^;Listen = .*|Listen = 127.0.0.1:0|; s|^;Dashboard = .*|Dashboard = 127.0.0.1:0|' \
    /etc/lanbeam-server/lanbeam-server.ini >"$settings"
  chmod 644 "$settings"
  setpriv --reuid lanbeam-server --regid lanbeam-server --clear-groups \
    /usr/bin/lanbeam-server --config "$settings" 2>"$log" &
  pid=$!
  for _ in $(seq 200); do
    grep -q "taking reports on" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "taking reports on" "$log" || { kill "$pid" 2>/dev/null; fail "the server did not start: $(cat "$log")"; }
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the server exited with $status after SIGTERM: $(cat "$log")"
}

server_install_add_client_remove_purge() {
  apt-get install -y -qq /tmp/lanbeam-server.deb >/dev/null 2>&1 || fail "apt install of the server failed"
  local entry state=/var/lib/lanbeam-server
  entry=$(getent passwd lanbeam-server) || fail "no user lanbeam-server"
  [[ $entry == *:$state:/usr/sbin/nologin ]] || fail "user lanbeam-server: $entry"
  [ "$(stat -c '%a %U %G' $state)" = "750 lanbeam-server lanbeam-server" ] || fail "$state: $(stat -c '%a %U %G' $state)"
  [ "$(lanbeam-server --version)" = "lanbeam-server $(dpkg-query -W -f='${Version}' lanbeam-server)" ] ||
    fail "lanbeam-server --version: $(lanbeam-server --version 2>&1)"
  man -w lanbeam-server >/dev/null || fail "no manual page"
  dpkg-query -W -f='${Conffiles}' lanbeam-server | grep -q ' /etc/lanbeam-server/lanbeam-server.ini ' ||
    fail "the settings are no conffile"
  # Enabled at installation: it serves with no client yet, refusing reports.
  [ -L /etc/systemd/system/multi-user.target.wants/lanbeam-server.service ] || fail "the service is not enabled"

  # The administrator's part, as root: a client, whose credentials file the
  # service's user can read.
  local added
  added=$(lanbeam-server add-client demo --any-host) || fail "add-client failed: $added"
  [[ $added == *"Url = http://demo:"*"@"*":8080/update"* ]] || fail "add-client printed: $added"
  [ "$(stat -c '%a %U %G' $state/credentials)" = "600 lanbeam-server lanbeam-server" ] ||
    fail "credentials: $(stat -c '%a %U %G' $state/credentials)"
  [[ $(lanbeam-server list-clients) == *demo* ]] || fail "list-clients: $(lanbeam-server list-clients)"
  serve_briefly
  [ -f $state/lanbeam.db ] || fail "the server made no database in $state: $(ls -A $state)"

  apt-get remove -y -qq lanbeam-server >/dev/null 2>&1 || fail "apt remove of the server failed"
  [ ! -e /usr/bin/lanbeam-server ] || fail "remove left the binary"
  for f in $state/lanbeam.db $state/credentials /etc/lanbeam-server/lanbeam-server.ini; do
    [ -e "$f" ] || fail "remove deleted $f"
  done

  apt-get purge -y -qq lanbeam-server >/dev/null 2>&1 || fail "apt purge of the server failed"
  [ ! -e $state ] || fail "purge left $state: $(ls -A $state)"
  [ ! -e /etc/lanbeam-server ] || fail "purge left /etc/lanbeam-server: $(ls -A /etc/lanbeam-server)"
  [ ! -e /etc/systemd/system/multi-user.target.wants/lanbeam-server.service ] || fail "purge left the enablement link"
  getent passwd lanbeam-server >/dev/null || fail "purge removed the user"
}

# Without systemd's tools: adduser makes the user; purge deletes only the
# files the package knows of.
server_purge_keeps_other_files() {
  apt-get install -y -qq /tmp/lanbeam-server.deb >/dev/null 2>&1 || fail "apt install of the server failed"
  local state=/var/lib/lanbeam-server
  getent passwd lanbeam-server >/dev/null || fail "no user lanbeam-server"
  [ "$(stat -c '%a %U %G' $state)" = "750 lanbeam-server lanbeam-server" ] || fail "$state: $(stat -c '%a %U %G' $state)"
  lanbeam-server add-admin boss >/dev/null || fail "add-admin failed"
  echo "kept" >$state/notes
  apt-get purge -y -qq lanbeam-server >/dev/null 2>&1 || fail "apt purge of the server failed"
  [ "$(ls -A $state)" = "notes" ] || fail "after purge $state holds: $(ls -A $state)"
}

if [ "${1:-}" != --functions-only ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root"
  deb=$(realpath "$1") ddeb=$(realpath "$2") unstripped=$(realpath "$3") server_deb=$(realpath "$4")
  unstripped_sleep=$(nm "$unstripped" | awk '$3 == "_ZN7lanbeam8platform13sleep_secondsEm" { print $1 }')
  unstripped_terminate=$(nm "$unstripped" | awk '$3 == "_ZSt9terminatev" { print $1 }')
  [ -n "$unstripped_sleep" ] && [ -n "$unstripped_terminate" ] || fail "no sleep or terminate in $unstripped"
  export deb ddeb unstripped unstripped_sleep unstripped_terminate server_deb
  scratch "install, rotate, remove, purge" with_systemd_tools install_rotate_remove_purge
  scratch "without systemd's tools: adduser; purge keeps other files" without_systemd_tools purge_keeps_other_files
  scratch "server: install, add-client, serve, remove, purge" with_systemd_tools server_install_add_client_remove_purge
  scratch "server without systemd's tools: adduser; purge keeps other files" without_systemd_tools \
    server_purge_keeps_other_files
  echo "install check: passed" >&2
fi
