#!/usr/bin/env bash
# The Windows zip as a user unpacks it: the files it holds, the program without
# its debug sections but at the same offsets as the unstripped one kept beside
# the zip, the Windows example settings, the task definition, and install.cmd /
# uninstall.cmd run by wine's cmd, whose C: is the test prefix's own drive.
# Wine's icacls changes nothing and wine has no fltmc, so stand-ins named after
# them and schtasks record every call (tests/windows/command_recorder.cpp): the
# test checks what the scripts ask for, and where the files land; the ACLs
# themselves are beyond wine.
# Run by ctest: package_test.sh ZIP UNSTRIPPED_EXE RECORDER_EXE OBJDUMP NM
# ADDR2LINE (the cross binutils); the wine prefix comes from
# scripts/test-windows.
set -uo pipefail
zip=$1 unstripped=$2 recorder=$3 objdump=$4 nm=$5 addr2line=$6
wine=/usr/lib/wine/wine64
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    fail=1
  fi
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

work=$(mktemp -d)
installed=$WINEPREFIX/drive_c/lanbeam
rm -rf "$installed"
trap 'rm -rf "$work" "$installed"' EXIT
unpacked=$work/unpacked

# What the zip holds.
names=$(python3 - "$zip" "$unpacked" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
    print(" ".join(sorted(z.namelist())))
PY
)
check "zip contents" "README.md install.cmd lanbeam-task.xml lanbeam.exe lanbeam.ini uninstall.cmd" "$names"

