#include "chiamate.hpp"

#include <fmt/format.h>

#include "qv/client/client.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"

namespace qv::e2e {

namespace {

std::string voce(const client::CallLogItem& v) {
  return fmt::format("riga id={} call_id={} esito={} non_vista={} ho_chiamato_io={} peer={}", v.id, v.call_id,
                     v.esito, v.non_vista ? 1 : 0, v.ho_chiamato_io ? 1 : 0, v.peer.value_or("-"));
}

}  // namespace

void add_call_log_commands(std::map<std::string, Azione, std::less<>>& t) {
  // "fine-chiamata NAME CALL_ID": a call this side placed and nobody answered.
  t.emplace("fine-chiamata", [](client::Client& c, std::string a) -> Esito {
    const auto spazio = a.find(' ');
    const std::string peer = a.substr(0, spazio);
    const std::string call_id = spazio == std::string::npos ? std::string() : a.substr(spazio + 1);
    return client::send_call_end(
        c, peer, protocol::FineChiamata{call_id, protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, false, true});
  });
  t.emplace("registro", [](client::Client& c, std::string) -> Esito {
    auto pagina = client::call_log_page(c, 50, std::nullopt);
    if (!pagina) return std::unexpected(pagina.error());
    std::string out;
    for (const auto& v : *pagina) out += voce(v) + "\n";
    return out + std::to_string(pagina->size());
  });
  t.emplace("registro-non-viste", [](client::Client& c, std::string) -> Esito {
    auto quante = client::call_log_unseen_count(c);
    if (!quante) return std::unexpected(quante.error());
    return std::to_string(*quante);
  });
  t.emplace("registro-visto", [](client::Client& c, std::string) -> Esito {
    auto viste = client::call_log_mark_seen(c);
    if (!viste) return std::unexpected(viste.error());
    return std::to_string(*viste);
  });
}

}  // namespace qv::e2e
