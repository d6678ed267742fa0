/*
 * Owns the session area's state and forwards each run to the loop given to `open`, which must
 * therefore be called before `run`.
 */
#include "qv/client/sessione.hpp"

#include "sessione/stato_dell_area.hpp"

namespace qv::client {

Sessione::Sessione() : stato_(std::make_unique<Stato>()) {}

// Defined where `Stato` is complete, as deleting it requires.
Sessione::~Sessione() = default;

void Sessione::open(std::shared_ptr<SessionLoop> ciclo) { stato_->ciclo = std::move(ciclo); }

boost::asio::awaitable<void> Sessione::run(std::shared_ptr<Engine> engine, std::uint64_t generation) {
  return stato_->ciclo->run(std::move(engine), generation);
}

}  // namespace qv::client
