#pragma once
// Groups as the rest of the engine meets them: the area's state for one engine, the pass at
// open, the group records as they leave the area, the bodies behind the facade's group entries,
// links and their waiting rooms, files and calls into a group, and the envelopes and rounds the
// session hands over. The other headers of the area, its MLS layer among them, sit beside its
// sources.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// What the area keeps for the life of one engine; only the area's own sources see inside it.
struct StatoDeiGruppi;
std::unique_ptr<StatoDeiGruppi, void (*)(StatoDeiGruppi*)> group_state();

// The pass at open that takes up the work an earlier run left in progress (the outbox, message
// rows, deletions for everyone, uploads, recorded group transitions). It runs only while this
// process is alone on the data folder, inside one write transaction.
class StartupPass {
 public:
  virtual ~StartupPass() = default;
  [[nodiscard]] virtual store::Result<void> run(store::Store& store) = 0;
};

// Rows left "in_invio" go back to "in_coda", deferred deletions for everyone are settled or marked
// as gone out, uploads that nothing will send are abandoned, and the recorded group transitions
// lose the hold of the process that no longer exists, so that the session's first run takes them
// up again.
std::shared_ptr<StartupPass> start_up_pass();

// How a group payload went to the member devices.
struct DeliveryCounts {
  std::size_t sent = 0;
  std::size_t queued = 0;
  std::size_t failed = 0;
  // One per device missed, each beginning with the member's label in guillemets.
  std::vector<std::string> texts;
};

// Our own step in a group call announced to the group, and the one group call this device is in
// remembered. Only a group known here gets an announcement or an entered call.
struct PassoDellaChiamataDiGruppo {
  std::string group_id;
  std::string call_id;
  // 0 opens the call, 1 joins it (the entered-call record is written), 2 leaves it.
  std::uint8_t passo = 0;
  bool video = false;
  bool schermo = false;
  bool browser = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> announce_group_call(
    Engine& engine, PassoDellaChiamataDiGruppo passo);

// Requests that reach one of our groups through a one-to-one message: to join by a link, and
// to come back in after a re-entry. A re-entry request that holds is shown to the user at once,
// or waits for this device's turn among the members that answer it.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> handle_group_link_request(
    Engine& engine, protocol::IdentityAddress sender, std::string group_id, std::string gettone, std::string name);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> handle_rientro_request(
    Engine& engine, protocol::IdentityAddress sender, std::string richiesta);

}  // namespace qv::client

namespace qv::client::gruppi {

// A group as one of its envelopes names it. The epoch is the one the envelope's message came
// from: 0 for an invitation, which names none in clear, and for a payload that does not read.
struct GroupRef {
  std::string group_id;
  std::uint64_t epoch = 0;

  auto operator<=>(const GroupRef&) const = default;
};

// Every group message that reaches this device: an invitation (Welcome), a commit or an
// application message. A commit or invitation that the service did not register for its epoch
// is held back or dropped; what is applied lands in one store transaction.
GroupRef group_ref_of(const protocol::Gruppo& envelope);
// An envelope of the group was given up unread: the service was told to drop it.
void mark_group_unreadable(Engine& engine, GroupRef group);
// The envelope as the frame handler takes it: repeated while another process's change on the
// same store answers for it, a group found behind remembered and told. Done or an error that
// leaves the delivery with the service.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> take_group_envelope(Engine& engine,
                                                                                          protocol::Gruppo envelope);

// Every group's recorded changes taken up where they were left, as a session starts; a group
// that cannot go on is logged and left for the next run.
[[nodiscard]] boost::asio::awaitable<void> advance_all_transitions(Engine& engine);

// What keeps every group sound after time away, once a session has taken its backlog: this
// device's own re-entries confirmed or asked for, the members' re-entries that wait here, our
// other devices brought in, the leaves of devices revoked long enough ago and of members who said
// they leave taken out, the links of groups this device no longer administers withdrawn, and the
// entries through a link that waited admitted. Every failure is logged and the round goes on with
// its next step.
[[nodiscard]] boost::asio::awaitable<void> maintenance_round(Engine& engine);

// The send worker's way back to a group message for a queued row.
[[nodiscard]] std::shared_ptr<RinvioDiGruppo> group_row_resend();

// The group records as the rest of the client reads them. Plain forms run under the engine's
// store mutex held by the caller; `_locked` forms take it.

// Newest update first, each with its timer in `termine`; a record that does not read is left out.
[[nodiscard]] std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list(store::Store& store);
[[nodiscard]] std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list_locked(Engine& engine);
// Every record that leaves the core goes through this: the link's tokens and lists stay here.
protocol::GroupInfo group_info_strip_link(protocol::GroupInfo group);
// The names the members are shown by, as a record leaving the core carries them: a contact's
// nickname, else the name its profile gave us; our own profile's name for our own devices; else
// the name the member's leaf carries. The stored record keeps the leaves as they came.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> group_info_with_member_names(store::Store& store,
                                                                                          protocol::GroupInfo group);
