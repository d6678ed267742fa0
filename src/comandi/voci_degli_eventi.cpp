#include "comandi/voci_degli_eventi.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/membri_degli_eventi.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/varco/pulizia.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

// The line is read with the chat's discretion settings: a hidden chat has none, a locked one says so.
std::optional<json::Value> chat_entry(qv::client::Client& client, const std::string& peer) {
  auto voce = client::conversation(client, peer);
  if (!voce || !*voce || (*voce)->chat_bloccata || (*voce)->nascosta) return std::nullopt;
  auto valore = varco::chat_list_item_json(**voce);
  varco::scrub_display_texts(valore);
  return valore;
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
  const auto client = [&]() -> ClientAperto* {
    if (!aperto) {
      auto letto = open_facade_client(nucleo);
      if (!letto) return nullptr;
      aperto.emplace(std::move(*letto));
    }
    return &*aperto;
  };
  // A burst from one chat or group reads its line or its count once.
  std::map<std::string, std::optional<json::Value>, std::less<>> lette;
  std::map<std::string, std::optional<std::uint32_t>, std::less<>> contati;
  for (auto& oggetto : *elementi) {
    auto* membri = members_of(oggetto);
    if (membri == nullptr) continue;
    const auto* tipo = text_of(*membri, "type");
    if (tipo == nullptr) continue;
    if (*tipo == "group_message") {
      const auto* group_id = text_of(*membri, "group_id");
      if (group_id == nullptr) continue;
      auto contato = contati.find(*group_id);
      if (contato == contati.end()) {
        auto* aperto_ora = client();
        if (aperto_ora == nullptr) return;
        auto conto = unread_in_group(*aperto_ora, *group_id);
        contato = contati.emplace(*group_id, conto ? std::optional(*conto) : std::nullopt).first;
      }
      if (!contato->second) continue;
      json::Value conto;
      conto.data = std::uint64_t{*contato->second};
      put_member(*membri, "non_letti", std::move(conto));
      continue;
    }
    if (!std::ranges::binary_search(tabella, std::string_view(*tipo))) continue;
    const auto* peer = text_of(*membri, "peer");
    if (peer == nullptr) continue;
    auto letta = lette.find(*peer);
    if (letta == lette.end()) {
      auto* aperto_ora = client();
      if (aperto_ora == nullptr) return;
      letta = lette.emplace(*peer, chat_entry(aperto_ora->client, *peer)).first;
    }
    if (letta->second) put_member(*membri, "voce", *letta->second);
  }
}

}  // namespace qv::desktop
