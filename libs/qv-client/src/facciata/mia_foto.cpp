/*
 * Changes the account's own photo and who may see it, each entry handing its work to guarded_entry
 * with a check that passes at once. The engine goes on as a shared pointer, so the work can share
 * its ownership.
 */
#include "qv/client/facciata/mia_foto.hpp"

#include <string>
#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

std::expected<bool, ClientError> nothing_to_check() { return true; }

}  // namespace

std::expected<std::uint64_t, ClientError> imposta_mia_foto(Client& client, Bytes immagine) {
  return guarded_entry(client, nothing_to_check,
                       [&](bool) { return set_own_photo(shared_engine_of(client), std::move(immagine)); });
}

std::expected<void, ClientError> togli_mia_foto(Client& client) {
  return guarded_entry(client, nothing_to_check, [&](bool) { return remove_own_photo(shared_engine_of(client)); });
}

std::expected<void, ClientError> set_foto_visibile_a(Client& client, std::string_view chi) {
  // chi passes no check here, and an owning copy goes on, so that nothing further down relies on
  // the caller's view.
  return guarded_entry(client, nothing_to_check,
                       [&](bool) { return set_photo_visibility(shared_engine_of(client), std::string(chi)); });
}

}  // namespace qv::client
