#include "chiavi/sessioni_nuove.hpp"

#include <algorithm>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::client {
namespace {

std::expected<protocol::OneToOneSession, protocol::ProtocolError> initiator_session(
    const protocol::PreKeyBundle& bundle, const protocol::IdentityAddress& own_address,
    const store::Identity& own_identity, RandomSource& random) {
  QV_TRY_VOID(protocol::verify_prekey_bundle(bundle));
  QV_TRY(auto avvio, protocol::pqxdh_initiate(random, own_address, own_identity.keys, bundle, std::nullopt));
  protocol::OneToOneSession s;
  QV_TRY(s.ratchet, protocol::ratchet_init_initiator(avvio.root, std::move(avvio.associated_data),
                                                     bundle.signed_prekey.public_key, random));
  s.policy = protocol::public_policy_binding();
  s.capability_ceiling = protocol::FULL_CAPABILITY_MASK;
  s.peer = bundle.address;
  s.peer_identity = bundle.identity;
  s.self_address = own_address;
  s.self_identity = protocol::identity_public_keys(own_identity.keys);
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
                                                         const store::Identity& own_identity, RandomSource& random) {
  SessioniAperte out;
  for (const auto& bundle : bundles) {
    if (excluded && bundle.device == *excluded) continue;
    if (std::ranges::find(existing, bundle.device) != existing.end()) continue;
    auto sessione = initiator_session(bundle, own_address, own_identity, random);
    if (!sessione) return std::unexpected(client_error_from_protocol(sessione.error()));
    out.initial_messages.insert_or_assign(bundle.device, *sessione->iniziale);
    out.sessions.push_back({bundle.device, std::move(*sessione)});
  }
  return out;
}

}  // namespace qv::client
