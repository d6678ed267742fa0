/*
 * Sends a message into a group, or writes its row for a later send. A new message is checked, then
 * either queued or encrypted, stored and delivered; a stored row comes back through the same
 * function with its id and uid, and skips the queue. Sending holds the clients lock, shared, and
 * then the group operations lock to the end, while the store's lock is taken for short stretches
 * and let go before anything suspends. Encryption comes before the sending row is written, and
 * delivery after it, so the row can be settled from what the delivery counted.
 */
#include "gruppi/invio_di_gruppo.hpp"

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/allegati_di_gruppo.hpp"
#include "gruppi/avanzamento.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/gesto.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/rinnovo.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {
namespace {

// Passed with the row's id when a row is queued, marked as sending and taken off the queue: the
// three calls must agree on it to mean the same row.
constexpr int kGroupRow = 1;

// What counts is that a number of views is there, not its value: a limit of zero is still a limit.
bool limited_view(const std::optional<protocol::AttachmentRef>& a) { return a && a->visioni.has_value(); }

Result<void> check_content(const MessaggioInUscita& m) {
  // Text of spaces alone counts as blank, so it needs an attachment; it is trimmed for this check
  // only, and the message keeps its text as written.
  const bool blank = protocol::detail::trim_white_space(m.text).empty();
  if (blank && !m.attachment) return std::unexpected(errore<Codice::messaggio_vuoto>());
  if (limited_view(m.attachment) && !blank) {
    return std::unexpected(errore<Codice::backup>("una foto a vista limitata parte senza didascalia"));
  }
  return {};
}

enum class Ripresa : std::uint8_t { Invia, Niente };

// Only a row that failed, or still waits with no copy out, is sent again. A group that has
// become an invitation since the row was written holds it until the user accepts: a row sent
// later never answers an invitation for the user.
std::expected<Ripresa, ClientError> resend_wanted(Engine& engine, const std::string& group_id, std::int64_t riga) {
  auto store = engine.store.lock();
  auto row = client_result(store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, group_id, riga));
  if (!row) return std::unexpected(row.error());
  // A row that is gone is not an error: the caller ends with success and sends nothing.
  if (!*row) return Ripresa::Niente;
  auto group = load_group_info(*store, group_id, engine.orologio->unix_ms());
  if (!group) return std::unexpected(group.error());
  if (group->richiesta_da) return Ripresa::Niente;
  if ((*row)->row.state == store::kNonInviato) return Ripresa::Invia;
  // For a row in another state the store decides, so that one with a copy already out is not sent
  // twice.
  auto waiting = client_result(store::row_queued_without_copy(*store, {group_id, riga}));
  if (!waiting) return std::unexpected(waiting.error());
  return *waiting ? Ripresa::Invia : Ripresa::Niente;
}

// False when the row is gone or was deleted meanwhile: it is then marked unsent.
std::expected<bool, ClientError> row_still_there(Engine& engine, const std::string& group_id, std::int64_t riga) {
  auto store = engine.store.lock();
  auto row = client_result(store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, group_id, riga));
  if (!row) return std::unexpected(row.error());
  if (*row && !(*row)->record.deleted) return true;
  // Taken out of sending here because the caller stops at false and does not reach the step that
  // settles a row.
  if (auto marked = client_result(store::queued_row_mark_unsent(*store, {group_id, riga})); !marked) {
    return std::unexpected(marked.error());
  }
  return false;
}

std::vector<std::string> archive_labels(const mls::GroupHandle& group) {
  std::vector<std::string> out;
  for (const auto& m : mls::group_archive_members(group)) out.push_back(m.label);
  return out;
}

enum class ChiaveDellaFoto : std::uint8_t { Tenuta, Tolta };

// A queued limited-view photo keeps its key until it is out: the row is what sends it later.
store::NewGroupMessage new_row(Engine& engine, const MlsParticipant& participant, const MessaggioInUscita& m,
                               std::string uid, std::vector<std::string> archive, ChiaveDellaFoto chiave) {
  store::NewGroupMessage row;
  row.group_id = m.group_id;
  row.sender = participant.participant().identity().label;
  row.body = m.text;
  row.uid = std::move(uid);
  row.attachment = m.attachment;
  // Our own copy of a limited-view photo is never opened here again.
  if (limited_view(row.attachment) && chiave == ChiaveDellaFoto::Tolta) row.attachment->key.clear();
  row.reply_to = m.reply_to;
  row.archive_recipients = std::move(archive);
  // The state for a row that goes out at once; a row recorded before encryption gets its own state
  // in place of this one.
  row.state = std::string(store::kInInvio);
  row.at_ms = engine.orologio->unix_ms();
  row.outgoing = true;
  return row;
}

