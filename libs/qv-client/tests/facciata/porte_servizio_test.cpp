// Our doors, the first-contact switches and the removal of permissions, against the test
// service that checks each request's signature by one of the account's active devices.
#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/porte.hpp"
#include "contatti/primo_contatto.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"
#include "servizio_vero.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

namespace pc = protocol::primo_contatto;
using servizio::prova::AccountDiProva;
using StatoPrimoContatto = pc::StatoPrimoContatto;
using SpecieDato = pc::SpecieDato;

// Both trailing flags start false, so a da_annunciare found true later was set by the call under
// test.
pc::Dato dato(std::string digest, SpecieDato specie, std::optional<std::uint64_t> sostituito_ms = std::nullopt) {
  return {{{}, std::move(digest)}, "bob", {specie}, 1, sostituito_ms, false, false};
}

// A client that is ada's only device, its requests going to the test service.
struct PorteTest : testing::Test {
  // The client's store gets the address, signing key and device id that ada has at the service, so
  // requests signed by the client are accepted there. The checks are EXPECT because the ASSERT
  // macros return from the function, which a constructor does not allow.
  PorteTest() {
    ada.registra(s.servizio.stato());
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(), std::move(services)));
    Key32 dh{};
    dh.fill(4);
    auto store = engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, ada.indirizzo, "ada", ada.dispositivi[0].firma, SecretKey32(dh)));
    EXPECT_TRUE(store::device_id_put(*store, ada.dispositivi[0].id));
  }

  Engine& engine() { return test_engine(*client); }
  // Until a test calls this the client cannot reach the service, which is how the tests tell local
  // work from work that needs an answer.
  void in_linea() { engine().net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem()); }

  // Each call gives a fresh value, so a test can spoil its device or key without touching ada.
  trasporto::FirmatarioPrimoContatto firmatario() const {
    return {ada.indirizzo, ada.dispositivi[0].firma, ada.dispositivi[0].id, 1};
  }

  // A door published at the service and recorded as ours; its digest.
  std::string apri_porta(std::uint8_t seme, protocol::TipoPorta specie = protocol::TipoPorta::Persona) {
    // The key is one byte repeated 32 times and stays in chiavi for bussa to present. The service
    // is given only the key's SHA-256 digest in hex, which is also the name the tests use for the
    // door.
    Key32 chiave{};
    chiave.fill(seme);
    chiavi[seme] = chiave;
    const std::string digest = to_hex(crypto::sha256(chiave));
    auto emessa = s.corri(trasporto::register_doors(*s.client, firmatario(), {digest, specie, 2, std::nullopt, false}));
    EXPECT_TRUE(emessa) << emessa.error().text();
    return digest;
  }

  // Open the door with the same seed first: the map lookup would otherwise insert a new entry and
  // knock with a key that has no door. The knock goes through the service's own client, so it
  // works whether or not in_linea was called.
  std::expected<pc::UsaPortaResponse, trasporto::ErroreApi> bussa(std::uint8_t seme) {
    return s.corri(trasporto::use_door(*s.client, ada.indirizzo, chiavi[seme], "ciao"));
  }

  // ASSERT_TRUE in a helper leaves only the helper, so after a failed save the test is marked
  // failed but goes on.
  void salva(const StatoPrimoContatto& stato) {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, stato));
  }
  // Takes the store lock for the length of the call, so the tests call it while they hold no guard
  // of their own.
  StatoPrimoContatto stato() {
    auto store = engine().store.lock();
    return *load_primo_contatto(*store);
  }
  // Looks for the raw entry instead of loading the state, which tells a record that was not
  // written from one that holds only defaults.
  bool registrato() {
    auto store = engine().store.lock();
    return store::meta_get(*store, kMetaPrimoContatto)->has_value();
  }

  trasporto::prova::ServizioVero s;
  AccountDiProva ada{"ada"};
  std::map<std::uint8_t, Key32> chiavi;
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  // Filled in the constructor body, once the clock is ready to be handed over. Being declared last
  // it is destroyed first, before the service it talks to.
  std::optional<Client> client;
};

// Compares the whole text, prefix included, so a different policy refusal with the same code does
// not pass.
void attende_policy(const ClientError& e, std::string_view testo) {
  EXPECT_EQ(e.codice(), Codice::policy);
  EXPECT_EQ(error_text(e), "policy del tenant non attendibile: " + std::string(testo));
}

