/*
 * Checks that seal_group_envelope produces envelopes a separate implementation can open, and that
 * undelivered_report_text words delivery failures exactly. The Buste fixture makes a recipient key
 * pair and a sender; a test seals a payload, then open_with_nacl hands the recipient's secret, the
 * ephemeral key and the ciphertext to a Python script and parses the line it prints into an
 * Aperta. Running these tests needs /usr/bin/python3 with the PyNaCl bindings. The report test at
 * the end uses neither the fixture nor the script.
 */
#include "gruppi/buste.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../facciata/peer_di_prova.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::client {
namespace {

// An opener written from the envelope's rules on another library: X25519, the labelled HMAC,
// a zero nonce, the length prefix and the zeros of the size class.
constexpr std::string_view kApriPy = R"PY(
import hashlib, hmac, json, sys
from nacl.bindings import (crypto_scalarmult, crypto_scalarmult_base,
                           crypto_aead_chacha20poly1305_ietf_decrypt)
secret, ephemeral, ciphertext = (bytes.fromhex(a) for a in sys.stdin.read().split())
mine = crypto_scalarmult_base(secret)
shared = crypto_scalarmult(secret, ephemeral)
key = hmac.new(shared, b"morvane/v1/sealed-sender" + b"\x00" + ephemeral + mine + b"\x01", hashlib.sha256).digest()
padded = crypto_aead_chacha20poly1305_ietf_decrypt(ciphertext, None, bytes(12), key)
n = int.from_bytes(padded[:4], "big")
assert padded[4 + n:] == bytes(len(padded) - 4 - n)
content = json.loads(padded[4:4 + n])
assert list(content) == ["sender", "sender_device", "sender_identity", "inner"], list(content)
inner = content["inner"]
assert list(inner) == ["group_id", "kind", "payload", "riempimento"], list(inner)
assert set(inner["riempimento"]) <= {"0"}
print(len(padded), len(inner["riempimento"]), inner["kind"], inner["payload"], "g" + inner["group_id"])
)PY";

// What the script prints after a successful opening. padded counts the length prefix, the JSON and
// the trailing zeros, while filler counts only the characters of riempimento inside the JSON;
// payload stays in hex, two characters a byte.
struct Aperta {
  std::size_t padded = 0;
  std::size_t filler = 0;
  std::string group_id, kind, payload;
};

// The values go in through standard input in the order the script splits them. If decryption or an
// assertion fails there, the output starts with a traceback instead of a number, so the extraction
// fails and the test is marked as failed.
Aperta open_with_nacl(const SecretKey32& secret, const protocol::SealedEnvelope& sealed) {
  test::TemporaryFolder tmp;
  const auto script = tmp.path / "apri.py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python reads it.
  std::ofstream(script) << kApriPy;
  // Standard error is merged into the output so that a Python traceback shows up in the failure
  // message below.
  const std::string out = test::peer_answer("/usr/bin/python3 " + script.string() + " 2>&1",
                                            to_hex(secret.view()) + " " + to_hex(sealed.ephemeral) + " " +
                                                to_hex(sealed.ciphertext));
  Aperta a;
  std::istringstream in(out);
  in >> a.padded >> a.filler >> a.kind >> a.payload >> a.group_id;
  EXPECT_TRUE(in) << out;
  // The script puts a "g" before the group id, because >> skips blanks and an empty id would
  // otherwise leave nothing to extract.
  a.group_id.erase(0, 1);
  return a;
}