// One device reached is enough for sent: counts of 1 sent, 2 queued and 3 failed give sent, 0, 2
// and 3 give queued, 0, 0 and 3 give not sent. With all three at zero there was nobody to reach,
// and the message counts as sent.
std::string_view state_after(const DeliveryCounts& counts) {
  if (counts.sent > 0) return store::kInviato;
  if (counts.queued > 0) return store::kInCoda;
  if (counts.failed > 0) return store::kNonInviato;
  return store::kInviato;
}

// The outgoing row written with who was in the group; its id.
std::expected<std::int64_t, ClientError> record_outgoing_row(Engine& engine, const store::NewGroupMessage& row,
                                                            const std::vector<std::string>& present) {
  auto store = engine.store.lock();
  auto riga = client_result(store::group_message_insert(*store, row, std::nullopt, false, false, row.at_ms));
  if (!riga) return std::unexpected(riga.error());
  // These addresses are read back when the row is sent again, to refuse it if someone has joined
  // since.
  if (auto kept = client_result(store::ricorda_chi_c_era(*store, *riga, present)); !kept) {
    return std::unexpected(kept.error());
  }
  return *riga;
}

// The message's row written in `state`, before it is encrypted: one for a later send, or one
// that says it never left.
std::expected<std::int64_t, ClientError> record_row_before_sealing(Engine& engine, const MlsParticipant& participant,
                                                                   const GruppoAperto& opened,
                                                                   const MessaggioInUscita& message,
                                                                   std::string_view state) {
  // The uid is made now and stays with the row, so a later send carries the same one. The photo's
  // key stays too, because that send takes the attachment from the row.
  auto row = new_row(engine, participant, message, fresh_uuid_text(), archive_labels(opened.group),
                     ChiaveDellaFoto::Tenuta);
  row.state = std::string(state);
  return record_outgoing_row(engine, row, group_member_addresses_sorted(opened.group));
}

// Stands between the code that holds this interface and the functions here; it has no state of its
// own, so a new one can be made at each request.
class RinvioDellaRiga final : public RinvioDiGruppo {
 public:
  boost::asio::awaitable<std::expected<void, ClientError>> resend_group_row(Engine& engine,
                                                                           RigaDiGruppoDaRimandare row) override {
    // The id and uid go in as the existing row: this is what makes the send update that row
    // instead of writing a second one.
    MessaggioInUscita message{std::move(row.group_id), std::move(row.text), std::move(row.attachment),
                              std::move(row.reply_to), std::pair{row.riga, std::move(row.uid)}};
    // Needed only for the call: the row was there before, so what it says is dropped.
    bool queued = false;
    auto sent = co_await send_group_message(engine, std::move(message), queued);
    co_return sent;
  }

  boost::asio::awaitable<std::expected<void, ClientError>> write_unsent_group_file_row(
      std::shared_ptr<Engine> engine, protocol::FileInSigillo file) override {
    co_return co_await restore_group_file_cut_in_seal(std::move(engine), std::move(file));
  }
};

}  // namespace

std::shared_ptr<RinvioDiGruppo> group_row_resend() { return std::make_shared<RinvioDellaRiga>(); }

boost::asio::awaitable<void> advance_transitions_if_any(Engine& engine, std::string group_id) {
  auto epochs = store_entry(engine, [&](store::Store& s) { return client_result(store::transizioni_of_group(s, group_id)); });
  // With no recorded change there is nothing to drive. A list that does not read is logged like a
  // failed advance, and the caller goes on in both cases.
  if (epochs && epochs->empty()) co_return;
  std::optional<ClientError> failure;
  if (!epochs) {
    failure = epochs.error();
  } else if (auto advanced = co_await advance_transitions(engine, group_id); !advanced) {
    failure = advanced.error();
  }
  if (failure) annota(fmt::format("commit in sospeso in {}: {}", group_id, error_text(*failure)));
}

