#pragma once
// The signalling body of a file sent over a direct channel.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::protocol {

struct FileDiretto {
  enum class Passo : std::uint8_t { Offerta, Risposta, Carica };

  std::string sessione;
  Passo passo = Passo::Offerta;
  std::string allegato;
  std::string sdp;
  std::string impronta;

  bool operator==(const FileDiretto&) const = default;
};

inline constexpr std::size_t kMaxDirectSdpBytes = 8192;
inline constexpr std::size_t kSessioneDigits = 32;

bool file_diretto_is_valid(const FileDiretto& body);
// 32 pairs of hexadecimal digits joined by ":".
bool is_sha256_fingerprint(std::string_view text);

}  // namespace qv::protocol
