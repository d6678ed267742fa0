// The announcement a device leaves for the devices beside it opens only under the key that
// sealed it, and only whole.
#include "qv/vicini/annuncio.hpp"

#include <gtest/gtest.h>

namespace qv::vicini {
namespace {

Key32 key(std::uint8_t fill) {
  Key32 k{};
  k.fill(fill);
  return k;
}

TEST(Annuncio, OpensUnderItsKeyAndNothingElseOpens) {
  const Annuncio annuncio{"indirizzo", Uuid::random(), 4242, 99};
  const Bytes sealed = seal_announcement(annuncio, key(1), system_random());
  EXPECT_EQ(open_announcement(sealed, key(1)), annuncio);
  EXPECT_FALSE(open_announcement(sealed, key(2)));

  struct Caso {
    std::string nome;
    Bytes bytes;
  };
  Bytes flipped = sealed;
  flipped[20] ^= 1;
  Bytes long_one = sealed;
  long_one.resize(2'000);
  for (const auto& c : {Caso{"one bit changed", flipped}, Caso{"cut short", Bytes(sealed.begin(), sealed.begin() + 27)},
                        Caso{"empty", {}}, Caso{"too long", long_one}}) {
    SCOPED_TRACE(c.nome);
    EXPECT_FALSE(open_announcement(c.bytes, key(1)));
  }
}

TEST(Annuncio, TwoSealsOfOneAnnouncementDiffer) {
  const Annuncio annuncio{"indirizzo", Uuid::random(), 1, 2};
  EXPECT_NE(seal_announcement(annuncio, key(1), system_random()), seal_announcement(annuncio, key(1), system_random()));
}

}  // namespace
}  // namespace qv::vicini