// Expects the row to be in the store already. The delivery runs without the store's lock;
// afterwards the row leaves the queue whatever the outcome, and then takes its final state.
boost::asio::awaitable<std::expected<void, ClientError>> deliver_and_settle_row(
    Engine& engine, std::string group_id, std::int64_t riga, Bytes message, std::vector<protocol::MemberRef> members,
    std::string uid, std::string what) {
  std::optional<std::string> sent_uid = std::move(uid);
  auto counts = co_await deliver_to_members_reporting(engine, *engine.gruppi.consegna, group_id, std::move(message),
                                                      std::move(members), std::move(sent_uid), std::move(what),
                                                      UndeliveredKind::MessaggioDiGruppo,
                                                      protocol::GroupMessageKind::Application, false);
  auto store = engine.store.lock();
  QV_CO_TRY_VOID(client_result(store::senza_frame_remove(*store, kGroupRow, riga)));
  // A delivery that failed as a whole leaves the row not sent, a state from which it can be sent
  // again. Its error is returned only after the row is settled, or the row would stay as sending.
  const std::string_view state = counts ? state_after(*counts) : store::kNonInviato;
  QV_CO_TRY_VOID(client_result(store::group_message_state_cas(*store, riga, state)));
  if (!counts) co_return std::unexpected(counts.error());
  co_return Result<void>{};
}

// Takes neither the clients lock nor the group operations lock: the sending path calls it with
// both held. The group must open here as well, since the row records its members and archive
// labels.
std::expected<void, ClientError> queue_group_message(Engine& engine, const MessaggioInUscita& message,
                                                     bool& queued_out) {
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  auto opened = require_group(engine, **participant, message.group_id);
  if (!opened) return std::unexpected(opened.error());
  // Done when the user writes the message, not when the row goes out later: a row sent again skips
  // this step.
  if (auto answered = update_group_info_locked(engine, message.group_id); !answered) return answered;
  auto riga = record_row_before_sealing(engine, **participant, *opened, message, store::kInInvio);
  if (!riga) return std::unexpected(riga.error());
  {
    // The block lets go of the store's lock before the event is pushed and the worker started.
    auto store = engine.store.lock();
    if (auto back = client_result(store::row_requeue(*store, kGroupRow, *riga)); !back) {
      return std::unexpected(back.error());
    }
  }
  // Set only when the row has its place in the queue: an error before this point leaves it as the
  // caller gave it.
  queued_out = true;
  push_event(engine, eventi::GroupMessageQueued{message.group_id, *riga});
  start_send_worker_unless_offline(engine.self.lock());
  return {};
}

// Takes the same locks in the same order as a send, but touches neither the queue nor the group's
// record, so nothing goes out until the row is asked for again. The event tells listeners that
// there is a new row, even though it is not queued.
boost::asio::awaitable<std::expected<void, ClientError>> write_unsent_group_row(Engine& engine,
                                                                              const MessaggioInUscita& message) {
  auto shared = engine.clients_lock.acquire_shared();
  if (!shared) co_return std::unexpected(client_error_from_store(shared.error()));
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto participant, participant_state_open(engine));
  QV_CO_TRY(auto opened, require_group(engine, *participant, message.group_id));
  QV_CO_TRY(auto riga, record_row_before_sealing(engine, *participant, opened, message, store::kNonInviato));
  push_event(engine, eventi::GroupMessageQueued{message.group_id, riga});
  co_return Result<void>{};
}

