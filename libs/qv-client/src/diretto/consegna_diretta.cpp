#include "qv/client/diretto/consegna_diretta.hpp"

namespace qv::client {

bool direct_delivery_active(Engine&) { return false; }

void record_direct_file_capability(Engine&, const protocol::IdentityAddress&, const Uuid&, std::uint8_t) {}

void record_proximity_key(Engine&, const Uuid&, const protocol::ChiaveDiVicinanza&, const protocol::IdentityAddress&,
                          std::uint64_t) {}

}  // namespace qv::client
