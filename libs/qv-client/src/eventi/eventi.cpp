/*
 * Builds client events from errors and hands them over through EventRing, a bounded queue. A push
 * adds the event and wakes the waiters; a waiter sleeps until something is queued, the stop flag
 * is set or its time runs out, and drain then empties the queue in one go. The lock in eventi_
 * guards the queue, while attesa_ serves only the waiting.
 */
#include "qv/client/eventi/eventi.hpp"

#include <iterator>

namespace qv::client {

ClientEvent::ClientEvent() = default;
ClientEvent::ClientEvent(const ClientEvent&) = default;
ClientEvent::ClientEvent(ClientEvent&&) noexcept = default;
ClientEvent& ClientEvent::operator=(const ClientEvent&) = default;
ClientEvent& ClientEvent::operator=(ClientEvent&&) noexcept = default;
ClientEvent::~ClientEvent() = default;

bool operator==(const ClientEvent& a, const ClientEvent& b) {
  // Compared as Varianti, because comparing the two events directly would call this same operator
  // without end.
  return static_cast<const ClientEvent::Varianti&>(a) == static_cast<const ClientEvent::Varianti&>(b);
}

ErroreDellEvento errore_dell_evento(const ClientError& e) {
  return {error_text(e), std::string(error_code(e)), error_params(e)};
}

ClientEvent disconnected_event(const ClientError& e) {
  return eventi::Disconnected{errore_dell_evento(e)};
}

ClientEvent disconnected_event(std::string reason) {
  return eventi::Disconnected{ErroreDellEvento{std::move(reason), {}, {}}};
}

ClientEvent error_event(const ClientError& e) { return eventi::Errore{errore_dell_evento(e)}; }

void EventRing::push(ClientEvent event) {
  {
    auto eventi = eventi_.lock();
    while (eventi->size() >= kCapienza) eventi->pop_front();
    // Room was made by dropping the oldest events, so a slow reader loses old ones and a push does
    // not wait for it.
    eventi->push_back(std::move(event));
  }
  // Called once the queue's lock is released: wait_for_event takes attesa_ and then eventi_, so
  // taking them here in the opposite order could deadlock.
  wake();
}

std::vector<ClientEvent> EventRing::drain() {
  auto eventi = eventi_.lock();
  std::vector<ClientEvent> out(std::make_move_iterator(eventi->begin()), std::make_move_iterator(eventi->end()));
  eventi->clear();
  return out;
}

void EventRing::wait_for_event(std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) {
  std::unique_lock lock(attesa_);
  // The condition is tested before sleeping too, so events already queued return at once. Code
  // that sets fermo should also call wake, or a sleeper may notice only when quanto runs out.
  arrivo_.wait_for(lock, quanto, [&] { return fermo.load() || !eventi_.lock()->empty(); });
}

void EventRing::wake() {
  // Taken and let go, so that a waiter between its look and its wait cannot miss the call.
  { std::lock_guard lock(attesa_); }
  arrivo_.notify_all();
}

}  // namespace qv::client
