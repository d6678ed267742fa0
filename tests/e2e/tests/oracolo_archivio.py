#!/usr/bin/python3
"""Opens export archives with Debian's own CBOR, Argon2 and NaCl modules, none of ours, and checks
what the writer promises: the magic, the header with its note, every body frame opened under its
counter, the end frame's count and nothing behind it; each record's keys in the written order,
the fields always written present, flags written only as true, hex texts lower case, JSON texts
that parse, and each item encoded again by cbor2 to the very bytes read. Portability and
compliance copies hold every text of the backup and no key. For each identity it prints the
photo's SHA-256, who sees it and the first-contact state's doors, "-" for none.

    oracolo_archivio.py PASSPHRASE BACKUP TRANSFER PORTABILITY COMPLIANCE PORTABILITY_CLEAR COMPLIANCE_CLEAR

The deposit of a rotating re-entry is opened under the frame key it was sealed with (the PIN key
it is derived from comes from the custodians): one identity frame of exactly the keys it always
carries, then the end frame at counter 1. It prints the identity's address and device and the
public keys of its signing seed and reserve.

    oracolo_archivio.py --deposito KEY DEPOSIT

Prints one line per archive; exits 1 with the first fault found.
"""
import hashlib
import json
import re
import sys

import cbor2
from argon2.low_level import Type, hash_secret_raw
from nacl.bindings import crypto_aead_chacha20poly1305_ietf_decrypt
from nacl.exceptions import CryptoError
from nacl.signing import SigningKey

MAGIC = b"MORVANE-EXPORT\0\0"
CAP = 67_108_864
# Per kind, the written order: "a" always, "n" always and null when absent, "p" when present,
# "s" only when set (as true), "z" left out when 0.
ORDER = {
    "identity": [("address", "a"), ("username", "a"), ("device", "a"), ("signing_seed", "a"), ("dh_secret", "a"),
                 ("access_key", "a")] + [(k, "p") for k in (
                     "chiave_account", "chiave_account_privata", "mia_foto", "mia_foto_chi", "mio_nome", "riserva",
                     "primo_contatto", "passa_dal_server")],
    "public_identity": [("address", "a"), ("username", "a")],
    "contact": [("address", "a"), ("username", "a"), ("identity", "a"), ("verified", "a"), ("pinned", "a"),
                ("muted_until_ms", "n"), ("archived", "a"), ("blocked", "a"), ("nome_mostrato", "p"),
                ("profilo_versione", "a"), ("soprannome", "p"), ("scomparsa", "z"), ("scritto", "s"), ("ricevuto", "s"),
                ("chiamate", "p"), ("inviti", "p"), ("pausa_fino_ms", "p"), ("richiesta", "s"), ("rifiutata", "s"),
                ("recisa_dal_ms", "p"), ("recisa_distrutta", "s"), ("recisa_bloccata_prima", "s"), ("discrezione", "p"),
                ("foto_miniatura", "p"), ("foto_versione", "z"), ("niente_schermate_mio", "s"),
                ("niente_schermate_suo", "s")],
    "message": [("peer", "a"), ("outgoing", "a"), ("body", "a"), ("at_ms", "a"), ("state", "a"),
                ("archive_recipients", "a"), ("uid", "a"), ("speciale", "p"), ("allegato", "p"), ("sistema", "p"),
                ("deleted", "s"), ("forwarded", "s"), ("reply_to", "p"), ("edited", "s")],
    "session": [("peer", "a"), ("device", "a"), ("snapshot", "a")],
    "mls_state": [("state", "a")],
    "group": [("id", "a"), ("name", "a"), ("epoch", "a"), ("members", "a"), ("locali", "a"), ("mia_chiave_mls", "n"),
              ("scomparsa", "z")],
    "group_message": [("group", "a"), ("outgoing", "a"), ("sender", "a"), ("body", "a"), ("at_ms", "a"),
                      ("archive_recipients", "a"), ("allegato", "p"), ("uid", "a"), ("reply_to", "p"),
                      ("sondaggio", "p"), ("voti", "p"), ("forwarded", "s"), ("deleted", "s"), ("edited", "s"),
                      ("speciale", "p")],
    "kt_checkpoint": [("size", "a"), ("root", "a")],
    "media": [("id", "a"), ("inizio", "a"), ("dati", "a")],
    "media_chiuso": [("id", "a"), ("taglia", "a"), ("sha256", "a")],
    "pacco": [("nome", "a"), ("taglia", "a"), ("sha256", "a"), ("allegati", "a")],
    "end": [("frame_count", "a"), ("riempimento", "p")],
}
HEX = {"signing_seed", "dh_secret", "access_key", "riserva", "sha256", "root", "foto_miniatura", "mia_foto"}
JSON = {("identity", "primo_contatto"), ("identity", "passa_dal_server"), ("contact", "identity"),
        ("contact", "discrezione"), ("message", "speciale"), ("message", "allegato"), ("message", "sistema"),
        ("group_message", "allegato"), ("group_message", "speciale"), ("group_message", "sondaggio"),
        ("group_message", "voti")}
