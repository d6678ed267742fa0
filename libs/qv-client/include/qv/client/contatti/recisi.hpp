#pragma once
// Severing a contact (blocked, the conversation kept 30 days, then destroyed), lifting it,
// destroying it at once, and clearing a chat: decisions of the account, applied here in one
// store transaction and then sent to the account's other devices.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::uint64_t kGiornoMs = 86'400'000;

class SeveredExpiry {
 public:
  virtual ~SeveredExpiry() = default;
  // How many were destroyed.
  [[nodiscard]] virtual std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine) = 0;
};

// Destroys the severed conversations whose 30 days are over.
std::shared_ptr<SeveredExpiry> severed_expiry();
[[nodiscard]] std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine);
// Also takes the count destroyed at opening and session starts, not yet reported.
[[nodiscard]] std::expected<std::uint64_t, ClientError> expire_severed_command(Engine& engine);

[[nodiscard]] std::expected<bool, ClientError> sever_contact(Engine& engine, std::string_view peer);
[[nodiscard]] std::expected<store::RestoreOutcome, ClientError> restore_severed(Engine& engine, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> destroy_severed_now(Engine& engine, std::string_view peer);
[[nodiscard]] std::expected<bool, ClientError> clear_chat(Engine& engine, std::string_view peer);
// False for a group this device does not keep.
[[nodiscard]] std::expected<bool, ClientError> clear_group(Engine& engine, std::string_view group_id);

protocol::MessageBody::StatoConversazione conversation_sync_body(const protocol::Contact& contact,
                                                                 std::uint64_t deciso_at_ms);
// Never fail: what cannot be sent is queued, and what cannot be queued is logged. Blocking;
// never called from the client's runtime.
void sync_state_to_own_devices(Engine& engine, protocol::MessageBody::StatoConversazione body);
// The contact's own state, sent on a device list fetched afresh.
void sync_contact_state_to_own_devices(Engine& engine, const protocol::Contact& contact, std::uint64_t at_ms);

struct SeveredContact {
  std::string peer;
  std::string username;
  std::optional<std::string> nome_mostrato;
  std::optional<std::string> soprannome;
  std::string impronta;
  std::uint64_t dal_ms = 0;
  std::uint64_t scade_ms = 0;
  std::uint32_t giorni_rimasti = 0;
  bool operator==(const SeveredContact&) const = default;
};

SeveredContact severed_contact_record(const protocol::Contact& contact, std::uint64_t dal_ms, std::uint64_t now_ms);
[[nodiscard]] std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Engine& engine);

// A person we severed behind an invite, a group link or dictated digits resolved lately.
struct RecisoDellInvito {
  std::string peer;
  // Absent once the conversation is destroyed, or without a contact record.
  std::optional<SeveredContact> contatto;
  // The invite the dictated digits gave, when the text was such digits.
  std::optional<std::string> invito_del_codice;
  bool operator==(const RecisoDellInvito&) const = default;
};
// None when the text is no invite, or its person is not severed.
[[nodiscard]] std::expected<std::optional<RecisoDellInvito>, ClientError> severed_of_invite(Engine& engine, std::string_view text);

}  // namespace qv::client
