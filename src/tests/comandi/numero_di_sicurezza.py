#!/usr/bin/env python3
"""The safety number of two parties, each given as its address text and the hex of its 64 key
bytes, written as the two sides compare it: twelve groups of five digits.

    numero_di_sicurezza.py ADDRESS1 KEYS1_HEX ADDRESS2 KEYS2_HEX
"""

import hashlib
import sys


def sha256_of_parts(*parts):
    h = hashlib.sha256()
    for part in parts:
        h.update(len(part).to_bytes(8, "big"))
        h.update(part)
    return h.digest()


def half(address, keys):
    h = sha256_of_parts(b"morvane/v1/safety-number", address.encode(), keys)
    for _ in range(5199):
        h = sha256_of_parts(h, keys)
    return "".join("%05d" % (int.from_bytes(h[i * 5:i * 5 + 5], "big") % 100000) for i in range(6))


def main():
    a, ka, b, kb = sys.argv[1:5]
    halves = sorted([half(a, bytes.fromhex(ka)), half(b, bytes.fromhex(kb))])
    digits = "".join(halves)
    print(" ".join(digits[i:i + 5] for i in range(0, 60, 5)))


main()
