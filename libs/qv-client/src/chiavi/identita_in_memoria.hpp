#pragma once
// This device's own identity, unsealed and expanded once per client and kept in memory that is
// wiped when it goes. It is loaded again whenever its sealed form in the store no longer reads
// the same: linking, a re-entry, a wipe or another process rewrote it.

#include <memory>

#include "qv/client/chiavi.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct IdentitaInMemoria {
  std::shared_ptr<const store::Identity> identita;
  // The sealed form it was read from.
  Bytes sigillo;
};

}  // namespace qv::client
