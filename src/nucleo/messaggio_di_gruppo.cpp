/*
 * Walks back through a group's history, each page starting from the oldest message of the one
 * before, until a match, a client error, a short page or the page cap ends it.
 */
#include "nucleo/messaggio_di_gruppo.hpp"

#include <algorithm>

namespace qv::desktop {

std::expected<std::optional<MessaggioDiGruppo>, Guaio> find_group_message(Client& client, std::string_view group_id,
                                                                         std::string_view uid) {
  if (uid.empty()) return std::nullopt;
  std::optional<CursoreDiGruppo> cursore;
  // The cap bounds the walk at 10,000 pages of 500, so 5,000,000 messages at most.
  for (std::uint32_t pagine = 0; pagine < kPagineAlPiu; ++pagine) {
    auto pagina = client.group_messages_page(group_id, cursore, kMessaggiPerPagina);
    if (!pagina) return std::unexpected(std::move(pagina).error());
    auto it = std::find_if(pagina->begin(), pagina->end(), [&](const MessaggioDiGruppo& m) { return m.uid == uid; });
    if (it != pagina->end()) return *it;
    // The page comes oldest first: its first message is where the next one starts.
    if (pagina->size() < kMessaggiPerPagina || pagina->front().id <= 0) return std::nullopt;
    cursore = CursoreDiGruppo{pagina->front().at_ms, pagina->front().id};
  }
  return std::nullopt;
}

}  // namespace qv::desktop
