/*
 * Drives the archive container from both ends: frames go in through ExportWriter or are put
 * together by hand, and the bytes are read back whole, cut, reordered, altered or under another
 * passphrase. An archive here is a signature followed by items that each carry a four-byte
 * big-endian length: the header first, then the body frames, closed by an end frame with a count.
 * Tests that need positions take them from frame_places, where index 0 is the header and index 1
 * the first body frame. Exact error texts are compared, so a change of wording in the reader shows
 * up here.
 */
#include "qv/export/contenitore.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archivio_di_prova.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/export/cbor.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using K = ExportError::Kind;

// One frame of each of five kinds, in an order the tests lean on: with the header at place 0, the
// contact is place 2 and the message place 3. The MediaChiuso repeats the id of the Media before
// it and its size, 300.
std::vector<Frame> sample_frames() {
  Message message{"realm/aci:x", true, "ciao", 7, "inviato", {"a"}, "u1"};
  return {Frame(Identity{"realm/aci:x", "anna", "d", "11", "22", "", {}, {}, {}, {}, {}, {}, {}, {}}),
          Frame(Contact{"realm/aci:y", "bruno", "{}"}), Frame(message),
          Frame(Media{"m1", 0, Bytes(300, 9)}), Frame(MediaChiuso{"m1", 300, std::string(64, '0')})};
}

// A sealed backup of version 2 with the sample frames and its end frame.
Bytes sample_archive() {
  // The writer takes the key derivation as an argument, and whoever reads the archive back has to
  // derive the same way, as open_file does below with derive_quickly.
  auto writer = ExportWriter::create(Scopo::Backup, 2, kPassphrase, 1'700'000'000'000, derive_quickly);
  for (const auto& f : sample_frames()) EXPECT_TRUE(writer->export_write_frame(f));
  return *std::move(*writer).finish();
}

// Cuts the half-open range from start to end, length prefix included, so the items on either side
// become neighbours and the framing stays readable.
Bytes without(const Bytes& archive, Posto cut) {
  Bytes out(archive.begin(), archive.begin() + cut.start);
  out.insert(out.end(), archive.begin() + cut.end, archive.end());
  return out;
}

void expect_error(const std::expected<std::vector<Frame>, ExportError>& got, K kind, std::string_view text,
                  const std::string& what) {
  ASSERT_FALSE(got) << what;
  EXPECT_EQ(got.error().kind, kind) << what << ": " << got.error().text();
  EXPECT_EQ(got.error().text(), text) << what;
}

TEST(Contenitore, ReadsBackWhatItWrote) {
  const Bytes archive = sample_archive();
  auto frames = read_all(archive, kPassphrase);
  ASSERT_TRUE(frames) << frames.error().text();
  // The archive holds six body frames but five come back: the end frame closes the reading and is
  // not handed out.
  EXPECT_EQ(*frames, sample_frames());
  // Bytes past the end frame are never read.
  Bytes longer = archive;
  longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(read_all(longer, kPassphrase));
}

TEST(Contenitore, EveryCutIsRefused) {
  const Bytes archive = sample_archive();
  const auto places = frame_places(archive);
  ASSERT_EQ(places.size(), 7u);
  for (std::size_t cut = 0; cut < archive.size(); ++cut) {
    const Bytes part(archive.begin(), archive.begin() + cut);
    const auto got = read_all(part, kPassphrase);
    const std::string what = "cut at " + std::to_string(cut);
    if (cut == 0) {
      expect_error(got, K::NotAnArtefact, "non e un artefatto morvane: firma iniziale assente", what);
    } else if (cut < 16) {
      // The signature is 16 bytes long: an empty input is foreign, while 1 to 15 matching bytes
      // count as a cut archive.
      expect_error(got, K::Truncated, "artefatto troncato: la firma iniziale e tagliata", what);
    } else if (cut < places[0].start + 4) {
      // Up to the fourth byte of the header's length there is no header yet; past it, a cut inside
      // the header gets the same text as a cut inside a body frame.
      expect_error(got, K::Truncated, "artefatto troncato: la firma c'e ma l'intestazione no", what);
    } else {
      // The frame the cut falls in: at its start or inside its length, the reader sees no
      // further frame; past its length, a frame cut short.
      const auto in = std::find_if(places.begin(), places.end(), [&](const Posto& p) { return cut < p.end; });
      ASSERT_NE(in, places.end());
      // With a frame at 100 to 160, cuts at 100 to 103 leave an incomplete length and read as a
      // missing end frame, while 104 to 159 leave a known length without all its bytes.
      if (cut >= in->start + 4)
        expect_error(got, K::Truncated, "artefatto troncato: flusso interrotto a meta di un frame", what);
      else
        expect_error(got, K::Truncated, "artefatto troncato: manca il frame di chiusura", what);
    }
  }
}

