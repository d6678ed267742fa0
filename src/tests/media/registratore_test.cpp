// The voice recorder's states, on scripted microphones and a virtual clock for the notes' ages.

#include "media/registratore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// A microphone that gives `pezzi` pieces of `campioni` samples, each at a fixed level, then
// nothing; after `guasto_dopo` pieces it fails as an unplugged one does, or throws.
struct Copione {
  // At 48'000 samples a second, 480 samples last 10 ms.
  std::size_t campioni = 480;
  std::size_t pezzi = 0;
  // The default is a count that is never reached, so the microphone does not fail.
  std::size_t guasto_dopo = std::numeric_limits<std::size_t>::max();
  bool lancia = false;
};

// Plays its script one piece per read, with no real-time pauses between pieces, so minutes of
// audio pass in moments.
class MicrofonoFinto final : public Sessione {
 public:
  explicit MicrofonoFinto(Copione copione) : copione_(copione) {}
  std::expected<void, ErroreVocale> leggi(CampioniVocali& campioni) override {
    // Checked before the next piece is given: with guasto_dopo at 5, five reads succeed and the
    // sixth fails. It takes effect only if it is not above pezzi, because dati_ stops there.
    if (dati_ == copione_.guasto_dopo) {
      if (copione_.lancia) throw std::runtime_error("rotto");
      return std::unexpected(ErroreVocale::non_riuscita("il microfono si e' staccato"));
    }
    if (dati_ < copione_.pezzi) {
      campioni.insert(campioni.end(), copione_.campioni, std::int16_t{8000});
      ++dati_;
      return {};
    }
    // A finished script is silence, not an error: the read succeeds with no samples. The pause
    // keeps the reading thread from spinning.
    std::this_thread::sleep_for(1ms);
    return {};
  }
  std::expected<void, ErroreVocale> scrivi(std::span<const std::int16_t>) override { return {}; }
  // Four recognisable bytes in place of a real file; a later test finds them again in the note it
  // takes.
  std::expected<SecretBytes, ErroreVocale> chiudi() override { return SecretBytes{'f', 't', 'y', 'p'}; }
  void abbandona() override {}

 private:
  Copione copione_;
  std::size_t dati_ = 0;
};

