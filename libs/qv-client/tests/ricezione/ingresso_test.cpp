#include "ricezione/ingresso.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "prova_ricezione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {
namespace {

using test::Guasto;
using test::quanti;
using test::Ricevente;
using test::Scrivente;
using store::PrekeyKind;

struct Ingresso : ::testing::Test {
  Ricevente noi;
  Scrivente anna{noi.bundle};
};

TEST_F(Ingresso, UnPrimoMessaggioApreLaSessioneEScriveUnaRiga) {
  const auto busta = anna.scrivi("ciao");
  auto esito = noi.ricevi(anna, busta);
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
  EXPECT_TRUE(noi.vista(busta));
  EXPECT_FALSE(noi.prekey(PrekeyKind::OneTime, test::kUnaVolta));
  EXPECT_TRUE(noi.prekey(PrekeyKind::Signed, test::kFirmata));
  EXPECT_FALSE(noi.prekey(PrekeyKind::Kem, test::kKem));
  const auto eventi = noi.eventi();
  ASSERT_EQ(quanti<eventi::ContactAdded>(eventi), 1);
  for (const auto& e : eventi) {
    if (const auto* c = std::get_if<eventi::ContactAdded>(&e)) {
      EXPECT_EQ(c->peer, protocol::address_to_text(anna.io.indirizzo));
      EXPECT_FALSE(c->name_verified);
      EXPECT_FALSE(c->safety_number.empty());
    }
  }
}

// The processing that the client runs unless told otherwise writes the row and tells it.
TEST_F(Ingresso, LElaborazioneDelClientScriveLaRigaEDiceIlMessaggio) {
  stato_di(noi.engine().ricezione).elaborazione = one_to_one_processing();
  const auto busta = anna.scrivi("ciao");
  auto esito = noi.ricevi(anna, busta);
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
  EXPECT_TRUE(noi.vista(busta));
  const auto eventi = noi.eventi();
  ASSERT_EQ(quanti<eventi::MessageReceived>(eventi), 1);
  for (const auto& e : eventi) {
    if (const auto* m = std::get_if<eventi::MessageReceived>(&e)) {
      EXPECT_EQ(m->peer, protocol::address_to_text(anna.io.indirizzo));
      EXPECT_EQ(m->body, "ciao");
    }
  }

  // The same envelope again is known by its digest and written once.
  esito = noi.ricevi(anna, busta);
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
}

// What a delivery finds in the orphan queue as it commits is looked at after the commit.
TEST_F(Ingresso, GliOrfaniInCodaSiGuardanoDopoLaConsegna) {
  ASSERT_TRUE(store::orphan_queue_add(*noi.engine().store.lock(), std::vector<std::string>{"orfano"}));
  auto esito = noi.ricevi(anna, anna.scrivi("ciao"));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_TRUE(store::orphan_queue_read(*noi.engine().store.lock())->empty());
}

// A failure inside the write leaves the session where it was and the digest unrecorded, so that
// the next delivery of the same envelope opens.
TEST(IngressoGuasto, UnGuastoNellaScritturaTornaIndietroDelTutto) {
  for (const Guasto guasto : {Guasto::Decifrare, Guasto::DopoLeScritture}) {
    Ricevente noi;
    Scrivente bruno(noi.bundle);
    const auto prima = bruno.scrivi("uno");
    const auto seconda = bruno.scrivi("due");
    ASSERT_TRUE(noi.ricevi(bruno, prima));
    const auto sessione = noi.sessione(bruno.io);
    noi.elaborazione->guasto = guasto;
    EXPECT_FALSE(noi.ricevi(bruno, seconda, false)) << static_cast<int>(guasto);
    EXPECT_EQ(noi.sessione(bruno.io), sessione);
    EXPECT_FALSE(noi.vista(seconda));
    EXPECT_EQ(noi.righe(bruno.io.indirizzo), 1u);
    noi.elaborazione->guasto = Guasto::Nessuno;
    ASSERT_TRUE(noi.ricevi(bruno, seconda, false));
    EXPECT_EQ(noi.righe(bruno.io.indirizzo), 2u);
  }
}

// A first message's new session commits with its write: a failure there leaves no session, the
// prekeys it used, no contact, no mark of the envelope and no marker of a delivery half-way, so
// that the envelope the service hands again opens whole.
TEST(IngressoGuasto, UnGuastoNellaScritturaDelPrimoMessaggioNonLasciaNienteDellaSessione) {
  for (const Guasto guasto : {Guasto::Decifrare, Guasto::DopoLeScritture}) {
    SCOPED_TRACE(static_cast<int>(guasto));
    Ricevente noi;
    Scrivente anna(noi.bundle);
    const auto busta = anna.scrivi("ciao");
    const auto lasciato = [&] {
      auto store = noi.engine().store.lock();
      auto contatto = store::get_contact(*store, anna.io.indirizzo);
      auto segno = store::meta_get(*store, delivery_marker_key(anna.io.id));
      return std::pair{contatto && *contatto, !segno || *segno};
    };
    noi.elaborazione->guasto = guasto;
    EXPECT_FALSE(noi.ricevi(anna, busta));
    EXPECT_FALSE(noi.sessione(anna.io));
    EXPECT_TRUE(noi.prekey(PrekeyKind::OneTime, test::kUnaVolta));
    EXPECT_TRUE(noi.prekey(PrekeyKind::Kem, test::kKem));
    EXPECT_FALSE(noi.vista(busta));
    EXPECT_EQ(lasciato(), std::pair(false, false));
    EXPECT_EQ(quanti<eventi::ContactAdded>(noi.eventi()), 0);

    noi.elaborazione->guasto = Guasto::Nessuno;
    ASSERT_TRUE(noi.ricevi(anna, busta));
    EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
    EXPECT_TRUE(noi.sessione(anna.io));
    EXPECT_FALSE(noi.prekey(PrekeyKind::OneTime, test::kUnaVolta));
    EXPECT_EQ(lasciato(), std::pair(true, false));
    EXPECT_EQ(quanti<eventi::ContactAdded>(noi.eventi()), 1);
  }
}

// The new session's own transaction: a handshake that does not open the delivery gives back the
// prekeys it used and stores nothing.
TEST_F(Ingresso, UnHandshakeCheNonApreRestituisceLePrekey) {
  const auto buona = anna.scrivi("ciao");
  auto guasta = buona;
  guasta.payload.ciphertext.back() ^= 1;
  auto esito = noi.ricevi(anna, guasta);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::handshake_non_confermato);
  EXPECT_TRUE(noi.prekey(PrekeyKind::OneTime, test::kUnaVolta));
  EXPECT_TRUE(noi.prekey(PrekeyKind::Kem, test::kKem));
  EXPECT_FALSE(noi.sessione(anna.io));
  ASSERT_TRUE(noi.ricevi(anna, buona));
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
}

