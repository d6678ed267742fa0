#pragma once
// Receiving as the rest of the engine meets it: a delivery frame taken in and how it went for
// the session, a one-to-one envelope opened, and the processing that acts on it inside the
// delivery's transaction, which tests and benchmarks replace. The other headers of the area sit
// beside its sources.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::client {

struct Engine;
class ElaborazioneUnoAUno;
class ImportoDellArchivio;
class SeguitiDiretti;

// What the area keeps of one engine in memory, never stored; only the area's own sources reach
// it, through `stato_di`, which their private header defines.
class Ricezione {
 public:
  Ricezione();
  ~Ricezione();
  Ricezione(const Ricezione&) = delete;
  Ricezione& operator=(const Ricezione&) = delete;

  // The one-to-one processing from now on, in place of the real one.
  void use_processing(std::shared_ptr<ElaborazioneUnoAUno> elaborazione);
  // The histories our other devices send are imported by this from now on.
  void use_archive_import(std::shared_ptr<ImportoDellArchivio> importo);
  // Also the import of the archives the user chooses.
  std::shared_ptr<ImportoDellArchivio> archive_import() const;

 private:
  struct Stato;
  friend Stato& stato_di(Ricezione& ricezione);
  std::unique_ptr<Stato> stato_;
};

// The session's receiving step: a delivery frame taken in.

// How the receiving side took one delivery.
struct [[nodiscard]] EsitoDellaConsegna {
  enum class Tipo : std::uint8_t {
    Aperta,
    Fallita,
    // Not looked at: it stays with the service, which delivers it again.
    Lasciata,
  };
  Tipo tipo = Tipo::Lasciata;
  std::optional<ClientError> errore{};
  // The sender's address text and the name shown for it, once a session has authenticated it.
  std::optional<std::string> chi{};
  std::optional<std::string> etichetta{};
  // The next message to that device carries the keys that rebuild the conversation.
  bool prossimo_ripara = false;
  // The sender was asked to rebuild a conversation this device had cleared.
  bool riparata = false;
  // The failed envelope was one of this group's: the group layer holds it back or cannot read it,
  // and the user is told nothing of it.
  std::optional<gruppi::GroupRef> gruppo{};
};

[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_delivery(Engine& engine,
                                                                       const protocol::ServerFrame::Deliver& frame);
// A group message inside goes to the group layer, which applies it or holds it back.
[[nodiscard]] boost::asio::awaitable<EsitoDellaConsegna> take_sealed_delivery(
    Engine& engine, const protocol::ServerFrame::SealedDeliver& frame);

// One one-to-one envelope opened, and the processing inside its transaction.

// Done when written, recognised as a copy, or dropped by a rule: the service may forget it
// once `store::sync_unsynced_commits` has brought the write to the disk.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> receive_delivery(
    Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::Envelope envelope,
    std::optional<protocol::InitialMessage> initial, std::uint64_t delivered_at_ms);
// The same for an envelope a direct stream brought; the work after its write goes to `seguiti`.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> receive_direct_envelope(
    Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::Envelope envelope,
    std::optional<protocol::InitialMessage> initial, std::uint64_t delivered_at_ms,
    std::shared_ptr<SeguitiDiretti> seguiti);
class RicezioneDiretta;
std::shared_ptr<RicezioneDiretta> direct_receiving();

// At the start: the messages stored by a run that stopped before their events were queued.
void announce_interrupted_arrivals(Engine& engine);

struct ImprontaDellaBusta {
  Digest32 digest{};
  // 64 lower-case hex digits.
  std::string text;
};

// The stored session of the sending device and the sender's contact as the opening read them, and
// the store's version then; while the store reads that version, the processing takes both from here.
struct SessioneGiaLetta {
  store::VersioneDelMagazzino versione;
  // None when the device has no stored session; the inner failure when it does not rebuild.
  std::optional<std::expected<protocol::OneToOneSession, ClientError>> sessione;
  // None when the book holds no contact for the sender.
  std::optional<protocol::Contact> contatto;
  // Kept from the last delivery of the same device with nothing written since: what that
  // delivery checked in the store still holds.
  bool dalla_consegna_prima = false;
  // What that delivery left recorded of the device's direct-file capability.
  std::optional<std::uint8_t> file_diretti_segnato{};
};

// A delivery already opened on a copy of the session that its transaction has just stored: the
// session as the opening left it, and what the envelope held.
struct ConsegnaGiaAperta {
  protocol::OneToOneSession sessione;
  protocol::OpenedEnvelope aperta;
};

struct DeliveryContext {
  protocol::IdentityAddress sender;
  protocol::Envelope envelope;
  protocol::IdentityAddress own_address;
  std::vector<std::string> recipient_labels;
  Uuid sender_device;
  std::uint64_t corrected_at_ms = 0;
  std::uint64_t at_ms = 0;
  std::int64_t clock_offset_ms = 0;
  bool replaced = false;
  // Set by the direct-delivery task for the deliveries a direct channel brought.
  bool via_diretta = false;
  // Computed once where the envelope came in.
  ImprontaDellaBusta impronta{};
  // At this version the digest was not among the envelopes seen.
  std::optional<store::VersioneDelMagazzino> non_vista_a{};
  // Whether the sender was severed at that version; dropped by the write step once the store has
  // changed since.
  std::optional<bool> reciso{};
  // Dropped by the write step once the store has changed since.
  std::optional<SessioneGiaLetta> letta{};
  // Set by the write step when it stored a new session that already opened this delivery.
  std::optional<ConsegnaGiaAperta> gia_aperta{};
};

struct GossipNotice {
  std::string sender_label;
  protocol::KtGossip gossip;
};

// The work a received message leaves for after the commit; its kinds belong to the processing.
struct FollowUpAction;

struct [[nodiscard]] ProcessOutcome {
  std::vector<ClientEvent> events;
  std::optional<GossipNotice> gossip;
  std::shared_ptr<const FollowUpAction> follow_up;
};

// The sending device's session as the processing saved it and the sender's contact as it read it,
// with the store's count of session and contact writes then: they are what the transaction
// leaves only while that count stands.
struct SessioneScritta {
  protocol::OneToOneSession sessione;
  std::optional<protocol::Contact> contatto;
  std::int64_t scritture = 0;
};

// Written by the processing into places the caller zeroes.
struct SideOutputs {
  bool profile_updated = false;
  // 0 nothing, 1 a sibling's profile with our name, 2 with another name, 3 a sibling lags behind.
  std::uint8_t own_name_state = 0;
  bool own_photo_changed = false;
  std::optional<protocol::TestaNelMessaggio> chain_head;
  std::optional<Uuid> passa_dal_server_reply;
  std::optional<SessioneScritta> scritta;
  // The sending device's direct-file capability as the record now holds it, when it was marked.
  std::optional<std::uint8_t> file_diretti_segnato;
};

class ElaborazioneUnoAUno {
 public:
  virtual ~ElaborazioneUnoAUno() = default;
  // Runs with the store mutex held inside the opening's transaction: decrypts with the stored
  // session, saves it advanced, records the envelope's digest and acts on the body. On a
  // failure the caller rolls every write back, so that the envelope can be opened again.
  [[nodiscard]] virtual std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                        const DeliveryContext& context,
                                                                        SideOutputs& side) = 0;
};

// Who may ring the user, kept in the store's meta.
inline constexpr std::string_view kMetaChiPuoChiamarmi = "chi_puo_chiamarmi";

}  // namespace qv::client