// We were removed, or left from another of our devices; a record that does not load says neither.
bool group_left_here(Engine& engine, std::string_view group_id);
[[nodiscard]] std::expected<std::uint64_t, ClientError> group_unread_count(Engine& engine, std::string_view group_id);

// A change of how this device keeps one group: every part optional, a part not given leaves
// the group as it is.
struct GroupStatePatch {
  std::optional<std::uint64_t> letto_fino_ms{};
  // Present with nothing: the silence ends.
  std::optional<std::optional<std::uint64_t>> muted_until_ms{};
  std::optional<std::uint32_t> timer_seconds{};
  std::optional<bool> pinned{};
  std::optional<bool> archived{};
  std::optional<bool> manual_unread{};
};

// In turn with the group changes and the incoming envelopes, so that a record one of them
// rewrites meanwhile is not saved over with an older copy.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> apply_group_state_in_turn(
    Engine& engine, std::string group_id, GroupStatePatch patch, std::uint64_t now_ms);
// The user takes a group that came as an invitation; false when it was not one, or is not stored.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> accept_pending_group(Engine& engine,
                                                                                          std::string group_id);

// A group's image set for every member: the picture goes up as an attachment first, then the
// change reaches the members as a control of the group. Empty bytes take the image away.
// Nothing goes up for a group this device does not hold, nor while the line to the service is
// down.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_group_image(Engine& engine,
                                                                                     std::string group_id,
                                                                                     Bytes immagine, std::string mime);

// The group's «niente schermate» rule, which asks every member's device not to allow screenshots
// of the conversation: a marker in the group context's administrators' list, changed by a commit
// through the transitions, so that it holds for everyone from that epoch on. The caller holds
// the group operations lock.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> set_group_niente_schermate(
    Engine& engine, std::string group_id, bool attivo);
// Takes the lock and refuses a group not known here first.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>>
set_group_niente_schermate_command(Engine& engine, std::string group_id, bool attivo);

// A group made as the destination of a move, marked with the number of people expected in it;
// the waiting room reads the mark and closes it. A declared number outside 2 to 1,024 is left
// out of the mark; an earlier mark is replaced.
[[nodiscard]] std::expected<protocol::GroupInfo, ClientError> set_group_spostamento(
    Engine& engine, std::string_view group_id, std::optional<std::uint32_t> dichiarati, std::uint64_t dal_ms);

// The waiting room of a moved group: who of the people expected has arrived, and whether the
// room is still open. It closes when the user says so, or by itself once the declared number is
// in; a closed room never opens again.
struct SalaDAttesa {
  std::string id;
  std::string name;
  // (label, address text) of each other person, the first device of each in member order.
  std::vector<std::pair<std::string, std::string>> persone;
  std::optional<std::uint32_t> dichiarati;
  std::uint64_t dal_ms = 0;
  // The people in the group, this account included.
  std::uint32_t siamo = 0;
  bool aperta = false;

  bool operator==(const SalaDAttesa&) const = default;
};

// None for a group not in the list or not moved.
[[nodiscard]] std::expected<std::optional<SalaDAttesa>, ClientError> leggi_sala_d_attesa(Engine& engine,
                                                                                  std::string_view group_id);
// A group not stored succeeds and writes nothing; one not moved is written back unchanged.
[[nodiscard]] std::expected<void, ClientError> chiudi_sala_d_attesa(Engine& engine, std::string_view group_id);

// A group's link. The user saw that the link was withdrawn or closed: the record forgets both
// times.
[[nodiscard]] std::expected<void, ClientError> mark_link_withdrawal_seen(Engine& engine, std::string_view group_id);
// A pasted link, bare, behind the app scheme or in its web form; no door is read from it.
[[nodiscard]] std::expected<protocol::GroupLink, ClientError> read_group_link(std::string_view text);
// The link text ("qvg1:") of a group this device administers: its token, kept while it lives
// or made anew, and our own invite, expiring with the link. It holds the token: callers wipe it.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> create_group_link(
    Engine& engine, std::string group_id, std::uint64_t now_ms);
// Revoking a group's link: the record's link first, which must succeed, then the group's door,
// out of our first-contact state and withdrawn at the service with the requests that came
// through it. The door part never fails the revocation: a door the service did not take back
// waits in "porte_da_ritirare". A group that is not ours succeeds and changes nothing.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> revoke_group_link(Engine& engine,
                                                                                        std::string group_id);

// A group that came as an invitation, refused: forgotten here, its MLS state, its rows and the
// local files nothing else refers to. Nothing is sent to the group. False when the group is not
// a pending invitation here; takes the group operations lock.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> refuse_group_request(Engine& engine,
                                                                                          std::string group_id);
