#!/usr/bin/env python3
"""Tests of scripts/gen-root-certs on a small root store written here."""
import datetime
import hashlib
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen-root-certs")
loader = importlib.machinery.SourceFileLoader("gen_root_certs", SCRIPT)
gen = importlib.util.module_from_spec(importlib.util.spec_from_loader("gen_root_certs", loader))
loader.exec_module(gen)

UTC = datetime.timezone.utc


def der(tag, content):
    size = len(content)
    header = bytes([size]) if size < 0x80 else bytes([0x82]) + size.to_bytes(2, "big")
    return bytes([tag]) + header + content


def name(common_name, string_type=0x0C, encoding="utf-8"):
    cn = der(0x30, der(0x06, bytes([0x55, 0x04, 0x03])) + der(string_type, common_name.encode(encoding)))
    return der(0x30, der(0x31, cn))


def certificate(common_name, serial, not_before, not_after):
    """A self-signed certificate's DER, with its subject and issuer: the
    generator reads the layout, never the signature."""
    algorithm = der(0x30, der(0x06, bytes([0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02])))
    subject = name(common_name)
    tbs = der(0x30, der(0xA0, der(0x02, b"\x02")) + der(0x02, bytes([serial])) + algorithm + subject +
              der(0x30, der(0x17, not_before.encode()) + der(0x17, not_after.encode())) + subject +
              der(0x30, algorithm + der(0x03, b"\x00" + bytes(65))))
    return der(0x30, tbs + algorithm + der(0x03, b"\x00" + bytes(64))), subject, der(0x02, bytes([serial]))


