/*
 * Carries an uploaded file into a group as a message. The group is named twice, first as the
 * upload's destination and then when the upload is claimed by number, and the claim yields the
 * reference the message carries. From the claim on, the outcome is reported through
 * settle_after_send. Voice notes and stickers run upload and send in one call, while a file cut in
 * its seal takes the same upload and claim but ends in an unsent row.
 */
#include "gruppi/allegati_di_gruppo.hpp"

#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/expected.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<Result<AllegatoCaricato>> upload_for_group(std::shared_ptr<Engine> engine, std::string group_id,
                                                                UploadRequest richiesta) {
  {
    // The inner scope ends the participant's life before the upload is awaited, so the opened
    // state is not kept for the length of a transfer.
    QV_CO_TRY(auto participant, participant_state_open(*engine));
    QV_CO_TRY_VOID(require_group(*engine, *participant, group_id));
  }
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  richiesta.destinazione = group_upload_destination(std::move(group_id));
  co_return co_await upload_attachment(contesto->ctx, std::move(richiesta));
}

boost::asio::awaitable<Result<void>> send_group_attachment(std::shared_ptr<Engine> engine, AllegatoDaMandare allegato) {
  QV_CO_TRY(auto caricato, claim_for_send(*engine, allegato.numero, allegato.group_id, 1));
  protocol::AttachmentRef ref = caricato.allegato;
  if (allegato.voce) ref.voice = std::move(allegato.voce);
  bool stored = false;
  MessaggioInUscita message{std::move(allegato.group_id), std::move(allegato.text), std::move(ref), std::nullopt,
                            std::nullopt};
  // The result is kept instead of returned at once on failure: the claim taken above has to be
  // settled on both outcomes.
  auto sent = co_await send_group_message(*engine, std::move(message), stored);
  // The first flag says a row stands, the second that the message left. A send that fails after
  // storing its row gives true and false; one that fails before it gives false and false.
  settle_after_send(*engine, allegato.numero, caricato, sent.has_value() || stored, sent.has_value());
  co_return sent;
}

boost::asio::awaitable<Result<void>> restore_group_file_cut_in_seal(std::shared_ptr<Engine> engine,
                                                                   protocol::FileInSigillo file) {
  // Evicted, or gone on another device: the group still reads here but takes nothing of ours.
  if (group_left_here(*engine, file.destinazione)) co_return std::unexpected(errore<Codice::gruppo>("fuori dal gruppo"));
  FileScelto scelto{file.percorso, file.mime, file.destinazione, true, true};
  QV_CO_TRY(auto pronto, co_await upload_for_group(engine, file.destinazione, chosen_file_upload(std::move(scelto))));
  QV_CO_TRY(auto caricato, claim_for_send(*engine, pronto.numero, file.destinazione, 1));
  // The destination is moved only here, after the checks, the upload and the claim have read it.
  const MessaggioInUscita message{std::move(file.destinazione), std::string(), caricato.allegato, std::nullopt,
                                  std::nullopt};
  auto riga = co_await write_unsent_group_row(*engine, message);
  // No send was tried, so the second flag is fixed at false and the row alone decides the first.
  settle_after_send(*engine, pronto.numero, caricato, riga.has_value(), false);
  co_return riga;
}

boost::asio::awaitable<Result<void>> send_uploaded_to_group_step(std::shared_ptr<Engine> engine, std::string group_id,
                                                                 std::string didascalia, std::uint64_t numero) {
  // Checked before the claim, so a refused caption leaves the upload unclaimed.
  QV_CO_TRY_VOID(refuse_caption_of_limited_view(*engine, numero, didascalia));
  AllegatoDaMandare allegato{std::move(group_id), numero, std::nullopt, std::move(didascalia)};
  co_return co_await send_group_attachment(engine, std::move(allegato));
}

boost::asio::awaitable<Result<void>> send_group_voice_note(std::shared_ptr<Engine> engine, std::string group_id,
                                                           NotaVocale nota) {
  auto richiesta = voice_note_upload(nota, {});
  QV_CO_TRY(auto caricato, co_await upload_for_group(engine, group_id, std::move(richiesta)));
  AllegatoDaMandare allegato{std::move(group_id), caricato.numero, std::move(nota.voce), {}};
  // The send is passed as an awaitable that has not started yet, so it runs inside
  // release_unless_sent, which also has the number to release.
  co_return co_await release_unless_sent(engine, caricato.numero, send_group_attachment(engine, std::move(allegato)));
}

boost::asio::awaitable<Result<void>> send_group_sticker(std::shared_ptr<Engine> engine, std::string group_id,
                                                        std::filesystem::path immagine,
                                                        std::optional<std::string> emoji) {
  auto richiesta = sticker_upload(std::move(immagine), {}, false);
  QV_CO_TRY(auto caricato, co_await upload_for_group(engine, group_id, std::move(richiesta)));
  AllegatoDaMandare allegato{std::move(group_id), caricato.numero, std::nullopt, emoji.value_or("")};
  co_return co_await release_unless_sent(engine, caricato.numero, send_group_attachment(engine, std::move(allegato)));
}

}  // namespace qv::client::gruppi