TEST_F(Ingresso, LaStessaBustaDueVolteSiScriveUnaVolta) {
  const auto busta = anna.scrivi("ciao");
  ASSERT_TRUE(noi.ricevi(anna, busta));
  (void)noi.eventi();
  // The service's resend carries other envelope fields: the digest looks at the ratchet message.
  auto rimandata = busta;
  rimandata.fallback_text = "altro";
  auto esito = noi.ricevi(anna, rimandata);
  ASSERT_TRUE(esito);
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
  EXPECT_EQ(quanti<eventi::CopiaGiaArrivata>(noi.eventi()), 1);
  EXPECT_EQ(noi.elaborazione->chiamate, 1);
}

TEST_F(Ingresso, DueConnessioniConLaStessaBustaNeScrivonoUna) {
  Scrivente bruno(noi.bundle);
  ASSERT_TRUE(noi.ricevi(bruno, bruno.scrivi("uno")));
  const auto busta = bruno.scrivi("due");
  auto& runtime = noi.client.runtime();
  auto una = [&] {
    return boost::asio::co_spawn(runtime.executor(),
                                 receive_delivery(noi.engine(), bruno.io.indirizzo, bruno.io.id, busta, std::nullopt,
                                                  noi.orologio->ms),
                                 boost::asio::use_future);
  };
  auto prima = una();
  auto seconda = una();
  EXPECT_TRUE(prima.get());
  EXPECT_TRUE(seconda.get());
  EXPECT_EQ(noi.righe(bruno.io.indirizzo), 2u);
}