struct Buste : ::testing::Test {
  SecretKey32 recipient_secret;
  protocol::IdentityPublic recipient;
  // The sender needs no secret key here: its identity only travels inside the content, so fixed
  // values will do.
  GroupEnvelopeSender sender{protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()}, Uuid::random(),
                             protocol::IdentityPublic{Key32{3}, Key32{4}}};

  Buste() {
    // The secret must be filled before the public key is derived from it. Only the second key of
    // recipient matches this secret; the opener never uses the first.
    system_random().fill(recipient_secret.mut());
    recipient = {Key32{5}, crypto::x25519_public(recipient_secret)};
  }

  // The length of the content as written before its filler.
  std::size_t content_length(const std::string& group_id, std::size_t payload) const {
    // The payload is counted as two characters a byte because it travels as hex, and the filler is
    // left empty. The kind is fixed to Application, so the result holds only for envelopes of that
    // kind.
    const protocol::SealedContent c{sender.address, sender.device, sender.identity,
                                    protocol::Gruppo{group_id, protocol::GroupMessageKind::Application,
                                                     std::string(2 * payload, 'a'), {}}};
    return protocol::sealed_content_to_json(c).size();
  }
};

TEST_F(Buste, AnIndependentOpenerReadsTheEnvelopeAndItsSizeClass) {
  // Lengths on both sides of the point where filler stops. At 2588 one filler character makes
  // 2589, and with the 4-byte prefix and 1295 zeros that gives 3888; at 2589 no filler is needed
  // and the total is the same. 5000 + 4 no longer fits in 3888, so it takes the 5832 class with
  // 828 zeros.
  const struct {
    std::size_t length;
    std::size_t filler;
    std::size_t padded;
  } casi[] = {{2588, 1, 3888}, {2589, 0, 3888}, {5000, 0, 5832}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.length);
    const std::size_t base = content_length("", 0);
    // The lengths are unsigned, so a base above the target would wrap in the subtractions that
    // follow.
    ASSERT_LT(base, c.length);
    // Payload bytes add characters in pairs, so an odd gap is closed by a one-character group id.
    // A gap of 2289, for instance, gives "f" and 1144 bytes.
    const std::string group_id((c.length - base) % 2, 'f');
    const Bytes payload((c.length - base) / 2, 0xab);
    ASSERT_EQ(content_length(group_id, payload.size()), c.length);
    auto sealed = seal_group_envelope(sender, recipient, group_id, protocol::GroupMessageKind::Application, payload);
    ASSERT_TRUE(sealed) << error_text(sealed.error());
    // The extra 16 bytes are the Poly1305 tag.
    EXPECT_EQ(sealed->ciphertext.size(), c.padded + 16);
    const Aperta a = open_with_nacl(recipient_secret, *sealed);
    EXPECT_EQ(a.padded, c.padded);
    EXPECT_EQ(a.filler, c.filler);
    EXPECT_EQ(a.payload, to_hex(payload));
  }
}

// Identical inputs must still give different envelopes. The nonce is always zero and the key is
// derived from the ephemeral key, so reusing an ephemeral key for the same recipient would repeat
// both key and nonce. A three-byte payload also shows that short content is brought up to the
// minimum class.
TEST_F(Buste, EachEnvelopeHasItsOwnEphemeralKeyAndTheSameLength) {
  const Bytes payload{1, 2, 3};
  auto a = seal_group_envelope(sender, recipient, "ab01", protocol::GroupMessageKind::Commit, payload);
  auto b = seal_group_envelope(sender, recipient, "ab01", protocol::GroupMessageKind::Commit, payload);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->ephemeral, b->ephemeral);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  EXPECT_EQ(a->ciphertext.size(), kGroupEnvelopeMinClass + 16);
  const Aperta aperta = open_with_nacl(recipient_secret, *a);
  EXPECT_EQ(aperta.group_id, "ab01");
  EXPECT_EQ(aperta.kind, "commit");
  EXPECT_EQ(aperta.payload, "010203");
}

// With a low-order point the shared secret no longer depends on the ephemeral secret, so sealing
// has to return an error instead of an envelope.
TEST_F(Buste, ARecipientKeyOfLowOrderIsRefusedAsAProtocolFault) {
  auto sealed = seal_group_envelope(sender, protocol::IdentityPublic{Key32{}, Key32{}}, "ab",
                                    protocol::GroupMessageKind::Application, Bytes{1});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().codice(), Codice::protocollo);
}

