/*
 * Runs CustodianClientIter over lists of addresses with a fake client, a fake error and a
 * recording factory, so no network is needed. A test hands the iterator the addresses, an error
 * slot and the factory callback, then calls next_custodian_client until it returns nothing. An
 * empty result means either the end of the list or a failed build, and only the error slot tells
 * the two apart. The factory must outlive the iterator, because its callback captures the
 * factory's own address.
 */
#include <gtest/gtest.h>

#include "qv/protocol/fiducia/custodi.hpp"

namespace qv::protocol {
namespace {

struct FakeClient {
  NetAddressSettings addresses;
  ElencoDeiNomi current_list;
  bool announces = false;
};

struct FakeError {
  std::string text;
};

using Iter = CustodianClientIter<FakeClient, FakeError>;

struct Factory {
  std::vector<std::string> seen;
  std::optional<std::size_t> fail_at;

  Iter::NewNetClient fn() {
    return [this](NetClientArgs args) -> std::expected<FakeClient, FakeError> {
      EXPECT_TRUE(args.list_signing_keys.empty());
      EXPECT_FALSE(args.static_list_address);
      EXPECT_FALSE(args.registry.firmati());
      EXPECT_EQ(args.registry.base(), builtin_name_list());
      seen.push_back(args.addresses.current);
      // The address was recorded just above, so size() - 1 is the zero-based index of this call:
      // fail_at = 1 fails the second address and leaves it in seen.
      if (fail_at && seen.size() - 1 == *fail_at) return std::unexpected(FakeError{"rete: tls"});
      return FakeClient{args.addresses, args.registry.corrente(), args.announce_list_version};
    };
  }
};

std::vector<FakeClient> run_all(Iter& iter) {
  std::vector<FakeClient> out;
  while (auto client = next_custodian_client(iter)) out.push_back(std::move(*client));
  return out;
}

TEST(CustodianClients, EmptyListEndsAtOnce) {
  Factory factory;
  std::optional<FakeError> error;
  const std::vector<std::string> none;
  Iter iter{none, error, factory.fn()};
  EXPECT_TRUE(run_all(iter).empty());
  EXPECT_FALSE(error);
  EXPECT_TRUE(factory.seen.empty());
}

TEST(CustodianClients, ThreeAddressesInOrder) {
  Factory factory;
  std::optional<FakeError> error;
  const std::vector<std::string> addresses = {"https://uno.invalid/", "https://due.invalid//", "https://tre.invalid/a/b"};
  Iter iter{addresses, error, factory.fn()};
  const auto clients = run_all(iter);
  EXPECT_FALSE(error);
  ASSERT_EQ(clients.size(), 3u);
  // A client gets just its own address, as the sole list element and as the current one, not the
  // whole list of three.
  EXPECT_EQ(clients[0].addresses, (NetAddressSettings{{"https://uno.invalid"}, "https://uno.invalid"}));
  EXPECT_EQ(clients[1].addresses.current, "https://due.invalid");
  EXPECT_EQ(clients[2].addresses.current, "https://tre.invalid/a/b");
  for (const auto& c : clients) {
    EXPECT_FALSE(c.announces);
    EXPECT_EQ(c.current_list, builtin_name_list());
  }
  EXPECT_FALSE(next_custodian_client(iter));
}

TEST(CustodianClients, FailureStopsAtThatAddress) {
  Factory factory;
  factory.fail_at = 1;
  // An old error sits in the slot at the start, to show that the new failure replaces it.
  std::optional<FakeError> error = FakeError{"vecchio"};
  const std::vector<std::string> addresses = {"a", "b", "c"};
  Iter iter{addresses, error, factory.fn()};
  auto first = next_custodian_client(iter);
  ASSERT_TRUE(first);
  EXPECT_FALSE(next_custodian_client(iter));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "rete: tls");
  // Asking again after a failure must neither retry "b" nor go on to "c"; the recorded calls below
  // confirm both.
  EXPECT_FALSE(next_custodian_client(iter));
  EXPECT_EQ(factory.seen, (std::vector<std::string>{"a", "b"}));
}

// Slashes go only from the very end, however many there are. A space after the slash shields it,
// so that address stays unchanged.
TEST(CustodianClients, Trimming) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://x.invalid//", "https://x.invalid"},
      {"https://x.invalid/ ", "https://x.invalid/ "},
      {"https://x.invalid/a/b/", "https://x.invalid/a/b"},
      {"///", ""},
      {"", ""},
      {"https://x.invalid/\xc3\xa8", "https://x.invalid/\xc3\xa8"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_custodian_address(c.in), c.out) << c.in;

  Factory factory;
  std::optional<FakeError> error;
  const std::vector<std::string> slashes = {"///"};
  // An address that trims to nothing is not skipped: it still yields a client, with an empty
  // address.
  Iter iter{slashes, error, factory.fn()};
  auto client = next_custodian_client(iter);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->addresses, (NetAddressSettings{{""}, ""}));
}

}  // namespace
}  // namespace qv::protocol
