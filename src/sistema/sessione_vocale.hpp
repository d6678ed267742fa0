#pragma once
// What the voice recorder asks of the platform: a capture-and-encode session in a format, and
// the failures the platform reports, each with the text and code the window shows.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/secret.hpp"

namespace qv::desktop {

struct ErroreVocale {
  enum class Tipo : std::uint8_t {
    SenzaMediaFoundation,
    MicrofonoNegato,
    NessunMicrofono,
    GiaInCorso,
    NienteInCorso,
    TroppoCorto,
    Sconosciuto,
    NonRiuscita,
  };
  Tipo tipo = Tipo::NonRiuscita;
  std::string dettaglio;  // what failed, for `NonRiuscita`

  static ErroreVocale non_riuscita(std::string perche) { return {Tipo::NonRiuscita, std::move(perche)}; }
  std::string testo() const;
  std::string_view codice() const;
  bool operator==(const ErroreVocale&) const = default;
};

struct Formato {
  std::string_view tipo = "audio/mp4";
  std::uint32_t frequenza = 48'000;
  std::uint32_t bitrate = 96'000;
};

using CampioniVocali = std::vector<std::int16_t, WipingAllocator<std::int16_t>>;

// One recording's capture and encoding, used only by its recording thread.
class Sessione {
 public:
  virtual ~Sessione() = default;
  // Waits for the next piece of audio and appends it as 16-bit mono at the format's rate;
  // may append nothing.
  [[nodiscard]] virtual std::expected<void, ErroreVocale> leggi(CampioniVocali& campioni) = 0;
  // The samples follow the previous ones without a gap.
  [[nodiscard]] virtual std::expected<void, ErroreVocale> scrivi(std::span<const std::int16_t> campioni) = 0;
  // Finishes the file.
  [[nodiscard]] virtual std::expected<SecretBytes, ErroreVocale> chiudi() = 0;
  // Drops what was encoded.
  virtual void abbandona() = 0;
};

using ApriSessione = std::function<std::expected<std::unique_ptr<Sessione>, ErroreVocale>(const Formato&)>;

}  // namespace qv::desktop
