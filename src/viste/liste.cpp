/*
 * Reads, cleans and writes the user's lists as JSON. Both readers and the writer go through
 * normalize_liste, so what is returned or stored keeps the same limits. The strict reader answers
 * with an error text where the lenient one answers with an empty result; in both, a single bad
 * element is dropped without losing the others.
 */
#include "viste/liste.hpp"

#include <algorithm>

#include "qv/protocol/json.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

constexpr std::size_t kMassimoTesto = 524'288;
constexpr std::size_t kMassimoListe = 50;
constexpr std::size_t kMassimoMembri = 256;
constexpr std::size_t kMassimoNome = 64;

// Allows only ASCII letters, digits, "-" and "_", from 1 to 64 of them, so bytes and characters
// count the same here.
bool id_holds(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool member_holds(std::string_view m) {
  // The limit is 200 bytes, not characters; the loop then refuses control characters.
  if (m.empty() || m.size() > 200) return false;
  for (std::size_t pos = 0; pos < m.size();) {
    if (regole::is_c0_or_c1(regole::next_code_point(m, pos))) return false;
  }
  return true;
}

// Counts code points, not bytes, so the cut does not split a character: with n at 1, a two-byte
// "è" is kept whole.
std::string first_characters(std::string_view testo, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < testo.size(); ++k) regole::next_code_point(testo, pos);
  return std::string(testo.substr(0, pos));
}

// The elements that read as lists, in order; the others are dropped.
std::optional<std::vector<Lista>> read_array(std::string_view testo) {
  auto valore = json::parse_value(testo, json::ValueForm::Buffered);
  if (!valore) return std::nullopt;
  // An array of small numbers only is held as bytes: an array all the same, of no lists.
  if (valore->get_if<json::Value::Octets>()) return std::vector<Lista>{};
  const auto* elementi = valore->get_if<json::Value::Array>();
  if (!elementi) return std::nullopt;
  std::vector<Lista> liste;
  for (const auto& e : *elementi) {
    // An element that does not read as a Lista is skipped rather than failing the whole array.
    if (auto l = json::from_value<Lista>(e, json::ValueForm::Buffered)) liste.push_back(std::move(*l));
  }
  return liste;
}

}  // namespace

std::vector<Lista> normalize_liste(std::vector<Lista> liste) {
  std::vector<Lista> tenute;
  for (auto& l : liste) {
    // The cap counts lists already kept, so entries dropped for a bad or repeated id use up no
    // place. A list with an empty name or no members is kept.
    if (tenute.size() == kMassimoListe) break;
    if (!id_holds(l.id)) continue;
    // Cleaned again after the cut: a cut that ends on a blank would leave it trailing, and the
    // name would change on the next read.
    const auto cut = first_characters(regole::clean_visible_text_opt(l.nome).value_or(std::string()), kMassimoNome);
    l.nome = regole::clean_visible_text_opt(cut).value_or(std::string());
    std::vector<std::string> membri;
    for (auto& m : l.membri) {
      if (membri.size() == kMassimoMembri) break;
      // The first copy of a member stays where it was and later ones are skipped, so order is
      // preserved; the 256 places are counted on kept members only.
      if (!member_holds(m) || std::find(membri.begin(), membri.end(), m) != membri.end()) continue;
      membri.push_back(std::move(m));
    }
    l.membri = std::move(membri);
    // The first list with a given id wins: of two lists with id "a", the second is dropped whole
    // and its members are not merged.
    if (std::any_of(tenute.begin(), tenute.end(), [&](const Lista& t) { return t.id == l.id; })) continue;
    tenute.push_back(std::move(l));
  }
  return tenute;
}

std::expected<std::vector<Lista>, std::string> parse_liste(std::string_view testo) {
  // Measured in bytes and before parsing, so an oversized text costs no parse.
  if (testo.size() > kMassimoTesto) return std::unexpected(std::string(kListeTroppoGrandi));
  auto liste = read_array(testo);
  if (!liste) return std::unexpected(std::string(kListeIlleggibili));
  return normalize_liste(std::move(*liste));
}

std::vector<Lista> parse_liste_lenient(const std::optional<std::string>& testo) {
  if (!testo) return {};
  // Absent and unreadable text both give no lists, and the size limit of the strict reader is not
  // applied.
  return normalize_liste(read_array(*testo).value_or(std::vector<Lista>{}));
}

std::optional<std::string> liste_to_json(std::vector<Lista> liste) {
  // Normalised again on the way out, so callers may pass lists they edited themselves.
  auto tenute = normalize_liste(std::move(liste));
  if (tenute.empty()) return std::nullopt;
  return json::to_json(tenute);
}

}  // namespace qv::desktop
