#!/usr/bin/python3
"""Reads the local store's on-disk format without the C++ code: prints the payload of one
meta value, and of a counterpart's draft found through the key tree, as hex.

usage: leggi_magazzino.py DATABASE ROOT_KEY_HEX META_KEY ADDRESS_TEXT
"""
import hashlib
import hmac
import sqlite3
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

LABEL = b"morvane/v1/local-store"


def derive(parent: bytes, data: bytes) -> bytes:
    return hmac.new(parent, LABEL + b"\x00" + data + b"\x01", hashlib.sha256).digest()


def open_blob(parent: bytes, blob: bytes) -> bytes:
    salt, rest = blob[:32], blob[32:]
    if len(salt) != 32:
        raise ValueError("blob shorter than its salt")
    return ChaCha20Poly1305(derive(parent, salt)).decrypt(bytes(12), rest, salt)


def blind_index(root: bytes, label: str, name: bytes) -> bytes:
    return derive(root, label.encode() + b"\x00" + name)


def scope_idx(root: bytes, name: str) -> bytes:
    return blind_index(root, "scope", name.encode())


def unwrap(db, root: bytes, idx: bytes) -> bytes:
    parent_idx, wrapped = db.execute(
        "SELECT parent_idx, wrapped FROM key_slots WHERE scope_idx = ?", (idx,)).fetchone()
    parent = root if parent_idx is None else unwrap(db, root, parent_idx)
    key = open_blob(parent, wrapped)
    if len(key) != 32:
        raise ValueError("a wrapped key is not 32 bytes")
    return key


def main() -> None:
    path, root_hex, meta_key, address = sys.argv[1:5]
    root = bytes.fromhex(root_hex)
    db = sqlite3.connect(path)
    (value,) = db.execute("SELECT v FROM meta WHERE k = ?", (meta_key,)).fetchone()
    print("meta", open_blob(root, value).hex())

    peer_idx = scope_idx(root, "peer/" + address)
    realm = address.split("/aci:", 1)[0]
    (parent_idx,) = db.execute("SELECT parent_idx FROM key_slots WHERE scope_idx = ?", (peer_idx,)).fetchone()
    assert parent_idx == scope_idx(root, "realm/" + realm), "the peer's parent is not its realm"
    conversation_key = unwrap(db, root, peer_idx)
    (sealed,) = db.execute("SELECT sealed FROM drafts WHERE peer_idx = ?", (peer_idx,)).fetchone()
    print("bozza", open_blob(conversation_key, sealed).hex())


if __name__ == "__main__":
    main()
