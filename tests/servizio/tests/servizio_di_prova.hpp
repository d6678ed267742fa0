/*
 * Runs a real service over loopback for each test and gives the tests typed access to it. Request
 * bodies are built and signed here from an account's own device keys, sent through the client or a
 * socket, and the answers are parsed back into protocol records. The readers report a bad answer
 * as a non-fatal failure and hand back a default value, so a test goes on after one. Socket reads
 * take frames strictly in arrival order, so entra belongs on a fresh socket, before anything else
 * has read its challenge.
 */
#pragma once
// The service on loopback TLS with two accounts, and the small readers its tests share.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/servizio/servizio.hpp"

namespace qv::servizio {

using prova::AccountDiProva;
using prova::Cliente;
using prova::PresaDiProva;
namespace json = protocol::json;

struct CorpoDiRifiuto {
  std::optional<std::string> codice;
};

// The policy travels with the tenant's public key because verify_tenant_policy needs both.
struct PolicyDiProva {
  protocol::TenantPolicy policy;
  Key32 tenant_key{};
};

}  // namespace qv::servizio

// A specialisation has to be declared before the first use that would instantiate it, and from a
// namespace enclosing the template. Hence qv::servizio is closed here and reopened below, ahead of
// codice().
template <>
struct qv::protocol::json::Record<qv::servizio::CorpoDiRifiuto> {
  static constexpr std::string_view expecting = "struct Rifiuto";
  static constexpr auto fields = Fields{field("codice", &qv::servizio::CorpoDiRifiuto::codice, defaulted)};
};

template <>
struct qv::protocol::json::Record<qv::servizio::PolicyDiProva> {
  using R = qv::servizio::PolicyDiProva;
  static constexpr std::string_view expecting = "struct Memorizzata";
  static constexpr auto fields = Fields{field("policy", &R::policy), field("tenant_key", &R::tenant_key)};
};

