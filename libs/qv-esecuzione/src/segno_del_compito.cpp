/*
 * Tells a coroutine whether it runs for a marked task. A Segnato lists a strand in the shared
 * state for as long as it lives, and vale() looks there for the current executor. A branch on a
 * strand of its own would not match, so RamoDelCompito records, in one table for the whole
 * process, which executor the branch works for, and vale() follows those links.
 */
#include "qv/esecuzione/segno_del_compito.hpp"

#include <algorithm>
#include <utility>

namespace qv::esecuzione {

namespace asio = boost::asio;

namespace {

struct Rami {
  std::mutex mutex;
  // Each branch's strand with the executor of its task.
  std::vector<std::pair<asio::any_io_executor, asio::any_io_executor>> del_compito;
};

Rami& rami() {
  static Rami r;
  return r;
}

// The executor and, branch by branch, those of the tasks it runs for.
std::vector<asio::any_io_executor> con_i_compiti(asio::any_io_executor executor) {
  std::vector<asio::any_io_executor> out{executor};
  auto& r = rami();
  std::lock_guard l(r.mutex);
  // With B recorded as a branch of A, and A of T, starting from B gives B, A, T. The climb ends at
  // an executor that is no branch, so the links must not form a cycle.
  for (;;) {
    auto it = std::ranges::find(r.del_compito, out.back(), [](const auto& coppia) { return coppia.first; });
    if (it == r.del_compito.end()) return out;
    out.push_back(it->second);
  }
}

}  // namespace

RamoDelCompito::RamoDelCompito(asio::any_io_executor ramo, asio::any_io_executor compito) : ramo_(ramo) {
  auto& r = rami();
  std::lock_guard l(r.mutex);
  r.del_compito.emplace_back(std::move(ramo), std::move(compito));
}

RamoDelCompito::~RamoDelCompito() {
  auto& r = rami();
  std::lock_guard l(r.mutex);
  if (auto it = std::ranges::find(r.del_compito, ramo_, [](const auto& coppia) { return coppia.first; });
      it != r.del_compito.end()) {
    r.del_compito.erase(it);
  }
}

SegnoDelCompito::SegnoDelCompito() : stato_(std::make_shared<Stato>()) {}

SegnoDelCompito::Segnato::Segnato(std::shared_ptr<Stato> stato, asio::any_io_executor strand)
    : stato_(std::move(stato)), strand_(std::move(strand)) {
  std::lock_guard l(stato_->mutex);
  stato_->segnati.push_back(strand_);
}

SegnoDelCompito::Segnato::~Segnato() {
  std::lock_guard l(stato_->mutex);
  // Removes a single entry: a strand marked twice stays marked until both Segnato objects are
  // gone.
  if (auto it = std::ranges::find(stato_->segnati, strand_); it != stato_->segnati.end()) stato_->segnati.erase(it);
}

asio::awaitable<bool> SegnoDelCompito::vale() const {
  // The chain is built before the state is locked, so the table's mutex and this one are not held
  // together.
  const auto executori = con_i_compiti(co_await asio::this_coro::executor);
  std::lock_guard l(stato_->mutex);
  co_return std::ranges::any_of(executori, [&](const auto& e) {
    return std::ranges::find(stato_->segnati, e) != stato_->segnati.end();
  });
}

}  // namespace qv::esecuzione
