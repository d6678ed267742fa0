/*
 * Takes one attachment from its source to a reference that a message can carry, sealing it under a
 * fresh key and then either sending the ciphertext to the service or leaving it on this device.
 * upload_attachment drives the work and shares one Caricamento with the helpers, which keeps the
 * id, key, token and chunk digests across attempts. Its loop ends once a digest is set: by
 * parking, by a copy kept for a direct transfer, or by a completed tentativo. Inside the loop,
 * permanent failures, cancellations and too many fruitless attempts go through give_up_upload. The
 * store lock is taken for short accesses and is not kept across a co_await.
 */
#include "allegati/caricamento.hpp"

#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "allegati/gia_tenuto.hpp"
#include "allegati/pezzi.hpp"
#include "allegati/stato_dell_area.hpp"
#include "allegati/sigillatura.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace asio = boost::asio;

namespace {

constexpr Annotatore registra_caricamento{"qv_client::caricamenti"};
// Failures in a row without new progress that end the upload: the eleventh stops it, so at most
// ten pauses lie between them.
constexpr std::uint32_t kTentativiDiCaricamento = 11;

// The flag is read again after each wake, because a wake alone does not prove a cancellation.
asio::awaitable<void> attendi_annullamento(CaricamentoInCorso& handle) {
  while (!handle.annullato()) co_await handle.controllo().sveglia.attendi();
}

// Waits out the delay unless the upload is cancelled first; true when it was.
asio::awaitable<bool> pausa_annullabile(ContestoAllegati& ctx, CaricamentoInCorso& handle, std::chrono::seconds quanto) {
  using namespace asio::experimental::awaitable_operators;
  if (handle.annullato()) co_return true;
  // Whichever side ends first cancels the other. The result is read from the flag and not from the
  // side that won, so a cancellation that lands as the delay runs out still counts.
  co_await (esecuzione::sleep_for(ctx.orologio, quanto) || attendi_annullamento(handle));
  co_return handle.annullato();
}

std::string_view testo_di(const ClientError& e) { return error_code(e); }

// The upload ends without a blob: the reservation is released, the local copy removed, and
// the record deleted once nothing is left at the service, else kept for the later sweep.
asio::awaitable<void> give_up_upload(ContestoAllegati& ctx, const std::string& id, const ClientError& e,
                                     const std::optional<std::string>& gettone) {
  bool liberato = false;
  // Without a token there is nothing to release by, and liberato stays false.
  if (gettone) liberato = static_cast<bool>(co_await trasporto::cancel_blob_upload(ctx.net, id, *gettone));
  remove_media_file(ctx.media, id);
  // Locked only after the service has answered, so that other users of the store do not wait on
  // the network.
  auto store = ctx.store.lock();
  // With no token, a permanent failure means that no upload was opened, so the record can go. A
  // transient one leaves open whether the opening reached the service, so the record is kept as
  // abandoned.
  const auto fatto = liberato || (!gettone && !is_transient(e)) ? store::delete_caricamento(*store, id)
                                                                : store::abandon_caricamento(*store, id);
  if (!fatto) registra_caricamento(esecuzione::Livello::Avviso, "caricamento lasciato non annotato", {{"errore", fatto.error().text()}});
}

// The note of a chosen file's seal: it stays once the upload is ready, for the send that writes
// its row to take away; an upload that fails takes it away itself, its failure told to the user.
class NotaDelSigillo {
 public:
  NotaDelSigillo(ContestoAllegati& ctx, std::string id) : ctx_(ctx), id_(std::move(id)) {}
  NotaDelSigillo(const NotaDelSigillo&) = delete;
  NotaDelSigillo& operator=(const NotaDelSigillo&) = delete;
  // Runs on every way out of upload_attachment once the note object exists, so the early returns
  // there need no cleanup of their own. It does nothing if no note was written or tieni was
  // called.
  ~NotaDelSigillo() {
    if (!annotata_ || tenuta_) return;
    if (auto tolta = store::file_in_sigillo_delete(*ctx_.store.lock(), id_); !tolta) {
      registra_caricamento(esecuzione::Livello::Avviso, "nota del file in sigillo non tolta", {{"errore", tolta.error().text()}});
    }
  }

