/*
 * Offers the group operations as thin coroutines, which arrange their arguments, some of them into
 * a `Controllo` for send_group_control, and forward to the code that does the work. Creating,
 * removing and publishing key packages wait for `group_ops_lock` here; the other entries do not
 * take it at this level. Strings and lists come by value and so outlive a suspension, while an
 * `Engine&` must stay alive until the coroutine ends.
 */
#include "qv/client/gruppi.hpp"

#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/controlli.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/creazione.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/pubblicazione.hpp"
#include "gruppi/rimessa.hpp"
#include "gruppi/rimozione_dal_gruppo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::client::gruppi {
namespace {

using Controllo = mls::ControlloGruppo;
using Record = std::expected<protocol::GroupInfo, ClientError>;

}  // namespace

boost::asio::awaitable<Record> create_group_body(Engine& engine, std::string name,
                                                 bool aggiungono_solo_amministratori) {
  // `held` lives in the coroutine frame, so the turn lasts until create_group has finished,
  // suspensions included.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  co_return co_await create_group(engine, std::move(name), aggiungono_solo_amministratori);
}

boost::asio::awaitable<Record> rename_group(Engine& engine, std::string group_id, std::string name) {
  // Trimming comes before the check, so a name of blanks alone is refused and nothing is sent.
  std::string trimmed(protocol::detail::trim_white_space(name));
  if (trimmed.empty()) co_return std::unexpected(errore<Codice::gruppo_senza_nome>());
  // The control renames the record here as it does on every receiving device.
  Controllo control{Controllo::Rinomina{std::move(trimmed)}};
  std::string what = "il nome nuovo";
  // The delivery counts are dropped; only an error ends the rename. `group_id` is not moved, since
  // the reload below still needs it.
  QV_CO_TRY_VOID(co_await send_group_control(engine, group_id, std::move(what), std::move(control)));
  co_return load_group_info_locked(engine, group_id);
}

boost::asio::awaitable<Record> invite_to_group_body(Engine& engine, std::string group_id,
                                                    std::vector<std::string> usernames) {
  // Only the `gruppo` part of the result goes back to the caller.
  QV_CO_TRY(auto added, co_await add_group_devices_logged(engine, std::move(group_id), std::move(usernames)));
  co_return std::move(added.gruppo);
}

boost::asio::awaitable<Record> remove_from_group_body(Engine& engine, std::string group_id,
                                                      std::vector<protocol::MemberRef> members) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto participant, participant_state_open(engine));
  // Checked in the same turn as the removal, so no other holder of the lock can come in between; a
  // failed check ends the call before anything is removed.
  QV_CO_TRY_VOID(require_group(engine, *participant, group_id));
  co_return co_await remove_from_group(engine, std::move(group_id), std::move(members), false);
}

boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> publish_key_packages_body(Engine& engine,
                                                                                          std::uint32_t n) {
  // Shares its turn with creation and removal, so publishing waits until a running one has
  // finished.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  co_return co_await publish_key_packages(engine, n);
}

boost::asio::awaitable<std::expected<void, ClientError>> send_text_to_group(Engine& engine, std::string group_id,
                                                                        std::string text,
                                                                        std::optional<std::string> reply_to) {
  // The flag serves the call alone: its value is not passed on, and the caller learns just success
  // or the error.
  bool stored = false;
  MessaggioInUscita message{std::move(group_id), std::move(text), std::nullopt, std::move(reply_to), std::nullopt};
  co_return co_await send_group_message(engine, std::move(message), stored);
}

// The choices travel as given, with the uid of the message. The returned counts tell sent, queued
// and failed deliveries apart, so they are worth reading even when there is no error.
boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> vote_in_group(Engine& engine, std::string group_id,
                                                                                std::string message_uid,
                                                                                Bytes scelte) {
  Controllo control{Controllo::Voto{std::move(message_uid), std::move(scelte)}};
  std::string what = "il voto";
  co_return co_await send_group_control(engine, std::move(group_id), std::move(what), std::move(control));
}

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> react_in_group(Engine& engine,
                                                                                 std::string group_id,
                                                                                 std::string message_uid,
                                                                                 std::string emoji) {
  // Takes the same road as a vote; only the `Controllo` alternative and the label differ.
  Controllo control{Controllo::Reazione{std::move(message_uid), std::move(emoji)}};
  std::string what = "la reazione";
  co_return co_await send_group_control(engine, std::move(group_id), std::move(what), std::move(control));
}

boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> put_member_back_body(Engine& engine,
                                                                                            std::string group_id,
                                                                                            std::string etichetta) {
  co_return co_await put_member_back(engine, std::move(group_id), std::move(etichetta));
}

// Holds the engine by shared pointer, which keeps it alive across the suspension and for the
// attachment check after it.
boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> delete_group_message_step(
    std::shared_ptr<Engine> engine, std::string group_id, std::string message_uid) {
  auto deleted = co_await delete_group_message(*engine, std::move(group_id), std::move(message_uid));
  // Runs whether or not the deletion succeeded, and the deletion's own result is returned
  // unchanged.
  check_waiting_attachments(engine);
  co_return deleted;
}

}  // namespace qv::client::gruppi
