/*
 * Walks a JSON tree in place and cleans the strings held under certain member keys: names, some
 * labels and file names. scrub_display_texts recurses through arrays and objects, and at each
 * object it hands the direct string members to clean_members before descending. The choice rests
 * on the key and its siblings, so a bare string inside an array is left as it is.
 */
#include "qv/varco/pulizia.hpp"

#include <algorithm>
#include <array>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/nome_file.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

namespace json = protocol::json;

namespace {

constexpr std::array<std::string_view, 7> kNomi = {"display_name", "name",       "nome",     "nome_mostrato",
                                                   "nome_precedente", "peer_name", "soprannome"};
// These keys can hold an address as well as a name, so clean_members cleans them only when
// parse_address rejects the text.
constexpr std::array<std::string_view, 3> kEtichette = {"by", "sender", "who"};

bool among(std::string_view key, const auto& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

// The mark of a name the program cut short: it follows the name's display form, which cleaning
// the name again must not cut off.
constexpr std::string_view kNomeTagliato = "…";

// With "Anna…" only "Anna" is cleaned, then the mark is put back. If that part yields nothing the
// whole text is tried, and a second failure leaves an empty string.
void clean_name(std::string& testo) {
  if (testo.ends_with(kNomeTagliato)) {
    if (auto nome = regole::clean_visible_text(std::string_view(testo).substr(0, testo.size() - kNomeTagliato.size()))) {
      testo = std::move(*nome) + std::string(kNomeTagliato);
      return;
    }
  }
  testo = regole::clean_visible_text(testo).value_or(std::string());
}

void clean_members(json::Value::Object& membri) {
  // A "filename" counts only beside a "mime" sibling, which may come later among the members,
  // hence the scan before the loop.
  const bool ha_mime = std::any_of(membri.begin(), membri.end(), [](const json::Member& m) { return m.key == "mime"; });
  for (auto& m : membri) {
    auto* testo = std::get_if<std::string>(&m.value.data);
    if (!testo) continue;
    if ((m.key == "filename" && ha_mime) || m.key == "anteprima_allegato") {
      *testo = protocol::clean_file_name(*testo);
    } else if (among(m.key, kNomi)) {
      clean_name(*testo);
    } else if (among(m.key, kEtichette) && !protocol::parse_address(*testo)) {
      clean_name(*testo);
    }
  }
}

}  // namespace

void scrub_display_texts(json::Value& value) {
  if (auto* elementi = std::get_if<json::Value::Array>(&value.data)) {
    for (auto& e : *elementi) scrub_display_texts(e);
  } else if (auto* membri = std::get_if<json::Value::Object>(&value.data)) {
    clean_members(*membri);
    for (auto& m : *membri) scrub_display_texts(m.value);
  }
}

}  // namespace qv::varco
