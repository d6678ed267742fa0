#pragma once
// Whether this device believes what a leaf put into a group says of itself: its name, its
// address and its device's identity, checked against the leaf binding, the address book, the
// stored device lists and, when those do not settle it, the service. Nothing in MLS checks them.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "gruppi/mls/diritti.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

inline constexpr std::string_view kLeafCheckPostponed =
    "controllo rimandato: il server ha gia rifiutato una domanda in questo giro";

struct LeafVerdict {
  enum class Tipo : std::uint8_t { Accepted, Refused, Unverified, ConfirmedByService, Deferred };
  Tipo tipo = Tipo::Accepted;
  // Refused, Unverified: why; Deferred: the reason.
  std::string text;
  // Deferred: the service refused or could not be reached.
  bool server_refused = false;

  bool holds() const { return tipo == Tipo::Accepted || tipo == Tipo::ConfirmedByService; }
  bool operator==(const LeafVerdict&) const = default;
};

struct LeafBatchOutcome {
  std::vector<Uuid> excluded_devices;
  std::vector<std::string> refusal_texts;
  std::vector<Uuid> deferred_devices;

  bool operator==(const LeafBatchOutcome&) const = default;
};

[[nodiscard]] boost::asio::awaitable<LeafVerdict> verify_leaf_identity(Engine& engine, mls::LeafMember leaf,
                                                                       bool may_ask_service);
[[nodiscard]] boost::asio::awaitable<LeafVerdict> check_leaf_with_service(Engine& engine, protocol::MemberRef member,
                                                                          bool may_ask_service);
// Leaves of this account and of people already in the group (`members`) first, the caller's
// order kept within each kind; after the service refused once, nothing more is asked of it.
[[nodiscard]] boost::asio::awaitable<LeafBatchOutcome> verify_new_leaves(Engine& engine,
                                                                        std::vector<mls::LeafMember> leaves,
                                                                        std::vector<protocol::MemberRef> members);

// One verdict folded into the batch, with its `kt_failure` for a leaf that could not be shown
// genuine; true when the service refused, so the rest of the batch must not ask it.
bool collect_leaf_verdict(LeafBatchOutcome& outcome, Engine& engine, const protocol::MemberRef& member,
                          const LeafVerdict& verdict);

}  // namespace qv::client::gruppi
