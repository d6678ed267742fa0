// The direct stream against an independent peer written on another library (PyNaCl): it derives
// the two directions' keys from the clear hellos and the listener's proximity key, opens what
// this side wrote (length, ChaCha20-Poly1305 under counted nonces, the padded text) and seals
// frames of its own that this side reads.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../facciata/peer_di_prova.hpp"
#include "diretto/frame_sigillati.hpp"
#include "diretto/stretta_di_mano.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;

// Reads the caller's secret, both hellos, the listener's proximity key, the caller's stream and
// the texts to answer with; prints each frame's padded length and text, then the frames it seals
// toward the caller. The transcript hashes its parts each after its 8-byte length.
constexpr std::string_view kPariPy = R"PY(
import hashlib, hmac, sys
from nacl.bindings import (crypto_scalarmult, crypto_scalarmult_base,
                           crypto_aead_chacha20poly1305_ietf_decrypt,
                           crypto_aead_chacha20poly1305_ietf_encrypt)
secret, caller, listener, salt, stream, reply = (bytes.fromhex(a) for a in sys.stdin.read().split())
assert crypto_scalarmult_base(secret) == caller[:32]
shared = crypto_scalarmult(secret, listener[:32])
def parts(*items):
    return b"".join(len(item).to_bytes(8, "big") + item for item in items)
transcript = hashlib.sha256(parts(b"morvane-vicini/1 saluti", caller, listener)).digest()
def hkdf(label):
    prk = hmac.new(salt, shared, hashlib.sha256).digest()
    return hmac.new(prk, label + transcript + b"\x01", hashlib.sha256).digest()
to_listener = hkdf(b"morvane-vicini/1 da chi chiama")
to_caller = hkdf(b"morvane-vicini/1 da chi ascolta")
def nonce(n):
    return bytes(4) + n.to_bytes(8, "little")
def bucket(n):
    size = 512
    while size < n:
        size += size // 2
    return size
at, n = 0, 0
while at < len(stream):
    length = int.from_bytes(stream[at:at + 4], "big")
    padded = crypto_aead_chacha20poly1305_ietf_decrypt(stream[at + 4:at + 4 + length], None, nonce(n), to_listener)
    at, n = at + 4 + length, n + 1
    text_length = int.from_bytes(padded[:4], "big")
    assert len(padded) == bucket(4 + text_length), (len(padded), text_length)
    assert padded[4 + text_length:] == bytes(len(padded) - 4 - text_length)
    print(len(padded), padded[4:4 + text_length].hex())
out = b""
for n, text in enumerate(reply.split(b"\n")):
    padded = len(text).to_bytes(4, "big") + text
    padded += bytes(bucket(len(padded)) - len(padded))
    sealed = crypto_aead_chacha20poly1305_ietf_encrypt(padded, None, nonce(n), to_caller)
    out += len(sealed).to_bytes(4, "big") + sealed
print("R", out.hex())
)PY";

// One frame as the peer opened it. `padded` counts the whole plaintext, with its 4-byte length and
// the zeros but without the cipher's 16-byte tag; `text` has neither length nor zeros.
struct Aperto {
  std::size_t padded = 0;
  std::string text;
};

// `aperti` keeps the order of the stream; `sigillato` holds the peer's reply frames back to back,
// each with its length in front.
struct Risposta {
  std::vector<Aperto> aperti;
  Bytes sigillato;
};

// The peer answers as the listener yet is given the caller's secret: X25519 yields the same shared
// value from either secret with the other's public key. Neither `lato` nor `reply` may be empty,
// because the script splits its input on blanks into exactly six fields and an empty one would
// vanish.
Risposta ask_the_peer(const MioSaluto& caller, const SalutoInChiaro& listener, const Key32& prossimita,
                      const InvioDiretto& lato, const std::vector<std::string>& reply) {
  TemporaryFolder tmp;
  const auto script = tmp.path / "pari.py";
  // The unnamed stream closes at the end of this statement, so the script is fully written before
  // Python opens it.
  std::ofstream(script) << kPariPy;
  Bytes stream;
  // The peer finds each frame by its length prefix, so where the chunks were cut does not matter.
  for (const auto& chunk : lato.da_scrivere) stream.insert(stream.end(), chunk.begin(), chunk.end());
  std::string joined;
  // A newline separates the texts, so none may contain one; their order gives the nonces, 0 for
  // the first.
  for (const auto& text : reply) joined += (joined.empty() ? "" : "\n") + text;
  const std::string out = peer_answer(
      "/usr/bin/python3 " + script.string() + " 2>&1",
      to_hex(caller.segreta.view()) + " " + to_hex(encode_hello(caller.saluto)) + " " + to_hex(encode_hello(listener)) +
          " " + to_hex(prossimita) + " " + to_hex(stream) + " " + to_hex(as_bytes(joined)));
  Risposta r;
  std::istringstream in(out);
  std::string first, second;
  // Each output line is two words: a padded length and hex text, or "R" and the sealed frames,
  // which come last.
  while (in >> first >> second) {
    if (first == "R") {
      r.sigillato = from_hex(second).value_or(Bytes{});
      break;
    }
    const Bytes text = from_hex(second).value_or(Bytes{});
    r.aperti.push_back({std::stoul(first), std::string(as_text(text))});
  }
  EXPECT_FALSE(r.sigillato.empty()) << out;
  return r;
}

