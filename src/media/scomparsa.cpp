/*
 * Remembers in one JSON file the timer, in seconds, last seen for each chat, under a digest made
 * with the key from memoria and not under the chat's id. Each operation works under the mutex on a
 * map read afresh from the file, and writes the whole map back only when something in it changed.
 */
#include "media/scomparsa.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "custodia/file_di_custodia.hpp"
#include "lib/file_della_cartella.hpp"
#include "qv/protocol/json.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

using Durate = std::map<std::string, std::uint32_t>;

// One value that is no unsigned 32-bit number makes the whole map unreadable.
std::optional<Durate> durate_of(const json::Value& durate) {
  const auto* membri = durate.get_if<json::Value::Object>();
  if (!membri) return std::nullopt;
  Durate out;
  for (const auto& m : *membri) {
    const auto* n = m.value.get_if<std::uint64_t>();
    if (!n || *n > UINT32_MAX) return std::nullopt;
    // Zero means no timer, the same as no entry, so it is dropped on reading.
    if (*n != 0) out[m.key] = static_cast<std::uint32_t>(*n);
  }
  return out;
}

// Whatever does not read is the empty map: a link, a FIFO or an oversized file at its name too.
Durate read_durate(const std::filesystem::path& file) {
  // The name read is kScomparsa in the file's folder, while write_durate writes to the file
  // itself, so memoria.file has to end in that name.
  auto testo = read_row(file.parent_path(), kScomparsa);
  if (!testo || !*testo) return {};
  auto valore = json::parse_value(**testo);
  if (!valore) return {};
  const json::Value* radice = &*valore;
  if (const auto* a = radice->get_if<json::Value::Array>(); a && a->size() == 1) radice = &a->front();
  const auto* membri = radice->get_if<json::Value::Object>();
  if (!membri) return {};
  const auto durate = std::ranges::find(*membri, std::string_view("durate"), &json::Member::key);
  if (durate == membri->end()) return {};
  return durate_of(durate->value).value_or(Durate{});
}

bool write_durate(const std::filesystem::path& file, const Durate& durate) {
  json::Value::Object voci;
  for (const auto& [chiave, secondi] : durate) voci.push_back({chiave, json::Value{std::uint64_t{secondi}}});
  const auto testo = json::to_json(json::Value{json::Value::Object{{"durate", json::Value{std::move(voci)}}}});
  return write_file_atomically(file, as_bytes(testo)).has_value();
}

}  // namespace

// The code is 3 when nothing changed or there is no key, 0 when a timer is new or different, 1
// when a remembered one goes to zero. For a chat not yet known, with room in the map and writes
// that succeed, 3600, 3600, 0, 0 in turn give 0, 3, 1, 3.
EsitoDelRicordo remember_chat_timer(Memoria& memoria, TipoDiChat tipo, std::string_view id, std::uint32_t secondi) {
  std::lock_guard lock(memoria.mutex);
  const auto chiave = memoria.chiave ? memoria.chiave() : std::nullopt;
  if (!chiave) return {3, secondi};
  const auto digest = chat_digest(*chiave, tipo, id);
  auto durate = read_durate(memoria.file);
  // The cap below holds only for chats not in the map yet; one already there can still change or
  // be erased when the map is full.
  const auto voce = durate.find(digest);
  // A chat that cannot be remembered is announced as new every time, rather than never.
  if (voce == durate.end() && secondi != 0 && durate.size() >= kMaxChatRicordate) return {0, secondi};
  EsitoDelRicordo esito{0, secondi};
  if (secondi == 0) {
    if (voce == durate.end()) return {3, secondi};
    durate.erase(voce);
    esito.codice = 1;
  } else if (voce != durate.end() && voce->second == secondi) {
    return {3, secondi};
  } else {
    durate[digest] = secondi;
  }
  // A file that cannot be written keeps its old content; the change is still announced.
  (void)write_durate(memoria.file, durate);
  return esito;
}

// Once the entry is gone, the next nonzero timer of this chat counts as new again.
void forget_timer_choice(Memoria& memoria, TipoDiChat tipo, std::string_view id) {
  std::lock_guard lock(memoria.mutex);
  const auto chiave = memoria.chiave ? memoria.chiave() : std::nullopt;
  if (!chiave) return;
  auto durate = read_durate(memoria.file);
  if (durate.erase(chat_digest(*chiave, tipo, id)) != 0) (void)write_durate(memoria.file, durate);
}

// The list holds the chats to keep, in the form chat_digest gives, so an empty list erases every
// entry. No key is needed, since nothing is digested here.
void prune_timer_choices(Memoria& memoria, const std::vector<std::string>& digest) {
  std::lock_guard lock(memoria.mutex);
  auto durate = read_durate(memoria.file);
  const std::set<std::string_view> vivi(digest.begin(), digest.end());
  const auto tolte = std::erase_if(durate, [&](const auto& voce) { return !vivi.contains(voce.first); });
  if (tolte != 0) (void)write_durate(memoria.file, durate);
}

}  // namespace qv::desktop
