#pragma once
// The end-of-call record carried in a text body, and its entry in the local call log.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::protocol {

struct FineChiamata {
  enum class Come : std::uint8_t { SenzaRisposta, Parlata, NonRiuscita };

  std::string call_id;
  Come come = Come::SenzaRisposta;
  std::optional<std::uint32_t> durata_s;
  bool video = false;
  // The writer of the message placed the call.
  bool chiamava_chi_scrive = false;

  bool operator==(const FineChiamata&) const = default;
};

// Persa: the other side called and nobody answered; SenzaRisposta: this user called.
enum class EsitoLocale : std::uint8_t { Persa, SenzaRisposta, Parlata, NonRiuscita };

struct FineChiamataLocale {
  std::string call_id;
  EsitoLocale esito = EsitoLocale::Persa;
  std::optional<std::uint32_t> durata_s;
  bool video = false;
  bool ho_chiamato_io = false;

  bool operator==(const FineChiamataLocale&) const = default;
};

inline constexpr std::size_t kMaxCallIdBytes = 128;
inline constexpr std::uint32_t kMaxCallSeconds = 604800;

bool fine_chiamata_is_valid(const FineChiamata& fine);
FineChiamataLocale fine_chiamata_for_log(const FineChiamata& fine, bool outgoing);

}  // namespace qv::protocol
