// A file sent from the window's two steps (upload, then send) by a program killed midway.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "../dispositivi/uccisione.hpp"
#include "allegati/prova_media.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

constexpr const char* kFile = "QV_FILE_INTERROTTO";

// The child: the file picked, uploaded and sent to bea as the window does, until it is killed.
TEST(FileInterrottoFiglio, SendsUntilKilled) {
  const char* database = std::getenv(kDatabase);
  if (!database || !std::getenv(kFile)) GTEST_SKIP() << "runs only as the child of the interrupted file test";
  auto config = config_di_prova(std::filesystem::path(database));
  config.service_base_url = std::getenv(kService);
  Client client = apri(std::move(config), services_trusting(child_ca(), esecuzione::orologio_di_sistema(),
                                                            std::make_shared<PassiFinti>()));
  // The row's upload runs on the send worker, which runs while a session does.
  ASSERT_TRUE(start_session(client));
  auto pronto = upload_file_blocking(client, std::getenv(kFile), "application/pdf", "bea", false);
  ASSERT_TRUE(pronto) << error_text(pronto.error());
  auto inviato = send_uploaded_blocking(client, "bea", "", *pronto, std::nullopt);
  ASSERT_TRUE(inviato) << error_text(inviato.error());
  upload_until_killed(client);
  std::_Exit(0);
}

struct FileInterrotto : MediaColServizio {};

TEST_F(FileInterrotto, AFileCutByAKillKeepsItsRowAndArrivesOnceWholeAfterTheStart) {
  auto& bea = pari("bea", 1);
  const std::uint64_t pezzi = 6;
  const struct {
    const char* nome;
    int pezzo;
  } casi[] = {{"at a third", 2}, {"at five sixths", 5}};
  std::size_t arrivati = 0;
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto percorso = file("relazione.pdf", pezzi * protocol::kStreamChunkSize - 100);
    const Bytes mandato = originale;
    chiudi_client();
    kill_child_at(servizio, dati.path, dati.path / "m.db", "FileInterrottoFiglio.SendsUntilKilled",
                  {"/pezzo", true, caso.pezzo}, {std::string(kFile) + "=" + percorso.string()});

    // The start finds the row, which says the file has not left.
    apri_client();
    auto righe = store::conversation_page(*engine().store.lock(), bea.indirizzo(), std::nullopt, 10, false);
    ASSERT_TRUE(righe && !righe->empty());
    const auto& riga = righe->back();
    ASSERT_TRUE(riga.outgoing);
    ASSERT_TRUE(riga.message.attachment);
    EXPECT_EQ(riga.state, "in_coda");
    const std::string id = riga.message.attachment->id;

    // Once the line is up, it goes on from what the service holds, and arrives once and whole.
    connetti();
    const auto aperto = arrivato(bea, ++arrivati);
    ASSERT_EQ(allegato_di(aperto.body).id, id);
    EXPECT_EQ(bea.ricevuti[riga.message.uid], 1u);
    const auto viste = servizio.stato().controlli().viste();
    EXPECT_EQ(std::ranges::count(viste, "PUT /v1/blobs/" + id + "/pezzo?offset=0"), 1);
    Destinatario lei(servizio, bea.dispositivi.front().party);
    const auto destinazione = lei.cartella.path / "relazione.pdf";
    auto salvato = lei.corri(save_attachment_file(lei.ctx, allegato_di(aperto.body), destinazione));
    ASSERT_TRUE(salvato) << error_text(salvato.error());
    EXPECT_EQ(crypto::sha256(leggi(destinazione)), crypto::sha256(mandato));
  }
}

}  // namespace
}  // namespace qv::client::test
