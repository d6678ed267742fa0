/*
 * Feeds received envelopes through the processing step and checks the events, follow-up actions,
 * rows and sessions that result. Most tests create an account with a sender, adjust the store,
 * then process a body and read the store back. A table covers kinds of body against classes of
 * sender; further tests cover text fallbacks, uids, older and JSON sessions, duplicates, read
 * receipts, reports of unopened messages, names and registry gossip. Locks on the store are taken
 * in short blocks, so that none is held while an envelope is processed.
 */
#include "ricezione/elaborazione.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "prova_elaborazione.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client {
namespace {

using test::B;
using test::Elaborante;
using test::Scrivente;
using test::testo;
using F = FollowUpAction;

// Gives the variant position of an event type by wrapping a default-made value. The table can thus
// name the event it expects without filling in its contents.
template <class E>
std::size_t evento() {
  return ClientEvent(E{}).index();
}
// The same for follow-up actions, whose variant sits in the value member.
template <class A>
std::size_t azione() {
  return F{A{}}.value.index();
}

// Decides how the table test prepares the store. Fratello is another device of our own account;
// Contatto, Bloccato and Richiesta get a contact entry, the last two with a flag set; Reciso gets
// a severance record and no contact; Sconosciuto gets nothing.
enum class Chi : std::uint8_t { Fratello, Contatto, Bloccato, Reciso, Sconosciuto, Richiesta };

// The call id is fixed, because every case runs with an account of its own and calls cannot mix.
B chiamata(protocol::SegnaleChiamata passo, std::string dati) { return B{B::Chiamata{"c1", passo, std::move(dati)}}; }

// Leaves the session id open so that one helper builds both a body within the limits, with 32
// characters, and one outside them, with \"corta\".
B file_diretto(std::string sessione) {
  protocol::FileDiretto f;
  f.sessione = std::move(sessione);
  f.passo = protocol::FileDiretto::Passo::Carica;
  f.allegato = "0123456789abcdef0123456789abcdef";
  return B{f};
}

// One row of the table: who sends what, and what must come of it.
struct CasoDiElaborazione {
  const char* nome;
  Chi chi;
  B body;
  // Empty means that no event may be emitted, not that events go unchecked.
  std::optional<std::size_t> evento;
  // Empty means that no follow-up action may be asked for.
  std::optional<std::size_t> seguito;
  // Rows in the conversation with the sender afterwards. A copy from our own device names another
  // conversation, so its case expects 0 here.
  std::size_t righe;
};

// Each kind of body from each class of sender, where the class changes what happens.
TEST(ElaborazionePerTipo, OgniCorpoDaOgniMittente) {
  using protocol::SegnaleChiamata;
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n";
  // A conversation of ours with someone else, as our other devices name it.
  const std::string altrove =
      protocol::address_to_text(protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()});
  B::StatoConversazione stato_altrove;
  stato_altrove.peer = altrove;
  stato_altrove.pinned = true;
  // One and the same wallpaper offer goes out as contact, stranger and request, so the different
  // outcomes come from the sender alone.
  const B sfondo{B::Sfondo{protocol::SfondoComune{protocol::SfondoComune::DiSerie{Bytes{1}}}, 1}};
  protocol::AttachmentRef adesivo;
  adesivo.id = "adesivo";
  adesivo.key = std::string(64, 'a');
  adesivo.mime = "image/webp";
  adesivo.size = 10;
  // Differs from the sticker in its MIME type alone, which ties the refusal to that type. The
  // forwarded case shows that wrapping the sticker does not get it through.
  protocol::AttachmentRef pagina = adesivo;
  pagina.mime = "text/html";
  // Reading example: a text from a blocked contact expects no event, no action and 0 rows, and so
  // does a call candidate. A call proposal from the same sender still expects ChiamataScartata, so
  // a refused call is made known while a refused text is not.
  const std::vector<CasoDiElaborazione> casi = {
      {"testo da un contatto", Chi::Contatto, testo("ciao"), evento<eventi::MessageReceived>(), {}, 1},
      {"testo da chi non e' in rubrica", Chi::Sconosciuto, testo("ciao"), evento<eventi::MessageReceived>(), {}, 1},
      {"testo da un bloccato", Chi::Bloccato, testo("ciao"), {}, {}, 0},
      {"testo da un reciso", Chi::Reciso, testo("ciao"), {}, {}, 0},
      {"proposta di chiamata da un bloccato", Chi::Bloccato, chiamata(SegnaleChiamata::Proposta, sdp),
       evento<eventi::ChiamataScartata>(), {}, 0},
      {"proposta di chiamata da un reciso", Chi::Reciso, chiamata(SegnaleChiamata::Proposta, sdp),
       evento<eventi::ChiamataScartata>(), {}, 0},
      {"candidato da un bloccato", Chi::Bloccato, chiamata(SegnaleChiamata::Candidato, "c"), {}, {}, 0},
      {"candidato da un contatto", Chi::Contatto, chiamata(SegnaleChiamata::Candidato, "c"),
       evento<eventi::CallSignal>(), {}, 0},
      {"inoltro di un testo", Chi::Contatto, B{B::Inoltrato{testo("ciao")}}, evento<eventi::MessageReceived>(), {}, 1},
      {"inoltro di una reazione", Chi::Contatto, B{B::Inoltrato{B{B::Reaction{"u", "x"}}}}, {}, {}, 0},
      {"chiave d'accesso", Chi::Contatto, B{B::ChiaveAccesso{}}, {}, {}, 0},
      {"cronologia da un nostro dispositivo", Chi::Fratello, B{B::Cronologia{{}, "k"}}, {}, azione<F::Cronologia>(), 0},
      {"cronologia da un altro account", Chi::Contatto, B{B::Cronologia{{}, "k"}}, evento<eventi::Errore>(), {}, 0},
      {"copia da un altro account", Chi::Contatto, B{B::Sync{"x", "y", "u", testo("ciao"), std::nullopt, std::nullopt}},
       evento<eventi::Errore>(), {}, 0},
      {"stato di conversazione da un contatto", Chi::Contatto, B{B::StatoConversazione{}}, {}, {}, 0},
      {"descrizione da un nostro dispositivo", Chi::Fratello, B{B::QuestoDispositivo{"pc", "x", std::nullopt}}, {},
       azione<F::QuestoDispositivo>(), 0},
      {"descrizione da un contatto", Chi::Contatto, B{B::QuestoDispositivo{"pc", "x", std::nullopt}}, {}, {}, 0},
      {"richiesta di gruppo da un contatto", Chi::Contatto, B{B::RichiestaGruppo{"g", "t"}}, {},
       azione<F::RichiestaGruppo>(), 0},
      {"richiesta di gruppo da chi non e' in rubrica", Chi::Sconosciuto, B{B::RichiestaGruppo{"g", "t"}}, {}, {}, 0},
      {"richiesta di gruppo da un bloccato", Chi::Bloccato, B{B::RichiestaGruppo{"g", "t"}}, {}, {}, 0},
      {"richiesta di rientro", Chi::Sconosciuto, B{B::RichiestaRientro{"{}"}}, {}, azione<F::RichiestaRientro>(), 0},
      {"blob ritirato", Chi::Contatto, B{B::Ritirato{"b"}}, {}, azione<F::Ritirato>(), 0},
      {"foto da rinnovare da un contatto", Chi::Contatto, B{B::FotoDaRinnovare{3}}, {}, azione<F::FotoDaRinnovare>(), 0},
      {"foto da rinnovare da un nostro dispositivo", Chi::Fratello, B{B::FotoDaRinnovare{3}}, {}, {}, 0},
      {"file diretto da un contatto", Chi::Contatto, file_diretto("0123456789abcdef0123456789abcdef"), {},
       azione<F::FileDiretto>(), 0},
      {"file diretto fuori dai limiti", Chi::Contatto, file_diretto("corta"), {}, {}, 0},
      {"file diretto da un nostro dispositivo", Chi::Fratello, file_diretto("0123456789abcdef0123456789abcdef"), {}, {}, 0},
      {"sfondo da un nostro dispositivo", Chi::Fratello, B{B::Sfondo{}}, {}, {}, 0},
      {"sfondo da un contatto", Chi::Contatto, sfondo, evento<eventi::SfondoCondiviso>(), {}, 1},
      {"sfondo da chi non e' in rubrica", Chi::Sconosciuto, sfondo, {}, {}, 0},
      {"sfondo da una richiesta", Chi::Richiesta, sfondo, {}, {}, 0},
      {"timer", Chi::Contatto, B{B::Timer{60}}, evento<eventi::TimerChanged>(), {}, 0},
      {"niente schermate", Chi::Contatto, B{B::NienteSchermate{true}}, evento<eventi::NienteSchermate>(), {}, 0},
      {"schermata fatta", Chi::Contatto, B{B::SchermataFatta{}}, evento<eventi::SchermataFatta>(), {}, 1},
      {"scrive, da un contatto", Chi::Contatto, B{B::Typing{true}}, evento<eventi::Typing>(), {}, 0},
      {"scrive, da una richiesta", Chi::Richiesta, B{B::Typing{true}}, {}, {}, 0},
      {"scrive, da chi non e' in rubrica", Chi::Sconosciuto, B{B::Typing{true}}, evento<eventi::Typing>(), {}, 0},
      {"storia, senza storie su questo dispositivo", Chi::Contatto, B{B::StoriaVista{"s", 1}}, {}, {}, 0},
      {"visione di un messaggio che qui non c'e'", Chi::Contatto, B{B::Visione{}}, {}, {}, 0},
      {"visione da un nostro dispositivo di un messaggio che qui non c'e'", Chi::Fratello,
       B{B::Visione{"x", altrove, std::nullopt, 0, {"io"}}}, {}, {}, 0},
      {"sticker da un contatto", Chi::Contatto, B{B::Sticker{adesivo, "+"}}, evento<eventi::MessageReceived>(), {}, 1},
      {"sticker che non e' un'immagine", Chi::Contatto, B{B::Sticker{pagina, "+"}}, {}, {}, 0},
      {"sticker inoltrato che non e' un'immagine", Chi::Contatto, B{B::Inoltrato{B{B::Sticker{pagina, "+"}}}}, {}, {}, 0},
      {"posizione da chi non e' in rubrica", Chi::Sconosciuto, B{B::Posizione{1, 2, std::nullopt, "qui"}},
       evento<eventi::MessageReceived>(), {}, 1},
      {"scritto da un agente, che qui si vede come testo", Chi::Contatto, B{B::DaUnAgente{testo("ciao")}},
       evento<eventi::MessageReceived>(), {}, 1},
      {"reazione da un contatto", Chi::Contatto, B{B::Reaction{"u0", "+"}}, evento<eventi::ReactionChanged>(), {}, 0},
      {"reazione da chi non e' in rubrica", Chi::Sconosciuto, B{B::Reaction{"u0", "+"}},
       evento<eventi::ReactionChanged>(), {}, 0},
      {"modifica di una riga che non c'e'", Chi::Contatto, B{B::Edit{"manca", "x"}}, {}, {}, 0},
      {"cancellazione di una riga che non c'e'", Chi::Contatto, B{B::Elimina{"manca"}}, {}, {}, 0},
      {"stato di conversazione da un nostro dispositivo", Chi::Fratello, B{stato_altrove},
       evento<eventi::ConversationStateChanged>(), {}, 0},
      {"copia da un nostro dispositivo", Chi::Fratello,
       B{B::Sync{altrove, "bruno", "u", testo("ciao"), std::nullopt, std::nullopt}}, evento<eventi::MessageSynced>(),
       azione<F::ContattoDaSync>(), 0},
      {"pausa", Chi::Contatto, B{B::Pausa{std::uint64_t{1} << 60, 1}}, evento<eventi::Pausa>(), {}, 0},
      {"letti", Chi::Contatto, B{B::Receipt{{"u1"}}}, evento<eventi::MessagesRead>(), {}, 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new account for each case, so that contacts, rows and sessions of one cannot affect the
    // next.
    Elaborante t;
    // A sibling shares our account address and gets no contact entry; the other classes are all
    // senders from outside.
    Scrivente da = c.chi == Chi::Fratello ? t.fratello() : t.mittente();
    if (c.chi == Chi::Contatto) t.contatto(da, "anna");
    if (c.chi == Chi::Bloccato) t.contatto(da, "anna", [](protocol::Contact& k) { k.blocked = true; });
    if (c.chi == Chi::Richiesta) t.contatto(da, "anna", [](protocol::Contact& k) { k.richiesta = true; });
    if (c.chi == Chi::Reciso) {
      auto store = t.engine().store.lock();
      // Severing is recorded by address and needs no contact entry, which is why this branch
      // creates none.
      prova::must(store::recisione_applica(*store, da.io.indirizzo, 1, 1, std::nullopt));
    }
    // A wallpaper offer is known by its message id, which must be a UUID.
    const auto busta = t.busta(da, c.body, "0b5e0c2a-6d1f-4f0e-9a57-3c1d2e4f5a6b");
    auto esito = t.apri(da, busta);
    // Refused bodies count as processed too: the table expects success throughout, and a refusal
    // shows in the outcome, not as an error.
    ASSERT_TRUE(esito) << error_text(esito.error());
    if (c.evento) {
      ASSERT_FALSE(esito->events.empty());
      // Compares the kind of the first event only; its contents are left to the tests further
      // down.
      EXPECT_EQ(esito->events.front().index(), *c.evento);
    } else {
      EXPECT_TRUE(esito->events.empty());
    }
    EXPECT_EQ(test::seguito(*esito), c.seguito);
    EXPECT_EQ(t.noi.righe(da.io.indirizzo), c.righe);
    // Whatever the body, the session moved on and the envelope is known.
    EXPECT_TRUE(t.noi.vista(busta));
  }
}

// An account whose typing is hidden from others sees nobody's: the notice is taken in and tells
// nothing, whether typing began or stopped.
TEST(ElaborazionePerTipo, ChiNonMostraQuandoScriveNonVedeChiScrive) {
  // Both values are tried because a notice that typing stopped would also reveal that it had
  // begun.
  for (const bool attivo : {true, false}) {
    SCOPED_TRACE(attivo);
    Elaborante t;
    Scrivente da = t.mittente();
    t.contatto(da, "anna");
    {
      auto store = t.engine().store.lock();
      // A single zero byte turns the setting off. In the table above the setting is never written,
      // and there the same notice from a contact does produce an event.
      prova::must(store::meta_put(*store, "mostra_quando_scrivo", Bytes{0}));
    }
    const auto busta = t.busta(da, B{B::Typing{attivo}}, "0b5e0c2a-6d1f-4f0e-9a57-3c1d2e4f5a6b");
    auto esito = t.apri(da, busta);
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_TRUE(esito->events.empty());
    // The notice is dropped only after its envelope was opened, so the envelope is still recorded
    // as seen.
    EXPECT_TRUE(t.noi.vista(busta));
  }
}

// A body this version cannot show arrives as the text its sender wrote for it, and nothing else
// of its payload is taken in.
TEST(ElaborazioneRipiego, UnCorpoCheQuiNonSiMostraArrivaSoloComeIlSuoTesto) {
  Elaborante t;
  auto anna = t.mittente();
  t.contatto(anna, "anna");
  // The payload also carries an access key and a newer profile. Both are set so that the checks at
  // the end can show they were ignored.
  anna.sessione.access_key = Key32{7};
  anna.sessione.profilo = protocol::Profilo{9, "Anna Nuova", std::nullopt, 0, std::nullopt, std::nullopt, false};

  auto esito = t.processa(anna, B{B::DaUnAgente{testo("ciao")}}, "r1");
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_EQ(esito->events.size(), 1u);
  const auto& arrivato = std::get<eventi::MessageReceived>(esito->events.front());
  // The text starts with a line saying that an agent wrote it, followed by the wrapped text. Event
  // and stored row must agree on it.
  EXPECT_EQ(arrivato.body, "[scritto da un agente]\nciao");
  // The name comes from our address book and not from the profile sent along, which says \"Anna
  // Nuova\".
  EXPECT_EQ(arrivato.peer_name, "anna");
  auto store = t.engine().store.lock();
  const auto righe = *store::list_messages_page(*store, anna.io.indirizzo, 10);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].message.body, "[scritto da un agente]\nciao");
  EXPECT_EQ(righe[0].state, "ricevuto");
  const auto contatto = *store::get_contact(*store, anna.io.indirizzo);
  // Had the profile been taken in, the shown name would be set and the version would be 9 instead
  // of 0.
  EXPECT_FALSE(contatto->nome_mostrato);
  EXPECT_EQ(contatto->profilo_versione, 0u);
  EXPECT_FALSE(*store::peer_access_key_get(*store, anna.io.indirizzo));
}

