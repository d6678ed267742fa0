/*
 * Checks what follows a delivery that could not be opened: the removal of a session that only ever
 * sent, the notice to the sender, the request to rebuild after a cleared conversation, and the
 * name given to the sender in the failed outcome. Most tests hand a chosen error straight to the
 * function under test, while the last one goes through a whole delivery. Time is a clock the tests
 * move by hand, and a test port records what would be sent. In the tables on the hourly limit and
 * on the rebuild request one client serves all the rows, so their order matters.
 */
#include "ricezione/non_aperte.hpp"

#include <gtest/gtest.h>

#include "../invio/porta_di_prova.hpp"
#include "prova_ricezione.hpp"
#include "ricezione/passo.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {
namespace {

using PK = protocol::ProtocolError::Kind;
using test::Ricevente;
using test::Scrivente;

// The parameter is a ProtocolError so that callers can pass a bare Kind or a CryptoError and let
// it convert.
ClientError protocollo(protocol::ProtocolError e) { return errore<Codice::protocollo>(e); }

constexpr std::uint64_t kMinuto = 60'000;

// A session of ours that sends and has never heard back, with its initial message gone.
struct SessioneMuta : ::testing::Test {
  // Stores a fresh session from us to `altro`, replacing whatever an earlier reset removed. Unless
  // `con_iniziale` is set the initial message is dropped first, since a session that still holds
  // it is not removed.
  void rimetti(bool con_iniziale = false) {
    Scrivente nostra(altro.bundle, std::nullopt, noi.io);
    if (!con_iniziale) nostra.sessione.iniziale.reset();
    noi.conserva(nostra.sessione, altro.io.id);
  }
  bool c_e() { return noi.sessione(altro.io).has_value(); }
  // Sets the clock from the fixture's start and not from its last value: a(10) followed by a(59)
  // stands at minute 59, not 69.
  void a(std::uint64_t minuti) { noi.orologio->ms = inizio + minuti * kMinuto; }

