/*
 * Sends a poll to a group as an outgoing message row plus an encrypted payload. The locks come
 * first, then pending transitions of the group are advanced, and only then is the input checked.
 * The payload is encrypted before the row is inserted, so a failed encryption leaves no poll row
 * behind, and the row exists before delivery starts, because delivery settles it by its id.
 */
#include "gruppi/sondaggi.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/gesto.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::gruppi {

// The limit counts what is left after trimming and dropping, so blanks use up no place: of
// fourteen answers with two blank ones, the other twelve stay. Repeated answers are kept, in the
// order given.
std::vector<std::string> kept_poll_options(const std::vector<std::string>& options) {
  std::vector<std::string> kept;
  for (const auto& option : options) {
    const auto trimmed = protocol::detail::trim_white_space(option);
    if (trimmed.empty()) continue;
    kept.emplace_back(trimmed);
    if (kept.size() == kRisposteDelSondaggio) break;
  }
  return kept;
}

boost::asio::awaitable<std::expected<void, ClientError>> send_poll(Engine& engine, std::string group_id,
                                                                 std::string question,
                                                                 std::vector<std::string> options, bool multiple) {
  auto shared = engine.clients_lock.acquire_shared();
  if (!shared) co_return std::unexpected(client_error_from_store(shared.error()));
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  co_await advance_transitions_if_any(engine, group_id);
  const auto kept = kept_poll_options(options);
  const std::string trimmed(protocol::detail::trim_white_space(question));
  // The minimum applies to the kept answers: one real answer and one blank make a single answer,
  // and the poll is refused before anything is encrypted.
  if (trimmed.empty() || kept.size() < 2) {
    co_return std::unexpected(errore<Codice::gruppo>("un sondaggio ha bisogno di una domanda e di almeno due risposte"));
  }
  const std::string uid = fresh_uuid_text();
  if (auto answered = update_group_info_locked(engine, group_id); !answered) co_return answered;
  std::vector<std::string> archive;
  auto gesture = encrypt_group_gesture(engine, group_id, [&](MlsParticipant& participant, GruppoAperto& opened)
                                                             -> std::expected<Bytes, ClientError> {
    auto encrypted = mls::encrypt_poll_body(opened.group, participant.participant(), uid, question, kept, multiple);
    if (!encrypted) return std::unexpected(mls::to_client_error(encrypted.error()));
    // Cleared so that another run of this callback would not list the labels twice; they come from
    // the same opened group that encrypted the poll.
    archive.clear();
    for (const auto& m : mls::group_archive_members(opened.group)) archive.push_back(m.label);
    return std::move(*encrypted);
  });
  if (!gesture) co_return std::unexpected(gesture.error());

  store::NewGroupMessage row;
  row.group_id = group_id;
  row.sender = gesture->participant->participant().identity().label;
  row.body = trimmed;
  row.uid = uid;
  row.sondaggio = protocol::Sondaggio{trimmed, kept, multiple};
  row.archive_recipients = std::move(archive);
  row.state = std::string(store::kInInvio);
  row.at_ms = engine.orologio->unix_ms();
  row.outgoing = true;
  // The lambda's scope ends the store lock before the co_await below, since the store mutex must
  // not be held across an await.
  auto riga = [&]() -> std::expected<std::int64_t, ClientError> {
    auto store = engine.store.lock();
    return client_result(store::group_message_insert(*store, row, std::nullopt, false, false, row.at_ms));
  }();
  if (!riga) co_return std::unexpected(riga.error());
  auto members = mls::group_members(gesture->group.group);
  std::string what = "il sondaggio";
  co_return co_await deliver_and_settle_row(engine, group_id, *riga, std::move(gesture->message), std::move(members),
                                            uid, std::move(what));
}

}  // namespace qv::client::gruppi
