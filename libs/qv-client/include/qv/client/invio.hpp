#pragma once
// Sending one-to-one as the rest of the engine meets it: the send entry and the door to it, the
// send worker, what the user does to a conversation, forwarding and sending again, attachments,
// voice notes and stickers, call signals, the sealed content, the live sessions, the seal for one
// device, the doors into the outbox, the copies to our own devices, pickups of attachments, our
// stories leaving this device, and the stored transparency alarm. The other headers of the area
// sit beside its sources.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi_kem.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"

namespace qv::client {

struct Engine;
struct LatoDellInvio;

// What the area keeps of one engine in memory: the rows a running send has claimed, the copies
// kept for devices that have not answered yet, the send worker's flags, its lane and its
// attachment slot. Only the area's own sources reach it, through `stato_di`, which their private
// header defines.
class Invio {
 public:
  // A queued group row is sent again, and a group file cut in its seal gets its row, through
  // `rinvio_di_gruppo`.
  explicit Invio(std::shared_ptr<RinvioDiGruppo> rinvio_di_gruppo);
  ~Invio();
  Invio(const Invio&) = delete;
  Invio& operator=(const Invio&) = delete;

  // The copies kept for the device while it had not answered its session, oldest first, taken
  // out so that a second report of it finds nothing to send again.
  std::deque<std::pair<std::string, protocol::MessageBody>> take_kept_copies(const Uuid& device);
  // The copies with these uids, kept again meanwhile, are kept no more.
  void forget_kept_copies(const Uuid& device, std::span<const std::string> uids);

 private:
  struct Stato;
  friend Stato& stato_di(Invio& invio);
  std::unique_ptr<Stato> stato_;
};

// The doors the engine's areas reach sending through.

// `send_to_peer` on the engine's own handle.
std::shared_ptr<PortaDiInvio> sending_path();
// The key directory's copies to our own devices.
std::shared_ptr<OwnDevicesSender> own_devices_path();
// Our profile told again to the contacts, by `announce_name_to_contacts`.
std::shared_ptr<ProfiloAiContatti> profile_to_contacts();

// Between the light messages to two contacts, counted from the end of the earlier send.
inline constexpr std::chrono::milliseconds kPausaTraLePersone{100};

// A content-free message to each contact we wrote to and did not block, in the order they were
// added; how many were sent. Fails only when the contacts do not read.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(
    Engine& engine);

// The one-to-one send entry every send passes through: it holds the clients lock, claims the
// row being sent so that no other send takes it at the same time, settles the row when the
// device send fails (a failure that may pass puts it back in the queue), releases the claim
// and starts the send worker when rows still wait.

[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_text(
    std::shared_ptr<Engine> engine, std::string username, std::string text, std::vector<protocol::Menzione> mentions,
    std::optional<std::string> reply_to);
// The same text to a contact written as a queued row and left to the send worker, which sends
// a conversation's rows in the order they were written: answers the row's uid once the row is
// committed, before anything goes to the network. To a name with no contact yet it is sent as
// `send_text` sends it.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> queue_text(
    std::shared_ptr<Engine> engine, std::string username, std::string text, std::optional<std::string> reply_to);
// The end of a call, for its log on both sides: an empty text that carries the record.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_call_end(
    std::shared_ptr<Engine> engine, std::string username, protocol::FineChiamata fine);
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_message_body_to(
    std::shared_ptr<Engine> engine, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    protocol::MessageBody body);

void start_send_worker_if_route(std::shared_ptr<Engine> engine);
void start_send_worker_unless_offline(std::shared_ptr<Engine> engine);

// The send worker: sends the rows waiting in the queue, oldest first, never two rows of one
// conversation out of order, so that a slow or failing conversation holds up only itself. A
// row whose attachment still waits goes to the one attachment slot instead. Each row is sent
// again under its own riga and uid, so a retry never becomes a second message.

// At most one runs; a start while one runs makes it do one more pass.
[[nodiscard]] boost::asio::awaitable<void> send_worker(std::shared_ptr<Engine> engine);

// The deletions for everyone to send now, each marked as gone out; those whose message never
// left are settled here, those of rows still in flight wait for their send. The caller holds
// the store.
std::vector<store::EliminazioneRimandata> pending_deletes_for_everyone(
    store::Store& store, const std::function<bool(std::int64_t)>& in_flight);

bool attachment_waits_for_upload(Engine& engine, const std::optional<protocol::AttachmentRef>& attachment);

