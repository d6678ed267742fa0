/*
 * Runs whole envelopes from one session to its peer: seal_envelope turns a body and the sender's
 * session state into clear fields and an encrypted payload, and open_envelope gives back the
 * message, a fallback text or an error. The tests pin the order of the steps, which decides what a
 * refusal may change: clear fields are checked before decryption, and the franking after it. Both
 * sessions move as messages pass, so the order of seals and opens within a test matters. The later
 * tests encrypt hand-written payloads to cover spellings that sealing does not produce.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "message_body_gen.hpp"
#include "one_to_one_fixture.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::protocol {
namespace {

using namespace qv::protocol::test;
using Kind = ProtocolError::Kind;
using B = MessageBody;

MessageBody text_body(std::string text) {
  B::Text t;
  t.text = std::move(text);
  return MessageBody{t};
}

// Tests seal with pair.initiator and open with pair.responder. GoogleTest builds a new fixture for
// each test, so changes to the two sessions last only within one test.
struct Envelopes : ::testing::Test, TwoDevices {
  Envelopes() : TwoDevices(99, true) {}

  // Moves the initiator's ratchet forward. Session fields set before the call decide which extras
  // go into the payload.
  Envelope seal(const MessageBody& body, std::string_view id = "m") {
    auto e = seal_envelope(pair.initiator, body, id, std::nullopt, 1000, rng);
    EXPECT_TRUE(e) << e.error().debug();
    return *e;
  }
  // ceiling is what this client can show, given at each call; a body above it opens as a fallback.
  // It is separate from the session's own capability_ceiling, above which opening fails with an
  // error.
  std::expected<OpenedEnvelope, ProtocolError> open(const Envelope& e, std::uint64_t ceiling = FULL_CAPABILITY_MASK) {
    return open_envelope(pair.responder, rng, e, ceiling);
  }
  // The padded payload as the recipient's ratchet opens it, on a copy.
  std::string payload_of(const Envelope& e) {
    // Decrypting moves the state it is given. The copy leaves the responder able to open the same
    // envelope afterwards, as LongBodiesSealToTheBytesOfTheStepsInTurn does.
    RatchetState copy = pair.responder.ratchet;
    auto plaintext = ratchet_decrypt(copy, e.payload, envelope_aad(e), rng);
    EXPECT_TRUE(plaintext);
    return std::string(as_text(*unpad_body(*plaintext)));
  }
};

TEST_F(Envelopes, EveryBodyKindSealsAndOpens) {
  // Walks the variant's alternatives by index, so a kind added to MessageBody is covered without a
  // change here, as long as BodyGen can make it. The seed depends on the index alone, which makes
  // a failure repeatable.
  for (std::size_t kind = 0; kind < std::variant_size_v<decltype(MessageBody::value)>; ++kind) {
    BodyGen gen(500 + kind, false);
    const MessageBody body = gen.kind(kind);
    SCOPED_TRACE(message_body_to_json(body));
    auto e = seal(body, "id-" + std::to_string(kind));
    EXPECT_EQ(e.capabilities, body_capabilities(body));
    auto opened = open(e);
    ASSERT_TRUE(opened) << opened.error().debug();
    auto required = required_capability_of(body);
    // These two capabilities come back as a fallback even under the full mask; in ShowOrFallBack
    // they belong to the access key and to the agent's body. required is an optional, and an empty
    // one equals neither number.
    if (required == 0x80000ULL || required == 0x400000ULL) {
      ASSERT_TRUE(std::holds_alternative<OpenedFallback>(*opened));
      EXPECT_EQ(std::get<OpenedFallback>(*opened).capability, *required);
    } else {
      ASSERT_TRUE(std::holds_alternative<OpenedMessage>(*opened));
      const auto& message = std::get<OpenedMessage>(*opened);
      EXPECT_TRUE(message.body == body);
      EXPECT_EQ(message.id, "id-" + std::to_string(kind));
    }
  }
  EXPECT_FALSE(pair.responder.iniziale);
}

TEST_F(Envelopes, PayloadCarriesTheSessionExtras) {
  OneToOneSession& s = pair.initiator;
  s.access_key = Key32{7};
  s.permesso = true;
  s.fase = 3;
  // The name arrives as "Bob Rossi": the outer spaces and the zero-width space go, and the two
  // inner spaces become one.
  s.profilo = Profilo{4, " Bob\u200b  Rossi ", std::nullopt, 0, std::nullopt, std::nullopt, false};
  set_vicinanza(s, ChiaveDiVicinanza{6, Key32{9}, {"x", "y"}});
  s.elenco_dei_miei = "elenco";
  // 63 is the largest numero that is read back; in MembersReadAsWrittenOrLeniently a testa_catena
  // with 64 is dropped.
  s.testa_catena = TestaNelMessaggio{63, Digest32{1}};
  s.file_diretti = 2;
  s.passa_dal_server = PassaDalServer{5, true};
  // The gossip is an argument of the call, while the other extras come from the session.
  auto e = seal_envelope(s, text_body("ciao"), "x1", KtGossip{10, "radice"}, 1, rng);
  ASSERT_TRUE(e);
  auto opened = open(*e);
  ASSERT_TRUE(opened && std::holds_alternative<OpenedMessage>(*opened));
  const auto& m = std::get<OpenedMessage>(*opened);
  EXPECT_EQ(m.gossip, (KtGossip{10, "radice"}));
  EXPECT_EQ(m.access_key, Key32{7});
  EXPECT_TRUE(m.permesso);
  EXPECT_EQ(m.fase, 3);
  ASSERT_TRUE(m.profilo);
  EXPECT_EQ(m.profilo->nome_mostrato, "Bob Rossi");
  EXPECT_EQ(m.vicinanza, s.vicinanza);
  EXPECT_EQ(m.elenco_dei_miei, "elenco");
  EXPECT_EQ(m.testa_catena, s.testa_catena);
  EXPECT_EQ(m.file_diretti, 2);
  EXPECT_EQ(m.passa_dal_server, s.passa_dal_server);
}

TEST_F(Envelopes, AProfileNameCutToItsDisplayFormSaysSo) {
  struct Case {
    std::size_t length;
    // The sender set its name longer than it is kept.
    bool cut_when_set;
    bool cut;
  };
  // A name of 40 characters is kept whole, and one of 41 loses its last. The flag is set if either
  // side cut: in the third case the name fits on arrival, but the sender had already shortened it.
  const Case cases[] = {{40, false, false}, {41, false, true}, {40, true, true}};
  for (const auto& [length, cut_when_set, cut] : cases) {
    OneToOneSession& s = pair.initiator;
    s.profilo = Profilo{4, std::string(length, 'b'), std::nullopt, 0, std::nullopt, std::nullopt, cut_when_set};
    auto e = seal_envelope(s, text_body("ciao"), "x1", std::nullopt, 1, rng);
    ASSERT_TRUE(e);
    auto opened = open(*e);
    ASSERT_TRUE(opened && std::holds_alternative<OpenedMessage>(*opened));
    const auto& m = std::get<OpenedMessage>(*opened);
    ASSERT_TRUE(m.profilo);
    EXPECT_EQ(m.profilo->nome_mostrato, std::string(40, 'b')) << length;
    EXPECT_EQ(m.nome_tagliato, cut) << length;
  }
}

TEST_F(Envelopes, PayloadIsCompactWithTheSaltAmongSortedBodyMembers) {
  // The expected payload still ends right after the body, so permesso without an access key writes
  // no member. In PayloadCarriesTheSessionExtras, where a key is set as well, it arrives.
  pair.initiator.permesso = true;
  auto e = seal(text_body("a"), "m1");
  auto payload = payload_of(e);
  // Body members are sorted by name, so sale_f stands between kind and text, with no spaces
  // anywhere. The salt is 32 characters long and differs at each seal, which is why the comparison
  // goes around it.
  const std::string head = R"({"id":"m1","body":{"kind":"text","sale_f":")";
  ASSERT_EQ(payload.substr(0, head.size()), head);
  EXPECT_EQ(payload.substr(head.size() + 32), R"(","text":"a"}})");
  // The same body sealed twice with the same id must share neither salt, nonce nor tag.
  auto again = seal(text_body("a"), "m1");
  EXPECT_NE(payload_of(again).substr(head.size(), 32), payload.substr(head.size(), 32));
  EXPECT_NE(again.franking.n_f, e.franking.n_f);
  EXPECT_NE(again.franking.t_f, e.franking.t_f);
  EXPECT_EQ(e.version, 2);
  EXPECT_EQ(e.policy, public_policy_binding());
  EXPECT_EQ(e.disclosure_class, DisclosureClass::None);
  EXPECT_FALSE(e.required_capability);
  EXPECT_FALSE(e.fallback_text);
}

TEST_F(Envelopes, ProximityKeyIsWrittenAfterTheProfileWithoutAnEmptyExclusionList) {
  set_vicinanza(pair.initiator, ChiaveDiVicinanza{3, Key32{1}, {}});
  // Key32{1} sets the first byte and leaves the other 31 at zero, hence 01 followed by 62 zeros.
  const std::string key = R"("vicinanza":{"generazione":3,"chiave":"01)" + std::string(62, '0') + R"("})";
  auto payload = payload_of(seal(text_body("a"), "m1"));
  // The added brace closes the payload itself, so the key has to be its last member, and an empty
  // esclusi must leave no trace in it.
  EXPECT_NE(payload.find("," + key + "}"), std::string::npos) << payload;
  set_vicinanza(pair.initiator, ChiaveDiVicinanza{4, Key32{1}, {"e"}});
  payload = payload_of(seal(text_body("a"), "m2"));
  EXPECT_NE(payload.find(R"(,"vicinanza":{"generazione":4,"chiave":"01)" + std::string(62, '0') + R"(","esclusi":["e"]}})"),
            std::string::npos)
      << payload;
  // An extra of the next payload only: a session loaded from its stored form has none.
  auto loaded = session_from_stored(session_to_stored(pair.initiator));
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->vicinanza);
}

TEST_F(Envelopes, SealingRefusesBeforeAnythingIsEncrypted) {
  // Compared again at the end: the five refusals in this test must leave the number of sent
  // messages as it was.
  auto send_count = pair.initiator.ratchet.send_count;
  // A reaction needs capability 0x8, which is outside a ceiling of 0x1.
  pair.initiator.capability_ceiling = 0x1;
  auto over = seal_envelope(pair.initiator, MessageBody{B::Reaction{"t", "x"}}, "m", std::nullopt, 1, rng);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ProtocolError::unsupported_policy("la busta userebbe capacita fuori dal tetto imposto dalla policy"));
  pair.initiator.capability_ceiling = FULL_CAPABILITY_MASK;
  pair.initiator.archive_recipients.push_back({"archivio", Key32{1}});
  // A long body is refused while its franking may still be hashed beside the sealing.
  for (const std::string& text : {std::string("a"), std::string(300'000, 'a')}) {
    auto archived = seal_envelope(pair.initiator, text_body(text), "m", std::nullopt, 1, rng);
    ASSERT_FALSE(archived);
    EXPECT_EQ(archived.error(), ProtocolError::inconsistent_envelope("destinatario di archivio su realm pubblico"));
  }
  pair.initiator.archive_recipients.clear();
  // A body the peer could not read, short or long.
  for (const std::string& text : {std::string("\xff"), std::string(300'000, 'a') + "\xc3"}) {
    // 0xff cannot occur in UTF-8, and 0xc3 opens a two-byte sequence that the end of the text cuts
    // short. The long body is therefore bad only in its last byte, after 300,000 good ones.
    auto unreadable = seal_envelope(pair.initiator, text_body(text), "m", std::nullopt, 1, rng);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), ProtocolError::Kind::CorruptState);
  }
  EXPECT_EQ(pair.initiator.ratchet.send_count, send_count);
}

TEST_F(Envelopes, ClearFieldChecksRunBeforeDecryptingAndChangeNothing) {
  const Envelope good = seal(text_body("a"));
  struct Case {
    const char* name;
    std::function<void(Envelope&)> change;
    ProtocolError error;
  };
  // A required capability of 0 is refused even with an empty mask, where a plain subset test would
  // let it through, since 0 & 0 == 0. Requiring 4 when the mask is 3 fails because the two share
  // no bit. Archive recipients and the archived class have to come together or not at all.
  const Case cases[] = {
      {"version 3", [](Envelope& e) { e.version = 3; }, ProtocolError::unsupported_version(3)},
      {"required capability 0", [](Envelope& e) { e.required_capability = 0; },
       ProtocolError::inconsistent_envelope("required_capability non e nella maschera")},
      {"required capability 0 with no capabilities", [](Envelope& e) { e.required_capability = 0; e.capabilities = 0; },
       ProtocolError::inconsistent_envelope("required_capability non e nella maschera")},
      {"required 4 outside capabilities 3", [](Envelope& e) { e.required_capability = 4; e.capabilities = 3; },
       ProtocolError::inconsistent_envelope("required_capability non e nella maschera")},
      {"archived without recipients", [](Envelope& e) { e.disclosure_class = DisclosureClass::Archived; },
       ProtocolError(Kind::ArchiveDisclosureMismatch)},
      {"recipient without archiving", [](Envelope& e) { e.archive_recipients.push_back({"a", Key32{}}); },
       ProtocolError(Kind::ArchiveDisclosureMismatch)},
      {"archive on the public realm",
       [](Envelope& e) {
         // Recipients and class are both set, so the mismatch check passes and the rule about the
         // realm is reached.
         e.archive_recipients.push_back({"a", Key32{}});
         e.disclosure_class = DisclosureClass::Archived;
       },
       ProtocolError::inconsistent_envelope("destinatario di archivio su realm pubblico")},
      {"another policy epoch", [](Envelope& e) { e.policy.epoch = 1; },
       ProtocolError::unsupported_policy("la busta e legata a un'altra policy")},
      {"another realm", [](Envelope& e) { e.realm_id = RealmId::tenant(Uuid{}); },
       ProtocolError::unsupported_policy("la busta e legata a un'altra policy")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Envelope e = good;
    c.change(e);
    // The whole state is compared, because a check that ran after decryption would already have
    // moved it.
    RatchetState before = pair.responder.ratchet;
    auto opened = open(e);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error) << opened.error().debug();
    EXPECT_TRUE(pair.responder.ratchet == before);
  }
  // A tenant realm may carry archive recipients; the binding is then checked.
  Envelope tenant = good;
  tenant.realm_id = RealmId::tenant(Uuid{});
  tenant.archive_recipients.push_back({"a", Key32{}});
  tenant.disclosure_class = DisclosureClass::Archived;
  auto opened = open(tenant);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().detail, "la busta e legata a un'altra policy");

  // Here the limit is the receiving session's own, and the reaction's 0x8 lies outside it. Unlike
  // a ceiling passed to open, this one gives an error and not a fallback.
  pair.responder.capability_ceiling = 0x1;
  auto above = open(seal(MessageBody{B::Reaction{"t", "x"}}));
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error(), ProtocolError::unsupported_policy("la busta userebbe capacita fuori dal tetto imposto dalla policy"));
  pair.responder.capability_ceiling = FULL_CAPABILITY_MASK;
  // The unchanged envelope still opens after all the refusals, so none of them used up its message
  // key.
  ASSERT_TRUE(open(good));
}

TEST_F(Envelopes, AnyChangedClearFieldFailsTheTag) {
  const Envelope good = seal(text_body("a"));
  // Each change gets past the checks on the clear fields. What catches it is the decryption, whose
  // additional data, envelope_aad, covers these fields.
  const std::function<void(Envelope&)> changes[] = {
      [](Envelope& e) { e.fallback_text = "x"; },
      [](Envelope& e) { e.capabilities |= 0x2; },
      [](Envelope& e) { e.franking.t_f[0] ^= 1; },
      [](Envelope& e) { e.franking.sent_at_ms += 1; },
      [](Envelope& e) { e.franking.n_f.reset(); },
  };
  for (const auto& change : changes) {
    Envelope e = good;
    change(e);
    auto opened = open(e);
    ASSERT_FALSE(opened);
    // An altered tag or a missing nonce would also fail the franking check; getting
    // decryption_failed instead shows that decryption comes first.
    EXPECT_EQ(opened.error(), ProtocolError(CryptoError::decryption_failed()));
  }
  // A failed decryption must not use up the message key, or one altered copy would keep the real
  // message from opening.
  ASSERT_TRUE(open(good));
}

TEST_F(Envelopes, FrankingOverAnotherBodyIsRefusedAfterTheRatchetMoves) {
  for (bool drop_nonce : {false, true}) {
    SCOPED_TRACE(drop_nonce ? "no nonce" : "tag over another body");
    // The sender is put back to this state before encrypting again, so the replacement payload
    // takes the sealed one's place in the message order.
    RatchetState sender_before = pair.initiator.ratchet;
    Envelope e = seal(text_body("a"));
    std::string payload = payload_of(e);
    // The tag covers a body without its text member, while the payload keeps the real one. The
    // franking is part of envelope_aad, so it has to change before the payload is encrypted;
    // otherwise decryption would fail and the franking check would not be reached.
    e.franking = make_franking(pair.initiator.franking_key, Key32{3}, as_bytes("{\"kind\":\"text\"}"), 5);
    if (drop_nonce) e.franking.n_f.reset();
    pair.initiator.ratchet = sender_before;
    e.payload = *ratchet_encrypt(pair.initiator.ratchet, *pad_to_bucket(as_bytes(payload)), envelope_aad(e));
    // Set so that its removal can be seen. Decryption succeeds, so the initial message is dropped
    // and the ratchet moves, even though the body is then refused.
    pair.responder.iniziale = InitialMessage{};
    auto recv_count = pair.responder.ratchet.recv_count;
    auto opened = open(e);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Kind::FrankingMismatch);
    EXPECT_FALSE(pair.responder.iniziale);
    EXPECT_NE(pair.responder.ratchet.recv_count, recv_count);
  }
}

// A long body is hashed beside its padding and encryption, which runs in pieces: the envelope
// is still the one the steps make one after the other, from the same draws, and it opens. A
// shorter body after a longer one finds nothing of it in the buffers they share.
TEST_F(Envelopes, LongBodiesSealToTheBytesOfTheStepsInTurn) {
  // 1 << 20 is 1,048,576 bytes. The last size repeats the second, this time after a larger one.
  for (std::size_t size : {100, 300'000, 1 << 20, 300'000}) {
    SCOPED_TRACE(size);
    const RatchetState sender_before = pair.initiator.ratchet;
    // Two generators with the same seed: sealing draws from the first, and the test draws from the
    // second to know in advance what sealing got.
    SeededRandom draws(size), same_draws(size);
    // The quote and the line feed have to be escaped in JSON, so the written text is longer than
    // the body.
    const auto body = text_body(std::string(size, 'q') + "\"\n");
    auto e = seal_envelope(pair.initiator, body, "m", std::nullopt, 1000, draws);
    ASSERT_TRUE(e) << e.error().debug();

    (void)same_draws.array<16>();
    // The 16 bytes drawn and dropped just above are the salt, which fills 32 characters in the
    // payload; the franking nonce comes next. Sealing has to keep this order of draws, or the two
    // generators no longer agree.
    EXPECT_EQ(e->franking.n_f, same_draws.array<32>());
    // ratchet_encrypt takes no generator, so the same starting state, payload and additional data
    // must give the same bytes as sealing did.
    RatchetState by_steps = sender_before;
    auto expected = ratchet_encrypt(by_steps, *pad_to_bucket(as_bytes(payload_of(*e))), envelope_aad(*e));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(e->payload == *expected);

    auto opened = open(*e);
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_TRUE(std::get<OpenedMessage>(*opened).body == body);
  }
}

TEST(Franking, VerifiesOnlyTheSameKeyBodyAndTime) {
  SecretKey32 key{std::array<std::uint8_t, 32>{1}};
  auto body = to_bytes(R"({"kind":"text","text":"a"})");
  // Each refused call below departs from this one in a single point: time, nonce, proof, body or
  // key.
  Franking f = make_franking(key, Key32{2}, body, 77);
  EXPECT_TRUE(verify_franking(f, key, body));
  Franking later = f;
  later.sent_at_ms = 78;
  Franking no_nonce = f;
  // A missing nonce makes verification return false, like a wrong one.
  no_nonce.n_f.reset();
  Franking bad_proof = f;
  bad_proof.r_f[31] ^= 1;
  auto other_body = body;
  // Byte 3 is the i of "kind", and the flipped bit makes it an h. The tag covers the bytes as
  // given, member names included.
  other_body[3] ^= 1;
  EXPECT_FALSE(verify_franking(later, key, body));
  EXPECT_FALSE(verify_franking(no_nonce, key, body));
  EXPECT_FALSE(verify_franking(bad_proof, key, body));
  EXPECT_FALSE(verify_franking(f, key, other_body));
  EXPECT_FALSE(verify_franking(f, SecretKey32{std::array<std::uint8_t, 32>{9}}, body));
}

TEST_F(Envelopes, ShowOrFallBack) {
  B::Attachment expiring;
  expiring.attachment.scade_alle_ms = 1'743'300'000'000;
  struct Case {
    const char* name;
    MessageBody body;
    std::uint64_t ceiling;
    // No value means that the body itself is shown.
    std::optional<std::string> fallback;
    std::uint64_t capability;
  };
  // The ceilings of both sessions stay full, and only the one passed to open varies. Text under a
  // ceiling of 0 falls back to a general message with capability 0, whereas the reaction gets a
  // text of its own and names the bit it needs, 0x8.
  const Case cases[] = {
      {"text within the ceiling", text_body("a"), FULL_CAPABILITY_MASK, std::nullopt, 0},
      {"text above what this client shows", text_body("a"), 0, "[messaggio non interpretabile da questa versione]", 0},
      {"reaction above what this client shows", MessageBody{B::Reaction{"t", "x"}}, 0x1,
       "[reazione «x» a un messaggio — questa versione non sa mostrarla]", 0x8},
      {"access key never shown", MessageBody{B::ChiaveAccesso{}}, FULL_CAPABILITY_MASK, "", 0x80000},
      {"agent's body never shown", MessageBody{B::DaUnAgente{text_body("ciao")}}, FULL_CAPABILITY_MASK,
       "[scritto da un agente]\nciao", 0x400000},
      {"expiring attachment shown", MessageBody{expiring}, FULL_CAPABILITY_MASK, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open(seal(c.body), c.ceiling);
    ASSERT_TRUE(opened) << opened.error().debug();
    if (!c.fallback) {
      ASSERT_TRUE(std::holds_alternative<OpenedMessage>(*opened));
      EXPECT_TRUE(std::get<OpenedMessage>(*opened).body == c.body);
    } else {
      ASSERT_TRUE(std::holds_alternative<OpenedFallback>(*opened));
      EXPECT_EQ(std::get<OpenedFallback>(*opened).text, *c.fallback);
      EXPECT_EQ(std::get<OpenedFallback>(*opened).capability, c.capability);
    }
  }
}

}  // namespace
}  // namespace qv::protocol

namespace qv::protocol {
namespace {

// Payload texts as a peer might write them, franked over the body {"kind":"text","text":"a"}.
struct PayloadReading : ::testing::Test, TwoDevices {
  PayloadReading() : TwoDevices(123, false) {}

  // Seals a normal envelope for its clear fields, then replaces franking and payload. Sealing has
  // already moved the sender, so the payload sent is the message after it, and the responder has
  // to step over one message at each call. The franking is set before encryption because the
  // additional data covers it.
  std::expected<OpenedEnvelope, ProtocolError> open_plaintext(ByteView plaintext) {
    auto e = seal_envelope(pair.initiator, text_body("a"), "m", std::nullopt, 1, rng);
    EXPECT_TRUE(e);
    e->franking = make_franking(pair.initiator.franking_key, Key32{8}, as_bytes(R"({"kind":"text","text":"a"})"), 1);
    e->payload = *ratchet_encrypt(pair.initiator.ratchet, plaintext, envelope_aad(*e));
    return open_envelope(pair.responder, rng, *e, FULL_CAPABILITY_MASK);
  }
  std::expected<OpenedEnvelope, ProtocolError> open_payload(const std::string& text) {
    return open_plaintext(*pad_to_bucket(as_bytes(text)));
  }
};

// text comes before kind here, while the franked bytes have kind first. Opening still succeeds, so
// the franking is checked over the body with its members in sorted order, not over the bytes as
// they arrived.
constexpr std::string_view kBody = R"("body":{"text":"a","kind":"text"})";

// extra brings its own leading comma, so that leaving it out gives a payload with just the body.
std::string payload(std::string_view extra) { return "{" + std::string(kBody) + std::string(extra) + "}"; }

TEST_F(PayloadReading, MembersReadAsWrittenOrLeniently) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const OpenedMessage&)> check;
  };
  // file_diretti, elenco_dei_miei, testa_catena, vicinanza and passa_dal_server are read
  // leniently: a value of the wrong type or range counts as 0 or as absent, and the message still
  // opens. A file_diretti of 300 gives 0 and not its low byte, 44. Nesting counts the payload
  // object, so 126 arrays inside it make 127 levels, the deepest accepted.
  const Case cases[] = {
      {"only the body", payload(""),
       [](const OpenedMessage& m) {
         EXPECT_EQ(m.id, "");
         EXPECT_FALSE(m.permesso);
         EXPECT_EQ(m.fase, 0);
         EXPECT_EQ(m.file_diretti, 0);
         EXPECT_FALSE(m.gossip || m.access_key || m.profilo || m.elenco_dei_miei || m.testa_catena || m.passa_dal_server);
       }},
      {"file_diretti 7", payload(R"(,"file_diretti":7)"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 7); }},
      {"file_diretti 300", payload(R"(,"file_diretti":300)"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 0); }},
      {"file_diretti -1", payload(R"(,"file_diretti":-1)"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 0); }},
      {"file_diretti 2.5", payload(R"(,"file_diretti":2.5)"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 0); }},
      {"file_diretti as a string", payload(R"(,"file_diretti":"7")"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 0); }},
      {"file_diretti null", payload(R"(,"file_diretti":null)"), [](const OpenedMessage& m) { EXPECT_EQ(m.file_diretti, 0); }},
      {"elenco_dei_miei text", payload(R"(,"elenco_dei_miei":"e")"), [](const OpenedMessage& m) { EXPECT_EQ(m.elenco_dei_miei, "e"); }},
      {"elenco_dei_miei number", payload(R"(,"elenco_dei_miei":5)"), [](const OpenedMessage& m) { EXPECT_FALSE(m.elenco_dei_miei); }},
      {"elenco_dei_miei object", payload(R"(,"elenco_dei_miei":{})"), [](const OpenedMessage& m) { EXPECT_FALSE(m.elenco_dei_miei); }},
      {"testa_catena numero 64", payload(R"(,"testa_catena":{"numero":64,"hash":")" + std::string(64, 'a') + R"("})"),
       [](const OpenedMessage& m) { EXPECT_FALSE(m.testa_catena); }},
      {"testa_catena numero 63", payload(R"(,"testa_catena":{"numero":63,"hash":")" + std::string(64, 'A') + R"("})"),
       [](const OpenedMessage& m) { ASSERT_TRUE(m.testa_catena); EXPECT_EQ(m.testa_catena->hash[0], 0xAA); }},
      {"vicinanza that is a string", payload(R"(,"vicinanza":"x")"), [](const OpenedMessage& m) { EXPECT_FALSE(m.vicinanza); }},
      {"vicinanza null", payload(R"(,"vicinanza":null)"), [](const OpenedMessage& m) { EXPECT_FALSE(m.vicinanza); }},
      {"vicinanza with a short key", payload(R"(,"vicinanza":{"generazione":1,"chiave":")" + std::string(62, 'a') + R"("})"),
       [](const OpenedMessage& m) { EXPECT_FALSE(m.vicinanza); }},
      {"vicinanza without its generation", payload(R"(,"vicinanza":{"chiave":")" + std::string(64, 'a') + R"("})"),
       [](const OpenedMessage& m) { EXPECT_FALSE(m.vicinanza); }},
      {"vicinanza in array form", payload(R"(,"vicinanza":[2,")" + std::string(64, 'B') + R"(",["z"]])"),
       [](const OpenedMessage& m) {
         // Values are taken in member order: generation, key, then the excluded names.
         ASSERT_TRUE(m.vicinanza);
         EXPECT_EQ(m.vicinanza->generazione, 2);
         EXPECT_EQ(m.vicinanza->chiave[0], 0xBB);
         EXPECT_EQ(m.vicinanza->esclusi, std::vector<std::string>{"z"});
       }},
      {"passa_dal_server of the wrong shape", payload(R"(,"passa_dal_server":[1])"),
       [](const OpenedMessage& m) { EXPECT_FALSE(m.passa_dal_server); }},
      {"unknown member", payload(R"(,"nuovo":[1,{"a":2}])"), [](const OpenedMessage&) {}},
      {"127 levels of nesting", payload(",\"x\":" + std::string(126, '[') + std::string(126, ']')), [](const OpenedMessage&) {}},
      {"fallback null and access key in upper case", payload(R"(,"fallback":null,"access_key":")" + std::string(64, 'F') + "\""),
       [](const OpenedMessage& m) { ASSERT_TRUE(m.access_key); EXPECT_EQ((*m.access_key)[31], 0xFF); }},
      {"array form", R"(["id-9",{"kind":"text","text":"a"},null,null,null,true,4])",
       [](const OpenedMessage& m) {
         // By position the values are id, body, three unset extras, permesso and fase. The array
         // may stop there, and the later extras take their defaults.
         EXPECT_EQ(m.id, "id-9");
         EXPECT_TRUE(m.permesso);
         EXPECT_EQ(m.fase, 4);
       }},
      {"white space around the object", " \n" + payload("") + "\t\r ", [](const OpenedMessage&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_payload(c.text);
    ASSERT_TRUE(opened) << opened.error().debug();
    ASSERT_TRUE(std::holds_alternative<OpenedMessage>(*opened));
    const auto& m = std::get<OpenedMessage>(*opened);
    EXPECT_TRUE(m.body == text_body("a"));
    c.check(m);
  }
}

TEST_F(PayloadReading, UnreadablePayloadsAndPaddings) {
  struct Case {
    const char* name;
    // Padding is a four-byte length, high byte first, then the text and its fill: 0, 0, 0, 2
    // declares the two characters of {}. Declaring 5 with 4 bytes left, or having 3 bytes in all,
    // is CorruptState, which is kept apart from a payload that unpads but cannot be read.
    Bytes plaintext;
    Kind error;
  };
  auto padded = [](const std::string& text) { return *pad_to_bucket(as_bytes(text)); };
  // fase, permesso, id and access_key are strict: a wrong type or size makes the whole payload
  // unreadable. InvalidUtf8 is the kind for unreadable JSON in general, not just for bad bytes.
  // Unknown members are ignored but still have to be well formed: no repeats, valid strings,
  // numbers in range. The body of an unknown kind fails on its franking, because open_plaintext
  // franks the text body.
  const Case cases[] = {
      {"fase 256", padded(payload(R"(,"fase":256)")), Kind::InvalidUtf8},
      {"fase null", padded(payload(R"(,"fase":null)")), Kind::InvalidUtf8},
      {"permesso as a number", padded(payload(R"(,"permesso":1)")), Kind::InvalidUtf8},
      {"id as a number", padded(payload(R"(,"id":5)")), Kind::InvalidUtf8},
      {"access key of 31 bytes", padded(payload(R"(,"access_key":")" + std::string(62, 'a') + "\"")), Kind::InvalidUtf8},
      {"repeated member", padded(payload(R"(,"id":"a","id":"b")")), Kind::InvalidUtf8},
      {"repeated member spelled with an escape", padded(payload(R"(,"id":"a","i\u0064":"b")")), Kind::InvalidUtf8},
      {"repeated unknown member", padded(payload(R"(,"nuovo":1,"nuovo":[2])")), Kind::InvalidUtf8},
      {"unknown member that is not UTF-8", padded(payload(",\"nuovo\":[\"\xff\"]")), Kind::InvalidUtf8},
      {"unknown member with a lone surrogate", padded(payload(R"(,"nuovo":{"a":"\ud800"})")), Kind::InvalidUtf8},
      {"unknown member with a number out of range", padded(payload(R"(,"nuovo":1e999)")), Kind::InvalidUtf8},
      {"no body", padded(R"({"id":"x"})"), Kind::InvalidUtf8},
      {"empty object", Bytes{0, 0, 0, 2, '{', '}', 0, 0}, Kind::InvalidUtf8},
      {"array without the body", padded(R"(["id"])"), Kind::InvalidUtf8},
      {"something after the value", padded(payload("") + "x"), Kind::InvalidUtf8},
      {"128 levels of nesting", padded(payload(",\"x\":" + std::string(127, '[') + std::string(127, ']'))), Kind::InvalidUtf8},
      {"body of an unknown kind", padded(R"({"body":{"kind":"nuovo","text":"a"}})"), Kind::FrankingMismatch},
      {"declares more than it holds", Bytes{0, 0, 0, 5, '{', '}', 0, 0}, Kind::CorruptState},
      {"shorter than its length", Bytes{0, 0, 1}, Kind::CorruptState},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_plaintext(c.plaintext);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.error) << opened.error().debug();
  }
  // A bare object needs no padding.
  auto bare = open_plaintext(as_bytes(payload("")));
  // Taken as a length, a leading brace (0x7B) would declare more than two billion bytes, so the
  // two forms do not clash for payloads of ordinary size.
  ASSERT_TRUE(bare) << bare.error().debug();
}

TEST_F(PayloadReading, KindUnknownToThisClientWithinTheCeilingIsUnreadable) {
  auto e = seal_envelope(pair.initiator, text_body("a"), "m", std::nullopt, 1, rng);
  ASSERT_TRUE(e);
  const std::string body = R"({"kind":"nuovo","text":"a"})";
  // The franking matches the body this time, so that check passes and the unknown kind is met when
  // the body is read. With a franking over another body the same kind gives FrankingMismatch, as
  // in UnreadablePayloadsAndPaddings, so the franking is checked first.
  e->franking = make_franking(pair.initiator.franking_key, Key32{8}, as_bytes(body), 1);
  e->payload = *ratchet_encrypt(pair.initiator.ratchet, as_bytes(R"({"body":)" + body + "}"), envelope_aad(*e));
  auto opened = open_envelope(pair.responder, rng, *e, FULL_CAPABILITY_MASK);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::InvalidUtf8);
}

}  // namespace
}  // namespace qv::protocol
