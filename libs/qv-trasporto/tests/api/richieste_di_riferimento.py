#!/usr/bin/python3
# An independent computation of the idempotency keys of blob pieces and closings and the bytes
# the blob and key requests sign. Prints the values that richieste_golden_test.cpp expects.
import hashlib
import struct

ADDRESS = "realm:PUBLIC/aci:0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b"
DEVICE = bytes(range(16))


def u64(n):
    return struct.pack(">Q", n)


def framed(text):
    data = text.encode()
    return u64(len(data)) + data


def key(label, blob_id, token, tail):
    digest = hashlib.sha256(framed(label) + framed(blob_id) + framed(token) + u64(tail)).digest()
    return digest[:16].hex()


def piece_key(blob_id, token, offset):
    return key("morvane/idempotenza/pezzo/1", blob_id, token, offset)


def closing_key(blob_id, token):
    return key("morvane/idempotenza/chiusura/1", blob_id, token, 0)


def upload_keys(one_time, kem):
    return b"morvane/v1/upload-keys\0" + ADDRESS.encode() + b"\0" + DEVICE + b"\0" + u64(one_time) + u64(kem)


def upload_blob(blob_id, ciphertext):
    return (b"morvane/v1/upload-blob\0" + blob_id.encode() + b"\0" + ADDRESS.encode() + b"\0"
            + hashlib.sha256(ciphertext).digest())


def blob_delete(blob_id):
    return b"qv-blob-cancella-v1" + framed(blob_id) + framed(ADDRESS)


def blob_opening(blob_id, declared, duration=None):
    out = b"qv-blob-apertura-v1" + framed(blob_id) + framed(ADDRESS) + u64(declared)
    if duration is not None:
        out += b"\0durata\0" + duration.encode()
    return out


print("piece b1 g 0", piece_key("b1", "g", 0))
print("piece b1 g 65536", piece_key("b1", "g", 65536))
print("closing b1 g", closing_key("b1", "g"))
print("upload_keys 100 0", upload_keys(100, 0).hex())
print("upload_blob b1 00ff", upload_blob("b1", bytes([0x00, 0xFF])).hex())
print("blob_delete b1", blob_delete("b1").hex())
print("blob_opening b1 5", blob_opening("b1", 5).hex())
print("blob_opening b1 5 sette_giorni", blob_opening("b1", 5, "sette_giorni").hex())
