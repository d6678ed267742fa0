
/*
 * Exercises how the client fetches a peer's device list from a test service and what it does with
 * the answer. A list is accepted, refused, or replaced by the one stored earlier when the service
 * fails or is too slow; accepting one also drops the sessions of devices that left it. Tests
 * typically register an account, store a starting list or sessions directly, change and re-sign
 * the list, then ask for it. They judge the outcome by the ids returned, the stored list, the
 * events and the requests the service saw.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

// Keeps the order of the account's devices, because the tests compare whole vectors and so check
// the order too.
std::vector<Uuid> ids_di(const AccountDiProva& a) {
  std::vector<Uuid> out;
  for (const auto& d : a.dispositivi) out.push_back(d.id);
  return out;
}

// The identity comes from the first device, so tests that change an account's devices leave that
// one in place.
protocol::Contact contatto_di(const AccountDiProva& a, std::string nome) {
  protocol::Contact c;
  c.address = a.indirizzo;
  c.username = std::move(nome);
  c.identity = a.dispositivi.front().identita;
  return c;
}

struct ElenchiDeiPari : ::testing::Test {
  void conserva(const AccountDiProva& a) {
    auto store = t.engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, a.indirizzo, as_bytes(protocol::json::to_json(a.elenco))));
  }
  void apri_sessione(const protocol::IdentityAddress& a, const Uuid& device) {
    auto store = t.engine().store.lock();
    // "{}" does not read as a session, but here just the presence of the row under its device
    // matters.
    ASSERT_TRUE(store::session_put(*store, a, device, as_bytes("{}"), 1));
  }
  std::vector<Uuid> con_sessione(const protocol::IdentityAddress& a) {
    auto store = t.engine().store.lock();
    return *store::session_device_ids(*store, a);
  }
  std::size_t righe(const protocol::IdentityAddress& a) {
    auto store = t.engine().store.lock();
    return store::list_messages_page(*store, a, 10)->size();
  }
  std::expected<std::vector<Uuid>, ClientError> elenco(protocol::Contact c,
                                                       std::optional<std::chrono::milliseconds> limite = {}) {
    return t.corri(peer_device_list(t.engine(), std::move(c), limite));
  }

  test::ClientColServizio t;
};

TEST_F(ElenchiDeiPari, UnDispositivoInMenoUnaRigaUnEventoELaSuaSessioneVia) {
  AccountDiProva bea("bea", 3);
  bea.registra(t.servizio.stato());
  conserva(bea);
  for (const auto& d : bea.dispositivi) apri_sessione(bea.indirizzo, d.id);
  const Uuid uscito = bea.dispositivi.back().id;
  bea.dispositivi.pop_back();
  // The signature covers the devices, so the list is signed again after they change, here with
  // epoch 2.
  bea.firma_elenco(2);
  t.servizio.stato().imponi_elenco(bea.elenco);

  auto ids = elenco(contatto_di(bea, "bea"));
  ASSERT_TRUE(ids) << error_text(ids.error());
  EXPECT_EQ(*ids, ids_di(bea));
  // 3 and 2 are the device counts before and after.
  EXPECT_EQ(drain_events(t.engine()),
            (std::vector<ClientEvent>{eventi::DispositiviCambiati{protocol::address_to_text(bea.indirizzo), 3, 2}}));
  EXPECT_EQ(righe(bea.indirizzo), 1u);
  auto rimaste = con_sessione(bea.indirizzo);
  EXPECT_EQ(rimaste.size(), 2u);
  EXPECT_EQ(std::ranges::find(rimaste, uscito), rimaste.end());
  // Locked after the last call to righe and con_sessione, which lock the store themselves.
  auto store = t.engine().store.lock();
  EXPECT_EQ(protocol::json::from_json<protocol::SignedDeviceList>(**store::get_device_list(*store, bea.indirizzo)),
            bea.elenco);
}

TEST_F(ElenchiDeiPari, AltriTreDispositiviNessunaRigaMaLeVecchieSessioniVia) {
  AccountDiProva bea("bea", 3);
  bea.registra(t.servizio.stato());
  conserva(bea);
  for (const auto& d : bea.dispositivi) apri_sessione(bea.indirizzo, d.id);
  // A copy, not a reference: the next statement replaces the vector it comes from.
  const auto chiave = bea.dispositivi.front();
  bea.dispositivi = {chiave, servizio::prova::nuovo_dispositivo(), servizio::prova::nuovo_dispositivo()};
  bea.firma_elenco(2);
  t.servizio.stato().imponi_elenco(bea.elenco);

  auto ids = elenco(contatto_di(bea, "bea"));
  ASSERT_TRUE(ids) << error_text(ids.error());
  EXPECT_EQ(*ids, ids_di(bea));
  // The count goes from 3 to 3, so there is neither event nor history row, although two of the
  // three devices differ. Sessions go by id instead, and the two devices that left lose theirs.
  EXPECT_TRUE(drain_events(t.engine()).empty());
  EXPECT_EQ(righe(bea.indirizzo), 0u);
  EXPECT_EQ(con_sessione(bea.indirizzo), std::vector<Uuid>{chiave.id});
}

TEST_F(ElenchiDeiPari, PerNomeOPerAciSecondoIlNome) {
  AccountDiProva bea("bea");
  bea.registra(t.servizio.stato());
  struct Caso {
    std::string nome;
    std::string richiesta;
  };
  // A proper username gives a request line without the address; a placeholder, or a name that is
  // not a valid username, falls back to the ACI.
  const std::vector<Caso> casi = {
      {"bea", "GET /v1/devices"},
      {protocol::placeholder_username_for_address(bea.indirizzo), "GET /v1/devices?aci=" + bea.indirizzo.aci.text()},
      {"Non È Un Nome!", "GET /v1/devices?aci=" + bea.indirizzo.aci.text()},
  };
  for (const auto& c : casi) {
    t.servizio.stato().controlli().azzera();
    auto ids = elenco(contatto_di(bea, c.nome));
    ASSERT_TRUE(ids) << c.nome << ": " << error_text(ids.error());
    EXPECT_EQ(*ids, ids_di(bea)) << c.nome;
    EXPECT_EQ(t.servizio.stato().controlli().viste(), std::vector<std::string>{c.richiesta}) << c.nome;
  }
}

TEST_F(ElenchiDeiPari, IlServizioCheNonRispondeNonFermaNulla) {
  AccountDiProva bea("bea", 2);
  bea.registra(t.servizio.stato());
  // Nothing seen before: no devices, no error, and the limit does not apply.
  t.servizio.stato().controlli().imponi({"/v1/devices", 500, "guasto", "guasto", 1});
  auto senza = elenco(contatto_di(bea, "bea"));
  ASSERT_TRUE(senza);
  EXPECT_TRUE(senza->empty());
  // The failure imposed above is spent by the first request, so this one gets the real list even
  // with a limit of 1 ms.
  auto senza_limite = elenco(contatto_di(bea, "bea"), std::chrono::milliseconds(1));
  ASSERT_TRUE(senza_limite);
  EXPECT_EQ(*senza_limite, ids_di(bea));

  // A list seen before stands in for a failing or slow service, and stays as it was. The test
  // clock lets every limit pass at once.
  AccountDiProva vecchia = bea;
  vecchia.dispositivi.pop_back();
  vecchia.firma_elenco(1);
  conserva(vecchia);
  t.servizio.stato().controlli().imponi({"/v1/devices", 500, "guasto", "guasto", 1});
  auto guasto = elenco(contatto_di(bea, "bea"));
  ASSERT_TRUE(guasto);
  EXPECT_EQ(*guasto, ids_di(vecchia));
  // The service works again here; it is the limit that runs out and brings the stored list back.
  auto lento = elenco(contatto_di(bea, "bea"), std::chrono::milliseconds(3000));
  ASSERT_TRUE(lento);
  EXPECT_EQ(*lento, ids_di(vecchia));
  auto store = t.engine().store.lock();
  EXPECT_EQ(protocol::json::from_json<protocol::SignedDeviceList>(**store::get_device_list(*store, bea.indirizzo)),
            vecchia.elenco);
}

// The send seals to the devices' keys of the list it is given back: it must be the one that
// stands now, never the one the served list replaced.
TEST_F(ElenchiDeiPari, LElencoRestituitoEQuelloAccettatoOQuelloDiPrimaSeIlServizioTace) {
  // conservata and guasto set up the case; the two attesa flags say which list must come back, and
  // when both are false there must be neither list nor ids.
  struct Caso {
    const char* nome;
    bool conservata;
    bool guasto;
    bool attesa_la_servita;
    bool attesa_la_vecchia;
  };
  const std::vector<Caso> casi = {
      {"servita dopo una vecchia", true, false, true, false},
      {"servita la prima volta", false, false, true, false},
      {"guasto con una vecchia", true, true, false, true},
      {"guasto senza nulla", false, true, false, false},
  };
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const auto& c = casi[i];
    // A new account per case, so a list stored in one case can't stand in during the next.
    AccountDiProva bea("bea" + std::to_string(i), 2);
    bea.registra(t.servizio.stato());
    AccountDiProva vecchia = bea;
    vecchia.dispositivi.pop_back();
    // One device fewer and epoch 0, so the served list can replace it and the ids tell the two
    // apart.
    vecchia.firma_elenco(0);
    if (c.conservata) conserva(vecchia);
    if (c.guasto) t.servizio.stato().controlli().imponi({"/v1/devices", 500, "guasto", "guasto", 1});
    auto dato = t.corri(peer_device_list_with_list(t.engine(), contatto_di(bea, bea.nome_utente), std::nullopt,
                                                   ContattoDato::GiaLetto));
    ASSERT_TRUE(dato) << c.nome << ": " << error_text(dato.error());
    if (c.attesa_la_servita) {
      EXPECT_EQ(dato->list, std::optional(bea.elenco)) << c.nome;
      EXPECT_EQ(dato->ids, ids_di(bea)) << c.nome;
    } else if (c.attesa_la_vecchia) {
      EXPECT_EQ(dato->list, std::optional(vecchia.elenco)) << c.nome;
      EXPECT_EQ(dato->ids, ids_di(vecchia)) << c.nome;
    } else {
      EXPECT_FALSE(dato->list) << c.nome;
      EXPECT_TRUE(dato->ids.empty()) << c.nome;
    }
    t.servizio.stato().controlli().azzera();
  }
}

// A caller that read the contact itself is taken at its word; any other has it read again.
TEST_F(ElenchiDeiPari, IlContattoSiRileggeSoloSeNonEGiaLetto) {
  AccountDiProva bea("bea");
  bea.registra(t.servizio.stato());
  {
    // The block ends the lock before the calls below, which need the store too.
    auto store = t.engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, contatto_di(bea, protocol::placeholder_username_for_address(bea.indirizzo)), 1));
  }
  const std::string per_aci = "GET /v1/devices?aci=" + bea.indirizzo.aci.text();
  // The stored contact has the placeholder name, the one passed in has "bea". Read again, the
  // placeholder leads to the ACI; taken as given, the name leads to the plain request. std::string
  // is spelled out so that both pairs have one type, as the braced list needs.
  for (const auto& [dato, richiesta] : {std::pair{ContattoDato::DaRileggere, per_aci},
                                        std::pair{ContattoDato::GiaLetto, std::string("GET /v1/devices")}}) {
    t.servizio.stato().controlli().azzera();
    auto ids = t.corri(peer_device_list_with_list(t.engine(), contatto_di(bea, "bea"), std::nullopt, dato));
    ASSERT_TRUE(ids) << error_text(ids.error());
    EXPECT_EQ(t.servizio.stato().controlli().viste(), std::vector<std::string>{richiesta});
  }
}

TEST_F(ElenchiDeiPari, UnElencoDiUnAltroIndirizzoORiportatoIndietro) {
  AccountDiProva bea("bea", 2);
  AccountDiProva altro("altro");
  bea.registra(t.servizio.stato());
  altro.registra(t.servizio.stato());
  // The contact's name now belongs to another account.
  auto diversa = elenco(contatto_di(altro, "bea"));
  // The service answers by name, so it returns bea's list for a contact holding altro's address;
  // the mismatch is an error and nothing is stored under altro.
  ASSERT_FALSE(diversa);
  EXPECT_EQ(diversa.error(), errore<Codice::elenco_dispositivi>("l'elenco dei dispositivi e di un altro indirizzo"));
  {
    auto store = t.engine().store.lock();
    EXPECT_FALSE(*store::get_device_list(*store, altro.indirizzo));
  }
  AccountDiProva piu_nuova = bea;
  // Stored with epoch 5, above the one served. For a peer this is an error, whereas
  // check_device_list answers an older list with the stored copy.
  piu_nuova.firma_elenco(5);
  conserva(piu_nuova);
  auto indietro = elenco(contatto_di(bea, "bea"));
  ASSERT_FALSE(indietro);
  EXPECT_EQ(error_code(indietro.error()), "elenco_dispositivi");
}

// A service that marks a device revoked at 0 keeps the account's signature valid. Kept as the
// last list seen, it would refuse every later genuine list that shows the device active.
TEST_F(ElenchiDeiPari, UnaRevocaAllIstanteZeroNonSiConservaENonFermaIlSeguente) {
  AccountDiProva bea("bea", 2);
  bea.registra(t.servizio.stato());
  conserva(bea);
  std::string testo = protocol::json::to_json(bea.elenco);
  // rfind picks the last device's field, and the edit is made in the text so that the signature
  // stays the one made for null. If the field were not found, replace would throw.
  const std::string_view attivo = R"("revoked_at_ms":null)";
  testo.replace(testo.rfind(attivo), attivo.size(), R"("revoked_at_ms":0)");
  t.servizio.stato().imponi_elenco(*protocol::json::from_json<protocol::SignedDeviceList>(testo));

  auto rifiutato = elenco(contatto_di(bea, "bea"));
  ASSERT_FALSE(rifiutato);
  EXPECT_EQ(error_code(rifiutato.error()), "elenco_dispositivi");
  EXPECT_NE(error_text(rifiutato.error()).find("revoca all'istante zero: la firma non la copre"), std::string::npos)
      << error_text(rifiutato.error());
  {
    auto store = t.engine().store.lock();
    EXPECT_EQ(protocol::json::from_json<protocol::SignedDeviceList>(**store::get_device_list(*store, bea.indirizzo)),
              bea.elenco);
  }

  // bea itself was not edited, just the text made from it, so this list shows both devices active,
  // as the stored one still does.
  bea.firma_elenco(2);
  t.servizio.stato().imponi_elenco(bea.elenco);
  auto seguente = elenco(contatto_di(bea, "bea"));
  ASSERT_TRUE(seguente) << error_text(seguente.error());
  EXPECT_EQ(*seguente, ids_di(bea));
}

TEST_F(ElenchiDeiPari, DispositiviSenzaSessioneNellOrdineDatoConIRipetuti) {
  const protocol::IdentityAddress pari{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  apri_sessione(pari, b);
  // b has a session and drops out; a has none and comes back as often as it was asked for: {a, b,
  // a} gives {a, a}.
  const std::vector<Uuid> chiesti{a, b, a};
  auto senza = devices_without_session(t.engine(), pari, chiesti);
  ASSERT_TRUE(senza);
  EXPECT_EQ(*senza, (std::vector<Uuid>{a, a}));
}

}  // namespace
}  // namespace qv::client