TEST(RapportoDiConsegna, TheTextsAsTheUserReadsThem) {
  const std::string cambio =
      "Chi non l'ha ricevuto è adesso a un'epoca diversa dalla nostra e non aprirà più niente di questo gruppo: "
      "un'epoca non si richiede e un commit perso non si riscarica, e da qui non c'è un gesto che lo rimetta dentro.";
  const std::string invito =
      "Chi non l'ha ricevuto, per tutti gli altri è dentro — la sua foglia è nell'albero — ma non sa che questo "
      "gruppo esista, e non lo saprà mai. Invitarlo di nuovo non basta, perché è già una foglia: va tolto dal gruppo e "
      "invitato di nuovo.";
  const std::string rimozione =
      "Chi resta nel gruppo e non l'ha ricevuta è a un'epoca vecchia e non aprirà più niente di questo gruppo, e da "
      "qui non c'è un gesto che lo rimetta dentro; chi è stato rimosso e non l'ha ricevuta non lo saprà, e per lui il "
      "gruppo tacerà e basta.";
  const std::string uscita = "Per chi non l'ha ricevuta sei ancora nel gruppo, e la tua foglia resta nel suo albero.";
  const std::vector<std::string> uno{"«anna»: chiave d'accesso malformata"};
  const std::vector<std::string> due{"«anna»: x", "«bruno»: y"};
  const std::vector<std::string> tre{"«a»: 1", "«b»: 2", "«c»: 3"};
  // Each row gives the arguments and the exact sentence expected; an empty text means no report at
  // all, even when the counts hold failures.
  const struct {
    std::string_view caso;
    UndeliveredKind kind;
    // In order: reached, only queued, failed, and one text per failure. The total after "su" is
    // the sum of the three numbers, so {4, 0, 1} reads "1 membro su 5". "NESSUNO" needs both of
    // the first two to be zero: two queued members are enough to avoid it.
    DeliveryCounts counts;
    std::string_view what;
    std::optional<std::string> text;
  } casi[] = {
      {"no texts, no report", UndeliveredKind::MessaggioDiGruppo, {0, 0, 3, {}}, "il messaggio", std::nullopt},
      {"nobody reached", UndeliveredKind::MessaggioDiGruppo, {0, 0, 3, tre}, "il messaggio",
       "Non si è potuto consegnare il messaggio a NESSUNO dei 3 destinatari: «a»: 1; «b»: 2; «c»: 3"},
      {"some reached", UndeliveredKind::MessaggioDiGruppo, {2, 0, 1, uno}, "la reazione",
       "Non si è potuto consegnare la reazione a 1 membro: «anna»: chiave d'accesso malformata"},
      {"some only queued", UndeliveredKind::MessaggioDiGruppo, {0, 2, 1, uno}, "il voto",
       "Non si è potuto consegnare il voto a 1 membro: «anna»: chiave d'accesso malformata"},
      {"epoch change", UndeliveredKind::CambioDiEpoca, {4, 0, 1, uno}, "il cambio di epoca",
       "Non si è potuto consegnare il cambio di epoca a 1 membro su 5. " + cambio +
           " «anna»: chiave d'accesso malformata"},
      {"invitation", UndeliveredKind::InvitoAlGruppo, {1, 0, 2, due}, "l'invito al gruppo",
       "Non si è potuto consegnare l'invito al gruppo a 2 membri su 3. " + invito + " «anna»: x; «bruno»: y"},
      {"removal", UndeliveredKind::RimozioneDalGruppo, {0, 1, 1, uno}, "la rimozione dal gruppo",
       "Non si è potuto consegnare la rimozione dal gruppo a 1 membro su 2. " + rimozione +
           " «anna»: chiave d'accesso malformata"},
      {"departure", UndeliveredKind::UscitaDalGruppo, {3, 0, 2, due}, "l'uscita dal gruppo",
       "Non si è potuto consegnare l'uscita dal gruppo a 2 membri su 5. " + uscita + " «anna»: x; «bruno»: y"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(undelivered_report_text(c.kind, c.counts, c.what), c.text) << c.caso;
  }
}

}  // namespace
}  // namespace qv::client
