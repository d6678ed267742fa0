#pragma once
// One network client per configured custodian address, each with a registry of service names
// of its own made from the built-in list. The transport's client constructor is handed in, so
// the step stays free of the transport.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/fiducia/identita.hpp"

namespace qv::protocol {

// The address settings a network client starts from.
struct NetAddressSettings {
  std::vector<std::string> base_urls;
  // The base address in use.
  std::string current;

  bool operator==(const NetAddressSettings&) const = default;
};

// Everything the transport's client constructor takes over.
struct NetClientArgs {
  NetAddressSettings addresses;
  RegistroDeiNomi registry;
  std::vector<RadiceDellElenco> list_signing_keys;
  std::optional<std::string> static_list_address;
  // Set only for the base service's client: it announces its list's version.
  bool announce_list_version = false;
};

// Drops every "/" at the end; nothing else.
std::string trim_custodian_address(std::string_view address);
NetClientArgs custodian_client_args(std::string_view address);

template <typename NetClient, typename ClientError>
struct CustodianClientIter {
  using NewNetClient = std::function<std::expected<NetClient, ClientError>(NetClientArgs)>;

  std::span<const std::string> addresses;
  // Owned by the caller, emptied before the first step.
  std::optional<ClientError>& error;
  NewNetClient new_net_client;
  std::size_t cursor = 0;
};

// The next client, or none at the end; a client that cannot be built ends the sequence and
// leaves its error in the slot.
template <typename NetClient, typename ClientError>
std::optional<NetClient> next_custodian_client(CustodianClientIter<NetClient, ClientError>& iter) {
  if (iter.cursor >= iter.addresses.size()) return std::nullopt;
  const std::string& address = iter.addresses[iter.cursor++];
  auto client = iter.new_net_client(custodian_client_args(address));
  if (!client) {
    iter.error = std::move(client).error();
    iter.cursor = iter.addresses.size();
    return std::nullopt;
  }
  return std::move(*client);
}

}  // namespace qv::protocol
