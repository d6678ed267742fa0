// Every kind of damage an archive can come with, against one store that already holds a
// history and a file: each is refused with its code, and neither a row nor a file changes.
// The same archive undamaged then imports, so each case had something it could have changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "cbor_di_prova.hpp"
#include "importo/importo_di_prova.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/export/importo_della_cronologia.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using client::Codice;
namespace fs = std::filesystem;

// Gives each test a store with rows and a media folder with one file, so that "nothing changed" is
// measured against something that could be lost or overwritten.
class DamagedArchiveTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    media_.cartella = folder_.path / "media";
    fs::create_directories(*media_.cartella);
    // Written straight into the folder, not through an import, so it is there before any archive
    // is read.
    ASSERT_TRUE(client::write_media_file_atomic(media_, "gia", Bytes(40, 2)));
    must_import(archive_of({Frame(own_identity()), Frame(contact(1)), Frame(message(1, "ciao", "u1"))}));
  }

  // Runs the import with the media folder as its file target. The target is owned here and lent as
  // a plain pointer, so it lives until the import has returned. An empty optional means that no
  // passphrase is offered, which differs from offering a wrong one.
  std::expected<RiepilogoImport, client::ClientError> import_with_files(ByteView archive,
                                                                        std::optional<std::string_view> passphrase) {
    auto target = media_folder_target(media_);
    return import(archive, ImportScope::Kind::SiblingHistory, passphrase, target.get());
  }

  // Maps each name in the folder to its content. A leftover partial file would appear as an extra
  // name and a rewritten one as different bytes, so comparing two of these maps catches both. The
  // folder is taken to be flat.
  std::map<std::string, Bytes> files() const {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::directory_iterator(*media_.cartella)) {
      std::ifstream in(e.path(), std::ios::binary);
      out.emplace(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    return out;
  }

  client::MediaStore media_;
};

// One damaged archive and the refusal expected for it. `text` is matched as a prefix, so an empty
// one accepts whatever the error says and leaves only the code to be checked.
struct Danno {
  std::string what;
  Bytes archive;
  Codice code;
  // The start of the error's text; empty: the code says enough.
  std::string text = {};
  // Rows that leave this out offer the right passphrase, so their refusal comes from the damage
  // and not from the key.
  std::optional<std::string_view> passphrase = kPassphrase;
};

// One of each kind the import reads, and a file the message names.
std::vector<Frame> every_kind(const protocol::SealedAttachment& file) {
  // The id "f2" ties three frames together: the message's reference, the file's bytes and the
  // frame that closes it. The caller must seal the file under that same id.
  Message with_file = message(2, "guarda", "u7");
  with_file.allegato = protocol::json::to_json(file.reference);
  Group group;
  group.id = "g1";
  group.name = "amici";
  group.epoch = 3;
  group.members = "[]";
  GroupMessage in_group;
  in_group.group = "g1";
  in_group.sender = address(2);
  in_group.body = "nel gruppo";
  in_group.at_ms = 1'700'000'000'000;
  in_group.uid = "gu1";
  // The file travels as one piece from offset 0, and the closing frame states the size and SHA-256
  // of the ciphertext, not of the plain content. These must agree for the undamaged archive to
  // import.
  return {Frame(own_identity()),
          Frame(contact(2)),
          Frame(with_file),
          Frame(group),
          Frame(in_group),
          Frame(Media{"f2", 0, file.ciphertext}),
          Frame(MediaChiuso{"f2", file.ciphertext.size(), to_hex(crypto::sha256(file.ciphertext))})};
}

// The archive with `item` sealed as the body frame after the identity, in place of the rest.
Bytes with_raw_item(const Bytes& item) {
  // The item is sealed with the right key at its right place, so the frame opens and the refusal
  // can only come from decoding what is inside.
  const Intestazione h = sealed_header(Scopo::Backup, 2);
  const SecretKey32 key = quick_key(h);
  Bytes out = assemble(h, key, {Frame(own_identity())});
  // Index 1, since the identity took 0. The expected error names this position.
  const Bytes sealed = seal_frame(key, 1, item);
  ByteWriter w;
  // Each sealed frame is preceded by its length as four big-endian bytes; the length covers the
  // sealed bytes and not itself.
  w.bytes(out).u32_be(static_cast<std::uint32_t>(sealed.size())).bytes(sealed);
  const Bytes end = seal_frame(key, 2, encode_frame(Frame(End{1, ""})));
  w.u32_be(static_cast<std::uint32_t>(end.size())).bytes(end);
  return w.finish();
}

