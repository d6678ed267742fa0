// The saver's side of a direct file: what it may ask for and of whom, the pieces its local copy
// lacks, the offer to the sender's devices that serve direct files, and the transfer.
#include <algorithm>
#include <chrono>
#include <deque>

#include "annotatore.hpp"
#include "diretto/pezzi.hpp"
#include "diretto/riflesso.hpp"
#include "diretto/strada.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

namespace {

using namespace esito_diretto;

// Works on a copy of the report, so the counts gathered so far stay beside the outcome.
DirectFetchReport stopped(DirectFetchReport report, std::uint8_t outcome) {
  report.outcome = outcome;
  return report;
}

// What the store and the facade said at one moment. It holds copies only, so the slow network
// steps need no store lock.
struct Richiesta {
  protocol::AttachmentRef ref;
  protocol::IdentityAddress peer;
  bool vivo = false;
  bool in_pausa = false;
  std::vector<Uuid> dispositivi;
};

// Steps that read the store; none when there is nothing to do here.
std::optional<Richiesta> read_request(Engine& engine, std::int64_t riga, const DallaFacciata& facciata) {
  std::string peer_text;
  Richiesta r;
  {
    // The lock ends with this block: the facade is asked below without it, and the store is locked
    // again for the contact.
    auto store = engine.store.lock();
    auto m = store::get_message(*store, riga);
    // Only a received message that has an attachment can be fetched; a failed read counts as
    // nothing to do.
    if (!m || !*m || (*m)->outgoing || !(*m)->message.attachment) return std::nullopt;
    r.ref = *(*m)->message.attachment;
    peer_text = (*m)->message.peer;
  }
  auto peer = protocol::parse_address(peer_text);
  if (!peer) return std::nullopt;
  r.peer = *peer;
  r.vivo = facciata.contatto_vivo(peer_text);
  const auto now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto contact = store::get_contact(*store, r.peer);
  if (!contact || !*contact) return std::nullopt;
  // A pause that ends exactly now is already over. Either side's pause is enough to hold the fetch
  // back.
  const auto future = [&](const std::optional<std::uint64_t>& t) { return t && *t > now; };
  r.in_pausa = future((*contact)->pausa_fino_ms) || future((*contact)->sua_pausa_fino_ms);
  auto ids = direct_file_ids_of_peer(*store, r.peer);
  if (!ids) return std::nullopt;
  r.dispositivi = std::move(*ids);
  return r;
}

// Another stored message names the same attachment id with another reference: its local file
// is not ours to complete. A failed scan counts as a conflict.
bool attachment_id_claimed_elsewhere(Engine& engine, std::int64_t riga, const protocol::AttachmentRef& ref) {
  auto store = engine.store.lock();
  auto hits = store::attachment_refs_scan(*store, ref.id);
  if (!hits) return true;
  return std::ranges::any_of(*hits, [&](const store::RiferimentoTrovato& h) {
    // The message being fetched is left out by its row. Row numbers of group hits are not
    // compared, so a group hit always counts as another message. Equal references are no conflict,
    // as they describe the same content.
    return (h.group || h.riga != riga) && h.ref != ref;
  });
}

// The answer to our offer, once the device answers or the wait is over; the session leaves the
// table either way, so that a late answer finds none.
std::optional<protocol::FileDiretto> await_answer(Engine& engine, const std::string& sessione,
                                                  const std::shared_ptr<OffertaInAttesa>& attesa) {
  std::optional<protocol::FileDiretto> risposta;
  // The token is copied out so that the wait below does not hold the direct-delivery lock, which
  // the arriving answer needs.
  const std::stop_token fermo = engine.diretto.lock()->fermo_dei_file.get_token();
  {
    std::unique_lock lock(attesa->mutex);
    // The condition is tested before sleeping, so an answer that came before this point is not
    // missed, and a requested stop ends the wait at once.
    attesa->arrivata.wait_for(lock, engine.config.file_diretti.attesa_risposta,
                              [&] { return attesa->risposta.has_value() || fermo.stop_requested(); });
    risposta = attesa->risposta;
  }
  // Runs after the offer's mutex is released. stop_direct_transfers takes the two locks in the
  // order table, then offer; holding the offer's while asking for the table's could deadlock.
  engine.diretto.lock()->offerte.erase(sessione);
  return risposta;
}

// Sends one request per device, each addressed to that device alone, and waits for each in turn.
// Returns how many were sent, 0 when the runtime is gone; one failure does not stop the rest.
std::size_t send_offers(Engine& engine, const Richiesta& r, const protocol::FileDiretto& offerta) {
  const auto executor = *engine.runtime.lock();
  if (!executor) return 0;
  std::size_t sent = 0;
  for (const auto& device : r.dispositivi) {
    SendRequest request{SendTarget{SendTarget::ByAddress{r.peer}}, protocol::MessageBody{offerta}};
    request.selector = {DeviceSelector::Quali::Solo, device};
    if (esecuzione::block_on(*executor, engine.porta_di_invio->send(engine, std::move(request)))) ++sent;
  }
  return sent;
}

// The fetch's entry in the engine's list: a new one replaces the attachment's last, and of the
// ended ones only the newest are kept.
void begin_progress(Engine& engine, const std::string& allegato, const DirectFetchReport& report) {
  auto stato = engine.diretto.lock();
  auto& elenco = stato->scaricamenti;
  std::erase_if(elenco, [&](const ScaricamentoDiretto& s) { return s.allegato == allegato; });
  // Makes room before the new entry goes in: ended fetches are removed until fewer than the limit
  // remain. Running ones are neither counted nor removed.
  for (auto conclusi = std::ranges::count_if(elenco, [](const ScaricamentoDiretto& s) { return s.outcome.has_value(); });
       conclusi >= static_cast<std::ptrdiff_t>(kScaricamentiRicordati); --conclusi) {
    // Entries are appended, so the first ended one found is the one that was started earliest.
    elenco.erase(std::ranges::find_if(elenco, [](const ScaricamentoDiretto& s) { return s.outcome.has_value(); }));
  }
  elenco.push_back({allegato, report.total_pieces, report.present_pieces, std::nullopt});
}

// An outcome of none marks the fetch as still running. An attachment that is not in the list is
// left alone.
void set_progress(Engine& engine, std::string_view allegato, std::uint64_t qui, std::optional<std::uint8_t> outcome) {
  auto stato = engine.diretto.lock();
  for (auto& s : stato->scaricamenti) {
    if (s.allegato != allegato) continue;
    s.pieces_here = qui;
    s.outcome = outcome;
  }
}

// Offers the channel, applies the answer and runs the transfer; the outcome and the counts.
DirectFetchReport transfer(Engine& engine, const Richiesta& r, const PianoDeiPezzi& piano,
                           std::deque<std::uint64_t> mancanti, DirectFetchReport report) {
  // Each early return keeps the counts of pieces already here and changes only the outcome; the
  // channel's destructor closes the socket on every path.
  const auto route = direct_file_route(engine.config);
  if (!route) return stopped(report, kNessunaStrada);
  auto canale = CanaleFileDiretto::open_channel_context(*route);
  if (!canale) return stopped(report, kConnessione);
  ++engine.statistiche_dirette.lock()->tentativi;
  if (!canale->add_host_candidate()) return stopped(report, kConnessione);
  // Without STUN servers the offer still goes out, with the host candidate alone. This has to come
  // before the offer is made, so that the learned address is in its text.
  gather_server_reflexive(*canale, direct_stun_urls(engine).value_or(std::vector<std::string>{}),
                          engine.config.file_diretti.attesa_stun);
  auto offerta = canale->create_offer_channel();
  if (!offerta) return stopped(report, kConnessione);

  const std::string sessione = random_hex_id();
  // Shared, because the thread delivering the answer takes it out of the table while this one may
  // still be waiting on it.
  auto attesa = std::make_shared<OffertaInAttesa>();
  attesa->peer = r.peer;
  attesa->dispositivi = r.dispositivi;
  // Entered before the offers are sent: a quick answer would otherwise find no session and be
  // dropped.
  engine.diretto.lock()->offerte.emplace(sessione, attesa);
  const std::size_t mandate =
      send_offers(engine, r,
                  protocol::FileDiretto{sessione, protocol::FileDiretto::Passo::Offerta, r.ref.id, *offerta,
                                        canale->fingerprint()});
  {
    auto statistiche = engine.statistiche_dirette.lock();
    statistiche->offerte_mandate += mandate;
    if (mandate != 0 && has_server_reflexive_candidate(*offerta)) ++statistiche->offerte_con_riflesso;
  }
  const auto risposta = await_answer(engine, sessione, attesa);
  if (!risposta) return stopped(report, kNessunaRisposta);

  // The fingerprint carried beside the description in the answer must match the one inside it, and
  // only the filtered text is applied.
  const auto presa = check_remote_description(risposta->sdp, risposta->impronta, canale->local_address());
  if (!presa || !canale->apply_remote_answer(*presa)) return stopped(report, kNonAperto);
  ConteggioPezzi conteggio;
  // Taken apart: the direct-delivery lock is not held through the transfer.
  const std::stop_token fermo = engine.diretto.lock()->fermo_dei_file.get_token();
  const auto fine = download_missing_pieces(*canale, engine.media, r.ref.id, piano, std::move(mancanti),
                                            engine.config.file_diretti, conteggio, fermo,
                                            [&](const ConteggioPezzi& c) {
                                              // Progress counts the pieces found at the start too:
                                              // 3 present and 2 received show as 5.
                                              set_progress(engine, r.ref.id, report.present_pieces + c.ricevuti, std::nullopt);
                                            });
  // Copied whatever the outcome, since a broken transfer may still have stored pieces that the
  // caller must account for.
  report.received_pieces = conteggio.ricevuti;
  report.refused_pieces = conteggio.rifiutati;
  {
    auto statistiche = engine.statistiche_dirette.lock();
    statistiche->pezzi_ricevuti += conteggio.ricevuti;
    statistiche->pezzi_rifiutati += conteggio.rifiutati;
  }
  (void)canale->send_on_channel(exchange_end());
  // The end message is only queued by the send, so a few pumps give it time to leave. The count
  // bounds the wait when the peer never closes.
  for (int i = 0; i < 10 && !canale->finished(); ++i) canale->pump_channel();
  canale->close();
  return stopped(report, static_cast<std::uint8_t>(fine));
}

}  // namespace

