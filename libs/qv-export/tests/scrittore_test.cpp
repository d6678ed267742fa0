/*
 * Drives the export writer through creation, frames and finish, then reads the result back with
 * the reader or opens single frames by hand. The tests rest on one rule: each accepted body frame
 * advances the seal counter and the count in the end frame together, and a refused one moves
 * neither. A writer gives its archive as bytes, or puts it in a file once to_file has been called.
 * Either way finish() consumes the writer and closes the archive; one released without it warns
 * and leaves a truncated artefact.
 */
#include "qv/export/scrittore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archivio_di_prova.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;

// The cheap derivation keeps the tests quick, and whoever opens these archives must use the same
// one or get a different key. The fixed creation time, 5, is checked in the header.
ExportWriter backup_writer(std::uint16_t version = 1) {
  return *ExportWriter::create(Scopo::Backup, version, kPassphrase, 5, derive_quickly);
}

TEST(Scrittore, FinishRightAfterCreation) {
  auto writer = backup_writer();
  const Bytes archive = *std::move(writer).finish();
  const auto places = frame_places(archive);
  // Even an archive without content has two frames, the header and the end.
  ASSERT_EQ(places.size(), 2u);
  auto reader = ExportReader::open(archive, kPassphrase, derive_quickly);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header().note,
            "Artefatto morvane, scopo «backup». Sequenza di frame CBOR (RFC 8949) preceduti dalla loro lunghezza su 4 "
            "byte big-endian. Il corpo e cifrato: la chiave si deriva dalla passphrase con Argon2id e il sale qui "
            "sopra.");
  EXPECT_EQ(reader->header().created_at_ms, 5u);
  EXPECT_EQ(reader->header().salt->size(), 64u);
  // The end frame is sealed with counter 0.
  const SecretKey32 key = quick_key(reader->header());
  // Adding 4 steps over the big-endian length in front of each frame, which is not part of the
  // sealed bytes.
  auto opened = open_frame(key, 0, ByteView(archive).subspan(places[1].start + 4));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*decode_frame(*opened), Frame(End{0, ""}));
  // The end frame has to be read before complete() can be true, so the order of these two checks
  // matters.
  EXPECT_TRUE(reader->next());
  EXPECT_TRUE(reader->complete());
}