TEST(Contenitore, TamperedBodiesDoNotOpen) {
  const Bytes archive = sample_archive();
  const auto places = frame_places(archive);
  const std::string kNonSiApre = "impossibile aprire l'artefatto: passphrase errata o contenuto alterato";
  // Starts at 1 because the header is not a sealed frame. The flips hit the first, middle and last
  // byte of each body and leave the length bytes alone, since another length would move the next
  // frame and change the error.
  for (std::size_t i = 1; i < places.size(); ++i) {
    for (std::size_t at : {places[i].start + 4, (places[i].start + places[i].end) / 2, places[i].end - 1}) {
      Bytes flipped = archive;
      flipped[at] ^= 0x10;
      expect_error(read_all(flipped, kPassphrase), K::CannotOpen, kNonSiApre, "bit flipped at " + std::to_string(at));
    }
  }
  // Frame 2 moved before frame 1, and frame 1 dropped.
  Bytes swapped(archive.begin(), archive.begin() + places[2].start);
  // Both frames are intact here and only their order differs: the message goes in ahead of the
  // contact. The expected refusal shows that a sealed frame opens only at its own position.
  swapped.insert(swapped.end(), archive.begin() + places[3].start, archive.begin() + places[3].end);
  swapped.insert(swapped.end(), archive.begin() + places[2].start, archive.begin() + places[2].end);
  swapped.insert(swapped.end(), archive.begin() + places[3].end, archive.end());
  expect_error(read_all(swapped, kPassphrase), K::CannotOpen, kNonSiApre, "swapped");
  expect_error(read_all(without(archive, places[2]), kPassphrase), K::CannotOpen, kNonSiApre, "dropped");
  // A wrong passphrase gets the same kind and text as altered content; the reader does not tell
  // the two apart.
  expect_error(read_all(archive, std::string_view("un'altra")), K::CannotOpen, kNonSiApre, "wrong passphrase");
}

