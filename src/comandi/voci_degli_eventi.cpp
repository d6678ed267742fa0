#include "comandi/voci_degli_eventi.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/membri_degli_eventi.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/varco/pulizia.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

// What an event may carry of a chat's line, read with the chat's discretion settings: the whole
// line, or for a locked chat only its unread count, which the list shows too; a hidden chat has
// nothing, as the list leaves it out.
std::optional<json::Member> chat_entry(qv::client::Client& client, const std::string& peer) {
  auto voce = client::conversation(client, peer);
  if (!voce || !*voce || (*voce)->nascosta) return std::nullopt;
  if ((*voce)->chat_bloccata) return json::Member{"non_letti", json::Value{(*voce)->non_letti}};
  auto valore = varco::chat_list_item_json(**voce);
  varco::scrub_display_texts(valore);
  return json::Member{"voce", std::move(valore)};
}

std::optional<json::Member> group_count(ClientAperto& aperto, const std::string& group_id) {
  auto conto = unread_in_group(aperto, group_id);
  if (!conto) return std::nullopt;
  return json::Member{"non_letti", json::Value{std::uint64_t{*conto}}};
}

}  // namespace

const std::vector<std::string_view>& events_with_entries() {
  static const std::vector<std::string_view> tabella = {
      "conversation_state_changed", "message_deleted", "message_edited",
      "message_queued",             "message_received", "message_synced",
  };
  return tabella;
}

void attach_event_entries(json::Value& eventi, const Nucleo& nucleo) {
  auto* elementi = std::get_if<json::Value::Array>(&eventi.data);
  if (elementi == nullptr) return;
  const auto& tabella = events_with_entries();
  std::optional<ClientAperto> aperto;
  // A burst from one chat or group reads its line or its count once.
  std::map<std::pair<bool, std::string>, std::optional<json::Member>> letti;
  for (auto& oggetto : *elementi) {
    auto* membri = members_of(oggetto);
    if (membri == nullptr) continue;
    const auto* tipo = text_of(*membri, "type");
    if (tipo == nullptr) continue;
    const bool di_gruppo = *tipo == "group_message";
    if (!di_gruppo && !std::ranges::binary_search(tabella, std::string_view(*tipo))) continue;
    const auto* chi = text_of(*membri, di_gruppo ? "group_id" : "peer");
    if (chi == nullptr) continue;
    const std::pair<bool, std::string> chiave{di_gruppo, *chi};
    auto letto = letti.find(chiave);
    if (letto == letti.end()) {
      if (!aperto) {
        auto client = open_facade_client(nucleo);
        if (!client) return;
        aperto.emplace(std::move(*client));
      }
      letto = letti.emplace(chiave, di_gruppo ? group_count(*aperto, *chi) : chat_entry(aperto->client, *chi)).first;
    }
    if (letto->second) put_member(*membri, letto->second->key, letto->second->value);
  }
}

}  // namespace qv::desktop
