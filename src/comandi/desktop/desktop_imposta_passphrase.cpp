#include "comandi/corpo.hpp"
#include "comandi/esito_della_passphrase.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

// Sets a first passphrase, changes it, or removes it when no new one is given.
protocol::json::Value desktop_imposta_passphrase(const Contesto&, argomenti::desktop_imposta_passphrase a) {
  const auto vista = [](const std::optional<SecretString>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  return stopping_with("la passphrase si e' fermata a meta'", [&] {
    return passphrase_reply(imposta_passphrase(a.nucleo, vista(a.attuale), vista(a.nuova)));
  });
}

}  // namespace qv::desktop::comandi