// What the user does to a one-to-one conversation, each ending in one body sent to the contact
// through the send entry: typing, read receipts, the disappearing timer, a text with its link
// preview; and the operations on messages already there: edit, reaction, deletion for
// everyone, the screenshot ban. The store changes before the body leaves (the screenshot ban
// only after), and a failed send leaves the local change in place.

// To the contact with this normalised username.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_message_body(
    Engine& engine, std::string username, std::optional<protocol::AttachmentRef> attachment,
    protocol::MessageBody body);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_typing(Engine& engine, std::string username,
                                                                                   bool active);
// The same, started on the client's runtime with no one waiting for it: an indicator is worth
// nothing late, and a silent service may hold it long. A chat still a request is refused here;
// what fails later is only logged.
[[nodiscard]] std::expected<void, ClientError> start_typing(const std::shared_ptr<Engine>& engine, std::string username,
                                                            bool active);
// An empty list sends nothing.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_read_receipts(
    Engine& engine, std::string username, std::vector<std::string> uids);
// A name whose chat is still a request is refused as a send in it would be; a name with no chat
// passes.
[[nodiscard]] std::expected<void, ClientError> refuse_request_chat(store::Store& store, std::string_view username);
// The contact a message in its chat goes to: refused when the name has no chat yet, or when the
// chat is still a request, with the refusal a send in it gets.
[[nodiscard]] std::expected<protocol::Contact, ClientError> chat_to_answer(store::Store& store, std::string_view username);
// The timer is stored and `timer_changed` queued before the body leaves, and stay when it fails.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_disappearing_timer(Engine& engine,
                                                                                              std::string username,
                                                                                              std::uint32_t seconds);
// The text body with its preview; the preview image's reference travels as the attachment.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_with_preview(
    Engine& engine, std::string username, protocol::MessageBody body, std::optional<protocol::AttachmentRef> image);

// Only our own messages, and never a deleted, view-once, timed or call-end one. A message still
// queued with no copy out only changes: it leaves with its new text.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> edit_message(Engine& engine, std::string peer,
                                                                                    std::string message_uid,
                                                                                    std::string text);
// An empty emoji takes our reaction back; a uid that no row carries is still reacted to.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> react_to_message(Engine& engine,
                                                                                        std::string peer,
                                                                                        std::string message_uid,
                                                                                        std::string emoji);
// The row keeps its place as a deleted message. While a send holds the row the notice waits
// for that send to release it; a message that never left is withdrawn and nothing is sent.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> delete_for_everyone(Engine& engine,
                                                                                           std::string peer,
                                                                                           std::string message_uid);
// The peer is told first; our flag changes only once it was.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_screenshot_ban(Engine& engine,
                                                                                          std::string peer_username,
                                                                                          bool attivo);

// Forwarding a stored one-to-one message to another contact. An attachment goes with a fresh
// upload of its own, under a new id and key: the copy never shares the source's blob.

[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> forward_by_id(
    std::shared_ptr<Engine> engine, std::string to_username, std::string conversazione, std::int64_t riga);
// The same, the message named by its uid in that conversation.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> forward_by_uid(
    std::shared_ptr<Engine> engine, std::string to_username, std::string conversazione, std::string uid);

// Sending one of our messages again, named by its row: the same row and the same uid go to the
// send entry, so the conversation never gets a second copy. Its attachment goes up first; when
// the service cannot be reached the row waits in the queue for the send worker.

// The send's id text; a fresh one when the row was left to the send worker. Refuses a row that
// is missing or whose counterpart is no contact with a username, a message we did not write,
// and a deleted one.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> resend_message(Engine& engine,
                                                                                             std::int64_t riga);

// Attachments into conversations: the message that takes a ready upload, and the voice notes
// and stickers that go up and out in one call. Every send claims the ready upload first, so
// that one upload is carried by one message only.

struct NotaVocale {
  SecretBytes registrazione;
  std::string mime;
  protocol::VoceGrezza voce;
  std::optional<std::string> reply_to;
};

// A voice note goes up as "vocale", a sticker as "sticker" in image/png.
UploadRequest voice_note_upload(NotaVocale& nota, Destinazione destinazione);
UploadRequest sticker_upload(std::filesystem::path immagine, Destinazione destinazione, bool park_now);

