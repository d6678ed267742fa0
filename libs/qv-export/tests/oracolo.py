#!/usr/bin/python3
"""Opens export archives from the written rules alone, with cbor2, argon2 and nacl.

oracolo.py PASSPHRASE FILE:EXPECTED_PURPOSE:SEALED ...
Prints one line per archive: the purpose, the frame kinds in order, and OK, after a line per
identity frame with what it carries of the own profile; exits 1 on the first rule broken.
"""
import hashlib
import io
import json
import struct
import sys

import argon2.low_level
import cbor2
import nacl.bindings

MAGIC = b"MORVANE-EXPORT\x00\x00"
CAP = 67108864
KINDS = ["identity", "public_identity", "contact", "message", "session", "mls_state", "group",
         "group_message", "kt_checkpoint", "media", "media_chiuso", "pacco", "end"]
# Field order, the fields always written, and the flags written only as true.
ORDER = {
    "identity": ["address", "username", "device", "signing_seed", "dh_secret", "access_key", "chiave_account",
                 "chiave_account_privata", "mia_foto", "mia_foto_chi", "mio_nome", "riserva", "primo_contatto",
                 "passa_dal_server"],
    "public_identity": ["address", "username"],
    "contact": ["address", "username", "identity", "verified", "pinned", "muted_until_ms", "archived", "blocked",
                "nome_mostrato", "profilo_versione", "soprannome", "scomparsa", "scritto", "ricevuto", "chiamate",
                "inviti", "pausa_fino_ms", "richiesta", "rifiutata", "recisa_dal_ms", "recisa_distrutta",
                "recisa_bloccata_prima", "discrezione", "foto_miniatura", "foto_versione", "niente_schermate_mio",
                "niente_schermate_suo", "nome_tagliato"],
    "message": ["peer", "outgoing", "body", "at_ms", "state", "archive_recipients", "uid", "speciale", "allegato",
                "sistema", "deleted", "forwarded", "reply_to", "edited"],
    "session": ["peer", "device", "snapshot"],
    "mls_state": ["state"],
    "group": ["id", "name", "epoch", "members", "locali", "mia_chiave_mls", "scomparsa"],
    "group_message": ["group", "outgoing", "sender", "body", "at_ms", "archive_recipients", "allegato", "uid",
                      "reply_to", "sondaggio", "voti", "forwarded", "deleted", "edited", "speciale"],
    "kt_checkpoint": ["size", "root"],
    "media": ["id", "inizio", "dati"],
    "media_chiuso": ["id", "taglia", "sha256"],
    "pacco": ["nome", "taglia", "sha256", "allegati"],
    "end": ["frame_count", "riempimento"],
}
ALWAYS = {
    "identity": ["address", "username", "device", "signing_seed", "dh_secret", "access_key"],
    "public_identity": ["address", "username"],
    "contact": ["address", "username", "identity", "verified", "pinned", "muted_until_ms", "archived", "blocked",
                "profilo_versione"],
    "message": ["peer", "outgoing", "body", "at_ms", "state", "archive_recipients", "uid"],
    "session": ["peer", "device", "snapshot"],
    "mls_state": ["state"],
    "group": ["id", "name", "epoch", "members", "locali", "mia_chiave_mls"],
    "group_message": ["group", "outgoing", "sender", "body", "at_ms", "archive_recipients", "uid"],
    "kt_checkpoint": ["size", "root"],
    "media": ["id", "inizio", "dati"],
    "media_chiuso": ["id", "taglia", "sha256"],
    "pacco": ["nome", "taglia", "sha256", "allegati"],
    "end": ["frame_count"],
}
FLAGS_ONLY_TRUE = {"scritto", "ricevuto", "richiesta", "rifiutata", "recisa_distrutta", "recisa_bloccata_prima",
                   "niente_schermate_mio", "niente_schermate_suo", "deleted", "forwarded", "edited"}
HEX = {"signing_seed": 64, "dh_secret": 64, "access_key": 64, "chiave_account": 64, "chiave_account_privata": 128,
       "riserva": 64, "root": 64, "sha256": 64}
JSON_TEXTS = {"speciale", "allegato", "sistema", "identity", "discrezione", "members", "locali", "sondaggio", "voti",
              "primo_contatto", "passa_dal_server"}
PRIVATE_KINDS = {"identity", "session", "mls_state"}
PHOTO_VISIBILITY = {"contatti", "nessuno"}


