/*
 * Keeps the whole stories state as one JSON value in the store's meta table and holds the helpers
 * its users share: the corrected clock, the id check, the withdrawal key and the pruning. Callers
 * load the state, change their copy and save it whole, so a load and its save belong under the
 * same hold of the store, or one writer would undo another.
 */
#include "storie/stato.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "annotatore.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/base/meta.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

std::expected<StatoStorie, ClientError> parse_stories_state(std::string_view text) {
  auto stato = protocol::json::from_json<StatoStorie>(text);
  if (!stato) return std::unexpected(errore<Codice::backup>("lo stato delle storie non si legge: " + stato.error().text()));
  return std::move(*stato);
}

// An absent value gives an empty state. `now_ms` serves only to name the copy of an unreadable
// value and has no part in expiry.
std::expected<StatoStorie, ClientError> load_stories_state(store::Store& store, std::uint64_t now_ms) {
  auto stored = store::meta_get(store, kChiaveStorie);
  if (!stored) return from_store(stored.error());
  if (!*stored) return StatoStorie{};
  auto stato = parse_stories_state(as_text(**stored));
  if (stato) return stato;
  const auto side = fmt::format("{}{}", kChiaveStorieIlleggibili, now_ms);
  // Copied before the delete, so a failure between the two leaves the original where it was. After
  // both, the caller goes on with an empty state instead of an error.
  if (auto kept = store::meta_put(store, side, ByteView(**stored)); !kept) {
    return from_store(kept.error());
  }
  if (auto gone = store::meta_delete(store, kChiaveStorie); !gone) return from_store(gone.error());
  Annotatore{"qv_client::storie"}(esecuzione::Livello::Avviso, "storie: lo stato illeggibile e messo da parte",
                                  {{"chiave", side}, {"errore", error_text(stato.error())}});
  return StatoStorie{};
}

std::expected<void, ClientError> save_stories_state(store::Store& store, const StatoStorie& stato) {
  auto text = protocol::json::to_json_checked(stato);
  if (!text) return std::unexpected(errore<Codice::backup>(text.error().text()));
  if (auto put = store::meta_put(store, kChiaveStorie, as_bytes(*text)); !put) return from_store(put.error());
  return {};
}

std::uint64_t corrected_stories_time(store::Store& store, const esecuzione::Orologio& orologio) {
  const std::uint64_t now = orologio.unix_ms();
  auto window = store::load_scarto_dell_orologio(store);
  // An offset that can't be loaded counts as zero, leaving the local clock as it is.
  const std::int64_t offset = window ? offset_of(*window) : 0;
  if (offset >= 0) {
    const auto o = static_cast<std::uint64_t>(offset);
    // A positive offset is subtracted and stops at zero: 3'000 from a clock at 2'000 gives 0, not
    // a wrapped number.
    return o > now ? 0 : now - o;
  }
  // The smallest int64 has no positive counterpart, so one is added before negating and again
  // after: -5 becomes 4, then 5.
  return saturating_add(now, static_cast<std::uint64_t>(-(offset + 1)) + 1);
}

bool is_story_id(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The zero byte marks where the author ends, so "ab" with "c" and "a" with "bc" make different
// keys.
std::string withdrawal_key(std::string_view autore, std::string_view id) {
  std::string key(autore);
  key.push_back('\0');
  key.append(id);
  return key;
}

// A story whose expiry equals `t` is already gone. Returns the ids of the stories removed; one of
// ours is left out if its id is already listed, and expired withdrawals go unreported.
std::vector<std::string> prune_stories(StatoStorie& stato, std::uint64_t t) {
  std::vector<std::string> tolte;
  std::erase_if(stato.ricevute, [&](const auto& s) {
    if (s.scade_alle_ms > t) return false;
    tolte.push_back(s.id);
    return true;
  });
  std::erase_if(stato.mie, [&](const auto& s) {
    if (s.scade_alle_ms > t) return false;
    if (std::find(tolte.begin(), tolte.end(), s.id) == tolte.end()) tolte.push_back(s.id);
    return true;
  });
  std::erase_if(stato.ritirate, [&](const auto& r) { return r.second <= t; });
  return tolte;
}

ClientError story_expiry_unknown_error() {
  return errore<Codice::backup>("storie: il server non conosce le durate degli allegati");
}

}  // namespace qv::client