// Repeats a head that takes exactly one item and closes with the integer 0, so the result is well
// formed and only its depth can be at fault. For example, two levels of 81 give 81 81 00, an array
// within an array.
Bytes nested(std::size_t levels, std::string_view head_hex) {
  Bytes out;
  const Bytes head = raw(head_hex);
  for (std::size_t i = 0; i < levels; ++i) out.insert(out.end(), head.begin(), head.end());
  out.push_back(0x00);
  return out;
}

// The key is derived from the very header that is written, so altering the version or the scheme
// does not by itself make the key a wrong one.
Bytes sealed_with(Intestazione h, const std::vector<Frame>& frames) { return assemble(h, quick_key(h), frames); }

// Takes the count as given, without comparing it with the frames, so a caller can seal a count
// that is off by one.
Bytes with_frames_of(std::vector<Frame> frames, std::uint64_t count, std::string riempimento = {}) {
  frames.push_back(Frame(End{count, std::move(riempimento)}));
  return sealed_with(sealed_header(Scopo::Backup, 2), frames);
}

Bytes cut_at(const Bytes& archive, std::size_t n) { return Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(n)); }

// Changes the lowest bit, so the byte is sure to differ while the length and all other positions
// stay as they were. `at` must lie inside the archive.
Bytes flipped(Bytes archive, std::size_t at) {
  archive[at] ^= 0x01;
  return archive;
}

// A digit of the header's salt, which is 64 times 'a'.
std::size_t salt_at(const Bytes& archive) {
  const std::string salt(64, 'a');
  // Finds the run of 64 letters and steps ten in, well clear of its ends. flipped() then turns an
  // 'a' (0x61) into a backtick (0x60), which is no hexadecimal digit.
  const auto at = std::search(archive.begin(), archive.end(), salt.begin(), salt.end());
  EXPECT_NE(at, archive.end());
  return static_cast<std::size_t>(at - archive.begin()) + 10;
}

// `one` must come directly before `two`: bytes lying between them would be lost. The lengths move
// along with their frames, so the archive can still be walked and only the order is wrong.
Bytes swapped(const Bytes& archive, Posto one, Posto two) {
  Bytes out = cut_at(archive, one.start);
  out.insert(out.end(), archive.begin() + two.start, archive.begin() + two.end);
  out.insert(out.end(), archive.begin() + one.start, archive.begin() + one.end);
  out.insert(out.end(), archive.begin() + two.end, archive.end());
  return out;
}

// Removes the frame together with its length, so the next one moves up into a place it was not
// sealed for.
Bytes dropped(const Bytes& archive, Posto gone) {
  Bytes out = cut_at(archive, gone.start);
  out.insert(out.end(), archive.begin() + gone.end, archive.end());
  return out;
}

