/*
 * Keeps members under discretion out of the lists of people, leniently for showing and strictly
 * for storing, and renders lists as JSON. Both filters take the client once per call and ask it
 * about each member through under_discretion. Without a client no member reads: showing then gives
 * lists with no members, and storing fails as soon as there is one to check. A list that loses its
 * members stays in the result.
 */
#include "comandi/liste.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "nucleo/nucleo.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

// Whether the member's chat is under discretion; the error when that does not read.
std::expected<bool, Guaio> under_discretion(const std::expected<std::shared_ptr<Client>, Guaio>& client,
                                            const std::string& membro) {
  if (!client) return std::unexpected(client.error());
  return (*client)->chat_hidden_or_locked(membro);
}

}  // namespace

std::vector<Lista> without_discreet_members(Nucleo& nucleo, std::vector<Lista> liste) {
  const auto client = nucleo.nucleo_client();
  std::size_t illeggibili = 0;
  for (auto& lista : liste) {
    std::erase_if(lista.membri, [&](const std::string& membro) {
      const auto discreta = under_discretion(client, membro);
      if (!discreta) ++illeggibili;
      // An unreadable answer counts as discreet, so in doubt the member is not shown.
      return !discreta || *discreta;
    });
  }
  // Neither the members nor the error: an address, or the text that failed to read as one.
  if (illeggibili > 0) nucleo.log(fmt::format("liste: {} membri non mostrati: non si legge se le loro chat sono nascoste", illeggibili));
  return liste;
}

std::expected<std::vector<Lista>, Guaio> without_discreet_members_to_store(Nucleo& nucleo, std::vector<Lista> liste,
                                                                          const std::vector<Lista>& salvate) {
  const auto client = nucleo.nucleo_client();
  const auto illeggibile = [&](const std::string& membro) { return !under_discretion(client, membro); };
  // The stored lists are only tested for readability: a discreet member among them does not stop
  // the write, one unreadable member does.
  if (std::ranges::any_of(salvate, [&](const Lista& l) { return std::ranges::any_of(l.membri, illeggibile); })) {
    return std::unexpected(varco::guaio_from_text(std::string(kListeNonControllate)));
  }
  for (auto& lista : liste) {
    std::vector<std::string> tenuti;
    for (auto& membro : lista.membri) {
      const auto discreta = under_discretion(client, membro);
      if (!discreta) return std::unexpected(varco::guaio_from_text(std::string(kListeNonControllate)));
      // Moving the name out is fine, since the vector it came from is replaced after the loop.
      if (!*discreta) tenuti.push_back(std::move(membro));
    }
    lista.membri = std::move(tenuti);
  }
  return liste;
}

json::Value liste_json(const std::vector<Lista>& liste) {
  json::Value::Array voci;
  for (const auto& lista : liste) {
    varco::Oggetto voce;
    voce.text("id", lista.id).text("nome", lista.nome).texts("membri", lista.membri);
    // A list whose object cannot be built is skipped, so the array may be shorter than the input.
    if (auto valore = std::move(voce).take()) voci.push_back(std::move(*valore));
  }
  return json::Value{std::move(voci)};
}

}  // namespace qv::desktop