TEST_F(PorteTest, WithdrawingOurDoorClosesItAndForgetsItsInvite) {
  in_linea();
  const std::string digest = apri_porta(1);
  const std::string altra = apri_porta(2);
  // One knock before the withdrawal leaves a request to list and shows that the door was open
  // until then.
  auto bussato = bussa(1);
  ASSERT_TRUE(bussato) << bussato.error().text();
  EXPECT_EQ(bussato->esito, (pc::Esito{pc::esito::Ammesso{1}}));

  auto richieste = requests_at_door(*client, digest);
  ASSERT_TRUE(richieste) << error_text(richieste.error());
  ASSERT_EQ(richieste->size(), 1U);
  // A request is listed by the SHA-256 of the text sent with the knock, here "ciao", not by the
  // text itself.
  EXPECT_EQ((*richieste)[0].digest, to_hex(crypto::sha256(as_bytes(std::string_view("ciao")))));

  // The first and third records share a key and digest under different kinds, while the second is
  // another door that must survive.
  StatoPrimoContatto s0;
  s0.porte = {{{chiavi[1], digest}, pc::SpeciePorta::Persona, 1, std::nullopt, 2, false},
              {{chiavi[2], altra}, pc::SpeciePorta::Persona, 1, std::nullopt, 2, false},
              {{chiavi[1], digest}, pc::SpeciePorta::Molti, 2, std::nullopt, std::nullopt, false}};
  salva(s0);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_inviti_dati(*store, {{digest, std::nullopt, 1, std::nullopt, std::nullopt, {}, false},
                                          {altra, std::nullopt, 1, std::nullopt, std::nullopt, {}, false}}));
  }
  auto ritirate = ritira_porta(*client, digest, true);
  ASSERT_TRUE(ritirate) << error_text(ritirate.error());
  EXPECT_EQ(*ritirate, (PorteRitirate{1, 1}));
  const auto s1 = stato();
  // The service has a single door under this digest, but two local records carry it, so entries 0
  // and 2 are both marked and entry 1 is not.
  EXPECT_TRUE(s1.porte[0].ritirata);
  EXPECT_FALSE(s1.porte[1].ritirata);
  EXPECT_TRUE(s1.porte[2].ritirata);
  auto store = engine().store.lock();
  const auto inviti = *load_inviti_dati(*store);
  ASSERT_EQ(inviti.size(), 1U);
  EXPECT_EQ(inviti[0].digest, altra);
  // The record alone would not prove that the request arrived; the service turning away the same
  // key does.
  EXPECT_EQ(bussa(1)->esito, (pc::Esito{pc::esito::Reciso{}}));
}

TEST_F(PorteTest, WithdrawingWhatIsNotOurDoorIsRefusedBeforeAnyRequest) {
  // The service is out of reach: a request would fail otherwise.
  auto ritirate = ritira_porta(*client, "d", false);
  ASSERT_FALSE(ritirate);
  attende_policy(ritirate.error(), kNonUnLinkDellaFase2);
}

TEST_F(PorteTest, TheSecondPhaseCannotBeSwitchedOn) {
  auto porta = set_porta_dei_gruppi(*client, true);
  ASSERT_FALSE(porta);
  attende_policy(porta.error(), kFase2NonAttiva);
  auto solo = set_solo_con_permesso(*client, true);
  ASSERT_FALSE(solo);
  attende_policy(solo.error(), kFase2NonAttiva);
  // The refusal comes before anything is saved, so no state record appears.
  EXPECT_FALSE(registrato());
}