// The checks run from refusals that need no disk or network to the costly ones, and the first that
// applies is the outcome reported.
DirectFetchReport fetch_pieces_directly(Engine& engine, std::int64_t riga, const DallaFacciata& facciata) {
  DirectFetchReport report;
  if (!engine.config.file_diretti_accesi) return stopped(report, kSpento);
  const auto r = read_request(engine, riga, facciata);
  if (!r) return stopped(report, kNienteDaFare);

  // The moment of expiry itself already counts as expired.
  if (r->ref.scade_alle_ms && engine.orologio->unix_ms() >= *r->ref.scade_alle_ms) return stopped(report, kScaduto);
  if (!facciata.diretto_ammesso) return stopped(report, kSoloServizio);
  if (!r->vivo) return stopped(report, kNonContatto);
  if (r->in_pausa) return stopped(report, kInPausa);
  if (r->ref.size <= kMinimoPerIlDiretto) return stopped(report, kPiccolo);
  if (r->dispositivi.empty()) return stopped(report, kNessunDispositivo);
  if (!engine.media.cartella) return stopped(report, kSenzaCartella);
  const auto piano = r->ref.pezzo ? piece_plan_of(r->ref, *r->ref.pezzo) : std::nullopt;
  if (!piano) return stopped(report, kNienteDaFare);

  // Every piece is read and opened before any network step, so that only the missing go.
  std::deque<std::uint64_t> mancanti;
  for (std::uint64_t i = 0; i < piano->pezzi; ++i) {
    const auto length = piece_length(*piano, i);
    const auto bytes = read_media_at(engine.media, r->ref.id, piece_offset(*piano, i), length);
    // A piece counts as present only if it has its full length and opens under the attachment's
    // key at its own index. A short read, a gap or a piece in the wrong place makes it missing.
    if (bytes && bytes->size() == length && protocol::stream_open_chunk_at(piano->verifica, i, *bytes)) {
      ++report.present_pieces;
    } else {
      mancanti.push_back(i);
    }
  }
  report.total_pieces = piano->pezzi;
  // A whole copy ends here with the report's initial outcome, and no entry is added to the list of
  // fetches.
  if (mancanti.empty()) return report;
  const auto len = media_file_len(engine.media, r->ref.id);
  // Pieces are written into the existing file, so it must be a partial copy of this attachment.
  // Bytes without a single valid piece, a file longer than the sealed size, or an id used by
  // another reference all say otherwise. With a sealed size of 100, a file of 120 is refused,
  // while an empty one is accepted.
  if ((report.present_pieces == 0 && len != 0) || len > piano->sigillato ||
      (len != 0 && attachment_id_claimed_elsewhere(engine, riga, r->ref))) {
    return stopped(report, kNienteDaFare);
  }

  begin_progress(engine, r->ref.id, report);
  report = transfer(engine, *r, *piano, std::move(mancanti), report);
  // Judged by counts and not by the outcome: 4 present and 6 received of 10 are whole even if the
  // channel broke right after the last piece.
  const bool intero = report.present_pieces + report.received_pieces == report.total_pieces;
  if (report.received_pieces != 0) note_half_done(engine, r->ref.id, piano->sigillato, intero);
  if (intero) {
    if (auto fatto = finish_media_file(engine.media, r->ref.id, piano->sigillato); !fatto) {
      kAnnotaMotore(esecuzione::Livello::Avviso, "file in diretta: copia non resa durevole", {{"errore", fatto.error().testo}});
      // Only a success is turned into a failure; an earlier reason is kept, as it tells more.
      if (report.outcome == kFinito) report.outcome = kConnessione;
    }
  }
  // The outcome is published last, so whoever sees it in the list finds the file already finished.
  set_progress(engine, r->ref.id, report.present_pieces + report.received_pieces, report.outcome);
  return report;
}

