/*
 * Builds archives in memory, imports them into a real store and judges the result by the returned
 * counts, the error and a text dump of the tables. Well-formed archives go through the export
 * writer; the malformed ones are assembled by hand, cut short or altered by one bit. Most tests
 * import a first archive and then a second over it, so what the first left in the store is the
 * baseline for the next step. The dump taken between the two shows whether a repeated or refused
 * import changed a row.
 */
#include "qv/export/importo.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "importo/importo_di_prova.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using client::Codice;
using Kind = ImportScope::Kind;

// The identity leads, then one contact and two messages with distinct uids, so a first import
// counts one contact and two messages. Tests that state an end count or pick a frame by index
// depend on there being exactly four frames here.
std::vector<Frame> base_frames() {
  return {Frame(own_identity()), Frame(contact(1)), Frame(message(1, "ciao", "u1")),
          Frame(message(1, "come va", "u2", true))};
}

// Assembled by hand so that the end frame can state a count that disagrees with the frames before
// it. The end frame does not count itself: for the four base frames the tests pass 3 and 5, and
// both are refused as cut short.
Bytes with_end_count(std::vector<Frame> frames, std::uint64_t count) {
  Intestazione h = sealed_header(Scopo::Backup, 2);
  frames.push_back(Frame(End{count, ""}));
  return assemble(h, quick_key(h), frames);
}

Bytes clear_compliance() {
  auto writer = ExportWriter::create_clear(Scopo::Compliance, 1, 1'700'000'000'000);
  EXPECT_TRUE(writer->export_write_frame(Frame(PublicIdentity{kOwn, "anna"})));
  return *std::move(*writer).finish();
}

// Flips the lowest bit of the last byte of one place and leaves the length unchanged, so the
// archive is altered but not cut. The index is that of frame_places: index 3 is the one the
// import's error reports as frame 2.
Bytes bit_flipped_in_frame(std::size_t frame) {
  Bytes archive = archive_of(base_frames());
  const auto places = frame_places(archive);
  archive[places[frame].end - 1] ^= 1;
  return archive;
}

// The salt is written as hex digits, two to a byte, so 30 digits make a salt of 15 bytes. The
// header is that of a sealed archive although no key is given to assemble.
Bytes with_salt_digits(std::size_t digits) {
  Intestazione h = sealed_header(Scopo::Backup, 2);
  h.salt = std::string(digits, 'a');
  return assemble(h, std::nullopt, {Frame(End{0, ""})});
}

TEST_F(ImportTest, ImportsTheFramesAndAgainAddsNothing) {
  const Bytes archive = archive_of(base_frames());
  // The identity frame appears in neither count: it names the account and is not a row to add.
  EXPECT_EQ(must_import(archive), (RiepilogoImport{.contatti = 1, .messaggi = 2}));
  auto c = store::get_contact(s(), parsed(1));
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->username, "utente1");
  EXPECT_EQ((*c)->identity, identity_of(7));
  const std::string after_first = dump();
  // The store now knows the contact and both messages: a second import of the same archive,
  // in any scope, leaves every row as it was.
  for (Kind scope : {Kind::SiblingHistory, Kind::Merge, Kind::MergeWithProfile}) {
    // The summary counts what was added, not what was read, so a repeat compares equal to an empty
    // one even though the archive still carries three rows.
    EXPECT_EQ(must_import(archive, scope), RiepilogoImport{});
    EXPECT_EQ(dump(), after_first);
  }
}

TEST_F(ImportTest, AMessageRepeatedInOneArchiveIsStoredOnce) {
  auto frames = base_frames();
  frames.push_back(Frame(message(1, "ciao", "u1")));
  // Without a uid nothing tells two messages apart: both stay.
  frames.push_back(Frame(message(1, "senza", "")));
  // The fixed time, the peer and the body are the same as in the frame before, so the empty uid is
  // all that keeps these two from being taken for one message.
  frames.push_back(Frame(message(1, "senza", "")));
  // Two from the base frames, none for the repeated u1 and two without a uid make four.
  EXPECT_EQ(must_import(archive_of(frames)).messaggi, 4u);
}

// Body and uid are left empty, so only the time and the system text can tell one such row from
// another.
Message system_row(std::uint64_t at_ms, std::string_view sistema) {
  Message m = message(1, "", "");
  m.at_ms = at_ms;
  m.sistema = std::string(sistema);
  return m;
}

