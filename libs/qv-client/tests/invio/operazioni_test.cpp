/*
 * Runs the conversation operations on an engine with a store and checks what they leave in the
 * store, which events they raise and what the peer receives. The fixture writes rows directly in
 * the state a case needs, so no send has to run first; corri then runs the operation, and letto
 * and corpi_di show the result on each side. Tests that expect a delivery call connetti first. The
 * settings tests put a PortaDiProva in place of the engine's send port, so that a send can be made
 * to fail.
 */
#include "qv/client/invio/operazioni.hpp"

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "porta_di_prova.hpp"
#include "prova_invio.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
// Compared whole with the error's only field, so it must match the operation's text to the letter.
constexpr std::string_view kNonNostro = "quel messaggio non e in cronologia, o non e' nostro";

// Helpers shared by the tests below: riga writes rows, letto and uid_di read them back, corpi_di
// and arriva look at the peer's side. By default a row is outgoing and already sent, so a test
// names a state only when it needs another one.
struct Operazioni : InvioColServizio {
  // A row holding exactly this record; a queued one also waits with no copy out.
  std::int64_t riga(PariDiProva& p, protocol::SealedMessage m, std::string_view state = "inviato",
                    bool outgoing = true) {
    // Overwrites whatever peer the record had, so a message built once can be stored for a
    // different peer.
    m.peer = protocol::address_to_text(p.indirizzo());
    // Only an empty uid is replaced, which lets a test choose its own; rows from testo without one
    // get distinct random uids.
    if (m.uid.empty()) m.uid = Uuid::random().text();
    auto st = engine().store.lock();
    const auto id = store::test::insert_sealed_message(*st, m.peer, m, outgoing, state,
                                                       static_cast<std::int64_t>(orologio->unix_ms()));
    if (state == store::kInCoda) {
      EXPECT_TRUE(store::senza_frame_add(*st, 0, id));
    }
    return id;
  }
  protocol::SealedMessage testo(std::string body, std::string uid = {}) {
    protocol::SealedMessage m;
    m.body = std::move(body);
    m.uid = std::move(uid);
    return m;
  }
  protocol::SealedMessage letto(std::int64_t id) {
    // The result is nested: the outer value tells whether the read worked, the inner one whether
    // the row exists. If either is missing the test is marked failed and an empty message comes
    // back, so the caller can go on without touching an absent row.
    auto row = store::get_message(*engine().store.lock(), id);
    EXPECT_TRUE(row && *row);
    return row && *row ? (*row)->message : protocol::SealedMessage{};
  }
  std::string uid_di(std::int64_t id) { return letto(id).uid; }

  // Collects pending deliveries first, then picks the bodies of type T from all the peer has
  // opened. Results add up over a test and there is no waiting, so callers compare with an earlier
  // count or poll through aspetta.
  template <class T>
  std::vector<T> corpi_di(PariDiProva& p) {
    raccogli_consegne(p);
    std::vector<T> out;
    for (const auto& m : p.aperti) {
      if (const auto* x = std::get_if<T>(&m.body.value)) out.push_back(*x);
    }
    return out;
  }
  // Gathers the deliveries again on each try until one body equals atteso. An equal body from
  // earlier in the test also matches, so use a value not yet sent when a new delivery has to be
  // proved.
  template <class T>
  bool arriva(PariDiProva& p, const T& atteso) {
    return aspetta([&] {
      auto corpi = corpi_di<T>(p);
      return std::find(corpi.begin(), corpi.end(), atteso) != corpi.end();
    });
  }
  std::int64_t in_uscita() { return *store::outbox_count(*engine().store.lock()); }
};

