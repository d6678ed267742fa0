#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/test/vectors.hpp"

namespace qv::store {
namespace {

namespace fs = std::filesystem;

class CartellaSenzaLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dentro());
    std::ofstream(fuori(), std::ios::binary) << kFuori;
  }
  fs::path dentro() const { return folder_.path / "dentro"; }
  fs::path fuori() const { return folder_.path / "fuori.txt"; }
  CartellaSenzaLink cartella() const { return std::move(*CartellaSenzaLink::open(dentro())); }

  static constexpr std::string_view kFuori = "di chi usa il computer\n";
  qv::test::TemporaryFolder folder_;
};

// A name read back from one of our own files names an entry of the folder only when it is one
// path component.
TEST(CartellaSenzaLinkNomi, AnEntryNameIsOneComponent) {
  struct Caso {
    std::string_view nome;
    bool voce;
  };
  const std::vector<Caso> casi{{"aperto.pdf", true},      {".nascosto", true},      {"..doppio", true},
                               {"", false},                {".", false},              {"..", false},
                               {"../../x", false},         {"sotto/file", false},     {"/assoluto", false},
                               {std::string_view("a\0b", 3), false}};
  for (const auto& caso : casi) EXPECT_EQ(CartellaSenzaLink::is_entry_name(caso.nome), caso.voce) << caso.nome;
}

// Appending never goes through a link: a link of either kind there is replaced by a real file of
// this name alone, and a file is appended to as it is.
TEST_F(CartellaSenzaLinkTest, AppendReplacesALinkByARealFile) {
  for (const bool fisso : {false, true}) {
    SCOPED_TRACE(fisso ? "a hard link" : "a symbolic link");
    const auto registro = dentro() / "registro.txt";
    fs::remove(registro);
    fisso ? fs::create_hard_link(fuori(), registro) : fs::create_symlink(fuori(), registro);
    auto c = cartella();
    ASSERT_FALSE(c.append("registro.txt", "prima\n"));
    ASSERT_FALSE(c.append_synced("registro.txt", "seconda\n"));
    EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
    EXPECT_FALSE(fs::is_symlink(registro));
    EXPECT_EQ(fs::hard_link_count(registro), 1u);
    EXPECT_EQ(qv::test::read_text(registro), "prima\nseconda\n");
  }
  EXPECT_TRUE(cartella().append("../fuori.txt", "x"));
  EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
}

