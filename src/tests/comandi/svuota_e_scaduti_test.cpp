// Clearing a chat and collecting the expired messages through the dispatcher: what the store
// loses, which handles stop answering, and what the accumulated ids become.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "comandi/client_di_prova.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "media/maniglie.hpp"
#include "media/registro_media.hpp"
#include "nucleo/accumulo.hpp"
#include "qv/client/client.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "viste/aperti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

// Runs the commands that clear a chat and sweep expired messages, and checks the store, the media
// registry and the accumulated ids afterwards. `foto` stores a picture row, opens its chat and
// returns the row id with the handle; `si_trova` later asks the registry whether that handle still
// answers. The last test builds its own shell around a core that is not ready, and looks at the
// opened copies instead.
struct SvuotaEScaduti : ConClient {
  SvuotaEScaduti() { guscio.stati.gestisci(accumulo); }

  // A received picture of the chat, with the handle the open chat gave it.
  std::pair<std::int64_t, Maniglia> foto(const protocol::Contact& c, std::optional<std::int64_t> scade = std::nullopt) {
    store::NewMessage m;
    m.peer = c.address;
    m.at_ms = orologio->unix_ms();
    m.state = "ricevuto";
    // The counter gives u-1, u-2 and so on, so two pictures in one test never share a uid or an
    // attachment id.
    m.uid = fmt::format("u-{}", ++righe);
    m.expires_at = scade;
    protocol::AttachmentRef allegato;
    allegato.id = m.uid;
    allegato.mime = "image/jpeg";
    allegato.size = 10;
    m.attachment = allegato;
    std::int64_t id = 0;
    {
      auto store = test_engine(client()).store.lock();
      id = *store::store_message(*store, m, {}, orologio->unix_ms());
    }
    // Comes before the handle is asked for. Each call thus makes its own chat the open one, which
    // a test storing pictures for two chats must take into account.
    registro_set_open_chat(registro(), testo(c));
    MediaDelMessaggio media;
    media.id = id;
    media.allegato = allegato;
    return {id, *media_id_of_message(registro(), testo(c), media)};
  }
  bool si_trova(const Maniglia& m) { return registro_media_entry(registro(), m, orologio->unix_ms()).has_value(); }
  RegistroMedia& registro() { return *guscio.stati.trova<RegistroMedia>(); }

  std::shared_ptr<Accumulo> accumulo = std::make_shared<Accumulo>();
  int righe = 0;
};

TEST_F(SvuotaEScaduti, AClearedChatsPicturesAreNoLongerServed) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto [riga, di_bea] = foto(bea);
  ASSERT_TRUE(si_trova(di_bea));
  // Another chat cleared keeps the open one's pictures.
  EXPECT_EQ(chiama("qv_client_svuota_conversazione", fmt::format(R"({{"peer":"{}"}})", testo(cleo))), R"(ok {"ok":true})");
  EXPECT_TRUE(si_trova(di_bea));
  // A well-formed address that is no contact, then text that is no address: both are answered with
  // an error code, and neither may cost bea's picture its handle.
  const auto sconosciuto = fmt::format(R"({{"peer":"{}"}})", "realm:PUBLIC/aci:11111111-1111-4111-8111-111111111111");
  EXPECT_TRUE(chiama("qv_client_svuota_conversazione", sconosciuto).starts_with(R"(ok {"code":"contatto_sconosciuto")"));
  EXPECT_TRUE(chiama("qv_client_svuota_conversazione", R"({"peer":"non un indirizzo"})").starts_with(R"(ok {"code":)"));
  EXPECT_TRUE(si_trova(di_bea));

  EXPECT_EQ(chiama("qv_client_svuota_conversazione", fmt::format(R"({{"peer":"{}"}})", testo(bea))), R"(ok {"ok":true})");
  EXPECT_FALSE(si_trova(di_bea));
  // The row is gone from the store as well: deleting it by id finds nothing and answers false.
  EXPECT_EQ(chiama("qv_client_delete_for_me", fmt::format(R"({{"peer":"{}","message_id":{}}})", testo(bea), riga)),
            R"(ok {"ok":false})");
}

