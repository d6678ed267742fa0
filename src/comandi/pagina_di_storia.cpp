#include "comandi/pagina_di_storia.hpp"

#include "media/maniglie.hpp"

namespace qv::desktop {

bool expired_row(std::optional<std::int64_t> expires_at, std::uint64_t now_ms) {
  return expires_at && (*expires_at <= 0 || static_cast<std::uint64_t>(*expires_at) <= now_ms);
}

bool loads_by_itself(const varco::AllegatoView& vista, const std::optional<protocol::AttachmentRef>& allegato,
                     bool fidato) {
  return vista.media_id && allegato && fidato && allegato->size <= kAnteprimaMassima;
}

}  // namespace qv::desktop
