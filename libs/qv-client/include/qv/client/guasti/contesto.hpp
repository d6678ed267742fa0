#pragma once
// The coarse device context that every fault report carries: a platform, a device class from a
// fixed vocabulary and version texts, read once from the small JSON object the application gives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/protocol/servizio/rapporto.hpp"

namespace qv::client::guasti {

struct ContestoDelDispositivo {
  // Never empty: "0" when there is none.
  std::string app = "0";
  std::string sistema = "0";
  std::string dispositivo;
  std::optional<std::string> abi;
  std::optional<std::string> memoria;
  // 1 to 1,000.
  std::optional<std::uint32_t> api;
  std::uint32_t build = 0;
  protocol::Piattaforma piattaforma = protocol::Piattaforma::Windows;

  bool operator==(const ContestoDelDispositivo&) const = default;
};

// Fails with "contesto illeggibile" (not JSON) or "piattaforma sconosciuta".
[[nodiscard]] std::expected<ContestoDelDispositivo, std::string> read_device_context(std::string_view testo);

// "altro" or a known manufacturer in lower case.
std::string manufacturer_class(std::string_view produttore);
std::string apple_model_class(std::string_view modello);
std::optional<std::string> known_abi(std::string_view abi);
std::string memory_class(std::uint64_t mib);
bool is_device_class(std::string_view testo);
// One of the seven memory labels.
bool is_memory_class(std::string_view testo);

}  // namespace qv::client::guasti
