/*
 * Carries out the user's actions on a one-to-one conversation and turns them into message bodies
 * for the send port. An action usually resolves the contact by name, refuses a chat that is still
 * a request, changes the store, in some cases pushes an event, and then sends through
 * send_message_body, which wraps the name in a request for send_body_to_target. Store locks are
 * kept to inner blocks or single statements, so none is held across an await. An edit or a
 * deletion may end without a send of its own, depending on where the row stands in the queue.
 */
#include "invio/operazioni.hpp"

#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio.hpp"
#include "invio/richieste.hpp"
#include "invio/stato_dell_area.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

constexpr std::string_view kNonNostro = "quel messaggio non e in cronologia, o non e' nostro";
constexpr std::string_view kChiamataDaQui = "una riga di chiamata si elimina solo da qui";
constexpr std::string_view kChiamataSenzaReazioni = "a una riga di chiamata non si reagisce";

ClientError backup_refusal(std::string_view text) { return errore<Codice::backup>(std::string(text)); }

Result<void> without_value(const Result<std::string>& sent) {
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// The edit as it is written: whether it must still be told to the peer.
enum class Modifica : std::uint8_t { DaDire, InCoda };

// Opens the stored outgoing message under the conversation's scope key, changes its text and seals
// it again in the same row. A missing key, a uid with no outgoing row and a message that cannot be
// edited all give the same refusal, while store errors are converted and passed on. The result
// tells edit_message whether a body must still go out.
Result<Modifica> rewrite_own_message(store::Store& store, const protocol::IdentityAddress& peer,
                                     std::string_view message_uid, const std::string& text) {
  const std::string address = protocol::address_to_text(peer);
  auto key = store::scope_key_get(store, store::KeyScope::peer(address));
  if (!key) return std::unexpected(client_error_from_store(key.error()));
  if (!*key) return std::unexpected(backup_refusal(kNonNostro));
  auto found = store::messages_of_peer(store, address, (*key)->expose(), message_uid, store::Direzione::SoloUscenti);
  if (!found) return std::unexpected(client_error_from_store(found.error()));
  if (!*found) return std::unexpected(backup_refusal(kNonNostro));
  auto& [riga, message] = **found;
  if (message.deleted || message.a_vista || message.a_tempo || store::is_valid_call_end(message)) {
    return std::unexpected(backup_refusal(kNonNostro));
  }
  // The preview goes when the new text no longer holds its url. Its image may also be the
  // message's attachment, so the ids are compared first: a different attachment stays, the
  // preview's own picture goes. `image` refers into the preview, hence the preview is reset last.
  if (message.anteprima && !regole::url_is_in_text(message.anteprima->url, text)) {
    const auto& image = message.anteprima->immagine;
    if (image && message.attachment && message.attachment->id == image->id) message.attachment.reset();
    message.anteprima.reset();
  }
  // Runs after the preview is dropped, so that a picture that has just gone no longer counts as
  // content.
  if (!store::body_has_content(text, message.attachment.has_value(), message.speciale)) {
    return std::unexpected(backup_refusal(kNonNostro));
  }
  message.body = text;
  message.edited = true;
  if (auto ok = store::a_vista_message_reseal(store, riga, (*key)->expose(), message); !ok) {
    return std::unexpected(client_error_from_store(ok.error()));
  }
  // A row still queued without a copy already holds the new text, so edit_message sends no Edit
  // body for it.
  auto queued = store::row_queued_without_copy(store, {std::nullopt, riga});
  if (!queued) return std::unexpected(client_error_from_store(queued.error()));
  return *queued ? Modifica::InCoda : Modifica::DaDire;
}

struct Cancellazione {
  std::int64_t riga = 0;
  bool deferred = false;
};

// One transaction: the message becomes deleted and, while a send holds its row, the notice
// waits in a record that the send finds when it lets the row go.
Result<Cancellazione> erase_own_message(Engine& engine, store::Store& store, const protocol::IdentityAddress& peer,
                                        const std::string& username, const std::string& message_uid) {
  // Stays empty when no outgoing row has this uid: the transaction then succeeds with nothing
  // erased, and the caller gets the refusal instead. It is read only after `written` has been
  // checked, since the lambda fills it before the commit is known to have gone through.
  std::optional<Cancellazione> done;
  auto written = store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY(auto riga, store::erase_message_by_uid(s, peer, message_uid, store::Direzione::SoloUscenti));
    if (!riga) return {};
    // The rows in flight are read inside the transaction, so that the erasure and the decision to
    // defer its notice belong together. Their lock is taken second, while the caller already holds
    // the store's, and is let go at the end of this statement.
    Cancellazione c{*riga, stato_di(engine.invio).in_flight_rows.lock()->contains(*riga)};
    if (c.deferred) QV_TRY_VOID(store::eliminazione_per_tutti_put(s, {*riga, username, message_uid, false}));
    done = c;
    return {};
  });
  if (!written) return std::unexpected(client_error_from_store(written.error()));
  if (!done) return std::unexpected(backup_refusal(kNonNostro));
  return *done;
}

}  // namespace