class Broken(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Broken(what)


def frames(stream):
    while True:
        prefix = stream.read(4)
        if len(prefix) < 4:
            return
        (length,) = struct.unpack(">I", prefix)
        check(length <= CAP, "frame over the cap")
        body = stream.read(length)
        check(len(body) == length, "frame cut short")
        yield body


def names_attachment(value):
    if isinstance(value, dict):
        return any(k == "attachment" or names_attachment(v) for k, v in value.items())
    if isinstance(value, list):
        return any(names_attachment(v) for v in value)
    return False


def check_record(kind, record, purpose):
    check(isinstance(record, dict), f"{kind}: not a map")
    keys = list(record.keys())
    order = ORDER[kind]
    check(all(k in order for k in keys), f"{kind}: unknown key in {keys}")
    check(keys == sorted(keys, key=order.index), f"{kind}: keys out of order: {keys}")
    for k in ALWAYS[kind]:
        check(k in record, f"{kind}: `{k}` always written, missing")
    for k, v in record.items():
        if k in FLAGS_ONLY_TRUE:
            check(v is True, f"{kind}: flag `{k}` written as {v!r}")
        if k in HEX and isinstance(v, str) and v:
            check(len(v) == HEX[k] and v == v.lower() and all(c in "0123456789abcdef" for c in v),
                  f"{kind}: `{k}` is not {HEX[k]} lower-case hex digits")
        if k in JSON_TEXTS and v is not None and not (kind == "group" and k == "locali" and v == ""):
            check(isinstance(v, str), f"{kind}: `{k}` not a text")
            json.loads(v)
        if k == "dati":
            check(isinstance(v, bytes), "media: dati not a byte string")
        elif v is not None and not isinstance(v, (str, int, bool, list)):
            check(False, f"{kind}: `{k}` of type {type(v)}")
    if kind == "identity":
        print(own_profile(record))
    if purpose in ("gdpr_portability", "compliance"):
        check(kind not in PRIVATE_KINDS, f"{kind} in a {purpose} archive")
        if kind in ("message", "group_message"):
            check("allegato" not in record, f"{kind} with allegato in a {purpose} archive")
            if "speciale" in record:
                check(not names_attachment(json.loads(record["speciale"])), "speciale naming an attachment")


def own_profile(identity):
    """The photo's digest, who sees it and the doors of the first-contact state, "-" for none."""
    photo = identity.get("mia_foto")
    digest = "-"
    if photo is not None:
        check(isinstance(photo, str) and photo == photo.lower(), "identity: `mia_foto` not lower-case hex")
        jpeg = bytes.fromhex(photo)
        check(jpeg[:3] == b"\xff\xd8\xff" and jpeg[-2:] == b"\xff\xd9", "identity: `mia_foto` is not a JPEG")
        digest = hashlib.sha256(jpeg).hexdigest()
    chi = identity.get("mia_foto_chi")
    check(chi is None or (photo is not None and chi in PHOTO_VISIBILITY), f"identity: `mia_foto_chi` {chi!r}")
    doors = "-"
    if "primo_contatto" in identity:
        state = json.loads(identity["primo_contatto"])
        check(isinstance(state, dict), "identity: `primo_contatto` not an object")
        doors = ",".join(d["digest"] for d in state.get("porte", [])) or "-"
    return f"profilo foto={digest} chi={chi or '-'} porte={doors}"


def open_archive(path, passphrase, purpose, sealed):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:16] == MAGIC, "magic")
    stream = io.BytesIO(data[16:])
    it = frames(stream)
    header_bytes = next(it)
    header = cbor2.loads(header_bytes)
    check(cbor2.dumps(header) == header_bytes, "header re-encodes to other bytes")
    check(list(header.keys())[:5] == ["version", "purpose", "created_at_ms", "salt", "note"], "header keys")
    check(header["purpose"] == purpose, f"purpose {header['purpose']}")
    label = {"backup": "backup", "device_transfer": "trasferimento", "gdpr_portability": "portabilita",
             "compliance": "conformita"}[purpose]
    body = ("e cifrato: la chiave si deriva dalla passphrase con Argon2id e il sale qui sopra" if sealed
            else "e in chiaro")
    check(header["note"] == f"Artefatto morvane, scopo «{label}». Sequenza di frame CBOR (RFC 8949) preceduti "
          f"dalla loro lunghezza su 4 byte big-endian. Il corpo {body}.", "note")
    key = None
    if sealed:
        salt = bytes.fromhex(header["salt"])
        check(len(header["salt"]) == 64 and header["salt"] == header["salt"].lower(), "salt hex")
        key = argon2.low_level.hash_secret_raw(passphrase.encode(), salt, time_cost=3, memory_cost=65536,
                                               parallelism=4, hash_len=32, type=argon2.low_level.Type.ID,
                                               version=0x13)
    else:
        check(header["salt"] is None, "clear archive with a salt")
    kinds = []
    counter = 0
    for raw in it:
        if key is not None:
            n = struct.pack(">Q", counter)
            raw = nacl.bindings.crypto_aead_chacha20poly1305_ietf_decrypt(raw, n, b"\x00" * 4 + n, key)
            counter += 1
        item = cbor2.loads(raw)
        check(cbor2.dumps(item) == raw, "an item re-encodes to other bytes")
        check(isinstance(item, dict) and len(item) == 1, "frame envelope")
        ((kind, record),) = item.items()
        check(kind in KINDS, f"kind {kind}")
        if version_below(header, 2):
            check(kind not in ("media", "media_chiuso"), "media in version 1")
        check_record(kind, record, purpose)
        if kind == "end":
            check(record["frame_count"] == len(kinds), f"frame_count {record['frame_count']} for {len(kinds)}")
            check(stream.read() == b"", "bytes after the end frame")
            return header, kinds
        kinds.append(kind)
    raise Broken("no end frame")


def version_below(header, v):
    return header["version"] < v


def main():
    passphrase = sys.argv[1]
    for voce in sys.argv[2:]:
        path, purpose, sealed = voce.rsplit(":", 2)
        try:
            header, kinds = open_archive(path, passphrase, purpose, sealed == "1")
        except Broken as e:
            print(f"{path}: {e}")
            return 1
        print(f"{header['purpose']} v{header['version']} {' '.join(kinds)} OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
