#pragma once
// When this device acts on members' re-entries: each request (named by its `firma`) has a retry
// row and a pending retry task, and each group a debounced run of the re-entry pass, so that a
// burst of reasons for one group runs the pass once. One mutex guards the whole schedule and is
// held neither across a wait nor across the pass.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client::gruppi {

// The interval between the turns of the members acting on one request.
inline constexpr std::uint64_t kReentrySlotMs = 30'000;
// Failed attempts on one request retried before it waits for the next maintenance round.
inline constexpr std::uint32_t kReentryRetries = 6;

struct RiprovaDelRientro {
  std::uint64_t prossimo_ms = 0;
  std::uint32_t falliti = 0;

  bool operator==(const RiprovaDelRientro&) const = default;
};

// When the request comes due here: `posto` slots after it arrived, saturating.
std::uint64_t reentry_due_ms(const protocol::RientroInAttesa& waiting, std::uint64_t slot_ms);

class PianoDeiRientri {
 public:
  using Passo = std::function<boost::asio::awaitable<void>()>;

  explicit PianoDeiRientri(std::optional<std::uint64_t> slot_ms = kReentrySlotMs) : slot_ms_(slot_ms) {}

  std::optional<std::uint64_t> slot_ms() const;
  // None turns the paced answers off: requests are shown at once and nothing acts on them here.
  void set_slot_ms(std::optional<std::uint64_t> slot_ms);

  // The group's pass after `delay_ms`; a newer scheduling of the same group replaces a pending one.
  void schedule_reentry_check(const boost::asio::any_io_executor& executor, esecuzione::Orologio& orologio,
                              std::string group_id, std::uint64_t delay_ms, Passo passo);

  // After a failed attempt on the request: the delay of its retry (the slot, at least a second,
  // times 2 to the failures so far), with the retry task started; none once the retries are spent,
  // and then the request waits until a maintenance round clears the retry rows.
  std::optional<std::uint64_t> retry_after_failure(const boost::asio::any_io_executor& executor,
                                                   esecuzione::Orologio& orologio, const std::string& firma,
                                                   Passo passo);
  // The pass after `delay_ms` for a request whose turn is still ahead; a newer timer of the same
  // request replaces it.
  void arm_reentry_timer(const boost::asio::any_io_executor& executor, esecuzione::Orologio& orologio,
                         const std::string& firma, std::uint64_t delay_ms, Passo passo);
  // The request's rows gone, its pending retry stopped.
  void cancel_reentry_task(const std::string& firma);
  // The retry row alone gone: the request is tried again by the next pass.
  void forget_retry(const std::string& firma);
  // The rows of requests no longer waiting anywhere dropped.
  void keep_retries_of(const std::set<std::string>& firme);
  // Every request gets its full count of attempts again.
  void clear_retries();
  std::optional<RiprovaDelRientro> retry_of(const std::string& firma) const;

  // The first waiting request that has come due: its turn reached and no retry still ahead.
  const protocol::RientroInAttesa* first_due(const std::vector<protocol::RientroInAttesa>& waiting,
                                             std::uint64_t now_ms) const;

 private:
  void spawn_timer(const boost::asio::any_io_executor& executor, esecuzione::Orologio& orologio,
                   const std::string& firma, std::uint64_t delay_ms, std::uint64_t generation, Passo passo);
  boost::asio::awaitable<void> reentry_check_task(esecuzione::Orologio& orologio, std::string group_id,
                                                  std::uint64_t delay_ms, std::uint64_t generation, Passo passo);
  boost::asio::awaitable<void> reentry_retry_timer(esecuzione::Orologio& orologio, std::string firma,
                                                   std::uint64_t delay_ms, std::uint64_t generation, Passo passo);

  mutable std::mutex mutex_;
  std::optional<std::uint64_t> slot_ms_;
  std::uint64_t generation_ = 0;
  // By group: the generation of the pending run.
  std::map<std::string, std::uint64_t> checks_;
  // By request: the generation of the pending retry, and the retry row.
  std::map<std::string, std::uint64_t> tasks_;
  std::map<std::string, RiprovaDelRientro> retries_;
};

}  // namespace qv::client::gruppi
