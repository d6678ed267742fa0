#pragma once
// The narrow ports through which an area reaches one above it: each is declared here, built by
// the area that answers it and wired when the client opens.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/file_in_sigillo.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Sending to our own devices, for the areas below the send.
class OwnDevicesSender {
 public:
  virtual ~OwnDevicesSender() = default;
  // One copy of the body to every other active device of the account, or to `target` alone;
  // the ids of the devices whose copy was handed to delivery, in list order.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine& engine, protocol::MessageBody body, std::optional<Uuid> target) = 0;
  // The contact's conversation state, decided at `at_ms`, to every other active device, on a
  // device list fetched afresh.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(
      Engine& engine, protocol::Contact contact, std::uint64_t at_ms) = 0;
};

// Our account's verified device list, for the key directory.
class ElencoDeiMieiDispositivi {
 public:
  virtual ~ElencoDeiMieiDispositivi() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>>
  fetch_account_devices(Engine& engine) = 0;
};

// An account's device list the key directory has just fetched and verified, for direct
// delivery above it: a peer is served directly only while that list is recent.
class ElenchiVerificati {
 public:
  virtual ~ElenchiVerificati() = default;
  virtual void note_verified_device_list(Engine& engine, const protocol::IdentityAddress& address,
                                         const std::optional<protocol::SignedDeviceList>& list) = 0;
};

// Our profile told again to the contacts, for the areas below sending.
class ProfiloAiContatti {
 public:
  virtual ~ProfiloAiContatti() = default;
  // How many contacts were sent it; fails only when the contacts do not read.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(
      Engine& engine) = 0;
};

// What blocking a peer does beyond the contact book: stories, direct delivery, our photo.
class DintorniDelBlocco {
 public:
  virtual ~DintorniDelBlocco() = default;
  // Before the block is saved; never fails.
  [[nodiscard]] virtual boost::asio::awaitable<void> withdraw_stories_from(Engine& engine,
                                                                           protocol::IdentityAddress peer) = 0;
  // After the block is saved; failures are dropped.
  virtual void drop_stories_from(Engine& engine, const protocol::IdentityAddress& peer) = 0;
  virtual void drop_direct_delivery_contact(Engine& engine, const protocol::IdentityAddress& peer) = 0;
  // When our photo's renewal is due after withdrawing it from the blocked peer.
  virtual void rotate_photo_after_block(Engine& engine) = 0;
  // On unblocking, under the caller's store lock: the peer is readmitted from `at_ms`.
  [[nodiscard]] virtual std::expected<void, ClientError> readmit_to_direct_delivery(
      store::Store& store, const protocol::IdentityAddress& peer, std::uint64_t at_ms) = 0;
};

// The outbox rows whose `send` left for the service and waits for its answer, or whose sealed
// entry is being posted, for direct delivery below the session: a stream must not carry a second
// copy of what is on its way.
struct RigheAlServizio {
  std::set<std::int64_t> in_attesa;
  // Those sent so recently that the answer may still come: no later row of theirs may overtake.
  std::set<std::int64_t> appena_inviate;
};
class AttesaDelServizio {
 public:
  virtual ~AttesaDelServizio() = default;
  virtual RigheAlServizio rows_awaiting_service(Engine& engine, std::uint64_t now_ms) = 0;
  // The row taken for a post of its sealed entry, as the send path takes its own: false when a
  // stream or another post has it. Let go once the post has ended, after a row that went has
  // left the outbox.
  virtual bool take_sealed_post(Engine& engine, std::int64_t riga) = 0;
  virtual void release_sealed_post(Engine& engine, std::int64_t riga) = 0;
};

// A delivery that a direct stream brought, for direct delivery below the receiving side.
struct PresaDiretta {
  // Taken in charge: the sender may forget it.
  bool presa = false;
  bool aperta = false;
  // The peer broke the stream's rules: the stream closes with "protocollo".
  bool protocollo = false;
};
// The work that follows the deliveries of one direct stream, once written: run beside the stream,
// one job after another in the order queued, so that no receipt waits for the network.
class SeguitiDiretti {
 public:
  using Lavoro = std::move_only_function<boost::asio::awaitable<void>(Engine&)>;
  virtual ~SeguitiDiretti() = default;
  virtual void queue(Lavoro lavoro) = 0;
};
class RicezioneDiretta {
 public:
  virtual ~RicezioneDiretta() = default;
  // `sender` on `sender_device` is the stream's peer: a sealed envelope opens only as from it.
  // What follows the write goes to `seguiti`.
  [[nodiscard]] virtual boost::asio::awaitable<PresaDiretta> receive_direct_delivery(
      Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::BustaDiretta busta,
      std::shared_ptr<SeguitiDiretti> seguiti) = 0;
};