// A body whose stand-in text is empty leaves no row.
TEST(ElaborazioneRipiego, UnTestoVuotoNonLasciaRighe) {
  Elaborante t;
  auto anna = t.mittente();
  // The body has no text of its own and the sender is no contact, so nothing in the conversation
  // should hint at the message.
  anna.sessione.access_key = Key32{7};
  auto esito = t.processa(anna, B{B::ChiaveAccesso{}});
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_TRUE(esito->events.empty());
  EXPECT_EQ(t.noi.righe(anna.io.indirizzo), 0u);
}

TEST(ElaborazionePerTipo, UnTestoRicevutoSiVedeComeLoScriveIlMittente) {
  Elaborante t;
  auto anna = t.mittente();
  t.contatto(anna, "anna");
  B body = testo("ciao @noi");
  // The range counts from 0 and excludes its end: in \"ciao @noi\" the mention starts at 5 and,
  // being four characters long, ends at 9.
  std::get<B::Text>(body.value).menzioni.push_back({5, 9, t.nostro()});
  auto esito = t.processa(anna, body, "m1");
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_EQ(esito->events.size(), 1u);
  auto store = t.engine().store.lock();
  auto righe = *store::list_messages_page(*store, anna.io.indirizzo, 10);
  // Exactly one row must exist before its id is used in the comparison below.
  ASSERT_EQ(righe.size(), 1u);
  // The event names the row it wrote, so that the interface shows it as its history would.
  EXPECT_EQ(std::get<eventi::MessageReceived>(esito->events.front()),
            (eventi::MessageReceived{protocol::address_to_text(anna.io.indirizzo), "anna", "ciao @noi",
                                     t.noi.orologio->ms, true, "m1", false, righe[0].id}));
  EXPECT_EQ(righe[0].state, "ricevuto");
  EXPECT_EQ(righe[0].message.uid, "m1");
  EXPECT_FALSE(righe[0].outgoing);
}

