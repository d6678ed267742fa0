#pragma once
// Keeping the service names healthy and durable: the probe that lets the rotation return to
// the first name, the refresh of the signed list of names, and their storage for the next
// start.

#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace qv::client {

// Where the names are kept for the next start.
inline constexpr std::string_view kMetaUltimoNomeValido = "riserva_ultimo_nome_valido";
inline constexpr std::string_view kMetaElencoDiRiserva = "riserva_elenco_dei_nomi";

struct Engine;

[[nodiscard]] boost::asio::awaitable<void> probe_service_names(Engine& engine);
[[nodiscard]] boost::asio::awaitable<void> refresh_name_list_task(Engine& engine);
// Under the store mutex; failures are logged, never returned.
void store_name_list(Engine& engine);

}  // namespace qv::client