boost::asio::awaitable<Result<std::string>> send_body_to_target(Engine& engine, SendRequest request) {
  // Overwrites whatever the caller put in these two fields, so a request meant for a single device
  // would lose its selector here.
  request.queue_only = false;
  request.selector = {};
  auto sent = co_await engine.porta_di_invio->send(engine, std::move(request));
  co_return sent;
}

boost::asio::awaitable<Result<std::string>> send_message_body(Engine& engine, std::string username,
                                                            std::optional<protocol::AttachmentRef> attachment,
                                                            protocol::MessageBody body) {
  SendRequest request{SendTarget{SendTarget::ByName{std::move(username)}}, std::move(body), std::move(attachment)};
  auto sent = co_await send_body_to_target(engine, std::move(request));
  co_return sent;
}

boost::asio::awaitable<Result<void>> send_typing(Engine& engine, std::string username, bool active) {
  B body{B::Typing{active}};
  auto sent = co_await send_message_body(engine, std::move(username), std::nullopt, std::move(body));
  co_return without_value(sent);
}

namespace {

// Owns a shared engine pointer and its own copy of the name because it can outlive the
// start_typing call, while send_typing takes the engine only by reference. Nobody awaits the
// outcome, so a failure ends in the log.
boost::asio::awaitable<void> typing_task(std::shared_ptr<Engine> engine, std::string username, bool active) {
  auto sent = co_await send_typing(*engine, std::move(username), active);
  if (!sent) invio::annota(esecuzione::Livello::Info, "indicatore di scrittura non mandato", {{"errore", error_text(sent.error())}});
}

}  // namespace

// Success means that the task was started, not that the indicator went out. A refused chat or an
// absent runtime is answered at once.
Result<void> start_typing(const std::shared_ptr<Engine>& engine, std::string username, bool active) {
  if (auto refused = refuse_request_chat(*engine->store.lock(), username); !refused) return refused;
  auto ex = *engine->runtime.lock();
  if (!ex) return std::unexpected(errore<Codice::non_connesso>());
  esecuzione::spawn_task(*ex, typing_task(engine, std::move(username), active));
  return {};
}

boost::asio::awaitable<Result<void>> send_read_receipts(Engine& engine, std::string username,
                                                      std::vector<std::string> uids) {
  // An empty list succeeds without sending anything.
  if (uids.empty()) co_return Result<void>{};
  B body{B::Receipt{std::move(uids)}};
  auto sent = co_await send_message_body(engine, std::move(username), std::nullopt, std::move(body));
  co_return without_value(sent);
}

boost::asio::awaitable<Result<void>> set_disappearing_timer(Engine& engine, std::string username,
                                                          std::uint32_t seconds) {
  QV_CO_TRY(auto contact, contact_by_username(engine, username));
  QV_CO_TRY_VOID(refuse_if_request(contact));
  {
    auto store = engine.store.lock();
    auto put = store::conversation_timer_put(*store, contact.address, seconds,
                                             static_cast<std::int64_t>(engine.orologio->unix_ms()));
    if (!put) co_return std::unexpected(client_error_from_store(put.error()));
  }
  // Pushed after the store block, so that a listener hears of the timer only once it is stored,
  // and before the send, whose outcome does not take the event back.
  push_event(engine, eventi::TimerChanged{protocol::address_to_text(contact.address), seconds, true});
  B body{B::Timer{seconds}};
  auto sent = co_await send_message_body(engine, std::move(username), std::nullopt, std::move(body));
  co_return without_value(sent);
}