TEST_F(SvuotaEScaduti, TheCallAnswersWhatThePumpKeptThenItsOwnSweepOnce) {
  const auto bea = contatto("bea", 3);
  // Expiry goes by the engine's clock.
  const auto adesso = static_cast<std::int64_t>(test_engine(client()).orologio->unix_ms());
  const auto [scaduta, maniglia] = foto(bea, adesso);
  // An hour from now, 3'600'000 ms, so the sweep must leave this row and its handle alone.
  const auto resta = foto(bea, adesso + 3'600'000).second;
  accumulo_add(*accumulo, {901, 902}, {77});
  // The kept ids come first and the swept row last, in the same list. Asking again gives two empty
  // lists, so answering also empties what was kept.
  EXPECT_EQ(chiama("qv_client_sweep_expired_per_tabella", "{}"),
            fmt::format(R"(ok {{"ok":{{"group_messages":[77],"messages":[901,902,{}]}}}})", scaduta));
  EXPECT_FALSE(si_trova(maniglia));
  EXPECT_TRUE(si_trova(resta));
  EXPECT_EQ(chiama("qv_client_sweep_expired_per_tabella", "{}"), R"(ok {"ok":{"group_messages":[],"messages":[]}})");
  EXPECT_TRUE(si_trova(resta));
}

// The opened copies whose time passed are marked even when the core answers that it is not ready.
TEST(ScadutiSenzaNucleo, ExpiredOpenedCopiesAreMarkedWhateverTheReply) {
  GuscioDiProva guscio;
  Cartella cartella;
  Piattaforma piattaforma;
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  piattaforma.orologio = orologio;
  const auto percorsi = Percorsi::data_folder_layout(cartella.path());
  auto nucleo = std::make_shared<Nucleo>(percorsi, ConfigurazioneNucleo{}, piattaforma);
  // With a `Guaio` in place of a client, the command answers with its code and text, here
  // `passphrase`, instead of lists of ids.
  nucleo->imposta_stato(Guaio{"l'archivio di questo PC aspetta la passphrase", {}, "passphrase"});
  guscio.stati.gestisci(nucleo);
  auto aperti = RegistroAperti::create(percorsi.aperti, percorsi.aperti_json);
  aperti->set_store_key(SecretKey32(Key32{7}));
  ASSERT_TRUE(aperti->prepare_aperti_folder());
  manage_message_states(guscio.stati, nucleo, aperti);
  auto accumulo = std::make_shared<Accumulo>();
  accumulo_add(*accumulo, {5}, {});
  guscio.stati.gestisci(accumulo);
  const auto adesso = static_cast<std::int64_t>(orologio->unix_ms());
  // The same boundary as for messages: a copy whose time is exactly now has passed, one at now + 1
  // has not.
  for (const auto& [nome, scade] : {std::pair{"passata.jpg", adesso}, std::pair{"futura.jpg", adesso + 1}}) {
    write_file(percorsi.aperti / nome, Bytes{1});
    ASSERT_TRUE(aperti->register_aperto(percorsi.aperti / nome, "persona", false, 1, scade, false));
  }
  EXPECT_EQ(guscio.chiama("qv_client_sweep_expired_per_tabella", "{}"),
            R"(ok {"code":"passphrase","dettagli":[],"error":"l'archivio di questo PC aspetta la passphrase"})");
  // Marked, or already deleted when nothing held it.
  auto segnata = [&](std::string_view nome) {
    // An entry still listed answers by its own mark. Without an entry, the copy counts as marked
    // if its file is gone, so deleting futura.jpg would fail the test too.
    for (const auto& f : aperti->entries())
      if (f.file == nome) return f.da_togliere;
    return !std::filesystem::exists(percorsi.aperti / nome);
  };
  EXPECT_TRUE(segnata("passata.jpg"));
  EXPECT_FALSE(segnata("futura.jpg"));
  // Nothing was handed out.
  std::lock_guard lock(accumulo->mutex);
  EXPECT_EQ(accumulo->messages, std::vector<std::int64_t>{5});
}

}  // namespace
}  // namespace qv::desktop::test
