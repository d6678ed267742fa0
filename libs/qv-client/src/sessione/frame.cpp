/*
 * Turns each frame from the service into its effects on the engine: opened deliveries,
 * acknowledgements, settled sends and events for the interface. The entry point picks a handler by
 * frame type, and the two delivery kinds pass through the session's steps, whose outcome decides
 * between acknowledging, waiting and giving up. Only a store that cannot write is returned to the
 * caller, which then holds the delivery and takes it again in order. Replies are not written to
 * the socket here: they go into the running session's mailbox, and its loop sends them.
 */
#include "sessione/frame.hpp"

#include <fmt/format.h>

#include "sessione/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "sessione/passi.hpp"
#include "sessione/uscita.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::ServerFrame;
using PK = protocol::ProtocolError::Kind;

constexpr std::uint64_t kUnGiornoMs = 86'400'000;
// Counted failures needed before a delivery may be dropped; the wait given by give_up_wait_ms must
// have passed as well.
constexpr std::uint32_t kTentativiPrimaDiLasciare = 5;
// Failures of one group envelope that are waited out before it is dropped.
constexpr std::uint32_t kTentativiDiGruppo = 2;
// The envelope version this client reads.
constexpr unsigned kVersioneLetta = 2;

const protocol::ProtocolError* protocol_error_of(const ClientError& e) { return e.protocol_error(); }

// The session gathers these and writes them only after syncing the store, so calling this does not
// mean the service has been told yet.
void ack(Engine& engine, const std::string& message_id) { hand_to_session(engine, {ClientFrame::Ack{message_id}}); }

// The same condition can also come as a general store error, known only by its text: the literal
// must match that wording exactly, or the delivery would be counted as an ordinary failure.
bool is_passage_in_progress(const ClientError& e) {
  if (e.codice() == Codice::passaggio_in_corso) return true;
  return e.codice() == Codice::magazzino && error_text(e) == "passaggio a un telefono nuovo in corso";
}

// Needs an outcome that carries an error. The code and details stay those of the reason; an
// attempt number, which only sealed deliveries pass, just wraps the text, naming the sender's
// label when there is one.
void push_unopened(Engine& engine, const EsitoDellaConsegna& esito, std::optional<std::uint32_t> tentativo) {
  const auto motivo = unopened_reason_text(*esito.errore, esito.riparata, esito.prossimo_ripara);
  std::string testo = motivo.testo;
  if (tentativo) {
    testo = esito.etichetta ? fmt::format("una consegna da «{}» non si è potuta aprire (tentativo {}): {}", *esito.etichetta,
                                          *tentativo, motivo.testo)
                            : fmt::format("consegna sigillata non apribile (tentativo {}): {}", *tentativo, motivo.testo);
  }
  push_event(engine, eventi::Errore{{std::move(testo), motivo.codice, motivo.dettagli}, esito.chi, tentativo});
}

// The frame's row as the session's directory knows it, taken out of it.
std::optional<MessaggioDelFrame> take_frame_directory_entry(Engine& engine, const std::string& client_id) {
  auto directory = engine.linea.directory.lock();
  auto it = directory->find(client_id);
  if (it == directory->end()) return std::nullopt;
  auto messaggio = std::move(it->second);
  // Once erased, a second answer for the same client id finds nothing, and its event carries no
  // row.
  directory->erase(it);
  return messaggio;
}

std::optional<std::int64_t> frame_row_of(const std::optional<MessaggioDelFrame>& messaggio) {
  return messaggio ? messaggio->riga : std::nullopt;
}

void on_accepted(Engine& engine, const ServerFrame::Accepted& f) {
  auto messaggio = take_frame_directory_entry(engine, f.client_id);
  // Read before the entry is moved into the settling call below, since the event still needs the
  // row.
  const auto riga = frame_row_of(messaggio);
  settle_in_flight_send(engine, f.client_id, true, std::move(messaggio));
  push_event(engine, eventi::MessageAccepted{f.client_id, riga});
}

