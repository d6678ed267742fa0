#include "comandi/liste.hpp"

#include <algorithm>

#include "nucleo/nucleo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {
namespace {

namespace json = protocol::json;

constexpr std::size_t kMaxId = 64;
constexpr std::size_t kMaxNome = 64;
constexpr std::size_t kMaxMembro = 200;
constexpr std::size_t kMaxMembri = 256;
constexpr std::size_t kMaxListe = 50;

bool good_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxId && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// No control character of C0, DEL or C1 (as UTF-8, C1 is 0xC2 followed by 0x80 to 0x9F).
bool good_member(std::string_view membro) {
  if (membro.empty() || membro.size() > kMaxMembro) return false;
  for (std::size_t i = 0; i < membro.size(); ++i) {
    const auto b = static_cast<unsigned char>(membro[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b == 0xC2 && i + 1 < membro.size() && static_cast<unsigned char>(membro[i + 1]) <= 0x9F) return false;
  }
  return true;
}

// The first 64 characters of the cleaned name.
std::string cleaned_name(std::string_view nome) {
  auto pulito = regole::clean_visible_text_opt(nome);
  if (!pulito) return {};
  std::size_t caratteri = 0;
  std::size_t fine = 0;
  while (fine < pulito->size() && caratteri < kMaxNome) {
    ++fine;
    while (fine < pulito->size() && (static_cast<unsigned char>((*pulito)[fine]) & 0xC0) == 0x80) ++fine;
    ++caratteri;
  }
  return pulito->substr(0, fine);
}

std::vector<Lista> cleaned(std::vector<Lista> date) {
  std::vector<Lista> fuori;
  for (auto& lista : date) {
    if (fuori.size() == kMaxListe) break;
    if (!good_id(lista.id)) continue;
    if (std::ranges::any_of(fuori, [&](const Lista& l) { return l.id == lista.id; })) continue;
    Lista pulita{std::move(lista.id), cleaned_name(lista.nome), {}};
    for (auto& membro : lista.membri) {
      if (pulita.membri.size() == kMaxMembri) break;
      if (!good_member(membro) || std::ranges::find(pulita.membri, membro) != pulita.membri.end()) continue;
      pulita.membri.push_back(std::move(membro));
    }
    fuori.push_back(std::move(pulita));
  }
  return fuori;
}

std::optional<std::vector<Lista>> read_lists(std::string_view testo) {
  auto valore = json::parse_value(testo, json::ValueForm::Buffered);
  if (!valore) return std::nullopt;
  const auto* elementi = valore->get_if<json::Value::Array>();
  if (!elementi) return std::nullopt;
  std::vector<Lista> liste;
  for (const auto& elemento : *elementi) {
    if (auto lista = json::from_value<Lista>(elemento, json::ValueForm::Buffered)) liste.push_back(std::move(*lista));
  }
  return cleaned(std::move(liste));
}

}  // namespace

std::expected<std::vector<Lista>, std::string> parse_liste_text(std::string_view testo) {
  if (testo.size() > kMaxTestoListe) return std::unexpected("l'elenco delle liste e' troppo grande");
  auto liste = read_lists(testo);
  if (!liste) return std::unexpected("l'elenco delle liste non si legge");
  return std::move(*liste);
}

std::vector<Lista> parse_stored_liste(const std::optional<std::string>& testo) {
  if (!testo) return {};
  return read_lists(*testo).value_or(std::vector<Lista>{});
}

std::optional<std::string> liste_to_text(const std::vector<Lista>& liste) {
  auto pulite = cleaned(liste);
  if (pulite.empty()) return std::nullopt;
  return json::to_json(pulite);
}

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
