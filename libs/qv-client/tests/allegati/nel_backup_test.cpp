/*
 * Drives the import of backup attachments against a real temporary folder: an attachment is named,
 * its ciphertext arrives in pieces, it is closed with a size and a digest, and the import then
 * ends in a commit or an abandon. The evidence is mostly the folder listing after a stage, which
 * shows whether the media files and the import's journal are there or gone. The last two tests
 * instead plant a journal beforehand and open a client, to see what the opening cleans up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "../prova_client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client {
namespace {

namespace fs = std::filesystem;

struct Allegato {
  protocol::AttachmentRef ref;
  Bytes cifrato;
};

// The plaintext is fixed by its size: byte i is i * 7 cut to eight bits, so byte 36 is 252 and
// byte 37 wraps to 3.
Allegato sealed(std::string id, std::size_t size) {
  Bytes chiaro(size);
  for (std::size_t i = 0; i < size; ++i) chiaro[i] = static_cast<std::uint8_t>(i * 7);
  auto s = protocol::seal_attachment(chiaro, "foto.jpg", "image/jpeg", id, std::nullopt);
  EXPECT_TRUE(s);
  return {s->reference, s->ciphertext};
}

std::string digest_of(ByteView b) { return to_hex(crypto::sha256(b)); }

// Half-open range: part(b, 4096, 6000) is 1904 bytes. Nothing checks that from <= to <= b.size(),
// and the view borrows from b, which must outlive it.
ByteView part(const Bytes& b, std::size_t from, std::size_t to) { return ByteView(b).subspan(from, to - from); }

// Directory iteration has no promised order, so the names are sorted to make lists comparable. Dot
// files are listed too, which is how a leftover partial file would show up.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Success becomes the empty string, so comparing with "" prints the error's text when a step
// fails.
std::string text_of(const std::expected<void, ClientError>& r) { return r ? "" : error_text(r.error()); }
// Only an error gives text here: a result holding false is still a success and yields "".
std::string text_of(const std::expected<bool, ClientError>& r) { return r ? "" : error_text(r.error()); }

class NelBackup : public ::testing::Test {
 protected:
  // Members are built in declaration order, folder, then media, then allegati, and each needs the
  // one before it. Destruction runs backwards, so the folder goes last.
  NelBackup() : media(media_store_new(folder.path / "media")), allegati(media) {}

  const fs::path& cartella() const { return *media.cartella; }

  qv::test::TemporaryFolder folder;
  MediaStore media;
  AllegatiNelBackup allegati;
};

TEST_F(NelBackup, PiecesInOrderEnterTheFileAsItsCiphertext) {
  const auto a = sealed("a1", 6000);
  // Without more than 4096 bytes the split below would leave no second piece, and the order of
  // pieces would go untested.
  ASSERT_GT(a.cifrato.size(), 4096u);
  allegati.name_backup_attachment(a.ref);
  ASSERT_EQ(text_of(allegati.write_backup_piece("a1", 0, part(a.cifrato, 0, 4096))), "");
  // The second offset equals the bytes already written, 4096; a piece continues exactly where the
  // last one stopped.
  ASSERT_EQ(text_of(allegati.write_backup_piece("a1", 4096, part(a.cifrato, 4096, a.cifrato.size()))), "");
  auto entered = allegati.close_backup_attachment("a1", a.cifrato.size(), digest_of(a.cifrato));
  ASSERT_TRUE(entered) << text_of(entered);
  // Two answers in one result: the outer one says the close was accepted, the inner one that the
  // file was put in place.
  EXPECT_TRUE(*entered);
  std::ifstream in(cartella() / "a1", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), a.cifrato);
  // Until the store commits, the journal names what entered.
  EXPECT_EQ(folder_names(cartella()), (std::vector<std::string>{std::string(kDiarioDelBackup), "a1"}));
  // The count covers attachments that entered, here one. The commit then removes the journal and
  // leaves the media file.
  EXPECT_EQ(*allegati.end_backup_attachments(), 1u);
  allegati.commit_backup_attachments();
  EXPECT_EQ(folder_names(cartella()), std::vector<std::string>{"a1"});
}

// One refused sequence: steps returns the text of the error it ends in, detail is the part of that
// text after the common prefix, and what labels a failure.
struct RifiutoDelBackup {
  std::string what;
  std::function<std::string(AllegatiNelBackup&, const Allegato&)> steps;
  std::string detail;
};

TEST_F(NelBackup, RefusalsLeaveNoFileBehind) {
  const auto a = sealed("a1", 6000);
  const std::string right = digest_of(a.cifrato);
  // Leaves "a1" open with 4096 bytes written, so the refusal under test comes from the call that
  // follows.
  auto first = [&](AllegatiNelBackup& x, const Allegato& y) { return text_of(x.write_backup_piece("a1", 0, part(y.cifrato, 0, 4096))); };
  // Each case breaks one rule of the sequence. Offset 4000 after 4096 written bytes overlaps, so
  // it is out of line. "b2" is named by nobody either, yet the expected text is about the
  // attachment still open: that check comes first.
  const std::vector<RifiutoDelBackup> cases{
      {"out of line", [&](auto& x, const auto& y) { first(x, y); return text_of(x.write_backup_piece("a1", 4000, part(y.cifrato, 4000, 5000))); },
       "i pezzi non sono in fila"},
      {"another begins", [&](auto& x, const auto& y) { first(x, y); return text_of(x.write_backup_piece("b2", 0, part(y.cifrato, 0, 10))); },
       "un allegato comincia prima che il precedente sia chiuso"},
      {"not from the start", [&](auto& x, const auto& y) { return text_of(x.write_backup_piece("a1", 10, part(y.cifrato, 0, 10))); },
       "non comincia dall'inizio"},
      {"named by nobody", [&](auto& x, const auto& y) { return text_of(x.write_backup_piece("zz", 0, part(y.cifrato, 0, 10))); },
       "nessun messaggio lo nomina"},
      {"closed unopened", [&](auto& x, const auto&) { return text_of(x.close_backup_attachment("a1", 1, right)); },
       "chiuso senza essere cominciato"},
      {"closed another", [&](auto& x, const auto& y) { first(x, y); return text_of(x.close_backup_attachment("b2", 4096, right)); },
       "chiuso un allegato diverso da quello aperto"},
      {"digest in upper case", [&](auto& x, const auto& y) {
         // The whole ciphertext goes in, so the size agrees and only the letter case of the digest
         // can cause the refusal. value() throws if the write itself fails.
         x.write_backup_piece("a1", 0, y.cifrato).value();
         std::string upper = right;
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return text_of(x.close_backup_attachment("a1", y.cifrato.size(), upper)); },
       "taglia o impronta non tornano"},
      {"size short", [&](auto& x, const auto& y) { first(x, y); return text_of(x.close_backup_attachment("a1", y.cifrato.size(), right)); },
       "taglia o impronta non tornano"},
      {"ends inside", [&](auto& x, const auto& y) {
         first(x, y);
         auto end = x.end_backup_attachments();
         // An unexpected success gives an empty string, which fails the comparison instead of
         // reading an error that is not there.
         return end ? std::string() : error_text(end.error()); },
       "l'archivio finisce a meta di un allegato"},
  };
  for (const auto& c : cases) {
    // A new importer for each case keeps an attachment left open from reaching the next one. The
    // media folder is shared, so every case has to leave it empty.
    AllegatiNelBackup x(media);
    x.name_backup_attachment(a.ref);
    EXPECT_EQ(c.steps(x, a), "errore di backup: allegato nel backup: " + c.detail) << c.what;
    // Several cases stop with an attachment half written; the abandon is what clears it before the
    // folder is checked.
    x.abandon_backup_attachments();
    EXPECT_TRUE(folder_names(cartella()).empty()) << c.what;
  }
}

TEST_F(NelBackup, AFileThatDoesNotOpenWithItsKeyStaysOut) {
  auto a = sealed("a1", 3000);
  // The bit is flipped before the digest is computed below, so size and digest both agree and only
  // opening with the key can fail. That is why the close succeeds but answers false.
  a.cifrato[10] ^= 1;
  allegati.name_backup_attachment(a.ref);
  ASSERT_TRUE(allegati.write_backup_piece("a1", 0, a.cifrato));
  auto entered = allegati.close_backup_attachment("a1", a.cifrato.size(), digest_of(a.cifrato));
  ASSERT_TRUE(entered);
  EXPECT_FALSE(*entered);
  // Only the running import's journal, which named the piece it began.
  EXPECT_EQ(folder_names(cartella()), std::vector<std::string>{std::string(kDiarioDelBackup)});
  allegati.abandon_backup_attachments();
  EXPECT_TRUE(folder_names(cartella()).empty());
}

TEST_F(NelBackup, AnAbandonTakesWhatEnteredAndKeepsWhatWasThere) {
  const auto there = sealed("gia", 2000);
  const auto fresh = sealed("nuovo", 2000);
  // Placed before the import starts, so "gia" is already there when the backup brings the same id.
  ASSERT_TRUE(write_media_file_atomic(media, "gia", there.cifrato));
  for (const auto* a : {&there, &fresh}) {
    allegati.name_backup_attachment(a->ref);
    ASSERT_TRUE(allegati.write_backup_piece(a->ref.id, 0, a->cifrato));
    ASSERT_TRUE(allegati.close_backup_attachment(a->ref.id, a->cifrato.size(), digest_of(a->cifrato)));
  }
  // Both closes succeed, but only the id that was new is listed, and the abandon removes just what
  // is in that list.
  EXPECT_EQ(allegati.entrati(), std::vector<std::string>{"nuovo"});
  allegati.abandon_backup_attachments();
  EXPECT_EQ(folder_names(cartella()), std::vector<std::string>{"gia"});
}

// A process killed between putting files in place and the store's commit leaves the journal:
// the next open takes away what the store does not name, and the piece it was writing.
TEST(DiarioDelBackup, TheNextOpenTakesWhatACutImportLeft) {
  qv::test::TemporaryFolder dati;
  const fs::path cartella = dati.path / "media";
  fs::create_directories(cartella);
  for (const char* nome : {"lasciato", "estraneo", ".mezzo.00.parziale"}) std::ofstream(cartella / nome) << "x";
  // One name per line. The new store names none of the three files, so "estraneo" survives only
  // because the journal does not list it.
  std::ofstream(cartella / std::string(kDiarioDelBackup)) << "lasciato\n.mezzo.00.parziale\n";
  {
    // The inner scope closes the client before the folder is read.
    auto client = test::apri(test::config_di_prova(dati.path / "m.db"));
  }
  EXPECT_EQ(folder_names(cartella), std::vector<std::string>{"estraneo"});
}

// The journal is the media folder's own entry: a link there is neither read back at the next open
// nor appended to by an import, a FIFO is not waited on, an oversized file is not read, and each
// goes as itself; what a link points to stays as it was, the media file it names included.
TEST(DiarioDelBackup, WhatStandsAtItsNameIsNeitherFollowedNorWaitedOn) {
  enum class Piantato { collegamento, fifo, troppo_grande };
  for (const auto piantato : {Piantato::collegamento, Piantato::fifo, Piantato::troppo_grande}) {
    SCOPED_TRACE(static_cast<int>(piantato));
    qv::test::TemporaryFolder dati;
    const fs::path cartella = dati.path / "media";
    const fs::path diario = cartella / std::string(kDiarioDelBackup);
    const fs::path fuori = dati.path / "lista-di-chi-usa-il-computer.txt";
    fs::create_directories(cartella);
    std::ofstream(cartella / "estraneo") << "x";
    // Used twice, since opening the client takes the first plant away. remove() deletes a link
    // itself, not its target, and does nothing when the name is free.
    const auto plant = [&] {
      fs::remove(diario);
      std::ofstream(fuori) << "estraneo\n";
      if (piantato == Piantato::collegamento) fs::create_symlink(fuori, diario);
      if (piantato == Piantato::fifo) {
        // A fatal assertion inside the lambda leaves only the lambda, not the test.
        ASSERT_EQ(::mkfifo(diario.c_str(), 0600), 0);
      }
      // One byte past the limit, the smallest size that is too large.
      if (piantato == Piantato::troppo_grande) std::ofstream(diario) << std::string(kDiarioDelBackupMassimo + 1, '\n');
    };
    plant();
    { auto client = test::apri(test::config_di_prova(dati.path / "m.db")); }
    // symlink_status looks at the entry itself; a plain exists() would follow a link and answer
    // for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(diario)));
    // The linked list names "estraneo", so following the link would have cost this file.
    EXPECT_EQ(folder_names(cartella), std::vector<std::string>{"estraneo"});

    plant();
    MediaStore media = media_store_new(cartella);
    AllegatiNelBackup allegati(media);
    const auto a = sealed("a1", 100);
    allegati.name_backup_attachment(a.ref);
    // Writing the first piece is what makes the import start its journal, at the name just
    // planted.
    ASSERT_EQ(text_of(allegati.write_backup_piece("a1", 0, a.cifrato)), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(diario)));
    std::ifstream letto(fuori);
    // A journal line appended through the link would show up here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(letto), {}), "estraneo\n");
  }
}

}  // namespace
}  // namespace qv::client
