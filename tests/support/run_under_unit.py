#!/usr/bin/env python3
"""Runs a program with what a systemd unit's [Service] section gives it that
matters to the program itself: its Environment= settings and its
SystemCallFilter= list, with the groups (@system-service, ...) expanded by
`systemd-analyze syscall-filter` as the installed systemd defines them.

    run_under_unit.py UNIT_FILE PROGRAM [ARGUMENT...]

The filter follows systemd's reading: the first line that is not a removal
makes an allow-list that starts from @default; later lines add to it, and
lines starting with "~" take from it. A call outside the list kills the
process (SIGSYS), whatever SystemCallErrorNumber= the unit sets, so that a
call the program needs cannot hide behind an error it copes with."""
import os
import shlex
import subprocess
import sys

import seccomp


def unit_settings(path, key):
    """Every value of KEY in the [Service] section, in order."""
    values, section = [], None
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
            elif section == "[Service]" and line.partition("=")[0].strip() == key:
                values.append(line.partition("=")[2].strip())
    return values


def syscall_groups():
    """{"@name": [member, ...]} from systemd-analyze; members are calls or groups."""
    text = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"], capture_output=True, text=True,
                          check=True).stdout
    groups, current = {}, None
    for line in text.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif line.startswith(" ") and current is not None:
            item = line.strip()
            if item and not item.startswith("#"):
                current.append(item)
        else:
            current = None
    return groups


def expand(items, groups):
    calls = set()
    for item in items:
        if item.startswith("@"):
            if item not in groups:
                sys.exit(f"run_under_unit: systemd knows no group {item}")
            calls |= expand(groups[item], groups)
        else:
            calls.add(item)
    return calls


def allowed_calls(unit_path):
    groups = syscall_groups()
    allowed = None
    for value in unit_settings(unit_path, "SystemCallFilter"):
        if not value:
            allowed = None
            continue
        removal = value.startswith("~")
        calls = expand(value.lstrip("~").split(), groups)
        if allowed is None:
            if removal:
                sys.exit("run_under_unit: a deny-list filter is not supported")
            allowed = expand(["@default"], groups)
        allowed = allowed - calls if removal else allowed | calls
    if allowed is None:
        sys.exit(f"run_under_unit: {unit_path} sets no SystemCallFilter=")
    return allowed


def main():
    unit_path, program, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    for value in unit_settings(unit_path, "Environment"):
        for assignment in shlex.split(value):
            name, _, setting = assignment.partition("=")
            os.environ[name] = setting

    action = seccomp.KILL_PROCESS
    rules = seccomp.SyscallFilter(defaction=action)
    for call in sorted(allowed_calls(unit_path)):
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (ValueError, RuntimeError, OSError):
            pass  # not a call of this architecture or unknown to libseccomp, as systemd skips it
    rules.load()
    os.execv(program, [program] + arguments)


if __name__ == "__main__":
    main()
