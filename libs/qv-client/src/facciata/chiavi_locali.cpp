/*
 * Derives a key for a local file from the store's root key and the caller's label.
 */
#include "qv/client/facciata/chiavi_locali.hpp"

#include "qv/client/client.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Apart from every label the store itself derives under.
constexpr std::string_view kEtichettaFileLocale = "file-locale";

}  // namespace

SecretKey32 local_file_key(Client& client, std::string_view label) {
  return store_entry(engine_of(client), [&](store::Store& store) {
    SecretBytes dati(kEtichettaFileLocale.begin(), kEtichettaFileLocale.end());
    // The zero byte marks where the fixed label ends: the label "foto" is derived under
    // "file-locale", 00, "foto".
    dati.push_back(0x00);
    dati.insert(dati.end(), label.begin(), label.end());
    return store::derive_blob_key(store.root_key(), dati);
  });
}

}  // namespace qv::client
