/*
 * Serves the client's calls on attachments: uploading, cancelling, sending, and reading or saving
 * what a stored message carries. Fetching a message's attachment goes in three steps: look up the
 * row, block on the client's runtime while the transfer runs, then look up the row again and
 * withhold the result if the attachment is gone or different. Cancelling has to touch two places,
 * the engine's uploads and the queued rows in the store, and the order between them matters.
 */
#include "qv/client/facciata/allegati.hpp"

#include "comune.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

ClientError senza_allegato() { return errore<Codice::backup>("il messaggio non ha un allegato"); }
ClientError allegato_cambiato() { return errore<Codice::backup>("il messaggio non ha piu questo allegato"); }

// A reference with a group_id is looked up among that group's messages, any other among the
// messages with people. A row that no longer exists gives an empty result and not an error, so the
// scan below passes over it.
store::Result<std::optional<protocol::AttachmentRef>> attachment_of_queued_row(store::Store& store,
                                                                              const store::OutgoingRowRef& r) {
  if (r.group_id) {
    QV_TRY(auto riga, store::group_message_get<CodiceDelMessaggioDiGruppo>(store, *r.group_id, r.riga));
    if (!riga) return std::nullopt;
    return riga->record.attachment;
  }
  QV_TRY(auto riga, store::get_message(store, r.riga));
  if (!riga) return std::nullopt;
  return riga->message.attachment;
}

// Queued rows, of people and of groups, that no copy has left yet and that carry the attachment
// give up; the interface hears how many.
store::Result<void> stop_waiting_sends(Engine& engine, std::string_view id) {
  std::uint64_t fermate = 0;
  {
    // The store stays locked from the listing to the last mark, so a row cannot change hands
    // between being found and being given up.
    auto store = engine.store.lock();
    QV_TRY(auto righe, store::senza_frame_queued_rows(*store));
    for (const auto& r : righe) {
      QV_TRY(auto allegato, attachment_of_queued_row(*store, r));
      if (!allegato || allegato->id != id) continue;
      QV_TRY_VOID(store::queued_row_mark_unsent(*store, r));
      ++fermate;
    }
  }
  // Sent outside the store's lock, and only if at least one row was stopped.
  if (fermate > 0) push_event(engine, eventi::OutboxFlushed{fermate});
  return {};
}

}  // namespace

std::expected<void, ClientError> proteggi_caricato(Client& client, std::uint64_t pronto, bool protetto) {
  return engine_of(client).allegati.protect_ready_upload(pronto, protetto);
}

bool annulla_caricamento(Client& client, std::uint64_t chiave) {
  Engine& engine = engine_of(client);
  // Read before the cancel, because the rows are found by attachment id and the upload may no
  // longer be known by its key afterwards.
  const auto prima = engine.allegati.pending_upload_id_for(chiave);
  if (prima) {
    // The rows are stopped first. If the store fails here, the call returns false with the upload
    // still in place, so the caller can try again; cancelling first could leave rows waiting for
    // an upload that is gone.
    if (auto fermate = stop_waiting_sends(engine, *prima); !fermate) {
      facciata::annota(esecuzione::Livello::Avviso, "allegato in coda non annullato: magazzino non aggiornato",
                         {{"errore", fermate.error().text()}});
      return false;
    }
  }
  const auto esito = engine.allegati.cancel_upload(chiave);
  // A chosen file given up before its row was written gets none at the next start either.
  if (const auto* pronto = std::get_if<ProntoTolto>(&esito)) forget_file_in_sigillo(engine, pronto->caricato.allegato.id);
  std::optional<std::string> id;
  if (const auto* a = std::get_if<Annullato>(&esito)) id = a->attachment_id;
  if (const auto* a = std::get_if<AttesaAnnullata>(&esito)) id = a->attachment_id;
  // The upload may have received its id between the first look and the cancel. With prima empty
  // and id "x" the rows of "x" are stopped now; with both "x" they were already dealt with above.
  if (id && id != prima) {
    // The cancel has already happened, so a failure of the store is only logged and does not
    // change the result.
    if (auto fermate = stop_waiting_sends(engine, *id); !fermate) {
      facciata::annota(esecuzione::Livello::Avviso, "allegato annullato in coda: riga non fermata nel magazzino",
                         {{"errore", fermate.error().text()}});
    }
  }
  // False here means that there was nothing to cancel under this key; the earlier false means that
  // the store could not be updated.
  return !std::holds_alternative<NullaDaAnnullare>(esito);
}

bool forget_uploaded_blocking(Client& client, std::uint64_t pronto) {
  // Only when settling the upload reports false is it cancelled, under the same number, and the
  // answer is then that of the cancel.
  if (esecuzione::block_on(client.runtime(), settle_attachment_upload(shared_engine_of(client), pronto))) return true;
  return annulla_caricamento(client, pronto);
}

