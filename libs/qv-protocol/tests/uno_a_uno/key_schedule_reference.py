#!/usr/bin/python3
"""Expected values of key_schedule_test.cpp, computed from the written rules alone.

hmac_label(key, label, data) is HMAC-SHA256 under key over the label text, one zero byte,
the data and the byte 1. The initial root: HKDF-SHA256 extract without salt of 32 bytes of
0xFF, DH1, DH2, DH3, the optional DH4 and the KEM secret, then hmac_label of the result with
"morvane/v1/pqxdh-root". The root step: HKDF-SHA256 with the root key as salt, the DH output
(and KEM secret) as input, the label and a zero byte as info, 64 bytes. The sealed-sender key:
hmac_label under the X25519 output with "morvane/v1/sealed-sender" over the ephemeral public
key followed by the recipient's public key.
"""
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def hmac_label(key, label, data=b""):
    return hmac.new(key, label.encode() + b"\x00" + data + b"\x01", hashlib.sha256).digest()


def hkdf_extract(salt, ikm):
    return hmac.new(salt or bytes(32), ikm, hashlib.sha256).digest()


def secret(byte):
    return X25519PrivateKey.from_private_bytes(bytes([byte]) * 32)


def public(key):
    return key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def dh(own, peer_public):
    return own.exchange(X25519PublicKey.from_public_bytes(peer_public))


def pqxdh_root(dh1, dh2, dh3, dh4, kem):
    ikm = b"\xff" * 32 + dh1 + dh2 + dh3 + (dh4 or b"") + kem
    return hmac_label(hkdf_extract(b"", ikm), "morvane/v1/pqxdh-root")


def root_step(root, dh_out, kem=None):
    label = "morvane/v1/root-chain-pq" if kem else "morvane/v1/root-chain"
    out = HKDF(hashes.SHA256(), 64, root, label.encode() + b"\x00").derive(dh_out + (kem or b""))
    return out[:32], out[32:]


def sha256_of_parts(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(struct.pack(">Q", len(p)) + p)
    return h.digest()


# The parties' fixed secrets, as key_schedule_test.cpp builds them.
ALICE_IDENTITY = secret(0x01)
EPHEMERAL = secret(0x02)
BOB_IDENTITY = secret(0x03)
SIGNED_PREKEY = secret(0x04)
ONE_TIME = secret(0x05)
KEM_SECRET = bytes([0x06]) * 32

if __name__ == "__main__":
    dh1 = dh(ALICE_IDENTITY, public(SIGNED_PREKEY))
    dh2 = dh(EPHEMERAL, public(BOB_IDENTITY))
    dh3 = dh(EPHEMERAL, public(SIGNED_PREKEY))
    dh4 = dh(EPHEMERAL, public(ONE_TIME))
    root4 = pqxdh_root(dh1, dh2, dh3, None, KEM_SECRET)
    root5 = pqxdh_root(dh1, dh2, dh3, dh4, KEM_SECRET)
    print("root without one-time prekey", root4.hex())
    print("root with one-time prekey   ", root5.hex())

    ratchet = secret(0x07)
    new_root, chain = root_step(root5, dh(ratchet, public(SIGNED_PREKEY)))
    print("first root step root        ", new_root.hex())
    print("first root step chain       ", chain.hex())
    pq_root, pq_chain = root_step(root5, dh(ratchet, public(SIGNED_PREKEY)), bytes([0x08]) * 32)
    print("root step with KEM root     ", pq_root.hex())
    print("root step with KEM chain    ", pq_chain.hex())
    print("chain step next chain       ", hmac_label(chain, "morvane/v1/chain-key").hex())
    print("chain step message key      ", hmac_label(chain, "morvane/v1/message-key").hex())
    franking = hmac_label(root5, "morvane/v1/franking")
    print("franking key                ", franking.hex())
    print("session id                  ", hmac_label(franking, "morvane/v1/id-sessione").hex())
    print("public binding digest       ", sha256_of_parts(b"morvane/v1/policy/PUBLIC/0").hex())

    sender_ephemeral = secret(0x09)
    sealed_key = hmac_label(dh(sender_ephemeral, public(BOB_IDENTITY)), "morvane/v1/sealed-sender",
                            public(sender_ephemeral) + public(BOB_IDENTITY))
    print("sealed-sender key           ", sealed_key.hex())