TEST(Contenitore, HeaderRules) {
  struct Case {
    std::string what;
    Intestazione header;
    std::optional<std::string_view> passphrase;
    K kind;
    std::string text;
  };
  auto with = [](auto change) {
    Intestazione h = sealed_header(Scopo::Backup, 2);
    change(h);
    return h;
  };
  auto clear = [](Scopo purpose) {
    // No salt is set, and that is what makes the header a clear one.
    Intestazione h;
    h.version = 1;
    h.purpose = purpose;
    h.note = archive_note(purpose, false);
    return h;
  };
  const std::string kVersione = "versione di formato 4 non supportata: questa build legge fino alla 3";
  const std::string kInsieme = "artefatto incoerente: la chiave dell'account e la versione 3 vanno insieme";
  // The order of the checks shows in the answers. A clear backup is incoherent when opened without
  // a passphrase, but with one the needless passphrase is reported first. An unknown key scheme
  // counts as an unsupported version even though 3 itself is within range, and a salt of the wrong
  // length or with letters outside hex ends as an archive that cannot be opened.
  const Case cases[] = {
      {"version 4", with([](auto& h) { h.version = 4; }), kPassphrase, K::UnsupportedVersion, kVersione},
      {"version 3 without chiave", with([](auto& h) { h.version = 3; }), kPassphrase, K::Incoherent, kInsieme},
      {"account key", with([](auto& h) { h.version = 3, h.chiave = "account-v1"; }), kPassphrase, K::KeyMismatch,
       "questo archivio si apre con la chiave dell'account, non con una passphrase"},
      {"account key, version 2", with([](auto& h) { h.chiave = "account-v1"; }), kPassphrase, K::Incoherent, kInsieme},
      {"unknown key scheme", with([](auto& h) { h.version = 3, h.chiave = "account-v2"; }), kPassphrase,
       K::UnsupportedVersion, "versione di formato 3 non supportata: questa build legge fino alla 3"},
      {"clear backup", clear(Scopo::Backup), std::nullopt, K::Incoherent,
       "artefatto incoerente: scopo che ammette chiavi private ma artefatto non cifrato"},
      {"clear transfer", clear(Scopo::DeviceTransfer), std::nullopt, K::Incoherent,
       "artefatto incoerente: scopo che ammette chiavi private ma artefatto non cifrato"},
      {"clear compliance with a passphrase", clear(Scopo::Compliance), kPassphrase, K::KeyMismatch,
       "l'artefatto non e cifrato: la passphrase non serve"},
      {"clear backup with a passphrase", clear(Scopo::Backup), kPassphrase, K::KeyMismatch,
       "l'artefatto non e cifrato: la passphrase non serve"},
      {"sealed without a passphrase", with([](auto&) {}), std::nullopt, K::KeyMismatch,
       "l'artefatto e cifrato: serve la passphrase"},
      {"30-digit salt", with([](auto& h) { h.salt = std::string(30, 'a'); }), kPassphrase, K::CannotOpen,
       "impossibile aprire l'artefatto: passphrase errata o contenuto alterato"},
      {"salt not hex", with([](auto& h) { h.salt = std::string(64, 'z'); }), kPassphrase, K::CannotOpen,
       "impossibile aprire l'artefatto: passphrase errata o contenuto alterato"},
  };
  for (const auto& c : cases) {
    const Bytes archive = assemble(c.header, std::nullopt, {Frame(End{})});
    expect_error(read_all(archive, c.passphrase), c.kind, c.text, c.what);
  }
  // A clear compliance archive, version 0 reading as 1, an unknown header field skipped.
  Intestazione compliance = clear(Scopo::Compliance);
  compliance.version = 0;
  Bytes unknown = cbor::Scrittore().text("altro").unsigned_int(1).finish();
  Bytes header = encode_header(compliance);
  // A CBOR map keeps a small pair count in the low bits of its first byte, so adding 1 turns a map
  // of four pairs, 0xA4, into one of five, 0xA5, and makes room for the pair appended next. This
  // holds while the new count stays at 23 or below.
  header[0] += 1;
  header.insert(header.end(), unknown.begin(), unknown.end());
  ByteWriter w;
  w.bytes(kMagia).u32_be(static_cast<std::uint32_t>(header.size())).bytes(header);
  const SecretBytes end = encode_frame(Frame(End{}));
  w.u32_be(static_cast<std::uint32_t>(end.size())).bytes(Bytes(end.begin(), end.end()));
  auto reader = ExportReader::open(w.view(), std::nullopt);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_FALSE(reader->sealed());
  EXPECT_EQ(reader->header().version, 0);
  // A true result means only that no error came up; here the step reads the end frame, and after
  // it complete() holds.
  EXPECT_TRUE(reader->next());
  EXPECT_TRUE(reader->complete());
}

