#!/usr/bin/python3
"""Seals provisioning envelopes the way an existing device sends them to a new one, written
independently of the C++ code, and prints them as test data:

    /usr/bin/python3 seal_provisioning.py > data/provisioning_envelopes.json

Envelope: hex of ephemeral X25519 public key (32) || ChaCha20-Poly1305(key, nonce 0^12,
aad "qvlink2:" || verifying key, plaintext). Key: HMAC-SHA256(shared, label || 0x00 || eph ||
code[64:96] || code[0:64] || 0x01) with label "morvane/v1/messa-in-servizio"."""

import hashlib
import hmac
import json

from nacl import bindings
from nacl.signing import SigningKey


def seeded(tag, n=32):
    return hashlib.sha256(tag.encode()).digest()[:n]


def x25519_public(secret):
    return bindings.crypto_scalarmult_base(secret)


def envelope_key(shared, eph_public, code):
    data = eph_public + code[64:96] + code[0:64]
    return hmac.new(shared, b"morvane/v1/messa-in-servizio" + b"\x00" + data + b"\x01", hashlib.sha256).digest()


def seal(code, plaintext, eph_secret, aad_code=None):
    eph_public = x25519_public(eph_secret)
    link_public = code[64:96]
    shared = bindings.crypto_scalarmult(eph_secret, link_public)
    key = envelope_key(shared, eph_public, code)
    aad = b"qvlink2:" + (aad_code or code)[0:32]
    sealed = bindings.crypto_aead_chacha20poly1305_ietf_encrypt(plaintext, aad, b"\x00" * 12, key)
    return (eph_public + sealed).hex()


def framed(json_bytes, padding=b""):
    return b"\x00" + len(json_bytes).to_bytes(3, "big") + json_bytes + padding


link_secret = seeded("segreto del collegamento")
verifying = bytes(SigningKey(seeded("identita del nuovo dispositivo")).verify_key)
dh = x25519_public(seeded("dh del nuovo dispositivo"))
code = verifying + dh + x25519_public(link_secret)
other_verifying = bytes(SigningKey(seeded("un altro dispositivo")).verify_key)

busta = json.dumps({
    "address": {"realm": {"kind": "public"}, "aci": "6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"},
    "username": "anna.rossi",
    "device": "0d5e7c11-2222-4333-8444-555566667777",
    "chiave_account": "chiave-dell-account",
    "access_key": "chiave-di-accesso",
    "sealed_from_anyone": True,
    "chi_puo_aggiungermi_ai_gruppi": 1,
    "chi_puo_chiamarmi": 255,
    "profilo": {"versione": 3, "nome_mostrato": "Anna", "tipi_dispositivi": ["mac"]},
    "passa_dal_server": {"generazione": 7, "accesa": True},
}, separators=(",", ":")).encode()

eph = [seeded("effimera %d" % i) for i in range(8)]
cases = [
    {"name": "framed with padding", "envelope": seal(code, framed(busta, b"\xff" * 37), eph[0]),
     "json": busta.decode()},
    {"name": "bare", "envelope": seal(code, busta, eph[1]), "json": busta.decode()},
    {"name": "bare with trailing blanks", "envelope": seal(code, busta + b" \n", eph[2]),
     "json": busta.decode() + " \n"},
    {"name": "framed empty", "envelope": seal(code, framed(b""), eph[3]), "json": ""},
    {"name": "empty plaintext", "envelope": seal(code, b"", eph[4]), "json": ""},
    {"name": "framed length past the end", "envelope": seal(code, framed(busta)[:-1], eph[5]),
     "error": "CorruptState"},
    {"name": "framed header cut", "envelope": seal(code, b"\x00\x00\x01", eph[6]), "error": "CorruptState"},
    {"name": "other associated data", "envelope": seal(code, framed(busta), eph[7], other_verifying + code[32:]),
     "error": "DecryptionFailed"},
    {"name": "low-order ephemeral key", "envelope": (b"\x00" * 32 + b"\x01" * 40).hex(),
     "error": "InvalidKeyMaterial"},
    {"name": "no tag", "envelope": x25519_public(eph[0]).hex(), "error": "DecryptionFailed"},
    {"name": "too short", "envelope": x25519_public(eph[0])[:31].hex(), "error": "CorruptState"},
    {"name": "odd digits", "envelope": seal(code, busta, eph[1])[:-1], "error": "CorruptState"},
    {"name": "upper-case digits", "envelope": seal(code, busta, eph[1]).upper(), "json": busta.decode()},
]

print(json.dumps({"link_secret": link_secret.hex(), "link_content": code.hex(), "cases": cases}, indent=1))
