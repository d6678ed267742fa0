#include "chiavi/sessioni_nuove.hpp"

#include <algorithm>

#include "chiavi/lavoro_del_primo_contatto.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/spread.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::client {
namespace {

std::expected<protocol::OneToOneSession, protocol::ProtocolError> initiator_session(
    const protocol::PreKeyBundle& bundle, const protocol::IdentityAddress& own_address,
    const store::Identity& own_identity, RandomSource& random) {
  QV_TRY(auto avvio, protocol::pqxdh_initiate(random, own_address, own_identity.keys, bundle, std::nullopt));
  protocol::OneToOneSession s;
  QV_TRY(s.ratchet, protocol::ratchet_init_initiator(avvio.root, std::move(avvio.associated_data),
                                                     bundle.signed_prekey.public_key, random));
  s.policy = protocol::public_policy_binding();
  s.capability_ceiling = protocol::FULL_CAPABILITY_MASK;
  s.peer = bundle.address;
  s.peer_identity = bundle.identity;
  s.self_address = own_address;
  // Our public keys as the handshake worked them out: each costs a base multiplication.
  s.self_identity = avvio.message.sender_identity;
  s.franking_key = protocol::franking_key_from_root(avvio.root);
  s.realm = own_address.realm;
  s.iniziale = std::move(avvio.message);
  return s;
}

}  // namespace

std::expected<SessioniAperte, ClientError> open_sessions(std::span<const protocol::PreKeyBundle> bundles,
                                                         std::span<const Uuid> existing,
                                                         const std::optional<Uuid>& excluded,
                                                         const protocol::IdentityAddress& own_address,
                                                         const store::Identity& own_identity) {
  std::vector<const protocol::PreKeyBundle*> da_aprire;
  for (const auto& bundle : bundles) {
    if (excluded && bundle.device == *excluded) continue;
    if (std::ranges::find(existing, bundle.device) != existing.end()) continue;
    da_aprire.push_back(&bundle);
  }
  // Each device's session on a thread of its own; the first failure in the bundles' order is told.
  std::vector<std::optional<std::expected<protocol::OneToOneSession, protocol::ProtocolError>>> aperte(da_aprire.size());
  esecuzione::run_spread(first_contact_pool(), kFirstContactHelpers, da_aprire.size(), [&](std::size_t i) {
    aperte[i] = initiator_session(*da_aprire[i], own_address, own_identity, system_random());
  });
  SessioniAperte out;
  for (std::size_t i = 0; i < da_aprire.size(); ++i) {
    auto& sessione = *aperte[i];
    if (!sessione) return std::unexpected(client_error_from_protocol(sessione.error()));
    out.initial_messages.insert_or_assign(da_aprire[i]->device, *sessione->iniziale);
    out.sessions.push_back({da_aprire[i]->device, std::move(*sessione)});
  }
  return out;
}

}  // namespace qv::client
