/*
 * Drives a first message from a sender the client does not know through receive_delivery and
 * checks what it leaves: a contact with its event, or a refusal with neither contact nor session.
 * servi sets what the service answers about anna, a Scrivente then opens her session on our
 * bundle, and verifica compares events, contact and error text with the case. The table runs
 * twice, with the test processing and with the real one over a stored session of ours; a last test
 * revokes a device between two messages.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../chiavi/prova_chiavi.hpp"
#include "prova_ricezione.hpp"
#include "qv/client/chiavi.hpp"
#include "ricezione/mittente.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {
namespace {

using test::Dispositivo;
using test::Scrivente;

// What the service knows of the sender before its first message arrives.
enum class CosaServe : std::uint8_t { Niente, Account, ElencoDiUnAltro, DispositivoRevocato };

struct CasoDiMittente {
  // Becomes the suffix of the gtest name, so it has to be unique in the table and free of spaces
  // and punctuation.
  std::string nome;
  // The name the sender claims in its session; nullopt when it claims none. It is shown only if it
  // can be proved, see the «bruno» case.
  std::optional<std::string> dichiarato;
  CosaServe servito;
  bool accettato;
  // The name shown, or held by the refusal's «»; empty: the placeholder.
  std::string mostrato;
  bool verificato;
  int kt_failure;
  // "{}" stands for the name.
  std::string problema;
};

struct NuovoMittente : ::testing::TestWithParam<CasoDiMittente> {
  // The members are built by now, so the engine gets the test processing before a delivery can
  // run, and bundle holds prekeys whose secrets are in this engine's store.
  NuovoMittente() {
    stato_di(t.engine().ricezione).elaborazione = elaborazione;
    bundle = test::prepara(t.engine(), noi);
  }

  void servi(CosaServe servito) {
    // Nothing is registered, so the registry answers that it has no entry for anna's address.
    if (servito == CosaServe::Niente) return;
    servizio::prova::AccountDiProva account("anna");
    account.indirizzo = anna.indirizzo;
    account.dispositivi = {{anna.id, anna.chiavi.signing_seed, anna.pubblica()}};
    account.firma_elenco(1);
    // Replaces the list just signed, before registra hands the account over. Anna's own key signs
    // it, so the signature holds and the refusal can come only from the revocation, the 1500 that
    // is nullopt in a live entry.
    if (servito == CosaServe::DispositivoRevocato) {
      account.elenco = protocol::sign_device_list(
          anna.indirizzo, 2, {{anna.id, anna.pubblica(), "revocato", 1000, 1500, 0, 0}}, 3000, anna.chiavi.signing_seed);
    }
    account.registra(t.servizio.stato());
    // Has to follow registra, as it overrides the list already served. The entry keeps anna's
    // address and device id but carries another device's keys and signature, so it contradicts the
    // account key registered for her.
    if (servito == CosaServe::ElencoDiUnAltro) {
      auto altra = servizio::prova::nuovo_dispositivo();
      t.servizio.stato().imponi_elenco(protocol::sign_device_list(
          anna.indirizzo, 2, {{anna.id, altra.identita, "altro", 1000, std::nullopt, 0, 0}}, 3000, altra.firma));
    }
  }

  // What the first message from anna left, against what the case expects.
  void verifica(const CasoDiMittente& c, const std::expected<void, ClientError>& esito) {
    const auto eventi = drain_events(t.engine());
    EXPECT_EQ(test::quanti<eventi::KtFailure>(eventi), c.kt_failure);
    const std::string mostrato = c.mostrato.empty() ? protocol::placeholder_username_for_address(anna.indirizzo) : c.mostrato;
    const auto numero = contact_safety_number(t.engine(), anna.indirizzo);
    auto store = t.engine().store.lock();
    auto contatto = *store::get_contact(*store, anna.indirizzo);
    // A refusal must leave no trace. In the test that stores a session of ours beforehand, this
    // also requires that session to be gone, not merely that no new one was written.
    if (!c.accettato) {
      ASSERT_FALSE(esito);
      EXPECT_EQ(error_text(esito.error()),
                "elenco dei dispositivi non attendibile: " + fmt::format(fmt::runtime(c.problema), mostrato));
      EXPECT_FALSE(contatto);
      EXPECT_FALSE(*store::session_get(*store, anna.indirizzo, anna.id));
      return;
    }
    ASSERT_TRUE(esito) << error_text(esito.error());
    ASSERT_TRUE(contatto);
    EXPECT_EQ(contatto->username, mostrato);
    // Exactly one event, so the loop below is sure to meet it and its checks cannot be skipped
    // silently.
    ASSERT_EQ(test::quanti<eventi::ContactAdded>(eventi), 1);
    for (const auto& e : eventi) {
      if (const auto* a = std::get_if<eventi::ContactAdded>(&e)) {
        EXPECT_EQ(a->name, mostrato);
        EXPECT_EQ(a->name_verified, c.verificato);
        // The number of the stored contact, as the safety number entry shows it.
        ASSERT_TRUE(numero);
        EXPECT_EQ(a->safety_number, *numero);
      }
    }
  }

  test::ClientColServizio t;
  std::shared_ptr<test::ElaborazioneDiProva> elaborazione = std::make_shared<test::ElaborazioneDiProva>();
  Dispositivo noi;
  Dispositivo anna;
  protocol::PreKeyBundle bundle;
};

TEST_P(NuovoMittente, NomeDispositivoEContatto) {
  const auto& c = GetParam();
  servi(c.servito);
  Scrivente da(bundle, c.dichiarato, anna);
  auto esito = t.corri(receive_delivery(t.engine(), anna.indirizzo, anna.id, da.scrivi("ciao"), da.sessione.iniziale,
                                        t.orologio->ms));
  verifica(c, esito);
}

// Ours to anna opened at the same moment as hers, with the greater id: it is the one kept, and
// her first message still goes through every check of a new sender.
TEST_P(NuovoMittente, DopoLaNostraSessioneTenuta) {
  const auto& c = GetParam();
  servi(c.servito);
  // Takes the place of the test processing set by the constructor, because choosing between two
  // sessions with the same device is the work of the real one.
  stato_di(t.engine().ricezione).elaborazione = one_to_one_processing();
  // A second client, there to hold anna's prekeys so that a session from us to her can be opened.
  Client suo = test::apri(test::config_di_prova());
  Scrivente nostra(test::prepara(test_engine(suo), anna), std::nullopt, noi);
  std::optional<Scrivente> da;
  // Each round opens a fresh session with a new id, until hers is not the greater. With ours at 5,
  // a 7 is thrown away and a 3 ends the loop.
  do {
    da.emplace(bundle, c.dichiarato, anna);
  } while (protocol::session_id_from_root(da->sessione) > protocol::session_id_from_root(nostra.sessione));
  {
    const auto stored = protocol::session_to_stored_form(nostra.sessione, 1);
    // Stored under anna's address and device id, the same key her delivery looks up, so the two
    // sessions collide there.
    ASSERT_TRUE(store::session_put(*t.engine().store.lock(), anna.indirizzo, anna.id, ByteView(stored), 1));
  }
  auto esito = t.corri(receive_delivery(t.engine(), anna.indirizzo, anna.id, da->scrivi("ciao"), da->sessione.iniziale,
                                        t.orologio->ms));
  verifica(c, esito);
  // After a refusal verifica has already found the session missing, so there is nothing left to
  // compare.
  if (!esito) return;
  auto store = t.engine().store.lock();
  auto tenuta = protocol::session_snapshot_from_stored(ByteView(**store::session_get(*store, anna.indirizzo, anna.id)));
  ASSERT_TRUE(tenuta);
  // Had her session replaced ours, the stored id would be the smaller one from the loop.
  EXPECT_EQ(protocol::session_id_from_root(*protocol::session_from_stored(*tenuta)),
            protocol::session_id_from_root(nostra.sessione));
}

// Six cases, each run by both TEST_P bodies. «Anna» is shown as «anna» and verified, while
// «bruno», which the registry does not back, falls back to the placeholder. A refused list also
// gives the placeholder although «anna» was claimed, whereas the revoked device is refused under
// the proved name.
INSTANTIATE_TEST_SUITE_P(
    Casi, NuovoMittente,
    ::testing::Values(
        CasoDiMittente{"SenzaNome", std::nullopt, CosaServe::Account, true, "", false, 0, ""},
        CasoDiMittente{"NomeSenzaStoria", "bruno", CosaServe::Account, true, "", false, 0, ""},
        CasoDiMittente{"NomeProvato", "Anna", CosaServe::Account, true, "anna", true, 0, ""},
        CasoDiMittente{"SconosciutoAlRegistro", std::nullopt, CosaServe::Niente, false, "", false, 0,
             "la chiave d'account di «{}» non si prova nel registro: il registro dice di non avere nessuna voce per chi "
             "ha scritto"},
        CasoDiMittente{"ElencoDiUnAltraChiave", "anna", CosaServe::ElencoDiUnAltro, false, "", false, 1,
             "l'elenco dei dispositivi servito per «{}» non lo firma la sua chiave d'account"},
        CasoDiMittente{"DispositivoRevocato", "anna", CosaServe::DispositivoRevocato, false, "anna", false, 0,
             "«{}» ha scritto da un dispositivo revocato"}),
    [](const ::testing::TestParamInfo<CasoDiMittente>& p) { return p.param.nome; });

using ElencoDalServizio = NuovoMittente;

// The sender check asks the service for the list: a revocation only the service knows of stops
// the next message and its session.
TEST_F(ElencoDalServizio, UnaRevocaServitaFermaIlMessaggioSeguente) {
  // TEST_F gives this test no parameter, so GetParam cannot be used here and the case is set by
  // hand.
  servi(CosaServe::Account);
  Scrivente da(bundle, "anna", anna);
  ASSERT_TRUE(t.corri(receive_delivery(t.engine(), anna.indirizzo, anna.id, da.scrivi("uno"), da.sessione.iniziale,
                                       t.orologio->ms)));
  // From here the service alone knows of the revocation; the client accepted the first message
  // under the earlier list.
  t.servizio.stato().imponi_elenco(protocol::sign_device_list(
      anna.indirizzo, 2, {{anna.id, anna.pubblica(), "revocato", 1000, 1500, 0, 0}}, 3000, anna.chiavi.signing_seed));
  // No initial message this time: the session stored by the first delivery is the one to be used,
  // so the sender is no longer new and the refusal has its own wording.
  auto esito = t.corri(receive_delivery(t.engine(), anna.indirizzo, anna.id, da.scrivi("due"), std::nullopt,
                                        t.orologio->ms));
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_text(esito.error()),
            "elenco dei dispositivi non attendibile: un messaggio da un dispositivo revocato: non e stato scritto");
  auto store = t.engine().store.lock();
  EXPECT_FALSE(*store::session_get(*store, anna.indirizzo, anna.id));
}

}  // namespace
}  // namespace qv::client
