#include "qv/client/facciata/salva_con_nome.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

Bytes leggi(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void scrivi(const std::filesystem::path& p, std::string_view testo) { std::ofstream(p, std::ios::binary) << testo; }

struct SalvaConNome : ServizioTest {
  SalvaConNome() {
    engine().media = media_store_new(cartella.path / "media");
    dati.resize(70'000);
    for (std::size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  }

  std::int64_t messaggio(bool outgoing, std::optional<protocol::AttachmentRef> allegato) {
    store::NewMessage m;
    m.peer = bea.address;
    m.outgoing = outgoing;
    m.at_ms = 1;
    m.state = outgoing ? "inviato" : "ricevuto";
    m.uid = Uuid::random().text();
    m.attachment = std::move(allegato);
    auto id = store::store_message(*engine().store.lock(), m, {}, 1);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  std::vector<std::string> da_ritirare() {
    auto chiavi = store::meta_keys_with_prefix(*engine().store.lock(), "da_ritirare:");
    EXPECT_TRUE(chiavi);
    return chiavi.value_or(std::vector<std::string>{});
  }

  TemporaryFolder cartella;
  protocol::Contact bea = contatto("bea", 9);
  Bytes dati;
  std::filesystem::path scelto = cartella.path / "scelto.bin";
};

TEST_F(SalvaConNome, AReceivedAttachmentLandsAtTheChosenPathAndNothingWasAskedDirectly) {
  const auto ref = caricata(dati);
  scrivi(scelto, "quello che c'era");
  for (bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "own" : "received");
    std::filesystem::remove(scelto);
    auto salvato = save_attachment_as(*client, messaggio(outgoing, ref), scelto);
    ASSERT_TRUE(salvato) << error_text(salvato.error());
    EXPECT_EQ(leggi(scelto), dati);
    EXPECT_EQ(salvato->salvato.consegnati, dati.size());
    // No direct channel here: the record claims nothing arrived.
    EXPECT_EQ(salvato->diretto, TentativoDiretto{});
    EXPECT_EQ(salvato->diretto.outcome, EsitoFileDiretto::spento);
    EXPECT_TRUE(da_ritirare().empty());
  }
}

TEST_F(SalvaConNome, AFailedSaveLeavesTheFileThereAsItWas) {
  protocol::AttachmentRef assente = caricata(dati);
  assente.id = Uuid::random().text();
  struct Caso {
    const char* nome;
    std::int64_t riga;
  };
  const std::vector<Caso> casi{
      {"no such message", 4242},
      {"message without attachment", messaggio(false, std::nullopt)},
      {"blob not on the service", messaggio(false, assente)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi(scelto, "quello che c'era");
    EXPECT_FALSE(save_attachment_as(*client, c.riga, scelto));
    EXPECT_EQ(leggi(scelto), to_bytes("quello che c'era"));
  }
  std::size_t in_cartella = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cartella.path)) ++in_cartella;
  // The chosen file and the media folder: no partial file left beside them.
  EXPECT_EQ(in_cartella, 2U);
}

TEST(TrasferimentoRipreso, OnlyACompletedResumedTransferCounts) {
  struct Caso {
    const char* nome;
    TentativoDiretto tentativo;
    bool ripreso;
  };
  const std::vector<Caso> casi{
      {"nothing attempted", {}, false},
      {"fresh and complete", {100, 100, 0, EsitoFileDiretto::completo}, false},
      {"resumed and complete", {100, 60, 40, EsitoFileDiretto::completo}, true},
      {"resumed, short", {100, 50, 40, EsitoFileDiretto::completo}, false},
      {"resumed, stopped", {100, 60, 40, EsitoFileDiretto::spento}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(resumed_transfer_completed(c.tentativo), c.ripreso);
  }
}

}  // namespace
}  // namespace qv::client::test
