#include "qv/client/ricezione/impostazioni_della_conversazione.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio/corpi.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"

namespace qv::client {

std::expected<std::optional<ClientEvent>, ClientError> apply_screenshot_flags(Engine&, store::Store&,
                                                                              const protocol::IdentityAddress&,
                                                                              std::optional<bool>,
                                                                              std::optional<bool>) {
  return std::unexpected(errore<Codice::backup>("impostazione non ancora applicabile"));
}

std::expected<std::optional<ClientEvent>, ClientError> apply_shared_wallpaper(
    Engine&, store::Store&, const protocol::IdentityAddress&, std::string_view, const std::optional<protocol::SfondoComune>&,
    std::uint64_t, std::uint64_t, bool) {
  return std::unexpected(errore<Codice::backup>("sfondo non ancora applicabile"));
}

std::expected<std::optional<std::uint64_t>, ClientError> message_expiry(store::Store& store,
                                                                        const protocol::IdentityAddress& peer,
                                                                        std::uint64_t at_ms) {
  auto seconds = store::conversation_timer_get(store, peer);
  if (!seconds) return std::unexpected(client_error_from_store(seconds.error()));
  if (*seconds == 0) return std::optional<std::uint64_t>{};
  return at_ms + std::uint64_t{*seconds} * 1000;
}

bool is_control_body(const protocol::MessageBody& body) { return !is_content_kind(body); }

}  // namespace qv::client