// Refused with its inviter blocked: the inviter is made a contact first when it is not one,
// under the account key the log vouches for where it can, never blocked when none of its leaves
// is confirmed. The inviter's address text; the block stands even when the refusal after it
// fails.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> block_group_inviter(Engine& engine,
                                                                                                std::string group_id);

// The bodies behind the facade's group entries, each run on the client's runtime: the ones that
// take the group operations lock for their whole run (making, renaming, inviting, removing,
// leaving) and the thin ones that shape a control for the group.

// A moved group's destination lets only administrators add people.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> create_group_body(
    Engine& engine, std::string name, bool aggiungono_solo_amministratori);
// The name is trimmed; the group's pending invitation is answered even when the rename fails later.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> rename_group(
    Engine& engine, std::string group_id, std::string name);
// The devices left out come as one `error` event.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> invite_to_group_body(
    Engine& engine, std::string group_id, std::vector<std::string> usernames);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> remove_from_group_body(
    Engine& engine, std::string group_id, std::vector<protocol::MemberRef> members);
// The devices of the member with that label put back with fresh leaves.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> put_member_back_body(
    Engine& engine, std::string group_id, std::string etichetta);
// Told to the members first unless this device cannot speak in the group; the group stays
// when nobody heard it (`uscita_non_annunciata`).
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> leave_group(Engine& engine,
                                                                                 std::string group_id);

// How many of this device's KeyPackages the service holds after publishing `n` more.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> publish_key_packages_body(
    Engine& engine, std::uint32_t n);

// A text, or a reply to the message with that uid.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_text_to_group(
    Engine& engine, std::string group_id, std::string text, std::optional<std::string> reply_to);
// An empty list of choices withdraws the vote, an empty emoji the reaction.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> vote_in_group(
    Engine& engine, std::string group_id, std::string message_uid, Bytes scelte);
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> react_in_group(
    Engine& engine, std::string group_id, std::string message_uid, std::string emoji);
// The attachments still waiting are looked at again whatever the deletion's outcome.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> delete_group_message_step(
    std::shared_ptr<Engine> engine, std::string group_id, std::string message_uid);

// A poll into a group: an ordinary outgoing group message that holds a question and two to
// twelve answers, sent at once and never queued.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_poll(Engine& engine, std::string group_id,
                                                                               std::string question,
                                                                               std::vector<std::string> options,
                                                                               bool multiple);

// Files into a group: an upload is made for the group once the group is known here, a ready
// upload becomes a group message that carries it, and a voice note and a sticker go up and out
// in one call. The bookkeeping of the upload follows the send: once a row of the message stands
// the upload counts as sent, even when its delivery failed.

// `gruppo` "gruppo non valido", "gruppo sconosciuto" or a group waiting to take us back are
// refused before anything goes up.
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_for_group(
    std::shared_ptr<Engine> engine, std::string group_id, UploadRequest richiesta);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_uploaded_to_group_step(
    std::shared_ptr<Engine> engine, std::string group_id, std::string didascalia, std::uint64_t numero);
// A failed send frees what the upload holds at the service.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_voice_note(
    std::shared_ptr<Engine> engine, std::string group_id, NotaVocale nota);
// The emoji, when there is one, is the message's text.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_sticker(
    std::shared_ptr<Engine> engine, std::string group_id, std::filesystem::path immagine,
    std::optional<std::string> emoji);

// Who may take part in a group's call at this moment: the accounts admitted, the labels their
// leaves show and their devices that are not revoked, whether this device itself is an active
// member, and, when nobody is listed, why. Read from the group's record, this device's MLS
// state, the address book and the signed device lists in one transaction; never waits on the
// network.

// Why the lists are empty, when they are: `unknown` for a group this device does not hold,
// `left` and `outside` for one it is no active member of, with or without a departure of its
// own; `none` otherwise.
enum class Standing : std::uint8_t { none, outside, left, unknown };

struct GroupCallRoster {
  std::string group_id;
  // By account address text, each list sorted and without repeats.
  std::map<std::string, std::vector<std::string>> labels_by_account;
  std::map<std::string, std::vector<std::string>> devices_by_account;
  bool active = false;
  Standing standing = Standing::none;

  bool operator==(const GroupCallRoster&) const = default;
};

// Takes the store mutex and reads in a transaction of its own.
[[nodiscard]] std::expected<GroupCallRoster, ClientError> group_call_roster(Engine& engine, std::string_view group_id);

// The members of the groups held here, for the call signals: a label reaches the person the
// group shows under it, and a sender's device counts as in the call when the roster lists it.
std::shared_ptr<MembriDeiGruppi> group_members_of_this_device();

}  // namespace qv::client::gruppi
