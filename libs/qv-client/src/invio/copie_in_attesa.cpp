/*
 * Keeps the copies that cannot be sealed yet for lack of a sending chain, in one queue per device
 * inside the state of the send area. send_copy_to_sibling seals at once when it may, otherwise it
 * queues the copy and drains; drain_sibling_copies takes the whole queue, seals from the oldest
 * and parks what is left back at the front. The queue lock is held only while the queue is read or
 * changed, never across an await.
 */
#include "invio/copie_in_attesa.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/stato_dell_area.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// Empties the queue in one step, so that a pass can seal and await without the lock. Copies queued
// meanwhile start a new queue, and park_copies_for_own_device later puts the older ones before
// them.
std::deque<CopiaPerUnFratello> take_waiting(Engine& engine, const Uuid& device) {
  auto queue = stato_di(engine.invio).sibling_copy_queue.lock();
  const auto it = queue->find(device);
  if (it == queue->end()) return {};
  auto out = std::move(it->second);
  queue->erase(it);
  return out;
}

// A signal kept since the pass began: a delivery ended meanwhile, maybe the device's own.
boost::asio::awaitable<bool> delivery_ended_meanwhile(Engine& engine) {
  // The deadline is the present moment, so this asks without waiting: a signal already there is
  // taken, otherwise the answer is false.
  auto taken = co_await esecuzione::with_deadline(*engine.orologio, engine.orologio->adesso(),
                                                  engine.chiavi.guardie().deliveries_changed);
  co_return taken.has_value();
}

// One pass over the waiting copies; what is left over, in order.
boost::asio::awaitable<std::vector<CopiaPerUnFratello>> drain_pass(Engine& engine, const protocol::IdentityAddress& own,
                                                                   const Uuid& device,
                                                                   std::deque<CopiaPerUnFratello> waiting) {
  while (!waiting.empty()) {
    // These refer into the front element, and `body` is still read for the delivery, so the pop
    // must stay at the bottom of the loop.
    auto& [uid, body] = waiting.front();
    auto sealed = seal_for_device(engine, own, device, body, uid, std::nullopt);
    // The copies behind need the same chain, so the pass stops with this one still at the front.
    // Any other outcome takes the copy off the queue, a missing session included.
    if (!sealed && is_no_sending_chain(sealed.error())) break;
    if (sealed && *sealed) {
      std::optional<protocol::InitialMessage> initial;
      (void)co_await deliver_to_own_device(engine, own, device, std::move(initial), std::move(**sealed),
                                           wakes_recipient(body));
    }
    waiting.pop_front();
  }
  co_return std::vector<CopiaPerUnFratello>(std::make_move_iterator(waiting.begin()),
                                            std::make_move_iterator(waiting.end()));
}

}  // namespace

bool has_waiting_copies(Engine& engine, const Uuid& device) {
  auto queue = stato_di(engine.invio).sibling_copy_queue.lock();
  const auto it = queue->find(device);
  // An entry can exist with nothing in it, as after parking an empty list, so finding the device
  // is not enough.
  return it != queue->end() && !it->second.empty();
}

void queue_sibling_copy(Engine& engine, const Uuid& device, CopiaPerUnFratello copy) {
  bool lost = false;
  {
    auto queue = stato_di(engine.invio).sibling_copy_queue.lock();
    auto& list = (*queue)[device];
    // Room is made before the new copy goes in: at 64 the oldest leaves, 63 remain, and the new
    // one makes 64 again.
    if (list.size() >= kCopieInAttesa) {
      list.pop_front();
      lost = true;
    }
    list.push_back(std::move(copy));
  }
  // Logged once the lock has been let go.
  if (lost) {
    invio::annota(esecuzione::Livello::Avviso, "una copia per un altro dispositivo in attesa della catena e' stata persa",
                  {{"dispositivo", device.text()}});
  }
}

void park_copies_for_own_device(Engine& engine, const Uuid& device, std::vector<CopiaPerUnFratello> copies) {
  std::size_t lost = 0;
  {
    auto queue = stato_di(engine.invio).sibling_copy_queue.lock();
    auto& list = (*queue)[device];
    // Three copies left over and two queued meanwhile become five, with the three older ones
    // first.
    list.insert(list.begin(), std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
    // The cap applies after the merge: 60 parked before 10 newer ones make 70, and the 6 oldest
    // go.
    while (list.size() > kCopieInAttesa) {
      list.pop_front();
      ++lost;
    }
  }
  if (lost > 0) {
    invio::annota(esecuzione::Livello::Avviso, "copie per un altro dispositivo in attesa della catena perse oltre il tetto",
                  {{"perse", std::to_string(lost)}});
  }
}

boost::asio::awaitable<Result<std::optional<protocol::Envelope>>> send_copy_to_sibling(
    Engine& engine, protocol::IdentityAddress own, Uuid device, std::string uid, protocol::MessageBody body,
    std::optional<protocol::KtGossip> checkpoint, bool try_anyway, InsiemeAlSigillo insieme, LatoDellInvio* lato) {
  // A new copy never overtakes those already waiting for the device.
  if (try_anyway || !has_waiting_copies(engine, device)) {
    // `uid` and `body` are passed without a move because the queue may still need them; the
    // checkpoint is given up here, and a queued copy is later sealed without one.
    auto sealed = co_await retry_within_ten_seconds(engine, own, device, body, uid, std::move(checkpoint), insieme, lato);
    if (sealed || !is_no_sending_chain(sealed.error())) co_return sealed;
  }
  queue_sibling_copy(engine, device, {std::move(uid), std::move(body)});
  // The chain may have come since the attempt, so the drain runs at once, with the new copy last
  // in line.
  co_await drain_sibling_copies(engine, device);
  co_return std::optional<protocol::Envelope>{};
}

// At most two passes. The second runs only if a delivery ended during the first, since that may
// have brought the chain; without our identity the queue is left as it is.
boost::asio::awaitable<void> drain_sibling_copies(Engine& engine, Uuid device) {
  auto own = own_identity(engine);
  if (!own) co_return;
  for (int pass = 0; pass < 2; ++pass) {
    auto waiting = take_waiting(engine, device);
    if (waiting.empty()) co_return;
    auto left = co_await drain_pass(engine, (*own)->address, device, std::move(waiting));
    if (left.empty()) co_return;
    // Parked before the signal is looked at, so the copies are back in the queue whichever way
    // this ends.
    park_copies_for_own_device(engine, device, std::move(left));
    if (pass == 1) co_return;
    const bool again = co_await delivery_ended_meanwhile(engine);
    if (!again) co_return;
  }
}

}  // namespace qv::client
