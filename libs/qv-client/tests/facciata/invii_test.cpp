/*
 * Sends voice notes and stickers through the facade and judges them by what the peer's device
 * decrypts. Voice data is first brought within limits by bounded_voice, which is also tested
 * alone. The recipient's name is normalised and checked before anything is sent, so a bad name
 * returns an error code and leaves the peer with nothing.
 */
#include "qv/client/facciata/invii.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../invio/prova_invio.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST(VoceLimitata, DurationAndWaveformAreBoundedNeverRefused) {
  struct Caso {
    std::uint32_t durata;
    std::size_t campioni;
    std::uint32_t durata_attesa;
    std::size_t campioni_attesi;
  };
  // Duration is held between 1 and 600000 ms and the waveform to 64 values. The rows sit on both
  // sides of each limit: 64 values stay 64 and 65 become 64. The last duration fits 32 unsigned
  // bits but not signed ones, so a signed conversion would show up here.
  const std::vector<Caso> casi = {
      {0, 0, 1, 0},
      {1, 63, 1, 63},
      {1'500, 64, 1'500, 64},
      {600'000, 65, 600'000, 64},
      {600'001, 100, 600'000, 64},
      {4'000'000'000u, 1'000, 600'000, 64},
  };
  for (const auto& c : casi) {
    Bytes onda(c.campioni);
    for (std::size_t i = 0; i < onda.size(); ++i) onda[i] = static_cast<std::uint8_t>(i);
    const auto voce = bounded_voice(c.durata, onda);
    EXPECT_EQ(voce.duration_ms, c.durata_attesa) << c.durata;
    // The size must be settled first, since std::equal takes its length from voce.waveform and
    // would read past a shorter onda.
    ASSERT_EQ(voce.waveform.size(), c.campioni_attesi) << c.campioni;
    // The first values are the ones kept.
    EXPECT_TRUE(std::equal(voce.waveform.begin(), voce.waveform.end(), onda.begin()));
  }
}

struct InviiDallaFacciata : InvioColServizio {
  // What the peer's device opened last, once something came.
  protocol::OpenedMessage arrivato(PariDiProva& p) {
    EXPECT_TRUE(aspetta([&] {
      raccogli_consegne(p);
      return !p.aperti.empty();
    }));
    return p.aperti.empty() ? protocol::OpenedMessage{} : p.aperti.back();
  }
  TemporaryFolder cartella;
};

TEST_F(InviiDallaFacciata, AVoiceNoteGoesOutBoundedToTheNormalisedName) {
  auto& bea = pari("bea", 1);
  connetti();
  const Bytes onda(100, 7);
  // Spaces and capitals are dropped, so "  BEA " reaches bea. The 100 values arrive as 64 and the
  // duration as 600000.
  auto inviato = send_voice_blocking(*client, "  BEA ", "audio/mp4", SecretBytes(3'000, 5), 4'000'000'000u, onda, "uid-1");
  ASSERT_TRUE(inviato) << error_text(inviato.error());
  const auto aperto = arrivato(bea);
  const auto& corpo = std::get<B::Attachment>(aperto.body.value);
  EXPECT_TRUE(corpo.text.empty());
  EXPECT_EQ(corpo.reply_to, std::optional<std::string>("uid-1"));
  EXPECT_EQ(corpo.attachment.mime, "audio/mp4");
  EXPECT_EQ(corpo.attachment.voice, (protocol::VoceGrezza{600'000, Bytes(64, 7)}));
}

TEST_F(InviiDallaFacciata, AStickerGoesAsPngWhateverTheFileHolds) {
  auto& bea = pari("bea", 1);
  connetti();
  const auto file = cartella.path / "adesivo.webp";
  {
    std::ofstream out(file, std::ios::binary);
    out << "RIFF\x10\0\0\0WEBPVP8 ";
  }
  auto inviato = send_sticker_blocking(*client, "bea", file, std::string("\xF0\x9F\x98\x80"));
  ASSERT_TRUE(inviato) << error_text(inviato.error());
  const auto aperto = arrivato(bea);
  const auto& corpo = std::get<B::Sticker>(aperto.body.value);
  EXPECT_EQ(corpo.attachment.mime, "image/png");
  EXPECT_EQ(corpo.emoji, std::optional<std::string>("\xF0\x9F\x98\x80"));
}

TEST_F(InviiDallaFacciata, ARefusedNameSendsNothing) {
  auto& bea = pari("bea", 1);
  // Each name breaks one rule: too short, a leading digit, two dots in a row, a character outside
  // the allowed set.
  const struct {
    std::string nome;
    std::string codice;
  } casi[] = {{"be", "username_lunghezza"}, {"1bea", "username_prima_lettera"}, {"be..a", "username_punti"},
              {"be-a", "username_caratteri"}};
  for (const auto& c : casi) {
    auto esito = send_voice_blocking(*client, c.nome, "audio/mp4", SecretBytes(10, 1), 10, {}, std::nullopt);
    ASSERT_FALSE(esito) << c.nome;
    EXPECT_EQ(error_code(esito.error()), c.codice) << c.nome;
  }
  raccogli_consegne(bea);
  EXPECT_TRUE(bea.aperti.empty());
}

}  // namespace
}  // namespace qv::client::test