void on_rifiutato(Engine& engine, const ServerFrame::Rifiutato& f) {
  // A revoked device changes whose access keys hold: sealed sending is tried again for everyone.
  if (f.message.find("revocato") != std::string::npos) mark_access_key_refused(engine, nullptr);
  // Only logged: the send is still settled as failed and the rejection still reaches the
  // interface.
  if (f.message == "idempotenza_altra_richiesta") {
    sessione::annota(esecuzione::Livello::Errore, "idempotenza: lo stesso identificativo per un altro invio, difetto del client");
  }
  auto messaggio = take_frame_directory_entry(engine, f.client_id);
  const auto riga = frame_row_of(messaggio);
  settle_in_flight_send(engine, f.client_id, false, std::move(messaggio));
  // This one reason gets a readable text and a code; the others pass on the service's message as
  // it came, without a code.
  if (f.message == "destinatario_sospeso") {
    push_event(engine, eventi::MessageRejected{f.client_id, error_text(errore<Codice::destinatario_sospeso>()),
                                               "destinatario_sospeso", riga});
  } else {
    push_event(engine, eventi::MessageRejected{f.client_id, f.message, std::nullopt, riga});
  }
}

using Trattenuta = std::optional<ClientError>;

// A returned error means the store could not write and the caller must keep the delivery. Every
// other outcome returns empty, whether or not the message was opened.
boost::asio::awaitable<Trattenuta> on_deliver(Engine& engine, PassiDellaSessione& passi, const ServerFrame::Deliver& f) {
  // The clock is read before the opening, so the time spent decrypting does not count as a
  // difference between clocks.
  take_clock_sample(engine, f.received_at_ms, engine.orologio->unix_ms());
  const auto esito = co_await passi.receive_delivery(engine, f);
  // A delivery left alone is neither acknowledged nor counted nor reported.
  if (esito.tipo == EsitoDellaConsegna::Tipo::Lasciata) co_return Trattenuta{};
  passi.after_delivery(engine);
  if (esito.tipo == EsitoDellaConsegna::Tipo::Aperta) {
    ack(engine, f.message_id);
    co_return Trattenuta{};
  }
  // Tested before any counting, so a full disk does not use up the message's attempts.
  if (is_store_write_failure(*esito.errore)) co_return esito.errore;
  // Neither acknowledged nor counted: the session ends and the message stays with the service.
  if (is_passage_in_progress(*esito.errore)) {
    engine.net->set_passaggio(true);
    end_running_session(engine);
  } else if (give_up_on_delivery(engine, f.message_id, *esito.errore)) {
    // Acknowledged although it was never opened, so that the service stops handing it over. The
    // event below is pushed in either case.
    ack(engine, f.message_id);
  }
  push_unopened(engine, esito, std::nullopt);
  co_return Trattenuta{};
}