std::vector<TransferItem> caricamenti_in_corso(Client& client) {
  return engine_of(client).allegati.uploads_in_progress();
}

namespace {

// The row's own attachment, falling back on its preview picture; or the preview picture alone.
std::expected<AllegatoDelMessaggio, ClientError> attachment_of_row(Client& client, std::int64_t riga, bool solo_anteprima) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<AllegatoDelMessaggio, ClientError> {
    auto letta = store::get_message(store, riga);
    if (!letta) return std::unexpected(client_error_from_store(letta.error()));
    // A missing row gives the same error as a row without an attachment, so callers cannot tell
    // the two apart.
    if (!*letta) return std::unexpected(senza_allegato());
    const auto& m = (*letta)->message;
    auto peer = parse_address(m.peer);
    if (!peer) return std::unexpected(peer.error());
    // Asked before any attachment is handed out, so a peer found here is refused for files and
    // preview pictures alike, and the error carries the name to show.
    auto reciso = store::reciso_exists(store, protocol::address_to_text(*peer));
    if (!reciso) return std::unexpected(client_error_from_store(reciso.error()));
    if (*reciso) return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(store, *peer)));
    AllegatoDelMessaggio out;
    if (solo_anteprima) {
      // With solo_anteprima the row's own attachment is ignored, even if there is one.
      if (!m.anteprima || !m.anteprima->immagine) return std::unexpected(senza_allegato());
      return AllegatoDelMessaggio{*m.anteprima->immagine, std::nullopt};
    }
    if (m.attachment) {
      out.allegato = *m.attachment;
    } else if (m.anteprima && m.anteprima->immagine) {
      return AllegatoDelMessaggio{*m.anteprima->immagine, std::nullopt};
    } else {
      return std::unexpected(senza_allegato());
    }
    // The username is filled only for the attachment of an incoming row whose peer is among the
    // contacts. Outgoing rows and preview pictures leave it unset.
    if (!(*letta)->outgoing) {
      auto contatto = store::get_contact(store, *peer);
      if (!contatto) return std::unexpected(client_error_from_store(contatto.error()));
      if (*contatto) out.username = std::move((*contatto)->username);
    }
    return out;
  });
}

}  // namespace

std::expected<AllegatoDelMessaggio, ClientError> message_attachment(Client& client, std::int64_t riga) {
  return attachment_of_row(client, riga, false);
}

std::expected<Bytes, ClientError> message_preview_image_plaintext(Client& client, std::int64_t riga) {
  auto primo = attachment_of_row(client, riga, true);
  if (!primo) return std::unexpected(primo.error());
  auto chiaro = attachment_plaintext(client, primo->allegato);
  // The second look comes before the result of the fetch is examined: if the row is gone, that is
  // what the caller hears, even when the fetch failed as well.
  auto secondo = attachment_of_row(client, riga, true);
  if (!secondo) return std::unexpected(secondo.error());
  // A preview replaced during the fetch is refused, since the bytes belong to the earlier picture.
  if (secondo->allegato != primo->allegato) return std::unexpected(allegato_cambiato());
  return chiaro;
}

std::expected<Bytes, ClientError> attachment_plaintext(Client& client, protocol::AttachmentRef ref) {
  auto contesto = attachment_context(engine_of(client));
  if (!contesto) return std::unexpected(contesto.error());
  // The lambda captures nothing, and the attachment is taken by value into the coroutine's own
  // frame. The context is taken by reference, which holds because contesto lives in this function
  // until block_on returns.
  auto lavoro = [](ContestoAllegati& ctx, protocol::AttachmentRef allegato) -> boost::asio::awaitable<std::expected<Bytes, ClientError>> {
    auto r = co_await fetch_attachment_bytes(ctx, allegato);
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return std::move(r->chiaro);
  };
  // The row of a message is not consulted here, so callers that start from one must check it again
  // themselves after this returns.
  return esecuzione::block_on(client.runtime(), lavoro((*contesto)->ctx, std::move(ref)));
}

std::expected<Bytes, ClientError> message_attachment_plaintext(Client& client, std::int64_t riga) {
  auto primo = message_attachment(client, riga);
  if (!primo) return std::unexpected(primo.error());
  auto chiaro = attachment_plaintext(client, primo->allegato);
  // The store is not held during the download, so the message may be deleted or expire meanwhile;
  // without this look its content would still be handed out.
  auto secondo = message_attachment(client, riga);
  if (!secondo) return std::unexpected(secondo.error());
  // If the attachment went away but a preview picture remains, the second look finds that picture,
  // and the comparison keeps the old bytes from being returned.
  if (secondo->allegato != primo->allegato) return std::unexpected(allegato_cambiato());
  return chiaro;
}

