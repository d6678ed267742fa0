/*
 * Opens initiator sessions with those devices of a peer that have none, by a blocking path and a
 * coroutine path that share the same steps. The bundles are first filtered into a list of
 * pointers, then each session is computed on the first-contact pool into the slot with the same
 * index, and at last the slots are gathered in order. That shared index is what ties a result to
 * its device, so list and slots must keep the same length and order.
 */
#include "chiavi/sessioni_nuove.hpp"

#include <algorithm>

#include "chiavi/lavoro_del_primo_contatto.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/spread.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::client {
namespace {

// Runs the key agreement on the bundle, then starts the ratchet from the root it yields and the
// peer's signed prekey. Either step failing returns its error, and the half-filled session is
// dropped.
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
  // Moved last, since the sender identity above is read from this same message.
  s.iniziale = std::move(avvio.message);
  return s;
}

using Aperta = std::optional<std::expected<protocol::OneToOneSession, protocol::ProtocolError>>;

// The bundles of the devices that get a session now, in the bundles' order.
std::vector<const protocol::PreKeyBundle*> to_open(std::span<const protocol::PreKeyBundle> bundles,
                                                   std::span<const Uuid> existing, const std::optional<Uuid>& excluded) {
  // The pointers lead into the caller's bundles, which must outlive the list and the work done on
  // it.
  std::vector<const protocol::PreKeyBundle*> da_aprire;
  for (const auto& bundle : bundles) {
    if (excluded && bundle.device == *excluded) continue;
    if (std::ranges::find(existing, bundle.device) != existing.end()) continue;
    da_aprire.push_back(&bundle);
  }
  return da_aprire;
}

// The first failure in the bundles' order is told.
std::expected<SessioniAperte, ClientError> gathered(std::span<const protocol::PreKeyBundle* const> da_aprire,
                                                    std::span<Aperta> aperte) {
  // Every slot must have been filled before this runs, as each is read without a check. A failure
  // at any index returns at once and drops the sessions gathered so far.
  SessioniAperte out;
  for (std::size_t i = 0; i < da_aprire.size(); ++i) {
    auto& sessione = *aperte[i];
    if (!sessione) return std::unexpected(client_error_from_protocol(sessione.error()));
    // The first message is copied out before the next line moves the session that holds it.
    out.initial_messages.insert_or_assign(da_aprire[i]->device, *sessione->iniziale);
    out.sessions.push_back({da_aprire[i]->device, std::move(*sessione)});
  }
  return out;
}

// Each session handed to the pool before the next: the pool's threads wake for all at once.
boost::asio::awaitable<void> open_each_on_pool(std::span<const protocol::PreKeyBundle* const> da_aprire,
                                               std::span<Aperta> aperte, const protocol::IdentityAddress& own_address,
                                               const store::Identity& own_identity) {
  // The list must not be empty, as front() is read at once; the caller checks that. The lambda
  // refers to this coroutine's own parameters, which stay alive because the frame waits for the
  // work to end.
  auto primo = esecuzione::run_blocking(first_contact_pool(), [&] {
    aperte.front() = initiator_session(*da_aprire.front(), own_address, own_identity, system_random());
  });
  // The last device ends the recursion. With three devices, the calls see lists of 3, 2 and 1;
  // cutting both spans by one keeps each front slot paired with its device.
  if (da_aprire.size() == 1) {
    co_await std::move(primo);
    co_return;
  }
  (void)co_await esecuzione::both_sending_first(
      std::move(primo), open_each_on_pool(da_aprire.subspan(1), aperte.subspan(1), own_address, own_identity));
}

}  // namespace

std::expected<SessioniAperte, ClientError> open_sessions(std::span<const protocol::PreKeyBundle> bundles,
                                                         std::span<const Uuid> existing,
                                                         const std::optional<Uuid>& excluded,
                                                         const protocol::IdentityAddress& own_address,
                                                         const store::Identity& own_identity) {
  const auto da_aprire = to_open(bundles, existing, excluded);
  // Each device's session on a thread of its own.
  std::vector<Aperta> aperte(da_aprire.size());
  // Each index writes only its own slot, and the vector has its full size beforehand, so the
  // threads need no lock between them.
  esecuzione::run_spread(first_contact_pool(), kFirstContactHelpers, da_aprire.size(), [&](std::size_t i) {
    aperte[i] = initiator_session(*da_aprire[i], own_address, own_identity, system_random());
  });
  return gathered(da_aprire, aperte);
}

// The spans and references are used after the coroutine suspends, so the caller must keep what
// they point to alive until it completes.
boost::asio::awaitable<std::expected<SessioniAperte, ClientError>> open_sessions_on_pool(
    std::span<const protocol::PreKeyBundle> bundles, std::span<const Uuid> existing, std::optional<Uuid> excluded,
    const protocol::IdentityAddress& own_address, const store::Identity& own_identity) {
  const auto da_aprire = to_open(bundles, existing, excluded);
  std::vector<Aperta> aperte(da_aprire.size());
  // With no device to open, the pool is not touched and the result is empty, not an error.
  if (!da_aprire.empty()) co_await open_each_on_pool(da_aprire, aperte, own_address, own_identity);
  co_return gathered(da_aprire, aperte);
}

}  // namespace qv::client