boost::asio::awaitable<Trattenuta> on_sealed_deliver(Engine& engine, PassiDellaSessione& passi,
                                                     const ServerFrame::SealedDeliver& f) {
  // The sender named inside a sealed delivery is only a claim until a session opens it: the
  // receiving side alone may write anything about it.
  take_clock_sample(engine, f.received_at_ms, engine.orologio->unix_ms());
  const auto esito = co_await passi.receive_sealed_delivery(engine, f);
  if (esito.tipo == EsitoDellaConsegna::Tipo::Lasciata) co_return Trattenuta{};
  if (esito.tipo == EsitoDellaConsegna::Tipo::Aperta) {
    // Forgets earlier failures of this id, so the table keeps no entry for a message that opened
    // in the end.
    stato_di(engine.sessione).consegne_fallite.lock()->erase(f.message_id);
    ack(engine, f.message_id);
    passi.after_delivery(engine);
    co_return Trattenuta{};
  }
  if (is_store_write_failure(*esito.errore)) co_return esito.errore;
  std::uint32_t tentativo = 0;
  {
    auto fallite = stato_di(engine.sessione).consegne_fallite.lock();
    // A new id starts from zero, so its first failure reads 1. This count serves the event text
    // and the group limit; give_up_on_delivery keeps a separate one in the store.
    tentativo = ++(*fallite)[f.message_id];
  }
  if (is_passage_in_progress(*esito.errore)) {
    engine.net->set_passaggio(true);
    end_running_session(engine);
  } else if (esito.gruppo) {
    // A group envelope held back opens when it comes again; one that keeps failing is dropped and
    // its group remembered. The user hears of neither.
    if (tentativo > kTentativiDiGruppo) {
      // With a limit of 2, the first and second failures return silently without an
      // acknowledgement, and the third arrives here.
      ack(engine, f.message_id);
      stato_di(engine.sessione).consegne_fallite.lock()->erase(f.message_id);
      gruppi::mark_group_unreadable(engine, *esito.gruppo);
    }
    co_return Trattenuta{};
  } else if (esito.riparata || give_up_on_delivery(engine, f.message_id, *esito.errore)) {
    // A message the cleared conversation lost will not open later: the sender was told.
    ack(engine, f.message_id);
    // The count goes once the message is acknowledged; a failure that is still waited out keeps
    // its entry, so the next event shows a higher attempt.
    stato_di(engine.sessione).consegne_fallite.lock()->erase(f.message_id);
  }
  // The group branch has already returned, so a group can be set here only when a passage is in
  // progress, and that too stays silent.
  if (!esito.gruppo) push_unopened(engine, esito, tentativo);
  co_return Trattenuta{};
}

}  // namespace

// True for failures of the store rather than of the message: the same delivery may go in once the
// store writes again. The caller holds it back instead of counting it towards giving up.
bool is_store_write_failure(const ClientError& failure) {
  if (failure.codice() == Codice::disco_pieno) return true;
  const auto* store = failure.store_error();
  using K = store::StoreError::Kind;
  return store && (store->kind == K::Io || store->kind == K::Database || store->kind == K::Damaged);
}

// An absent code equals none of these strings, so it falls through to the general error, as an
// unknown code does, and only that one keeps the service's message.
ClientError client_error_from_service(std::string_view message, const std::optional<std::string>& codice) {
  if (codice == "casella_piena") return errore<Codice::casella_piena>();
  if (codice == "account_sospeso") return errore<Codice::account_sospeso>();
  if (codice == "dispositivo_revocato") return errore<Codice::dispositivo_revocato>();
  if (codice == "destinatario_sospeso") return errore<Codice::destinatario_sospeso>();
  if (codice == "dispositivo_superato") return errore<Codice::dispositivo_superato>();
  return errore<Codice::server_sul_filo>(message);
}

