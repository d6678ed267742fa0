// The service's name list, device lists, key bundles and idempotency, through the client's
// own readers and checks.
#include "servizio_di_prova.hpp"

#include <atomic>

namespace qv::servizio {
namespace {

TEST_F(ServizioTest, ItsNameListIsAcceptedAndDelegatesItsTlsKey) {
  const Risposta r = cliente.chiedi("GET", "/v1/identita/elenco");
  ASSERT_EQ(r.stato, 200u);
  EXPECT_EQ(r.tipo, "application/octet-stream");
  auto registro = protocol::registry_from_list(protocol::builtin_name_list());
  const protocol::RadiceDellElenco radice{servizio.chiave_dell_elenco()};
  // ASSERT, since the checks below read what this call puts in the registry. The braces make a
  // span of one root, the service's own key.
  ASSERT_TRUE(protocol::accept_signed_name_list(registro, as_bytes(r.corpo), {&radice, 1}));
  EXPECT_EQ(registro.corrente().nomi_di_servizio, std::vector<std::string>{"localhost"});
  const Key32 impronta = servizio.impronta_tls();
  // The whole vector is compared, so the list must delegate the key this service uses for TLS and
  // no second one.
  EXPECT_EQ(protocol::pinned_fingerprints(registro), std::vector<Key32>{impronta});
  // The service's clock is in milliseconds and the health check takes seconds.
  EXPECT_FALSE(protocol::name_list_health(registro, servizio.stato().ora_ms() / 1000).elenco_scaduto);

  servizio.stato().controlli().elenco_scaduto(true);
  const Risposta scaduto = cliente.chiedi("GET", "/v1/identita/elenco");
  // A fresh registry, so this acceptance does not depend on the list taken above. An expired list
  // is still accepted; only name_list_health reports its age.
  auto altro = protocol::registry_from_list(protocol::builtin_name_list());
  ASSERT_TRUE(protocol::accept_signed_name_list(altro, as_bytes(scaduto.corpo), {&radice, 1}));
  EXPECT_TRUE(protocol::name_list_health(altro, servizio.stato().ora_ms() / 1000).elenco_scaduto);

  const protocol::RadiceDellElenco estranea{crypto::ed25519_public_from_seed(prova::seme_casuale())};
  EXPECT_FALSE(protocol::accept_signed_name_list(registro, as_bytes(r.corpo), {&estranea, 1}));
}

TEST_F(ServizioTest, TheTenantPolicyIsServedAsTheTenantSignedIt) {
  const SecretKey32 tenant = prova::seme_casuale();
  protocol::TenantPolicy policy;
  policy.realm = protocol::RealmId::tenant(Uuid::random());
  policy.domain = "esempio";
  policy.epoch = 3;
  policy.protocol_version_floor = 2;
  policy.capabilities = 1;
  // Signed last, because the transcript is built from the fields above: one changed afterwards
  // would no longer match the signature.
  policy.signature = crypto::ed25519_sign(tenant, protocol::tenant_policy_transcript(policy));
  servizio.stato().imposta_policy(policy, crypto::ed25519_public_from_seed(tenant));

  const std::string realm = protocol::realm_text(policy.realm);
  // The first six characters, "realm:", are cut off and written again as realm%3A, so that the
  // colon is percent-encoded in the query.
  const auto servita = leggi_record<PolicyDiProva>(cliente.chiedi("GET", "/v1/policy?realm=realm%3A" + realm.substr(6)));
  EXPECT_EQ(servita.policy, policy);
  EXPECT_TRUE(protocol::verify_tenant_policy(servita.policy, servita.tenant_key));
  // No policy was stored for this realm, so the answer is a 404 and not the tenant's policy.
  EXPECT_EQ(cliente.chiedi("GET", "/v1/policy?realm=realm%3APUBLIC").stato, 404u);
}

TEST_F(ServizioTest, DeviceListsVerifyAndAWrongSignatureIsRefused) {
  const auto servito = leggi_record<protocol::SignedDeviceList>(
      cliente.chiedi("GET", "/v1/devices?aci=" + alice.indirizzo.aci.text()));
  EXPECT_TRUE(protocol::verify_device_list(servito, alice.chiave()));
  EXPECT_EQ(servito, alice.elenco);

  alice.dispositivi.push_back(prova::nuovo_dispositivo());
  // The list has to be signed again after the new device is added, and with a higher epoch, to
  // pass as an update of the one served first.
  alice.firma_elenco(2);
  const std::string corpo = "{\"device_list\":" + json::to_json(alice.elenco) + "}";
  EXPECT_EQ(cliente.chiedi("POST", "/v1/devices", corpo).stato, 200u);
  const auto nuovo = leggi_record<protocol::SignedDeviceList>(
      cliente.chiedi("GET", "/v1/devices", "", {{"x-qv-utente", "alice"}}));
  // The list served earlier is passed as the previous one, so the step from it to the new list is
  // checked along with the signature.
  EXPECT_TRUE(protocol::check_device_list_update(nuovo, alice.chiave(), &servito));
  EXPECT_EQ(nuovo.devices.size(), 3u);

  auto falso = alice.elenco;
  falso.epoch = 3;
  // The signature was made for epoch 2 and has a bit flipped besides. The epoch is raised to 3 so
  // that the signature, not a repeated epoch, is the ground for refusal.
  falso.signature[0] ^= 1;
  const Risposta rifiutata = cliente.chiedi("POST", "/v1/devices", "{\"device_list\":" + json::to_json(falso) + "}");
  EXPECT_EQ(rifiutata.stato, 401u);
  EXPECT_EQ(codice(rifiutata), "firma_non_valida");
}

TEST_F(ServizioTest, KeyBundlesPassTheClientsChecks) {
  const auto contate = leggi_record<protocol::KeyCountResponse>(cliente.chiedi("POST", "/v1/keys", carica_chiavi(bruno, 0, 5)));
  EXPECT_EQ(contate.one_time_prekeys, 5u);

  // Here the header names the user and "-" fills the path; further down the same bundle is asked
  // for by aci.
  const auto risposta = leggi_record<protocol::KeyBundleResponse>(
      cliente.chiedi("GET", "/v1/keys/-", "", {{"x-qv-utente", "bruno"}}));
  ASSERT_EQ(risposta.bundles.size(), 1u);
  EXPECT_TRUE(protocol::verify_prekey_bundle(risposta.bundles[0]));
  EXPECT_TRUE(risposta.bundles[0].one_time_prekey);
  EXPECT_EQ(risposta.kt_entry.label, protocol::kt_username_label("bruno"));
  EXPECT_EQ(risposta.kt_entry.identity, bruno.chiave());
  const auto radice = from_hex_fixed<32>(risposta.kt_root);
  ASSERT_TRUE(radice);
  EXPECT_TRUE(protocol::verify_inclusion_proof(risposta.kt_proof, risposta.kt_entry, *radice));
  // The identity comes from the entry just proven under the root, as a client without bruno's key
  // would have to do it. The null pointer means no earlier list is known.
  EXPECT_TRUE(protocol::check_device_list_update(risposta.device_list, risposta.kt_entry.identity, nullptr));

  // The spoiled answer still has status 200 and parses, so only the client's own proof check can
  // notice it.
  servizio.stato().controlli().prova_sbagliata(true);
  const auto guasta = leggi_record<protocol::KeyBundleResponse>(
      cliente.chiedi("GET", "/v1/keys?aci=" + bruno.indirizzo.aci.text()));
  EXPECT_FALSE(protocol::verify_inclusion_proof(guasta.kt_proof, guasta.kt_entry, *from_hex_fixed<32>(guasta.kt_root)));
}

TEST_F(ServizioTest, UploadsSignedByAnotherKeyAreRefused) {
  std::string corpo = carica_chiavi(bruno, 0, 1);
  // The impostor takes bruno's address and device id but keeps its own keys, so the upload names a
  // registered device and differs in who signed it.
  AccountDiProva impostore("impostore");
  impostore.indirizzo = bruno.indirizzo;
  impostore.dispositivi[0].id = bruno.dispositivi[0].id;
  const Risposta r = cliente.chiedi("POST", "/v1/keys", carica_chiavi(impostore, 0, 1));
  EXPECT_EQ(r.stato, 401u);
  EXPECT_EQ(codice(r), "firma_non_valida");
}

TEST_F(ServizioTest, AReusedIdempotencyKeyReplaysItsAnswerAndRefusesAnotherBody) {
  const prova::Intestazioni chiave{{"x-qv-idempotenza", "0123456789abcdef0123456789abcdef"}};
  // Built once and sent twice: carica_chiavi draws new keys at each call, so a second call would
  // give another body and be refused under the same idempotency key.
  const std::string corpo = carica_chiavi(bruno, 0, 3);
  const Risposta prima = cliente.chiedi("POST", "/v1/keys", corpo, chiave);
  const Risposta ancora = cliente.chiedi("POST", "/v1/keys", corpo, chiave);
  EXPECT_EQ(prima.stato, 200u);
  EXPECT_EQ(ancora.corpo, prima.corpo) << "a repeated request is not applied twice";
  const Risposta altra = cliente.chiedi("POST", "/v1/keys", carica_chiavi(bruno, 0, 4), chiave);
  EXPECT_EQ(altra.stato, 422u);
  EXPECT_EQ(codice(altra), "idempotenza_altra_richiesta");
}

// A day later the key is free again, as at the real service: its old answer is gone.
TEST(IdempotenzaDelServizio, AnAnswerIsKeptForADayAndThenForgotten) {
  std::atomic<std::uint64_t> ora{1'700'000'000'000};
  Impostazioni impostazioni;
  // The clock reads ora by reference, so ora is declared before stato and outlives it.
  impostazioni.orologio_ms = [&] { return ora.load(); };
  Stato stato(std::move(impostazioni));
  AccountDiProva bruno("bruno");
  bruno.registra(stato);
  const auto con_chiave = [](std::string corpo) {
    return Richiesta{"POST", "/v1/keys", "", {{"x-qv-idempotenza", "chiave-1"}}, std::move(corpo)};
  };
  ASSERT_EQ(stato.gestisci(con_chiave(carica_chiavi(bruno, 0, 3))).stato, 200u);
  const std::string altra = carica_chiavi(bruno, 0, 4);
  // A day is 86,400,000 ms. At an age of 86,399,999 the key is still bound to the first body; one
  // more millisecond, exactly a day, frees it.
  ora += 86'400'000 - 1;
  EXPECT_EQ(codice(stato.gestisci(con_chiave(altra))), "idempotenza_altra_richiesta");
  ora += 1;
  EXPECT_NE(codice(stato.gestisci(con_chiave(altra))), "idempotenza_altra_richiesta");
}

}  // namespace
}  // namespace qv::servizio