TEST_F(PorteTest, TheGroupDoorGoesOffEvenOutOfReachAndWaitsToBeWithdrawn) {
  StatoPrimoContatto s0;
  s0.porta_dei_gruppi = pc::Chiave{{}, "G"};
  // A current group permission, one already replaced at time 5 and one given to a contact: only
  // the first should be announced anew once the group door is gone.
  s0.dati = {dato("g", SpecieDato::Gruppo), dato("g-old", SpecieDato::Gruppo, 5), dato("c", SpecieDato::Contatto)};
  salva(s0);
  // Succeeds with no service to ask. The door is switched off locally and its digest "G" moves to
  // porte_da_ritirare, so the withdrawal is still owed.
  ASSERT_TRUE(set_porta_dei_gruppi(*client, false));
  auto s1 = stato();
  EXPECT_TRUE(s1.porta_dei_gruppi_spenta);
  EXPECT_EQ(s1.porta_dei_gruppi, std::nullopt);
  EXPECT_EQ(s1.porte_da_ritirare, std::vector<std::string>{"G"});
  EXPECT_TRUE(s1.dati[0].da_annunciare);
  EXPECT_FALSE(s1.dati[1].da_annunciare);
  EXPECT_FALSE(s1.dati[2].da_annunciare);

  // Already off: nothing to withdraw, no request.
  ASSERT_TRUE(set_porta_dei_gruppi(*client, false));
  // A second entry for "G" here would mean that the repeated call had queued the door again.
  EXPECT_EQ(stato().porte_da_ritirare, std::vector<std::string>{"G"});
}

TEST_F(PorteTest, TheGroupDoorGoesOffAtTheService) {
  in_linea();
  const std::string digest = apri_porta(3, protocol::TipoPorta::Gruppi);
  StatoPrimoContatto s0;
  s0.porta_dei_gruppi = pc::Chiave{chiavi[3], digest};
  salva(s0);
  ASSERT_TRUE(set_porta_dei_gruppi(*client, false));
  // The service answered during the call itself, so nothing is left owed for a later round.
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
  EXPECT_EQ(bussa(3)->esito, (pc::Esito{pc::esito::Reciso{}}));
}

TEST_F(PorteTest, DoorsStillOwedAreWithdrawnAtTheNextRoundOnceTheServiceAnswers) {
  in_linea();
  const std::string digest = apri_porta(5, protocol::TipoPorta::Gruppo);
  StatoPrimoContatto s0;
  // The same digest twice and one the service does not know: neither may keep the list from
  // emptying.
  s0.porte_da_ritirare = {digest, "sconosciuta", digest};
  salva(s0);
  // Blocks until the coroutine has finished, so the state can be read right after a round.
  const auto giro = [&] { esecuzione::block_on(client->runtime(), withdraw_owed_doors(engine())); };

  // With withdrawals answered by 503 the round must keep the list whole, in order and with its
  // duplicate, because dropping an entry would leave a door open with nobody due to close it.
  s.servizio.stato().controlli().imponi({"/v1/porte/ritira", 503, "guasto", "giu", 100});
  giro();
  EXPECT_EQ(stato().porte_da_ritirare, s0.porte_da_ritirare);
  EXPECT_TRUE(std::holds_alternative<pc::esito::Ammesso>(bussa(5)->esito));

  s.servizio.stato().controlli().azzera();
  giro();
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
  EXPECT_EQ(bussa(5)->esito, (pc::Esito{pc::esito::Reciso{}}));
}

TEST_F(PorteTest, PermissionOnlyGoesOffOnlyOnceTheServiceAgreed) {
  StatoPrimoContatto s0;
  s0.solo_con_permesso = true;
  s0.dati = {dato("g", SpecieDato::Gruppo)};
  salva(s0);
  // Unlike the group door, this switch waits for the service: without an answer the call fails and
  // the saved state stays equal to s0.
  ASSERT_FALSE(set_solo_con_permesso(*client, false));
  EXPECT_EQ(stato(), s0);

  in_linea();
  ASSERT_TRUE(set_solo_con_permesso(*client, false));
  EXPECT_EQ(s.servizio.stato().solo_con_permesso(ada.indirizzo), false);
  const auto s1 = stato();
  EXPECT_FALSE(s1.solo_con_permesso);
  // The current group permission is flagged for announcement here too, but only after the service
  // has agreed.
  EXPECT_TRUE(s1.dati[0].da_annunciare);
}