  Ricevente noi;
  Ricevente altro;
  // Must stay below `noi`: members are initialised in the order of declaration, and this one reads
  // the clock of `noi`.
  std::uint64_t inizio = noi.orologio->ms;
};

TEST_F(SessioneMuta, SiAzzeraAlPiuUnaVoltaAllOra) {
  struct Caso {
    std::uint64_t minuto;
    bool cancellata;
  };
  const ClientError senza_catena = protocollo(PK::NoReceivingChain);
  // The removal at minute 0 starts the hour, so 10 and 59 keep the session. At 61 the hour is over
  // and a removal starts the next one, which is why 62 keeps it again. The refused tries do not
  // prolong the wait: 61 comes only two minutes after 59.
  for (const Caso c : {Caso{0, true}, Caso{10, false}, Caso{59, false}, Caso{61, true}, Caso{62, false}}) {
    rimetti();
    a(c.minuto);
    reset_unopenable_session(noi.engine(), altro.io.indirizzo, altro.io.id, senza_catena);
    EXPECT_EQ(!c_e(), c.cancellata) << c.minuto;
  }
}

TEST_F(SessioneMuta, SoloPerLeFailureCheLaRiguardano) {
  struct Caso {
    ClientError failure;
    bool cancellata;
  };
  const Caso casi[] = {
      {protocollo(crypto::CryptoError::decryption_failed()), true},
      {protocollo(PK::MessageTooOld), false},
      {errore<Codice::rete>("giu"), false},
      {errore<Codice::handshake_non_confermato>(), false},
  };
  std::uint64_t minuto = 0;
  for (const auto& c : casi) {
    rimetti();
    // Two hours between rows keep the hourly limit out of the way, so a session that stays does so
    // because of the failure's kind alone.
    a(minuto += 120);
    reset_unopenable_session(noi.engine(), altro.io.indirizzo, altro.io.id, c.failure);
    EXPECT_EQ(!c_e(), c.cancellata) << error_text(c.failure);
  }
}

TEST_F(SessioneMuta, UnaSessioneConLInizialeResta) {
  rimetti(true);
  // The failure and the fresh clock are those that remove the session in the first row of the
  // hourly table; only the initial message differs.
  reset_unopenable_session(noi.engine(), altro.io.indirizzo, altro.io.id, protocollo(PK::NoReceivingChain));
  EXPECT_TRUE(c_e());
}

TEST_F(SessioneMuta, UnaSessioneCheHaRicevutoResta) {
  Scrivente bruno(noi.bundle);
  ASSERT_TRUE(noi.ricevi(bruno, bruno.scrivi("ciao")));
  auto risposta = noi.viva(bruno.io);
  ASSERT_TRUE(risposta);
  // Makes sure the stored session really has a receiving chain, the condition under test; without
  // it the last expectation could hold for another reason.
  ASSERT_TRUE(risposta->ratchet.recv_chain);
  reset_unopenable_session(noi.engine(), bruno.io.indirizzo, bruno.io.id, protocollo(PK::NoReceivingChain));
  EXPECT_TRUE(noi.sessione(bruno.io));
}

// The error code alone does not decide: PreKeyMismatch and MessageTooOld both arrive as
// `protocollo`, yet only the first calls for a notice, so the kind inside has to be looked at.
TEST(AvvisoDiNonAperto, SoloPerIFallimentiDellHandshake) {
  EXPECT_TRUE(calls_for_notice(errore<Codice::handshake_non_confermato>()));
  EXPECT_TRUE(calls_for_notice(errore<Codice::sessione_non_adottata>()));
  EXPECT_TRUE(calls_for_notice(protocollo(PK::PreKeyMismatch)));
  EXPECT_FALSE(calls_for_notice(protocollo(PK::MessageTooOld)));
  EXPECT_FALSE(calls_for_notice(errore<Codice::elenco_dispositivi>("x")));
}

// The notice reaches the sender by address, with the keys we know it by: those of the contact,
// else those its initial message carried.
TEST(AvvisoNonSiApre, GoesByAddressWithTheKeysTheSenderIsKnownBy) {
  for (const bool contatto : {false, true}) {
    Ricevente noi;
    auto porta = std::make_shared<test::PortaDiProva>();
    noi.engine().porta_di_invio = porta;
    Scrivente bruno(noi.bundle);
    // Copied before any contact exists: these are the keys expected when the initial message is
    // the only source.
    protocol::IdentityPublic attesa = bruno.sessione.iniziale->sender_identity;
    if (contatto) {
      protocol::Contact c;
      c.address = bruno.io.indirizzo;
      c.username = "bruno";
      // Filler keys that differ from those in the initial message, so that the final comparison
      // tells which of the two sources was used.
      c.identity.verifying.fill(5);
      c.identity.dh.fill(6);
      ASSERT_TRUE(store::put_contact(*noi.engine().store.lock(), c, 1));
      attesa = c.identity;
    }
    esecuzione::block_on(noi.client.runtime(),
                         send_could_not_open_notice(noi.engine(), *bruno.sessione.iniziale, bruno.io.id, 7));
    ASSERT_EQ(porta->destinatari.size(), 1U) << contatto;
    const auto& a = std::get<SendTarget::ByCheckedAddress>(porta->destinatari[0].value);
    EXPECT_EQ(a.address, bruno.io.indirizzo);
    EXPECT_EQ(a.identity, attesa) << contatto;
    EXPECT_EQ(porta->mandati[0].second, (protocol::MessageBody{protocol::MessageBody::NonSiApre{7}}));
  }
}

// A sealed sender whose messages cannot open since this device cleared the conversation.
struct Azzerata : ::testing::Test {
  Azzerata() {
    noi.engine().porta_di_invio = porta;
    contatto.address = bruno.indirizzo;
    contatto.username = "bruno";
    contatto.identity = bruno.pubblica();
    EXPECT_TRUE(store::put_contact(*noi.engine().store.lock(), contatto, 1));
  }
  // Nothing of ours writes the mark: a store of another build may hold one.
  void azzerata_da(std::uint64_t giorni) {
    auto store = noi.engine().store.lock();
    auto s = store->connection().prepare(
        "INSERT OR REPLACE INTO conversazioni_azzerate (peer_idx, quando_ms) VALUES (?1, ?2)");
    ASSERT_TRUE(s);
    // The mark is dated back from the test clock by whole days of 86,400,000 ms, so its age is
    // exact at the moment of the call.
    s->bind_all(store::peer_idx_of(*store, protocol::address_to_text(bruno.indirizzo)),
                static_cast<std::int64_t>(noi.orologio->ms - giorni * 86'400'000));
    ASSERT_TRUE(s->run());
  }
  bool chiede(const ClientError& failure) {
    return esecuzione::block_on(noi.client.runtime(),
                                ask_to_rebuild_cleared(noi.engine(), bruno.indirizzo, bruno.id, failure, 7));
  }
  bool ancora_azzerata() {
    // A read that fails also gives false here, the same as a mark that is gone.
    auto at = store::conversazione_azzerata_at(*noi.engine().store.lock(), bruno.indirizzo);
    return at && at->has_value();
  }