boost::asio::awaitable<std::expected<void, ClientError>> send_group_message(Engine& engine, MessaggioInUscita message,
                                                                          bool& queued_out) {
  if (auto checked = check_content(message); !checked) co_return checked;
  auto shared = engine.clients_lock.acquire_shared();
  if (!shared) co_return std::unexpected(client_error_from_store(shared.error()));
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  // Refers into the coroutine's own parameter and is used up to the delivery: the message must not
  // be moved from before then.
  const std::string& group_id = message.group_id;

  if (message.existing) {
    // A row that needs no sending ends here with success, so the same request may come twice
    // without harm to the row.
    QV_CO_TRY(auto wanted, resend_wanted(engine, group_id, message.existing->first));
    if (wanted == Ripresa::Niente) co_return Result<void>{};
  } else {
    // Only for a new message: it must not overtake rows of this group that still wait. A stored
    // row may itself be one of those, and would be queued behind itself.
    auto waiting = store_entry(engine, [&](store::Store& s) {
      return client_result(store::senza_frame_group_queued(s, group_id));
    });
    if (!waiting) co_return std::unexpected(waiting.error());
    // Any one of these is enough to queue: no line, earlier rows waiting, or an attachment not
    // uploaded yet.
    if (engine.linea.offline || !waiting->empty() || attachment_waits_for_upload(engine, message.attachment)) {
      co_return queue_group_message(engine, message, queued_out);
    }
  }

  // Both steps come before encryption, so that the message is sealed with the group as they leave
  // it. Neither stops the send.
  co_await advance_transitions_if_any(engine, group_id);
  co_await renew_group_key(engine, group_id);

  if (message.existing) {
    // The steps above suspend, and the row may have been deleted in the meantime, so it is looked
    // up again just before encryption.
    QV_CO_TRY(auto there, row_still_there(engine, group_id, message.existing->first));
    if (!there) co_return Result<void>{};
  }
  const std::string uid = message.existing ? message.existing->second : fresh_uuid_text();
  if (!message.existing) {
    if (auto answered = update_group_info_locked(engine, group_id); !answered) co_return answered;
  }
  // Who was in the group when the row was written; a new message has no such list.
  std::optional<std::vector<std::string>> chi_c_era;
  if (message.existing) {
    auto read = store_entry(engine, [&](store::Store& s) {
      return client_result(store::chi_c_era_get(s, message.existing->first));
    });
    if (!read) co_return std::unexpected(read.error());
    chi_c_era = std::move(*read);
  }

  std::vector<std::string> archive;
  auto gesture = encrypt_group_gesture(engine, group_id, [&](MlsParticipant& participant, GruppoAperto& opened)
                                                             -> std::expected<Bytes, ClientError> {
    // Looked at on the same opened group that encrypts below, so nobody can join between the check
    // and the sealing. A row written with A and B present is refused once C is in.
    if (members_joined_since(opened.group, chi_c_era)) {
      // The reason is kept on the row for a stored message; if that write fails, the refusal still
      // stands.
      if (message.existing) {
        auto store = engine.store.lock();
        (void)store::group_message_set_perche_non_partito(*store, group_id, message.existing->first,
                                                          std::string(kEntratoQualcuno));
      }
      return std::unexpected(
          errore<Codice::gruppo>("nel gruppo e entrato qualcuno dopo che il messaggio era stato scritto"));
    }
    auto encrypted = mls::encrypt_group_body(opened.group, participant.participant(), message.text, message.attachment,
                                             uid, std::nullopt, message.reply_to);
    if (!encrypted) return std::unexpected(mls::to_client_error(encrypted.error()));
    // Taken from the group state that sealed the message, for the new row written below.
    archive = archive_labels(opened.group);
    return std::move(*encrypted);
  });
  if (!gesture) co_return std::unexpected(gesture.error());
  const auto present = group_member_addresses_sorted(gesture->group.group);

  std::int64_t riga = 0;
  if (message.existing) {
    riga = message.existing->first;
    auto store = engine.store.lock();
    // Marked as sending only after encryption worked: a refusal or failure above leaves the row's
    // state as it was.
    QV_CO_TRY_VOID(client_result(store::row_mark_sending(*store, kGroupRow, riga)));
    QV_CO_TRY_VOID(client_result(store::ricorda_chi_c_era(*store, riga, present)));
    // The photo is sealed into the message now: the row keeps no key of it.
    if (limited_view(message.attachment)) {
      QV_CO_TRY_VOID(client_result(store::a_vista_drop_sent_group_ref(*store, group_id, riga)));
    }
  } else {
    // Written only once the message is sealed, so a failed encryption leaves no row behind. The
    // photo's key is already inside the sealed message, and the row goes without it.
    QV_CO_TRY(auto written, record_outgoing_row(engine, new_row(engine, *gesture->participant, message, uid,
                            std::move(archive), ChiaveDellaFoto::Tolta), present));
    riga = written;
  }
  queued_out = true;
  // Comes after the row is written, since an error before this point must leave the photo in
  // place. The delivery works from the sealed bytes and does not read the file.
  if (limited_view(message.attachment)) remove_media_file(engine.media, message.attachment->id);
  push_event(engine, eventi::GroupMessageQueued{group_id, riga});
  // Read from the group as it stands after encryption, like the addresses kept with the row.
  auto members = mls::group_members(gesture->group.group);
  std::string what = "il messaggio";
  co_return co_await deliver_and_settle_row(engine, group_id, riga, std::move(gesture->message), std::move(members),
                                            uid, std::move(what));
}

}  // namespace qv::client::gruppi
