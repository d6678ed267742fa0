#pragma once
// Device kinds and the description a device gives of itself.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct InfoDispositivo {
  std::string tipo;
  std::string modello;

  bool operator==(const InfoDispositivo&) const = default;
};

inline constexpr std::size_t kMaxModelloChars = 48;
inline constexpr std::size_t kMaxDeviceKinds = 32;

// One of "iphone", "ipad", "mac", "android", "browser", "altro".
std::string device_kind_from_text(std::string_view text);
// The first 32 texts as kinds, sorted; duplicates stay.
std::vector<std::string> normalize_device_kinds(const std::vector<std::string>& texts);
std::optional<std::string> device_family_name(std::string_view text);
// Digits, one comma, digits.
bool is_model_identifier_suffix(std::string_view text);
std::optional<std::string> model_name_from_text(std::string_view text);
InfoDispositivo questo_dispositivo_info(std::string_view kind_text, std::string_view model_text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<InfoDispositivo> {
  static constexpr std::string_view expecting = "struct InfoDispositivo";
  static constexpr auto fields = Fields{
      field("tipo", &InfoDispositivo::tipo),
      field("modello", &InfoDispositivo::modello),
  };
};

}  // namespace qv::protocol::json