  // Only a file chosen by path for a contact or a group gets a note; for other sources and
  // destinations this succeeds without writing.
  Result<void> annota(const UploadRequest& richiesta) {
    const auto* percorso = std::get_if<std::filesystem::path>(&richiesta.source);
    const auto tipo = richiesta.destinazione.tipo;
    if (!percorso || (tipo != TipoDestinazione::peer && tipo != TipoDestinazione::gruppo)) return {};
    protocol::FileInSigillo file{richiesta.destinazione.testo, percorso->string(), richiesta.mime,
                                 tipo == TipoDestinazione::gruppo};
    if (auto scritta = store::file_in_sigillo_put(*ctx_.store.lock(), id_, file); !scritta) {
      return std::unexpected(client_error_from_store(scritta.error()));
    }
    // Set only after the write succeeded, so the destructor does not try to delete a note that was
    // never stored.
    annotata_ = true;
    return {};
  }
  void tieni() { tenuta_ = true; }

 private:
  ContestoAllegati& ctx_;
  std::string id_;
  bool annotata_ = false;
  bool tenuta_ = false;
};

// What the attempts of one upload share. The richiesta and handle references point into
// upload_attachment's frame, so this must not outlive that call. id and chiave must stay the same
// from one attempt to the next, or the digests in sigillati would no longer match.
struct Caricamento {
  ContestoAllegati& ctx;
  const UploadRequest& richiesta;
  std::string id;
  SecretKey32 chiave;
  std::uint64_t size = 0;
  // Length of the sealed stream, which is what the service counts; size is the plaintext length.
  std::uint64_t totale = 0;
  CaricamentoInCorso& handle;
  // Filled by open_attempt and taken out after a failed attempt, so that the next one opens again
  // and learns the service's current count.
  std::optional<std::string> gettone;
  // The digest of each chunk as first sealed: every later sealing runs under the same key and
  // nonces, so a chunk that comes out different means the file changed and must not leave.
  std::vector<Digest32> sigillati;
};

// False when the chunk differs from the one first sealed at its place.
bool same_as_first_sealing(Caricamento& c, std::size_t indice, ByteView chunk) {
  const Digest32 digest = crypto::sha256(chunk);
  // Callers count chunks from 0 without gaps, so indice is at most the number of digests held. If
  // a first sealing stopped after chunks 0 to 3, the next one compares those four and appends from
  // chunk 4 on.
  if (indice == c.sigillati.size()) c.sigillati.push_back(digest);
  return c.sigillati[indice] == digest;
}

ClientError changed_while_sending(const Caricamento& c) {
  return errore<Codice::allegato_cambiato_mentre_partiva>(c.richiesta.filename, c.size);
}

// Seals the whole source into the local copy.
Result<Digest32> seal_local_copy(Caricamento& c) {
  if (!c.ctx.media.cartella) {
    return std::unexpected(errore<Codice::backup>("nessuna cartella dei media: l'allegato non puo aspettare sul telefono"));
  }
  auto sorgente = SorgenteSigillata::apri(c.richiesta.source, c.chiave, c.id, c.richiesta.filename, c.richiesta.mime, c.size);
  if (!sorgente) return std::unexpected(std::move(sorgente).error());
  std::uint64_t offset = 0;
  for (std::size_t indice = 0;; ++indice) {
    auto chunk = sorgente->prossimo();
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (!*chunk) break;
    if (!same_as_first_sealing(c, indice, **chunk)) return std::unexpected(changed_while_sending(c));
    // Here the copy is the only thing that will remain of the sealing, so a failed write ends it;
    // tentativo can go on without the copy because the service receives the bytes.
    if (auto scritto = write_media_at(c.ctx.media, c.id, offset, **chunk); !scritto) {
      registra_caricamento(esecuzione::Livello::Avviso, "il cifrato non si scrive sul telefono", {{"errore", scritto.error().testo}});
      return std::unexpected(errore<Codice::disco_pieno>());
    }
    offset += (*chunk)->size();
  }
  if (auto chiuso = finish_media_file(c.ctx.media, c.id, c.totale); !chiuso) {
    registra_caricamento(esecuzione::Livello::Avviso, "il cifrato non si scrive sul telefono", {{"errore", chiuso.error().testo}});
    return std::unexpected(errore<Codice::disco_pieno>());
  }
  return sorgente->digest();
}

// The local copy, recorded as waiting to go up.
Result<Digest32> try_park_attachment(Caricamento& c) {
  // The copy is complete before the record is written, so a failed sealing leaves no record of a
  // waiting upload, and the store is not locked during the file work.
  QV_TRY(auto digest, seal_local_copy(c));
  auto store = c.ctx.store.lock();
  if (auto r = store::caricamento_put(*store, {c.id, c.gettone, c.totale, false}); !r) {
    return std::unexpected(client_error_from_store(r.error()));
  }
  return digest;
}

// A chosen file for one contact that may stay here for a direct transfer.
bool leave_to_direct(ContestoAllegati& ctx, const UploadRequest& richiesta, std::uint64_t size) {
  // The checks on motore and caricamento_su_richiesta also cover the later record_da_caricare
  // call, which is reached only when this returned true.
  if (!richiesta.may_park || richiesta.generated || !std::holds_alternative<std::filesystem::path>(richiesta.source) ||
      richiesta.destinazione.tipo != TipoDestinazione::peer || !ctx.motore || !ctx.motore->caricamento_su_richiesta) {
    return false;
  }
  return ctx.motore->caricamento_su_richiesta->may_leave_upload_to_direct(*ctx.motore, richiesta.destinazione.testo, size);
}

// Opens the upload when no token is held; the service's count to resume from. An earlier
// attempt's closing that reached the service with its answer lost leaves the blob closed: once it
// is confirmed whole, all of it counts as held and no token is taken.
asio::awaitable<Result<std::uint64_t>> open_attempt(Caricamento& c) {
  if (c.gettone) co_return 0;
  const std::optional<protocol::DurataBlob> durata =
      c.richiesta.destinazione.tipo == TipoDestinazione::storia ? std::optional(protocol::DurataBlob::UnGiorno)
                                                                : std::nullopt;
  auto apertura = dall_api(co_await trasporto::request_blob_opening(c.ctx.net, c.id, c.ctx.indirizzo, c.totale, durata,
                                                                    c.ctx.firma));
  if (!apertura && http_status(apertura.error()) == 409) {
    QV_CO_TRY_VOID(co_await confirm_blob_already_held(c.ctx, &c.handle, c.id, c.totale));
    // With the full size as the count, tentativo sends no chunk and, having no token, skips the
    // closing call. It still seals the source through, because the digest comes from there.
    co_return c.totale;
  }
  QV_CO_TRY(auto aperto, std::move(apertura));
  c.gettone = aperto.gettone;
  {
    auto store = c.ctx.store.lock();
    if (auto r = store::caricamento_begin(*store, c.id, c.gettone, c.totale); !r) {
      registra_caricamento(esecuzione::Livello::Avviso, "caricamento aperto non ricordato nel magazzino", {{"errore", r.error().text()}});
    }
  }
  report_upload_progress(c.handle, aperto.ricevuto);
  co_return aperto.ricevuto;
}

// One attempt: open, then seal again from the start, keeping the local copy and sending only
// what lies beyond the service's count.
asio::awaitable<Result<Digest32>> tentativo(Caricamento& c) {
  QV_CO_TRY(std::uint64_t ricevuto, co_await open_attempt(c));
  QV_CO_TRY(auto sorgente,
            SorgenteSigillata::apri(c.richiesta.source, c.chiave, c.id, c.richiesta.filename, c.richiesta.mime, c.size));
  std::uint64_t offset = 0;
  bool copia_fallita = false;
  for (std::size_t indice = 0;; ++indice) {
    QV_CO_TRY(auto chunk, sorgente.prossimo());
    if (!chunk) break;
    if (!same_as_first_sealing(c, indice, *chunk)) co_return std::unexpected(changed_while_sending(c));
    const std::uint64_t inizio = offset;
    offset += chunk->size();
    // The local copy is optional here: a failed write is logged once and the sending continues.
    if (auto scritto = write_media_at(c.ctx.media, c.id, inizio, *chunk); !scritto && !copia_fallita) {
      copia_fallita = true;
      registra_caricamento(esecuzione::Livello::Avviso, "copia locale del caricamento non scritta", {{"errore", scritto.error().testo}});
    }
    // Skips chunks the service already holds in full. With chunks of 100 bytes and a count of 250,
    // those ending at 100 and 200 are skipped, and the one ending at 300 goes to send_piece whole,
    // with 200 as its start.
    if (offset <= ricevuto) continue;
    QV_CO_TRY(auto tenuti, co_await send_piece(c.ctx, c.handle, c.id, *c.gettone, inizio, std::move(*chunk)));
    ricevuto = tenuti;
    report_upload_progress(c.handle, ricevuto);
  }
  // Checked before the closing call, so that an upload already cancelled is not completed at the
  // service.
  if (c.handle.annullato()) co_return std::unexpected(errore<Codice::annullato>());
  if (c.gettone) QV_CO_TRY_VOID(dall_api(co_await trasporto::finish_blob_upload(c.ctx.net, c.id, *c.gettone)));
  co_return sorgente.digest();
}

}  // namespace