// Returns a copy, because the entry may be changed or erased as soon as the lock is released.
std::optional<ScaricamentoDiretto> direct_fetch_of(Engine& engine, std::string_view allegato) {
  auto stato = engine.diretto.lock();
  const auto& elenco = stato->scaricamenti;
  const auto it = std::ranges::find_if(elenco, [&](const ScaricamentoDiretto& s) { return s.allegato == allegato; });
  if (it == elenco.end()) return std::nullopt;
  return *it;
}

void stop_direct_transfers(Engine& engine) {
  auto stato = engine.diretto.lock();
  // Ends both the waits for an answer and the running transfers that took a token from this
  // source. The serving threads have their own stop, requested next.
  stato->fermo_dei_file.request_stop();
  for (Servente& servente : stato->serventi) servente.filo.request_stop();
  for (const auto& [sessione, attesa] : stato->offerte) {
    // Under its mutex, so that a fetch about to wait sees the stop or gets the wake-up.
    std::lock_guard lock(attesa->mutex);
    attesa->arrivata.notify_all();
  }
}

StatisticheFileDiretti direct_file_statistics(Engine& engine) { return *engine.statistiche_dirette.lock(); }

// False for a copy that was already whole, since nothing was received: 10 present of 10 is not a
// completed fetch, 4 present and 6 received is.
bool direct_fetch_completed(const DirectFetchReport& report) {
  return report.outcome == esito_diretto::kFinito && report.received_pieces != 0 &&
         report.present_pieces + report.received_pieces == report.total_pieces;
}

void deliver_direct_file_answer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                                const protocol::FileDiretto& answer) {
  std::shared_ptr<OffertaInAttesa> attesa;
  {
    auto stato = engine.diretto.lock();
    const auto it = stato->offerte.find(answer.sessione);
    // Only a device we offered to may answer.
    if (it == stato->offerte.end() || !(it->second->peer == sender) ||
        std::ranges::find(it->second->dispositivi, sender_device) == it->second->dispositivi.end()) {
      return;
    }
    // Taken out under the table's lock, so the first valid answer wins and a second device's
    // answer finds no session.
    attesa = std::move(it->second);
    stato->offerte.erase(it);
  }
  {
    // The table's lock is already released here. Writing under the offer's mutex keeps the waiting
    // fetch from missing the answer between its test and its sleep.
    std::lock_guard lock(attesa->mutex);
    attesa->risposta = answer;
  }
  // The shared pointer keeps the condition variable alive even if the fetch has just given up
  // waiting.
  attesa->arrivata.notify_all();
}

}  // namespace qv::client
