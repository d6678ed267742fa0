// The passphrase and store-key commands over the program's own custody and a real engine.

#include <gtest/gtest.h>

#include <chrono>

#include "comandi/pc_con_passphrase.hpp"
#include "comandi/tabella.hpp"
#include "custodia/passphrase.hpp"
#include "media/registro_media.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

// At 15 plain characters this passes the minimum of 8, and it needs no escaping, which matters
// because imposta and apri paste their text into the JSON as it stands.
constexpr std::string_view kGiusta = "la frase giusta";
constexpr std::string_view kAspetta = "l'archivio di questo PC aspetta la passphrase";

using PassphraseDalComando = PcConPassphrase;

TEST_F(PassphraseDalComando, SetChangeAndRemoveAnswerTheirOutcomes) {
  EXPECT_EQ(chiama("desktop_stato_della_passphrase"),
            R"(ok {"ok":{"attesa_s":0,"chiuso_per_la_chiave":false,"impostata":false,"serve":false}})");
  // Seven characters against a minimum of 8, so one is missing. A passphrase that is too short is
  // an outcome inside "ok", not an error.
  EXPECT_EQ(imposta("", "sette77"), R"(ok {"ok":{"attesa_s":0,"copie_chiuse":false,"esito":"corta","mancano":1,"minimo":8}})");
  // Eight accented letters are eight characters, not sixteen bytes.
  EXPECT_EQ(campo(imposta("", "\u00e0\u00e8\u00ec\u00f2\u00f9\u00e0\u00e8\u00ec"), "esito"), "fatto");
  // An empty first argument leaves "attuale" out of the request. Now that a passphrase is set,
  // that omission is an error, while a wrong "attuale" on the next call is the outcome
  // "sbagliata".
  EXPECT_EQ(imposta("", "qualunque cosa"), R"(ok {"error":"serve la passphrase di adesso"})");
  EXPECT_EQ(campo(imposta("sbagliata!", std::string(kGiusta)), "esito"), "sbagliata");
  EXPECT_EQ(campo(imposta("\u00e0\u00e8\u00ec\u00f2\u00f9\u00e0\u00e8\u00ec", std::string(kGiusta)), "esito"), "fatto");
  EXPECT_EQ(chiama("desktop_stato_della_passphrase"),
            R"(ok {"ok":{"attesa_s":0,"chiuso_per_la_chiave":false,"impostata":true,"serve":false}})");
  // Opening an open archive answers at once and counts nothing, whatever the text.
  EXPECT_EQ(campo(apri("tutt'altro"), "esito"), "aperto");
  EXPECT_EQ(passphrase_failures(*nucleo), 0u);
  // An empty new passphrase leaves "nuova" out of the request, and that is how removal is asked
  // for. A second removal then finds nothing to remove.
  EXPECT_EQ(campo(imposta(kGiusta, ""), "esito"), "fatto");
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "impostata"), "false");
  EXPECT_EQ(imposta(kGiusta, ""), R"(ok {"error":"questo PC non ha una passphrase da togliere"})");
}

TEST_F(PassphraseDalComando, WrongAttemptsWaitLongerAndARestartKeepsTheWait) {
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  // Setting a passphrase leaves the running archive open. It takes a new core over the same folder
  // to turn "serve" to true.
  riavvia();
  EXPECT_EQ(chiama("desktop_stato_della_passphrase"),
            R"(ok {"ok":{"attesa_s":0,"chiuso_per_la_chiave":false,"impostata":true,"serve":true}})");
  EXPECT_NE(chiama("qv_client_is_registered").find(kAspetta), std::string::npos);
  // The first four wrong attempts cost no wait. The fifth, just below, starts one of 30 seconds.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(campo(apri("no"), "attesa_s"), "0") << i;
  EXPECT_EQ(apri("no"), R"(ok {"ok":{"attesa_s":30,"copie_chiuse":false,"esito":"sbagliata","mancano":0,"minimo":0}})");
  orologio->avanza(10s);
  // Ten of the 30 seconds have passed, so 20 are left. During a wait even the right passphrase is
  // answered "attendi".
  EXPECT_EQ(apri(kGiusta), R"(ok {"ok":{"attesa_s":20,"copie_chiuse":false,"esito":"attendi","mancano":0,"minimo":0}})");
  // Brings the time since the fifth failure to 12.3 s. The 17.7 s left are reported as 18, so the
  // wait is rounded up to whole seconds.
  orologio->avanza(std::chrono::milliseconds(12'300) - 10s);
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "attesa_s"), "18");  // 17.7 s left
  // The next attempts, each once its wait is over: 60, 120 ... 900 seconds.
  orologio->avanza(30s);
  // Failures six to eleven: the wait doubles from 60 to 480, then stays at 900 instead of reaching
  // 960. The right passphrase tried inside each wait must neither open the archive nor disturb the
  // sequence.
  for (std::uint64_t attesa : {60, 120, 240, 480, 900, 900}) {
    EXPECT_EQ(campo(apri("no"), "attesa_s"), std::to_string(attesa));
    EXPECT_EQ(campo(apri(kGiusta), "esito"), "attendi");
    orologio->avanza(std::chrono::seconds(attesa));
  }
  EXPECT_EQ(campo(apri("no"), "esito"), "sbagliata");
  // Five failures, six in the loop and one after it make 12. The attempts answered "attendi" were
  // not counted.
  EXPECT_EQ(passphrase_failures(*nucleo), 12u);

  // Started again with the count at 12: the wait runs from the start, not from nothing.
  riavvia();
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "attesa_s"), "900");
  EXPECT_EQ(campo(apri(kGiusta), "esito"), "attendi");
  orologio->avanza(900s);
  EXPECT_EQ(campo(apri(kGiusta), "esito"), "aperto");
  // A successful opening clears the count, so later mistakes start again from the attempts without
  // a wait.
  EXPECT_EQ(passphrase_failures(*nucleo), 0u);
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "serve"), "false");
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":false})");
}