DEPOSIT_IDENTITY = ["address", "username", "device", "signing_seed", "dh_secret", "access_key", "riserva"]
PRIVATE = {"identity", "session", "mls_state", "media", "media_chiuso", "pacco"}
LABEL = {"backup": "backup", "device_transfer": "trasferimento", "gdpr_portability": "portabilita",
         "compliance": "conformita"}
SEALED_BODY = "e cifrato: la chiave si deriva dalla passphrase con Argon2id e il sale qui sopra"


class Fault(Exception):
    pass


def check(condition, *what):
    if not condition:
        raise Fault(" ".join(str(w) for w in what))


def reencoded(item, raw, where):
    check(cbor2.dumps(item) == raw, where, "is not encoded as cbor2 encodes it again")


def frames(data, at):
    while at < len(data):
        check(len(data) - at >= 4, "a cut length at", at)
        n = int.from_bytes(data[at:at + 4], "big")
        check(n <= CAP, "a frame above the cap at", at)
        check(len(data) - at - 4 >= n, "a cut frame at", at)
        yield data[at + 4:at + 4 + n], at + 4 + n
        at += 4 + n


def header_of(raw, purpose, version):
    header = cbor2.loads(raw)
    reencoded(header, raw, "the header")
    check(list(header) == ["version", "purpose", "created_at_ms", "salt", "note"], "header keys", list(header))
    check(header["purpose"] == purpose, "purpose", header["purpose"])
    sealed = header["salt"] is not None
    check(header["version"] == version, "version", header["version"])
    check(isinstance(header["created_at_ms"], int) and header["created_at_ms"] > 0, "created_at_ms")
    if sealed:
        check(re.fullmatch("[0-9a-f]{64}", header["salt"]), "salt", header["salt"])
    body = SEALED_BODY if sealed else "e in chiaro"
    note = (f"Artefatto morvane, scopo «{LABEL[purpose]}». Sequenza di frame CBOR (RFC 8949) preceduti dalla loro "
            f"lunghezza su 4 byte big-endian. Il corpo {body}.")
    check(header["note"] == note, "note", repr(header["note"]))
    return header


def record_checks(kind, record, where):
    order = [name for name, _ in ORDER[kind]]
    marks = dict(ORDER[kind])
    keys = list(record)
    check(all(k in marks for k in keys), where, "unknown keys", [k for k in keys if k not in marks])
    check(keys == [k for k in order if k in record], where, "keys out of order", keys)
    for name, mark in ORDER[kind]:
        value = record.get(name)
        if mark in "an":
            check(name in record, where, "lacks", name)
        if mark == "a":
            check(value is not None, where, name, "is null")
        if mark == "s" and name in record:
            check(value is True, where, name, "written as", value)
        if mark == "z" and name in record:
            check(value != 0, where, name, "written as 0")
        if mark == "p" and name in record:
            check(value is not None, where, name, "written as null")
        if name in HEX and isinstance(value, str):
            check(re.fullmatch("([0-9a-f]{2})*", value), where, name, "is not lower-case hex:", value[:80])
        if (kind, name) in JSON and isinstance(value, str):
            try:
                json.loads(value)
            except ValueError:
                raise Fault(f"{where} {name} is not JSON: {value[:80]!r}") from None


def own_profile(identity, where):
    """The line that tells the photo, who sees it and the doors of the first-contact state."""
    digest = "-"
    if "mia_foto" in identity:
        jpeg = bytes.fromhex(identity["mia_foto"])
        check(jpeg[:3] == b"\xff\xd8\xff" and jpeg[-2:] == b"\xff\xd9", where, "mia_foto is not a JPEG")
        digest = hashlib.sha256(jpeg).hexdigest()
    chi = identity.get("mia_foto_chi")
    check(chi is None or ("mia_foto" in identity and chi in ("contatti", "nessuno")), where, "mia_foto_chi", repr(chi))
    doors = "-"
    if "primo_contatto" in identity:
        state = json.loads(identity["primo_contatto"])
        check(isinstance(state, dict), where, "primo_contatto is not an object")
        doors = ",".join(d["digest"] for d in state.get("porte", [])) or "-"
    return f"profilo foto={digest} chi={chi or '-'} porte={doors}"