TEST_F(Operazioni, AnEditIsRefusedForWhatIsNotOursToChange) {
  auto& p = pari("bea", 1);
  auto con_allegato = testo("foto");
  con_allegato.attachment = store::test::allegato(std::string(32, 'a'));
  // Ordered checks show in the expected codes. The first case has both a blank text and an unknown
  // contact, and must report the text; the third has a good text, and so gets as far as the
  // contact. Messages are built by functions so that each case can adjust its own record.
  const struct {
    const char* name;
    std::function<protocol::SealedMessage()> messaggio;
    bool outgoing;
    std::string username;
    std::string nuovo;
    Codice codice;
  } cases[] = {
      {"only blanks, before any lookup", [&] { return testo("ciao"); }, true, "nessuno", " \t\u00a0", Codice::messaggio_vuoto},
      {"a photo edited to blanks", [&] { return con_allegato; }, true, "bea", "  ", Codice::messaggio_vuoto},
      {"no such contact", [&] { return testo("ciao"); }, true, "nessuno", "nuovo", Codice::contatto_sconosciuto},
      {"the peer's message", [&] { return testo("ciao"); }, false, "bea", "nuovo", Codice::backup},
      {"deleted",
       [&] {
         // A row deleted earlier has lost its text, so the record is built with an empty body.
         auto m = testo("");
         m.deleted = true;
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"view once",
       [&] {
         // The lambda captures by reference but copies here, so the a_vista mark does not spread
         // to the next case.
         auto m = con_allegato;
         m.a_vista = store::test::a_vista(1, 1, true);
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"timed",
       [&] {
         auto m = con_allegato;
         m.a_tempo = protocol::ATempo{};
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"a call row",
       [&] {
         auto m = testo("chiamata");
         m.speciale = store::test::fine_chiamata("c1");
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prima = c.messaggio();
    const auto id = riga(p, prima, "inviato", c.outgoing);
    // Read after insertion because riga has set the peer and the uid; prima would differ from the
    // stored row even with no edit.
    const auto salvato = letto(id);
    auto esito = corri(edit_message(engine(), c.username, salvato.uid, c.nuovo));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), c.codice) << error_text(esito.error());
    // The code alone cannot tell these refusals from another failure that reports backup, hence
    // the check on the text.
    if (c.codice == Codice::backup) {
      EXPECT_EQ(esito.error().campi(), std::vector<Campo>{std::string(kNonNostro)});
    }
    EXPECT_EQ(letto(id), salvato);
  }
  // The contact is known here and only the uid is wrong, which gives the same code as a message
  // that is not ours.
  auto altro = corri(edit_message(engine(), "bea", "uid-che-non-esiste", "nuovo"));
  ASSERT_FALSE(altro);
  EXPECT_EQ(altro.error().codice(), Codice::backup);
  // One check at the end covers every case, since none of them may leave anything behind in the
  // outbox.
  EXPECT_EQ(in_uscita(), 0);
}

TEST_F(Operazioni, AnEditKeepsThePreviewOnlyWhileItsAddressStandsInTheText) {
  auto& p = pari("bea", 1);
  const std::string url = "https://esempio.it/pagina";
  const auto immagine = store::test::allegato(std::string(32, 'b'));
  const auto altro = store::test::allegato(std::string(32, 'c'));
  // anteprima_resta and allegato_resta part ways in the third case only: the preview goes, but the
  // attachment is not the preview's image and so stays. In the fourth the address follows an "x"
  // with no space, so it no longer stands as a word and both go.
  const struct {
    const char* name;
    std::optional<protocol::AttachmentRef> allegato;
    std::string nuovo;
    bool anteprima_resta;
    bool allegato_resta;
  } cases[] = {
      {"the address stays", immagine, "guarda " + url + " ora ", true, true},
      {"the address goes with its image", immagine, "guarda qui", false, false},
      {"the address goes, another attachment stays", altro, "guarda qui", false, true},
      {"the address only inside a word", immagine, "guarda x" + url, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = testo("guarda " + url);
    m.anteprima = protocol::AnteprimaLink{url, "Titolo", "", immagine};
    m.attachment = c.allegato;
    // Still queued with no copy out: the new text leaves with the row, no edit is sent.
    const auto id = riga(p, m, store::kInCoda);
    // The uid is read back from the row because riga made it up.
    ASSERT_TRUE(corri(edit_message(engine(), "bea", letto(id).uid, c.nuovo)));
    const auto dopo = letto(id);
    // No trimming takes place: " ora " keeps its final space in the stored body.
    EXPECT_EQ(dopo.body, c.nuovo);
    EXPECT_TRUE(dopo.edited);
    EXPECT_EQ(dopo.anteprima.has_value(), c.anteprima_resta);
    EXPECT_EQ(dopo.attachment.has_value(), c.allegato_resta);
  }
  EXPECT_EQ(in_uscita(), 0);
}

TEST_F(Operazioni, AnEditOfAMessageThatLeftIsToldToThePeer) {
  auto& p = pari("bea", 1);
  // The connection is needed because this edit has to travel; the tests above check refusals and
  // queued rows without one.
  connetti();
  const auto id = riga(p, testo("prima"), store::kInviato);
  ASSERT_TRUE(corri(edit_message(engine(), "bea", uid_di(id), "dopo")));
  EXPECT_TRUE(arriva(p, B::Edit{uid_di(id), "dopo"}));
  EXPECT_EQ(letto(id).body, "dopo");
}

TEST_F(Operazioni, AReactionIsStoredAndSentEvenForAnUnknownMessage) {
  auto& p = pari("bea", 1);
  connetti();
  // An incoming row: reacting to the peer's message is allowed, though editing it is not.
  const auto id = riga(p, testo("ciao"), store::kInviato, false);
  const auto uid = uid_di(id);
  // Reads the store afresh at each call, so the same lambda serves before and after the removal.
  auto reazioni = [&] { return *store::reactions_of_message(*engine().store.lock(), p.indirizzo(), uid); };

  ASSERT_TRUE(corri(react_to_message(engine(), "bea", uid, "👍")));
  ASSERT_EQ(reazioni().size(), 1U);
  EXPECT_EQ(reazioni()[0].second, "👍");
  EXPECT_TRUE(arriva(p, B::Reaction{uid, "👍"}));

  ASSERT_TRUE(corri(react_to_message(engine(), "bea", uid, "")));
  // The entry is removed, not kept with an empty emoji.
  EXPECT_TRUE(reazioni().empty());
  EXPECT_TRUE(arriva(p, B::Reaction{uid, ""}));

  // No row has this uid, and the reaction is sent all the same: a missing message is not an error
  // here.
  ASSERT_TRUE(corri(react_to_message(engine(), "bea", "nessun-messaggio", "🙂")));
  EXPECT_TRUE(arriva(p, B::Reaction{"nessun-messaggio", "🙂"}));

  auto chiamata = testo("chiamata");
  chiamata.speciale = store::test::fine_chiamata("c1");
  const auto call = riga(p, chiamata);
  // This uid belongs to a stored row, so the refusal comes from the row being a call.
  auto rifiuto = corri(react_to_message(engine(), "bea", uid_di(call), "👍"));
  ASSERT_FALSE(rifiuto);
  EXPECT_EQ(rifiuto.error().campi(), std::vector<Campo>{std::string("a una riga di chiamata non si reagisce")});
}

TEST_F(Operazioni, DeletingForEveryoneTellsThePeerOnlyWhatLeft) {
  auto& p = pari("bea", 1);
  connetti();

  // Never left this device: withdrawn, nothing sent, the event all the same.
  const auto in_coda = riga(p, testo("mai partito"), store::kInCoda);
  const auto uid_in_coda = uid_di(in_coda);
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid_in_coda)));
  EXPECT_TRUE(letto(in_coda).deleted);
  EXPECT_EQ(stato_della_riga(in_coda), store::kNonInviato);
  // Read before the next deletion, so the list holds the event of the queued row alone.
  const auto cancellati = eventi_di<eventi::MessageDeleted>();
  ASSERT_EQ(cancellati.size(), 1U);
  EXPECT_EQ(cancellati[0], (eventi::MessageDeleted{protocol::address_to_text(p.indirizzo()), uid_in_coda, in_coda}));

  // Sent: the peer is told; deleting it again reports the row again and tells again.
  const auto partito = riga(p, testo("partito"), store::kInviato);
  const auto uid = uid_di(partito);
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
  EXPECT_TRUE(letto(partito).deleted);
  // Delivery takes time, so the test waits for this notice before deleting again; the next wait
  // for 2 then counts the repeat.
  ASSERT_TRUE(aspetta([&] { return corpi_di<B::Elimina>(p).size() == 1; }));
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
  ASSERT_TRUE(aspetta([&] { return corpi_di<B::Elimina>(p).size() == 2; }));
  EXPECT_EQ(eventi_di<eventi::MessageDeleted>().back().row_id, partito);
  // Both notices must name the same message, the repeated one included.
  for (const auto& e : corpi_di<B::Elimina>(p)) EXPECT_EQ(e.target, uid);

  auto chiamata = testo("chiamata");
  chiamata.speciale = store::test::fine_chiamata("c1");
  const auto call = riga(p, chiamata);
  // The uids are taken while the table is built, which also inserts the peer's row. Only the call
  // row gets a text of its own, and it is an outgoing row marked as sent, so neither direction nor
  // state explains its refusal.
  const struct {
    const char* name;
    std::string uid;
    std::string_view testo;
  } rifiuti[] = {
      {"a call row", uid_di(call), "una riga di chiamata si elimina solo da qui"},
      {"the peer's message", uid_di(riga(p, testo("suo"), store::kRicevuto, false)), kNonNostro},
      {"no such message", "nessuno", kNonNostro},
  };
  for (const auto& r : rifiuti) {
    SCOPED_TRACE(r.name);
    auto esito = corri(delete_for_everyone(engine(), "bea", r.uid));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().campi(), std::vector<Campo>{std::string(r.testo)});
  }
  EXPECT_FALSE(letto(call).deleted);
  // Still the two notices for the sent row: the three refusals sent nothing.
  EXPECT_EQ(corpi_di<B::Elimina>(p).size(), 2U);
}

