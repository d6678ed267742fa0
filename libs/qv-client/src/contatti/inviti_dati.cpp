/*
 * Keeps two JSON records in the store's metadata: the personal code last shown and the list of
 * invites given. A change reads a whole record, edits it in memory and writes it back. An
 * unreadable code counts as none, while an unreadable list is copied aside before an empty one
 * takes its place. Marking an invite as used touches the offers in memory and the shown code, not
 * the list.
 */
#include "contatti/inviti_dati.hpp"

#include "annotatore.hpp"
#include "contatti/messo_da_parte.hpp"
#include "contatti/dettati.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/json.hpp"
#include "errore/esiti.hpp"

namespace qv::client {
namespace {

template <class T>
std::expected<void, ClientError> save(store::Store& store, std::string_view key, const T& value) {
  const std::string text = protocol::json::to_json(value);
  if (auto put = store::meta_put(store, key, as_bytes(text)); !put) return from_store(put.error());
  return {};
}

}  // namespace

std::expected<std::optional<CodiceMostrato>, ClientError> load_codice_mostrato(store::Store& store) {
  auto stored = store::meta_get(store, kMetaCodiceMostrato);
  if (!stored) return from_store(stored.error());
  if (!*stored) return std::nullopt;
  // A code that does not read is made anew, which loses nothing: its invite stays in the list.
  auto codice = protocol::json::from_json<CodiceMostrato>(as_text(**stored));
  if (!codice) return std::nullopt;
  return std::move(*codice);
}

std::expected<void, ClientError> save_codice_mostrato(store::Store& store, const CodiceMostrato& codice) {
  return save(store, kMetaCodiceMostrato, codice);
}

std::expected<bool, ClientError> mark_shown_code_used(store::Store& store, std::string_view digest) {
  auto codice = load_codice_mostrato(store);
  if (!codice) return std::unexpected(codice.error());
  // True comes back only for the call that turns the flag on. With no code stored, another digest
  // or a code already used, the answer is false and nothing is written.
  if (!*codice || (*codice)->digest != digest || (*codice)->usato) return false;
  (*codice)->usato = true;
  if (auto saved = save_codice_mostrato(store, **codice); !saved) return std::unexpected(saved.error());
  return true;
}

bool mark_invite_used(Engine& engine, std::string_view digest) {
  // The offer in memory goes first, so it is gone even when the store write below fails. That
  // failure is only logged, and the caller sees the same false as for a digest that did not match.
  stato_di(engine.contatti).offerte_dettate.remove_by_digest(digest);
  // The lock is a temporary that ends with this statement, so the logging below runs without it.
  auto marked = mark_shown_code_used(*engine.store.lock(), digest);
  if (marked) return *marked;
  kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "codice mostrato non segnato come usato", marked.error());
  return false;
}

std::expected<std::vector<InvitoDato>, ClientError> load_inviti_dati(store::Store& store) {
  auto stored = store::meta_get(store, kMetaInvitiDati);
  if (!stored) return from_store(stored.error());
  if (!*stored) return std::vector<InvitoDato>{};
  auto inviti = protocol::json::from_json<std::vector<InvitoDato>>(as_text(**stored));
  if (inviti) return std::move(*inviti);
  // The next append or removal writes over it: the revocable invites must not go with it.
  if (auto kept = keep_aside(store, kMetaInvitiDatiIlleggibili, **stored, "inviti dati illeggibili messi da parte",
                             inviti.error().text());
      !kept) {
    // Without the copy the caller must get an error: an empty list would let its next save destroy
    // the only text left.
    return std::unexpected(kept.error());
  }
  return std::vector<InvitoDato>{};
}

std::expected<void, ClientError> save_inviti_dati(store::Store& store, const std::vector<InvitoDato>& inviti) {
  if (inviti.size() <= kMaxInvitiDati) return save(store, kMetaInvitiDati, inviti);
  // Entries are dropped from the front. With 203 invites and a limit of 200 the copy starts at
  // index 3 and keeps the last 200 in their order.
  const std::vector<InvitoDato> newest(inviti.end() - static_cast<std::ptrdiff_t>(kMaxInvitiDati), inviti.end());
  return save(store, kMetaInvitiDati, newest);
}

std::expected<void, ClientError> forget_invito_dato(store::Store& store, std::string_view digest) {
  auto inviti = load_inviti_dati(store);
  if (!inviti) return std::unexpected(inviti.error());
  // Takes out every entry with this digest. An unknown digest removes nothing and is no error; the
  // list is written back all the same.
  std::erase_if(*inviti, [digest](const InvitoDato& i) { return i.digest == digest; });
  return save_inviti_dati(store, *inviti);
}

}  // namespace qv::client
