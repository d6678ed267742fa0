/*
 * Builds counterparts from a small number, so that equal numbers give equal addresses, keys and
 * contacts and different numbers keep them apart.
 */
#pragma once
// Counterparts and contact records for the contact store tests.

#include <cstdint>
#include <optional>
#include <string>

#include "magazzino_di_prova.hpp"

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::store::test {

inline protocol::IdentityAddress address_n(std::uint8_t n) {
  // The number fills the last byte as two hex digits: 10 ends in `0a`.
  auto aci = Uuid::parse("00000000-0000-4000-8000-0000000000" + fmt::format("{:02x}", n));
  return {protocol::RealmId::public_realm(), *aci};
}

inline protocol::IdentityPublic identity_n(std::uint8_t n) {
  protocol::IdentityPublic id;
  id.verifying.fill(n);
  // The offset keeps the two keys different even when it wraps, as 200 gives 44.
  id.dh.fill(static_cast<std::uint8_t>(n + 100));
  return id;
}

inline protocol::Contact contact_n(std::uint8_t n) {
  protocol::Contact c;
  c.address = address_n(n);
  c.username = fmt::format("utente{}.01", n);
  c.identity = identity_n(n);
  return c;
}

}  // namespace qv::store::test
