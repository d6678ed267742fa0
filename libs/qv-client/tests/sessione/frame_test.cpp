/*
 * Feeds server frames to handle_server_frame and checks what comes out: the frames queued for the
 * service, the events for the user and the state the engine keeps. Most tests use a client on a
 * test clock with fake steps, whose esito decides how a delivery ended, so no message has to be
 * really encrypted. The invite tests put the engine's own steps in their place, and the tables
 * call single functions for waits, codes and texts. A mailbox has to be set as the sender before a
 * frame is handled if its answer is to be seen.
 */
#include "sessione/frame.hpp"

#include "sessione/stato_dell_area.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "prova_sessione.hpp"
#include "qv/client/chiavi.hpp"
#include "contatti/dettati.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "sessione/passi.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using protocol::ProtocolError;
using protocol::ServerFrame;
using PK = ProtocolError::Kind;
// One day in milliseconds, the unit of the waits and of the test clock.
constexpr std::uint64_t kGiorno = 86'400'000;

// Takes a bare Kind or a CryptoError as well, since both convert to ProtocolError at the call.
ClientError protocollo(ProtocolError e) { return errore<Codice::protocollo>(std::move(e)); }

TEST(LasciareUnaConsegna, TheWaitFollowsTheFailure) {
  struct Caso {
    std::string nome;
    ClientError errore;
    // Empty and zero are different answers: with zero the number of attempts alone decides, while
    // empty means the failure has no wait at all.
    std::optional<std::uint64_t> attesa;
  };
  const Caso casi[] = {
      {"elenco", errore<Codice::elenco_dispositivi>("x"), kGiorno},
      {"handshake", errore<Codice::handshake_non_confermato>(), kGiorno},
      {"non adottata", errore<Codice::sessione_non_adottata>(), kGiorno},
      {"catena", protocollo(PK::NoReceivingChain), 0},
      {"troppo vecchio", protocollo(PK::MessageTooOld), 0},
      {"decifratura", protocollo(crypto::CryptoError::decryption_failed()), 0},
      {"versione", protocollo(ProtocolError::unsupported_version(7)), std::nullopt},
      {"capacita", protocollo(PK::UnknownCapability), std::nullopt},
      {"rete", errore<Codice::rete>("giu"), std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(give_up_wait_ms(c.errore), c.attesa) << c.nome;
}

// Both conditions must hold: at least five attempts, and the whole wait gone by since the first.
// With a day's wait, nine attempts one millisecond short of the day are kept, while six at exactly
// a day are given up, so the limit itself counts as reached.
TEST(LasciareUnaConsegna, FiveAttemptsAndTheWaitSinceTheFirst) {
  struct Caso {
    std::uint64_t attesa;
    std::uint32_t tentativi;
    // Milliseconds since the first attempt; the loop subtracts them from ora to get the absolute
    // time that give_up_now takes.
    std::uint64_t dal_primo;
    bool lascia;
  };
  const Caso casi[] = {
      {0, 4, 0, false},          {0, 5, 0, true},
      {kGiorno, 5, 3'600'000, false}, {kGiorno, 9, kGiorno - 1, false},
      {kGiorno, 6, kGiorno, true},
  };
  // Ten days leave room to subtract up to one day without the unsigned value wrapping. The last
  // check puts the first attempt one millisecond ahead of ora, where a plain subtraction would
  // wrap to a huge number and pass for more than a day.
  const std::uint64_t ora = 10 * kGiorno;
  for (const auto& c : casi) {
    EXPECT_EQ(give_up_now(c.attesa, {c.tentativi, ora - c.dal_primo}, ora), c.lascia) << c.tentativi << " " << c.dal_primo;
  }
  // A clock that went back counts as no time passed.
  EXPECT_FALSE(give_up_now(kGiorno, {5, ora + 1}, ora));
}

struct ConClient : ::testing::Test {
  ConClient() : orologio(std::make_shared<test::OrologioDiProva>()), client(test::apri(test::config_di_prova(), servizi())) {}
  // The client and the fixture share one clock object, so a test that changes orologio->ms moves
  // the client's time too.
  ClientServices servizi() {
    ClientServices s;
    s.orologio = orologio;
    return s;
  }
  // Blocks until the frame is fully handled, so its effects can be checked on the next line. The
  // returned error is dropped; a test that needs it calls handle_server_frame itself.
  void gestisci(ServerFrame frame) {
    esecuzione::block_on(client.runtime(), handle_server_frame(test_engine(client), passi, std::move(frame)));
  }
  // Empties the queue: a second call returns only what was told after the first.
  std::vector<ClientEvent> eventi() { return drain_events(test_engine(client)); }

  // Must stay declared before client: members are initialised in this order, and servizi() reads
  // the clock while client is being built.
  std::shared_ptr<test::OrologioDiProva> orologio;
  Client client;
  // The esito set here is the outcome of every delivery that follows, until a test sets another.
  test::PassiFinti passi;
};

TEST_F(ConClient, TheCountIsKeptInTheStoreAndStartsAgainAfterAGiveUp) {
  const auto e = protocollo(PK::MessageTooOld);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(give_up_on_delivery(test_engine(client), "m1", e)) << i;
  EXPECT_TRUE(give_up_on_delivery(test_engine(client), "m1", e));
  // The give-up cleared the count, so this is a first attempt again and not a sixth.
  EXPECT_FALSE(give_up_on_delivery(test_engine(client), "m1", e));
  // A day's wait: five failures within an hour are not enough.
  const auto elenco = errore<Codice::elenco_dispositivi>("x");
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(give_up_on_delivery(test_engine(client), "m2", elenco)) << i;
  // The next call is the sixth attempt, exactly a day after the first, so both conditions are now
  // met.
  orologio->ms += kGiorno;
  EXPECT_TRUE(give_up_on_delivery(test_engine(client), "m2", elenco));
}

TEST_F(ConClient, NothingIsGivenUpWhileAMoveToANewPhoneIsUnderWay) {
  {
    // The lock lasts only for this block. give_up_on_delivery needs the store itself and could
    // block if the lock were still held.
    auto s = test_engine(client).store.lock();
    ASSERT_TRUE(store::meta_put(*s, "passaggio", as_bytes(std::string(R"({"stato":"in_consegna","dal_ms":1})"))));
  }
  // This failure has no wait, so the fifth call would normally give up; the stored record keeps it
  // and the sixth at false.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(give_up_on_delivery(test_engine(client), "m", protocollo(PK::MessageTooOld)));
}

TEST_F(ConClient, AFailedSealedDeliveryIsAcknowledgedOnlyUnderTheGiveUpRule) {
  // The mailbox takes the place of the connection: what the client sends is gathered in it, and
  // chiudi() hands it back.
  auto casella = std::make_shared<CasellaDellaSessione>();
  *test_engine(client).linea.sender.lock() = casella;
  passi.esito = {EsitoDellaConsegna::Tipo::Fallita, protocollo(PK::MessageTooOld)};
  // The id is the same each time, so the failures add up on one count. All five are told as
  // events, but only the last is acknowledged.
  for (int i = 0; i < 5; ++i) gestisci({ServerFrame::SealedDeliver{"sigillata-1", {}, 1, std::nullopt}});
  const auto frames = casella->chiudi();
  ASSERT_EQ(frames.size(), 1U) << "only the fifth failure is acknowledged";
  EXPECT_EQ(std::get<protocol::ClientFrame::Ack>(frames[0].value).message_id, "sigillata-1");
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 5U);
  // Attempts are counted from one, so the event at index 2 is the third attempt.
  const auto& terzo = std::get<eventi::Errore>(evs[2]);
  EXPECT_EQ(terzo.tentativo, 3U);
  EXPECT_EQ(terzo.errore.codice, "gia_consumato");
  EXPECT_TRUE(terzo.errore.testo.starts_with("consegna sigillata non apribile (tentativo 3): "));
}

// A group envelope that fails is the group layer's to hold back: nothing is said of it, and the
// service is told to drop it on its third failure, its group then remembered. A one-to-one
// failure beside it is told each time and waits for the give-up rule.
TEST_F(ConClient, AFailedGroupEnvelopeIsSilentUntilItIsDroppedOnItsThirdFailure) {
  const gruppi::GroupRef ref{"ab12cd34", 7};
  EsitoDellaConsegna di_gruppo{EsitoDellaConsegna::Tipo::Fallita,
                               errore<Codice::gruppo>("questo membro e stato tolto dal gruppo")};
  // The outcome carries the group with it, and the same ref is looked up in unreadable_groups
  // below.
  di_gruppo.gruppo = ref;
  const EsitoDellaConsegna uno_a_uno{EsitoDellaConsegna::Tipo::Fallita, protocollo(PK::MessageTooOld)};
  struct Caso {
    bool gruppo;
    std::uint32_t tentativo;
    bool lasciata;
  };
  // The two kinds alternate to show that each id has its own count. The third group failure is the
  // fifth delivery handled and is dropped; the third one-to-one failure comes right after it and
  // is still kept.
  const Caso casi[] = {
      {true, 1, false}, {false, 1, false}, {true, 2, false}, {false, 2, false}, {true, 3, true}, {false, 3, false},
  };
  for (const auto& c : casi) {
    const std::string id = c.gruppo ? "di-gruppo" : "uno-a-uno";
    // A new mailbox for each round, because chiudi() ends the last one and the check must see this
    // round's frames alone.
    auto casella = std::make_shared<CasellaDellaSessione>();
    *test_engine(client).linea.sender.lock() = casella;
    passi.esito = c.gruppo ? di_gruppo : uno_a_uno;
    gestisci({ServerFrame::SealedDeliver{id, {}, 1, std::nullopt}});
    const auto frames = casella->chiudi();
    ASSERT_EQ(frames.size(), c.lasciata ? 1U : 0U) << id << " " << c.tentativo;
    if (c.lasciata) {
      EXPECT_EQ(std::get<protocol::ClientFrame::Ack>(frames[0].value).message_id, id);
    }
    // An id stays here from its first failure until it is dropped: the group's is present after
    // attempts 1 and 2 and gone after 3.
    EXPECT_EQ(stato_di(test_engine(client).sessione).consegne_fallite.lock()->contains(id), !c.lasciata) << id << " " << c.tentativo;
    const auto evs = eventi();
    if (c.gruppo) {
      EXPECT_TRUE(evs.empty()) << c.tentativo;
      // The group is remembered at the moment of the drop and not before.
      EXPECT_EQ(test_engine(client).gruppi.unreadable_groups.lock()->contains(ref), c.lasciata) << c.tentativo;
    } else {
      ASSERT_EQ(evs.size(), 1U) << c.tentativo;
      EXPECT_EQ(std::get<eventi::Errore>(evs[0]).tentativo, c.tentativo);
    }
  }
}

// A sealed delivery that did not open gives no proof of who sent it. The failure is told, but the
// number of contacts stays the same and the event leaves the sender empty.
TEST_F(ConClient, AForgedSealedDeliveryNamingAClearedCounterpartChangesNothing) {
  // Locks the store for one count and lets go on return, so the frame can be handled between the
  // two calls.
  auto store_prima = [&] {
    auto s = test_engine(client).store.lock();
    return store::list_contacts(*s)->size();
  };
  const auto contatti = store_prima();
  passi.esito = {EsitoDellaConsegna::Tipo::Fallita, protocollo(PK::NoReceivingChain)};
  gestisci({ServerFrame::SealedDeliver{"falsa", {}, 1, std::nullopt}});
  EXPECT_EQ(store_prima(), contatti);
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 1U);
  const auto& e = std::get<eventi::Errore>(evs[0]);
  EXPECT_EQ(e.errore.codice, "nessuna_conversazione");
  EXPECT_FALSE(e.chi) << "a claimed sender is never named";
}

