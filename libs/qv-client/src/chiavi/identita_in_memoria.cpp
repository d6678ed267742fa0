/*
 * Hands out this device's identity from a cache that holds only while the sealed bytes in the
 * store equal those it was read from. Each call reads the seal, returns the cached object on a
 * match and otherwise loads a new one. Callers share ownership, so a replaced identity lives on
 * while one of them uses it.
 */
#include "chiavi/identita_in_memoria.hpp"

#include "chiavi/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

namespace {

ClientError identity_error(const store::StoreError& e) {
  if (e.kind == store::StoreError::Kind::NoIdentity) return errore<Codice::non_registrato>();
  return client_error_from_store(e);
}

}  // namespace

std::expected<std::shared_ptr<const store::Identity>, ClientError> own_identity(Engine& engine) {
  // The store mutex and the cache's are never held together.
  store::Result<std::optional<Bytes>> sigillo = [&] {
    auto store = engine.store.lock();
    return store::identity_seal(*store);
  }();
  if (!sigillo) return std::unexpected(identity_error(sigillo.error()));
  {
    auto held = stato_di(engine.chiavi).own_identity_cache.lock();
    // With no seal in the store the cached identity is dropped too, so a wipe is not answered from
    // memory.
    if (!*sigillo) {
      *held = {};
      return std::unexpected(errore<Codice::non_registrato>());
    }
    if (held->identita && held->sigillo == **sigillo) return held->identita;
  }
  store::Result<store::IdentitaSigillata> loaded = [&] {
    auto store = engine.store.lock();
    return store::identity_load_sealed(*store);
  }();
  if (!loaded) return std::unexpected(identity_error(loaded.error()));
  // Identity and seal come from the same load, so they match even if the store was rewritten after
  // the first read.
  auto identita = std::make_shared<const store::Identity>(std::move(loaded->identity));
  *stato_di(engine.chiavi).own_identity_cache.lock() = IdentitaInMemoria{identita, std::move(loaded->sigillo)};
  return identita;
}

}  // namespace qv::client