TEST(OracoloDiretto, AnIndependentPeerOpensTheCallersFramesAndItsOwnAreRead) {
  SeededRandom random(11);
  const MioSaluto caller = make_hello(random);
  const MioSaluto listener = make_hello(random);
  Key32 prossimita{};
  random.fill(prossimita);
  // The script derives the keys and the transcript by itself, so a difference in either shows as a
  // frame that fails to open. As caller, this side writes with the script's `to_listener` key and
  // reads with `to_caller`.
  auto keys = derive_handshake_keys(RuoloDiretto::Chiama, caller, listener.saluto, prossimita);
  ASSERT_TRUE(keys);

  std::array<std::uint8_t, 32> seme{};
  random.fill(seme);
  const crypto::SigningSeed identita(seme);
  const IdentitaDiretta io{protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()}, Uuid::random()};
  protocol::SealedEnvelope busta;
  busta.ciphertext = Bytes(60'000, 0xab);
  // The greeting, a receipt, a delivery that takes a later bucket, the heartbeat, the closing.
  const std::vector<FrameDiretto> frames = {
      {make_ciao(RuoloDiretto::Chiama, keys->trascrizione, io, identita, 3)},
      {FrameDiretto::Ricevuta{7, true, false}},
      {FrameDiretto::Consegna{8, Uuid::random(), {protocol::BustaDiretta::Sigillata{busta}}}},
      {FrameDiretto::Battito{}},
      {FrameDiretto::Basta{protocol::PercheBasta::Quiete}},
  };
  // One sender writes all five frames, since the peer opens frame i under nonce i, counting from
  // 0.
  InvioDiretto lato;
  lato.chiave = keys->invio;
  for (const auto& frame : frames) ASSERT_FALSE(write_direct_frame(lato, frame, 1'000));

  // Written by hand rather than serialized here, so the reader meets text this library did not
  // produce.
  const std::vector<std::string> reply = {R"({"t":"ricevuta","n":8,"presa":true,"aperta":true})",
                                          R"({"t":"battito"})"};
  const Risposta r = ask_the_peer(caller, listener.saluto, prossimita, lato, reply);
  // Stops the test on a mismatch, as the indexes below need all five frames.
  ASSERT_EQ(r.aperti.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string text = protocol::serialize_frame_diretto(frames[i]);
    EXPECT_EQ(r.aperti[i].text, text);
    const auto padded = protocol::pad_to_bucket(as_bytes(text));
    ASSERT_TRUE(padded);
    EXPECT_EQ(r.aperti[i].padded, padded->size());
  }
  EXPECT_EQ(r.aperti[3].padded, 512u);
  // Buckets grow by half from 512, and around here they are 99,643 and 149,464. Passing 120,000
  // therefore means the delivery's text outgrew the former.
  EXPECT_GT(r.aperti[2].padded, 120'000u);

  // The reply direction has its own key and its own count, starting at 0 however many frames were
  // sent. Both replies fit the 512 bucket, so each takes 4 + 512 + 16 = 532 bytes of the stream.
  LetturaDiretta lettura{keys->lettura, 0, {}};
  const auto letti = read_direct_frames(lettura, r.sigillato);
  ASSERT_TRUE(letti);
  ASSERT_EQ(letti->size(), 2u);
  EXPECT_EQ((*letti)[0], (FrameDiretto{FrameDiretto::Ricevuta{8, true, true}}));
  EXPECT_EQ((*letti)[1], (FrameDiretto{FrameDiretto::Battito{}}));
  // The count moves once per frame opened, leaving 2 as the next nonce.
  EXPECT_EQ(lettura.contatore, 2u);
}

}  // namespace
}  // namespace qv::client::test
