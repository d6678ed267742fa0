"""Writes passphrase envelopes apart from the C++ writer, with Debian's argon2 tool for the
key and python3-cryptography for ChaCha20-Poly1305, for the C++ reader to open.

Usage: involucro_v4.py <folder>. Writes <name>.v4 (the envelope) and <name>.dentro (what
it holds) for a TPM envelope and a bare DPAPI blob, under the passphrase in passphrase.txt.
"""
import os
import struct
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

MAGIC = b"morvane-chiave\x00"
PASSPHRASE = "pàssphrase di prova".encode("utf-8")


def argon2id(passphrase, salt):
    # The tool takes the salt as an argument: printable salts only.
    out = subprocess.run(
        ["argon2", salt.decode("ascii"), "-id", "-v", "13", "-t", "3", "-k", "65536", "-p", "4", "-l", "32", "-r"],
        input=passphrase, capture_output=True, check=True)
    return bytes.fromhex(out.stdout.decode().strip())


def v2(name, origine, ciphertext):
    return MAGIC + bytes([2, origine, len(name)]) + name + struct.pack("<H", len(ciphertext)) + ciphertext


def v4(inner, sotto, name, salt):
    header = MAGIC + bytes([4, sotto, len(name)]) + name + salt + struct.pack("<H", len(inner) + 16)
    key = argon2id(PASSPHRASE, salt)
    return header + ChaCha20Poly1305(key).encrypt(b"\x00" * 12, inner, header)


def main():
    folder = sys.argv[1]
    name = b"Morvane-magazzino-" + os.urandom(16).hex().encode()
    tpm = v2(name, 1, os.urandom(256))
    blob = os.urandom(62)
    cases = {
        "tpm": (tpm, v4(tpm, 1, name, b"saleSALEsale1234")),
        "nudo": (blob, v4(blob, 2, b"", b"0123456789abcdef")),
    }
    for case, (inner, envelope) in cases.items():
        with open(os.path.join(folder, case + ".dentro"), "wb") as f:
            f.write(inner)
        with open(os.path.join(folder, case + ".v4"), "wb") as f:
            f.write(envelope)
    with open(os.path.join(folder, "passphrase.txt"), "wb") as f:
        f.write(PASSPHRASE)


main()
