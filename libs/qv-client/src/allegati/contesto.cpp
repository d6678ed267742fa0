/*
 * Builds the context that the attachment functions work on, from the engine's parts and this
 * device's own identity.
 */
#include "qv/client/allegati.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/stato_della_sessione.hpp"

namespace qv::client {

// ctx reads identita, not the moved-from letta, so the class must declare identita before ctx.
ContestoDelMotore::ContestoDelMotore(Engine& engine, store::Identity letta)
    : identita(std::move(letta)),
      ctx{*engine.net,      engine.media,      engine.allegati, engine.store,
          *engine.orologio, identita.address, identita.keys.signing_seed, engine.linea.offline,
          engine.clients_lock, &engine} {}

std::expected<std::unique_ptr<ContestoDelMotore>, ClientError> attachment_context(Engine& engine) {
  auto identita = load_own_identity(engine);
  if (!identita) return std::unexpected(std::move(identita).error());
  return std::make_unique<ContestoDelMotore>(engine, std::move(*identita));
}

}  // namespace qv::client