// Gossip about the registry travels beside the body and is handed on with a label for its sender.
// A typing notice is enough to carry it.
TEST(ElaborazionePerTipo, IlPettegolezzoDelRegistroSiPassaConIlNomeDelMittente) {
  Elaborante t;
  auto anna = t.mittente();
  t.contatto(anna, "anna");
  const protocol::KtGossip gossip{7, std::string(64, 'a')};
  auto esito = t.apri(anna, t.busta(anna, B{B::Typing{false}}, "g1", gossip));
  ASSERT_TRUE(esito);
  ASSERT_TRUE(esito->gossip);
  EXPECT_EQ(esito->gossip->sender_label, "anna");
  // The gossip is passed on unchanged; the processing adds the label and does not judge the
  // contents.
  EXPECT_EQ(esito->gossip->gossip, gossip);

  auto fratello = t.fratello();
  // The copy names Anna's conversation, yet the gossip came from our own device, so the label must
  // speak of the device and not of Anna.
  const B copia{B::Sync{protocol::address_to_text(anna.io.indirizzo), "anna", "u",
                        B{B::Chiamata{"c", protocol::SegnaleChiamata::Rifiuto, ""}}, std::nullopt, std::nullopt}};
  esito = t.apri(fratello, t.busta(fratello, copia, "g2", gossip));
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_TRUE(esito->gossip);
  EXPECT_EQ(esito->gossip->sender_label, "un tuo dispositivo");
}

