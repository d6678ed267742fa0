#pragma once
// The working record of one send to a peer's devices, shared by the send and its device loop.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/copia_ai_miei.hpp"
#include "invio/ingresso.hpp"
#include "invio/per_dispositivo.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// Two addresses of one account, whatever their devices.
inline bool same_account(const protocol::IdentityAddress& a, const protocol::IdentityAddress& b) {
  return a.realm == b.realm && a.aci == b.aci;
}

// What the sealed way needs, read once a send: the peer's access key, this device's id and the
// peer's stored device list.
struct ViaSigillataDellInvio {
  std::optional<Key32> access_key;
  // Learnt only from a message lately: a refusal then falls back to the authenticated way.
  bool fresh = false;
  Uuid own_device;
  std::optional<protocol::SignedDeviceList> stored;
};

// The steps of one send, in their order; the row step may also come after resolving, when the
// counterpart became known only then, and the notice of a cleared conversation follows it only
// for a contact.
enum class PassoDellInvio : std::uint8_t { Controllo, Riga, Avviso, Risoluzione, PerDispositivo, Chiusura, Fatto };

struct LavoroDiInvio {
  std::shared_ptr<Engine> engine;
  const SendRequest& request;
  const protocol::MessageBody& body;
  GenereDellInvio genere;
  protocol::IdentityAddress peer;
  std::shared_ptr<const store::Identity> own;
  std::string client_id;
  std::string uid;
  ClaimedRow& claimed;
  ClaimedRows& claims;
  std::optional<protocol::Contact> contact{};
  // The address the severed and contact checks ran for.
  std::optional<protocol::IdentityAddress> checked{};
  // Resolving went to the service: what it verified may have raised an alarm meanwhile.
  bool resolved_over_network = false;
  // The peer's device list as this send accepted it: the sealed way reads it from here.
  std::optional<protocol::SignedDeviceList> accepted_list{};
  ViaSigillataDellInvio via{};
  // What the send answers once it is done.
  std::string answer{};
  // The opening message of each device whose session still opens.
  std::map<Uuid, protocol::InitialMessage> initial{};
  std::optional<protocol::KtGossip> checkpoint{};
  // What every device's seal carries beside the body, read at the first.
  LatoDellInvio lato{};
  // Our public identity keys, worked out at the first seal.
  std::optional<protocol::IdentityPublic> own_public{};
  // The copies to our other devices, gathered before the message goes out.
  std::optional<CopieDelMessaggio> copie{};
  // The copies sealed with the message, their frames in the outbox: handed on once it has gone,
  // taken back when it went nowhere.
  std::vector<VoceInUscita> copie_sigillate{};

  std::uint64_t sealed_now = 0;
  std::uint64_t to_session = 0;
  // Taken by a direct channel or only queued in the outbox.
  std::uint64_t not_yet = 0;
  std::uint64_t not_yet_authenticated = 0;
  std::vector<std::string> failures{};
  std::optional<ClientError> first_failure{};
  std::vector<std::string> archive_recipients{};
  bool first_copy_out = false;
  // The first copy is out and the row's mark still stands: the send's next commit takes it
  // away with its own writes, before the send is answered.
  bool first_copy_mark_due = false;
  // The outbox rows of the sealed copies the service took, still held from the flushes: they
  // leave the outbox in the commit that settles the row, so that the row's new state and their
  // going reach the disk together or not at all.
  std::vector<std::int64_t> taken_entries{};
};

enum class FineDelGiro : std::uint8_t { Finito, RigaEliminata };

// Reads the sealed way's ingredients into the work record, inside the caller's store step.
[[nodiscard]] std::expected<void, ClientError> read_sealed_way(LavoroDiInvio& lavoro, store::Store& store);

// Serves the devices one after another; per-device failures only fill the failure list.
[[nodiscard]] boost::asio::awaitable<std::expected<FineDelGiro, ClientError>> deliver_to_devices(
    LavoroDiInvio& lavoro, std::span<const Uuid> devices);

void forget_frame_directory_entry(Engine& engine, const std::string& client_id);

// Inside the caller's transaction: whether the due mark was taken away with it; the caller
// clears `first_copy_mark_due` once that transaction has committed.
bool drop_first_copy_mark_in(const LavoroDiInvio& lavoro, store::Store& store);

// The due mark on its own, when no other commit of the send is left to carry it.
void drop_first_copy_mark(LavoroDiInvio& lavoro);

// Inside the caller's transaction: the taken copies' rows out of the outbox. Once it has
// committed, the caller lets go of them (`let_go_of_taken_entries`).
void drop_taken_entries_in(const LavoroDiInvio& lavoro, store::Store& store);
void let_go_of_taken_entries(LavoroDiInvio& lavoro);

// The taken copies' rows out of the outbox on their own, when no settle of the row carried them.
void drop_taken_entries(LavoroDiInvio& lavoro);

}  // namespace qv::client