TEST_F(ConClient, DeliveriesLeftAloneAreNeitherAcknowledgedNorReported) {
  auto casella = std::make_shared<CasellaDellaSessione>();
  *test_engine(client).linea.sender.lock() = casella;
  // The default outcome carries no error, so there is nothing to tell. An acknowledgement is what
  // lets the service drop a message, so without one it stays there.
  passi.esito = {};
  gestisci({ServerFrame::Deliver{"m", {}, {}, std::nullopt, {}, 1}});
  EXPECT_TRUE(casella->chiudi().empty());
  EXPECT_TRUE(eventi().empty());
}

// The store could not write the delivery: not the delivery's fault, so it is neither
// acknowledged, nor counted, nor told as unopened; the caller holds it.
TEST_F(ConClient, ADeliveryTheStoreCouldNotWriteIsHeldForTheCaller) {
  auto casella = std::make_shared<CasellaDellaSessione>();
  *test_engine(client).linea.sender.lock() = casella;
  const ClientError pieno = client_error_from_store(store::StoreError::database(13, "database or disk is full"));
  passi.esito = {EsitoDellaConsegna::Tipo::Fallita, pieno};
  // Six rounds go past the five attempts of the give-up rule, so that a count moving by mistake
  // has the chance to show.
  for (int i = 0; i < 6; ++i) {
    // Called directly because gestisci drops the returned error, which is the very thing checked
    // here.
    auto held = esecuzione::block_on(client.runtime(), handle_server_frame(test_engine(client), passi,
                                                                          {ServerFrame::Deliver{"m", {}, {}, std::nullopt, {}, 1}}));
    ASSERT_TRUE(held);
    EXPECT_EQ(error_text(*held), error_text(pieno));
    held = esecuzione::block_on(client.runtime(), handle_server_frame(test_engine(client), passi,
                                                                     {ServerFrame::SealedDeliver{"s", {}, 1, std::nullopt}}));
    ASSERT_TRUE(held);
  }
  EXPECT_TRUE(casella->chiudi().empty());
  EXPECT_TRUE(eventi().empty());
  EXPECT_TRUE(stato_di(test_engine(client).sessione).consegne_fallite.lock()->empty());
}