[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_uploaded_attachment(
    std::shared_ptr<Engine> engine, std::string username, std::string didascalia, std::uint64_t numero,
    std::optional<std::string> reply_to);
// Files chosen for a contact or a group in an earlier run that was killed before their rows were
// written: each is sealed again from where it lies and gets its row, not sent; a contact's for
// the user to send again, a group's to say the file did not leave.
[[nodiscard]] boost::asio::awaitable<void> restore_files_cut_in_seal(std::shared_ptr<Engine> engine);
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_voice_note(
    std::shared_ptr<Engine> engine, std::string username, NotaVocale nota);
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_sticker(
    std::shared_ptr<Engine> engine, std::string username, std::filesystem::path immagine,
    std::optional<std::string> emoji, bool park_now);

// One step of a call's signalling, sent as a `chiamata` body: to the contact of a one-to-one
// call, or to one member of a group call, named by the label the group gives it.

// `username` arrives normalised.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_call_signal(
    Engine& engine, std::string username, std::string call_id, protocol::SegnaleChiamata passo, std::string dati,
    DeviceSelector selector);
// A severed member gets nothing and the step counts as sent. Each key expected for the member
// is tried in turn while its device list is refused.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_call_signal(
    Engine& engine, std::string group_id, std::string label, std::string call_id, protocol::SegnaleChiamata passo,
    std::string dati, DeviceSelector selector);

// What the sealed way carries to one device: the sender's address, device and identity keys
// beside the device's envelope, encrypted to the device's identity key under a fresh
// ephemeral key, so that the service never learns who sent it.

struct MittenteSigillato {
  protocol::IdentityAddress address;
  Uuid device;
  // Worked out once per send, not once per device.
  protocol::IdentityPublic identity{};
};

// A new ephemeral key per call: nothing is shared between devices or sends.
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_content_for_device(
    const MittenteSigillato& sender, const protocol::Envelope& envelope,
    const std::optional<protocol::InitialMessage>& initial, const protocol::IdentityPublic& recipient);
// The content as the caller built it, sealed the same way.
[[nodiscard]] std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_sealed_content(
    const protocol::SealedContent& content, const protocol::IdentityPublic& recipient);

// The ratchet session with one device as the sending side reads and writes it: rebuilt from
// the store into its live form and put back after it moved.

// None when no session with the device is stored; one that does not rebuild is `protocollo`.
[[nodiscard]] std::expected<std::optional<protocol::OneToOneSession>, ClientError> load_live_session(
    store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device);
// An opening session resends its initial record with each of its first 8 messages, and after
// that at most once an hour; a time later than now counts as none passed.
bool next_send_carries_initial(const protocol::OneToOneSession& session, std::uint64_t now_ms);
// `kem` as `put_session` takes it: sealing moves the sending chain and never the KEM keys, so a
// session loaded in the transaction and only sealed with keeps the keys stored for it.
[[nodiscard]] std::expected<void, ClientError> save_live_session(store::Store& store, const protocol::IdentityAddress& peer,
                                                   const Uuid& device, const protocol::OneToOneSession& session,
                                                   std::uint64_t now_ms, ChiaviKem kem);

// Encrypting one body for one device of one account.

// What commits in the seal's own transaction once the envelope is sealed and the session saved
// (the outbox entry the envelope travels in); its failure undoes the seal.
using InsiemeAlSigillo = std::function<std::expected<void, ClientError>(store::Store&, const protocol::Envelope&)>;

// Once no delivery from that device is using its session. None when no session with the device
// is stored: nothing was sealed and nothing changed. `checkpoint`: the transparency log as we
// last checked it, carried for the peer to compare. `lato`: the send's side data, read here when
// it is empty or for another account.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::Envelope>, ClientError>> encrypt_for_device(
    Engine& engine, protocol::IdentityAddress recipient, Uuid device, const protocol::MessageBody& body,
    std::string uid, std::optional<protocol::KtGossip> checkpoint, InsiemeAlSigillo insieme = {},
    LatoDellInvio* lato = nullptr);

// The sending side's doors into the outbox: the sealed post that falls back to the outbox when
// the service cannot take it now, a `send` frame kept in the outbox and handed to the live
// session, withdrawing a message that never left, and the entries' idempotency keys.

enum class EsitoSigillato : std::uint8_t { Accettato, InCoda };

// Queued when this device may not sign now, on a network failure and on 502, 503 or 504; any
// other refusal is the caller's to judge.
[[nodiscard]] boost::asio::awaitable<std::expected<EsitoSigillato, ClientError>> send_sealed(
    Engine& engine, protocol::Uscita::Sigillata entry);

