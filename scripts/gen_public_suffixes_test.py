#!/usr/bin/env python3
"""Tests of scripts/gen-public-suffixes on a small list written here."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen-public-suffixes")
loader = importlib.machinery.SourceFileLoader("gen_public_suffixes", SCRIPT)
gen = importlib.util.module_from_spec(importlib.util.spec_from_loader("gen_public_suffixes", loader))
loader.exec_module(gen)

LIST = "\n".join([
    "// header comment",
    "// ===BEGIN ICANN DOMAINS===",
    "",
    "// uk",
    "uk",
    "co.uk",
    "*.sch.uk",
    "// jp",
    "*.kawasaki.jp",
    "!city.kawasaki.jp",
    "Gov.JP  text after white space is no part of the rule",
    "公司.cn",
    "// ===END ICANN DOMAINS===",
    "// ===BEGIN PRIVATE DOMAINS===",
    "github.io",
    "// ===END PRIVATE DOMAINS===",
    ""])


class Generator(unittest.TestCase):
    def test_takes_the_icann_rules_as_certificates_write_names(self):
        self.assertEqual(gen.icann_rules(LIST), [
            "!city.kawasaki.jp", "*.kawasaki.jp", "*.sch.uk", "co.uk", "gov.jp", "uk", "xn--55qx5d.cn"])

    def test_blocks_hold_whole_lines_in_order_within_the_size(self):
        rules = ["%05d.example" % n for n in range(5000)]
        blocks = gen.blocks_of(rules)
        self.assertGreater(len(blocks), 1)
        self.assertEqual([rule for block in blocks for rule in block], rules)
        self.assertTrue(all(sum(len(rule) + 1 for rule in block) <= gen.BLOCK_BYTES for block in blocks))

    def test_a_list_it_cannot_read_is_an_error(self):
        for broken in (LIST.replace("// ===END ICANN DOMAINS===", ""), LIST.replace("co.uk", "co..uk"),
                       LIST.replace("co.uk", "co.*.uk"), LIST.replace("co.uk", "uk")):
            with self.assertRaises(gen.DataError):
                gen.icann_rules(broken)

    def test_output_holds_each_rule_on_a_line_and_check_notices_a_change(self):
        with tempfile.TemporaryDirectory() as folder:
            source, output = os.path.join(folder, "list.dat"), os.path.join(folder, "rules.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write(LIST)
            run = lambda *args: subprocess.run([sys.executable, SCRIPT, "--list", source, "--output", output, *args],
                                               capture_output=True, text=True)
            self.assertEqual(run().returncode, 0)
            with open(output, encoding="utf-8") as f:
                text = f.read()
            self.assertIn('    "co.uk\\n"\n    "gov.jp\\n"\n', text)
            self.assertIn("// Rules: 7 (the ICANN section), in 1 blocks\n", text)
            self.assertEqual(run("--check").returncode, 0)
            with open(source, "w", encoding="utf-8") as f:
                f.write(LIST.replace("co.uk", "ac.uk"))
            self.assertEqual(run("--check").returncode, 1)


if __name__ == "__main__":
    unittest.main()