TEST_F(PassphraseDalComando, FiveCountedBeforeARestartStillWait) {
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  riavvia();
  for (int i = 0; i < 5; ++i) (void)apri("no");
  // One second short of the 30 that the fifth failure earned. The restart gives no credit for
  // those 29 seconds: the full 30 are asked again.
  orologio->avanza(29s);
  riavvia();
  EXPECT_EQ(apri(kGiusta), R"(ok {"ok":{"attesa_s":30,"copie_chiuse":false,"esito":"attendi","mancano":0,"minimo":0}})");
  orologio->avanza(30s);
  // The sixth failure costs 60, which shows that the restart kept the count as well as the wait.
  EXPECT_EQ(campo(apri("no"), "attesa_s"), "60");
}

using ChiaveDalComando = PcConPassphrase;

TEST_F(ChiaveDalComando, RemovingAClosedArchiveStartsThePcOver) {
  EXPECT_EQ(chiama("desktop_togli_a_magazzino_chiuso"),
            R"(ok {"error":"l'archivio di questo PC e' aperto: si toglie con «Togli Morvane da questo PC»"})");
  // These tests' TPM is the folder stand-in, and the reply says so.
  EXPECT_EQ(chiama("desktop_stato_della_chiave"), R"(ok {"ok":{"protetta_da":"sostituto","senza_tpm":true,"striscia":true}})");
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  riavvia();
  (void)apri("no");
  auto& media = *guscio->stati.trova<RegistroMedia>();
  // Taken while the archive is closed, so that the check after the removal can show that the
  // registry let the entry go.
  const auto sfondo = registro_wallpaper_id(media, "");
  EXPECT_EQ(chiama("desktop_togli_a_magazzino_chiuso"), R"(ok {"ok":true})");
  EXPECT_FALSE(registro_media_entry(media, sfondo, 0));
  EXPECT_EQ(chiama("desktop_stato_della_passphrase"),
            R"(ok {"ok":{"attesa_s":0,"chiuso_per_la_chiave":false,"impostata":false,"serve":false}})");
  // The wrong attempt made before the removal was counted, and the count has gone with the
  // archive.
  EXPECT_EQ(passphrase_failures(*nucleo), 0u);
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":false})");
}

TEST_F(ChiaveDalComando, ADamagedEnvelopeIsToldAndCanBeRemoved) {
  riavvia();  // nothing changed: the archive opens on the key it made
  // The running core has already opened its archive, so the damage shows at the next start. That
  // start reports "chiuso_per_la_chiave" and not "serve", because no passphrase could help.
  write_file(nucleo->percorsi.chiave_avvolta, as_bytes("morvane-chiave"));
  riavvia();
  EXPECT_EQ(chiama("desktop_stato_della_passphrase"),
            R"(ok {"ok":{"attesa_s":0,"chiuso_per_la_chiave":true,"impostata":false,"serve":false}})");
  EXPECT_EQ(chiama("desktop_togli_a_magazzino_chiuso"), R"(ok {"ok":true})");
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "chiuso_per_la_chiave"), "false");
}

}  // namespace
}  // namespace qv::desktop::test