// Stories as the receiving side and the device upkeep meet them.
class ServizioStorie {
 public:
  virtual ~ServizioStorie() = default;
  // A `storia`, `storia_ritirata`, `storia_vista` or `storie_propie` body, inside the delivery's
  // transaction.
  [[nodiscard]] virtual std::expected<void, ClientError> receive_story_body(store::Store& store, const protocol::IdentityAddress& sender,
                                                              const protocol::IdentityAddress& own,
                                                              const protocol::MessageBody& body) = 0;
  // One of our own devices told its stories capability; true when ours is now to be announced.
  [[nodiscard]] virtual std::expected<bool, ClientError> record_sibling_capability(store::Store& store, const Uuid& device,
                                                                     std::uint64_t capacita) = 0;
  // Another of our devices blocked the contact: its stories go from here, inside the delivery's
  // transaction.
  [[nodiscard]] virtual std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store& store,
                                                                           const protocol::IdentityAddress& peer) = 0;
  // The mask this device tells its siblings: none before it ever announced with stories off,
  // else 0 or the stories bit. Takes the store lock.
  virtual std::optional<std::uint64_t> capability_flag(Engine& engine) = 0;
  // Announces the capability once it is due; holds the engine only weakly.
  virtual void start_announcement(std::weak_ptr<Engine> engine) = 0;
};

// The group layer's members, for the send and the receive of one-to-one call signals.
struct MembroDelGruppo {
  protocol::IdentityAddress address;
  // The account identity keys expected for the member, in the order to try them.
  std::vector<protocol::IdentityPublic> identities;
};

class MembriDeiGruppi {
 public:
  virtual ~MembriDeiGruppi() = default;
  // None when no member bears the label; two members with one label are refused.
  [[nodiscard]] virtual std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store& store,
                                                                                    std::string_view group_id,
                                                                                    std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<bool, ClientError> group_call_membership(store::Store& store, std::string_view group_id,
                                                                 const protocol::IdentityAddress& sender,
                                                                 const Uuid& device) = 0;
};

// A stored group row of ours sent again, for the send worker: the group's own send, which
// refuses it when someone joined since it was written.
struct RigaDiGruppoDaRimandare {
  std::string group_id;
  std::int64_t riga = 0;
  std::string uid;
  std::string text;
  std::optional<protocol::AttachmentRef> attachment;
  std::optional<std::string> reply_to;
};

class RinvioDiGruppo {
 public:
  virtual ~RinvioDiGruppo() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, ClientError>> resend_group_row(
      Engine& engine, RigaDiGruppoDaRimandare row) = 0;
  // A file chosen for a group whose seal a killed run cut, for the restore of such files: sealed
  // again, its row written as not sent, and nothing leaves.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, ClientError>> write_unsent_group_file_row(
      std::shared_ptr<Engine> engine, protocol::FileInSigillo file) = 0;
};

}  // namespace qv::client

namespace qv::client {

// Uploads that a direct transfer may make unneeded, for the attachment upload below the
// direct channels.
class CaricamentoSuRichiesta {
 public:
  virtual ~CaricamentoSuRichiesta() = default;
  // Whether an attachment of `size` bytes for the contact of that username may stay on this
  // device, to be fetched from it directly or uploaded when asked for.
  virtual bool may_leave_upload_to_direct(Engine& engine, std::string_view username, std::uint64_t size) = 0;
  // The kept copy of `id`, `dichiarato` bytes sealed, is to go up when that contact asks.
  virtual void record_da_caricare(Engine& engine, std::string_view id, std::string_view username,
                                  std::uint64_t dichiarato) = 0;
};

}  // namespace qv::client
