// Sending a recorded voice note and a sticker to a person and into a group through the
// dispatcher, the engine on the test service: the checks before the send, the recording kept,
// given back or dropped after a failed send, the passing file gone whatever happened.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "media/registratore.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/stickers.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

using std::chrono::seconds;

constexpr std::string_view kVero = R"(ok {"ok":true})";
constexpr std::string_view kRichiesta = R"(ok {"error":"il gruppo e' una richiesta, non si apre"})";
constexpr std::string_view kSconosciuto =
    R"(ok {"code":"vocale_sconosciuto","dettagli":[],"error":"vocale sconosciuto"})";

std::string richiesta_di(std::string_view nome) {
  return fmt::format(
      R"(ok {{"code":"richiesta_da_accettare","dettagli":["{0}"],"error":"«{0}» ti ha scritto per primo: accetta la richiesta per rispondere"}})",
      nome);
}

struct VocaleDaMandare : ConClient {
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
  voice_row(bea, "rifiutato", true, "non_inviato", audio, test_engine(client()).orologio->unix_ms() + 60'000);
  EXPECT_EQ(manda("bea", 7), primo);
}

TEST_F(VocaleDaMandare, AFailedSendWhoseRowWasQueuedAnswersItsUid) {
  nota(7);
  // Newer than any row the failing send itself may leave, on the engine's clock.
  voice_row(bea, "in-coda-comunque", true, "in_coda", audio, test_engine(client()).orologio->unix_ms() + 60'000);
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

struct StickerDaMandare : ConClient {
  void sticker(std::string id, Bytes immagine, std::int64_t at_ms) {
    auto store = test_engine(client()).store.lock();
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

// The upload refused as a service would refuse it for good: no retries, no waiting copy.
const servizio::StatoImposto kBlobRifiutati{"/v1/blobs", 403, "", "no", 1000};

// A group of the user's alone and one still a request, made over a one-to-one fixture.
template <class Base>
struct MediaAlGruppo : Base {
  MediaAlGruppo() {
    group_richiesta_cache_clear();
    id = nuovo("gita");
    richiesta = nuovo("invito");
    auto store = test_engine(this->client()).store.lock();
    auto r = *protocol::parse_group_info(as_bytes(**store::group_get(*store, richiesta)));
    r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
    EXPECT_TRUE(store::group_put(*store, r.id, serialize_group_info(r), 1));
  }
  ~MediaAlGruppo() override {
    this->servizio.stato().controlli().azzera();
    group_richiesta_cache_clear();
  }
  std::string nuovo(std::string_view nome) {
    const auto risposta = this->chiama("qv_client_create_group", fmt::format(R"({{"name":"{}"}})", nome));
    const auto da = risposta.find(R"("id":")");
    EXPECT_NE(da, std::string::npos) << risposta;
    if (da == std::string::npos) return {};
    return risposta.substr(da + 6, risposta.find('"', da + 6) - da - 6);
  }
  std::vector<qv::client::GroupMessageRow> righe(const std::string& group_id) {
    return *qv::client::group_messages_page(this->client(), group_id, std::nullopt, 50);
  }
  std::int64_t adesso_ms() { return static_cast<std::int64_t>(test_engine(this->client()).orologio->unix_ms()); }

  std::string id;
  std::string richiesta;
};

struct VocaleAlGruppo : MediaAlGruppo<VocaleDaMandare> {
  std::string manda(const std::string& group_id, std::uint64_t n) {
    return chiama("qv_client_send_group_voice", fmt::format(R"({{"group_id":"{}","vocale":{}}})", group_id, n));
  }
  // An own row of the group whose attachment has these plaintext bytes.
  void riga(std::string stato, std::int64_t at_ms) {
    protocol::SealedGroupMessage m;
    m.sender = "io";
    m.uid = qv::client::fresh_uuid_text();
    protocol::AttachmentRef allegato;
    allegato.mime = "audio/mp4";
    allegato.plaintext_digest = crypto::sha256(audio);
    m.attachment = allegato;
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_message_insert(
        *store, {id, true, *qv::client::CodiceDelMessaggioDiGruppo::encode(m), at_ms, std::move(stato)}));
  }
};

TEST_F(VocaleAlGruppo, ASentNoteLeavesTheRecorderAndReachesTheGroup) {
  nota(7);
  EXPECT_EQ(manda(richiesta, 7), kRichiesta);
  EXPECT_EQ(manda(id, 8), kSconosciuto);
  EXPECT_EQ(manda(id, 7), kVero);
  EXPECT_EQ(manda(id, 7), kSconosciuto);
  const auto scritte = righe(id);
  ASSERT_EQ(scritte.size(), 1u);
  ASSERT_TRUE(scritte[0].record.attachment);
  EXPECT_EQ(scritte[0].record.attachment->plaintext_digest, crypto::sha256(audio));
  EXPECT_EQ(scritte[0].record.attachment->voice, (protocol::VoceGrezza{1500, {1, 2, 3}}));
  EXPECT_TRUE(righe(richiesta).empty());
}

TEST_F(VocaleAlGruppo, AFailedSendCountsAsDoneOnlyForARowOfThisNote) {
  const std::string rifiuto = R"(ok {"code":)";
  struct Caso {
    std::string nome;
    std::function<void()> prima;  // before the send
    bool fatto;
  };
  const std::vector<Caso> casi = {
      // Each row is newer than those of the cases before it: the newest decides.
      {"nessuna riga", [] {}, false},
      {"riga di prima", [&] { riga("inviato", adesso_ms() - 60'000); }, false},
      {"riga rifiutata", [&] { riga("non_inviato", adesso_ms() + 60'000); }, false},
      {"riga in coda scritta dopo", [&] { riga("in_coda", adesso_ms() + 60'000); }, true},
  };
  servizio.stato().controlli().imponi(kBlobRifiutati);
  std::uint64_t n = 10;
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    nota(++n);
    caso.prima();
    const auto r = manda(id, n);
    if (caso.fatto) {
      EXPECT_EQ(r, kVero);
      EXPECT_EQ(manda(id, n), kSconosciuto);
    } else {
      EXPECT_TRUE(r.starts_with(rifiuto)) << r;
      EXPECT_NE(r, kSconosciuto);
      // Back in the recorder: the same refusal again, not an unknown note.
      EXPECT_EQ(manda(id, n), r);
    }
  }
}

// The note the user just tried to send is the one kept: the oldest waiting makes room, as at a stop.
TEST_F(VocaleAlGruppo, ANoteThatFindsTheRecorderFullAfterAFailedSendPushesOutTheOldest) {
  for (std::uint64_t n = 1; n <= 4; ++n) nota(n);
  servizio.stato().controlli().imponi(kBlobRifiutati);
  // Another note finishes while the upload is on its way.
  std::atomic<bool> fatta{false};
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (!gestita && r.percorso.starts_with("/v1/blobs") && !fatta.exchange(true)) nota(5);
  });
  const auto r = manda(id, 1);
  servizio.stato().controlli().spia(nullptr);
  EXPECT_TRUE(r.starts_with(R"(ok {"code":)")) << r;
  EXPECT_EQ(manda(id, 2), kSconosciuto);
  EXPECT_EQ(manda(id, 1), r);
}

TEST_F(VocaleAlGruppo, ANoteKeptSixHundredSecondsIsGone) {
  nota(7);
  orologio->avanza(std::chrono::seconds(600));
  EXPECT_EQ(manda(id, 7), kSconosciuto);
}

struct StickerAlGruppo : MediaAlGruppo<StickerDaMandare> {
  std::string manda(const std::string& group_id, std::string_view sid) {
    return chiama("qv_client_send_group_sticker", fmt::format(R"({{"group_id":"{}","id":"{}"}})", group_id, sid));
  }
};

TEST_F(StickerAlGruppo, ThePassageFileIsGoneOnEveryPath) {
  sticker("vecchio", png, 1);
  for (int i = 0; i < 200; ++i) sticker(fmt::format("nuovo-{}", i), png, 10 + i);
  sticker("bitmap", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6}, 500);
  struct Caso {
    std::string nome;
    std::string group_id, sid;
    std::string atteso;  // its start
    std::function<void()> prima = [] {};
  };
  const std::vector<Caso> casi = {
      {"una richiesta", richiesta, "nuovo-5", std::string(kRichiesta)},
      {"il duecentunesimo", id, "vecchio", R"(ok {"error":"quello sticker non c'e' piu'"})"},
      {"nessuno", id, "non-c-e", R"(ok {"error":"quello sticker non c'e' piu'"})"},
      {"non un'immagine", id, "bitmap", R"(ok {"error":"quello sticker non e' un'immagine"})"},
      {"rifiutato dal servizio", id, "nuovo-199", R"(ok {"code":)",
       [&] { servizio.stato().controlli().imponi(kBlobRifiutati); }},
      {"mandato", id, "nuovo-198", std::string(kVero), [&] { servizio.stato().controlli().azzera(); }},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    caso.prima();
    const auto r = manda(caso.group_id, caso.sid);
    EXPECT_TRUE(r.starts_with(caso.atteso)) << r;
    EXPECT_EQ(di_passaggio(), 0U);
  }
  const auto scritte = righe(id);
  ASSERT_EQ(scritte.size(), 1u);
  EXPECT_EQ(scritte[0].record.body, "ok");
  ASSERT_TRUE(scritte[0].record.attachment);
  EXPECT_EQ(scritte[0].record.attachment->filename, "sticker");
  EXPECT_EQ(scritte[0].record.attachment->plaintext_digest, crypto::sha256(png));
}

}  // namespace
}  // namespace qv::desktop::test
