#include "qv/client/gruppi/avvisi_del_link.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gruppi/scrittura_diretta.hpp"
#include "qv/client/gruppi/regole_del_link.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi {

namespace {

void warn_link_log(std::string messaggio, std::vector<std::pair<std::string, std::string>> campi) {
  esecuzione::registra({esecuzione::Livello::Avviso, "qv_client::groups", std::move(messaggio), std::move(campi)});
}

}  // namespace

boost::asio::awaitable<void> warn_link_requester_to_update(Engine& engine, std::string group_id,
                                                          std::string group_name, std::string username,
                                                          std::string chi) {
  auto normalized = protocol::normalize_username(username);
  if (!normalized) co_return;
  bool send = false;
  (void)change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    if (std::ranges::find(g.link_avvisati, chi) != g.link_avvisati.end()) return;
    g.link_avvisati.push_back(chi);
    send = true;
  });
  if (!send) co_return;
  const auto self = engine.self.lock();
  if (!self) co_return;
  auto sent = co_await send_text(self, *normalized, link_update_notice_text(group_name), {}, std::nullopt);
  if (sent) co_return;
  warn_link_log("messaggio automatico «aggiorna» non partito", {{"errore", error_text(sent.error())}});
  (void)change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) { std::erase(g.link_avvisati, chi); });
}

void schedule_group_wakeup(Engine&, std::uint64_t at_ms) {
  esecuzione::registra({esecuzione::Livello::Info, "qv_client::groups", "sveglia dei gruppi non armata: si aspetta il giro",
                        {{"alle_ms", fmt::format("{}", at_ms)}}});
}

}  // namespace qv::client::gruppi