# The shipped program: no debug sections, its code where the unstripped
# program has it (a backtrace's offsets are looked up there), and it runs.
sections() { "$objdump" -h "$1" | awk '$2 ~ /^\./ { print $2 }' | tr '\n' ' '; }
text_place() { "$objdump" -h "$1" | awk '$2 == ".text" { print $3, $4 }'; }
case "$(sections "$unpacked/lanbeam.exe")" in *.debug_*) check "shipped exe has no debug sections" "" "$(sections "$unpacked/lanbeam.exe")" ;; esac
case "$(sections "$unstripped")" in *.debug_info*) ;; *) check "unstripped exe has debug sections" ".debug_info ..." "$(sections "$unstripped")" ;; esac
check "code at the same offsets" "$(text_place "$unstripped")" "$(text_place "$unpacked/lanbeam.exe")"
# An address in the unstripped program names its source file and line.
address=$("$nm" -C "$unstripped" | grep -m1 ' T lanbeam::config::parse_command_line(' | cut -d' ' -f1)
place=$("$addr2line" -e "$unstripped" "0x$address")
case "$place" in *src/config/args.cpp:[0-9]*) ;; *) check "unstripped exe symbolises parse_command_line" "...src/config/args.cpp:N" "$place" ;; esac
version=${zip##*/lanbeam-}
version=${version%%-windows-x64.zip}
check "shipped exe runs" "lanbeam $version" "$(cd "$work" && $wine "$unpacked/lanbeam.exe" --version 2>/dev/null | tr -d '\r')"

# The example settings speak of Windows, in Windows line ends.
ini=$(cat "$unpacked/lanbeam.ini")
case "$ini" in *'C:\lanbeam\lanbeam.ini'*icacls*) ;; *) check "example settings name C:\\lanbeam\\lanbeam.ini and icacls" "" "$ini" ;; esac
case "$ini" in *chmod* | */lanbeam/* | *"owner lanbeam"*) check "example settings free of Linux advice" "" "$ini" ;; esac
check "example settings lines not ending in CR LF" 0 "$(grep -c -v $'\r$' "$unpacked/lanbeam.ini")"

# The task definition: what runs, as whom, and the repetition that starts the
# program again after it ends, whatever its exit status.
task_problems=$(python3 - "$unpacked/lanbeam-task.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], "rb").read()
if not raw.startswith(b"\xff\xfe"): print("not UTF-16 with a byte-order mark")
root = ET.fromstring(raw.decode("utf-16"))
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
def text(path): return root.findtext(path, default="", namespaces=ns)
expected = {
    "t:Actions/t:Exec/t:Command": r"C:\lanbeam\lanbeam.exe",
    "t:Actions/t:Exec/t:WorkingDirectory": r"C:\lanbeam",
    "t:Principals/t:Principal/t:UserId": "S-1-5-18",
    "t:Settings/t:MultipleInstancesPolicy": "IgnoreNew",
    "t:Settings/t:ExecutionTimeLimit": "PT0S",
}
for path, value in expected.items():
    if text(path) != value: print(f"{path}: {text(path)!r}, not {value!r}")
if root.find("t:Triggers/t:BootTrigger", ns) is None: print("no boot trigger")
# A repetition runs only while its trigger is active: a time trigger that
# began in the past and repeats every minute with no end.
repeating = [t for t in root.findall("t:Triggers/t:TimeTrigger", ns)
             if t.findtext("t:Repetition/t:Interval", namespaces=ns) == "PT1M"
             and t.find("t:Repetition/t:Duration", ns) is None
             and t.findtext("t:StartBoundary", default="9999", namespaces=ns) < "2025"
             and t.findtext("t:Enabled", default="true", namespaces=ns) == "true"]
if not repeating: print("no time trigger repeating every minute without end")
PY
)
check "task definition" "" "$task_problems"

# The stand-ins, found on the PATH before wine's own commands.
mkdir "$work/bin"
for name in fltmc icacls schtasks; do cp "$recorder" "$work/bin/$name.exe"; done
log=$work/commands
program_files=$WINEPREFIX/drive_c/Program\ Files
# run_script FOLDER SCRIPT FAILING: runs FOLDER\SCRIPT with the stand-ins; the
# calls that start with a '|'-separated text in FAILING fail. Sets $status,
# $out, $err and $calls, where the random name of the folder that install.cmd
# builds is "lanbeam-install-N".
run_script() {
  rm -f "$log"
  (cd "$work" && WINEPATH=$(winpath "$work/bin") LANBEAM_COMMAND_LOG=$(winpath "$log") \
    LANBEAM_FAILING_COMMANDS=$3 timeout 60 $wine cmd /c "$1\\$2" >"$work/out" 2>"$work/err")
  status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
  calls=$(sed 's/lanbeam-install-[0-9]*/lanbeam-install-N/g' "$log" 2>/dev/null)
}
source_win=$(winpath "$unpacked")
stage='C:\Program Files\lanbeam-install-N'
lock="fltmc
icacls $stage /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F /q
icacls $stage /setowner *S-1-5-32-544 /q
schtasks /query /tn lanbeam"
register="schtasks /create /tn lanbeam /xml $source_win\\lanbeam-task.xml /f
schtasks /run /tn lanbeam"
installed_files() { ls "$installed" 2>&1 | tr '\n' ' ' | sed 's/ $//'; }
leftovers() { ls "$program_files" | grep lanbeam; }

# Without administrator rights: nothing happens.
run_script "$source_win" install.cmd fltmc
check "install without rights: status" 1 "$status"
check "install without rights: calls" "fltmc" "$calls"
case "$err" in *"run it from an administrator prompt"*) ;; *) check "install without rights: message" "...run it from an administrator prompt" "$err" ;; esac
[ -e "$installed" ] && { echo "FAIL install without rights made C:\\lanbeam" >&2; fail=1; }