// A new file is made only where nothing stands, whatever stands there staying as it is, and the
// file and its folder are the user's alone.
TEST_F(CartellaSenzaLinkTest, ACreatedFileIsNewAndTheUsersAlone) {
  fs::create_symlink(fuori(), dentro() / "collegamento");
  fs::create_symlink(folder_.path / "non-c-e", dentro() / "a-niente");
  std::ofstream(dentro() / "esistente", std::ios::binary) << "prima";
  fs::permissions(dentro(), fs::perms::all);
  auto c = cartella();
  ASSERT_FALSE(c.create_file("chiave", "segreto"));
  EXPECT_EQ(qv::test::read_text(dentro() / "chiave"), "segreto");
  EXPECT_EQ(fs::status(dentro() / "chiave").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (std::string_view nome : {"chiave", "collegamento", "a-niente", "esistente"})
    EXPECT_EQ(c.create_file(nome, "altro"), std::errc::file_exists) << nome;
  EXPECT_EQ(c.create_file("../fuori.txt", "x"), std::errc::invalid_argument);
  EXPECT_EQ(qv::test::read_text(dentro() / "esistente"), "prima");
  EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
  EXPECT_FALSE(fs::exists(folder_.path / "non-c-e"));
  ASSERT_FALSE(c.restrict_to_owner());
  EXPECT_EQ(fs::status(dentro()).permissions(), fs::perms::owner_all);
}

// A whole read takes a regular file within its limit; whatever else stands at the name is refused
// in words that say what, and a FIFO is not waited on.
TEST_F(CartellaSenzaLinkTest, AWholeReadTakesOnlyARegularFileWithinItsLimit) {
  std::ofstream(dentro() / "giusto", std::ios::binary) << "12345";
  std::ofstream(dentro() / "grande", std::ios::binary) << "123456";
  fs::create_symlink(fuori(), dentro() / "collegamento");
  fs::create_symlink(folder_.path / "non-c-e", dentro() / "a-niente");
  fs::create_hard_link(fuori(), dentro() / "fisso");
  ASSERT_EQ(::mkfifo((dentro() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dentro() / "cartella");
  struct Caso {
    std::string_view nome;
    std::string atteso;  // the bytes, "(nessuno)" or the refusal
  };
  const std::vector<Caso> casi{
      {"giusto", "12345"},
      {"manca", "(nessuno)"},
      {"grande", "grande: piu' di 5 byte, non e' un file nostro"},
      {"collegamento", "collegamento: al suo posto c'e' un collegamento, che non si segue"},
      {"a-niente", "a-niente: al suo posto c'e' un collegamento, che non si segue"},
      {"fisso", "fisso: al suo posto c'e' un collegamento, che non si segue"},
      {"fifo", "fifo: al suo posto c'e' qualcosa che non e' un file"},
      {"cartella", "cartella: al suo posto c'e' qualcosa che non e' un file"},
      {"../fuori.txt", "../fuori.txt: non e' il nome di un file"},
  };
  auto c = cartella();
  for (const auto& caso : casi) {
    const auto letto = c.read_whole(caso.nome, 5);
    EXPECT_EQ(letto ? letto->value_or("(nessuno)") : letto.error(), caso.atteso) << caso.nome;
  }
  EXPECT_EQ(c.read_file("fisso", 64), std::nullopt);
  EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
}

// What an atomic write leaves behind when its run is killed between its steps is recognised by
// its name alone and removed; every other entry stays.
TEST_F(CartellaSenzaLinkTest, TheSiblingsOfAnAtomicWriteAreRemovedAndNothingElse) {
  auto c = cartella();
  ASSERT_FALSE(c.write_file_atomically("rapporto.json", "{}"));
  const std::vector<std::string> restano{"rapporto.json", ".rapporto.json.tmp", "rapporto.json.0123456789abcdef0123456789abcdef.tmp",
                                         ".rapporto.json.0123456789ABCDEF0123456789ABCDEF.tmp", ".x.0123.tmp"};
  const std::vector<std::string> vanno{".rapporto.json.0123456789abcdef0123456789abcdef.tmp", ".a.ffffffffffffffffffffffffffffffff.tmp"};
  for (const auto& nome : restano) std::ofstream(dentro() / nome) << "resta";
  for (const auto& nome : vanno) std::ofstream(dentro() / nome) << "va";
  fs::create_symlink(fuori(), dentro() / ".b.00000000000000000000000000000000.tmp");
  for (const auto& nome : vanno) EXPECT_TRUE(CartellaSenzaLink::is_temporary_name(nome)) << nome;
  c.remove_temporaries();
  for (const auto& nome : restano) EXPECT_TRUE(fs::exists(dentro() / nome)) << nome;
  for (const auto& nome : vanno) EXPECT_FALSE(fs::exists(dentro() / nome)) << nome;
  EXPECT_FALSE(fs::is_symlink(dentro() / ".b.00000000000000000000000000000000.tmp"));
  EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
}

// A rename stays inside the folder and replaces a link at its destination as a link.
TEST_F(CartellaSenzaLinkTest, ARenameReplacesALinkAtItsDestination) {
  auto c = cartella();
  ASSERT_FALSE(c.append("registro.txt", "righe\n"));
  fs::create_symlink(fuori(), dentro() / "registro.vecchio.txt");
  ASSERT_FALSE(c.rename("registro.txt", "registro.vecchio.txt"));
  EXPECT_FALSE(fs::is_symlink(dentro() / "registro.vecchio.txt"));
  EXPECT_EQ(qv::test::read_text(dentro() / "registro.vecchio.txt"), "righe\n");
  EXPECT_EQ(qv::test::read_text(fuori()), kFuori);
  EXPECT_TRUE(c.rename("registro.vecchio.txt", "../x"));
}

}  // namespace
}  // namespace qv::store