boost::asio::awaitable<Result<void>> send_deletion_notice(Engine& engine, std::string username, std::string uid) {
  B body{B::Elimina{std::move(uid)}};
  auto sent = co_await send_message_body(engine, std::move(username), std::nullopt, std::move(body));
  co_return without_value(sent);
}

boost::asio::awaitable<Result<std::string>> send_with_preview(Engine& engine, std::string username,
                                                            protocol::MessageBody body,
                                                            std::optional<protocol::AttachmentRef> image) {
  auto sent = co_await send_message_body(engine, std::move(username), std::move(image), std::move(body));
  co_return sent;
}

boost::asio::awaitable<Result<void>> send_body_to_device(Engine& engine, protocol::IdentityAddress address,
                                                       protocol::IdentityPublic identity, protocol::MessageBody body,
                                                       Uuid device) {
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{std::move(address), identity}}, std::move(body)};
  // Given straight to the port, which keeps this selector; send_body_to_target would reset it.
  request.selector = {DeviceSelector::Quali::Solo, device};
  auto sent = co_await engine.porta_di_invio->send(engine, std::move(request));
  co_return without_value(sent);
}

// The contact is returned by value and the store guard ends with the first statement, so callers
// can await afterwards without holding the lock.
std::expected<protocol::Contact, ClientError> contact_by_username(Engine& engine, std::string_view username) {
  auto contacts = store::contacts_named(*engine.store.lock(), username);
  if (!contacts) return std::unexpected(client_error_from_store(contacts.error()));
  if (!contacts->empty()) return std::move(contacts->front());
  return std::unexpected(errore<Codice::contatto_sconosciuto>(std::string(username)));
}

boost::asio::awaitable<Result<void>> edit_message(Engine& engine, std::string peer, std::string message_uid,
                                                std::string text) {
  // Only the check trims: a text of blanks is refused before the store is touched, while " hi " is
  // stored and sent with its spaces.
  if (protocol::detail::trim_white_space(text).empty()) co_return std::unexpected(errore<Codice::messaggio_vuoto>());
  QV_CO_TRY(auto contact, contact_by_username(engine, peer));
  QV_CO_TRY_VOID(refuse_if_request(contact));
  QV_CO_TRY(auto written, rewrite_own_message(*engine.store.lock(), contact.address, message_uid, text));
  if (written == Modifica::InCoda) co_return Result<void>{};
  B body{B::Edit{std::move(message_uid), std::move(text)}};
  auto sent = co_await send_message_body(engine, std::move(peer), std::nullopt, std::move(body));
  co_return without_value(sent);
}

boost::asio::awaitable<Result<void>> react_to_message(Engine& engine, std::string peer, std::string message_uid,
                                                    std::string emoji) {
  QV_CO_TRY(auto own, own_identity(engine));
  QV_CO_TRY(auto contact, contact_by_username(engine, peer));
  QV_CO_TRY_VOID(refuse_if_request(contact));
  // The turn is held until this coroutine ends, covering both the store change and the send.
  // Without it two quick reactions could be stored as A then B yet sent as B then A, leaving the
  // peer with a different last one. It is awaited before the store is locked.
  const auto turno = co_await stato_di(engine.invio).turno_delle_reazioni.prendi();
  {
    auto store = engine.store.lock();
    auto call_row = store::find_call_end_by_uid(*store, contact.address, message_uid);
    if (!call_row) co_return std::unexpected(client_error_from_store(call_row.error()));
    if (*call_row) co_return std::unexpected(backup_refusal(kChiamataSenzaReazioni));
    auto put = store::put_reaction(*store, contact.address, message_uid, as_bytes(own->username), emoji,
                                   static_cast<std::int64_t>(engine.orologio->unix_ms()));
    if (!put) co_return std::unexpected(client_error_from_store(put.error()));
  }
  B body{B::Reaction{std::move(message_uid), std::move(emoji)}};
  auto sent = co_await send_message_body(engine, std::move(peer), std::nullopt, std::move(body));
  co_return without_value(sent);
}