# First install: the folder is built and locked elsewhere and moved into
# place; the example settings stop it before the task is registered.
run_script "$source_win" install.cmd "schtasks /query"
check "first install: status" 0 "$status"
check "first install: calls" "$lock" "$calls"
check "first install: files" "lanbeam.exe lanbeam.ini" "$(installed_files)"
cmp -s "$unpacked/lanbeam.exe" "$installed/lanbeam.exe" || { echo "FAIL first install: not the zip's lanbeam.exe" >&2; fail=1; }
cmp -s "$unpacked/lanbeam.ini" "$installed/lanbeam.ini" || { echo "FAIL first install: not the example settings" >&2; fail=1; }
case "$out" in *'Put your settings in C:\lanbeam\lanbeam.ini'*) ;; *) check "first install: asks for the settings" "Put your settings in C:\\lanbeam\\lanbeam.ini..." "$out" ;; esac
check "first install: nothing left behind" "" "$(leftovers)"

# Settings made (the example's line kept as a comment), an older program, a
# log and a file that lanbeam did not put there (a DLL the program would
# load), the task registered: the task is held and stopped, the settings and
# the log carry over into a new folder, nothing else does, and the task is
# registered again.
printf ';Url = "https://user:password@dyn.example.net/update"\r\n[General]\r\nUrl = "https://me:pw@dyn.example.org/"\r\n' >"$installed/lanbeam.ini"
cp "$installed/lanbeam.ini" "$work/settings"
echo old >"$installed/lanbeam.exe"
echo log >"$installed/lanbeam.log"
echo dll >"$installed/iphlpapi.dll"
run_script "$source_win" install.cmd ""
check "upgrade: status" 0 "$status"
check "upgrade: calls" "$lock
schtasks /change /tn lanbeam /disable
schtasks /end /tn lanbeam
$register" "$calls"
check "upgrade: files" "lanbeam.exe lanbeam.ini lanbeam.log" "$(installed_files)"
cmp -s "$unpacked/lanbeam.exe" "$installed/lanbeam.exe" || { echo "FAIL upgrade: lanbeam.exe not replaced" >&2; fail=1; }
cmp -s "$work/settings" "$installed/lanbeam.ini" || { echo "FAIL upgrade: the settings were not kept" >&2; fail=1; }
check "upgrade: log kept" "log" "$(cat "$installed/lanbeam.log")"
case "$out" in *'lanbeam runs from C:\lanbeam as the task lanbeam'*) ;; *) check "upgrade: message" "lanbeam runs from C:\\lanbeam..." "$out" ;; esac
check "upgrade: nothing left behind" "" "$(leftovers)"

# A step that fails: the folder being built is removed, C:\lanbeam stays.
run_script "$source_win" install.cmd "icacls"
check "failed step: status" 1 "$status"
check "failed step: calls" "fltmc
icacls $stage /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F /q" "$calls"
check "failed step: nothing left behind" "" "$(leftovers)"
check "failed step: C:\\lanbeam as it was" "lanbeam.exe lanbeam.ini lanbeam.log" "$(installed_files)"

# Run from C:\lanbeam itself, which it would move away: refused.
cp "$unpacked/install.cmd" "$installed/"
run_script 'C:\lanbeam' install.cmd ""
check "install from C:\\lanbeam: status" 1 "$status"
check "install from C:\\lanbeam: calls" "fltmc" "$calls"
rm "$installed/install.cmd"

# Uninstall: the task held, stopped and deleted, the program removed, the
# settings and the log kept; with nothing else left, the folder goes too.
run_script "$source_win" uninstall.cmd ""
check "uninstall: status" 0 "$status"
check "uninstall: calls" "fltmc
schtasks /query /tn lanbeam
schtasks /change /tn lanbeam /disable
schtasks /end /tn lanbeam
schtasks /delete /tn lanbeam /f" "$calls"
check "uninstall: what is left" "lanbeam.ini lanbeam.log" "$(installed_files)"
rm "$installed/lanbeam.ini" "$installed/lanbeam.log"
run_script "$source_win" uninstall.cmd "schtasks /query"
check "uninstall of an empty folder: status" 0 "$status"
[ -e "$installed" ] && { echo "FAIL uninstall left an empty C:\\lanbeam" >&2; fail=1; }
exit $fail
