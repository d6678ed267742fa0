#pragma once
// The account's small settings: who may call us and who may add us to groups, the screenshot
// flags of a conversation, the acknowledgement that this device was detached, and the user's
// own contact lists, kept as the interface writes them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client {

class Client;

inline constexpr std::string_view kMetaChiPuoAggiungermi = "chi_puo_aggiungermi_ai_gruppi";

// Never fail: anything unreadable is the default, "conosciuti".
ChiPuo chi_puo_chiamarmi(Client& client);
ChiPuo chi_puo_aggiungermi_ai_gruppi(Client& client);
[[nodiscard]] std::expected<void, ClientError> chi_puo_aggiungermi_ai_gruppi_set(Client& client, ChiPuo value);

[[nodiscard]] std::expected<store::NienteSchermate, ClientError> screenshot_ban_state(Client& client, std::string_view peer_canonical);
[[nodiscard]] std::expected<void, ClientError> staccato_visto(Client& client);
// None when absent or not UTF-8.
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> liste(Client& client);
// None deletes them.
[[nodiscard]] std::expected<void, ClientError> liste_set(Client& client, std::optional<std::string_view> text);

}  // namespace qv::client