// A full database, a failed I/O and the client's own disco_pieno are waited out. A store that
// cannot be opened, a value that cannot be read back and a corrupt state are not, though they
// concern storage too.
TEST(ErroriDelMagazzino, OnlyAFailureToWriteIsWaitedOut) {
  const struct {
    ClientError errore;
    bool si_aspetta;
  } casi[] = {
      {client_error_from_store(store::StoreError::database(13, "database or disk is full")), true},
      {client_error_from_store(store::StoreError::io("scrittura non riuscita")), true},
      {errore<Codice::disco_pieno>(), true},
      {client_error_from_store(store::StoreError::cannot_open()), false},
      {client_error_from_store(store::StoreError::serialization("campo mancante")), false},
      {errore<Codice::protocollo>(ProtocolError(PK::CorruptState)), false},
  };
  for (const auto& c : casi) EXPECT_EQ(is_store_write_failure(c.errore), c.si_aspetta) << error_text(c.errore);
}

// The two kinds of delivery differ only when opening failed: a plain one still runs the upkeep, a
// sealed one does not. One that is left alone never runs it.
TEST_F(ConClient, DeliveriesTakenInRunThePrekeyUpkeep) {
  using T = EsitoDellaConsegna::Tipo;
  struct Caso {
    bool sigillata;
    T tipo;
    int upkeep;
  };
  for (const auto& c : {Caso{false, T::Aperta, 1}, Caso{false, T::Fallita, 1}, Caso{false, T::Lasciata, 0},
                        Caso{true, T::Aperta, 1}, Caso{true, T::Fallita, 0}, Caso{true, T::Lasciata, 0}}) {
    // The six cases share one fixture, so the counter starts from zero for each.
    passi.dopo_le_consegne = 0;
    passi.esito = {c.tipo, c.tipo == T::Fallita ? std::optional(errore<Codice::rete>("giu")) : std::nullopt};
    if (c.sigillata) gestisci({ServerFrame::SealedDeliver{"s", {}, 1, std::nullopt}});
    else gestisci({ServerFrame::Deliver{"m", {}, {}, std::nullopt, {}, 1}});
    EXPECT_EQ(passi.dopo_le_consegne, c.upkeep) << c.sigillata << " " << static_cast<int>(c.tipo);
  }
}

