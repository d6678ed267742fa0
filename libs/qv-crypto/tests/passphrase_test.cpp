#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/passphrase.hpp"

namespace qv::crypto {
namespace {

// Debian's argon2 tool with the same parameters: Argon2id, version 0x13, 64 MiB, 3 passes,
// 4 lanes, 32 bytes. It takes the salt as an argument and the passphrase on standard input.
std::string argon2_tool(const std::string& passphrase, const std::string& salt) {
  std::string command = "printf '%s' '" + passphrase + "' | argon2 '" + salt + "' -id -v 13 -k 65536 -t 3 -p 4 -l 32 -r";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 256> buffer{};
  std::string out;
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) out += buffer.data();
  EXPECT_EQ(pclose(pipe), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(PassphraseKey, MatchesDebianArgon2) {
  struct Case {
    std::string passphrase;
    std::string salt;
  };
  const Case cases[] = {
      {"correct horse battery staple", "sale-di-sedici-b"},
      {"città più", "un sale ben piu lungo di sedici byte"},
  };
  for (const auto& c : cases) {
    auto key = passphrase_key(to_bytes(c.passphrase), to_bytes(c.salt));
    ASSERT_TRUE(key) << c.passphrase;
    EXPECT_EQ(to_hex(key->expose()), argon2_tool(c.passphrase, c.salt)) << c.passphrase;
  }
}

TEST(PassphraseKey, SaltOfSixteenBytesAtLeast) {
  auto short_salt = passphrase_key(to_bytes("x"), Bytes(15, 1));
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error(), CryptoError::invalid_length(16, 15));
  // An empty passphrase is still a passphrase.
  auto empty = passphrase_key({}, Bytes(16, 1));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty == *passphrase_key(to_bytes("a"), Bytes(16, 1)));
}

}  // namespace
}  // namespace qv::crypto