TEST_F(DamagedArchiveTest, EachDamageIsRefusedAndChangesNoRowAndNoFile) {
  auto file = protocol::seal_attachment(Bytes(5000, 9), "f.jpg", "image/jpeg", "f2", std::nullopt);
  ASSERT_TRUE(file);
  const std::vector<Frame> frames = every_kind(*file);
  std::vector<Frame> ended = frames;
  const Bytes good = with_frames_of(frames, frames.size());
  // `ended` mirrors the frames of `good`, closing one included. It supplies the kind names below
  // and is sealed again under other headers.
  ended.push_back(Frame(End{frames.size(), ""}));
  const auto places = frame_places(good);
  // Place 0 is the header, so frame i lies at places[i + 1]. Here that is 7 frames, the closing
  // one and the header: 9 places. All the offsets below rely on this shift.
  ASSERT_EQ(places.size(), ended.size() + 1);

  const std::string kAlterato = "errore di backup: il frame ";
  const std::string kIndecifrabile = "errore di backup: frame non decodificabile alla posizione 1";
  // Most rows alter one thing and leave the rest valid, so that the refusal can be put down to it.
  // With frame 2 dropped, the old frame 3 is read in its place, and the error therefore names 2.
  // In the last row a contact precedes the foreign identity, so a row could have been written
  // before the account was known to be wrong.
  std::vector<Danno> casi{
      {"empty", {}, Codice::backup_non_e_un_artefatto},
      {"five bytes of the magic", cut_at(good, 5), Codice::archivio_troncato},
      {"the magic alone", cut_at(good, kMagia.size()), Codice::archivio_troncato},
      {"a changed magic", flipped(good, 0), Codice::backup_non_e_un_artefatto},
      {"the header's salt changed", flipped(good, salt_at(good)), Codice::backup_passphrase_non_apre},
      {"wrong passphrase", good, Codice::backup_passphrase_non_apre, {}, "un'altra"},
      {"no passphrase", good, Codice::backup, "errore di backup: l'artefatto e cifrato", std::nullopt},
      {"a 30-digit salt",
       [] {
         // Assembled with no key, so quick_key() is not asked to work from the short salt.
         Intestazione h = sealed_header(Scopo::Backup, 2);
         h.salt = std::string(30, 'a');
         return assemble(h, std::nullopt, {Frame(End{})});
       }(),
       Codice::backup_passphrase_non_apre},
      {"version 4", sealed_with(sealed_header(Scopo::Backup, 4), ended), Codice::backup_versione_piu_nuova},
      {"version 3 without chiave", sealed_with(sealed_header(Scopo::Backup, 3), ended), Codice::backup,
       "errore di backup: artefatto incoerente"},
      {"the account key's scheme",
       [&] {
         // Version 3 without `chiave` is incoherent; with this value it names another way of
         // opening, and the error says so even though a passphrase was offered.
         Intestazione h = sealed_header(Scopo::Backup, 3);
         h.chiave = "account-v1";
         return sealed_with(h, ended);
       }(),
       Codice::backup, "errore di backup: questo archivio si apre con la chiave dell'account"},
      {"a clear backup",
       [&] {
         // The salt goes, the note is changed to match, the frames are written without a key and
         // no passphrase is offered.
         Intestazione h = sealed_header(Scopo::Backup, 2);
         h.salt.reset();
         h.note = archive_note(Scopo::Backup, false);
         return assemble(h, std::nullopt, ended);
       }(),
       Codice::backup, "errore di backup: artefatto incoerente", std::nullopt},
      {"a sealed compliance archive",
       sealed_with(sealed_header(Scopo::Compliance, 1), {Frame(PublicIdentity{kOwn, "anna"}), Frame(End{1, ""})}),
       Codice::backup_senza_le_chiavi, "questo archivio ha scopo «conformita»"},
      {"a sealed portability archive",
       sealed_with(sealed_header(Scopo::GdprPortability, 1), {Frame(PublicIdentity{kOwn, "anna"}), Frame(End{1, ""})}),
       Codice::backup_senza_le_chiavi, "questo archivio ha scopo «portabilita»"},
      {"frame count one short", with_frames_of(frames, frames.size() - 1), Codice::archivio_troncato},
      {"frame count one over", with_frames_of(frames, frames.size() + 1), Codice::archivio_troncato},
      {"padding 1F with 30 bytes",
       [&] {
         // The closing frame announces its padding in hexadecimal: 1F is 31 bytes. Only 30 follow,
         // so the archive counts as cut short by one byte.
         Bytes padded = with_frames_of(frames, frames.size(), "1F");
         padded.resize(padded.size() + 30);
         return padded;
       }(),
       Codice::archivio_troncato},
      {"padding \"x\"", with_frames_of(frames, frames.size(), "x"), Codice::backup,
       "errore di backup: frame non decodificabile"},
      {"a length past the cap",
       [&] {
         // Keeps the archive up to the end of the identity, then announces one byte more than the
         // cap with nothing behind it. The expected answer is the cap and not a truncation, so the
         // length must be judged before its bytes are sought.
         ByteWriter w;
         w.bytes(cut_at(good, places[1].end)).u32_be(static_cast<std::uint32_t>(kFrameMassimo + 1));
         return w.finish();
       }(),
       Codice::backup, "errore di backup: frame di 67108865 byte: oltre il limite di 67108864"},
      {"frames 1 and 2 swapped", swapped(good, places[2], places[3]), Codice::backup, kAlterato + "1 non si apre"},
      {"frame 2 dropped", dropped(good, places[3]), Codice::backup, kAlterato + "2 non si apre"},
      {"a map of 2^64-1 entries", with_raw_item(raw("bbffffffffffffffff")), Codice::backup, kIndecifrabile},
      {"an array of 2^64-1 items", with_raw_item(raw("9bffffffffffffffff")), Codice::backup, kIndecifrabile},
      {"257 nested arrays", with_raw_item(nested(257, "81")), Codice::backup, kIndecifrabile},
      {"257 nested tags", with_raw_item(nested(257, "c6")), Codice::backup, kIndecifrabile},
      {"an unassigned simple value", with_raw_item(raw("e0")), Codice::backup, kIndecifrabile},
      {"an unassigned simple value in a skipped field",
       with_raw_item(frame("kt_checkpoint", cat({m(3), t("size"), u(1), t("root"), t("r"), t("altro"), raw("f820")}))),
       Codice::backup, kIndecifrabile},
      {"another account", with_frames_of({Frame(contact(5)), Frame(own_identity(address(9)))}, 2),
       Codice::cronologia_di_un_altro_account},
  };
  // A byte changed in each frame: the identity's is the passphrase check, the others are damage.
  for (std::size_t i = 0; i < ended.size(); ++i) {
    const std::string kind(kind_name(ended[i]));
    // The identity is the first frame opened with the key, so a failure there cannot be told apart
    // from a wrong passphrase.
    const Codice code = i == 0 ? Codice::backup_passphrase_non_apre : Codice::backup;
    // The last byte of frame i is changed, which leaves its length intact, so the reader reaches
    // the frame and fails on opening it.
    casi.push_back({"a byte changed in the " + kind + " frame", flipped(good, places[i + 1].end - 1), code,
                    i == 0 ? std::string() : kAlterato + std::to_string(i) + " non si apre"});
  }
  // Cut at each frame's start, inside its length and inside its bytes.
  for (std::size_t i = 0; i < places.size(); ++i) {
    // The header has no entry in `ended`, hence the shift by one. Nine places with three cuts each
    // give 27 cases. The one at the start of the closing frame matters most: every other frame is
    // whole, and the archive must still be refused as truncated.
    const std::string name = i == 0 ? "header" : std::string(kind_name(ended[i - 1]));
    for (const auto& [where, at] : {std::pair{"at the start of", places[i].start},
                                    std::pair{"inside the length of", places[i].start + 2},
                                    std::pair{"inside", places[i].end - 1}}) {
      casi.push_back({std::string("cut ") + where + " the " + name + " frame", cut_at(good, at),
                      Codice::archivio_troncato});
    }
  }

  // Taken once, before all the cases. They share one store, so a trace left by one of them would
  // also show in those that follow.
  const std::string before = dump();
  const auto files_before = files();
  for (const auto& c : casi) {
    auto got = import_with_files(c.archive, c.passphrase);
    // Stops the test if a damaged archive is accepted: there would be no error to read, and the
    // store would no longer match the snapshot.
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().codice(), c.code) << c.what << ": " << client::error_text(got.error());
    EXPECT_TRUE(client::error_text(got.error()).starts_with(c.text)) << c.what << ": " << client::error_text(got.error());
    EXPECT_EQ(dump(), before) << c.what;
    EXPECT_EQ(files(), files_before) << c.what;
  }

  // Uses the same store after all the refusals, so it also shows that they did not hinder a later
  // import.
  auto imported = import_with_files(good, kPassphrase);
  ASSERT_TRUE(imported) << client::error_text(imported.error());
  // Stays at 1 although the archive holds a group message beside the direct one.
  EXPECT_EQ(imported->messaggi, 1u);
  EXPECT_EQ(imported->allegati, 1u);
  EXPECT_NE(dump(), before);
  // The folder receives the sealed bytes as they travelled, not the 5000 plain ones.
  EXPECT_EQ(files().at("f2"), file->ciphertext);
}

}  // namespace
}  // namespace qv::esportazione
