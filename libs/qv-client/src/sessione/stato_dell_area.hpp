#pragma once
// What the session area keeps of one engine in memory, for the area's own sources only.
//
// Lock order: each member has its own lock, held only for a copy or a small update, never two
// at once, never together with the store mutex and never across an await.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qv/esecuzione/custodito.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/client/sessione.hpp"

namespace qv::client {

// A `send` frame that left on the socket and waits for `Accepted` or `Rifiutato`.
struct InvioInVolo {
  std::optional<std::int64_t> riga;
  std::optional<std::string> uid;
  std::int64_t outbox_id = 0;
  std::uint64_t sent_at_ms = 0;
};

// Sessions that another connection of this device took the place of, one after another: the
// next one waits, longer each time, so that two processes of one device settle instead of
// taking the connection from each other for ever.
struct Sostituzioni {
  std::uint32_t di_fila = 0;
  std::optional<esecuzione::Istante> non_prima;
};

struct Sessione::Stato {
  // Set once, when the client opens.
  std::shared_ptr<SessionLoop> ciclo;
  std::atomic<bool> backlog_done{false};
  // By client_id, oldest first.
  esecuzione::Custodito<std::map<std::string, std::deque<InvioInVolo>>> in_volo;
  // Failed attempts to open a sealed delivery, by message_id.
  esecuzione::Custodito<std::map<std::string, std::uint32_t>> consegne_fallite;
  esecuzione::Custodito<Sostituzioni> sostituzioni;
};

inline Sessione::Stato& stato_di(Sessione& sessione) { return *sessione.stato_; }

}  // namespace qv::client