// The uid of an edit, deletion or reaction is the sender's choice: it finds only rows that the
// sender itself wrote into its own conversation.
TEST(ElaborazioneUid, UnMittenteRaggiungeSoloLeSueRighe) {
  Elaborante t;
  auto anna = t.mittente();
  auto bruno = t.mittente();
  t.contatto(anna, "anna");
  t.contatto(bruno, "bruno");
  // Anna's own row, with uid A, is the target of Bruno's attempts below.
  ASSERT_TRUE(t.processa(anna, testo("di anna"), "A"));
  {
    auto store = t.engine().store.lock();
    // One outgoing row in each conversation, to show that a peer cannot change what we wrote even
    // in its own conversation.
    for (const auto& [peer, uid] : {std::pair{anna.io.indirizzo, "NOSTRO_AD_ANNA"}, std::pair{bruno.io.indirizzo, "NOSTRO_A_BRUNO"}}) {
      store::NewMessage m;
      m.peer = peer;
      m.outgoing = true;
      m.at_ms = 1;
      m.state = "inviato";
      m.body = "nostro";
      m.uid = uid;
      prova::must(store::store_message(*store, m, {}, 1));
    }
  }
  // Returns the bodies of one conversation in sorted order, so that comparisons do not depend on
  // the order of rows. The lock is released on return, which the processing between two calls
  // needs.
  auto testi = [&](const protocol::IdentityAddress& peer) {
    auto store = t.engine().store.lock();
    std::vector<std::string> out;
    const auto righe = store::list_messages_page(*store, peer, 10);
    for (const auto& r : *righe) out.push_back(r.message.body);
    std::ranges::sort(out);
    return out;
  };
  // Taken before the attempts, so that any change to a body or to the number of rows shows as a
  // difference.
  const auto prima_anna = testi(anna.io.indirizzo);
  const auto prima_bruno = testi(bruno.io.indirizzo);

  struct Tentativo {
    // The sender is held by pointer because its session has to move on from one message to the
    // next; a copy would start from the old state each time.
    const char* nome;
    Scrivente* da;
    B body;
  };
  const std::vector<Tentativo> tentativi = {
      {"bruno modifica la riga di anna", &bruno, B{B::Edit{"A", "preso"}}},
      {"bruno cancella la riga di anna", &bruno, B{B::Elimina{"A"}}},
      {"bruno modifica la nostra riga", &bruno, B{B::Edit{"NOSTRO_A_BRUNO", "preso"}}},
      {"bruno cancella la nostra riga", &bruno, B{B::Elimina{"NOSTRO_A_BRUNO"}}},
      {"anna modifica la nostra riga", &anna, B{B::Edit{"NOSTRO_AD_ANNA", "preso"}}},
      {"anna cancella la nostra riga", &anna, B{B::Elimina{"NOSTRO_AD_ANNA"}}},
      {"anna cancella una riga senza uid", &anna, B{B::Elimina{""}}},
  };
  for (const auto& c : tentativi) {
    SCOPED_TRACE(c.nome);
    // An attempt with a foreign uid is not an error. It is processed, finds no row it may touch
    // and ends without events.
    auto esito = t.processa(*c.da, c.body);
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_TRUE(esito->events.empty());
    EXPECT_EQ(testi(anna.io.indirizzo), prima_anna);
    EXPECT_EQ(testi(bruno.io.indirizzo), prima_bruno);
  }

  // Unlike an edit, a reaction needs no existing row: it is kept under Bruno's conversation, where
  // uid A names nothing, and Anna's message stays without one.
  auto reazione = t.processa(bruno, B{B::Reaction{"A", "x"}});
  ASSERT_TRUE(reazione);
  {
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::reactions_of_message(*store, anna.io.indirizzo, "A")->empty());
    EXPECT_EQ(store::reactions_of_message(*store, bruno.io.indirizzo, "A")->size(), 1u);
  }

  // The author's own edit and deletion do reach its row.
  auto modifica = t.processa(anna, B{B::Edit{"A", "cambiato"}});
  ASSERT_TRUE(modifica);
  ASSERT_EQ(modifica->events.size(), 1u);
  EXPECT_EQ(std::get<eventi::MessageEdited>(modifica->events.front()).body, "cambiato");
  // Sorted order puts \"cambiato\" before \"nostro\"; our own row is still there, unchanged.
  EXPECT_EQ(testi(anna.io.indirizzo), (std::vector<std::string>{"cambiato", "nostro"}));
  auto cancella = t.processa(anna, B{B::Elimina{"A"}});
  ASSERT_TRUE(cancella);
  ASSERT_EQ(cancella->events.size(), 1u);
  // The event carries the uid of the deleted message, the same value that Anna chose when sending
  // it.
  EXPECT_EQ(std::get<eventi::MessageDeleted>(cancella->events.front()).message_uid, "A");
}

