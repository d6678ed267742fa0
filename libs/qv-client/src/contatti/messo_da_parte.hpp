#pragma once
// A stored value that no longer reads is copied under a key of its own before anything can
// overwrite it, and logged.

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>

#include "contatti/registro.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

[[nodiscard]] inline std::expected<void, ClientError> keep_aside(store::Store& store, std::string_view aside_key, ByteView stored,
                                                   std::string log_line, std::string why) {
  auto aside = store::meta_get(store, aside_key);
  if (!aside) return std::unexpected(client_error_from_store(aside.error()));
  if (!*aside || !std::ranges::equal(**aside, stored)) {
    if (auto kept = store::meta_put(store, aside_key, stored); !kept) {
      return std::unexpected(client_error_from_store(kept.error()));
    }
  }
  contatti::annota(esecuzione::Livello::Avviso, std::move(log_line), {{"errore", std::move(why)}});
  return {};
}

}  // namespace qv::client
