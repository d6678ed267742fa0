// Group KeyPackages at the service: published by a device under the account's signature, claimed
// one per device of a person, by username or by account, and the KeyPackage a test chooses.
#include "servizio_di_prova.hpp"

#include "qv/protocol/gruppi/pubblicazione.hpp"

namespace qv::servizio {
namespace {

// Publishes and claims group KeyPackages over HTTP. A test builds a signed batch with lotto, may
// alter it to break one property, sends it with pubblica, and then reads what a claim hands out
// through reclama and serviti. The service's own count of held packages confirms what was stored
// or taken.
class PacchettiDiGruppo : public ServizioTest {
 protected:
  protocol::PublishKeyPackagesRequest lotto(const AccountDiProva& a, std::size_t i, std::vector<std::string> pacchetti,
                                            std::optional<std::string> ripiego = std::nullopt) {
    protocol::PublishKeyPackagesRequest r{a.indirizzo, std::move(pacchetti), a.dispositivi[i].id, std::move(ripiego), {}};
    // Device 0 signs whichever device the batch is for. The transcript takes only the address and
    // the number of packages, so the device, the last resort and the package contents can change
    // without touching the proof. The count is read from r because pacchetti has already been
    // moved from.
    r.proof = crypto::ed25519_sign(a.dispositivi[0].firma,
                                   protocol::publish_keypackages_transcript(a.indirizzo, r.key_packages.size()));
    return r;
  }

  Risposta pubblica(const protocol::PublishKeyPackagesRequest& r) {
    return cliente.chiedi("POST", "/v1/groups/keypackages", json::to_json(r));
  }

  Risposta reclama(const std::string& destinazione, prova::Intestazioni intestazioni = {}) {
    // A fresh key for each call makes every claim a request of its own, never a repeat of an
    // earlier one. The headers are taken by value, so the caller's list is not changed.
    intestazioni.emplace_back("x-qv-idempotenza", to_hex(Uuid::random().bytes));
    // The path names nobody: the person comes from the x-qv-utente header or from the aci in the
    // query string.
    return cliente.chiedi("GET", "/v1/groups/keypackages/-/tutti" + destinazione, "", intestazioni);
  }
  Risposta di_alice() { return reclama("", {{"x-qv-utente", "alice"}}); }

