#include "gruppi.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv/client/client.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::e2e {
namespace {

using client::ClientError;

std::vector<std::string> parole(std::string_view testo) {
  std::vector<std::string> out;
  while (!testo.empty()) {
    const auto spazio = testo.find(' ');
    out.emplace_back(testo.substr(0, spazio));
    testo = spazio == std::string_view::npos ? std::string_view() : testo.substr(spazio + 1);
  }
  return out;
}

std::pair<std::string, std::string> id_e_resto(std::string_view testo) {
  const auto spazio = testo.find(' ');
  if (spazio == std::string_view::npos) return {std::string(testo), {}};
  return {std::string(testo.substr(0, spazio)), std::string(testo.substr(spazio + 1))};
}

Esito vuoto(const std::expected<void, ClientError>& r) {
  if (!r) return std::unexpected(r.error());
  return std::string();
}

// The member labels in order, each once.
std::string etichette(const protocol::GroupInfo& g) {
  std::vector<std::string> viste;
  for (const auto& m : g.members) {
    if (std::find(viste.begin(), viste.end(), m.label) == viste.end()) viste.push_back(m.label);
  }
  return fmt::format("{}", fmt::join(viste, ","));
}

// "<id> <name>" of a group made or changed.
Esito gruppo_fatto(std::expected<protocol::GroupInfo, ClientError> g) {
  if (!g) return std::unexpected(g.error());
  return fmt::format("{} {}", g->id, etichette(*g));
}

}  // namespace

void add_group_commands(std::map<std::string, Azione, std::less<>>& t) {
  t.emplace("pacchetti", [](client::Client& c, std::string a) -> Esito {
    auto rimasti = client::publish_group_key_packages(c, static_cast<std::uint32_t>(std::stoul(a)));
    if (!rimasti) return std::unexpected(rimasti.error());
    return std::to_string(*rimasti);
  });
  t.emplace("gruppo-nuovo", [](client::Client& c, std::string a) { return gruppo_fatto(client::create_group(c, a)); });
  t.emplace("gruppo-aggiungi", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    return gruppo_fatto(client::invite_to_group(c, id, parole(resto)));
  });
  t.emplace("gruppo-scrivi", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    return vuoto(client::send_to_group(c, id, resto));
  });
  t.emplace("gruppo-esci", [](client::Client& c, std::string a) { return vuoto(client::leave_group(c, a)); });
  t.emplace("gruppo-link", [](client::Client& c, std::string a) {
    return client::make_group_link(c, a, c.engine().orologio->unix_ms());
  });
  t.emplace("codice-del-gruppo", [](client::Client& c, std::string) { return client::codice_del_mio_gruppo(c); });
  // "<group id>|<name>|<inviter>|<code>|<expired 0/1>".
  t.emplace("gruppo-anteprima", [](client::Client& c, std::string a) -> Esito {
    auto vista = client::group_link_preview(c, a);
    if (!vista) return std::unexpected(vista.error());
    return fmt::format("{}|{}|{}|{}|{}", vista->gruppo, vista->nome, vista->chi, vista->codice, vista->scaduto ? 1 : 0);
  });
  t.emplace("gruppo-entra", [](client::Client& c, std::string a) {
    return client::join_group_with_link(c, a, c.engine().orologio->unix_ms());
  });
  // "<id>:<name>:<labels>:<request 0/1>" per group, or "-".
  t.emplace("gruppi", [](client::Client& c, std::string) -> Esito {
    auto gruppi = client::groups(c);
    if (!gruppi) return std::unexpected(gruppi.error());
    std::vector<std::string> viste;
    for (const auto& g : *gruppi) {
      viste.push_back(fmt::format("{}:{}:{}:{}", g.id, g.name, etichette(g), g.richiesta_da ? 1 : 0));
    }
    return viste.empty() ? std::string("-") : fmt::format("{}", fmt::join(viste, ","));
  });
  // One line per row, oldest first, then the count.
  t.emplace("gruppo-storia", [](client::Client& c, std::string a) -> Esito {
    auto righe = client::group_messages_page(c, a, std::nullopt, 500);
    if (!righe) return std::unexpected(righe.error());
    std::string out;
    for (const auto& r : *righe) {
      out += fmt::format("riga uscente={} stato={} mittente={} corpo={}\n", r.row.outgoing ? 1 : 0, r.row.state,
                         r.record.sender, r.record.body);
    }
    return out + std::to_string(righe->size());
  });
}

}  // namespace qv::e2e
