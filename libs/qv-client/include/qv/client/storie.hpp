#pragma once
// Stories and view-once messages as the rest of the engine meets them: the stories state this
// device keeps, the stories and notices that arrive, our stories on their way out and their
// withdrawal, the announcement of the capability, and the timed sweep. The other headers of the
// area sit beside its sources.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/storie.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;
class ServizioStorie;

// What the area keeps of one engine in memory; only the area's own sources reach it, through
// `stato_di`, which their private header defines.
class Storie {
 public:
  Storie();
  ~Storie();
  Storie(const Storie&) = delete;
  Storie& operator=(const Storie&) = delete;

 private:
  struct Stato;
  friend Stato& stato_di(Storie& storie);
  std::unique_ptr<Stato> stato_;
};

using protocol::StatoStorie;

inline constexpr std::string_view kChiaveStorie = "storie";
inline constexpr std::uint64_t kBitStorie = std::uint64_t{1} << 35;
inline constexpr std::uint64_t kVitaMassimaMs = 90'000'000;
inline constexpr std::size_t kStorieVive = 4096;

// A damaged document would refuse every story from now on: its bytes move to a side key, once,
// with a warning, and the default state stands. The caller holds the store lock.
[[nodiscard]] std::expected<StatoStorie, ClientError> load_stories_state(store::Store& store, std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> save_stories_state(store::Store& store, const StatoStorie& stato);

// The port through which the receiving side and the device upkeep meet stories.
std::shared_ptr<ServizioStorie> stories_of_this_device(std::shared_ptr<esecuzione::Orologio> orologio);

// A contact's story, inside the delivery's transaction; `now` is the corrected stories time.
// Whether the state changed.
[[nodiscard]] std::expected<bool, ClientError> receive_story(store::Store& store, const protocol::IdentityAddress& sender,
                                                             const protocol::IdentityAddress& own,
                                                             const protocol::MessageBody::Storia& storia, std::uint64_t now);
// After a block: the contact's stories go from here. Takes the store lock; failures are dropped.
void forget_stories_of_peer(Engine& engine, const protocol::IdentityAddress& peer);

// The notices that follow the opening of a view-once message. Only the views the notice reports
// change here; telling others of openings is the sending side's.
using NoticeOutcome = std::expected<std::optional<ClientEvent>, ClientError>;

// A received `visione`, inside the delivery's transaction.
NoticeOutcome apply_view_notice(store::Store& store, const protocol::IdentityAddress& sender,
                                const protocol::IdentityAddress& own, const protocol::MessageBody::Visione& notice);
// The user opened the peer's view-once message `uid` on another device. When that used the
// last view, the attachment is recorded to be withdrawn from its sender.
NoticeOutcome apply_own_view_opening(store::Store& store, const protocol::IdentityAddress& peer, std::string_view uid,
                                     std::uint8_t rimaste, std::span<const std::string> aperte);

// Our stories on their way out, as the store holds them: the deliveries and withdrawal notices
// still owed, taken one device at a time, withdrawals first, and settled once sent. The sending
// itself is the send's.
inline constexpr std::size_t kConsegnePerGiro = 100'000;

// One owed delivery, taken from the lists but still in them until it is finished.
struct StoryDelivery {
  protocol::MessageBody body;
  std::string id;
  std::string address;
  std::string device;
  protocol::IdentityPublic identity;
  bool withdrawal = false;
  protocol::IdentityAddress recipient;
};

struct NienteDaConsegnare {};
using ProssimaConsegna = std::variant<StoryDelivery, NienteDaConsegnare, ClientError>;

// One run per engine: false when one is under way, which then makes one more pass.
bool stories_run_begin(const Engine& engine);
// True when a start came in meanwhile: the caller runs once more.
bool stories_run_finish(const Engine& engine);
void stories_run_forget(const Engine& engine);

ProssimaConsegna next_story_delivery(Engine& engine);
bool story_delivery_still_due(Engine& engine, const StoryDelivery& delivery);
[[nodiscard]] std::expected<void, ClientError> finish_story_delivery(Engine& engine, const StoryDelivery& delivery,
                                                                     bool delivered);

// The contact's devices that its stored, verified device list says take stories, in list order.
// The caller holds the store lock.
std::vector<Uuid> story_capable_devices(store::Store& store, const protocol::IdentityAddress& address,
                                        const protocol::IdentityPublic& identity);

// The ids of our live stories whose audience holds the peer, in order; none when the state does
// not read.
std::vector<std::string> live_stories_for(Engine& engine, std::string_view peer);
// For one of them: the peer's devices owe a withdrawal, the peer leaves the audience and its
// owed deliveries; the entry our other devices are to get of the story as it now stands.
[[nodiscard]] std::expected<protocol::VoceStoriaPropria, ClientError> withdraw_story_from(Engine& engine,
                                                                                       std::string_view id,
                                                                                       std::string_view peer);

// Tells the account this device's stories capability, once it is due.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> announce_stories_capability(Engine& engine);

// Timed attachments past their time, once a session stands: each expires here, its local file
// goes once nothing names it, and the service copies of ours are deleted in the queue's order,
// each id leaving the queue only once the service has let it go. Ends at the first failure that
// may pass, leaving that id and the later ones for the next session. A blob already gone counts
// as deleted; one that is not ours is dropped, with a line.
boost::asio::awaitable<void> sweep_timed_blobs(std::weak_ptr<Engine> engine);

}  // namespace qv::client