struct RegistratoreTest : ::testing::Test {
  // The opening function copies the script when a recording starts, so this has to be called
  // before start_voice_recording.
  Registratore& con(Copione c) {
    copione = c;
    return registratore;
  }
  // Until the thread has written `ms` of audio or ended by itself.
  ProgressoVocale fino_a(std::uint32_t ms) {
    // Polls up to 20'000 times with a 1 ms pause, so a recorder that hangs fails the test after
    // some twenty seconds instead of blocking it.
    for (int i = 0; i < 20'000; ++i) {
      auto p = registratore.voice_recording_progress();
      if (p && (p->durata_ms >= ms || p->guasto)) return *p;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the recording never reached " << ms << " ms";
    return {};
  }
  // A note of the given length, stopped now.
  VocaleFermato nota(std::uint32_t ms) {
    // 48 samples are 1 ms, so the number of pieces is the length in milliseconds and the note
    // cannot run over.
    auto& r = con({.campioni = 48, .pezzi = ms});
    EXPECT_TRUE(r.start_voice_recording());
    (void)fino_a(ms);
    auto fermato = r.stop_voice_recording(orologio->adesso());
    EXPECT_TRUE(fermato) << (fermato ? "" : fermato.error().testo());
    return fermato ? *fermato : VocaleFermato{};
  }

  Copione copione;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  // While set, opening the microphone fails with this error.
  std::optional<ErroreVocale> apertura_rotta;
  // Declared last and so destroyed first: its opening function reads the other members through
  // this, and they must outlive it.
  Registratore registratore{[this](const Formato& f) -> std::expected<std::unique_ptr<Sessione>, ErroreVocale> {
                              EXPECT_EQ(f.frequenza, 48'000u);
                              EXPECT_EQ(f.bitrate, 96'000u);
                              if (apertura_rotta) return std::unexpected(*apertura_rotta);
                              return std::make_unique<MicrofonoFinto>(copione);
                            },
                            orologio};
};

TEST_F(RegistratoreTest, OneRecordingAtATimeAndASecondAtLeast) {
  EXPECT_EQ(registratore.voice_recording_progress(), std::nullopt);
  EXPECT_EQ(registratore.stop_voice_recording(orologio->adesso()).error().codice(), "vocale_niente_in_corso");
  apertura_rotta = ErroreVocale{ErroreVocale::Tipo::NessunMicrofono, {}};
  EXPECT_EQ(registratore.start_voice_recording().error().testo(), "nessun microfono");
  apertura_rotta.reset();

  auto& r = con({.campioni = 48, .pezzi = 999});
  ASSERT_TRUE(r.start_voice_recording());
  EXPECT_EQ(r.start_voice_recording().error().testo(), "una registrazione e' gia' in corso");
  auto p = fino_a(999);
  EXPECT_EQ(p.durata_ms, 999u);
  // One level for each full 50 ms: 999 / 50 gives 19, and the 1000 ms note below gives 20.
  EXPECT_EQ(p.livelli.size(), 19u);
  EXPECT_EQ(p.guasto, std::nullopt);
  EXPECT_EQ(r.stop_voice_recording(orologio->adesso()).error().testo(), "vocale sotto il secondo");
  // The refused stop has already dropped the short recording, so nothing is left to stop.
  EXPECT_EQ(r.stop_voice_recording(orologio->adesso()).error().codice(), "vocale_niente_in_corso");

  const auto primo = nota(1000);
  // Neither the failed opening nor the recording that was too short used up an id.
  EXPECT_EQ(primo.id, 1u);
  EXPECT_EQ(primo.durata_ms, 1000u);
  EXPECT_EQ(primo.onda.size(), 20u);
}

TEST_F(RegistratoreTest, TheFirstFiftyMillisecondsHaveNoLevel) {
  // 49 pieces of 1 ms stop just short of the first full 50 ms.
  auto& r = con({.campioni = 48, .pezzi = 49});
  ASSERT_TRUE(r.start_voice_recording());
  const auto p = fino_a(49);
  EXPECT_EQ(p.durata_ms, 49u);
  EXPECT_TRUE(p.livelli.empty());
  EXPECT_TRUE(r.cancel_voice_recording());
}

TEST_F(RegistratoreTest, TenMinutesAreTheCapAndTheRestIsThrownAway) {
  // Pieces of one second, 610 of them: ten seconds more than the cap of 600.
  auto& r = con({.campioni = 48'000, .pezzi = 610});
  ASSERT_TRUE(r.start_voice_recording());
  auto p = fino_a(600'000);
  EXPECT_EQ(p.durata_ms, 600'000u);
  EXPECT_TRUE(p.al_tetto);
  // 600'000 ms would make 12'000 levels at one per 50 ms, but the progress carries no more than
  // 40. The wave of the finished note is likewise reduced to 64 points.
  EXPECT_EQ(p.livelli.size(), 40u);
  // Gives the thread time to read the surplus pieces, so the next check shows that they are not
  // counted.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.voice_recording_progress()->durata_ms, 600'000u);
  auto fermato = r.stop_voice_recording(orologio->adesso());
  ASSERT_TRUE(fermato);
  EXPECT_EQ(fermato->durata_ms, 600'000u);
  EXPECT_EQ(fermato->onda.size(), 64u);
}

TEST_F(RegistratoreTest, AMicrophoneThatFailsEndsTheRecordingWithWhatItHad) {
  struct Caso {
    const char* nome;
    Copione copione;
    std::string guasto;
    std::optional<std::string> errore;  // of the stop; none: a note
  };
  // Each piece is 4800 samples, or 100 ms: a failure after 5 leaves half a second, below the
  // minimum, and after 30 leaves three seconds, which become a note. An exception loses the
  // recording even with the same three seconds.
  const Caso casi[] = {
      {"at half a second", {.campioni = 4800, .pezzi = 100, .guasto_dopo = 5}, "vocale_non_riuscito",
       "registrazione non riuscita: il microfono si e' staccato"},
      {"at three seconds", {.campioni = 4800, .pezzi = 100, .guasto_dopo = 30}, "vocale_microfono_caduto", std::nullopt},
      {"a thread that falls", {.campioni = 4800, .pezzi = 100, .guasto_dopo = 30, .lancia = true}, "vocale_non_riuscito",
       "registrazione non riuscita: il filo e' caduto"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto& r = con(caso.copione);
    ASSERT_TRUE(r.start_voice_recording());
    // No recording reaches this length, so the wait ends only when the failure shows.
    const auto p = fino_a(std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(p.guasto, caso.guasto);
    // A recording that has failed still holds its place until it is stopped; only then can the
    // next round of the loop start.
    EXPECT_EQ(r.start_voice_recording().error().codice(), "vocale_gia_in_corso");
    auto fermato = r.stop_voice_recording(orologio->adesso());
    if (caso.errore) {
      ASSERT_FALSE(fermato);
      EXPECT_EQ(fermato.error().testo(), *caso.errore);
    } else {
      ASSERT_TRUE(fermato);
      EXPECT_EQ(fermato->durata_ms, 3000u);
    }
    EXPECT_EQ(r.voice_recording_progress(), std::nullopt);
  }
}

TEST_F(RegistratoreTest, FourNotesWaitAndExpireAfterTenMinutes) {
  // The clock does not move until further down, so all the notes here have the same age and only
  // their order decides which one is pushed out.
  for (std::uint64_t id = 1; id <= 5; ++id) EXPECT_EQ(nota(1000).id, id);
  auto adesso = [&] { return orologio->adesso(); };
  EXPECT_EQ(registratore.take_vocale(1, adesso()).error().testo(), "vocale sconosciuto");  // pushed out by the fifth
  auto due = registratore.take_vocale(2, adesso());
  ASSERT_TRUE(due);
  EXPECT_EQ(std::string(due->file.begin(), due->file.end()), "ftyp");
  // Taking a note removes it from the waiting ones; whoever does not use it has to put it back.
  EXPECT_EQ(registratore.take_vocale(2, adesso()).error().codice(), "vocale_sconosciuto");
  // It goes back at the end of the queue, not to its old place, which changes who is pushed out
  // next.
  registratore.put_back_vocale(std::move(*due));  // 3 4 5 2
  auto tre = registratore.take_vocale(3, adesso());
  ASSERT_TRUE(tre);
  EXPECT_EQ(nota(1000).id, 6u);                   // 4 5 2 6
  registratore.put_back_vocale(std::move(*tre));  // four waiting: the oldest makes room, 5 2 6 3
  EXPECT_FALSE(registratore.take_vocale(4, adesso()));
  auto tornato = registratore.take_vocale(3, adesso());
  ASSERT_TRUE(tornato);
  registratore.put_back_vocale(std::move(*tornato));  // 5 2 6 3

  orologio->avanza(599s);
  auto cinque = registratore.take_vocale(5, adesso());
  ASSERT_TRUE(cinque);
  // Putting a note back does not renew it: it was there at 599 seconds and is gone at 600, counted
  // from its stop.
  registratore.put_back_vocale(std::move(*cinque));
  orologio->avanza(1s);
  EXPECT_FALSE(registratore.take_vocale(5, adesso()));
  EXPECT_FALSE(registratore.take_vocale(3, adesso()));
}

TEST_F(RegistratoreTest, CancelDropsTheRecordingAndTheNotesButNotTheIds) {
  EXPECT_FALSE(registratore.cancel_voice_recording());
  EXPECT_EQ(nota(1000).id, 1u);
  // No recording is running here: the waiting note alone is enough for cancel to answer true.
  EXPECT_TRUE(registratore.cancel_voice_recording());
  EXPECT_FALSE(registratore.take_vocale(1, orologio->adesso()));
  auto& r = con({.campioni = 48, .pezzi = 2000});
  ASSERT_TRUE(r.start_voice_recording());
  (void)fino_a(1500);
  EXPECT_TRUE(r.cancel_voice_recording());
  EXPECT_EQ(r.voice_recording_progress(), std::nullopt);
  // The note that was cancelled keeps its number used, while the recording cancelled before its
  // stop never took one, so the next is 2.
  EXPECT_EQ(nota(1000).id, 2u);
}

}  // namespace
}  // namespace qv::desktop