TEST_F(ImportTest, SystemRowsImportedAgainAddNothing) {
  constexpr std::string_view kRinomina = R"({"kind":"nome_cambiato","da":"Bru","a":"Bruno"})";
  auto frames = base_frames();
  frames.push_back(Frame(system_row(5'000, kRinomina)));
  frames.push_back(Frame(system_row(6'000, kRinomina)));
  // An archive's own repeat is not told apart from a second row at the same moment.
  frames.push_back(Frame(system_row(7'000, R"({"kind":"messaggio_non_aperto"})")));
  frames.push_back(Frame(system_row(7'000, R"({"kind":"messaggio_non_aperto"})")));
  // Two base messages, two renames at different times and both rows at 7'000 make six.
  EXPECT_EQ(must_import(archive_of(frames)).messaggi, 6u);
  const std::string after_first = dump();
  for (Kind scope : {Kind::SiblingHistory, Kind::Merge, Kind::MergeWithProfile}) {
    // Rows without a uid are recognised here by what the store already holds: even the pair at
    // 7'000, kept twice on the first import, does not grow to four.
    EXPECT_EQ(must_import(archive_of(frames), scope), RiepilogoImport{});
    EXPECT_EQ(dump(), after_first);
  }
  // A row that differs in its time or in what it says is new.
  const std::vector<Frame> nuove{Frame(own_identity()), Frame(system_row(5'001, kRinomina)),
                                 Frame(system_row(5'000, R"({"kind":"nome_cambiato","da":"Bru","a":"Brunone"})"))};
  EXPECT_EQ(must_import(archive_of(nuove)).messaggi, 2u);
}

// One refused archive with the error it must give. An empty text means that only the code is
// compared. The passphrase is a view, so it has to refer to a string that outlives the case.
struct Rifiuto {
  std::string what;
  Bytes archive;
  std::optional<std::string_view> passphrase;
  Codice code;
  std::string text;
};

TEST_F(ImportTest, RefusalsLeaveTheStoreAsItWas) {
  // The store starts with rows of its own, so a refusal that removed or changed something would
  // show in the dump as well as one that added something.
  must_import(archive_of(base_frames()));
  const std::string before = dump();
  // Contact 2 and its message are not in the store. When this archive is cut near its end, its
  // earlier frames are whole and readable, so anything written from them before the refusal would
  // show.
  const Bytes good = archive_of({Frame(own_identity()), Frame(contact(2)), Frame(message(2, "x", "u9"))});
  const auto places = frame_places(good);
  // A public identity does not stand in for the identity an import needs, so this archive is
  // refused although it names the right account.
  std::vector<Frame> no_identity{Frame(contact(3)), Frame(PublicIdentity{kOwn, "anna"})};
  std::vector<Frame> bad_peer{Frame(own_identity()), Frame(contact(4)), Frame(message(4, "x", "u3"))};
  // The contact in front of this message is valid and new, so the failure comes after a frame that
  // could already have been written.
  std::get<Message>(bad_peer[2]).peer = "non un indirizzo";
  const std::vector<Rifiuto> cases{
      {"empty", {}, kPassphrase, Codice::backup_non_e_un_artefatto, "il file scelto non e un archivio di Morvane"},
      {"five bytes of the magic", Bytes(kMagia.begin(), kMagia.begin() + 5), kPassphrase, Codice::archivio_troncato,
       "questo archivio e arrivato a meta"},
      {"the magic alone", Bytes(kMagia.begin(), kMagia.end()), kPassphrase, Codice::archivio_troncato,
       "questo archivio e arrivato a meta"},
      {"cut inside the last frame", Bytes(good.begin(), good.begin() + places.back().end - 1), kPassphrase,
       Codice::archivio_troncato, "questo archivio e arrivato a meta"},
      {"no end frame", Bytes(good.begin(), good.begin() + places.back().start), kPassphrase, Codice::archivio_troncato,
       "questo archivio e arrivato a meta"},
      {"wrong passphrase", good, "un'altra", Codice::backup_passphrase_non_apre,
       "la passphrase non apre questo archivio"},
      {"no passphrase", good, std::nullopt, Codice::backup,
       "errore di backup: l'artefatto e cifrato: serve la passphrase"},
      {"a later frame altered", bit_flipped_in_frame(3), kPassphrase, Codice::backup,
       "errore di backup: il frame 2 non si apre: l'archivio e alterato"},
      {"salt of 15 bytes", with_salt_digits(30), kPassphrase, Codice::backup_passphrase_non_apre,
       "la passphrase non apre questo archivio"},
      {"frame count one short", with_end_count(base_frames(), 3), kPassphrase, Codice::archivio_troncato,
       "questo archivio e arrivato a meta"},
      {"frame count one over", with_end_count(base_frames(), 5), kPassphrase, Codice::archivio_troncato,
       "questo archivio e arrivato a meta"},
      {"another account", archive_of({Frame(contact(5)), Frame(own_identity(address(9)))}), kPassphrase,
       Codice::cronologia_di_un_altro_account, "è arrivata una cronologia da un account che non è il tuo: scartata"},
      {"no identity", archive_of(no_identity), kPassphrase, Codice::backup,
       "errore di backup: l'artefatto non contiene una identita: non e ripristinabile"},
      {"clear compliance with a passphrase", clear_compliance(), kPassphrase, Codice::backup,
       "errore di backup: l'artefatto non e cifrato: la passphrase non serve"},
      {"clear compliance", clear_compliance(), std::nullopt, Codice::backup_senza_le_chiavi,
       "questo archivio ha scopo «conformita»: conserva la cronologia e non le chiavi private"},
      {"a peer that is no address", archive_of(bad_peer), kPassphrase, Codice::backup, ""},
  };
  for (const auto& c : cases) {
    auto got = import(c.archive, Kind::SiblingHistory, c.passphrase);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().codice(), c.code) << c.what << ": " << client::error_text(got.error());
    if (!c.text.empty()) {
      EXPECT_EQ(client::error_text(got.error()), c.text) << c.what;
    }
    // All cases share one store, and this check also keeps them independent: each starts from the
    // same content as the first.
    EXPECT_EQ(dump(), before) << c.what;
  }
}

TEST_F(ImportTest, TheFileFormImportsTheSameAndAMissingFileBeginsNothing) {
  const auto path = folder_.path / "archivio.qvx";
  const Bytes archive = archive_of(base_frames());
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before the import opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                              static_cast<std::streamsize>(archive.size()));
  RichiestaDiImporto r;
  r.passphrase = kPassphrase;
  r.scope = {Kind::SiblingHistory, kOwn};
  r.derive = derive_quickly;
  auto got = import_artefact_from_file(s(), path, r);
  ASSERT_TRUE(got) << client::error_text(got.error());
  EXPECT_EQ(got->messaggi, 2u);
  auto missing = import_artefact_from_file(s(), folder_.path / "nessuno.qvx", r);
  ASSERT_FALSE(missing);
  EXPECT_EQ(client::error_text(missing.error()), "errore di backup: No such file or directory");
  // SQLite leaves autocommit mode while a transaction is open, so this shows that the failed
  // opening left none behind.
  EXPECT_TRUE(s().connection().autocommit());
}

TEST_F(ImportTest, AStoredCheckpointIsKeptAndAnUnreadableRootNeverWritten) {
  const std::string root_a(64, 'a');
  const std::string root_b(64, 'b');
  auto with_checkpoint = [&](std::uint64_t size, const std::string& root) {
    return archive_of({Frame(own_identity()), Frame(KtCheckpoint{size, root})});
  };
  // A root that cannot be read does not fail the import: must_import expects success, and the
  // checkpoint is simply not stored.
  must_import(with_checkpoint(10, "zz"));
  EXPECT_EQ(*store::kt_checkpoint_get(s()), std::nullopt);
  must_import(with_checkpoint(10, root_a));
  for (Kind scope : {Kind::SiblingHistory, Kind::Merge}) {
    // The archive offers a smaller size, 5 against the stored 10, and another root; neither value
    // may replace the stored pair.
    must_import(with_checkpoint(5, root_b), scope);
    EXPECT_EQ(*store::kt_checkpoint_get(s()), (store::KtCheckpoint{10, root_a}));
  }
}

TEST_F(ImportTest, AttachmentFramesWithoutATargetAreCountedAndPassedOver) {
  auto frames = base_frames();
  // The fixture passes no attachment target unless asked. These frames still have to enter the
  // frame count, or the end frame would not match and the archive would be refused as cut short.
  frames.push_back(Frame(Media{"m1", 0, Bytes(10, 1)}));
  frames.push_back(Frame(MediaChiuso{"m1", 10, std::string(64, '0')}));
  EXPECT_EQ(must_import(archive_of(frames)).messaggi, 2u);
}

}  // namespace
}  // namespace qv::esportazione
