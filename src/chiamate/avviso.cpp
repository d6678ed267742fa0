#include "chiamate/avviso.hpp"

namespace qv::desktop::chiamate {

std::string titolo_avviso_chiamata(const std::optional<std::string>& nome_gruppo, const std::optional<std::string>& peer,
                                   bool discreto) {
  if (nome_gruppo) return *nome_gruppo;
  if (discreto) return "Morvane";
  if (!peer) return "";
  return peer->substr(0, peer->find('#'));
}

}  // namespace qv::desktop::chiamate
