#pragma once
// Before a person enters a group, the KeyPackages of each of the person's devices, fetched and
// checked against who the person is: the transparency log and the signed device list for a
// named person, the address book and the account chain for one without a name. Every
// KeyPackage must carry a leaf binding by its device's identity, or it is left out.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv::client {

struct Engine;

// One run of adding people: what it reads of the group, and what it gathers, person by person.
struct GiroDiAggiunta {
  explicit GiroDiAggiunta(gruppi::mls::Participant& p) : participant(p) {}

  gruppi::mls::Participant& participant;
  std::set<Uuid> group_member_devices;
  bool regola_solo_amministratori = false;
  // Only these devices may enter, when set.
  std::optional<std::set<Uuid>> approved_devices;

  std::vector<std::string> accepted_usernames;
  std::vector<Uuid> devices_to_add;
  std::vector<Bytes> key_packages_to_add;
  // People with a device too old for the group's rules.
  std::vector<std::string> needs_update;
  std::vector<std::string> left_out;
};

// A failure ends the whole run before any commit.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> gather_person_devices(GiroDiAggiunta& run,
                                                                                           Engine& engine,
                                                                                           std::string username);

}  // namespace qv::client