TEST(ElaborazioneSessione, SenzaSessionePerQuelDispositivoNonSiScriveNiente) {
  Elaborante t;
  auto anna = t.mittente();
  // A copy of Anna with her keys and session but another device id, so the lookup of a session for
  // that device is what fails.
  auto altro = anna;
  altro.io.id = Uuid::random();
  const auto busta = t.busta(altro, testo("ciao"), "x");
  auto esito = t.apri(altro, busta);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::contatto_sconosciuto);
  // The envelope must not count as seen, because it was never opened; nor may the failure leave a
  // row or a session behind.
  EXPECT_FALSE(t.noi.vista(busta));
  EXPECT_EQ(t.noi.righe(anna.io.indirizzo), 0u);
  EXPECT_FALSE(t.noi.sessione(altro.io));
}

// A sender that kept using our earlier session: the stored session stays current and keeps the
// earlier one advanced, unless the message says our messages do not open there.
TEST(ElaborazioneSessione, LaSessionePrecedenteApreAncora) {
  for (const bool avviso : {false, true}) {
    SCOPED_TRACE(avviso ? "non si apre" : "testo");
    Elaborante t;
    // Two sessions of one device: the earlier one, which the device still writes with, and the
    // later one stored as current.
    auto vecchia = t.mittente();
    // Read before the second session is created for the same device, which would otherwise take
    // its place in the store.
    const auto precedente = *t.noi.viva(vecchia.io);
    auto nuova = t.mittente(vecchia.io);
    auto corrente = *t.noi.viva(nuova.io);
    // Attaches the earlier session to the later one in stored form. This is where the processing
    // finds it when the current session does not open a message.
    corrente.perdente = std::make_shared<const protocol::SessionSnapshot>(protocol::session_to_stored(precedente));
    t.noi.conserva(corrente, vecchia.io.id);
    {
      auto store = t.engine().store.lock();
      // A report that our messages do not open is heeded only if we recently sent that device an
      // envelope, so one is recorded as sent now.
      prova::must(store::handshake_mandato_put(*store, vecchia.io.indirizzo, vecchia.io.id.text(), t.noi.orologio->ms));
    }
    const B body = avviso ? B{B::NonSiApre{t.noi.orologio->ms}} : testo("ciao");
    // Encrypted with the earlier session in both rounds; only the body differs.
    auto esito = t.processa(vecchia, body);
    ASSERT_TRUE(esito) << error_text(esito.error());
    const auto salvata = *t.noi.viva(vecchia.io);
    if (avviso) {
      // The device says it cannot read the current session, so the earlier one, which it
      // demonstrably uses, becomes current again. Sessions are told apart by the id derived from
      // their root.
      EXPECT_EQ(protocol::session_id_from_root(salvata), protocol::session_id_from_root(precedente));
      EXPECT_EQ(test::seguito(*esito), azione<F::NonSiApre>());
    } else {
      // An ordinary text is no reason to switch: the later session stays current, and the earlier
      // one is kept for further messages.
      EXPECT_EQ(protocol::session_id_from_root(salvata), protocol::session_id_from_root(corrente));
      ASSERT_TRUE(salvata.perdente);
      EXPECT_EQ(t.noi.righe(vecchia.io.indirizzo), 1u);
    }
  }
}

