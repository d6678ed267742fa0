#include "comandi/liste.hpp"

#include <algorithm>
#include <string>

#include "nucleo/nucleo.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

namespace json = protocol::json;

std::vector<Lista> without_discreet_members(const Nucleo& nucleo, std::vector<Lista> liste) {
  auto client = nucleo.nucleo_client();
  for (auto& lista : liste) {
    std::erase_if(lista.membri, [&](const std::string& membro) {
      if (!client) return true;
      auto discreta = (*client)->chat_hidden_or_locked(membro);
      return !discreta || *discreta;
    });
  }
  return liste;
}

json::Value liste_json(const std::vector<Lista>& liste) {
  json::Value::Array voci;
  for (const auto& lista : liste) {
    varco::Oggetto voce;
    voce.text("id", lista.id).text("nome", lista.nome).texts("membri", lista.membri);
    if (auto valore = std::move(voce).take()) voci.push_back(std::move(*valore));
  }
  return json::Value{std::move(voci)};
}

}  // namespace qv::desktop