TEST(Contenitore, HeadersThatDoNotDecode) {
  struct Case {
    std::string what;
    Bytes item;
    std::string text;
  };
  using namespace prova;
  // The texts carry position 0 for the header, the same number the first body frame gets in
  // BodyRules. The last case is one past the largest 16-bit value, 65535.
  const Case cases[] = {
      {"an array", cbor::Scrittore().array(0).finish(),
       "frame non decodificabile alla posizione 0: invalid type: array, expected struct Intestazione"},
      {"no purpose", cbor::Scrittore().map(1).text("version").unsigned_int(1).finish(),
       "frame non decodificabile alla posizione 0: missing field `purpose`"},
      {"unknown purpose", cbor::Scrittore().map(1).text("purpose").text("altro").finish(),
       "frame non decodificabile alla posizione 0: unknown variant `altro`, expected one of `backup`, "
       "`device_transfer`, `gdpr_portability` or `compliance`"},
      {"version past 16 bits", cbor::Scrittore().map(1).text("version").unsigned_int(65536).finish(),
       "frame non decodificabile alla posizione 0: invalid value: integer `65536`, expected u16"},
  };
  for (const auto& c : cases) {
    ByteWriter w;
    w.bytes(kMagia).u32_be(static_cast<std::uint32_t>(c.item.size())).bytes(c.item);
    auto got = ExportReader::open(w.view(), std::nullopt);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text(), c.text) << c.what;
  }
}

TEST(Contenitore, BodyRules) {
  const Intestazione backup = sealed_header(Scopo::Backup, 2);
  const SecretKey32 key = quick_key(backup);
  Intestazione compliance = backup;
  compliance.purpose = Scopo::Compliance;
  Intestazione version1 = sealed_header(Scopo::DeviceTransfer, 1);
  struct Case {
    std::string what;
    Intestazione header;
    std::vector<Frame> frames;
    std::string text;
  };
  // End carries the number of frames before it, itself not counted, and the padding length as hex
  // text. With one contact read, a count of 2 is refused. Seventeen hex digits, a 1 and sixteen
  // zeros, are 2 to the 64th, one past what 64 bits hold, and 1F asks for 31 bytes that are not
  // there.
  const Case cases[] = {
      {"count one short", backup, {Frame(Contact{}), Frame(End{2, ""})},
       "artefatto troncato: il conteggio finale non corrisponde ai frame letti"},
      {"count one over", backup, {Frame(Contact{}), Frame(Contact{}), Frame(End{1, ""})},
       "artefatto troncato: il conteggio finale non corrisponde ai frame letti"},
      {"identity in compliance", compliance, {Frame(Identity{}), Frame(End{1, ""})},
       "artefatto incoerente: materiale privato in un artefatto che non lo ammette"},
      {"media in version 1", version1, {Frame(Media{}), Frame(End{1, ""})},
       "artefatto incoerente: un allegato in un archivio della versione senza allegati"},
      {"pacco in version 2", backup, {Frame(Pacco{}), Frame(End{1, ""})},
       "artefatto incoerente: un pacco in un archivio che non e chiuso con la chiave dell'account"},
      {"padding not hex", backup, {Frame(End{0, "x"})},
       "frame non decodificabile alla posizione 0: riempimento illeggibile"},
      {"padding negative", backup, {Frame(Contact{}), Frame(End{1, "-1"})},
       "frame non decodificabile alla posizione 1: riempimento illeggibile"},
      {"padding past 64 bits", backup, {Frame(End{0, "10000000000000000"})},
       "frame non decodificabile alla posizione 0: riempimento illeggibile"},
      {"padding missing", backup, {Frame(End{0, "1F"})},
       "artefatto troncato: manca una parte del riempimento finale"},
      {"no end frame", backup, {Frame(Contact{})}, "artefatto troncato: manca il frame di chiusura"},
  };
  for (const auto& c : cases) {
    auto archive = assemble(c.header, quick_key(c.header), c.frames);
    auto got = read_all(archive, kPassphrase);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text(), c.text) << c.what;
  }
  // 0x1F bytes of padding: 31 read; 30 are too few.
  Bytes padded = assemble(backup, key, {Frame(End{0, "+1f"})});
  padded.resize(padded.size() + 30);
  EXPECT_EQ(read_all(padded, kPassphrase).error().text(), "artefatto troncato: manca una parte del riempimento finale");
  padded.resize(padded.size() + 1);
  EXPECT_TRUE(read_all(padded, kPassphrase));
  // A frame of no bytes: undecodable in clear, unopenable sealed.
  Intestazione clear_header = compliance;
  clear_header.salt.reset();
  Bytes empty_clear = assemble(clear_header, std::nullopt, {});
  empty_clear.insert(empty_clear.end(), {0, 0, 0, 0});
  EXPECT_EQ(read_all(empty_clear, std::nullopt).error().text(),
            "frame non decodificabile alla posizione 0: unexpected end of input");
  Bytes empty_sealed = assemble(backup, key, {});
  empty_sealed.insert(empty_sealed.end(), {0, 0, 0, 0});
  EXPECT_EQ(read_all(empty_sealed, kPassphrase).error().kind, K::CannotOpen);
}

