// The identity frame: the archive must be of this account; a chosen archive also brings the
// profile photo, the display name and the first-contact state where this device has none, and
// the relay setting where its own is older. A restore rebuilds the account's identity, keys and
// settings from it.

#include <fmt/format.h>

#include "importo/passa_dal_server_archiviato.hpp"
#include "importo/stato.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::esportazione::importo {

namespace {

// A generation further ahead than this is a clock gone wrong, on either side.
constexpr std::uint64_t kAvantiAlPiu = 31'622'400'000;

// A display name already set on this device is kept. The archived one goes through the same
// cleaning and reserved-name check as a contact's, and a name that fails is dropped without an
// error.
client::Result<void> mio_nome_import(store::Store& store, const std::optional<std::string>& nome) {
  if (!nome) return {};
  QV_TRY(auto profilo, from_store(store::load_profilo(store)));
  if (profilo.nome_mostrato) return {};
  auto pulito = regole::clean_visible_text(*nome);
  if (!pulito || pulito->empty() || protocol::is_reserved_username(*pulito)) return {};
  QV_TRY_VOID(from_store(store::set_nome_mostrato(store, *pulito)));
  return {};
}

client::Result<void> passa_dal_server_import(store::Store& store, const std::optional<std::string>& text, std::uint64_t now_ms) {
  if (!text) return {};
  auto archiviato = protocol::json::from_json<PassaDalServerArchiviato>(*text);
  // A setting that does not parse is ignored, so it cannot stop the rest of the identity from
  // being imported.
  if (!archiviato) return {};
  QV_TRY(auto stored, from_store(store::get_passa_dal_server(store)));
  // The bound sits 366 days of milliseconds past now_ms. An archived generation beyond it is
  // discarded.
  const std::uint64_t limite = now_ms + kAvantiAlPiu;
  if (archiviato->generazione > limite) return {};
  // A local generation beyond the bound counts as 0, so that a clock gone wrong on this device
  // does not shut out each sane value: an archived 5 then wins.
  const std::uint64_t mia = stored.generazione > limite ? 0 : stored.generazione;
  // The higher generation wins. On a tie the setting can only be turned on: at 100 against 100, an
  // archive with it on replaces a local off, but an archive with it off changes nothing. Two zeros
  // leave the stored setting alone.
  const bool adopt = archiviato->generazione > mia ||
                     (archiviato->generazione == mia && mia != 0 && archiviato->accesa && !stored.acceso);
  if (!adopt) return {};
  return from_store(store::set_passa_dal_server(store, {archiviato->generazione, archiviato->accesa}));
}

// Shared by the restore and the merge with profile. The photo is left out because the restore
// imports it at a different point.
client::Result<void> profile_import(Lavoro& lavoro, const Identity& frame) {
  QV_TRY_VOID(mio_nome_import(lavoro.store, frame.mio_nome));
  QV_TRY_VOID(client::adopt_imported_primo_contatto(lavoro.store, frame.primo_contatto, lavoro.now_ms));
  return passa_dal_server_import(lavoro.store, frame.passa_dal_server, lavoro.now_ms);
}

client::Result<void> photo_import(Lavoro& lavoro, const Identity& frame) {
  if (frame.mia_foto) QV_TRY_VOID(client::import_own_photo(lavoro.store, *frame.mia_foto, frame.mia_foto_chi));
  return {};
}

// The caller supplies the refusal, so the error says which field was bad without repeating any of
// the secret text.
client::Result<SecretBytes> secret_from_hex(const SecretString& text, std::string_view refusal) {
  auto bytes = decode_hex_secret(std::string_view(text.data(), text.size()));
  if (!bytes) return std::unexpected(backup_error(std::string(refusal)));
  return std::move(*bytes);
}

client::Result<protocol::IdentityKeyPair> keys_from_seeds(ByteView signing_seed, ByteView dh_secret) {
  auto keys = protocol::identity_keys_from_seeds(signing_seed, dh_secret);
  if (!keys) return std::unexpected(client::client_error_from_protocol(keys.error()));
  return std::move(*keys);
}

constexpr std::string_view kChiaveDellAccountIllegibile = "chiave dell'account illeggibile";

// The archive's account key, or the identity's own signing key when it names none.
client::Result<Key32> account_key_of(const Identity& frame, const protocol::IdentityKeyPair& identita) {
  // An archive without an account key is read as one where the identity's own signing key plays
  // that part.
  if (!frame.chiave_account) return protocol::identity_public_keys(identita).verifying;
  auto bytes = from_hex(*frame.chiave_account);
  if (!bytes) return std::unexpected(backup_error(std::string(kChiaveDellAccountIllegibile)));
  // Valid hex is not enough: the bytes must also form a verifying key, and both failures give the
  // same error.
  auto key = crypto::verifying_key_from_bytes(*bytes);
  if (!key) return std::unexpected(backup_error(std::string(kChiaveDellAccountIllegibile)));
  return *key;
}

client::Result<void> account_private_key_import(Lavoro& lavoro, const SecretString& text, const Key32& account_key) {
  auto bytes = decode_hex_secret(std::string_view(text.data(), text.size()));
  // The text must decode to 64 bytes: the first 32 are the signing seed, the last 32 the DH
  // secret.
  if (!bytes || bytes->size() != 64) return std::unexpected(backup_error(std::string(kChiaveDellAccountIllegibile)));
  const ByteView all(bytes->data(), bytes->size());
  QV_TRY(auto pair, keys_from_seeds(all.first(32), all.subspan(32)));
  // The public half is derived again from the seed and compared with the account key, so a private
  // key belonging to another account is refused before it reaches the store.
  if (protocol::identity_public_keys(pair).verifying != account_key)
    return std::unexpected(backup_error("la chiave privata dell'account non e quella dell'account"));
  return from_store(store::store_account_private_key(lavoro.store, pair));
}

// The address, seed and DH secret must all be readable before the identity is saved, and any error
// stops the restore. What was already written is undone by the transaction that
// import_opened_artefact holds.
client::Result<void> restore_identity(Lavoro& lavoro, const Identity& frame) {
  store::Store& store = lavoro.store;
  QV_TRY_VOID(photo_import(lavoro, frame));
  QV_TRY(auto address, client::parse_address(frame.address));
  QV_TRY(auto seed, secret_from_hex(frame.signing_seed, "seme non esadecimale"));
  QV_TRY(auto dh, secret_from_hex(frame.dh_secret, "chiave non esadecimale"));
  QV_TRY(auto identita, keys_from_seeds(ByteView(seed.data(), seed.size()), ByteView(dh.data(), dh.size())));
  QV_TRY_VOID(from_store(store::identity_save(store, address, frame.username, identita.signing_seed, identita.dh_secret)));
  // The profile follows the saved identity, so the name and settings land on an account that
  // already exists in the store.
  QV_TRY_VOID(profile_import(lavoro, frame));
  // The access key is optional: if it is not 32 bytes of hex it is skipped, and the summary keeps
  // reporting that none was restored.
  if (auto access = from_hex_fixed<32>(std::string_view(frame.access_key.data(), frame.access_key.size()))) {
    QV_TRY_VOID(from_store(store::access_key_put(store, *access)));
    lavoro.riepilogo.chiave_di_accesso = true;
  }
  // An unreadable device identifier is skipped as well, and no device_id is written by this step.
  if (auto device = Uuid::parse(frame.device)) QV_TRY_VOID(from_store(store::device_id_put(store, *device)));
  const std::uint8_t uno = 1;
  QV_TRY_VOID(from_store(store::meta_put(store, client::kNomeDaChiedereAiFratelli, ByteView(&uno, 1))));
  // The public account key is settled first because the private one, when present, is checked
  // against it.
  QV_TRY(auto account_key, account_key_of(frame, identita));
  QV_TRY_VOID(from_store(store::chiave_account_init(store, account_key)));
  if (frame.chiave_account_privata) QV_TRY_VOID(account_private_key_import(lavoro, *frame.chiave_account_privata, account_key));
  return {};
}

}  // namespace

client::Result<void> import_identity(Lavoro& lavoro, const Identity& frame) {
  // A full restore takes its address from the frame, so it leaves before the comparison with
  // own_address.
  if (lavoro.scope.kind == ImportScope::Kind::FullRestore) return restore_identity(lavoro, frame);
  if (frame.address != lavoro.scope.own_address)
    return std::unexpected(client::errore<client::Codice::cronologia_di_un_altro_account>());
  // For the remaining scope the frame serves only to prove that the archive is of this account;
  // nothing is written from it.
  if (lavoro.scope.kind != ImportScope::Kind::MergeWithProfile) return {};
  QV_TRY_VOID(photo_import(lavoro, frame));
  return profile_import(lavoro, frame);
}

}  // namespace qv::esportazione::importo
