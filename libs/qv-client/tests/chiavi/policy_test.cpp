
/*
 * Checks how a tenant's signed policy is judged, stored and applied to new sessions. A table of
 * cases goes straight to judge_realm_policy, which compares a fetched record with the stored text
 * and needs no client. The fixture PolicyDalServizio runs check_realm_policy against a test
 * service instead, and looks at the events, the stored text and the sessions. Both start from the
 * policy of di_base, which cambiata alters and Tenant signs; signing comes last, since a later
 * change breaks the signature.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "chiavi/policy.hpp"
#include "chiavi/sessioni_nuove.hpp"
#include "prova_chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"

namespace qv::client {
namespace {

using protocol::CryptoSuite;
using protocol::DataResidency;
using protocol::KeyCustody;
using protocol::Memorizzata;
using protocol::TenantPolicy;

const Uuid kTenant = *Uuid::parse("2f1e6a52-8d1b-4c39-9a57-0c4de3b1a001");

struct Tenant {
  // Random for each object, so two Tenants have different keys. It must stay above chiave, which
  // is computed from it: members are initialised in the order of declaration.
  SecretKey32 seme = servizio::prova::seme_casuale();
  Key32 chiave = crypto::ed25519_public_from_seed(seme);

  Memorizzata firma(TenantPolicy p) const {
    // Signing the same policy twice gives the same bytes, as Ed25519 is deterministic; the
    // comparisons of whole records and stored text below depend on that.
    p.signature = crypto::ed25519_sign(seme, protocol::tenant_policy_transcript(p));
    return {p, chiave};
  }
};

// The values leave room on both sides: epoch 7 and version floor 2 can go up or down,
// TenantManaged can move to OnPremise or back to OperatorManaged, and 0b1011 has one bit to turn
// on and others to turn off.
TenantPolicy di_base() {
  TenantPolicy p;
  p.realm = protocol::RealmId::tenant(kTenant);
  p.domain = "ospedale.example";
  p.epoch = 7;
  p.issued_at_ms = 1'700'000'000'000;
  p.key_custody = KeyCustody::TenantManaged;
  p.data_residency = DataResidency::Eu;
  p.protocol_version_floor = 2;
  p.crypto_suite = CryptoSuite::Standard;
  p.capabilities = 0b1011;
  return p;
}

template <class F>
TenantPolicy cambiata(F&& cambia) {
  TenantPolicy p = di_base();
  // Raised before cambia runs, so the epoch rule does not hide the rule under test, while a case
  // about the epoch can still overwrite it, as p.epoch = 6 does.
  p.epoch = 8;
  cambia(p);
  return p;
}

TEST(PolicyDelRealm, PrimaVistaAggiornamentiERifiuti) {
  const Tenant tenant;
  const Tenant altro;
  const std::string conservata = protocol::json::to_json(tenant.firma(di_base()));
  auto manomessa = tenant.firma(cambiata([](TenantPolicy&) {}));
  // Changed after signing. Turning a capability off is allowed in itself, as a case below shows,
  // so the signature is the only reason left to refuse this record.
  manomessa.policy.capabilities = 0b0011;

  struct Caso {
    std::string nome;
    // None stands for a realm with no policy stored yet.
    std::optional<std::string> stored;
    Memorizzata fetched;
    // None: accepted.
    std::optional<std::string> rifiuto;
    bool prima_vista = false;
  };
  const std::vector<Caso> casi = {
      {"prima vista", std::nullopt, tenant.firma(di_base()), std::nullopt, true},
      {"prima vista con firma sbagliata", std::nullopt, manomessa, "firma non valida"},
      {"la stessa", conservata, tenant.firma(di_base()), std::nullopt},
      {"epoca che sale", conservata, tenant.firma(cambiata([](TenantPolicy&) {})), std::nullopt},
      {"custodia verso il tenant", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.key_custody = KeyCustody::OnPremise; })), std::nullopt},
      {"una capacita spenta", conservata, tenant.firma(cambiata([](TenantPolicy& p) { p.capabilities = 0b0011; })),
       std::nullopt},
      {"minimo che sale", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.protocol_version_floor = 3; })), std::nullopt},
      {"chiave del tenant cambiata", conservata, altro.firma(cambiata([](TenantPolicy&) {})),
       "la chiave del tenant e cambiata: non e un aggiornamento di policy"},
      {"firma sbagliata", conservata, manomessa, "firma non valida"},
      {"stessa epoca, un campo diverso", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) {
         // Same epoch as the stored policy but other content: the epoch may stay at 7 only when
         // the document is unchanged.
         p.epoch = 7;
         p.issued_at_ms += 1;
       })),
       "epoca non avanzata: documento riproposto o riportato indietro"},
      {"epoca indietro", conservata, tenant.firma(cambiata([](TenantPolicy& p) { p.epoch = 6; })),
       "epoca non avanzata: documento riproposto o riportato indietro"},
      {"altro realm", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.realm = protocol::RealmId::public_realm(); })),
       "il documento e di un altro realm"},
      {"altro dominio", conservata, tenant.firma(cambiata([](TenantPolicy& p) { p.domain = "altro.example"; })),
       "il dominio di policy e immutabile"},
      {"residenza cambiata", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.data_residency = DataResidency::Italy; })),
       "la residenza dei dati e immutabile: cambiarla e una migrazione, non una policy"},
      {"custodia al gestore", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.key_custody = KeyCustody::OperatorManaged; })),
       "la custodia delle chiavi tornerebbe al gestore"},
      {"minimo che scende", conservata,
       tenant.firma(cambiata([](TenantPolicy& p) { p.protocol_version_floor = 1; })),
       "il minimo di versione di protocollo si abbasserebbe"},
      {"una capacita accesa", conservata, tenant.firma(cambiata([](TenantPolicy& p) { p.capabilities = 0b1111; })),
       "la policy accenderebbe capacita che prima erano spente"},
      {"conservata illeggibile", std::string("{\"policy\":1}"), tenant.firma(di_base()),
       "policy memorizzata illeggibile"},
  };
  for (const auto& c : casi) {
    auto esito = judge_realm_policy(c.stored, c.fetched);
    if (c.rifiuto) {
      ASSERT_FALSE(esito) << c.nome;
      EXPECT_EQ(esito.error(), errore<Codice::policy>(*c.rifiuto)) << c.nome;
      continue;
    }
    ASSERT_TRUE(esito) << c.nome << ": " << error_text(esito.error());
    EXPECT_EQ(esito->first_sighting, c.prima_vista) << c.nome;
    EXPECT_EQ(esito->accepted, c.fetched) << c.nome;
    // What is stored reads back to the accepted record; the same policy keeps the same bytes.
    EXPECT_EQ(protocol::json::from_json<Memorizzata>(esito->to_store), c.fetched) << c.nome;
    // True for the case of the unchanged policy alone: the first sighting has no stored text, and
    // the unreadable one was refused above.
    if (c.stored && c.fetched == tenant.firma(di_base())) {
      EXPECT_EQ(esito->to_store, *c.stored) << c.nome;
    }
  }
}

TEST(PolicyDelRealm, LaFormaDiArraySiLegge) {
  const Tenant tenant;
  const auto record = tenant.firma(di_base());
  // The stored text is here a pair of policy and key in hex, not the object that to_json writes
  // for a whole record.
  const std::string array = "[" + protocol::json::to_json(record.policy) + ",\"" + to_hex(record.tenant_key) + "\"]";
  auto esito = judge_realm_policy(array, record);
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_FALSE(esito->first_sighting);
}

// Our account in a tenant realm, against the service's policy for it.
struct PolicyDalServizio : ::testing::Test {
  const protocol::IdentityAddress noi{protocol::RealmId::tenant(kTenant), Uuid::random()};
  const std::string realm = protocol::realm_text(noi.realm);
  Tenant tenant;
  test::ClientColServizio t;

  // Signs with the fixture's one tenant, so a second call looks like an update under the same key
  // and not like a change of key.
  void servi(TenantPolicy p) {
    const auto firmata = tenant.firma(std::move(p));
    t.servizio.stato().imposta_policy(firmata.policy, firmata.tenant_key);
  }
  std::optional<std::string> conservata() {
    auto store = t.engine().store.lock();
    return *store::get_seen_policy(*store, realm);
  }
  std::vector<NewSession> una_sessione() {
    std::vector<NewSession> out(1);
    out.front().device = Uuid::random();
    out.front().session.realm = noi.realm;
    return out;
  }
};

TEST_F(PolicyDalServizio, PrimaVistaUnSoloEventoPoiGliStessiByte) {
  servi(di_base());
  auto sessioni = una_sessione();
  ASSERT_TRUE(t.corri(check_realm_policy(t.engine(), noi, sessioni)));
  EXPECT_EQ(drain_events(t.engine()), (std::vector<ClientEvent>{eventi::PolicyFirstSighting{realm}}));
  const auto prima = conservata();
  ASSERT_TRUE(prima);
  // The session passed in is changed in place: it receives the policy, and the capability mask
  // becomes its ceiling.
  EXPECT_EQ(sessioni.front().session.policy.domain, "ospedale.example");
  EXPECT_EQ(sessioni.front().session.policy.epoch, 7u);
  EXPECT_EQ(sessioni.front().session.capability_ceiling, 0b1011u);

  std::vector<NewSession> nessuna;
  ASSERT_TRUE(t.corri(check_realm_policy(t.engine(), noi, nessuna)));
  EXPECT_TRUE(drain_events(t.engine()).empty());
  EXPECT_EQ(conservata(), prima);
  const auto viste = t.servizio.stato().controlli().viste();
  // Both checks asked the service: having a stored policy does not spare the request. The colon of
  // the realm text travels as %3A.
  EXPECT_EQ(std::ranges::count(viste, "GET /v1/policy?realm=realm%3A" + kTenant.text()), 2);
}

TEST_F(PolicyDalServizio, UnaSessioneNonAmmessaNonLasciaNullaMentreSenzaSessioniSiConserva) {
  struct Caso {
    std::string nome;
    TenantPolicy policy;
    std::string testo;
  };
  // Both are valid updates at epoch 8; what fails is admitting a session under them. The base
  // floor of 2 is admitted in the test above, 3 is not.
  const std::vector<Caso> casi = {
      {"minimo sopra la nostra versione", cambiata([](TenantPolicy& p) { p.protocol_version_floor = 3; }),
       "questa versione del client e sotto il minimo imposto dal tenant"},
      {"suite fips", cambiata([](TenantPolicy& p) { p.crypto_suite = CryptoSuite::Fips; }),
       "la suite crittografica richiesta dal tenant non e implementata da questa versione"},
  };
  for (const auto& c : casi) {
    {
      auto store = t.engine().store.lock();
      // Puts the base policy back each time. The round before ends with its own epoch 8 stored,
      // and a different document of epoch 8 would be refused for its epoch, not for the reason
      // under test.
      ASSERT_TRUE(store::put_seen_policy(*store, realm, as_bytes(protocol::json::to_json(tenant.firma(di_base())))));
    }
    const auto prima = conservata();
    servi(c.policy);
    auto sessioni = una_sessione();
    auto esito = t.corri(check_realm_policy(t.engine(), noi, sessioni));
    ASSERT_FALSE(esito) << c.nome;
    EXPECT_EQ(error_code(esito.error()), "protocollo") << c.nome;
    EXPECT_NE(error_text(esito.error()).find(c.testo), std::string::npos) << c.nome << ": " << error_text(esito.error());
    EXPECT_EQ(conservata(), prima) << c.nome;

    // With no session to admit, the same policy is stored, although this client cannot open a
    // session under it.
    std::vector<NewSession> nessuna;
    ASSERT_TRUE(t.corri(check_realm_policy(t.engine(), noi, nessuna))) << c.nome;
    EXPECT_EQ(conservata(), protocol::json::to_json(tenant.firma(c.policy))) << c.nome;
  }
}

TEST_F(PolicyDalServizio, UnaRispostaDiErroreOIllegibile) {
  auto sessioni = una_sessione();
  auto sconosciuta = t.corri(check_realm_policy(t.engine(), noi, sessioni));
  ASSERT_FALSE(sconosciuta);
  EXPECT_EQ(sconosciuta.error(), errore<Codice::server>(std::uint16_t{404}, "nessuna policy per questo realm"));
  // The status is now 200 but the answer cannot be read, which counts as a network error and not
  // as one from the server.
  t.servizio.stato().controlli().imponi({"/v1/policy", 200, "", "", 1});
  auto illeggibile = t.corri(check_realm_policy(t.engine(), noi, sessioni));
  ASSERT_FALSE(illeggibile);
  EXPECT_EQ(error_code(illeggibile.error()), "rete");
  EXPECT_TRUE(error_text(illeggibile.error()).find("risposta illeggibile: ") != std::string::npos);
  EXPECT_FALSE(conservata());
}

}  // namespace
}  // namespace qv::client