// Gives a stable code, its details and the text to show. The cases are tried in order, and the
// last one takes whatever none of them recognised.
MotivoNonAperto unopened_reason_text(const ClientError& failure, bool riparata, bool prossimo_ripara) {
  const auto* p = protocol_error_of(failure);
  if ((p && p->kind == PK::PreKeyMismatch) || failure.codice() == Codice::handshake_non_confermato) {
    return {"primo_non_aperto", {},
            "il primo messaggio di questa conversazione non si è potuto aprire: le chiavi dei due telefoni non "
            "combaciavano. Glielo abbiamo detto e il canale è stato rifatto: quel messaggio non tornerà, i prossimi sì"};
  }
  // Must come before the plain case of the same kind, which would otherwise take the repaired
  // conversations too.
  if (p && p->kind == PK::NoReceivingChain && riparata) {
    return {"azzerata_riparata", {},
            "questa conversazione era stata azzerata su questo telefono, quindi la chiave per aprire ciò che l'altra "
            "persona continuava a scrivere non c'era più. Il canale è stato rifatto e glielo abbiamo detto: quel "
            "messaggio non tornerà, i prossimi sì"};
  }
  if (p && p->kind == PK::NoReceivingChain) {
    return {"nessuna_conversazione", {},
            "con chi ha scritto non c'è nessuna conversazione aperta su questo telefono, e il suo messaggio non "
            "portava le chiavi per aprirne una: non si aprirà. Se lo conosci, scrivigli tu: il tuo messaggio le "
            "chiavi se le porta dietro"};
  }
  if (p && p->kind == PK::MessageTooOld) {
    return {"gia_consumato", {},
            "su questo dispositivo non si aprirà più. Dall'altra parte risulta inviato, quindi se ti manca qualcosa "
            "fallo sapere a chi l'ha scritto"};
  }
  // The details repeat both numbers of the text: an envelope of version 3 gives "3" and "2".
  if (p && p->kind == PK::UnsupportedVersion) {
    return {"busta_troppo_nuova",
            {std::to_string(p->version), std::to_string(kVersioneLetta)},
            fmt::format("un messaggio scritto con una versione più recente dell'app (busta v{}, questa ne legge v{}): "
                        "aggiorna per leggerlo",
                        p->version, kVersioneLetta)};
  }
  // Other crypto failures do not enter here and end in the general reason at the bottom.
  if (p && p->kind == PK::Crypto && p->crypto.kind == crypto::CryptoError::Kind::DecryptionFailed) {
    const std::string base =
        "questa conversazione si è disallineata: i due telefoni stanno usando due chiavi diverse, e questo messaggio "
        "non si aprirà";
    if (prossimo_ripara) {
      return {"disallineata_con_chiavi", {},
              base + ". Il prossimo messaggio che gli scrivi porta con sé le chiavi per rimetterla in piedi"};
    }
    return {"disallineata_senza_chiavi", {}, base};
  }
  if (failure.codice() == Codice::sessione_non_adottata) {
    return {"corsa_all_handshake", {},
            "voi due avete aperto la conversazione nello stesso istante, da tutti e due i telefoni. Ne resta una sola, "
            "e questo messaggio è andato perso: all'altra persona risulta non arrivato, e può riscriverlo"};
  }
  return {"non_decifrabile", {error_text(failure)}, "messaggio non decifrabile: " + error_text(failure)};
}

// Empty means the delivery is never given up, zero that the number of attempts alone decides, and
// any other value the time that must also pass since the first failure.
std::optional<std::uint64_t> give_up_wait_ms(const ClientError& failure) {
  switch (failure.codice()) {
    case Codice::elenco_dispositivi:
    case Codice::handshake_non_confermato:
    case Codice::sessione_non_adottata:
      return kUnGiornoMs;
    default:
      break;
  }
  const auto* p = protocol_error_of(failure);
  // An envelope from a newer version may open after an update, so it is left with the service; so
  // is a failure that does not come from the protocol.
  if (!p || p->kind == PK::UnsupportedVersion || p->kind == PK::UnknownCapability) return std::nullopt;
  return 0;
}

// Both conditions must hold. With a wait of 86,400,000 ms and a first failure at 1,000, a fifth
// failure at 86,401,000 gives up, while one a millisecond earlier, or a fourth at that same time,
// does not.
bool give_up_now(std::uint64_t wait_ms, const store::Tentativi& conto, std::uint64_t now_ms) {
  // A clock set back before the first failure counts as no time passed; the unsigned subtraction
  // would otherwise wrap to a huge value and end the wait at once.
  const std::uint64_t passato = now_ms > conto.first_ms ? now_ms - conto.first_ms : 0;
  return conto.attempts >= kTentativiPrimaDiLasciare && passato >= wait_ms;
}

// Counts one more failure and says whether to drop the message. On true the caller must
// acknowledge it, as its count has already been cleared; on false the service keeps it.
bool give_up_on_delivery(Engine& engine, const std::string& message_id, const ClientError& failure) {
  const auto wait = give_up_wait_ms(failure);
  if (!wait) return false;
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto passaggio = store::stato_passaggio_get(*store);
  // An unreadable passage state is treated like one in progress: nothing is counted and nothing is
  // dropped.
  if (!passaggio || passaggio->in_corso()) return false;
  auto conto = store::tentativi_in_chiaro_bump(*store, as_bytes(message_id), now);
  if (!conto) {
    sessione::annota(esecuzione::Livello::Avviso, "conto dei tentativi della corsia in chiaro non scritto",
             {{"errore", conto.error().text()}});
    // Without a written count there is no proof of enough attempts, so the message is kept.
    return false;
  }
  if (!give_up_now(*wait, *conto, now)) return false;
  (void)store::tentativi_in_chiaro_clear(*store, as_bytes(message_id));
  return true;
}

