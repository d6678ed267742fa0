/*
 * Builds the engine by taking over its configuration, lock file and store, and keeping a shared
 * hold on the clock.
 */
#include "qv/client/engine.hpp"

namespace qv::client {

Engine::Engine(ClientConfig configurazione, std::unique_ptr<BloccoDiFile> lock_file, store::Store aperto,
               std::shared_ptr<esecuzione::Orologio> orologio_condiviso)
    : config(std::move(configurazione)),
      clients_lock(std::move(lock_file)),
      store(std::move(aperto)),
      orologio(std::move(orologio_condiviso)) {}

}  // namespace qv::client
