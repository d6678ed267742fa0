#pragma once
// The updater's settings (the "updater" entry of the shell's plugin settings) and their strict
// check, which keeps updates off when any setting is lax.

#include <expected>
#include <string>
#include <string_view>

#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

// The manifest's path on the maker's site.
inline constexpr std::string_view kPercorsoDelManifesto = "/windows/aggiornamento.json";

// "https://", the maker's web host and "/": every manifest and download address begins so.
std::string site_prefix(std::string_view host);

// At least 20 characters and beginning with the site prefix.
bool on_site(std::string_view indirizzo, std::string_view prefisso_del_sito);

// The four settings of a release: the maker's key (base64 of its minisign key file) and the
// manifest on its host.
protocol::json::Value updater_settings(std::string_view pubkey, std::string_view host);

// Ok, or the reason updates stay off: "chiave pubblica non ancora generata",
// "{} non e' ammessa in una build di rilascio", "plugins.updater.windows dev'essere solo
// installMode passive", "requireSignedVersion spento in una build di rilascio",
// "nessun indirizzo per gli aggiornamenti", "indirizzo fuori dal sito: {}".
[[nodiscard]] std::expected<void, std::string> check_updater_config(const protocol::json::Value& impostazioni,
                                                                    std::string_view prefisso_del_sito);

// The parts of accepted settings that the updater uses: the key text and the manifest address.
struct ImpostazioniAccettate {
  std::string pubkey;
  std::string manifesto;
};
ImpostazioniAccettate accepted_settings(const protocol::json::Value& accettate);

}  // namespace qv::desktop
