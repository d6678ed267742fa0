/*
 * Runs delayed steps for re-entries so that only the newest one scheduled for a group or a request
 * takes effect. Each scheduling draws a number from one shared counter, stores it under its key
 * and starts a task, which on waking runs its step only if that number is still stored. Replacing
 * or erasing the entry is therefore enough to cancel, and no sleeping task has to be stopped.
 * Failed requests also keep a row with their count and next attempt time, which the search for a
 * due request respects.
 */
#include "gruppi/piano_dei_rientri.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "qv/client/satura.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client::gruppi {
namespace {

// A zero delay does not wait on the clock, so the caller goes straight on to its generation check.
boost::asio::awaitable<void> sleep(esecuzione::Orologio& orologio, std::uint64_t delay_ms) {
  if (delay_ms != 0) co_await orologio.fino_a(orologio.adesso() + std::chrono::milliseconds(delay_ms));
}

}  // namespace

// With a slot of 30000 ms and `posto` 2, a request that arrived at 100000 comes due at 160000;
// with `posto` 0 it is due on arrival. Saturation keeps a huge value from wrapping round to an
// early time.
std::uint64_t reentry_due_ms(const protocol::RientroInAttesa& waiting, std::uint64_t slot_ms) {
  return saturating_add(waiting.arrivata_ms, saturating_mul(slot_ms, waiting.posto));
}

std::optional<std::uint64_t> PianoDeiRientri::slot_ms() const {
  std::lock_guard lock(mutex_);
  return slot_ms_;
}

void PianoDeiRientri::set_slot_ms(std::optional<std::uint64_t> slot_ms) {
  std::lock_guard lock(mutex_);
  slot_ms_ = slot_ms;
}

void PianoDeiRientri::schedule_reentry_check(const boost::asio::any_io_executor& executor,
                                             esecuzione::Orologio& orologio, std::string group_id,
                                             std::uint64_t delay_ms, Passo passo) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // Drawn and stored under one hold of the lock, so the latest call for a group owns its entry.
    generation = ++generation_;
    checks_[group_id] = generation;
  }
  // Outside the lock, as the request timers below. A task of its own, as every task: the runtime's
  // executor alone would run the branches of the pass's time limits beside each other.
  esecuzione::spawn_task(executor, reentry_check_task(orologio, std::move(group_id), delay_ms, generation, std::move(passo)));
}

boost::asio::awaitable<void> PianoDeiRientri::reentry_check_task(esecuzione::Orologio& orologio, std::string group_id,
                                                                 std::uint64_t delay_ms, std::uint64_t generation,
                                                                 Passo passo) {
  co_await sleep(orologio, delay_ms);
  {
    std::lock_guard lock(mutex_);
    const auto it = checks_.find(group_id);
    // A newer scheduling replaced this one.
    if (it == checks_.end() || it->second != generation) co_return;
    // Erased before the step runs, so a scheduling made during it gets an entry and a run of its
    // own.
    checks_.erase(it);
  }
  co_await passo();
}

std::optional<std::uint64_t> PianoDeiRientri::retry_after_failure(const boost::asio::any_io_executor& executor,
                                                                  esecuzione::Orologio& orologio,
                                                                  const std::string& firma, Passo passo) {
  std::uint64_t delay = 0;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!slot_ms_) return std::nullopt;
    auto& row = retries_[firma];
    ++row.falliti;
    // The seventh failure ends the retries: the maximum time keeps first_due from offering the
    // request, and erasing the entry disarms a timer still asleep.
    if (row.falliti > kReentryRetries) {
      row.prossimo_ms = std::numeric_limits<std::uint64_t>::max();
      tasks_.erase(firma);
      return std::nullopt;
    }
    // With a slot of 30000 ms the first failure waits 60000 ms and the sixth 1920000 ms; a slot of
    // 0 counts as 1000, giving 2000 at first. The shift stays in range because `falliti` is at
    // most kReentryRetries here.
    delay = saturating_mul(std::max<std::uint64_t>(*slot_ms_, 1'000), std::uint64_t{1} << row.falliti);
    row.prossimo_ms = saturating_add(orologio.unix_ms(), delay);
    generation = ++generation_;
    tasks_[firma] = generation;
  }
  spawn_timer(executor, orologio, firma, delay, generation, std::move(passo));
  return delay;
}