TEST(Contenitore, TheFrameCap) {
  ByteWriter over;
  // One byte over 64 MiB. Only the length is written, so the refusal has to come from the length
  // itself, before a body is asked for.
  over.u32_be(67'108'865);
  ByteReader reader(over.view());
  auto too_large = export_read_frame(reader);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().text(), "frame di 67108865 byte: oltre il limite di 67108864");

  // A clear compliance archive whose media frame is exactly at the cap reads.
  Intestazione header;
  // A media frame in a version 1 archive is refused, so this one needs version 2.
  header.version = 2;
  header.purpose = Scopo::Compliance;
  header.note = archive_note(header.purpose, false);
  // What the frame weighs without its data, with the 2-byte head that a 100-byte string gets.
  const std::size_t envelope = encode_frame(Frame(Media{"i", 0, Bytes(100)})).size() - 100;
  // The byte string's head grows from 2 to 5 bytes past 255 and 65,535 bytes.
  const std::size_t dati = kFrameMassimo - envelope - 3;
  const Bytes archive = assemble(header, std::nullopt, {Frame(Media{"i", 0, Bytes(dati, 1)}), Frame(End{1, ""})});
  // The 4 extra bytes are the length prefix, which does not count towards the cap.
  ASSERT_EQ(frame_places(archive)[1].end - frame_places(archive)[1].start, kFrameMassimo + 4);
  auto frames = read_all(archive, std::nullopt);
  ASSERT_TRUE(frames) << frames.error().text();
  EXPECT_EQ(std::get<Media>((*frames)[0]).dati.size(), dati);
}

TEST(Contenitore, TheFileFormReadsTheSame) {
  const Bytes archive = sample_archive();
  const auto folder = std::filesystem::temp_directory_path() / ("qv-export-" + Uuid::random().text());
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, ByteView bytes) {
    // The stream is a temporary and closes at the end of this statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return folder / name;
  };
  auto read_file = [&](const std::filesystem::path& path) -> std::expected<std::vector<Frame>, ExportError> {
    auto reader = ExportReader::open_file(path, kPassphrase, derive_quickly);
    if (!reader) return std::unexpected(reader.error());
    std::vector<Frame> out;
    while (true) {
      auto f = reader->next();
      if (!f) return std::unexpected(f.error());
      if (!*f) return out;
      out.push_back(std::move(**f));
    }
  };
  EXPECT_EQ(*read_file(write("intero", archive)), sample_frames());
  const auto places = frame_places(archive);
  EXPECT_EQ(read_file(write("tagliato", ByteView(archive).first(places[3].start + 9))).error().text(),
            "artefatto troncato: flusso interrotto a meta di un frame");
  EXPECT_EQ(read_file(write("corto", ByteView(archive).first(7))).error().text(),
            "artefatto troncato: la firma iniziale e tagliata");
  EXPECT_EQ(read_file(folder / "assente").error().kind, K::Io);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv::esportazione
