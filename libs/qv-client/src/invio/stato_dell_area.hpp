#pragma once
// What the sending area keeps of one engine in memory, for the area's own sources only.
//
// Lock order: each member has its own lock, held only for a copy or a small update, but for
// `turno_delle_reazioni`, which is taken with no other lock held and kept across its send. The store
// mutex may be held while `in_flight_rows` or `kept_copies` is taken, never the reverse, and
// none of them across an await. `sibling_copy_queue` is taken with no other lock held.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "qv/esecuzione/custodito.hpp"
#include "qv/esecuzione/turno.hpp"
#include "qv/client/invio.hpp"
#include "invio/stato.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

struct Invio::Stato {
  explicit Stato(std::shared_ptr<RinvioDiGruppo> rinvio) : rinvio_di_gruppo(std::move(rinvio)) {}

  esecuzione::Custodito<std::set<std::int64_t>> in_flight_rows;
  // The outbox rows of sealed entries whose post a send runs now.
  esecuzione::Custodito<std::set<std::int64_t>> sealed_posts_running;
  // By device, oldest first: what it must get again should it never open our first messages.
  esecuzione::Custodito<std::map<Uuid, std::deque<CopiaTenuta>>> kept_copies;
  // By device of our own account, in the order they were made: copies waiting until the
  // device has answered its session, so that ours can send on it.
  esecuzione::Custodito<std::map<Uuid, std::deque<CopiaPerUnFratello>>> sibling_copy_queue;

  // The files an earlier run left cut in their seal are taken up once, at the first session.
  std::atomic<bool> files_cut_restored{false};
  std::atomic<bool> worker_running{false};
  std::atomic<bool> worker_rerun{false};
  std::atomic<bool> retry_scheduled{false};
  std::atomic<std::uint64_t> retry_count{0};
  esecuzione::Custodito<std::optional<std::string>> current_lane;
  esecuzione::Custodito<std::optional<RigaDellAllegato>> attachment_row_slot;
  // The attachment ids whose pickup notice task runs now.
  esecuzione::Custodito<std::set<std::string>> pickup_notices_in_flight;
  // One reaction at a time, from its write here to the end of its send: two toggles handled at
  // once leave in the order they were written, so the peer ends where this store does.
  esecuzione::Turno turno_delle_reazioni;
  // The groups' side of sending a queued group row again.
  const std::shared_ptr<RinvioDiGruppo> rinvio_di_gruppo;
};

inline Invio::Stato& stato_di(Invio& invio) { return *invio.stato_; }

}  // namespace qv::client