  Ricevente noi;
  std::shared_ptr<test::PortaDiProva> porta = std::make_shared<test::PortaDiProva>();
  test::Dispositivo bruno;
  protocol::Contact contatto;
};

// Rows run on one client and each adds its minutes to the clock left by the row before. The
// request that succeeds is followed by a try 14 minutes later, which is refused, and by one 16
// minutes after that, 30 from the last request, which goes out. The 16 minutes after the failed
// send let the next row succeed whether or not a failure counts towards the wait.
TEST_F(Azzerata, TheSenderIsAskedToRebuildOnceInAQuarterOfAnHourWithinThirtyDays) {
  const ClientError senza_catena = protocollo(PK::NoReceivingChain);
  struct Caso {
    const char* nome;
    std::optional<std::uint64_t> giorni;
    ClientError failure;
    std::uint64_t minuti_dopo;
    bool riesce;
    bool chiesto;
  };
  const Caso casi[] = {
      {"never cleared", std::nullopt, senza_catena, 0, true, false},
      {"cleared 31 days ago", 31, senza_catena, 0, true, false},
      {"another failure", 29, protocollo(crypto::CryptoError::decryption_failed()), 0, true, false},
      {"the send fails", 29, senza_catena, 0, false, false},
      {"cleared 29 days ago", 29, senza_catena, 16, true, true},
      {"again within 15 minutes", 29, senza_catena, 14, true, false},
      {"after 15 minutes", 29, senza_catena, 16, true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    noi.orologio->ms += c.minuti_dopo * 60'000;
    // Written after the clock has moved, so that the age is counted from this row's time; it also
    // puts back the mark that a successful request removed.
    if (c.giorni) azzerata_da(*c.giorni);
    porta->riesce = c.riesce;
    porta->mandati.clear();
    porta->destinatari.clear();
    EXPECT_EQ(chiede(c.failure), c.chiesto);
    if (c.chiesto) {
      ASSERT_EQ(porta->mandati.size(), 1U);
      EXPECT_EQ(porta->mandati[0].second, (protocol::MessageBody{protocol::MessageBody::NonSiApre{7}}));
      const auto& a = std::get<SendTarget::ByCheckedAddress>(porta->destinatari[0].value);
      EXPECT_EQ(a.identity, contatto.identity);
    }
    // The mark goes once the sender knows, and only then.
    EXPECT_EQ(ancora_azzerata(), c.giorni.has_value() && !c.chiesto);
  }
}

// A delivery that cannot open names its sender as the rest of the client shows it, never by the
// bare user name, which a nickname or a shown name stands in front of.
TEST(ConsegnaNonAperta, NamesTheSenderByTheNameShownForIt) {
  struct Caso {
    const char* nome;
    bool contatto;
    std::optional<std::string> nome_mostrato;
    std::optional<std::string> soprannome;
    std::optional<std::string> atteso;  // none: the placeholder of the address
  };
  // The user name "bruno" is not expected in any row: a contact that has nothing else gets the
  // same placeholder as a stranger. The nickname wins over the shown name and loses its outer
  // spaces, "  zio  " becoming "zio".
  const Caso casi[] = {
      {"not a contact", false, std::nullopt, std::nullopt, std::nullopt},
      {"a contact with its user name alone", true, std::nullopt, std::nullopt, std::nullopt},
      {"a shown name", true, "Bruno Rossi", std::nullopt, "Bruno Rossi"},
      {"a nickname before the shown name", true, "Bruno Rossi", "  zio  ", "zio"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new client for each row, so that a contact stored by one does not name the sender in the
    // next.
    Ricevente noi;
    Scrivente bruno(noi.bundle);
    if (c.contatto) {
      protocol::Contact contatto;
      contatto.address = bruno.io.indirizzo;
      contatto.username = "bruno";
      contatto.identity = bruno.io.pubblica();
      contatto.nome_mostrato = c.nome_mostrato;
      contatto.soprannome = c.soprannome;
      ASSERT_TRUE(store::put_contact(*noi.engine().store.lock(), contatto, 1));
    }
    // Without its initial message nothing here can open it.
    const protocol::ServerFrame::Deliver frame{"m1", bruno.io.indirizzo, bruno.io.id, std::nullopt,
                                               bruno.scrivi("ciao"), noi.orologio->ms};
    const auto esito = esecuzione::block_on(noi.client.runtime(), take_delivery(noi.engine(), frame));
    ASSERT_EQ(esito.tipo, EsitoDellaConsegna::Tipo::Fallita);
    // The address is reported in full whatever the label says, so the sender can still be
    // identified when only a placeholder is shown.
    EXPECT_EQ(esito.chi, protocol::address_to_text(bruno.io.indirizzo));
    EXPECT_EQ(esito.etichetta, c.atteso.value_or(protocol::placeholder_username_for_address(bruno.io.indirizzo)));
  }
}

}  // namespace
}  // namespace qv::client