TEST_F(Operazioni, ADeletionWhileTheSendRunsWaitsForTheClaimToBeReleased) {
  auto& p = pari("bea", 1);
  connetti();
  // The state the row has while it is claimed decides whether the peer hears of the deletion after
  // the release.
  const struct {
    const char* name;
    std::string_view state;
    bool peer_told;
  } cases[] = {
      {"the message had left", store::kInviato, true},
      {"the message had not left yet", store::kInCoda, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = riga(p, testo(c.name), c.state);
    const auto uid = uid_di(id);
    // Starts at 0 for the first case and at 1 for the second, since the peer keeps the first
    // notice.
    const auto eliminati_prima = corpi_di<B::Elimina>(p).size();
    {
      // Plays the part of a send at work on the row. Take the claim before deleting: without it
      // the deletion would not be deferred and the record checked below would be absent.
      ClaimedRows send(condiviso());
      send.claim_row(id);
      ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
      // Deleted here at once; the peer waits for the send to let the row go.
      EXPECT_TRUE(letto(id).deleted);
      auto rimandata = store::eliminazione_per_tutti_get(*engine().store.lock(), id);
      ASSERT_TRUE(rimandata && *rimandata);
      EXPECT_EQ(**rimandata, (store::EliminazioneRimandata{id, "bea", uid, false}));
      // A notice sent too early needs time to show up, so the count is read after a pause and not
      // at once.
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(corpi_di<B::Elimina>(p).size(), eliminati_prima);
      send.release_claimed_rows();
    }
    if (c.peer_told) {
      EXPECT_TRUE(arriva(p, B::Elimina{uid}));
    } else {
      EXPECT_EQ(stato_della_riga(id), store::kNonInviato);
    }
    // The record must go in both cases, whether or not a notice was sent. Waiting for that first
    // keeps the final count from being read too soon.
    ASSERT_TRUE(aspetta([&] { return !*store::eliminazione_per_tutti_get(*engine().store.lock(), id); }));
    EXPECT_EQ(corpi_di<B::Elimina>(p).size(), eliminati_prima + (c.peer_told ? 1 : 0));
  }
}

TEST_F(Operazioni, AForwardByUidFindsMessagesBeyondTheNewestRows) {
  auto& p = pari("bea", 1);
  auto& altro = pari("carlo", 1);
  const auto vecchio = riga(p, testo("il piu vecchio"));
  // Stored in the same conversation and older than the filler rows, like vecchio, so its state is
  // what sets it apart in the checks below.
  const auto doppia = riga(p, testo("doppia"), store::kChiamataDoppia);
  // Adds exactly as many rows as the recent window holds, so vecchio can be found only by looking
  // past that window.
  for (std::uint64_t i = 0; i < kRigheRecentiPerInoltro; ++i) riga(p, testo("riga " + std::to_string(i)));
  const auto nuovo = riga(p, testo("il piu nuovo"));
  const auto di_carlo = riga(altro, testo("di carlo"));

  auto trova = [&](const PariDiProva& dove, std::string uid) {
    // A failed read fails the test, while a read that finds no row is a valid answer and becomes
    // nullopt.
    auto found = find_message_by_uid(*engine().store.lock(), dove.indirizzo(), uid);
    EXPECT_TRUE(found);
    return found && *found ? std::optional<std::int64_t>((*found)->id) : std::nullopt;
  };
  EXPECT_EQ(trova(p, uid_di(nuovo)), nuovo);
  EXPECT_EQ(trova(p, uid_di(vecchio)), vecchio);
  // A row in state kChiamataDoppia is not offered for forwarding, even with the right peer and
  // uid.
  EXPECT_EQ(trova(p, uid_di(doppia)), std::nullopt);
  EXPECT_EQ(trova(p, uid_di(di_carlo)), std::nullopt);
  // The uid just missed through p is found through altro, so the miss came from the conversation
  // and not from the uid.
  EXPECT_EQ(trova(altro, uid_di(di_carlo)), di_carlo);
}

TEST_F(Operazioni, TheScreenshotBanIsRecordedOnlyOnceThePeerWasTold) {
  auto& p = pari("bea", 1);
  auto porta = std::make_shared<PortaDiProva>();
  // Set before the operation runs, so that its message goes through this port and riesce decides
  // the result.
  engine().porta_di_invio = porta;
  porta->riesce = false;
  EXPECT_FALSE(corri(set_screenshot_ban(engine(), "bea", true)));
  EXPECT_FALSE(store::niente_schermate_get(*engine().store.lock(), p.indirizzo())->mio);
  // With the send refused, no event may tell the screen of a ban that the store does not hold.
  EXPECT_EQ(quanti<eventi::NienteSchermate>(), 0U);

  porta->riesce = true;
  ASSERT_TRUE(corri(set_screenshot_ban(engine(), "bea", true)));
  EXPECT_TRUE(store::niente_schermate_get(*engine().store.lock(), p.indirizzo())->mio);
  EXPECT_EQ(eventi_di<eventi::NienteSchermate>(),
            (std::vector<eventi::NienteSchermate>{{protocol::address_to_text(p.indirizzo()), true, true, false}}));
  // The port records the body it was given, which must carry the value just stored.
  EXPECT_EQ(porta->mandati.back().second, (B{B::NienteSchermate{true}}));
}

TEST_F(Operazioni, TheTimerStaysSetWhenItsMessageCannotLeave) {
  auto& p = pari("bea", 1);
  auto porta = std::make_shared<PortaDiProva>();
  engine().porta_di_invio = porta;
  porta->riesce = false;
  // The opposite order to the screenshot ban: the timer is stored and its event raised, and only
  // the return value tells that the message did not leave.
  EXPECT_FALSE(corri(set_disappearing_timer(engine(), "bea", 3600)));
  EXPECT_EQ(*store::conversation_timer_get(*engine().store.lock(), p.indirizzo()), 3600U);
  EXPECT_EQ(eventi_di<eventi::TimerChanged>(),
            (std::vector<eventi::TimerChanged>{{protocol::address_to_text(p.indirizzo()), 3600, true}}));

  auto ignoto = corri(set_disappearing_timer(engine(), "nessuno", 60));
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(ignoto.error().codice(), Codice::contatto_sconosciuto);
  // The lookup of the contact fails before anything is raised, so the count stays at 1 from the
  // 3600 call.
  EXPECT_EQ(quanti<eventi::TimerChanged>(), 1U);

  // Receipts for nothing send nothing; a typing stop is still a message.
  porta->riesce = true;
  // Counted before the empty receipts, because later checks must see that they succeed without
  // reaching the port.
  const auto mandati = porta->mandati.size();
  EXPECT_TRUE(corri(send_read_receipts(engine(), "bea", {})));
  EXPECT_EQ(porta->mandati.size(), mandati);
  EXPECT_TRUE(corri(send_typing(engine(), "bea", false)));
  EXPECT_EQ(porta->mandati.back().second, (B{B::Typing{false}}));
}

}  // namespace
}  // namespace qv::client::test