TEST_F(PorteTest, RemovedPermissionsLeaveTheStateAndTheVersionMovesOneStep) {
  // Digests and filter are taken by value and moved into the coroutine, which runs to its end
  // before the lambda returns.
  const auto togli = [&](std::vector<std::string> digests, std::optional<protocol::FiltroPermessi> filtro = {}) {
    return esecuzione::block_on(client->runtime(), remove_permissions(engine(), std::move(digests), std::move(filtro)));
  };
  // Nothing asked: no request, nothing read or written.
  EXPECT_EQ(togli({}), 0U);
  EXPECT_FALSE(registrato());

  in_linea();
  // p3, p4 and p9 are left out on purpose, so asking for p4 or p9 later removes nothing at the
  // service.
  s.servizio.stato().concedi_permessi(ada.indirizzo, {"p1", "p2", "p5", "p6"});
  StatoPrimoContatto s0;
  s0.dati = {dato("p1", SpecieDato::Contatto), dato("p3", SpecieDato::Contatto)};
  s0.da_togliere = {{"p4", 0}, {"p1", 0}};
  salva(s0);
  // Only p1 is granted at the service, so the count is 1. Locally p1 leaves dati, and both p1 and
  // p4 leave da_togliere: an entry the service does not know is settled as well. p3 was not asked
  // for and stays.
  auto tolti = togli({"p1", "p4", "p9"});
  ASSERT_TRUE(tolti) << error_text(tolti.error());
  EXPECT_EQ(*tolti, 1U);
  auto s1 = stato();
  EXPECT_EQ(s1.revoche_viste, 1U);
  ASSERT_EQ(s1.dati.size(), 1U);
  EXPECT_EQ(s1.dati[0].chiave.digest, "p3");
  EXPECT_TRUE(s1.da_togliere.empty());

  // A filter alone removes nothing locally; a version that jumps is not adopted.
  s1.revoche_viste = 0;
  salva(s1);
  // Removing p2 takes the service from version 1 to 2. The client was set back to 0, so 2 is not
  // the next step and 0 is kept; adopting it would hide that a revocation had been missed.
  EXPECT_EQ(togli({"p2"}, protocol::FiltroPermessi{"porta", 5, true}), 1U);
  EXPECT_EQ(stato().revoche_viste, 0U);
  s1.revoche_viste = 2;
  salva(s1);
  // Nothing matched, so the version does not move and the state stays as saved, at 2.
  EXPECT_EQ(togli({}, protocol::FiltroPermessi{"porta", 5, false}), 0U);
  EXPECT_EQ(stato(), s1);
  // Now the service goes from 2 to 3, exactly one step past what the client has seen, and 3 is
  // adopted.
  EXPECT_EQ(togli({"p5"}), 1U);
  EXPECT_EQ(stato().revoche_viste, 3U);
}

TEST_F(PorteTest, TheServiceRefusesARequestNotSignedByTheNamedDevice) {
  auto altro = firmatario();
  // The key is right but the device id is not one of the account's.
  altro.device = Uuid::random();
  auto r = s.corri(trasporto::withdraw_doors(*s.client, altro, {}, false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 401);

  auto estraneo = firmatario();
  // The reverse case: a device id the service knows, with a signature made by another key.
  estraneo.signing_key = servizio::prova::seme_casuale();
  auto t = s.corri(trasporto::remove_permissions_at_service(*s.client, estraneo, {"p"}, std::nullopt));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().status, 401);

  // Knocking takes no signer, so a door that is not there gives 404 and not 401.
  auto nessuno = s.corri(trasporto::use_door(*s.client, ada.indirizzo, Key32{}, "ciao"));
  ASSERT_FALSE(nessuno);
  EXPECT_EQ(nessuno.error().status, 404);
}

