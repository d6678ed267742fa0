#pragma once
// Rows pushed over a stream as deliveries, their receipts, the hand-back to the service's road,
// and the upkeep task that watches the streams.

#include <cstdint>
#include <optional>
#include <vector>

#include "diretto/consegne.hpp"
#include "qv/client/engine.hpp"

namespace qv::client {

// A receipt read on a stream.
struct RicevutaLetta {
  std::uint64_t conn = 0;
  std::uint64_t n = 0;
  bool presa = false;
  bool aperta = false;
};

void pump_connection(Engine& engine, std::uint64_t conn);
// Every open stream pushed once, in table order.
void pump_all_connections(Engine& engine);
void take_receipt(Engine& engine, const RicevutaLetta& ricevuta);
// With the direct-delivery lock held: the row leaves the direct road; true when it was on it,
// and then the service's road is to send it (`send_via_service`, once the lock is released).
bool hand_back(ConsegneDirette& consegne, std::int64_t riga);
void send_via_service(Engine& engine, std::int64_t riga, const protocol::Uscita& voce);
void start_upkeep(Engine& engine);

}  // namespace qv::client
