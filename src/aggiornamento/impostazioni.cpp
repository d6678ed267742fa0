/*
 * Builds the updater's settings as a JSON value, checks them and extracts the parts in use.
 * `check_updater_config` is the gate: `accepted_settings` dereferences without tests and may be
 * called only on a value that passed. The lookup helpers give or accept a null pointer for a
 * missing member, so they can be chained without a test in between.
 */
#include "lib/testo.hpp"
#include "aggiornamento/impostazioni.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace qv::desktop {
namespace {

using protocol::json::Member;
using protocol::json::Value;


// The pointer leads into `oggetto` and is good only while that value lives unchanged. Null covers
// both a missing key and a value that is no object.
const Value* setting_member(const Value& oggetto, std::string_view chiave) {
  const auto* membri = oggetto.get_if<Value::Object>();
  if (!membri) return nullptr;
  // A parsed object holds one setting_member per key; the last one read counts.
  const auto it = std::find_if(membri->rbegin(), membri->rend(), [&](const Member& m) { return m.key == chiave; });
  return it == membri->rend() ? nullptr : &it->value;
}

// A missing, non-text or blank value gives an empty view. For " ab " the first kept position is 1
// and the last 2, so the length is 2 - 1 + 1 = 2. The view points into the stored text.
std::string_view trimmed_text(const Value* valore) {
  const auto* testo = valore ? valore->get_if<std::string>() : nullptr;
  if (!testo) return {};
  const auto inizio = testo->find_first_not_of(kBianchi);
  if (inizio == std::string::npos) return {};
  return std::string_view(*testo).substr(inizio, testo->find_last_not_of(kBianchi) - inizio + 1);
}

bool is_text(const Value* valore, std::string_view atteso) {
  const auto* testo = valore ? valore->get_if<std::string>() : nullptr;
  return testo && *testo == atteso;
}


}  // namespace

// The length is a condition of its own: with a prefix of 12 characters, at least 8 more must
// follow. The slash that closes the prefix also ends the host name, so a longer host with the same
// beginning does not match.
bool on_site(std::string_view indirizzo, std::string_view prefisso) {
  return characters(indirizzo) >= 20 && indirizzo.starts_with(prefisso);
}

std::string site_prefix(std::string_view host) { return fmt::format("https://{}/", host); }

Value updater_settings(std::string_view pubkey, std::string_view host) {
  Value::Array indirizzi{Value{fmt::format("https://{}{}", host, kPercorsoDelManifesto)}};
  Value::Object windows{Member{"installMode", Value{std::string("passive")}}};
  // In ascending order of key, as a parsed object holds its members.
  return Value{Value::Object{
      Member{"endpoints", Value{std::move(indirizzi)}},
      Member{"pubkey", Value{std::string(pubkey)}},
      Member{"requireSignedVersion", Value{true}},
      Member{"windows", Value{std::move(windows)}},
  }};
}

std::expected<void, std::string> check_updater_config(const Value& impostazioni, std::string_view prefisso) {
  if (trimmed_text(setting_member(impostazioni, "pubkey")).empty()) return std::unexpected("chiave pubblica non ancora generata");

  std::vector<std::string_view> chiavi;
  // The dereference holds because a key text was found above, which only an object can give.
  for (const auto& m : *impostazioni.get_if<Value::Object>()) chiavi.push_back(m.key);
  // Sorted so that, of several keys not admitted, the one reported is the first in order, wherever
  // it stood in the settings.
  std::ranges::sort(chiavi);
  for (const auto chiave : chiavi) {
    if (chiave != "pubkey" && chiave != "windows" && chiave != "endpoints" && chiave != "requireSignedVersion") {
      return std::unexpected(fmt::format("{} non e' ammessa in una build di rilascio", chiave));
    }
  }

  const Value* windows = setting_member(impostazioni, "windows");
  const auto* modi = windows ? windows->get_if<Value::Object>() : nullptr;
  // `windows` may be dereferenced in the last test, since `modi` is non-null only when `windows`
  // is.
  if (!modi || modi->empty() || !std::ranges::all_of(*modi, [](const Member& m) { return m.key == "installMode"; }) ||
      !is_text(setting_member(*windows, "installMode"), "passive")) {
    return std::unexpected("plugins.updater.windows dev'essere solo installMode passive");
  }

  const Value* firmata = setting_member(impostazioni, "requireSignedVersion");
  const auto* vero = firmata ? firmata->get_if<bool>() : nullptr;
  // Only the boolean true passes; a missing member, false or the text "true" is refused.
  if (!vero || !*vero) return std::unexpected("requireSignedVersion spento in una build di rilascio");

  const Value* endpoints = setting_member(impostazioni, "endpoints");
  // A list of small numbers is held as its bytes: entries, but none a text.
  const auto* numeri = endpoints ? endpoints->get_if<Value::Octets>() : nullptr;
  // An empty byte list falls through to the next test and is reported as having no address.
  if (numeri && !numeri->empty()) return std::unexpected("indirizzo fuori dal sito: ");
  const auto* elenco = endpoints ? endpoints->get_if<Value::Array>() : nullptr;
  if (!elenco || elenco->empty()) return std::unexpected("nessun indirizzo per gli aggiornamenti");
  // Each entry must pass, although `accepted_settings` takes only the first.
  for (const auto& voce : *elenco) {
    const auto* testo = voce.get_if<std::string>();
    if (!testo) return std::unexpected("indirizzo fuori dal sito: ");
    if (!on_site(*testo, prefisso)) {
      return std::unexpected(fmt::format("indirizzo fuori dal sito: {}", *testo));
    }
  }
  return {};
}

ImpostazioniAccettate accepted_settings(const Value& accettate) {
  const auto* elenco = setting_member(accettate, "endpoints")->get_if<Value::Array>();
  return {std::string(trimmed_text(setting_member(accettate, "pubkey"))), *elenco->front().get_if<std::string>()};
}

}  // namespace qv::desktop
