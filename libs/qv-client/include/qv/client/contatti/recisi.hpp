#pragma once
// Severed contacts whose time has come are destroyed when the client opens.

#include <cstdint>
#include <expected>
#include <memory>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

class SeveredExpiry {
 public:
  virtual ~SeveredExpiry() = default;
  // How many were destroyed.
  virtual std::expected<std::uint64_t, ClientError> scadi_recisi(Engine& engine) = 0;
};

// Until the contacts take up severing: nothing is destroyed.
std::shared_ptr<SeveredExpiry> no_severed_expiry_yet();

}  // namespace qv::client