TEST_F(Ingresso, UnaBustaCheNonSiApriraPiuLasciaUnaRigaSola) {
  const auto busta = anna.scrivi("ciao");
  ASSERT_TRUE(noi.ricevi(anna, busta));
  (void)noi.eventi();
  auto rifatta = [&](std::uint8_t n) {
    auto b = busta;
    b.payload.ciphertext.front() ^= n;
    return b;
  };
  ASSERT_TRUE(noi.ricevi(anna, rifatta(1)));
  EXPECT_EQ(quanti<eventi::MessaggioNonAperto>(noi.eventi()), 1);
  EXPECT_TRUE(noi.vista(rifatta(1)));
  ASSERT_TRUE(noi.ricevi(anna, rifatta(2)));
  EXPECT_EQ(quanti<eventi::NonApertoGiaDetto>(noi.eventi()), 1);
  ASSERT_TRUE(noi.ricevi(anna, rifatta(1)));
  EXPECT_EQ(quanti<eventi::CopiaGiaArrivata>(noi.eventi()), 1);
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 2u);
}

TEST_F(Ingresso, DaUnContattoBloccatoIlTroppoVecchioTace) {
  const auto busta = anna.scrivi("ciao");
  ASSERT_TRUE(noi.ricevi(anna, busta));
  {
    auto store = noi.engine().store.lock();
    auto contatto = **store::get_contact(*store, anna.io.indirizzo);
    contatto.blocked = true;
    ASSERT_TRUE(store::put_contact(*store, contatto, 1));
  }
  (void)noi.eventi();
  auto b = busta;
  b.payload.ciphertext.front() ^= 1;
  ASSERT_TRUE(noi.ricevi(anna, b));
  EXPECT_TRUE(noi.eventi().empty());
  EXPECT_FALSE(noi.vista(b));
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
}

TEST_F(Ingresso, SenzaInizialeESenzaSessioneNessunaCatena) {
  auto esito = noi.ricevi(anna, anna.scrivi("ciao"), false);
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_text(esito.error()), "nessuna catena di ricezione");
}

// What the peer of a direct stream is answered: an envelope taken and opened; one taken but not
// opened, which the service would bring to the same end (a copy already consumed here, a session
// that cannot be had); any other failure, which the peer sends through the service instead.
TEST(RispostaDiretta, PresaSoloQuelloCheIlServizioNonPorterebbeAltrove) {
  using protocol::ProtocolError;
  struct Caso {
    const char* nome;
    std::expected<void, ClientError> esito;
    bool presa;
    bool aperta;
  };
  const Caso casi[] = {
      {"aperta", {}, true, true},
      {"handshake non confermato", std::unexpected(errore<Codice::handshake_non_confermato>()), true, false},
      {"sessione non adottata", std::unexpected(errore<Codice::sessione_non_adottata>()), true, false},
      {"gia consumata", std::unexpected(client_error_from_protocol(ProtocolError(ProtocolError::Kind::MessageTooOld))),
       true, false},
      {"altro protocollo", std::unexpected(client_error_from_protocol(ProtocolError(ProtocolError::Kind::CorruptState))),
       false, false},
      {"rete", std::unexpected(errore<Codice::rete>("giu")), false, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const PresaDiretta risposta = direct_delivery_answer(c.esito);
    EXPECT_EQ(risposta.presa, c.presa);
    EXPECT_EQ(risposta.aperta, c.aperta);
    EXPECT_FALSE(risposta.protocollo);
  }
}

}  // namespace
}  // namespace qv::client