def version_of(purpose):
    """An account's private history is written in the version that carries attachment files."""
    return 2 if purpose in ("backup", "device_transfer") else 1


def open_archive(path, purpose, version, passphrase=None, key=None):
    """The body frames as (kind, record), after every check of one archive: sealed under the key
    given, or else under the one the passphrase derives."""
    data = open(path, "rb").read()
    check(data[:16] == MAGIC, path, "has no magic")
    walk = frames(data, 16)
    raw, _ = next(walk)
    header = header_of(raw, purpose, version)
    check(key is None or header["salt"] is not None, path, "is in clear")
    if key is None and header["salt"] is not None:
        key = hash_secret_raw(passphrase.encode(), bytes.fromhex(header["salt"]), time_cost=3, memory_cost=65536,
                              parallelism=4, hash_len=32, type=Type.ID, version=0x13)
    body, end = [], None
    for counter, (raw, after) in enumerate(walk):
        check(end is None, path, "has a frame after the end frame")
        if key:
            n = counter.to_bytes(8, "big")
            try:
                raw = crypto_aead_chacha20poly1305_ietf_decrypt(raw, n, b"\0\0\0\0" + n, key)
            except CryptoError:
                raise Fault(f"{path} frame {counter} does not open under its counter") from None
        item = cbor2.loads(raw)
        where = f"{path} frame {counter}"
        reencoded(item, raw, where)
        check(isinstance(item, dict) and len(item) == 1, where, "is not a map of one entry")
        (kind, record), = item.items()
        check(kind in ORDER and isinstance(record, dict), where, "kind", kind)
        record_checks(kind, record, f"{where} ({kind})")
        if kind == "end":
            check(record["frame_count"] == counter, where, "counts", record["frame_count"], "frames of", counter)
            check(after == len(data), path, "has bytes after the end frame")
            end = record
        else:
            body.append((kind, record))
    check(end is not None, path, "has no end frame")
    return body


def texts(body):
    return sorted((kind, r["uid"], r["body"]) for kind, r in body if kind in ("message", "group_message"))


def open_deposit(key_hex, path):
    check(re.fullmatch("[0-9a-f]{64}", key_hex), "the deposit's key", key_hex)
    body = open_archive(path, "backup", 1, key=bytes.fromhex(key_hex))
    check(len(body) == 1 and body[0][0] == "identity", path, "frames", [k for k, _ in body])
    identity = body[0][1]
    check(list(identity) == DEPOSIT_IDENTITY, path, "identity keys", list(identity))
    check(len(identity["signing_seed"]) == 64 and len(identity["dh_secret"]) == 64 and len(identity["riserva"]) == 64,
          path, "a seed that is not 32 bytes")
    public = SigningKey(bytes.fromhex(identity["signing_seed"])).verify_key.encode().hex()
    reserve = SigningKey(bytes.fromhex(identity["riserva"])).verify_key.encode().hex()
    print(f"{path}: deposito indirizzo={identity['address']} dispositivo={identity['device']} chiave={public} "
          f"riserva={reserve}")


def main():
    if sys.argv[1] == "--deposito":
        check(len(sys.argv) == 4, "a key and a deposit are named")
        open_deposit(sys.argv[2], sys.argv[3])
        return
    passphrase, paths = sys.argv[1], sys.argv[2:]
    purposes = ["backup", "device_transfer", "gdpr_portability", "compliance", "gdpr_portability", "compliance"]
    check(len(paths) == len(purposes), "six archives are named")
    opened = [open_archive(p, purpose, version_of(purpose), passphrase if i < 4 else None) for i, (p, purpose) in
              enumerate(zip(paths, purposes))]
    backup_texts = texts(opened[0])
    for path, purpose, body in zip(paths, purposes, opened):
        kinds = {k for k, _ in body}
        if purpose in ("gdpr_portability", "compliance"):
            check(not kinds & PRIVATE, path, "holds", sorted(kinds & PRIVATE))
            check(not any("allegato" in r for _, r in body), path, "holds an attachment")
            check(texts(body) == backup_texts, path, "does not hold every text of the backup")
            check("public_identity" in kinds, path, "has no public identity")
        else:
            check("identity" in kinds and "public_identity" not in kinds, path, "identity kinds", sorted(kinds))
        for kind, record in body:
            if kind == "identity":
                print(f"{path}: {own_profile(record, path)}")
        print(f"{path}: {purpose}, {len(body)} frames, {len(texts(body))} texts")


if __name__ == "__main__":
    try:
        main()
    except Fault as fault:
        print(f"fault: {fault}")
        sys.exit(1)
