/*
 * Builds the group state of one engine and gives it a holder name made of two random numbers.
 */
#include "gruppi/stato_dei_gruppi.hpp"

#include <fmt/format.h>

#include "gruppi/consegna.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "qv/crypto/random.hpp"

namespace qv::client {
namespace {

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  for (const auto b : system_random().array<8>()) value = (value << 8) | b;
  return value;
}

// The function-local static is drawn at the first call and then shared by every engine of the
// process.
const std::uint64_t& process_number() {
  static const std::uint64_t number = random_u64();
  return number;
}

}  // namespace

StatoDeiGruppi::StatoDeiGruppi()
    : holder(fmt::format("{:016x}-0x{:x}", process_number(), random_u64())), consegna(sealed_member_delivery()),
      annuncio(queue_delivery_events) {}

// The deleter is bound here, where the type is complete, so an owner needs only its declaration.
std::unique_ptr<StatoDeiGruppi, void (*)(StatoDeiGruppi*)> group_state() {
  return {new StatoDeiGruppi(), [](StatoDeiGruppi* stato) { delete stato; }};
}

}  // namespace qv::client