std::expected<protocol::AttachmentRef, ClientError> group_message_attachment(Client& client, std::string_view group_id,
                                                                             std::int64_t riga) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<protocol::AttachmentRef, ClientError> {
    auto letta = client_result(store::group_message_get<CodiceDelMessaggioDiGruppo>(store, group_id, riga));
    if (!letta) return std::unexpected(letta.error());
    // A deleted group message is refused by its flag, whether or not the record still holds an
    // attachment. Unlike messages with people, there is no falling back on a preview picture.
    if (!*letta || (*letta)->record.deleted || !(*letta)->record.attachment) return std::unexpected(senza_allegato());
    return *(*letta)->record.attachment;
  });
}

std::expected<Bytes, ClientError> group_message_attachment_plaintext(Client& client, std::string_view group_id,
                                                                     std::int64_t riga) {
  auto primo = group_message_attachment(client, group_id, riga);
  if (!primo) return std::unexpected(primo.error());
  auto chiaro = attachment_plaintext(client, *primo);
  auto secondo = group_message_attachment(client, group_id, riga);
  if (!secondo) return std::unexpected(secondo.error());
  // Both looks must give an equal reference; a fetch error waiting in chiaro is returned only
  // after that.
  if (*secondo != *primo) return std::unexpected(allegato_cambiato());
  return chiaro;
}

std::expected<Scaricato, ClientError> save_group_attachment(Client& client, std::string_view group_id, std::int64_t riga,
                                                            std::filesystem::path destinazione) {
  auto primo = group_message_attachment(client, group_id, riga);
  if (!primo) return std::unexpected(primo.error());
  auto contesto = attachment_context(engine_of(client));
  if (!contesto) return std::unexpected(contesto.error());
  // The path is passed without being moved, because it is needed again if the saved file has to be
  // removed.
  auto salvato = esecuzione::block_on(client.runtime(), save_attachment_file((*contesto)->ctx, *primo, destinazione));
  auto secondo = group_message_attachment(client, group_id, riga);
  if (!secondo || *secondo != *primo) {
    std::error_code ignorato;
    std::filesystem::remove(destinazione, ignorato);
    // A second look that failed passes on its own error, while one that found another attachment
    // gives allegato_cambiato.
    return std::unexpected(secondo ? allegato_cambiato() : secondo.error());
  }
  return salvato;
}

std::expected<Scaricato, ClientError> save_message_attachment(Client& client, std::int64_t riga,
                                                              std::filesystem::path destinazione) {
  auto allegato = message_attachment(client, riga);
  if (!allegato) return std::unexpected(allegato.error());
  auto contesto = attachment_context(engine_of(client));
  if (!contesto) return std::unexpected(contesto.error());
  auto salvato = esecuzione::block_on(client.runtime(), save_attachment_file((*contesto)->ctx, allegato->allegato, destinazione));
  // A message deleted or expired meanwhile leaves nothing of itself at the chosen path.
  auto di_nuovo = message_attachment(client, riga);
  if (!di_nuovo || di_nuovo->allegato != allegato->allegato) {
    std::error_code ignorato;
    // Removed only after a successful save: after a failed one the path may still hold a file that
    // was there before. The error of the removal is ignored, since the caller is told of the
    // change in any case.
    if (salvato) std::filesystem::remove(destinazione, ignorato);
    return std::unexpected(allegato_cambiato());
  }
  // Returned as it came, so a failed save reaches the caller here once the row has proved
  // unchanged.
  return salvato;
}

std::expected<std::uint64_t, ClientError> upload_file_blocking(Client& client, std::filesystem::path percorso,
                                                               std::string mime, std::string destinazione, bool gruppo) {
  // The destination is copied and not moved, because the group branch below still needs it after
  // the file description is built.
  FileScelto file{std::move(percorso), std::move(mime), destinazione, gruppo, true};
  // A plain lambda that returns an awaitable, not a coroutine: the branch is chosen and the
  // arguments are moved as soon as su() is called, before block_on starts. It must be called once
  // only, since it empties what it captured.
  auto su = [&]() -> boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> {
    if (!gruppo) return upload_chosen_file(shared_engine_of(client), std::move(file));
    auto richiesta = chosen_file_upload(std::move(file));
    return gruppi::upload_for_group(shared_engine_of(client), std::move(destinazione), std::move(richiesta));
  };
  auto caricato = esecuzione::block_on(client.runtime(), su());
  if (!caricato) return std::unexpected(caricato.error());
  return caricato->numero;
}

std::expected<std::string, ClientError> send_uploaded_blocking(Client& client, std::string username, std::string didascalia,
                                                               std::uint64_t pronto, std::optional<std::string> reply_to) {
  // The second lambda receives the name the first one produced, so it runs after it. That order
  // matters, because it moves away the caption that the first one reads, and for the same reason
  // it must not run twice.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(username, {didascalia}); },
      [&](std::string normalizzato) {
        return send_uploaded_attachment(shared_engine_of(client), std::move(normalizzato), std::move(didascalia), pronto,
                                        std::move(reply_to));
      });
}

}  // namespace qv::client
