#include "qv/client/diretto/consegna_diretta.hpp"

#include "qv/client/contatti.hpp"
#include "qv/client/diretto/file_diretti.hpp"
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

void record_direct_file_capability(store::Store& store, const protocol::IdentityAddress& sender, const Uuid& device,
                                   std::uint8_t file_diretti) {
  (void)mark_direct_file_device(store, sender, device, file_diretti);
}

void record_proximity_key(Engine&, const Uuid&, const protocol::ChiaveDiVicinanza&, const protocol::IdentityAddress&,
                          std::uint64_t) {}

std::optional<protocol::ChiaveDiVicinanza> proximity_key_due(Engine&, const protocol::IdentityAddress&, const Uuid&,
                                                             const protocol::MessageBody&) {
  return std::nullopt;
}

void proximity_key_sealed(Engine&, const protocol::IdentityAddress&, const Uuid&, const protocol::ChiaveDiVicinanza&) {}

bool direct_file_capable(Engine& engine, store::Store& store, const protocol::IdentityAddress& own,
                         const protocol::IdentityAddress& recipient) {
  if (!engine.config.file_diretti_accesi || recipient == own) return false;
  return live_contact_in_store(store, recipient).value_or(false);
}

}  // namespace qv::client
