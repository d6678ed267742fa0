#pragma once
// The passphrase over the store key: setting, changing and removing it, opening the
// waiting archive with it, checking it, and the rising wait after wrong attempts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/nucleo.hpp"

namespace qv::desktop {

inline constexpr std::uint32_t kPassphraseMinima = 8;

struct [[nodiscard]] PassphraseEsito {
  std::string esito;
  std::uint64_t attesa_s = 0;
  std::uint32_t mancano = 0;
  std::uint32_t minimo = 0;
  bool copie_chiuse = false;
  bool operator==(const PassphraseEsito&) const = default;
};

struct StatoDellaChiave {
  bool senza_tpm = false;
  bool striscia = false;
  Riparo riparo = Riparo::Ignoto;
  bool operator==(const StatoDellaChiave&) const = default;
};

// The wait allowed after `conto` wrong passphrases in a row.
esecuzione::Durata passphrase_wait_for(std::uint32_t conto);

std::uint32_t passphrase_failures(const Nucleo& nucleo);
// Whole seconds still to wait, rounded up.
std::uint64_t passphrase_wait_remaining(const Nucleo& nucleo);
PassphraseEsito passphrase_sbagliata(Nucleo& nucleo);
void passphrase_failures_reset(Nucleo& nucleo);

// A new passphrase sets or changes it; none removes it.
[[nodiscard]] std::expected<PassphraseEsito, Guaio> imposta_passphrase(Nucleo& nucleo, std::optional<std::string_view> adesso,
                                                         std::optional<std::string_view> nuova);
[[nodiscard]] std::expected<PassphraseEsito, Guaio> apri_con_passphrase(Nucleo& nucleo, std::string_view passphrase);
[[nodiscard]] std::expected<PassphraseEsito, Guaio> verifica_passphrase(Nucleo& nucleo, std::string_view passphrase);

StatoDellaChiave stato_della_chiave(Nucleo& nucleo);
[[nodiscard]] std::expected<void, Guaio> striscia_senza_tpm_chiusa(Nucleo& nucleo);

}  // namespace qv::desktop
