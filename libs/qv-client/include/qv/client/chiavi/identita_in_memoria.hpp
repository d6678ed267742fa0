#pragma once
// This device's own identity, unsealed and expanded once per client and kept in memory that is
// wiped when it goes. It is loaded again whenever its sealed form in the store no longer reads
// the same: linking, a re-entry, a wipe or another process rewrote it.

#include <expected>
#include <memory>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

struct IdentitaInMemoria {
  std::shared_ptr<const store::Identity> identita;
  // The sealed form it was read from.
  Bytes sigillo;
};

// Without an identity, "non_registrato", and the held one is let go.
[[nodiscard]] std::expected<std::shared_ptr<const store::Identity>, ClientError> own_identity(Engine& engine);

}  // namespace qv::client