// A store written before sessions had their stored form holds them as JSON: each still opens its
// sender's messages, and the first message writes it back in the binary stored form.
TEST(ElaborazioneSessione, UnaSessioneSalvataInJsonApreEPoiSiSalvaInBytes) {
  Elaborante t;
  auto anna = t.mittente();
  // After a first message the ratchet holds its KEM keys.
  ASSERT_TRUE(t.processa(anna, testo("primo")));
  // The live session is converted to the JSON form and put back in its place, which recreates a
  // store of the older kind.
  const auto json = protocol::session_snapshot_to_json(protocol::session_to_stored(*t.noi.viva(anna.io)));
  // Makes sure that the JSON really contains KEM keys; without them the test would pass while
  // leaving out the larger part of the conversion. The message prints the first 400 characters.
  ASSERT_NE(as_text(ByteView(json)).find("\"kem_"), std::string_view::npos) << as_text(ByteView(json)).substr(0, 400);
  {
    auto store = t.engine().store.lock();
    prova::must(store::session_put(*store, anna.io.indirizzo, anna.io.id, ByteView(json), 1));
  }
  // The first of the two is opened from JSON, the second from the binary form that the first one
  // wrote.
  for (const char* corpo : {"prima", "dopo"}) {
    auto esito = t.processa(anna, testo(corpo));
    ASSERT_TRUE(esito) << error_text(esito.error());
  }
  // Three rows: \"primo\", sent before the conversion, and the two sent after it.
  EXPECT_EQ(t.noi.righe(anna.io.indirizzo), 3u);
  const auto salvata = t.noi.sessione(anna.io);
  ASSERT_TRUE(salvata);
  // JSON text cannot begin with this byte, so it shows that the session was rewritten in the
  // binary form.
  EXPECT_EQ(salvata->front(), 0x02);
  EXPECT_LT(salvata->size(), json.size());
  // The stored bytes must also load back into a usable session.
  EXPECT_TRUE(t.noi.viva(anna.io));
}

