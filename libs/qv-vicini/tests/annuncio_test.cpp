// The announcement a device leaves for the devices beside it opens only under the key that
// sealed it, and only whole; its file is read only when it is a regular file no longer than an
// announcement can be.
#include "qv/vicini/annuncio.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "qv/test/temporary_folder.hpp"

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

// Anyone who can write in the shared folder may leave there what they like under an
// announcement's name: none of it may be read whole, block the carrier or lead it elsewhere.
TEST(Annuncio, OnlyARegularFileOfAnAnnouncementsSizeIsRead) {
  test::TemporaryFolder cartella;
  const auto scrivi = [&](const std::string& nome, ByteView bytes) {
    std::ofstream(cartella.path / nome, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const Annuncio annuncio{"indirizzo", Uuid::random(), 4242, 99};
  const Bytes sealed = seal_announcement(annuncio, key(1), system_random());
  scrivi("giusto.annuncio", sealed);
  scrivi("al_limite.annuncio", Bytes(1'024, 7));
  scrivi("oltre.annuncio", Bytes(1'025, 7));
  // A gigabyte that takes no disk: a reader that reads it whole holds it all in memory.
  const int enorme = ::open((cartella.path / "enorme.annuncio").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(enorme, 0);
  ASSERT_EQ(::ftruncate(enorme, off_t{1} << 30), 0);
  ::close(enorme);
  // Opened for reading as a file is, a FIFO with no writer blocks its reader for good.
  ASSERT_EQ(::mkfifo((cartella.path / "fifo.annuncio").c_str(), 0600), 0);
  std::filesystem::create_symlink(cartella.path / "giusto.annuncio", cartella.path / "link.annuncio");
  std::filesystem::create_directory(cartella.path / "cartella.annuncio");

  auto tenuta = store::CartellaSenzaLink::open(cartella.path);
  ASSERT_TRUE(tenuta);
  const auto letto = read_announcement_file(*tenuta, "giusto.annuncio");
  ASSERT_TRUE(letto);
  EXPECT_EQ(open_announcement(*letto, key(1)), annuncio);
  EXPECT_EQ(read_announcement_file(*tenuta, "al_limite.annuncio"), Bytes(1'024, 7));
  for (const char* nome : {"oltre.annuncio", "enorme.annuncio", "fifo.annuncio", "link.annuncio", "cartella.annuncio",
                           "assente.annuncio"}) {
    SCOPED_TRACE(nome);
    EXPECT_FALSE(read_announcement_file(*tenuta, nome));
  }
}

}  // namespace
}  // namespace qv::vicini