// Once the message is erased there are three ways on: a send holds the row and the notice is left
// to it; the row never left and no notice is needed; otherwise the notice goes out now. The event
// is pushed in all three.
boost::asio::awaitable<Result<void>> delete_for_everyone(Engine& engine, std::string peer, std::string message_uid) {
  QV_CO_TRY(auto contact, contact_by_username(engine, peer));
  QV_CO_TRY_VOID(refuse_if_request(contact));
  Cancellazione erased;
  bool never_left = false;
  {
    auto store = engine.store.lock();
    auto call_row = store::find_call_end_by_uid(*store, contact.address, message_uid);
    if (!call_row) co_return std::unexpected(client_error_from_store(call_row.error()));
    if (*call_row) co_return std::unexpected(backup_refusal(kChiamataDaQui));
    QV_CO_TRY(auto done, erase_own_message(engine, *store, contact.address, peer, message_uid));
    erased = done;
    if (!erased.deferred) never_left = mark_unsent(*store, erased.riga, message_uid);
  }
  // Both calls come after the block, with the store unlocked and the erasure committed, so the
  // event does not announce a deletion that was rolled back.
  check_orphan_queue(engine);
  push_event(engine, eventi::MessageDeleted{protocol::address_to_text(contact.address), message_uid, erased.riga});
  // A deferred notice is settled by the send that holds the row, when it lets it go.
  if (erased.deferred || never_left) co_return Result<void>{};
  auto sent = co_await send_deletion_notice(engine, std::move(peer), std::move(message_uid));
  co_return sent;
}

boost::asio::awaitable<Result<void>> set_screenshot_ban(Engine& engine, std::string peer_username, bool attivo) {
  auto contact = contact_by_username(engine, peer_username);
  if (!contact) co_return std::unexpected(contact.error());
  QV_CO_TRY_VOID(refuse_if_request(*contact));
  // Addressed by the contact's identity, so that the ban reaches the account we know.
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{contact->address, contact->identity}},
                      B{B::NienteSchermate{attivo}}};
  QV_CO_TRY_VOID(co_await send_body_to_target(engine, std::move(request)));
  store::NienteSchermate flags;
  {
    auto store = engine.store.lock();
    auto put = store::niente_schermate_set(*store, contact->address, store::DiChi::Mio, attivo,
                                           static_cast<std::int64_t>(engine.orologio->unix_ms()));
    if (!put) co_return std::unexpected(client_error_from_store(put.error()));
    // Both flags are read back because the set above names only our side, while the event needs
    // the peer's too. With ours off and the peer's on, it carries true, false, true: either one,
    // ours, theirs.
    auto read = store::niente_schermate_get(*store, contact->address);
    if (!read) co_return std::unexpected(client_error_from_store(read.error()));
    flags = *read;
  }
  push_event(engine,
      eventi::NienteSchermate{protocol::address_to_text(contact->address), flags.mio || flags.suo, flags.mio, flags.suo});
  co_return Result<void>{};
}

store::Result<std::optional<store::StoredMessage>> find_message_by_uid(store::Store& store,
                                                                      const protocol::IdentityAddress& peer,
                                                                      std::string_view uid) {
  using Out = std::optional<store::StoredMessage>;
  QV_TRY(auto recent, store::list_messages_page(store, peer, kRigheRecentiPerInoltro));
  // Walks back from the end, so among rows sharing a uid the last one in the page is found.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->message.uid == uid) return Out(std::move(*it));
  }
  // Fewer rows than asked for: the whole conversation was read already.
  if (recent.size() < kRigheRecentiPerInoltro) return Out{};
  // Reached only when the first page came back full: 4,999 rows without a match end above, while
  // exactly 5,000 lead to this read without a practical limit, which goes over the newest rows
  // again.
  QV_TRY(auto all, store::list_messages_page(store, peer, UINT64_MAX));
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->message.uid == uid) return Out(std::move(*it));
  }
  return Out{};
}

}  // namespace qv::client
