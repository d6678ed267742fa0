// The GStreamer session end to end, fed from a file made by espeak-ng and shaped by sox (never
// a microphone), its note read back by gst-discoverer and by ffprobe.

#include "sistema/vocali_gst.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "media/registratore.hpp"
#include "sistema/risorse_del_processo.hpp"
#include "sistema/senza_server_del_suono.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// The command's standard output; the test fails when it does not exit with 0.
std::string run(const std::string& comando, const std::filesystem::path& uscita) {
  const int codice = std::system(fmt::format("{} > '{}' 2>&1", comando, uscita.string()).c_str());
  EXPECT_EQ(codice, 0) << comando << "\n" << test::read_text(uscita);
  return test::read_text(uscita);
}

struct SessioneGst : ::testing::Test {
  // Speech, made stereo at 44.1 kHz with half a second of silence after it.
  SessioneGst() {
    run(fmt::format("espeak-ng -w '{}' 'una nota vocale di prova, letta da una macchina'", (cartella.path() / "parlato.wav").string()),
        cartella.path() / "espeak.txt");
    run(fmt::format("sox '{}' -r 44100 -c 2 '{}' pad 0 0.5", (cartella.path() / "parlato.wav").string(), voce().string()),
        cartella.path() / "sox.txt");
    durata_s = std::stod(run(fmt::format("soxi -D '{}'", voce().string()), cartella.path() / "soxi.txt"));
  }
  std::filesystem::path voce() const { return cartella.path() / "voce.wav"; }
  Registratore dal_file(const std::filesystem::path& file) {
    return Registratore([file](const Formato& f) { return open_gst_session(f, fmt::format("filesrc location=\"{}\" ! wavparse", file.string())); },
                        orologio);
  }

  test::Cartella cartella;
  double durata_s = 0;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
};

// Without a sound server the session's own source says there is no microphone, and each try leaves
// nothing behind: the source, asked itself, would keep a thread and two pipes each time.
TEST(SessioneGstSenzaServer, TheSessionsSourceSaysNoMicrophoneAndLeavesNothingBehind) {
  test::SenzaServerDelSuono senza;
  const auto aperta = open_gst_session(Formato{});
  ASSERT_FALSE(aperta);
  EXPECT_EQ(aperta.error().tipo, ErroreVocale::Tipo::NessunMicrofono);
  const auto prima = test::risorse_del_processo();
  for (int volta = 0; volta < 5; ++volta) EXPECT_FALSE(open_gst_session(Formato{}));
  const auto dopo = test::risorse_del_processo();
  EXPECT_TRUE(dopo.entro(prima)) << "prima " << test::in_testo(prima) << ", dopo " << test::in_testo(dopo);
}

TEST_F(SessioneGst, AFileBecomesAMonoAacNoteOfItsLength) {
  auto registratore = dal_file(voce());
  ASSERT_TRUE(registratore.start_voice_recording());
  std::optional<ProgressoVocale> p;
  for (int i = 0; i < 3000 && !(p && p->guasto); ++i) {
    std::this_thread::sleep_for(10ms);
    p = registratore.voice_recording_progress();
  }
  ASSERT_TRUE(p && p->guasto);
  EXPECT_EQ(*p->guasto, "vocale_microfono_caduto");  // the file ended: what came before is kept
  auto fermato = registratore.stop_voice_recording(orologio->adesso());
  ASSERT_TRUE(fermato) << fermato.error().testo();
  EXPECT_NEAR(fermato->durata_ms, durata_s * 1000, 50);
  EXPECT_FALSE(fermato->onda.empty());

  auto nota = registratore.take_vocale(fermato->id, orologio->adesso());
  ASSERT_TRUE(nota);
  ASSERT_GT(nota->file.size(), 8u);
  EXPECT_EQ(std::string(nota->file.begin() + 4, nota->file.begin() + 8), "ftyp");
  EXPECT_NE(nota->file.back(), 0);  // cut where its last box ends
  const auto file = cartella.path() / "nota.m4a";
  test::write_file(file, ByteView(nota->file.data(), nota->file.size()));
  const auto letto = run(fmt::format("gst-discoverer-1.0 -v '{}'", file.string()), cartella.path() / "scoperto.txt");
  EXPECT_NE(letto.find("video/quicktime"), std::string::npos) << letto;
  EXPECT_NE(letto.find("audio/mpeg, mpegversion=(int)4"), std::string::npos) << letto;
  EXPECT_NE(letto.find("Channels: 1"), std::string::npos) << letto;
  EXPECT_NE(letto.find("Sample rate: 48000"), std::string::npos) << letto;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(letto, m, std::regex(R"(Duration: (\d+):(\d+):(\d+)\.(\d+))"))) << letto;
  const double secondi = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]) + std::stod("0." + m[4].str());
  EXPECT_NEAR(secondi * 1000, durata_s * 1000, 50) << letto;

  // A second reader, from another code base, that parses the MP4 boxes itself.
  const auto sondato = run(fmt::format("ffprobe -v error -show_entries stream=codec_type,codec_name,channels,sample_rate"
                                       ":format=format_name,duration -of default=noprint_wrappers=1 '{}'",
                                       file.string()),
                           cartella.path() / "sondato.txt");
  for (const auto* riga : {"codec_type=audio\n", "codec_name=aac\n", "channels=1\n", "sample_rate=48000\n"}) {
    EXPECT_NE(sondato.find(riga), std::string::npos) << riga << sondato;
  }
  EXPECT_EQ(std::ranges::count(sondato, '='), 6) << "one audio stream alone: " << sondato;
  EXPECT_TRUE(std::regex_search(sondato, std::regex(R"(format_name=mov,mp4,)"))) << sondato;
  ASSERT_TRUE(std::regex_search(sondato, m, std::regex(R"(duration=(\d+\.\d+))"))) << sondato;
  EXPECT_NEAR(std::stod(m[1]) * 1000, durata_s * 1000, 50) << sondato;
}

TEST_F(SessioneGst, ASourceThatDoesNotOpenIsNoMicrophone) {
  auto registratore = dal_file(cartella.path() / "assente.wav");
  const auto iniziata = registratore.start_voice_recording();
  ASSERT_FALSE(iniziata);
  EXPECT_EQ(iniziata.error().codice(), "vocale_nessun_microfono");
  EXPECT_EQ(registratore.voice_recording_progress(), std::nullopt);
}

}  // namespace
}  // namespace qv::desktop
