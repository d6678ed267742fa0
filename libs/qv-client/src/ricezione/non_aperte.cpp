/*
 * Reacts to envelopes that would not open: it sends the sender a notice, asks a contact to rebuild
 * a conversation cleared here, or deletes a stored session that was never answered. Each path
 * first checks the store, then takes a turn in the shared notice_times map, and only then acts.
 * The turn is spent even if the action fails, so it must stay the last check. Key prefixes keep
 * the limits of the three paths apart.
 */
#include "ricezione/non_aperte.hpp"

#include "qv/client/chiavi/identita_in_memoria.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio/porta.hpp"
#include "qv/client/porte.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "sessioni.hpp"

namespace qv::client {

namespace {

using PK = protocol::ProtocolError::Kind;

bool is_protocol(const ClientError& e, PK kind) {
  const auto* p = e.protocol_error();
  return p && p->kind == kind;
}

bool is_decryption_failure(const ClientError& e) {
  const auto* p = e.protocol_error();
  return p && p->kind == PK::Crypto && p->crypto.kind == crypto::CryptoError::Kind::DecryptionFailed;
}

std::string device_key(const protocol::IdentityAddress& sender, const Uuid& device) {
  return protocol::address_to_text(sender) + "#" + device.text();
}

// Records `now` for the key unless it was recorded less than `pause` ago.
bool take_turn(Engine& engine, const std::string& key, std::uint64_t pause, bool sweep_notices) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto times = stato_di(engine.ricezione).notice_times.lock();
  // A recorded time ahead of the clock does not hold anything back. With a pause of 200 and now at
  // 1000, a record of 900 refuses, while 700 and 1500 both pass.
  if (auto it = times->find(key); it != times->end() && now >= it->second && now - it->second < pause) return false;
  if (sweep_notices) {
    // These entries grow with the number of senders; one whose pause is over no longer refuses
    // anything, so dropping it changes no answer.
    std::erase_if(*times, [&](const auto& e) {
      return e.first.starts_with("avviso:") && now >= e.second && now - e.second >= kPausaDegliAvvisiMs;
    });
  }
  (*times)[key] = now;
  return true;
}

}  // namespace

bool calls_for_notice(const ClientError& failure) {
  return failure.codice() == Codice::handshake_non_confermato || failure.codice() == Codice::sessione_non_adottata ||
         is_protocol(failure, PK::PreKeyMismatch);
}

boost::asio::awaitable<void> send_could_not_open_notice(Engine& engine, protocol::InitialMessage initial,
                                                        Uuid sender_device, std::uint64_t at_ms) {
  // Refers into the coroutine's own parameter, so it stays valid across the awaits below.
  const auto& sender = initial.sender;
  {
    auto store = engine.store.lock();
    auto severed = store::reciso_exists(*store, protocol::address_to_text(sender));
    // A failed read keeps silent just as a severed sender does.
    if (!severed || *severed) co_return;
  }
  auto own = own_identity(engine);
  if (!own) co_return;
  const bool own_device = sender == (*own)->address;
  std::optional<protocol::Contact> contact;
  if (!own_device) {
    auto store = engine.store.lock();
    auto stored = store::session_get(*store, sender, sender_device);
    if (!stored || *stored) co_return;
    auto found = store::get_contact(*store, sender);
    if (!found) co_return;
    contact = std::move(*found);
  }
  // Our own devices are limited one by one, others by sender: three failing devices of one contact
  // bring one notice per pause, not three.
  const std::string key = own_device ? device_key(sender, sender_device) : "avviso:" + protocol::address_to_text(sender);
  if (!take_turn(engine, key, kPausaDegliAvvisiMs, true)) co_return;
  const protocol::MessageBody body{protocol::MessageBody::NonSiApre{at_ms}};
  if (own_device) {
    (void)co_await engine.own_devices->send_to_own_devices(engine, body, std::nullopt);
    co_return;
  }
  // A sender who is no contact is reached with the keys its initial message carried.
  const protocol::IdentityPublic identity = contact ? contact->identity : initial.sender_identity;
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{sender, identity}}, body};
  (void)co_await engine.porta_di_invio->send(engine, std::move(request));
}

// True only when the notice was sent. Beforehand the sender must be an unsevered contact with no
// session left on any device, and the clearing must be recent.
boost::asio::awaitable<bool> ask_to_rebuild_cleared(Engine& engine, protocol::IdentityAddress sender, Uuid device,
                                                    const ClientError& failure, std::uint64_t received_at_ms) {
  if (!is_protocol(failure, PK::NoReceivingChain)) co_return false;
  std::optional<protocol::Contact> contact;
  {
    auto store = engine.store.lock();
    auto severed = store::reciso_exists(*store, protocol::address_to_text(sender));
    if (!severed || *severed) co_return false;
    auto sessions = store::session_device_ids(*store, sender);
    if (!sessions || !sessions->empty()) co_return false;
    auto cleared = store::conversazione_azzerata_at(*store, sender);
    const std::uint64_t now = engine.orologio->unix_ms();
    // A clock now behind the clearing counts as inside the window: cleared at 5000 and now 4000
    // passes, where a bare subtraction would wrap round.
    if (!cleared || !*cleared || (now > **cleared && now - **cleared > kFinestraDellAzzeramentoMs)) co_return false;
    // Only a known contact's keys can address the notice: a stranger's claim is never written to.
    auto found = store::get_contact(*store, sender);
    if (!found || !*found) co_return false;
    contact = std::move(**found);
  }
  if (!take_turn(engine, "riapri:" + device_key(sender, device), kPausaDegliAvvisiMs, false)) co_return false;
  const protocol::MessageBody body{protocol::MessageBody::NonSiApre{received_at_ms}};
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{sender, contact->identity}}, body};
  auto sent = co_await engine.porta_di_invio->send(engine, std::move(request));
  // The clearing mark outlives a failed send, so a later message can try again once the pause is
  // over and while the window lasts.
  if (!sent) co_return false;
  (void)store::conversazione_azzerata_clear(*engine.store.lock(), sender);
  co_return true;
}

// Acts only on a missing receiving chain or a failed decryption, and only on a session that is
// unanswered and holds no iniziale; any other is left stored.
void reset_unopenable_session(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& device,
                              const ClientError& failure) {
  if (!is_protocol(failure, PK::NoReceivingChain) && !is_decryption_failure(failure)) return;
  {
    auto store = engine.store.lock();
    auto stored = ricezione::read_session(*store, sender, device);
    if (!stored || !*stored || !**stored) return;
    const auto& session = ***stored;
    if (!ricezione::unanswered(session) || session.iniziale) return;
  }
  // Within the pause a further failure deletes nothing, so a run of unreadable envelopes cannot
  // remove one session after another.
  if (!take_turn(engine, "muta:" + device_key(sender, device), kPausaDegliAzzeramentiMs, false)) return;
  auto store = engine.store.lock();
  (void)store::session_delete(*store, sender, device);
}

}  // namespace qv::client
