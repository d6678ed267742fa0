#pragma once
// Giving somebody a contact invite: as nine digits read aloud (the invite sealed under a key
// only the digits give, left at the service for five minutes), or as a personal link with a
// fresh access key. Either way the access invite is registered at the service first and
// recorded among the invites given.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The digits' own checks (their kind, the check digit, the tries) are the contacts area's.
#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kVitaTestoInvitoMs = 86'400'000;
inline constexpr std::uint64_t kMargineDettatoMs = 30'000;
inline constexpr std::string_view kCifreScaduteSubito = "le nove cifre sono scadute prima di comparire: riprova";

struct AccessInviteOptions {
  // Absent: the access invite never expires, or has no limit of uses.
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> usi_massimi;
  protocol::primo_contatto::InvitoSpecie specie = protocol::primo_contatto::InvitoSpecie::Contatto;
};

// Registers the access invite at the service, then lists it; the access key.
[[nodiscard]] std::expected<SecretKey32, ClientError> create_access_invite(Client& client, std::optional<std::string> etichetta,
                                                             const AccessInviteOptions& options, std::uint64_t now_ms);
// Our invite carrying that key; a blank name takes the profile's.
[[nodiscard]] std::expected<std::string, ClientError> write_own_invite_text(Client& client, std::string_view name,
                                                              std::string chiave_accesso, std::uint64_t expires_at_ms);

// The nine digits of a new dictation.
[[nodiscard]] std::expected<std::string, ClientError> start_dictated_invite(Client& client, std::string_view name, std::uint64_t now_ms);
// The open dictation with at least 30 s left, or a new one.
[[nodiscard]] std::expected<CifreDaDettare, ClientError> cifre_da_dettare(Client& client, std::string_view name,
                                                            std::uint64_t now_ms);

// The typing side: the digits are blinded, evaluated by the dictating device through the
// service, unblinded, and the invite they open is accepted; the inviter's address text. Digits
// whose inviter turned out severed are remembered for ten minutes, so that once the person is
// restored they work again without another attempt.
[[nodiscard]] std::expected<std::string, ClientError> accetta_cifre_dettate(Client& client, std::string_view testo,
                                                              std::uint64_t now_ms);

// The text expires after 24 hours; the access invite has no end and no limit.
[[nodiscard]] std::expected<std::string, ClientError> plain_invite_text(Client& client, std::string_view name,
                                                             std::uint64_t now_ms);
// The text and the access invite end together, after the lifetime given or else after 24 hours.
[[nodiscard]] std::expected<std::string, ClientError> invito_revocabile(Client& client, std::string_view name,
                                                          std::optional<std::string> etichetta,
                                                          std::optional<std::uint64_t> durata_ms,
                                                          std::optional<std::uint32_t> usi_massimi,
                                                          std::uint64_t now_ms);

}  // namespace qv::client
