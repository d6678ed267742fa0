#pragma once
// The attachment work's context as the engine gives it: its transport, folder, uploads, store
// and clock, with our own identity read once for the signed requests.

#include <expected>
#include <memory>

#include "qv/client/allegati/caricamento.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

struct ContestoDelMotore {
  explicit ContestoDelMotore(Engine& engine, store::Identity identita);
  ContestoDelMotore(const ContestoDelMotore&) = delete;
  ContestoDelMotore& operator=(const ContestoDelMotore&) = delete;

  store::Identity identita;
  ContestoAllegati ctx;
};

// Fails when our own identity does not read.
[[nodiscard]] std::expected<std::unique_ptr<ContestoDelMotore>, ClientError> attachment_context(Engine& engine);

}  // namespace qv::client