// Whether a send is posting the sealed entry of this outbox row now: a flush leaves it to it.
bool is_sealed_post_running(Engine& engine, std::int64_t riga);
// The rows whose sealed entries are being posted now.
std::set<std::int64_t> sealed_posts_running(Engine& engine);
// The row taken for a post of its sealed entry, in one step with the streams' look: false when a
// stream or another post has it.
bool take_sealed_post(Engine& engine, std::int64_t riga);
// The row left to the flushes and the streams, when this post will not post it or has ended.
void release_sealed_post(Engine& engine, std::int64_t riga);

// True when the frame reached the live session; false when a direct channel took it or it
// only waits in the outbox. A `send` frame is always in the outbox afterwards.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> deliver_envelope(
    Engine& engine, protocol::ClientFrame frame, std::optional<std::string> uid, std::optional<std::int64_t> riga);

// The caller holds the store. True when the row was still queued with no copy out: it is now
// "non_inviato" and every outbox entry of the message is gone.
bool mark_unsent(store::Store& store, std::int64_t riga, std::string_view uid);

// 16 random bytes as 32 lower-case hex digits.
std::string new_idempotency_key();
// A sealed entry, or a socket entry whose frame is a `send`, without a key gets a fresh one:
// true when it did.
bool ensure_idempotency_key(protocol::Uscita& entry);

// Our own other devices: one body to each, copies that wait for a sibling's sending chain, and
// what a session's start owes them.

// Each copy encrypted on its own session with that device and handed to delivery; devices that
// have no session yet are first resolved under our own username, this device left out. The ids
// of the devices whose copy was handed to delivery, in list order.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
    Engine& engine, protocol::MessageBody body, std::optional<Uuid> target);

// Whether our account's list has an active device other than this one.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> has_other_own_devices(Engine& engine);
// The device-transfer archive at `archivio`, sealed under `chiave`, goes up as an attachment
// and one `cronologia` message names it and its key to each of our other devices; the ids of
// those it reached. When it reaches none, the service lets go of the blob.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> announce_history_to_own_devices(
    std::shared_ptr<Engine> engine, std::filesystem::path archivio, SecretString chiave);

// Seals and delivers the device's waiting copies in order, until one still finds no chain;
// that one and those after it wait on. Failures are dropped here.
[[nodiscard]] boost::asio::awaitable<void> drain_sibling_copies(Engine& engine, Uuid device);

// At a session's start: our list fetched and checked, kept in memory and stored, and the
// address book for the devices that are new; then the state records still owed to our other
// devices, in order. Failures are logged and tried again at the next session.
[[nodiscard]] boost::asio::awaitable<void> own_devices_at_session_start(Engine& engine);

// Who has picked up an attachment: fetching one tells its sender with a `ritirato` notice, made
// durable first under "da_ritirare:{id}" (the sender's username) and tried again at every
// session start until it has been sent.

// This device has fetched the attachment; with `announce` and a valid sender name the notice
// is recorded as due. A record that cannot be written still gets one attempt, without retries.
void mark_pickup_due(Engine& engine, bool announce, std::optional<std::string> sender_username,
                     std::string attachment_id);
// At most one notice task per attachment runs at a time.
void start_pickup_notice(Engine& engine, std::string attachment_id);

// Our stories leaving this device: the delivery run that sends what is owed, each to its one
// device, and the withdrawal of our live stories from a contact being blocked, with the copy of
// each narrowed story to our other devices that take stories.

// Never fails its caller; a network failure leaves the rest owed for the next run.
[[nodiscard]] boost::asio::awaitable<void> stories_sync(Engine& engine);
// Before a block is applied; never fails.
[[nodiscard]] boost::asio::awaitable<void> withdraw_stories_from_peer(Engine& engine, protocol::IdentityAddress peer);
// Once a session stands: the capability announcement, then a delivery run.
[[nodiscard]] boost::asio::awaitable<void> session_stories_task(std::weak_ptr<Engine> engine);

// The stored key-transparency alarm; every send answers its error while it is stored.
struct AllarmeConservato {
  std::string codice;
  std::vector<std::string> pezzi;
};

}  // namespace qv::client

namespace qv::protocol::json {

template <>
struct Record<client::AllarmeConservato> {
  using A = client::AllarmeConservato;
  static constexpr std::string_view expecting = "struct AllarmeConservato";
  static constexpr auto fields = Fields{
      field("codice", &A::codice),
      field("pezzi", &A::pezzi),
  };
};

}  // namespace qv::protocol::json
