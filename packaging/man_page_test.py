#!/usr/bin/env python3
"""Checks that the manual page lists the options --help lists, in the same
order with the same value names, and names the version --version prints.

    man_page_test.py LANBEAM_BINARY MAN_PAGE

The page is read as a reader sees it: rendered by groff as plain text."""
import re
import subprocess
import sys


def help_options(binary):
    """'-c, --config <CONFIG>' from --help becomes '-c, --config CONFIG'."""
    text = subprocess.run([binary, "--help"], capture_output=True, text=True, check=True).stdout
    listing = text.split("\nOptions:\n", 1)[1]
    forms = []
    for line in listing.splitlines():
        # "  -c, --config <CONFIG>      path to config file": the form ends at
        # the gap before the description.
        form = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        forms.append(re.sub(r"<([^>]+)>", r"\1", form))
    return forms


def render(man_page):
    env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin"}
    return subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=200n", man_page], capture_output=True,
                          text=True, check=True, env=env).stdout


def page_options(rendered):
    """The tag lines of the OPTIONS section: indented once, starting with '-'."""
    section = re.search(r"^OPTIONS\n(.*?)^\S", rendered, re.M | re.S)
    if section is None:
        sys.exit("man page: no OPTIONS section")
    return [line.strip() for line in section.group(1).splitlines() if re.match(r"^ {7}-", line)]


def main():
    binary, man_page = sys.argv[1], sys.argv[2]
    rendered = render(man_page)
    failures = []
    in_help, in_page = help_options(binary), page_options(rendered)
    if in_help != in_page:
        failures.append(f"options differ\n  --help:   {in_help}\n  man page: {in_page}")
    version = subprocess.run([binary, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    footer = rendered.rstrip().splitlines()[-1]
    if version not in footer:
        failures.append(f"the page's footer does not name '{version}': {footer.strip()}")
    for failure in failures:
        print("man page:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