// With no session running the frame is dropped without a word, so a caller that cannot afford to
// lose it must store it elsewhere.
void hand_to_session(Engine& engine, ClientFrame frame) {
  auto sender = engine.linea.sender.lock();
  if (*sender) (*sender)->metti(std::move(frame));
}

void end_running_session(Engine& engine) {
  // Raised before the Stop is posted: the loop ignores a Stop while its generation is still the
  // current one, so the opposite order could leave the session running. A session still waiting to
  // connect has no mailbox and notices the change by itself.
  engine.session_generation.fetch_add(1);
  auto sender = engine.linea.sender.lock();
  if (*sender) (*sender)->metti(posta::Stop{});
}

void stop_for_damaged_store(Engine& engine, const store::StoreError& danno) {
  // A session ended this way pushes no Disconnected of its own, so this event is what tells the
  // interface why it stopped.
  push_event(engine, error_event(client_error_from_store(danno)));
  end_running_session(engine);
}

// The frame is taken by value because the handlers keep references into it across their awaits.
// Frame types without a branch here are ignored.
boost::asio::awaitable<std::optional<ClientError>> handle_server_frame(Engine& engine, PassiDellaSessione& passi,
                                                                      ServerFrame frame) {
  if (const auto* d = std::get_if<ServerFrame::Deliver>(&frame.value)) {
    auto held = co_await on_deliver(engine, passi, *d);
    co_return held;
  }
  if (const auto* s = std::get_if<ServerFrame::SealedDeliver>(&frame.value)) {
    auto held = co_await on_sealed_deliver(engine, passi, *s);
    co_return held;
  }
  if (const auto* f = std::get_if<ServerFrame::Accepted>(&frame.value)) {
    on_accepted(engine, *f);
  } else if (const auto* r = std::get_if<ServerFrame::Rifiutato>(&frame.value)) {
    on_rifiutato(engine, *r);
  } else if (const auto* u = std::get_if<ServerFrame::InvitoUsato>(&frame.value)) {
    push_event(engine, eventi::InvitoUsato{u->digest, u->usi, mark_invite_used(engine, u->digest)});
  } else if (const auto* v = std::get_if<ServerFrame::ValutaCodice>(&frame.value)) {
    // The answer is queued like any other frame, so it leaves after those already in the mailbox.
    hand_to_session(engine, {engine.contatti.answer_dictated_evaluation(*v, engine.orologio->unix_ms())});
  } else if (std::holds_alternative<ServerFrame::BacklogDone>(frame.value)) {
    // Reset at the start and at the end of every session, so it speaks only for the current
    // connection.
    stato_di(engine.sessione).backlog_done = true;
    // The backlog's frames waited at the service: only those that follow say how far the clocks differ.
    engine.clock_sampling = true;
    passi.after_backlog(engine);
  } else if (const auto* e = std::get_if<ServerFrame::Error>(&frame.value)) {
    // An error from the service is noted and shown but not returned: a returned value would make
    // the loop hold this frame as an unwritten delivery.
    const auto err = client_error_from_service(e->message, e->codice);
    note_session_error(engine, err);
    push_event(engine, error_event(err));
  } else if (const auto* w = std::get_if<ServerFrame::RientroInAttesa>(&frame.value)) {
    push_event(engine, eventi::RientroInAttesa{w->fino_ms});
    // Only a notice that names a message has something to acknowledge.
    if (w->message_id) ack(engine, *w->message_id);
  }
  co_return std::nullopt;
}

}  // namespace qv::client
