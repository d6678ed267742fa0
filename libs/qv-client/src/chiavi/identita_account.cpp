/*
 * Finds the public identity that stands for our own account and puts it to use. The account key
 * may be this device's or another's, so the local lookup comes first and only a miss asks for the
 * signed device list, whose matching entry is then stored. Signing for the account needs its
 * private key, which this device may lack; confirming a safety number needs public identities
 * alone.
 */
#include "errore/esiti.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

std::optional<protocol::IdentityPublic> resolve_own_account_key(Engine& engine, const store::Identity& own_identity) {
  // The account key is read once, under the same lock as what is checked against it: each read
  // checks that the stored key is a valid point, which costs more than the read itself.
  std::optional<protocol::IdentityKeyPair> tenuta;
  {
    auto store = engine.store.lock();
    // A key that cannot be read stands as this device's own, as `load_account_key` takes it.
    auto conservata = store::chiave_account_get(*store);
    if (conservata && *conservata && **conservata != own_identity.keys.verifying) {
      auto privata = store::load_account_private_key(*store);
      // The private key counts only if it matches the stored public one. Missing, unreadable or
      // different, it gives way to the identity recorded under that public key; with none recorded
      // the answer is empty and own_account_identity refreshes the list.
      if (!privata || !*privata || (*privata)->verifying != **conservata) {
        auto registrata = store::identita_account_get(*store, **conservata);
        if (!registrata || !*registrata) return std::nullopt;
        return **registrata;
      }
      tenuta = std::move(*privata);
    }
  }
  // The lock is gone by now. An empty tenuta means that the account key is this device's own, or
  // that none is stored or readable.
  return protocol::identity_public_keys(tenuta ? *tenuta : own_identity.keys);
}

boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> own_account_identity(
    Engine& engine, store::Identity own_identity) {
  if (auto nota = resolve_own_account_key(engine, own_identity)) co_return *nota;
  auto nostra = load_own_identity(engine);
  if (!nostra) co_return std::unexpected(std::move(nostra).error());
  auto elenco = co_await refresh_device_list(engine, nostra->username, *nostra);
  if (!elenco) co_return std::unexpected(std::move(elenco).error());
  const Key32 chiave = load_account_key(engine, nostra->keys.verifying);
  // Revoked entries count: the account key may be that of a device revoked since.
  const auto account = protocol::identity_with_key(*elenco, chiave);
  if (!account) {
    co_return std::unexpected(
        errore<Codice::elenco_dispositivi>("l'elenco firmato non contiene l'identita dell'account"));
  }
  // Locked only after the last suspension. A failed write fails the call, even though the identity
  // was found.
  auto store = engine.store.lock();
  if (auto ok = store::identita_account_put(*store, *account); !ok) co_return from_store(ok.error());
  co_return *account;
}

std::expected<std::optional<DeviceSigner>, ClientError> load_device_signer(Engine& engine) {
  auto nostra = load_own_identity(engine);
  if (!nostra) return std::unexpected(std::move(nostra).error());
  auto store = engine.store.lock();
  auto privata = store::load_account_private_key(*store);
  if (!privata) return from_store(privata.error());
  // Having no private account key is not an error: the empty optional tells the caller that this
  // device cannot sign for the account.
  if (!*privata) return std::nullopt;
  auto dispositivo = store::device_id_get(*store);
  if (!dispositivo) return from_store(dispositivo.error());
  return DeviceSigner{std::move(*nostra), std::move(**privata), *dispositivo};
}

std::expected<bool, ClientError> confirm_safety_number(Engine& engine, const protocol::IdentityAddress& own_address,
                                                       const protocol::IdentityPublic& own_account_key,
                                                       std::string_view contact_address, std::string_view number) {
  // One lock spans reading the contact and marking it, so the identity compared is the one marked
  // verified.
  auto store = engine.store.lock();
  auto contatto = store::get_contact(*store, contact_address);
  if (!contatto) return from_store(contatto.error());
  if (!*contatto) return std::unexpected(errore<Codice::contatto_sconosciuto>(contact_address));
  const std::string calcolato = protocol::group_by_five(
      protocol::safety_number(own_address, own_account_key, (*contatto)->address, (*contatto)->identity));
  // Spacing does not count: 12345 67890 and 1234567890 agree. A mismatch returns false and leaves
  // an earlier verified mark as it was.
  if (protocol::detail::remove_white_space(calcolato) != protocol::detail::remove_white_space(number)) return false;
  if (auto ok = store::set_contact_verified(*store, (*contatto)->address, true); !ok) {
    return from_store(ok.error());
  }
  return true;
}

}  // namespace qv::client
