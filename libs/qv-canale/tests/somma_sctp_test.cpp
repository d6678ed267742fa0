// The checksum written on the packets that leave: the CRC32c the stack itself would write, for
// every length and alignment, over the packet with its checksum field zero.

#include "somma_sctp.hpp"

#include <gtest/gtest.h>
#include <usrsctp.h>

#include <cstring>
#include <vector>

namespace qv::canale {
namespace {

std::uint32_t field_of(const std::uint8_t* pacchetto) {
  std::uint32_t somma = 0;
  std::memcpy(&somma, pacchetto + 8, 4);
  return somma;
}

TEST(SommaSctp, IsTheStacksOwnForEveryLengthAndAlignment) {
  for (std::size_t lunghezza : {12u, 13u, 15u, 16u, 17u, 23u, 28u, 100u, 1187u, 1200u, 1201u, 65535u}) {
    for (std::size_t scarto : {0u, 1u, 3u, 7u}) {
      std::vector<std::uint8_t> spazio(lunghezza + scarto);
      for (std::size_t i = 0; i < spazio.size(); ++i) spazio[i] = static_cast<std::uint8_t>(i * 131 + lunghezza);
      auto* pacchetto = spazio.data() + scarto;
      std::vector<std::uint8_t> azzerato(pacchetto, pacchetto + lunghezza);
      std::memset(azzerato.data() + 8, 0, 4);
      stamp_checksum({pacchetto, lunghezza});
      EXPECT_EQ(field_of(pacchetto), usrsctp_crc32c(azzerato.data(), azzerato.size()))
          << lunghezza << " bytes at offset " << scarto;
      EXPECT_TRUE(std::equal(pacchetto, pacchetto + 8, azzerato.begin()));
      EXPECT_TRUE(std::equal(pacchetto + 12, pacchetto + lunghezza, azzerato.begin() + 12));
    }
  }
}

TEST(SommaSctp, KnownValueIsStoredLeastSignificantByteFirst) {
  // Twelve zero bytes of header and twenty more: CRC32c of 32 zero bytes is 0x8a9136aa.
  std::vector<std::uint8_t> pacchetto(32, 0);
  stamp_checksum(pacchetto);
  EXPECT_EQ((std::vector<std::uint8_t>(pacchetto.begin() + 8, pacchetto.begin() + 12)),
            (std::vector<std::uint8_t>{0xaa, 0x36, 0x91, 0x8a}));
}

TEST(SommaSctp, ShorterThanAHeaderIsLeftAlone) {
  std::vector<std::uint8_t> corto(11, 0x5a);
  stamp_checksum(corto);
  EXPECT_EQ(corto, std::vector<std::uint8_t>(11, 0x5a));
}

}  // namespace
}  // namespace qv::canale
