#pragma once
// The group calls in the call register: one entry per call id, written where this device
// handles the call. A start heard from the group adds the call unseen; this device's start or
// join marks it joined and seen (a start also as ours); leaving sets how long this device was in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

enum class PassoNelRegistro : std::uint8_t {
  // A start announced by another device; `mio_account` when it is one of this account's.
  Sentito,
  Aperto,
  Entrato,
  Uscito,
};

struct ChiamataNelRegistro {
  std::string_view group_id;
  std::string_view call_id;
  PassoNelRegistro passo = PassoNelRegistro::Sentito;
  bool video = false;
  bool mio_account = false;
  std::uint64_t now_ms = 0;
  // For a leave: when this device joined, if it knows.
  std::optional<std::uint64_t> entrato_ms;
};

// Inside the caller's transaction, under the store mutex.
[[nodiscard]] std::expected<void, ClientError> file_group_call(store::Store& store, const ChiamataNelRegistro& passo);

}  // namespace qv::client::gruppi