namespace qv::servizio {

// The codice of a refusal, or "" when the body has none.
inline std::string codice(const Risposta& r) {
  const auto corpo = json::from_json<CorpoDiRifiuto>(r.corpo);
  // A body that does not parse gives "" just like one without the field, so an EXPECT_NE against
  // some code also holds for an answer that is no refusal.
  return corpo && corpo->codice ? *corpo->codice : "";
}

// T must be default constructible, because a failed parse returns T{}. Use it only where 200 is
// expected; refusals are read with codice().
template <class T>
T leggi_record(const Risposta& r) {
  // EXPECT and not ASSERT: a fatal assertion returns void, which a function with a result cannot
  // do.
  EXPECT_EQ(r.stato, 200u) << r.corpo;
  auto out = json::from_json<T>(r.corpo);
  EXPECT_TRUE(out) << (out ? "" : out.error().text()) << " in " << r.corpo;
  return out ? std::move(*out) : T{};
}

// The body of a prekey upload by the account's device `i`, signed as the client signs it.
inline std::string carica_chiavi(const AccountDiProva& a, std::size_t i, std::uint32_t una_volta) {
  const auto& d = a.dispositivi[i];
  const auto firmata = protocol::make_signed_prekey(system_random(), 1, a.indirizzo, d.id, d.firma);
  auto kem = protocol::make_kem_prekey(system_random(), 2, a.indirizzo, d.id, d.firma).prekey;
  kem.last_resort = true;
  json::Writer w;
  w.begin_object();
  w.key("address");
  json::Codec<protocol::IdentityAddress>::write(w, a.indirizzo);
  w.key("device");
  w.string(d.id.text());
  w.key("signed_prekey");
  json::Codec<protocol::SignedPreKey>::write(w, firmata.prekey);
  w.key("kem_last_resort");
  json::Codec<protocol::KemPreKey>::write(w, kem);
  w.key("one_time_prekeys");
  w.begin_array();
  for (std::uint32_t k = 0; k < una_volta; ++k) {
    w.element();
    // Each seed is dropped once its public half is derived, so these keys serve counts and bundle
    // checks, not decryption. With una_volta 5 they are numbered 100 to 104.
    json::Codec<protocol::OneTimePreKey>::write(w, {100 + k, crypto::x25519_public(prova::seme_casuale())});
  }
  w.end_array();
  w.key("kem_one_time");
  w.begin_array();
  w.end_array();
  w.key("proof");
  // The signed transcript takes una_volta and 0, which must agree with the two arrays written
  // above: una_volta one-time keys and an empty kem_one_time.
  w.string(to_hex(crypto::ed25519_sign(d.firma, protocol::upload_keys_transcript(a.indirizzo, d.id, una_volta, 0))));
  w.end_object();
  return w.take();
}

// The account's access publication, signed as the client signs it.
inline std::string accesso(const AccountDiProva& a, const Key32& chiave, std::uint64_t epoca) {
  // The hash is taken over the 32 raw bytes of the key, not over its hex text.
  const std::string digest = to_hex(crypto::sha256(chiave));
  const std::string testo_chiave = to_hex(chiave);
  const auto testo = protocol::access_digest_transcript(a.indirizzo, digest, testo_chiave, epoca);
  // Doubled braces are fmt's escape for literal ones. The address is already JSON and the epoch is
  // a number, so neither gets quotes. The proof comes from the account's first device.
  return fmt::format(R"({{"address":{},"digest":"{}","key":"{}","epoch":{},"proof":"{}"}})", json::to_json(a.indirizzo),
                     digest, testo_chiave, epoca, to_hex(crypto::ed25519_sign(a.dispositivi[0].firma, *testo)));
}

// The log as a client checks it.
inline Digest32 radice_di(const std::string& testo) {
  // Malformed hex fails the test and yields a zero digest, so callers need not handle an empty
  // result.
  const auto out = from_hex_fixed<32>(testo);
  EXPECT_TRUE(out) << testo;
  return out.value_or(Digest32{});
}

// The proof and the served root for the sizes, as the client asks: without a new size the
// service proves up to its whole tree.
inline protocol::KtConsistencyResponse consistenza(Cliente& c, std::uint64_t vecchia, std::optional<std::uint64_t> nuova = std::nullopt) {
  std::string destinazione = fmt::format("/v1/kt/consistency?old_size={}", vecchia);
  // Sizes 3 and 5 ask for /v1/kt/consistency?old_size=3&new_size=5.
  if (nuova) destinazione += fmt::format("&new_size={}", *nuova);
  return leggi_record<protocol::KtConsistencyResponse>(c.chiedi("GET", destinazione));
}

// The newer proof is checked from the size where the older one ended. If vecchia reached size 5,
// nuova must have been asked with old size 5, and swapping the arguments changes the question.
inline bool estende(const protocol::KtConsistencyResponse& vecchia, const protocol::KtConsistencyResponse& nuova) {
  return protocol::verify_consistency_proof(nuova.proof, vecchia.proof.new_size, radice_di(vecchia.root),
                                            radice_di(nuova.root))
      .has_value();
}

// The websocket as a device sees it.
using protocol::ClientFrame;
using protocol::ServerFrame;

// Takes the next frame off the socket. Text that does not parse fails the test and comes back as
// Ignoto, which no caller waits for.
inline protocol::ServerFrame frame(PresaDiProva& presa) {
  const std::string testo = presa.leggi();
  auto out = protocol::parse_server_frame(testo);
  EXPECT_TRUE(out) << testo;
  return out ? std::move(*out) : protocol::ServerFrame{ServerFrame::Ignoto{}};
}

// Consumes exactly one frame whatever its type and skips nothing, so each call also asserts that
// no other frame came first. On a mismatch the message shows the variant index of what arrived.
template <class F>
F atteso(PresaDiProva& presa) {
  const auto f = frame(presa);
  const auto* out = std::get_if<F>(&f.value);
  EXPECT_TRUE(out) << "frame " << f.value.index();
  return out ? *out : F{};
}

inline std::string autenticazione(const AccountDiProva& a, std::size_t i, const std::string& nonce,
                           const SecretKey32* altra_chiave = nullptr) {
  const auto& d = a.dispositivi[i];
  const auto testo = protocol::ws_auth_transcript(nonce, a.indirizzo, d.id);
  // With altra_chiave the frame still claims device i and its address, and only the signature is
  // foreign. The signature covers the nonce, so it has to be built from the challenge of the same
  // connection.
  ClientFrame::Authenticate f{a.indirizzo, d.id, crypto::ed25519_sign(altra_chiave ? *altra_chiave : d.firma, *testo),
                              std::nullopt, 1};
  return protocol::client_frame_to_json({f});
}

// The ciphertext is just the mark twice, {2, 2} for busta(2), so tests can tell envelopes apart by
// plain equality.
inline protocol::Envelope busta(std::uint8_t segno) {
  protocol::Envelope out;
  out.version = 1;
  out.payload.ciphertext = {segno, segno};
  return out;
}

// Signs the device in and reads up to backlog_done; returns the frames of the backlog.
inline std::vector<ServerFrame> entra(PresaDiProva& presa, const AccountDiProva& a, std::size_t i) {
  const auto sfida = atteso<ServerFrame::Challenge>(presa);
  presa.scrivi(autenticazione(a, i, sfida.nonce));
  atteso<ServerFrame::Authenticated>(presa);
  std::vector<ServerFrame> out;
  // Only BacklogDone ends the loop. Its delivered count is compared with the frames gathered
  // before it, so three deliveries must be followed by a count of 3.
  while (true) {
    auto f = frame(presa);
    if (const auto* fine = std::get_if<ServerFrame::BacklogDone>(&f.value)) {
      EXPECT_EQ(fine->delivered, out.size());
      return out;
    }
    out.push_back(std::move(f));
  }
}

// The account and index name the recipient; the sender is whoever owns the socket it is written
// to. Equal arguments build an equal frame, which the repeated send in the websocket tests relies
// on.
inline ClientFrame invio(const std::string& client_id, const AccountDiProva& a, std::size_t i, std::uint8_t segno) {
  return {ClientFrame::Send{client_id, a.indirizzo, a.dispositivi[i].id, std::nullopt, busta(segno), false, true,
                            "ab" + client_id}};
}

class ServizioTest : public ::testing::Test {
 protected:
  // The default argument lets TEST_F build the fixture with no arguments, while a derived fixture
  // can pass its own options.
  explicit ServizioTest(OpzioniServizio opzioni = {})
      : servizio(std::move(opzioni)), cliente(servizio.ca_pem(), servizio.porta()), alice("alice", 2), bruno("bruno") {
    alice.registra(servizio.stato());
    bruno.registra(servizio.stato());
  }

  // Declared before cliente, which is built from its certificate and port. Members are destroyed
  // in reverse, so the client goes before the service it talks to.
  Servizio servizio;
  Cliente cliente;
  AccountDiProva alice;
  AccountDiProva bruno;
};

}  // namespace qv::servizio
