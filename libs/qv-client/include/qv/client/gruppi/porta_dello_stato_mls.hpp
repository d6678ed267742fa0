#pragma once
// This device's MLS participant as the group operations open and save it, until they use the
// stored participant state and its compare-and-swap directly. The shared stored row,
// its merge with other processes and its compare-and-swap stand behind this interface; an
// operation only opens the participant at its start and saves it after each change.

#include <expected>
#include <memory>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/mls/partecipante.hpp"

namespace qv::client {

class StatoMls {
 public:
  virtual ~StatoMls() = default;
  [[nodiscard]] virtual std::expected<std::unique_ptr<gruppi::mls::Participant>, ClientError> open() = 0;
  // A save that meets another process's change of the same groups fails at once.
  [[nodiscard]] virtual std::expected<void, ClientError> save(gruppi::mls::Participant& participant) = 0;
};

}  // namespace qv::client