// Messages of one chain leave the session's KEM keys as they were: only its head is written again,
// and the session read whole still opens the next message.
TEST(ElaborazioneSessione, LeChiaviKemDiUnaCatenaNonSiRiscrivono) {
  Elaborante t;
  auto anna = t.mittente();
  // Reads the sealed keys directly from their table, since their stored bytes are what matters.
  // Without a row, or on a failed query, it returns empty bytes.
  auto chiavi = [&] {
    auto store = t.engine().store.lock();
    auto stmt = store->connection().prepare("SELECT sealed FROM session_kem_keys");
    Bytes sealed;
    if (stmt && stmt->step().value_or(false)) sealed = stmt->blob(0).value_or(Bytes{});
    return sealed;
  };
  ASSERT_TRUE(t.processa(anna, testo("primo")));
  const auto dopo_il_primo = chiavi();
  // Rules out that the comparisons below succeed merely because both sides are empty.
  EXPECT_FALSE(dopo_il_primo.empty());
  for (const char* corpo : {"secondo", "terzo"}) {
    auto esito = t.processa(anna, testo(corpo));
    ASSERT_TRUE(esito) << error_text(esito.error());
    // Byte for byte the same sealed value: messages of the same chain have not replaced the keys.
    EXPECT_EQ(chiavi(), dopo_il_primo) << corpo;
  }
  // All three messages were opened, although the keys were written just once and the head was
  // saved apart from them.
  EXPECT_EQ(t.noi.righe(anna.io.indirizzo), 3u);
}

TEST(ElaborazioneDoppioni, UnIdTraGliUltimiCinquecentoNonSiScriveDueVolte) {
  Elaborante t;
  auto anna = t.mittente();
  {
    auto store = t.engine().store.lock();
    // Writes 501 received rows, u0 to u500, at times 1 to 501. The newest 500 are therefore u1 to
    // u500, and u0 lies just outside.
    for (int i = 0; i <= 500; ++i) {
      store::NewMessage m;
      m.peer = anna.io.indirizzo;
      m.at_ms = static_cast<std::uint64_t>(i + 1);
      m.state = "ricevuto";
      m.body = "vecchio";
      m.uid = "u" + std::to_string(i);
      prova::must(store::store_message(*store, m, {}, 1));
    }
  }
  auto nuovo = t.processa(anna, testo("ancora"), "u500");
  ASSERT_TRUE(nuovo);
  // The id u500 is already among the recent ones, so the message is processed without an event and
  // without a row.
  EXPECT_TRUE(nuovo->events.empty());
  auto store_righe = [&] {
    auto store = t.engine().store.lock();
    // A limit of -1 returns the whole conversation, which a page size could cut short.
    return store::list_messages_page(*store, anna.io.indirizzo, -1)->size();
  };
  EXPECT_EQ(store_righe(), 501u);
  // The oldest lies beyond the 500 newest received rows, so it is not looked at.
  auto oltre = t.processa(anna, testo("di nuovo"), "u0");
  ASSERT_TRUE(oltre);
  EXPECT_EQ(oltre->events.size(), 1u);
  // The message with id u0 was stored as new, which makes 502 rows, two of them with the same uid.
  EXPECT_EQ(store_righe(), 502u);
}

TEST(ElaborazioneConferme, ConLeConfermeSpenteNonSiSegnaNiente) {
  struct Conferme {
    const char* nome;
    // Empty stands for an account that never chose; it behaves as if receipts were on.
    std::optional<std::uint8_t> account;
    bool eventi;
  };
  for (const auto& c : {Conferme{"mai scelte", std::nullopt, true}, Conferme{"spente", 0, false}, Conferme{"accese", 1, true}}) {
    SCOPED_TRACE(c.nome);
    Elaborante t;
    auto anna = t.mittente();
    if (c.account) {
      auto store = t.engine().store.lock();
      // The setting is one byte, 0 or 1, and is written only where a choice was made.
      prova::must(store::meta_put(*store, "conferme_di_lettura", ByteView(&*c.account, 1)));
    }
    auto esito = t.processa(anna, B{B::Receipt{{"a", "b"}}});
    ASSERT_TRUE(esito);
    EXPECT_EQ(esito->events.size(), c.eventi ? 1u : 0u);
    auto store = t.engine().store.lock();
    // One mark for each of the two uids in the receipt. With receipts off neither the event nor
    // the marks appear, so nothing can surface later either.
    EXPECT_EQ(store::read_marks_of_peer(*store, anna.io.indirizzo)->size(), c.eventi ? 2u : 0u);
  }
}

