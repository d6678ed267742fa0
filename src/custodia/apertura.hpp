#pragma once
// Opening this PC's archive: the store key unwrapped (or made on the very first start),
// the client opened with it, and the work that a previous run left pending resumed.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "custodia/avvolgimento.hpp"
#include "nucleo/nucleo.hpp"

namespace qv::desktop {

// Why the store key was not unwrapped, when it is not a plain failure.
enum class Motivo { Attesa, NonApre };

using ErroreChiave = std::variant<Motivo, std::string>;
using ErroreApertura = std::variant<Motivo, Guaio>;

template <typename Errore>
bool is_motivo(const Errore& errore, Motivo motivo) {
  const auto* trovato = std::get_if<Motivo>(&errore);
  return trovato != nullptr && *trovato == motivo;
}

std::string not_ready_text(const ErroreChiave& errore);
Guaio open_error_to_guaio(const ErroreApertura& errore);

// The client's configuration as the core hands it over, the key still in hex.
struct ConfigurazioneInChiaro {
  SecretString chiave_hex;
  std::string servizio;
  std::string custodi;
  std::string auditor;
  std::string elenco;
  std::uint32_t opzione = 0;
  Percorsi percorsi;
};

std::vector<std::string> split_comma_list(std::string_view testo);
// Ed25519 verifying keys in hex, separated by commas; none when one is not such a key.
std::optional<std::vector<Key32>> parse_auditor_keys(std::string_view testo);

[[nodiscard]] std::expected<ChiaveDelMagazzino, ErroreChiave> unwrap_store_key(Nucleo& nucleo, std::optional<std::string_view> passphrase);
[[nodiscard]] std::expected<std::shared_ptr<Client>, Guaio> open_client_from_config(const Nucleo& nucleo,
                                                                      const ConfigurazioneInChiaro& configurazione);
[[nodiscard]] std::expected<std::shared_ptr<Client>, ErroreApertura> open_engine_with_store_key(Nucleo& nucleo,
                                                                                  std::optional<std::string_view> passphrase);
Fatto renew_key_after_detach(Nucleo& nucleo, std::uint64_t staccato_ms);
std::shared_ptr<Nucleo> open_archive_at_start(const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                                              Piattaforma piattaforma, Ganci ganci = {});

}  // namespace qv::desktop
