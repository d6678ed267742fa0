/*
 * Checks how a history archive sent by another of our devices travels from the service to the
 * importer. The fixture uploads a sealed archive and puts a recording importer in the receiving
 * area; arriva then dispatches the content that refers to it. The size of the archive against the
 * memory limit decides whether the importer gets a buffer or a temporary file. An import that
 * gives counts ends in a CronologiaRicevuta event, while a failure comes back from the dispatch
 * unchanged and without that event.
 */
#include "ricezione/cronologia.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../invio/prova_invio.hpp"
#include "qv/client/client.hpp"
#include "ricezione/dispaccio.hpp"
#include "ricezione/seguito.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"

namespace qv::client::test {
namespace {

using A = FollowUpAction;

// Answers what the test sets, and remembers how it was asked.
struct ImportoDiProva final : ImportoDellArchivio {
  EsitoDellImporto import_from_buffer(esecuzione::Custodito<store::Store>&, const MediaStore&, ByteView archive, const SecretBytes& key, const std::string& sender,
                                      std::uint64_t) override {
    dal_buffer = Bytes(archive.begin(), archive.end());
    chiave = Bytes(key.begin(), key.end());
    mittente = sender;
    return risposta;
  }
  EsitoDellImporto import_from_file(esecuzione::Custodito<store::Store>&, const MediaStore&, const std::filesystem::path& archive, const SecretBytes&,
                                    const std::string&, std::uint64_t) override {
    // The content has to be read during the call, because the temporary file is gone once the
    // dispatch returns.
    dal_file = archive;
    std::ifstream in(archive, std::ios::binary);
    letto_dal_file = Bytes(std::istreambuf_iterator<char>(in), {});
    return risposta;
  }
  // Starts as a success without counts; the tests that reach this importer set their own answer
  // first.
  EsitoDellImporto risposta = std::optional<ConteggiImportati>{};
  std::optional<Bytes> dal_buffer;
  std::optional<std::filesystem::path> dal_file;
  Bytes letto_dal_file;
  Bytes chiave;
  std::string mittente;
};

struct Cronologia : InvioColServizio {
  Cronologia() {
    archivio = *protocol::seal_attachment(as_bytes("un archivio della cronologia"), "c.qvx", "application/octet-stream",
                                          "cronologia-1", std::nullopt);
    // The blob is uploaded under our own address and signing seed, with the same id the archive
    // was sealed with, so that the dispatch can fetch it.
    auto own = load_own_identity(engine());
    EXPECT_TRUE(corri(trasporto::upload_blob(*engine().net, "cronologia-1", own->address, own->keys.signing_seed,
                                             archivio.ciphertext)));
    // The area and the fixture share this object: an answer set later by a test is seen by the
    // dispatch, and what the dispatch passes in can be read back.
    stato_di(engine().ricezione).importo_archivio = importo;
  }
  // The key is built anew at each call since it is moved into the action; the importer must
  // receive these same bytes.
  std::expected<void, ClientError> arriva() {
    SecretBytes chiave{1, 2, 3};
    return corri(dispatch_content(engine(), io.address, {A::Cronologia{archivio.reference, std::move(chiave)}}));
  }
  // Must come before arriva, as the limit is compared with the archive's size while the content is
  // dispatched.
  void limite(std::uint64_t byte) { *stato_di(engine().ricezione).history_memory_limit.lock() = byte; }

  protocol::SealedAttachment archivio;
  std::shared_ptr<ImportoDiProva> importo = std::make_shared<ImportoDiProva>();
};

TEST_F(Cronologia, AnArchiveUpToTheLimitIsImportedFromMemory) {
  // The limit is inclusive: an archive of N bytes with a limit of N stays in memory, and with N -
  // 1 it goes through a file.
  limite(archivio.reference.size);
  importo->risposta = std::optional(ConteggiImportati{0, 0});
  ASSERT_TRUE(arriva());
  EXPECT_EQ(importo->dal_buffer, Bytes(as_bytes("un archivio della cronologia").begin(),
                                       as_bytes("un archivio della cronologia").end()));
  EXPECT_EQ(importo->chiave, (Bytes{1, 2, 3}));
  EXPECT_EQ(importo->mittente, protocol::address_to_text(io.address));
  EXPECT_FALSE(importo->dal_file);
  // Counts of zero are still counts, so the event is sent even when nothing was added.
  EXPECT_EQ(eventi_di<eventi::CronologiaRicevuta>(), (std::vector<eventi::CronologiaRicevuta>{{0, 0}}));
}

// The archive here is sealed as one blob, not in pieces: it is opened whole and written out.
TEST_F(Cronologia, OneByteMoreGoesThroughATemporaryFile) {
  limite(archivio.reference.size - 1);
  importo->risposta = std::optional(ConteggiImportati{0, 0});
  ASSERT_TRUE(arriva());
  EXPECT_FALSE(importo->dal_buffer);
  ASSERT_TRUE(importo->dal_file);
  EXPECT_EQ(importo->letto_dal_file, Bytes(as_bytes("un archivio della cronologia").begin(),
                                           as_bytes("un archivio della cronologia").end()));
  EXPECT_FALSE(std::filesystem::exists(*importo->dal_file));
}

TEST_F(Cronologia, UntilTheImportExistsTheArchiveIsReportedNotImported) {
  // Replaces the recording importer that the fixture installed, so the archive arrives with
  // nothing able to import it.
  stato_di(engine().ricezione).importo_archivio = no_archive_import_yet();
  auto esito = arriva();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), errore<Codice::backup>("la cronologia e' arrivata ma non si puo ancora importare"));
  EXPECT_TRUE(eventi_di<eventi::CronologiaRicevuta>().empty());
  // The blob stays at the service for a later attempt.
  EXPECT_TRUE(servizio.stato().blob_tenuto("cronologia-1"));
}

// The importer's own error must reach the caller as it is, and no receipt of the history may be
// announced.
TEST_F(Cronologia, AFailedImportIsTheArmsFailure) {
  importo->risposta = std::unexpected(errore<Codice::backup>("archivio illeggibile"));
  auto esito = arriva();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), errore<Codice::backup>("archivio illeggibile"));
  EXPECT_TRUE(eventi_di<eventi::CronologiaRicevuta>().empty());
}

TEST(NomeDellaCronologia, ATemporaryFileIsNamedForTheArchive) {
  const auto a = history_temp_file("/tmp");
  // The same directory twice must give two different paths, or two archives arriving together
  // would share a file.
  const auto b = history_temp_file("/tmp");
  EXPECT_NE(a, b);
  const std::string nome = a.filename().string();
  EXPECT_TRUE(nome.starts_with("qv-cronologia-in-"));
  EXPECT_TRUE(nome.ends_with(".qvx"));
  // The prefix has 17 characters and the extension 4, so the whole name has 17 + 36 + 4 = 57.
  EXPECT_EQ(nome.size(), std::string("qv-cronologia-in-").size() + 36 + 4);
  EXPECT_EQ(a.parent_path(), "/tmp");
}

}  // namespace
}  // namespace qv::client::test
