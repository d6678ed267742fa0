#!/usr/bin/python3
"""Safety-number halves and numbers for the fixed parties of safety_number_test.cpp.

Computed apart from the C++ code: each part is hashed as its 8-byte big-endian length and its
bytes; the first hash covers the label, the address text and the 64 identity bytes, the
5,199 that follow cover the previous hash and the identity bytes; six 5-byte chunks of the
last hash, each modulo 100,000, give the 30 digits.
"""
import hashlib
import struct


def sha256_of_parts(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(struct.pack(">Q", len(p)))
        h.update(p)
    return h.digest()


def half(address, identity):
    h = sha256_of_parts(b"morvane/v1/safety-number", address.encode(), identity)
    for _ in range(5199):
        h = sha256_of_parts(h, identity)
    return "".join("%05d" % (int.from_bytes(h[i:i + 5], "big") % 100000) for i in range(0, 30, 5))


def number(a, ia, b, ib):
    x, y = half(a, ia), half(b, ib)
    return x + y if x <= y else y + x


ALICE = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"
BOB = "realm:11111111-2222-4333-8444-555555555555/aci:00000000-0000-4000-8000-000000000002"
BOB_PUBLIC = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000002"
ALICE_KEYS = bytes(range(1, 65))
BOB_KEYS = bytes(range(101, 165))
ALICE_OTHER_KEYS = bytes(range(51, 115))

if __name__ == "__main__":
    print("alice half", half(ALICE, ALICE_KEYS))
    print("bob half", half(BOB, BOB_KEYS))
    print("bob public half", half(BOB_PUBLIC, BOB_KEYS))
    print("alice half, other keys", half(ALICE, ALICE_OTHER_KEYS))
    print("number", number(ALICE, ALICE_KEYS, BOB, BOB_KEYS))
    print("door", hashlib.sha256(bytes(32)).hexdigest())