// Outside the lock: the timer may start on this very thread and, when its wait is already over,
// take the lock at once.
void PianoDeiRientri::spawn_timer(const boost::asio::any_io_executor& executor, esecuzione::Orologio& orologio,
                                  const std::string& firma, std::uint64_t delay_ms, std::uint64_t generation,
                                  Passo passo) {
  esecuzione::spawn_task(executor, reentry_retry_timer(orologio, firma, delay_ms, generation, std::move(passo)));
}

// Counts no failure and leaves the retry row alone. It shares the task entry with
// retry_after_failure, so either one replaces the other's pending timer for the same request.
void PianoDeiRientri::arm_reentry_timer(const boost::asio::any_io_executor& executor, esecuzione::Orologio& orologio,
                                        const std::string& firma, std::uint64_t delay_ms, Passo passo) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    tasks_[firma] = generation;
  }
  spawn_timer(executor, orologio, firma, delay_ms, generation, std::move(passo));
}

boost::asio::awaitable<void> PianoDeiRientri::reentry_retry_timer(esecuzione::Orologio& orologio, std::string firma,
                                                                  std::uint64_t delay_ms, std::uint64_t generation,
                                                                  Passo passo) {
  co_await sleep(orologio, delay_ms);
  {
    std::lock_guard lock(mutex_);
    const auto it = tasks_.find(firma);
    if (it == tasks_.end() || it->second != generation) co_return;
    // Once the entry is gone the step can arm a new timer. The retry row stays with its count, so
    // a further failure waits longer instead of starting over.
    tasks_.erase(it);
    // The attempt is under way now.
    if (const auto row = retries_.find(firma); row != retries_.end()) row->second.prossimo_ms = 0;
  }
  co_await passo();
}

void PianoDeiRientri::cancel_reentry_task(const std::string& firma) {
  std::lock_guard lock(mutex_);
  retries_.erase(firma);
  // The pending retry finds no row of its generation and ends without running.
  tasks_.erase(firma);
}

// Unlike cancel_reentry_task, this leaves a pending timer's entry in place, and its step still
// runs.
void PianoDeiRientri::forget_retry(const std::string& firma) {
  std::lock_guard lock(mutex_);
  retries_.erase(firma);
}

// Filters the retry rows only; pending timers of the dropped requests are not cancelled.
void PianoDeiRientri::keep_retries_of(const std::set<std::string>& firme) {
  std::lock_guard lock(mutex_);
  std::erase_if(retries_, [&](const auto& row) { return !firme.contains(row.first); });
}

void PianoDeiRientri::clear_retries() {
  std::lock_guard lock(mutex_);
  retries_.clear();
}

std::optional<RiprovaDelRientro> PianoDeiRientri::retry_of(const std::string& firma) const {
  std::lock_guard lock(mutex_);
  const auto it = retries_.find(firma);
  if (it == retries_.end()) return std::nullopt;
  return it->second;
}

// Takes the first match in the order of `waiting`, not the one due longest. The result points into
// that vector and must not outlive it. `now_ms` has to be Unix milliseconds, because
// retry_after_failure sets `prossimo_ms` from unix_ms; a time equal to either limit already counts
// as reached.
const protocol::RientroInAttesa* PianoDeiRientri::first_due(const std::vector<protocol::RientroInAttesa>& waiting,
                                                            std::uint64_t now_ms) const {
  std::lock_guard lock(mutex_);
  if (!slot_ms_) return nullptr;
  for (const auto& entry : waiting) {
    if (now_ms < reentry_due_ms(entry, *slot_ms_)) continue;
    const auto row = retries_.find(entry.richiesta.firma);
    if (row != retries_.end() && now_ms < row->second.prossimo_ms) continue;
    return &entry;
  }
  return nullptr;
}

}  // namespace qv::client::gruppi
