#include "qv/client/diretto/consegna_diretta.hpp"

#include "qv/client/engine.hpp"
#include "qv/protocol/uno_a_uno/vicinanza.hpp"

namespace qv::client {

bool direct_delivery_active(Engine&) { return false; }

bool is_in_flight_direct(Engine& engine, std::int64_t outbox_id) {
  return engine.diretto.lock()->in_volo.contains(outbox_id);
}

bool take_handed_back(Engine& engine, std::int64_t outbox_id) {
  return engine.diretto.lock()->restituite.erase(outbox_id) > 0;
}

bool has_handed_back_rows(Engine& engine) { return !engine.diretto.lock()->restituite.empty(); }

void direct_delivery_session_end(Engine&) {}

void record_direct_file_capability(Engine&, const protocol::IdentityAddress&, const Uuid&, std::uint8_t) {}

void record_proximity_key(Engine&, const Uuid&, const protocol::ChiaveDiVicinanza&, const protocol::IdentityAddress&,
                          std::uint64_t) {}

std::optional<protocol::ChiaveDiVicinanza> proximity_key_due(Engine&, const protocol::IdentityAddress&, const Uuid&,
                                                             const protocol::MessageBody&) {
  return std::nullopt;
}

void proximity_key_sealed(Engine&, const protocol::IdentityAddress&, const Uuid&, const protocol::ChiaveDiVicinanza&) {}

bool direct_file_capable(Engine&, const protocol::IdentityAddress&) { return false; }

}  // namespace qv::client