// Only a report about an envelope that this device sent to that device, within a day, turns
// our rows into unopened ones.
TEST(ElaborazioneNonSiApre, SoloPerUnaBustaPartitaDaQui) {
  // 24 hours of 3,600,000 milliseconds each.
  constexpr std::uint64_t kGiorno = 86'400'000;
  struct Avviso {
    const char* nome;
    // How long before now our envelope to that device was sent; empty if none is on record.
    std::optional<std::uint64_t> mandata_prima;
    // Says that the session was replaced while opening the envelope. This is accepted as proof in
    // place of a recorded send, as the last case shows.
    bool replaced;
    bool segna;
  };
  // The limit is inclusive: a send exactly 86,400,000 ms ago still counts, one at 86,400,001 does
  // not.
  const Avviso casi[] = {
      {"nessuna busta mandata", std::nullopt, false, false},
      {"mandata piu' di un giorno prima", kGiorno + 1, false, false},
      {"mandata un giorno prima", kGiorno, false, true},
      {"sessione sostituita", std::nullopt, true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Elaborante t;
    auto anna = t.mittente();
    const std::uint64_t now = t.noi.orologio->ms;
    {
      auto store = t.engine().store.lock();
      if (c.mandata_prima) {
        prova::must(store::handshake_mandato_put(*store, anna.io.indirizzo, anna.io.id.text(), now - *c.mandata_prima));
      }
      store::NewMessage m;
      m.peer = anna.io.indirizzo;
      m.outgoing = true;
      // Our row is one second older than the report, so it is among those that the report can be
      // about.
      m.at_ms = now - 1000;
      m.state = "inviato";
      m.body = "nostro";
      m.uid = "n";
      prova::must(store::store_message(*store, m, {}, now));
    }
    auto esito = t.apri(anna, t.busta(anna, B{B::NonSiApre{now}}, "x"), c.replaced);
    ASSERT_TRUE(esito) << error_text(esito.error());
    if (c.segna) {
      ASSERT_EQ(esito->events.size(), 1u);
      // The event states how many rows were marked; here there is the one outgoing row.
      EXPECT_EQ(std::get<eventi::ConsegnaNonAperta>(esito->events.front()).quante, 1u);
    } else {
      EXPECT_TRUE(esito->events.empty());
    }
    auto store = t.engine().store.lock();
    // Checks the stored state beside the event, so that a rejected report is known to have left
    // the row as sent.
    EXPECT_EQ(store::list_messages_page(*store, anna.io.indirizzo, 10)->front().state, c.segna ? "non_aperto" : "inviato");
  }
}

TEST(ElaborazioneNomi, IlNomeDelMittenteEQuelloInRubricaAltrimentiIlSegnaposto) {
  Elaborante t;
  auto anna = t.mittente();
  auto store_nome = [&] {
    auto store = t.engine().store.lock();
    return *sender_username(*store, anna.io.indirizzo);
  };
  // Without a contact entry the name is derived from the address, so it is never empty.
  EXPECT_EQ(store_nome(), protocol::placeholder_username_for_address(anna.io.indirizzo));
  t.contatto(anna, "anna");
  EXPECT_EQ(store_nome(), "anna");

  B body = testo("ciao tu");
  // Names a random address, so a mention must be judged by its address and not by its mere
  // presence.
  std::get<B::Text>(body.value).menzioni.push_back({5, 7, "realm:PUBLIC/aci:" + Uuid::random().text()});
  EXPECT_FALSE(mentions_me(t.noi.io.indirizzo, body));
  // Added to the same body as a second mention: one that names us is enough, whatever its position
  // in the list.
  std::get<B::Text>(body.value).menzioni.push_back({0, 4, t.nostro()});
  EXPECT_TRUE(mentions_me(t.noi.io.indirizzo, body));
  // A forwarded text is searched inside its wrapper as well.
  EXPECT_TRUE(mentions_me(t.noi.io.indirizzo, B{B::Inoltrato{body}}));
}

// The processing reads the sender's contact before the payload's side data, which may write it: a
// refused conversation reached by a message with a new name keeps that name as its mark is cleared.
TEST(ElaborazioneNomi, IlSegnoDiRifiutoSiToglieDalContattoCheIlProfiloHaAppenaCambiato) {
  Elaborante t;
  auto anna = t.mittente();
  // The contact starts out refused; an incoming text is what clears the mark.
  t.contatto(anna, "anna", [](protocol::Contact& c) { c.rifiutata = true; });
  // A profile newer than the contact's, carried by the same message, so that both the profile and
  // the cleared mark have to be written to one contact.
  anna.sessione.profilo = protocol::Profilo{9, "Anna Nuova", std::nullopt, 0, std::nullopt, std::nullopt, false};
  auto esito = t.processa(anna, testo("ciao"));
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_FALSE(esito->events.empty());
  // Reads the last event, because the profile change can put one of its own before it. The name is
  // still the one in our address book.
  EXPECT_EQ(std::get<eventi::MessageReceived>(esito->events.back()).peer_name, "anna");
  auto store = t.engine().store.lock();
  const auto contatto = *store::get_contact(*store, anna.io.indirizzo);
  ASSERT_TRUE(contatto);
  // Both changes must survive. Clearing the mark on the contact as first read and saving it would
  // put the old shown name back.
  EXPECT_FALSE(contatto->rifiutata);
  EXPECT_EQ(contatto->nome_mostrato, "Anna Nuova");
}

}  // namespace
}  // namespace qv::client