  std::vector<std::string> serviti(const Risposta& r) {
    return leggi_record<protocol::KeyPackagesResponse>(r).key_packages;
  }
};

TEST_F(PacchettiDiGruppo, APublicationAnswersWhatTheDeviceHoldsAndEachClaimTakesOnePerDevice) {
  EXPECT_EQ(leggi_record<protocol::PublishKeyPackagesResponse>(pubblica(lotto(alice, 1, {"a1", "a2"}))).remaining, 2u);
  // The new batch adds to what the device holds, 2 + 1 = 3. The last resort "aa" is not counted,
  // which is also why device 0 answers 0 on the next line.
  EXPECT_EQ(leggi_record<protocol::PublishKeyPackagesResponse>(pubblica(lotto(alice, 1, {"a3"}, "aa"))).remaining, 3u);
  EXPECT_EQ(leggi_record<protocol::PublishKeyPackagesResponse>(pubblica(lotto(alice, 0, {}, "bb"))).remaining, 0u);
  // Device 0 has only its last resort, which stays; device 1 hands out its oldest.
  EXPECT_EQ(serviti(di_alice()), (std::vector<std::string>{"bb", "a1"}));
  EXPECT_EQ(serviti(reclama("?aci=" + alice.indirizzo.aci.text())), (std::vector<std::string>{"bb", "a2"}));
  EXPECT_EQ(serviti(di_alice()), (std::vector<std::string>{"bb", "a3"}));
  // Device 1 has given out a1, a2 and a3, so it now falls back on its last resort, as device 0 has
  // done from the start. The held count below is 0 even though "aa" is still being served.
  EXPECT_EQ(serviti(di_alice()), (std::vector<std::string>{"bb", "aa"}));
  EXPECT_EQ(servizio.stato().pacchetti_di_gruppo_tenuti(alice.indirizzo, alice.dispositivi[1].id), 0u);
}

TEST_F(PacchettiDiGruppo, APublicationIsCheckedAsTheAccountSignedIt) {
  auto contato_male = lotto(alice, 1, {"a1", "a2"});
  // Removed after signing: the proof covers two packages and the body carries one.
  contato_male.key_packages.pop_back();
  auto di_un_altro = lotto(alice, 1, {"a1"});
  // The transcript is the right one for this batch and only the signing key is wrong, so the
  // refusal can come from nothing else.
  di_un_altro.proof = crypto::ed25519_sign(bruno.dispositivi[0].firma,
                                           protocol::publish_keypackages_transcript(alice.indirizzo, 1));
  auto dispositivo_estraneo = lotto(alice, 1, {"a1"});
  // The device is not part of the transcript, so the signature still verifies and the request gets
  // as far as the device check. That is why this case expects 403 and not 401.
  dispositivo_estraneo.device = bruno.dispositivi[0].id;
  // Properly signed and counted, so only the text of the package is at fault.
  auto illeggibile = lotto(alice, 1, {"zz"});
  const struct {
    std::string_view caso;
    protocol::PublishKeyPackagesRequest r;
    unsigned stato;
    std::string codice;
  } casi[] = {
      {"a count the proof does not cover", contato_male, 401, "firma_non_valida"},
      {"signed by another account", di_un_altro, 401, "firma_non_valida"},
      {"a device the account does not list", dispositivo_estraneo, 403, "dispositivo_sconosciuto"},
      {"not hex", illeggibile, 400, "richiesta_illeggibile"},
  };
  for (const auto& c : casi) {
    const Risposta r = pubblica(c.r);
    EXPECT_EQ(r.stato, c.stato) << c.caso << ": " << r.corpo;
    EXPECT_EQ(codice(r), c.codice) << c.caso;
  }
  // All four batches were alice's and three named this device, so a count of 0 shows that no
  // refused batch was stored, even in part.
  EXPECT_EQ(servizio.stato().pacchetti_di_gruppo_tenuti(alice.indirizzo, alice.dispositivi[1].id), 0u);
}

TEST_F(PacchettiDiGruppo, AKeyThatDoesNotOpenTheAccountAnswersAsNoAccountWould) {
  const Key32 chiave = crypto::sha256(as_bytes("di alice"));
  // The access key is set before any claim, so the cases below run against an account that asks
  // for one.
  ASSERT_EQ(cliente.chiedi("POST", "/v1/access", accesso(alice, chiave, 1)).stato, 200u);
  ASSERT_EQ(pubblica(lotto(alice, 1, {"a1", "a2"})).stato, 200u);
  const struct {
    std::string_view caso;
    prova::Intestazioni intestazioni;
    unsigned stato;
    std::string codice;
  } casi[] = {
      {"a wrong key", {{"x-qv-utente", "alice"}, {"x-qv-accesso", to_hex(Key32{7})}}, 404, "chiave_di_accesso_sbagliata"},
      {"an unknown name", {{"x-qv-utente", "nessuno"}}, 404, "account_sconosciuto"},
      {"neither name nor account", {}, 400, "richiesta_illeggibile"},
      {"the account's key", {{"x-qv-utente", "alice"}, {"x-qv-accesso", to_hex(chiave)}}, 200, ""},
  };
  for (const auto& c : casi) {
    const Risposta r = reclama("", c.intestazioni);
    EXPECT_EQ(r.stato, c.stato) << c.caso << ": " << r.corpo;
    EXPECT_EQ(codice(r), c.codice) << c.caso;
  }
  // Only the claim that got through took a KeyPackage.
  EXPECT_EQ(servizio.stato().pacchetti_di_gruppo_tenuti(alice.indirizzo, alice.dispositivi[1].id), 1u);
}

TEST_F(PacchettiDiGruppo, AChosenKeyPackageIsServedOnceInPlaceOfThePublishedOnes) {
  ASSERT_EQ(pubblica(lotto(alice, 1, {"a1"})).stato, 200u);
  // The query ends at "dispositivo=", ready for a device id to be appended.
  const std::string scelta = "/prova/pacchetto-di-gruppo?aci=" + alice.indirizzo.aci.text() + "&dispositivo=";
  ASSERT_EQ(cliente.chiedi("POST", scelta + alice.dispositivi[1].id.text(), "ff00").stato, 200u);
  // A random id belongs to none of alice's devices, and the choice is refused instead of being
  // kept for later.
  EXPECT_EQ(cliente.chiedi("POST", scelta + Uuid::random().text(), "ff00").stato, 404u);
  // One package and not two: device 0 has published nothing, not even a last resort, so it adds
  // nothing to the claim.
  EXPECT_EQ(serviti(di_alice()), (std::vector<std::string>{"ff00"}));
  // Serving the chosen package did not use up a1, which comes out as soon as the choice is spent.
  EXPECT_EQ(serviti(di_alice()), (std::vector<std::string>{"a1"}));
}

}  // namespace
}  // namespace qv::servizio
