#pragma once
// What the core asks of the facade's client, answered in the facade's own records, and how it opens one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/guaio.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"

namespace qv::client {
class Client;
class ClientError;
struct ExpiredMessages;
struct PianoNotifica;
}  // namespace qv::client
namespace qv::protocol {
struct DeviceEntry;
}  // namespace qv::protocol

namespace qv::desktop {

struct ConfigurazioneClient {
  SecretKey32 chiave_del_magazzino;
  std::string servizio;
  std::vector<std::string> custodi;
  std::vector<Key32> chiavi_auditor;
  // The roots that may sign the service's name list; none for the built-in ones.
  std::vector<Key32> chiavi_elenco;
  std::filesystem::path database;
  std::filesystem::path media;
  std::filesystem::path tmp;
  std::optional<std::uint32_t> opzione;
  std::uint32_t limite_piccolo = 100;
  std::uint32_t limite_grande = 0x40000;
  // Envelopes delivered directly to the devices beside this one.
  bool consegna_diretta = false;
  // Large attachments fetched straight from the contact's device that holds them, and ours kept
  // here until a contact asks for the upload.
  bool file_diretti = false;
  // Test runs only: the least interval between two offers taken from one contact, in place of
  // the engine's own.
  std::optional<std::chrono::milliseconds> intervallo_offerte{};
};

// A member of a group as the group record keeps it.
struct MembroDelGruppo {
  std::string address{};
  std::string nome{};
};

// A group as the desktop's queries read it, links stripped: whether its record names who
// invited the user, its name, until when it is muted, and its members in order.
struct GruppoInElenco {
  std::string group_id{};
  bool richiesta = false;
  std::string nome{};
  std::optional<std::uint64_t> muted_until_ms{};
  std::vector<MembroDelGruppo> membri{};
};

// One call signal for the engine; a target device, when there is one, gets it alone.
struct SegnaleInUscita {
  std::string call_id{};
  protocol::SegnaleChiamata passo = protocol::SegnaleChiamata::Proposta;
  std::string dati{};
  std::optional<Uuid> dispositivo{};
  // Every device of the peer but `dispositivo`.
  bool tranne = false;
};

// A group message as the lookup by uid reads it.
struct MessaggioDiGruppo {
  std::int64_t id = 0;  // the row
  std::string uid;
  std::uint64_t at_ms = 0;
  bool mia = false;
  bool eliminato = false;
  std::optional<protocol::Sondaggio> sondaggio{};
  bool operator==(const MessaggioDiGruppo&) const = default;
};

// Strictly older than this, in the order time descending then row descending.
struct CursoreDiGruppo {
  std::uint64_t at_ms = 0;
  std::int64_t id = 0;
};

// What the core asks of the facade's client: an adapter over its calls, so that the tests can stand
// in for it. Each query answers that there is no client unless the one behind it overrides it.
class Client {
 public:
  virtual ~Client() = default;
  // When the account detached this device, in milliseconds since the epoch.
  [[nodiscard]] virtual std::expected<std::optional<std::uint64_t>, Guaio> read_staccato();
  [[nodiscard]] virtual std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch();
  // Whether the chat with the peer (an address text) is hidden or locked.
  [[nodiscard]] virtual std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer);
  // The engine's whole group list, in its order, links stripped.
  [[nodiscard]] virtual std::expected<std::vector<GruppoInElenco>, Guaio> groups_list();
  // At most `limite` messages older than the cursor (the newest without one), oldest first.
  [[nodiscard]] virtual std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(
      std::string_view group_id, std::optional<CursoreDiGruppo> cursore, std::uint32_t limite);
  // Every event the engine queued, oldest first; nothing for a client without an engine.
  [[nodiscard]] virtual std::vector<client::ClientEvent> drain_events() { return {}; }
  // Until the engine queues an event, `fermo` is set and the waiters woken, or `quanto` has
  // passed; false at once for a client without an engine, which has nothing to wait on.
  [[nodiscard]] virtual bool wait_for_events(std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo);
  virtual void wake_event_waiters() {}
  [[nodiscard]] virtual std::expected<qv::client::ExpiredMessages, Guaio> sweep_expired();
  [[nodiscard]] virtual std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations();
  // The chat the list shows under exactly this peer text, none when it leaves it out: read alone,
  // as a received message asks, never by building the whole list.
  [[nodiscard]] virtual std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation(
      std::string_view peer);
  // The chat with the peer, hidden or not (discreet when hidden); none for a contact no list shows.
  [[nodiscard]] virtual std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation_even_hidden(
      std::string_view peer);
  // The peers of the severed contacts not yet destroyed, oldest first.
  [[nodiscard]] virtual std::expected<std::vector<std::string>, Guaio> severed_peers();
  [[nodiscard]] virtual std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view peer,
                                                                                             std::uint8_t anteprima,
                                                                                             std::uint64_t adesso_ms,
                                                                                             std::int32_t fuso_min);
  // Whether the received call record's row is a missed call the call log counts unseen.
  [[nodiscard]] virtual std::expected<bool, Guaio> missed_call_unseen(std::int64_t riga);
  [[nodiscard]] virtual std::expected<Uuid, Guaio> this_device_id();
  // Our address as text.
  [[nodiscard]] virtual std::expected<std::string, Guaio> own_address();
  // The account's signed device list, fetched from the service.
  [[nodiscard]] virtual std::expected<std::vector<protocol::DeviceEntry>, Guaio> account_devices();
  // Each member's device ids as texts, by the member's address text.
  [[nodiscard]] virtual std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, Guaio>
  group_member_devices(std::string_view group_id);
  [[nodiscard]] virtual std::expected<void, Guaio> send_call_signal(std::string_view peer, SegnaleInUscita segnale);
  [[nodiscard]] virtual std::expected<void, Guaio> send_group_call_signal(std::string_view group_id,
                                                                          std::string_view membro,
                                                                          SegnaleInUscita segnale);
  // Our step of a group call announced to the whole group.
  [[nodiscard]] virtual std::expected<void, Guaio> announce_group_call(std::string_view group_id, std::string call_id,
                                                                       std::uint8_t passo, bool video, bool schermo);
  // Forgets the call proposal kept aside for the call window; none kept is no failure.
  [[nodiscard]] virtual std::expected<void, Guaio> forget_call_proposal();
  // Publishes this many group key packages at the service and waits for it.
  [[nodiscard]] virtual std::expected<void, Guaio> publish_key_packages(std::uint32_t conto);
  // The facade's client behind it, for the commands; null for a stand-in that has none.
  virtual qv::client::Client* client() { return nullptr; }
  // The key of the chat digests in the desktop's small files; none without an engine.
  [[nodiscard]] virtual std::optional<SecretKey32> chat_digest_key();
};

using ApriClient = std::function<std::expected<std::shared_ptr<Client>, Guaio>(ConfigurazioneClient)>;

// Opens the engine on the configured database with the store key, trusting the system's
// certificate authorities.
[[nodiscard]] std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione);
// The same, trusting only the given certificate authority (DER) for the service's names:
// the test service's.
ApriClient client_opener_trusting(Bytes autorita_di_prova);

}  // namespace qv::desktop