TEST(Scrittore, RefusedFramesKeepBothCounters) {
  auto writer = backup_writer(1);
  const auto before = writer.bytes_written();
  // Version 1 has no attachments, so this frame is refused before anything is written. Had it used
  // up a counter, the three frames after it would be sealed with 1 to 3 and the archive would not
  // read back.
  auto refused = writer.export_write_frame(Frame(Media{"m", 0, {1}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "artefatto incoerente: un allegato in un archivio della versione senza allegati");
  EXPECT_EQ(writer.bytes_written(), before);
  ASSERT_TRUE(writer.export_write_frame(Frame(Contact{"a", "u", "{}"})));
  ASSERT_TRUE(writer.export_write_frame(Frame(Contact{"b", "u", "{}"})));
  ASSERT_TRUE(writer.export_write_frame(Frame(KtCheckpoint{1, "r"})));
  const Bytes archive = *std::move(writer).finish();
  auto frames = read_all(archive, kPassphrase);
  ASSERT_TRUE(frames) << frames.error().text();
  EXPECT_EQ(frames->size(), 3u);
  // Three body frames: the end frame says 3 and is sealed with counter 3.
  const auto places = frame_places(archive);
  auto reader = ExportReader::open(archive, kPassphrase, derive_quickly);
  auto end = open_frame(quick_key(reader->header()), 3, ByteView(archive).subspan(places.back().start + 4));
  ASSERT_TRUE(end);
  EXPECT_EQ(*decode_frame(*end), Frame(End{3, ""}));
}

TEST(Scrittore, PurposesRefuseWhatTheyMayNotHold) {
  auto compliance = *ExportWriter::create(Scopo::Compliance, 2, kPassphrase, 0, derive_quickly);
  Message with_attachment;
  // Any attachment reference makes a message private material, even an empty JSON object.
  with_attachment.allegato = "{}";
  for (const Frame& f : {Frame(Identity{}), Frame(with_attachment), Frame(Session{}), Frame(MlsState{})}) {
    auto refused = compliance.export_write_frame(f);
    ASSERT_FALSE(refused) << kind_name(f);
    EXPECT_EQ(refused.error().text(), "artefatto incoerente: materiale privato in un artefatto che non lo ammette");
  }
  // The same writer goes on after four refusals: a refused frame does not spoil the archive.
  EXPECT_TRUE(compliance.export_write_frame(Frame(Group{})));
  EXPECT_TRUE(std::move(compliance).finish());
  EXPECT_EQ(ExportWriter::create(Scopo::Backup, 1, "", 0).error().text(),
            "una passphrase vuota non cifra niente: chiunque ricalcola la chiave");
  // A transfer carries private material, so it cannot be made in clear, whatever frames would
  // follow.
  EXPECT_EQ(ExportWriter::create_clear(Scopo::DeviceTransfer, 2, 0).error().kind, ExportError::Kind::Incoherent);
  auto clear = *ExportWriter::create_clear(Scopo::GdprPortability, 1, 0);
  EXPECT_TRUE(clear.export_write_frame(Frame(PublicIdentity{"a", "u"})));
  const Bytes archive = *std::move(clear).finish();
  // An archive in clear opens without a passphrase, and its header has no salt because there is no
  // key to derive.
  auto reader = ExportReader::open(archive, std::nullopt);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header().note,
            "Artefatto morvane, scopo «portabilita». Sequenza di frame CBOR (RFC 8949) preceduti dalla loro lunghezza "
            "su 4 byte big-endian. Il corpo e in chiaro.");
  EXPECT_FALSE(reader->header().salt);
}

TEST(Scrittore, AFrameOverTheCapIsNotWritten) {
  auto writer = backup_writer(2);
  const auto before = writer.bytes_written();
  // The data alone fills the cap, so the CBOR around it pushes the frame over. Version 2 is needed
  // here: version 1 would refuse the media for another reason.
  auto refused = writer.export_write_frame(Frame(Media{"m", 0, Bytes(kFrameMassimo, 0)}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ExportError::Kind::FrameTooLarge);
  EXPECT_EQ(writer.bytes_written(), before);
  EXPECT_EQ(writer.frames_written(), 0u);
  EXPECT_TRUE(read_all(*std::move(writer).finish(), kPassphrase));
}

TEST(Scrittore, UnfinishedWritersWarnOnce) {
  testing::internal::CaptureStderr();
  {
    auto writer = backup_writer(1);
    EXPECT_FALSE(writer.export_write_frame(Frame(Pacco{})));
    // Two writers are destroyed at the end of this block, but the move hands over the duty to
    // warn, so the message comes out once.
    auto moved = std::move(writer);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "attenzione: artefatto di export chiuso senza finish(): e troncato e non sara ripristinabile\n");
  testing::internal::CaptureStderr();
  { EXPECT_TRUE(backup_writer(1).finish()); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Scrittore, TheFileFormAppearsOnlyWhenFinished) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-export-" + Uuid::random().text());
  std::filesystem::create_directories(folder);
  const auto destination = folder / "archivio.qvx";
  auto read_file = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  {
    // Keeps the warning of the writer dropped below out of the test's own output.
    testing::internal::CaptureStderr();
    auto cut = backup_writer(2);
    ASSERT_TRUE(cut.to_file(destination));
    ASSERT_TRUE(cut.export_write_frame(Frame(Contact{"a", "u", "{}"})));
    // The temporary file stands in the destination's own folder, so the folder check further down
    // covers it as well.
    const auto temporary = *cut.temporary_file();
    EXPECT_EQ(temporary.parent_path(), folder);
    EXPECT_FALSE(std::filesystem::exists(destination));
    // Until then the temporary file reads as an archive without its end.
    EXPECT_EQ(read_all(read_file(temporary), kPassphrase).error().text(),
              "artefatto troncato: manca il frame di chiusura");
    {
      // The inner block destroys the moved writer here, before the folder is looked at; cut itself
      // lives until the outer block ends.
      auto dropped = std::move(cut);
    }
    (void)testing::internal::GetCapturedStderr();
    // A writer released unfinished takes its file with it.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  auto writer = backup_writer(2);
  ASSERT_TRUE(writer.export_write_frame(Frame(Contact{"a", "u", "{}"})));
  // The file is chosen after a first frame is already written. Both contacts are read back at the
  // end, so what was gathered before this call has to reach the file too.
  ASSERT_TRUE(writer.to_file(destination));
  ASSERT_TRUE(writer.export_write_frame(Frame(Contact{"b", "u", "{}"})));
  const auto temporary = *writer.temporary_file();
  auto finished = std::move(writer).finish();
  ASSERT_TRUE(finished) << finished.error().text();
  // In file form the archive is at the destination, and the bytes finish() returns are empty.
  EXPECT_TRUE(finished->empty());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  auto frames = read_all(read_file(destination), kPassphrase);
  ASSERT_TRUE(frames) << frames.error().text();
  EXPECT_EQ(frames->size(), 2u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv::esportazione