// Knocking at bea's door: both look-ups present the one key made for that door, which the
// record keeps; without a door key nobody knocks.
TEST_F(PorteTest, LookUpsThroughOneDoorKnockWithOneKey) {
  in_linea();
  AccountDiProva bea("bea");
  bea.registra(s.servizio.stato());
  ASSERT_TRUE(s.pubblica(*s.client, bea, 0));
  Key32 porta{};
  porta.fill(42);
  const std::string digest = to_hex(crypto::sha256(porta));
  const trasporto::FirmatarioPrimoContatto di_bea{bea.indirizzo, bea.dispositivi[0].firma, bea.dispositivi[0].id, 1};
  ASSERT_TRUE(s.corri(trasporto::register_doors(*s.client, di_bea,
                                                {digest, protocol::TipoPorta::Persona, std::nullopt, std::nullopt, false})));
  const protocol::Invite invito{bea.indirizzo, bea.dispositivi[0].identita, "Bea", bea.nome_utente, 0, std::nullopt};
  // The clock, engine and invite stay the same between calls, so only the presence of the door key
  // differs.
  const auto cerca = [&](std::optional<Key32> chiave) {
    return esecuzione::block_on(client->runtime(),
                                lookup_account_through_door(orologio->ms, engine(), invito, chiave, 0));
  };
  for (int volta = 0; volta < 2; ++volta) {
    auto trovata = cerca(porta);
    ASSERT_TRUE(trovata) << error_text(trovata.error());
    EXPECT_EQ(*trovata, protocol::address_to_text(bea.indirizzo));
  }
  // The account is still found without a door key, but this third look-up must add no knock, as
  // the count of two requests below confirms.
  ASSERT_TRUE(cerca(std::nullopt));

  const auto uscenti = stato().uscenti;
  // Two knocks but one record: the second look-up found the key made by the first and used it
  // again.
  ASSERT_EQ(uscenti.size(), 1u);
  EXPECT_EQ(uscenti[0].a, protocol::address_to_text(bea.indirizzo));
  EXPECT_EQ(uscenti[0].porta, digest);
  auto richieste = s.corri(trasporto::fetch_door_requests(*s.client, di_bea, digest));
  ASSERT_TRUE(richieste) << richieste.error().text();
  ASSERT_EQ(richieste->size(), 2u);
  // The knock carries the hex digest of our key as its text, and the service lists the SHA-256 of
  // that text. The key is therefore hashed twice, with the hex form in between.
  const std::string nostra = to_hex(crypto::sha256(uscenti[0].chiave.chiave));
  for (const auto& r : *richieste) EXPECT_EQ(r.digest, to_hex(crypto::sha256(as_bytes(nostra))));
}

TEST(RichiestePrimoContatto, AbsentValuesAreNullAndAnAbsentFilterIsLeftOut) {
  const protocol::IdentityAddress a{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid device = Uuid::random();
  const std::string address = protocol::json::to_json(a);
  // A 64-byte signature takes 128 hex digits.
  const std::string proof(128, '0');
  // The whole text is compared, so the order of the members counts as well as their values.
  EXPECT_EQ(protocol::json::to_json(pc::EmettiPortaRequest{a, device, "d", "persona", std::nullopt, std::nullopt,
                                                           std::nullopt, false, 5, Sig64{}}),
            R"({"address":)" + address + R"(,"device":")" + device.text() +
                R"(","digest":"d","specie":"persona","usi_massimi":null,"scade_ms":null,"ritmo_ora":null,)"
                R"("scelta_apposta":false,"at_ms":5,"proof":")" + proof + R"("})");
  // An empty list of digests is still written, as [], while the absent filter loses its member
  // name too.
  EXPECT_EQ(protocol::json::to_json(pc::TogliPermessiRequest{a, device, {}, std::nullopt, 5, Sig64{}}),
            R"({"address":)" + address + R"(,"device":")" + device.text() + R"(","digests":[],"at_ms":5,"proof":")" +
                proof + R"("})");
  EXPECT_EQ(protocol::json::to_json(pc::TogliPermessiRequest{a, device, {"p"}, protocol::FiltroPermessi{"q", 2, true}, 5, Sig64{}}),
            R"({"address":)" + address + R"(,"device":")" + device.text() +
                R"(","digests":["p"],"filtro":{"porta":"q","nate_prima_di_ms":2,"solo_mute":true},"at_ms":5,"proof":")" +
                proof + R"("})");
}

TEST(RichiestePrimoContatto, AnswersNeedTheirRequiredMembers) {
  // The unknown member is skipped, and the optional ones that are absent come out empty or false.
  const auto usa = protocol::json::from_json<pc::UsaPortaResponse>(R"({"esito":"reciso","extra":1})");
  ASSERT_TRUE(usa) << usa.error().text();
  EXPECT_EQ(*usa, (pc::UsaPortaResponse{pc::esito::Reciso{}, std::nullopt, false}));
  // Without esito there is no answer to act on, so parsing fails instead of picking a default.
  EXPECT_FALSE(protocol::json::from_json<pc::UsaPortaResponse>(R"({"allarme":true})"));
  EXPECT_FALSE(protocol::json::from_json<pc::RitiraPorteResponse>(R"({"ritirate":1})"));
  EXPECT_TRUE(protocol::json::from_json<pc::TogliPermessiResponse>(R"({"tolti":1,"versione":2,"altro":[]})"));
}

}  // namespace
}  // namespace qv::client::test
