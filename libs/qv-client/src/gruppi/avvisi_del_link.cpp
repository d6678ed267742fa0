/*
 * Sends the update notice to a link requester at most once while their entry stands in the group
 * record's link_avvisati. The entry is written first, the text sent after, and a failed send takes
 * the entry out again.
 */
#include "gruppi/avvisi_del_link.hpp"

#include <algorithm>

#include "gruppi/scrittura_diretta.hpp"
#include "gruppi/regole_del_link.hpp"
#include "qv/client/invio.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi {

namespace {


}  // namespace

boost::asio::awaitable<void> warn_link_requester_to_update(Engine& engine, std::string group_id,
                                                          std::string group_name, std::string username,
                                                          std::string chi) {
  auto normalized = protocol::normalize_username(username);
  if (!normalized) co_return;
  bool send = false;
  (void)change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    if (std::ranges::find(g.link_avvisati, chi) != g.link_avvisati.end()) return;
    // Noted before the send is awaited, so a second request handled in the meantime finds the
    // entry and sends nothing. The flag carries the decision out of the record change.
    g.link_avvisati.push_back(chi);
    send = true;
  });
  if (!send) co_return;
  const auto self = engine.self.lock();
  if (!self) co_return;
  auto sent = co_await send_text(self, *normalized, link_update_notice_text(group_name), {}, std::nullopt);
  if (sent) co_return;
  annota.con_errore(esecuzione::Livello::Avviso, "messaggio automatico «aggiorna» non partito", sent.error());
  (void)change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) { std::erase(g.link_avvisati, chi); });
}

}  // namespace qv::client::gruppi