TEST_F(ConClient, ARevokedRefusalTriesSealedSendingForEveryoneAgain) {
  stato_di(test_engine(client).chiavi).refused_access_keys.lock()->insert("qualcuno");
  // The contrast case: a refusal for another reason leaves the set as it was.
  gestisci({ServerFrame::Rifiutato{"c1", "casella_piena"}});
  EXPECT_EQ(stato_di(test_engine(client).chiavi).refused_access_keys.lock()->size(), 1u);
  // The refusal gives the id of a send and not a counterpart, so the whole set is emptied, even
  // though the entry was put there for someone else.
  gestisci({ServerFrame::Rifiutato{"c2", "dispositivo_revocato"}});
  EXPECT_TRUE(stato_di(test_engine(client).chiavi).refused_access_keys.lock()->empty());
}

TEST_F(ConClient, OnlyDeliveriesAfterTheBacklogSampleTheClock) {
  const std::uint64_t ora = orologio->ms;
  // Sampling this frame would give an offset of 9'000, mistaking the time spent in the queue for a
  // difference between the clocks.
  gestisci({ServerFrame::Deliver{"in-coda", {}, {}, std::nullopt, {}, ora - 9'000}});
  EXPECT_EQ(clock_offset(test_engine(client)), 0) << "a frame of the backlog waited at the service";
  // From this frame on, deliveries count as fresh and their times may be compared with the local
  // clock.
  gestisci({ServerFrame::BacklogDone{}});
  gestisci({ServerFrame::Deliver{"dopo", {}, {}, std::nullopt, {}, ora - 4'000}});
  // The offset is the local time less the service's: ora - (ora - 4'000) = 4'000, positive when
  // the local clock is ahead.
  EXPECT_EQ(clock_offset(test_engine(client)), 4'000);
  gestisci({ServerFrame::SealedDeliver{"sigillata", {}, ora - 3'000, std::nullopt}});
  // Sealed deliveries are sampled as well, and the new value of 3'000 takes the place of 4'000.
  EXPECT_EQ(clock_offset(test_engine(client)), 3'000);
}

// Each of the six frames gives one event, in the order of arrival, so the indexes below follow the
// calls.
TEST_F(ConClient, AnswersToSendsAndServiceNotices) {
  gestisci({ServerFrame::Accepted{"c1", "m"}});
  gestisci({ServerFrame::Rifiutato{"c2", "destinatario_sospeso"}});
  gestisci({ServerFrame::Rifiutato{"c3", "casella_piena"}});
  gestisci({ServerFrame::Error{"fermo", std::string("account_sospeso")}});
  gestisci({ServerFrame::Error{"altro", std::nullopt}});
  gestisci({ServerFrame::RientroInAttesa{99, std::nullopt}});
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 6U);
  EXPECT_EQ(std::get<eventi::MessageAccepted>(evs[0]).client_id, "c1");
  const auto& sospeso = std::get<eventi::MessageRejected>(evs[1]);
  EXPECT_EQ(sospeso.codice, "destinatario_sospeso");
  EXPECT_EQ(sospeso.detail, "questo account e sospeso: il messaggio non gli arriva");
  // A refusal with no sentence of its own passes the service's code on as the detail and leaves
  // codice empty, unlike destinatario_sospeso above, which has both.
  const auto& piena = std::get<eventi::MessageRejected>(evs[2]);
  EXPECT_EQ(piena.detail, "casella_piena");
  EXPECT_FALSE(piena.codice);
  EXPECT_EQ(std::get<eventi::Errore>(evs[3]).errore.codice, "account_sospeso");
  // The suspension is also kept in the engine, where it outlasts the event that told of it.
  EXPECT_TRUE(test_engine(client).sospensione.lock()->sospeso);
  // With no code, the service's own message is put after a general sentence.
  EXPECT_EQ(std::get<eventi::Errore>(evs[4]).errore.testo, "il server ha rifiutato una richiesta: altro");
  EXPECT_EQ(std::get<eventi::RientroInAttesa>(evs[5]).fino_ms, 99U);
}

// The invite frames handled with the engine's own steps.
struct ConIPassiDegliInviti : ConClient {
  // Works as gestisci does, but with the engine's steps instead of the fake ones, so invites and
  // dictations are really looked up.
  void gestisci_col_motore(ServerFrame frame) {
    esecuzione::block_on(client.runtime(), handle_server_frame(test_engine(client), *motore, std::move(frame)));
  }
  // Reads the clock the engine uses, so the times given to offers and codes agree with those it
  // checks them against.
  std::uint64_t ora() { return test_engine(client).orologio->unix_ms(); }
  // The point the session sends back for the service's request to evaluate one.
  std::optional<std::string> valuta(std::string id, std::string punto) {
    auto casella = std::make_shared<CasellaDellaSessione>();
    *test_engine(client).linea.sender.lock() = casella;
    gestisci_col_motore({ServerFrame::ValutaCodice{"r", std::move(id), std::move(punto)}});
    const auto frames = casella->chiudi();
    // A refused evaluation is answered too, with an empty punto, so one frame is expected in
    // either case.
    EXPECT_EQ(frames.size(), 1U);
    // EXPECT_EQ does not leave the function, and an ASSERT cannot be used in one that returns a
    // value; this check keeps frames[0] from being read when there is none.
    if (frames.size() != 1) return std::nullopt;
    return std::get<protocol::ClientFrame::CodiceValutato>(frames[0].value).punto;
  }
  std::shared_ptr<PassiDellaSessione> motore = session_steps();
};

TEST_F(ConIPassiDegliInviti, AUsedInviteMarksTheShownCodeAndEndsItsDictation) {
  ASSERT_TRUE(save_codice_mostrato(*test_engine(client).store.lock(), {"d", "k", 0, ora() + 1'000'000, false, {}}));
  auto& offerte = stato_di(test_engine(client).contatti).offerte_dettate;
  ASSERT_TRUE(new_dictation(offerte, "d", "invito", ora()));
  // The same invite is used twice. Both uses are told, but the last field of the event is true
  // only for the first.
  gestisci_col_motore({ServerFrame::InvitoUsato{"d", 1}});
  gestisci_col_motore({ServerFrame::InvitoUsato{"d", 2}});
  const auto evs = eventi();
  ASSERT_EQ(evs.size(), 2U);
  EXPECT_EQ(std::get<eventi::InvitoUsato>(evs[0]), (eventi::InvitoUsato{"d", 1, true}));
  EXPECT_EQ(std::get<eventi::InvitoUsato>(evs[1]), (eventi::InvitoUsato{"d", 2, false}));
  EXPECT_TRUE((*load_codice_mostrato(*test_engine(client).store.lock()))->usato);
  // The test clock has not moved since the dictation began, so it was the use that ended it and
  // not its expiry.
  EXPECT_EQ(offerte.current_dictation(ora(), 0), std::nullopt);
}

TEST_F(ConIPassiDegliInviti, TheDictatedPointIsEvaluatedByThePendingOfferAlone) {
  auto& offerte = stato_di(test_engine(client).contatti).offerte_dettate;
  const auto dettato = new_dictation(offerte, "d", "invito", ora());
  ASSERT_TRUE(dettato);
  // The point comes from the dictated digits and travels as hexadecimal text.
  const auto punto = to_hex(dictated_point(dettato->cifre));
  const auto valutato = valuta(dettato->id, punto);
  ASSERT_TRUE(valutato);
  // Checks only the form of the answer, 32 bytes in hexadecimal, and not its value.
  EXPECT_EQ(from_hex_fixed<32>(*valutato).has_value(), true);
  // A single evaluation has already used up one of the attempts.
  EXPECT_EQ(offerte.dictation_attempts_left(ora()), kTentativiDettato - 1);
  // An id other than the pending one, and a point of one byte instead of 32, are both answered
  // with no point.
  EXPECT_EQ(valuta("altro", punto), std::nullopt);
  EXPECT_EQ(valuta(dettato->id, "12"), std::nullopt);
}

TEST(MotiviNonAperti, CodesAndDetailsByFailure) {
  struct Caso {
    ClientError errore;
    // Decides between the two codes for a missing receiving chain: azzerata_riparata when true,
    // nessuna_conversazione when false.
    bool riparata;
    // Does the same for a failed decryption: disallineata_con_chiavi when true,
    // disallineata_senza_chiavi when false.
    bool ripara;
    std::string codice;
    // The values that go into the text, kept apart from it. For a version that is too new they are
    // the envelope's and the one this client reads, 7 and 2, which the last check finds again in
    // the sentence as v7 and v2.
    std::vector<std::string> dettagli;
  };
  const Caso casi[] = {
      {protocollo(PK::PreKeyMismatch), false, false, "primo_non_aperto", {}},
      {errore<Codice::handshake_non_confermato>(), false, false, "primo_non_aperto", {}},
      {protocollo(PK::NoReceivingChain), true, false, "azzerata_riparata", {}},
      {protocollo(PK::NoReceivingChain), false, false, "nessuna_conversazione", {}},
      {protocollo(PK::MessageTooOld), false, false, "gia_consumato", {}},
      {protocollo(ProtocolError::unsupported_version(7)), false, false, "busta_troppo_nuova", {"7", "2"}},
      {protocollo(crypto::CryptoError::decryption_failed()), false, true, "disallineata_con_chiavi", {}},
      {protocollo(crypto::CryptoError::decryption_failed()), false, false, "disallineata_senza_chiavi", {}},
      {errore<Codice::sessione_non_adottata>(), false, false, "corsa_all_handshake", {}},
      {errore<Codice::rete>("giu"), false, false, "non_decifrabile",
       {"non si raggiunge il server: controlla la connessione. (giu)"}},
  };
  for (const auto& c : casi) {
    const auto m = unopened_reason_text(c.errore, c.riparata, c.ripara);
    EXPECT_EQ(m.codice, c.codice);
    EXPECT_EQ(m.dettagli, c.dettagli) << c.codice;
  }
  EXPECT_EQ(unopened_reason_text(protocollo(ProtocolError::unsupported_version(7)), false, false).testo,
            "un messaggio scritto con una versione più recente dell'app (busta v7, questa ne legge v2): aggiorna per leggerlo");
}

// A known code keeps its name as the client's error code. An unknown one and a missing one both
// become server_sul_filo, so a code added by the service still gives a usable error.
TEST(ErroriDelServizio, KnownCodesHaveTheirOwnError) {
  const std::pair<std::optional<std::string>, std::string_view> casi[] = {
      {"casella_piena", "casella_piena"},
      {"account_sospeso", "account_sospeso"},
      {"dispositivo_revocato", "dispositivo_revocato"},
      {"destinatario_sospeso", "destinatario_sospeso"},
      {"dispositivo_superato", "dispositivo_superato"},
      {"altro", "server_sul_filo"},
      {std::nullopt, "server_sul_filo"},
  };
  for (const auto& [codice, atteso] : casi) EXPECT_EQ(error_code(client_error_from_service("m", codice)), atteso);
}

}  // namespace
}  // namespace qv::client
