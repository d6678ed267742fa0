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
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/frames.hpp"
#include "qv/protocol/records/kt.hpp"
#include "qv/protocol/records/kt_risposte.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/records/richieste_api.hpp"
#include "qv/protocol/records/tenant_policy.hpp"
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

struct PolicyDiProva {
  protocol::TenantPolicy policy;
  Key32 tenant_key{};
};

}  // namespace qv::servizio

template <>
struct qv::protocol::json::Record<qv::servizio::CorpoDiRifiuto> {
  static constexpr std::string_view expecting = "struct Rifiuto";
  static constexpr auto fields = std::tuple{field("codice", &qv::servizio::CorpoDiRifiuto::codice, defaulted)};
};

template <>
struct qv::protocol::json::Record<qv::servizio::PolicyDiProva> {
  using R = qv::servizio::PolicyDiProva;
  static constexpr std::string_view expecting = "struct Memorizzata";
  static constexpr auto fields = std::tuple{field("policy", &R::policy), field("tenant_key", &R::tenant_key)};
};

namespace qv::servizio {

// The codice of a refusal, or "" when the body has none.
inline std::string codice(const Risposta& r) {
  const auto corpo = json::from_json<CorpoDiRifiuto>(r.corpo);
  return corpo && corpo->codice ? *corpo->codice : "";
}

template <class T>
T leggi_record(const Risposta& r) {
  EXPECT_EQ(r.stato, 200u) << r.corpo;
  auto out = json::from_json<T>(r.corpo);
  EXPECT_TRUE(out) << (out ? "" : out.error().text()) << " in " << r.corpo;
  return out ? std::move(*out) : T{};
}

class ServizioTest : public ::testing::Test {
 protected:
  ServizioTest() : cliente(servizio.ca_pem(), servizio.porta()), alice("alice", 2), bruno("bruno") {
    alice.registra(servizio.stato());
    bruno.registra(servizio.stato());
  }

  // The body of a prekey upload by the account's device `i`, signed as the client signs it.
  std::string carica_chiavi(const AccountDiProva& a, std::size_t i, std::uint32_t una_volta) {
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
      json::Codec<protocol::OneTimePreKey>::write(w, {100 + k, crypto::x25519_public(prova::seme_casuale())});
    }
    w.end_array();
    w.key("kem_one_time");
    w.begin_array();
    w.end_array();
    w.key("proof");
    w.string(to_hex(crypto::ed25519_sign(d.firma, protocol::upload_keys_transcript(a.indirizzo, d.id, una_volta, 0))));
    w.end_object();
    return w.take();
  }

  Servizio servizio;
  Cliente cliente;
  AccountDiProva alice;
  AccountDiProva bruno;
};

}  // namespace qv::servizio