bool is_transient(const ClientError& e) {
  switch (e.codice()) {
    case Codice::rete:
    case Codice::svuotamento_non_riuscito:
    case Codice::rientro_da_concludere: return true;
    // A server error without a status counts as permanent. For example 429 and 503 are tried
    // again, while 404 ends the upload.
    case Codice::server: {
      const auto status = e.server_status();
      return status && (*status == 429 || (*status >= 500 && *status <= 599));
    }
    // Cancellation and a file that changed while being sent land here, so the upload loop gives up
    // on them at once.
    default: return false;
  }
}

asio::awaitable<Result<AllegatoCaricato>> upload_attachment(ContestoAllegati& ctx, UploadRequest richiesta) {
  QV_CO_TRY(auto size, upload_source_len(richiesta.source));
  // The limit itself is allowed: exactly 2^31 bytes pass.
  if (size > kMaxAllegato) {
    co_return std::unexpected(richiesta.generated
                                  ? errore<Codice::da_mandare_troppo_grande>(richiesta.filename, size, kMaxAllegato)
                                  : errore<Codice::allegato_troppo_grande>(richiesta.filename, size, kMaxAllegato));
  }
  const std::string id = to_hex(system_random().array<16>());
  SecretKey32 chiave(system_random().array<32>());
  const std::uint64_t totale = *protocol::stream_sealed_size(size, protocol::kStreamChunkSize);
  auto handle = start_upload(stato_di(ctx.allegati).caricamenti, {id, richiesta.filename, richiesta.mime, richiesta.destinazione, size});
  // The entry was given the plaintext size, but the service acknowledges ciphertext bytes, so the
  // handle also needs the sealed total.
  handle->set_scala(totale);
  // Held until the coroutine ends, so the shared lock spans all attempts and the pauses between
  // them.
  auto condiviso = ctx.blocco.acquire_shared();
  if (!condiviso) co_return std::unexpected(client_error_from_store(condiviso.error()));
  {
    auto store = ctx.store.lock();
    if (auto r = store::caricamento_begin(*store, id, std::nullopt, totale); !r) {
      registra_caricamento(esecuzione::Livello::Avviso, "caricamento aperto non ricordato nel magazzino", {{"errore", r.error().text()}});
    }
  }
  NotaDelSigillo nota{ctx, id};
  if (richiesta.note_before_seal) QV_CO_TRY_VOID(nota.annota(richiesta));
  Caricamento c{ctx, richiesta, id, chiave, size, totale, *handle, std::nullopt, {}};

  std::optional<Digest32> digest;
  bool in_attesa = false;
  std::optional<ClientError> errore_del_parcheggio;
  // Success sets digest, which keeps the loop from running or ends it. Failure leaves digest
  // empty, so the upload goes on over the network, and keeps the error for the case that this
  // fails too.
  const auto parcheggia = [&]() {
    auto parcheggiato = try_park_attachment(c);
    if (parcheggiato) {
      digest = *parcheggiato;
      in_attesa = true;
    } else {
      registra_caricamento(esecuzione::Livello::Avviso, "l'allegato non resta sul telefono", {{"errore", error_text(parcheggiato.error())}});
      errore_del_parcheggio = std::move(parcheggiato).error();
    }
  };
  const bool al_diretto = leave_to_direct(ctx, richiesta, size);
  // A file kept here for a direct transfer never goes to the service, so nothing waits for it.
  if (richiesta.may_park && (ctx.offline.load() || (richiesta.park_now && !al_diretto))) parcheggia();
  bool in_arrivo = false;
  // Reached only if parking did not already supply the digest. If the copy cannot be sealed,
  // digest stays empty and the loop below uploads the file at once.
  if (!digest && al_diretto) {
    if (auto tenuto = seal_local_copy(c)) {
      digest = *tenuto;
      in_arrivo = true;
    } else {
      registra_caricamento(esecuzione::Livello::Avviso, "file in diretta: il cifrato non resta sul telefono, si carica subito",
                           {{"errore", error_text(tenuto.error())}});
    }
  }

  std::uint32_t tentativi = 0;
  std::uint64_t migliore = handle->massimo();
  while (!digest) {
    auto esito = co_await tentativo(c);
    if (esito) {
      digest = *esito;
      break;
    }
    const ClientError e = std::move(esito).error();
    const auto gettone = std::exchange(c.gettone, std::nullopt);
    const auto rinuncia = [&](const ClientError& motivo) -> asio::awaitable<void> {
      co_await give_up_upload(ctx, id, motivo, gettone);
    };
    if (!is_transient(e)) {
      co_await rinuncia(e);
      co_return std::unexpected(e);
    }
    const std::uint64_t confermati = handle->massimo();
    // New progress restarts the count at 1, since this failure is the first after it. Failures
    // with highest counts of 4, 4 and 8 MiB give tentativi 1, 2 and 1.
    if (confermati > migliore) {
      migliore = confermati;
      tentativi = 1;
    } else {
      ++tentativi;
    }
    // If the service has confirmed nothing, the attachment is parked at the first transient
    // failure; once some bytes are confirmed, retries go on to the limit first.
    if ((confermati == 0 || tentativi >= kTentativiDiCaricamento) && richiesta.may_park) {
      // Lent back because try_park_attachment writes the token into the record, then cleared so
      // that a further attempt opens anew.
      c.gettone = gettone;
      parcheggia();
      c.gettone.reset();
      if (digest) {
        registra_caricamento(esecuzione::Livello::Info, "senza rete: l'allegato aspetta sul telefono", {{"codice", std::string(testo_di(e))}});
        break;
      }
    }
    if (tentativi >= kTentativiDiCaricamento) {
      registra_caricamento(esecuzione::Livello::Avviso, "caricamento fermo: si rinuncia", {{"tentativi", "10"}, {"codice", std::string(testo_di(e))}});
      co_await rinuncia(e);
      // If parking was tried and failed, its error is returned in place of the network one.
      co_return std::unexpected(errore_del_parcheggio.value_or(e));
    }
    registra_caricamento(esecuzione::Livello::Info, "caricamento interrotto: si riprova",
             {{"tentativo", std::to_string(tentativi)}, {"codice", std::string(testo_di(e))}});
    report_upload_retry(*handle, tentativi);
    if (co_await pausa_annullabile(ctx, *handle, upload_retry_delay(tentativi))) {
      co_await rinuncia(errore<Codice::annullato>());
      co_return std::unexpected(errore<Codice::annullato>());
    }
  }

  // A closed upload holds nothing open at the service any more.
  if (!in_attesa && c.gettone) {
    auto store = ctx.store.lock();
    if (auto r = store::caricamento_clear_token(*store, id, *c.gettone); !r) {
      registra_caricamento(esecuzione::Livello::Avviso, "caricamento chiuso non annotato nel magazzino", {{"errore", r.error().text()}});
    }
    c.gettone.reset();
  }
  protocol::AttachmentRef ref;
  ref.id = id;
  ref.key = to_hex(chiave.expose());
  ref.plaintext_digest = *digest;
  ref.size = size;
  ref.mime = richiesta.mime;
  ref.filename = richiesta.filename;
  ref.pezzo = protocol::kStreamChunkSize;
  ref.in_arrivo = in_arrivo;
  const bool con_testo = richiesta.destinazione.tipo == TipoDestinazione::peer ||
                         richiesta.destinazione.tipo == TipoDestinazione::gruppo;
  // Both calls report whether the upload was cancelled, so a cancellation arriving as late as this
  // still drops the result. With may_park the result is also handed over as a Caricato.
  const bool annullato =
      richiesta.may_park
          ? complete_upload(*handle, Caricato{ref, con_testo ? richiesta.destinazione.testo : std::string(),
                                              static_cast<std::uint8_t>(richiesta.destinazione.tipo == TipoDestinazione::gruppo),
                                              c.gettone.value_or(""), totale, false, in_attesa})
          : finish_upload(*handle);
  if (annullato) {
    co_await give_up_upload(ctx, id, errore<Codice::annullato>(), c.gettone);
    co_return std::unexpected(errore<Codice::annullato>());
  }
  // Comes after the cancellation check, so a cancelled file is not recorded as one to upload on
  // request.
  if (in_arrivo) {
    ctx.motore->caricamento_su_richiesta->record_da_caricare(*ctx.motore, id, richiesta.destinazione.testo, totale);
  }
  // With may_park the record stays in the store after this call; otherwise the upload is over and
  // its record goes.
  if (!richiesta.may_park && !in_attesa) {
    auto store = ctx.store.lock();
    if (auto r = store::delete_caricamento(*store, id); !r) {
      registra_caricamento(esecuzione::Livello::Avviso, "caricamento chiuso non tolto dal magazzino", {{"errore", r.error().text()}});
    }
  }
  // Last step before success: from here the destructor leaves the note in place.
  nota.tieni();
  co_return AllegatoCaricato{std::move(ref), handle->numero(), in_attesa};
}

asio::awaitable<Result<void>> delete_uploaded_blob(ContestoAllegati& ctx, std::string id) {
  auto tolto = co_await trasporto::delete_blob(ctx.net, std::move(id), ctx.indirizzo, ctx.firma);
  co_return dall_api(std::move(tolto));
}

}  // namespace qv::client