def octal(data):
    lines = ["".join("\\%03o" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return "MULTILINE_OCTAL\n" + "\n".join(lines) + "\nEND"


def certificate_record(label, cert):
    value, subject, serial = cert
    return "\n".join([
        "# Certificate %s" % label,
        "CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE",
        'CKA_LABEL UTF8 "%s"' % label,
        "CKA_SUBJECT " + octal(subject),
        "CKA_ISSUER " + octal(subject),
        "CKA_SERIAL_NUMBER " + octal(serial),
        "CKA_VALUE " + octal(value),
        "CKA_NSS_SERVER_DISTRUST_AFTER CK_BBOOL CK_FALSE",
        ""])


def trust_record(label, cert, server, distrust=None):
    value, subject, serial = cert
    return "\n".join([
        "CKA_CLASS CK_OBJECT_CLASS CKO_NSS_TRUST",
        'CKA_LABEL UTF8 "%s"' % label,
        "CKA_CERT_SHA1_HASH " + octal(hashlib.sha1(value).digest()),
        "CKA_ISSUER " + octal(subject),
        "CKA_SERIAL_NUMBER " + octal(serial),
        "CKA_NSS_SERVER_DISTRUST_AFTER " + (octal(distrust.encode()) if distrust else "CK_BBOOL CK_FALSE"),
        "CKA_TRUST_SERVER_AUTH CK_TRUST " + server,
        "CKA_TRUST_EMAIL_PROTECTION CK_TRUST CKT_NSS_TRUSTED_DELEGATOR",
        ""])


SERVER = certificate("Server Root", 1, "200101000000Z", "400101000000Z")
EMAIL = certificate("Mail Root", 2, "200101000000Z", "400101000000Z")
DATED = certificate("Dated Root", 3, "200101000000Z", "400101000000Z")
# Trust records follow in another order than their certificates: only the
# issuer and serial tie them together.
STORE = "BEGINDATA\n" + "\n".join([
    certificate_record("Server Root", SERVER), certificate_record("Mail Root", EMAIL),
    certificate_record("Dated Root", DATED),
    trust_record("Dated Root", DATED, "CKT_NSS_TRUSTED_DELEGATOR", "250415235959Z"),
    trust_record("Mail Root", EMAIL, "CKT_NSS_MUST_VERIFY_TRUST"),
    trust_record("Server Root", SERVER, "CKT_NSS_TRUSTED_DELEGATOR"),
])
AT = datetime.datetime(2030, 1, 1, tzinfo=UTC)


class Generator(unittest.TestCase):
    def test_server_trusted_roots_come_out_with_their_distrust_dates(self):
        roots, counts = gen.select_roots(STORE, AT)
        self.assertEqual(sorted((r["label"], r["der"], r["distrust_after"]) for r in roots), [
            ("Dated Root", DATED[0], datetime.datetime(2025, 4, 15, 23, 59, 59, tzinfo=UTC)),
            ("Server Root", SERVER[0], None),
        ])
        for root in roots:
            start, size = root["subject"]
            self.assertEqual(root["der"][start:start + size], name(root["label"]))
        self.assertEqual(counts["server-trusted"], 2)

    def test_roots_are_indexed_by_the_hash_of_their_subjects_comparison_form(self):
        roots, _ = gen.select_roots(STORE, AT)
        hashes = [r["subject_hash"] for r in roots]
        self.assertEqual(hashes, sorted(hashes))
        self.assertEqual(hashes, sorted(gen.name_hash(name(label)) for label in ("Server Root", "Dated Root")))

    def test_spellings_of_one_name_share_one_comparison_form(self):
        printable = name("Server Root", 0x13, "latin-1")
        self.assertEqual(gen.canonical_name(printable),
                         bytes.fromhex("3114" "3012" "0603550403" "0c0b") + b"server root")
        for spelling in (name("server root"), name(" SERVER\t\n root  "), name("Server Root", 0x1E, "utf-16-be"),
                         name("Server Root", 0x1C, "utf-32-be"), name("Server Root", 0x16, "ascii")):
            self.assertEqual(gen.canonical_name(spelling), gen.canonical_name(printable), spelling)
            self.assertEqual(gen.name_hash(spelling), gen.name_hash(printable))
        for other in (name("Server Root 2"), name("ServerRoot"), name("Server Root", 0x12, "ascii")):
            self.assertNotEqual(gen.canonical_name(other), gen.canonical_name(printable), other)
        value = lambda tag, content: der(0x30, der(0x31, der(0x30, der(0x06, b"\x55\x04\x03") + der(tag, content))))
        for broken in (der(0x31, b""), value(0x1E, b"\x00A\x00"), value(0x1E, b"\xd8\x00"), value(0x0C, b"\xff"),
                       value(0x1C, b"\x00\x11\x00\x00")):
            with self.assertRaises((gen.DataError, UnicodeDecodeError)):
                gen.canonical_name(broken)

    def test_roots_whose_validity_ended_are_left_out(self):
        roots, counts = gen.select_roots(STORE, datetime.datetime(2040, 1, 2, tzinfo=UTC))
        self.assertEqual(roots, [])
        self.assertEqual(sorted(label for label, _ in counts["expired"]), ["Dated Root", "Server Root"])

    def test_a_trust_record_that_does_not_match_its_certificate_is_an_error(self):
        broken = STORE.replace(octal(hashlib.sha1(SERVER[0]).digest()), octal(bytes(20)))
        with self.assertRaises(gen.DataError):
            gen.select_roots(broken, AT)

    def test_output_lists_each_root_and_check_notices_a_change(self):
        with tempfile.TemporaryDirectory() as folder:
            certdata, output = os.path.join(folder, "certdata.txt"), os.path.join(folder, "roots.cpp")
            with open(certdata, "w") as f:
                f.write(STORE)
            run = lambda *args: subprocess.run([sys.executable, SCRIPT, "--certdata", certdata, "--output", output,
                                                *args], capture_output=True, text=True)
            self.assertEqual(run("--at", "2030-01-01").returncode, 0)
            with open(output) as f:
                text = f.read()
            self.assertIn("// Valid at: 2030-01-01\n", text)
            comments = [line for line in text.splitlines() if " | SHA-256 " in line]
            fingerprint = hashlib.sha256(DATED[0]).hexdigest().upper()
            self.assertEqual(len(comments), 2)
            self.assertIn("// Dated Root | SHA-256 %s | server distrust after 2025-04-15 23:59:59Z"
                          % ":".join(fingerprint[i:i + 2] for i in range(0, 64, 2)), comments)
            self.assertIn(", 0x%08x, 1744761599}," % gen.name_hash(name("Dated Root")), text)
            self.assertEqual(run("--check").returncode, 0)
            with open(certdata, "w") as f:
                f.write(STORE.replace("CKT_NSS_MUST_VERIFY_TRUST", "CKT_NSS_TRUSTED_DELEGATOR"))
            self.assertEqual(run("--check").returncode, 1)


if __name__ == "__main__":
    unittest.main()
