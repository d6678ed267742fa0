// Sending a recorded voice note and a sticker through the dispatcher, the engine on the test
// service: the checks before the send, the recording kept or given back, the passing file gone.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "comandi/motore_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "media/registratore.hpp"
#include "qv/client/client.hpp"
#include "qv/store/messaggi/stickers.hpp"

namespace qv::desktop::test {
namespace {

using std::chrono::seconds;

constexpr std::string_view kSconosciuto =
    R"(ok {"code":"vocale_sconosciuto","dettagli":[],"error":"vocale sconosciuto"})";

std::string richiesta_di(std::string_view nome) {
  return fmt::format(
      R"(ok {{"code":"richiesta_da_accettare","dettagli":["{0}"],"error":"«{0}» ti ha scritto per primo: accetta la richiesta per rispondere"}})",
      nome);
}

struct VocaleDaMandare : ConMotore {
  VocaleDaMandare() {
    auto r = std::make_shared<Registratore>(
        [](const Formato&) -> std::expected<std::unique_ptr<Sessione>, ErroreVocale> {
          return std::unexpected(ErroreVocale{ErroreVocale::Tipo::NessunMicrofono, {}});
        },
        orologio);
    registratore = r.get();
    guscio.stati.gestisci(std::move(r));
  }

  // A note as the recorder keeps it once stopped.
  void nota(std::uint64_t id) {
    registratore->put_back_vocale(VocalePronto{SecretBytes(audio.begin(), audio.end()), {1, 2, 3}, orologio->adesso(), id, 1500});
  }
  std::string manda(std::string_view peer, std::uint64_t id) {
    return chiama("qv_client_send_voice", fmt::format(R"({{"peer":"{}","vocale":{}}})", peer, id));
  }

  const Bytes audio = Bytes(3'000, 0x42);
  Registratore* registratore = nullptr;
  protocol::Contact bea = contatto("bea", 3);
};

TEST_F(VocaleDaMandare, ARefusedPeerOrAnUnknownNoteLeavesTheRecordingWhereItWas) {
  contatto("rita", 9, true);
  nota(7);
  EXPECT_EQ(manda("Rita", 7), richiesta_di("rita"));
  EXPECT_EQ(manda("zeno", 7), richiesta_di("zeno"));
  EXPECT_EQ(manda("bea", 8), kSconosciuto);
  // Still there after all three: a send takes it.
  EXPECT_NE(manda("bea", 7), kSconosciuto);
}

TEST_F(VocaleDaMandare, AFailedSendWithoutTraceGivesTheRecordingBack) {
  nota(7);
  const auto primo = manda("bea", 7);
  EXPECT_TRUE(primo.starts_with(R"(ok {"code":)")) << primo;
  EXPECT_NE(primo, kSconosciuto);
  // The same note again: the same refusal, not an unknown note.
  EXPECT_EQ(manda("bea", 7), primo);

  // A row the service refused with these very bytes does not count as the send.
  voice_row(bea, "rifiutato", true, "non_inviato", audio, motore().engine().orologio->unix_ms() + 60'000);
  EXPECT_EQ(manda("bea", 7), primo);
}

TEST_F(VocaleDaMandare, AFailedSendWhoseRowWasQueuedAnswersItsUid) {
  nota(7);
  // Newer than any row the failing send itself may leave, on the engine's clock.
  voice_row(bea, "in-coda-comunque", true, "in_coda", audio, motore().engine().orologio->unix_ms() + 60'000);
  EXPECT_EQ(manda("bea", 7), R"(ok {"ok":"in-coda-comunque"})");
  EXPECT_EQ(manda("bea", 7), kSconosciuto);
}

TEST_F(VocaleDaMandare, ANoteKeptSixHundredSecondsIsGone) {
  nota(7);
  orologio->avanza(seconds(599));
  nota(8);
  orologio->avanza(seconds(1));
  EXPECT_EQ(manda("bea", 7), kSconosciuto);
  EXPECT_NE(manda("bea", 8), kSconosciuto);
}

struct StickerDaMandare : ConMotore {
  void sticker(std::string id, Bytes immagine, std::int64_t at_ms) {
    auto store = motore().engine().store.lock();
    ASSERT_TRUE(store::sticker_put(*store, id, immagine, std::optional<std::string_view>("ok"), at_ms));
  }
  std::string manda(std::string_view peer, std::string_view id) {
    return chiama("qv_client_send_sticker", fmt::format(R"({{"peer":"{}","id":"{}"}})", peer, id));
  }
  // The passing files left in the preview folder.
  std::size_t di_passaggio() {
    const auto& dove = guscio.stati.trova<Anteprime>()->cartella;
    if (!std::filesystem::exists(dove)) return 0;
    std::size_t n = 0;
    for (const auto& f : std::filesystem::directory_iterator(dove)) n += f.path().filename().string().starts_with("passaggio-");
    return n;
  }

  const Bytes png = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  protocol::Contact bea = contatto("bea", 3);
};

TEST_F(StickerDaMandare, OnlyAPictureAmongTheNewestTwoHundredIsSentAndItsFileGoes) {
  contatto("rita", 9, true);
  sticker("vecchio", png, 1);
  for (int i = 0; i < 200; ++i) sticker(fmt::format("nuovo-{}", i), png, 10 + i);
  sticker("bitmap", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6}, 500);
  struct Caso {
    std::string_view peer, id;
    std::string atteso;
  };
  const Caso casi[] = {
      {"rita", "nuovo-5", richiesta_di("rita")},
      {"Zeno", "nuovo-5", richiesta_di("zeno")},
      {"bea", "vecchio", R"(ok {"error":"quello sticker non c'e' piu'"})"},
      {"bea", "non-c-e", R"(ok {"error":"quello sticker non c'e' piu'"})"},
      {"bea", "bitmap", R"(ok {"error":"quello sticker non e' un'immagine"})"},
  };
  for (const auto& c : casi) EXPECT_EQ(manda(c.peer, c.id), c.atteso) << c.peer << " " << c.id;
  EXPECT_EQ(di_passaggio(), 0U);

  // A picture reaches the facade, whose refusal is the answer; the passing file is gone after.
  const auto r = manda(" BEA ", "nuovo-199");
  EXPECT_TRUE(r.starts_with(R"(ok {"code":)")) << r;
  EXPECT_EQ(di_passaggio(), 0U);
}

}  // namespace
}  // namespace qv::desktop::test
