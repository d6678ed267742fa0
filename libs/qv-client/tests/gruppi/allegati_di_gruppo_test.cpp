// Files into a group through the facade, against the test service: what bruno's device reads of
// each, what the upload registry keeps after, and what is refused before anything goes up.
#include "allegati/stato_dell_area.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "invio/stato_dell_area.hpp"
#include "gruppi/allegati_di_gruppo.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../allegati/prova_media.hpp"
#include "../dispositivi/uccisione.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/richieste_di_gruppo.hpp"
#include "qv/client/media.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "gruppi/mls/corpo.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};

struct AllegatiDiGruppo : OperazioniDiGruppo {
  explicit AllegatiDiGruppo(std::optional<std::filesystem::path> database = std::nullopt)
      : OperazioniDiGruppo(std::move(database)),
        cartella(std::filesystem::path(testing::TempDir()) / ("gruppo-" + to_hex(system_random().array<8>()))) {
    std::filesystem::create_directories(cartella);
    // Where an upload keeps its local copy while it waits for the line.
    engine().media = media_store_new(cartella / "media");
  }
  ~AllegatiDiGruppo() override {
    std::error_code ignorato;
    std::filesystem::remove_all(cartella, ignorato);
  }

  Client& c() { return *client; }
  std::filesystem::path file(const std::string& nome, const Bytes& dentro) {
    const auto p = cartella / nome;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(dentro.data()),
                                             static_cast<std::streamsize>(dentro.size()));
    return p;
  }
  std::uint64_t carica(const std::string& destinazione, bool gruppo, const std::string& nome = "relazione.pdf") {
    auto numero = f([&] { return upload_file_blocking(c(), file(nome, documento), "application/pdf", destinazione, gruppo); });
    EXPECT_TRUE(numero) << error_text(numero.error());
    return numero.value_or(0);
  }
  bool registro_vuoto() {
    auto r = stato_di(engine().allegati).caricamenti.lock();
    return r->pronti.empty() && r->in_corso.empty();
  }
  std::size_t blob() { return s.servizio.stato().blob_tenuti(); }
  // A file's row is written at once and its upload and send run on the send worker after.
  bool arrivate(std::size_t quante) { return aspetta([&] { return ricevute(0) == quante; }); }
  // The attachment as a member fetches it: from the service, under the key he was given.
  std::expected<Bytes, ClientError> dal_servizio(const protocol::AttachmentRef& ref) {
    engine().media = media_store_new(std::nullopt);
    auto chiaro = f([&] { return attachment_plaintext(c(), ref); });
    engine().media = media_store_new(cartella / "media");
    return chiaro;
  }

  // The group's one row, written while the line was down: its id and its file's id.
  std::pair<std::int64_t, std::string> riga_in_coda(const std::string& group_id) {
    auto pagina = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
    EXPECT_TRUE(pagina && pagina->size() == 1 && (*pagina)[0].record.attachment);
    if (!pagina || pagina->size() != 1 || !(*pagina)[0].record.attachment) return {0, ""};
    EXPECT_EQ((*pagina)[0].row.state, "in_coda");
    return {(*pagina)[0].row.id, (*pagina)[0].record.attachment->id};
  }
  // Read from the store alone: nothing of the service runs meanwhile.
  std::string stato(const std::string& group_id, std::int64_t riga) {
    auto letta = store::group_message_get<CodiceDelMessaggioDiGruppo>(*engine().store.lock(), group_id, riga);
    return letta && *letta ? (*letta)->row.state : "";
  }
  // The group's record as the change leaves it.
  void cambia(const std::string& group_id, const std::function<void(protocol::GroupInfo&)>& cambio) {
    auto store = engine().store.lock();
    auto g = *protocol::parse_group_info(as_bytes(**store::group_get(*store, group_id)));
    cambio(g);
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
  }
  // As when the group comes back to this device as someone's invitation.
  void invitato(const std::string& group_id) {
    cambia(group_id, [](protocol::GroupInfo& g) { g.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"; });
  }
  bool e_un_invito(const std::string& group_id) {
    auto store = engine().store.lock();
    return protocol::parse_group_info(as_bytes(**store::group_get(*store, group_id)))->richiesta_da.has_value();
  }
  // The worker's turn with a row that carries a file: set as the pass hands the row over.
  bool riga_del_file_in_mano() { return stato_di(engine().invio).attachment_row_slot.lock()->has_value(); }

  std::filesystem::path cartella;
  const Bytes documento = Bytes(70'000, 7);
};

TEST_F(AllegatiDiGruppo, EachFileReachesTheMemberAsHisDeviceReadsIt) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const Bytes audio(5'000, 9);
  const Bytes onda(70, 3);
  struct Caso {
    std::string nome;
    std::function<std::expected<void, ClientError>()> entry;
    std::string text, filename, mime;
    Bytes contenuto;
    std::optional<protocol::VoceGrezza> voce;
  };
  const std::vector<Caso> casi = {
      {"un file caricato",
       [&] {
         const auto numero = carica(group_id, true);
         return f([&] { return invia_caricato_al_gruppo(c(), group_id, "ecco", numero); });
       },
       "ecco", "relazione.pdf", "application/pdf", documento, std::nullopt},
      // The recorder's numbers as a note carries them: at least 1 ms, 64 values of the wave.
      {"un vocale",
       [&] {
         return f([&] {
           return send_group_voice_blocking(c(), group_id, "audio/mp4", SecretBytes(audio.begin(), audio.end()), 0, onda);
         });
       },
       "", "vocale", "audio/mp4", audio, protocol::VoceGrezza{1, Bytes(64, 3)}},
      {"uno sticker",
       [&] { return f([&] { return send_group_sticker_blocking(c(), group_id, file("s.png", kPng), "🙂"); }); },
       "🙂", "sticker", "image/png", kPng, std::nullopt},
      {"uno sticker senza emoji",
       [&] { return f([&] { return send_group_sticker_blocking(c(), group_id, file("t.png", kPng), std::nullopt); }); },
       "", "sticker", "image/png", kPng, std::nullopt},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto prima = ricevute(0);
    auto sent = caso.entry();
    ASSERT_TRUE(sent) << error_text(sent.error());
    EXPECT_TRUE(arrivate(prima + 1));
    auto body = letto();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text, caso.text);
    ASSERT_TRUE(body->attachment);
    EXPECT_EQ(body->attachment->filename, caso.filename);
    EXPECT_EQ(body->attachment->mime, caso.mime);
    EXPECT_EQ(body->attachment->size, caso.contenuto.size());
    EXPECT_EQ(body->attachment->plaintext_digest, crypto::sha256(caso.contenuto));
    EXPECT_EQ(body->attachment->voice, caso.voce);
    auto chiaro = dal_servizio(*body->attachment);
    ASSERT_TRUE(chiaro) << error_text(chiaro.error());
    EXPECT_EQ(*chiaro, caso.contenuto);
    EXPECT_TRUE(aspetta([&] { return registro_vuoto(); }));
  }
}

TEST_F(AllegatiDiGruppo, WhatIsRefusedSendsNothingAndUploadsNothing) {
  const auto altro = gruppo_nuovo("altro");
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  bruno_in_rubrica();
  const auto per_bruno = carica("bruno", false);
  const auto per_l_altro = carica(altro, true);
  const auto preso = carica(group_id, true);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "", preso); }));
  ASSERT_TRUE(arrivate(prima + 1));
  const auto cifrati = consegne->payloads.size();
  const auto tenuti = blob();
  const std::string sconosciuto = "l'allegato non e pronto per questa conversazione: va caricato di nuovo";

  struct Caso {
    std::string nome;
    std::function<std::expected<void, ClientError>()> entry;
    std::string errore;
  };
  const auto manda = [&](std::string id, std::uint64_t numero) {
    return [this, id, numero] { return f([&] { return invia_caricato_al_gruppo(c(), id, "", numero); }); };
  };
  const auto vocale = [&](std::string id) {
    return [this, id] {
      return f([&] { return send_group_voice_blocking(c(), id, "audio/mp4", SecretBytes(10, 1), 100, {}); });
    };
  };
  const auto caricato = [&](std::string id) {
    return [this, id]() -> std::expected<void, ClientError> {
      auto up = f([&] { return upload_file_blocking(c(), file("x.pdf", Bytes(10, 1)), "application/pdf", id, true); });
      if (!up) return std::unexpected(up.error());
      return {};
    };
  };
  const std::vector<Caso> casi = {
      {"caricato per una persona", manda(group_id, per_bruno), sconosciuto},
      {"caricato per un altro gruppo", manda(group_id, per_l_altro), sconosciuto},
      {"gia' mandato", manda(group_id, preso), sconosciuto},
      {"nessun caricamento", manda(group_id, 42), sconosciuto},
      {"vocale a un gruppo sconosciuto", vocale("abcd"), "errore di gruppo: gruppo sconosciuto"},
      {"vocale a un gruppo non valido", vocale("zz"), "errore di gruppo: gruppo non valido"},
      {"file per un gruppo sconosciuto", caricato("abcd"), "errore di gruppo: gruppo sconosciuto"},
      {"sticker a un gruppo sconosciuto",
       [&] { return f([&] { return send_group_sticker_blocking(c(), "abcd", file("s.png", kPng), std::nullopt); }); },
       "errore di gruppo: gruppo sconosciuto"},
      {"emoji non UTF-8",
       [&] { return f([&] { return send_group_sticker_blocking(c(), group_id, file("s.png", kPng), "\xff"); }); },
       "corpo non UTF-8"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto done = caso.entry();
    ASSERT_FALSE(done);
    EXPECT_EQ(error_text(done.error()), caso.errore);
  }
  EXPECT_EQ(consegne->payloads.size(), cifrati);
  EXPECT_EQ(blob(), tenuti);
  // Each refused upload is still where it was, for its own conversation.
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), altro, "", per_l_altro); }));
  EXPECT_FALSE(stato_di(engine().allegati).caricamenti.lock()->pronti.at(per_bruno).preso);
}

TEST_F(AllegatiDiGruppo, ASuspendedAccountSendsNoFile) {
  const auto group_id = gruppo_nuovo();
  const auto numero = carica(group_id, true);
  engine().sospensione.lock()->sospeso = true;
  const auto rifiuta = [](auto result) { return !result && result.error().codice() == Codice::account_sospeso; };
  EXPECT_TRUE(rifiuta(f([&] { return invia_caricato_al_gruppo(c(), group_id, "", numero); })));
  EXPECT_TRUE(rifiuta(f([&] {
    return send_group_voice_blocking(c(), group_id, "audio/mp4", SecretBytes(10, 1), 1, {});
  })));
  EXPECT_TRUE(rifiuta(f([&] {
    return send_group_sticker_blocking(c(), group_id, file("s.png", kPng), std::nullopt);
  })));
  engine().sospensione.lock()->sospeso = false;
  EXPECT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "", numero); }));
}

TEST_F(AllegatiDiGruppo, AnUploadNoMessageCarriedCanBeSentAgain) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto numero = carica(group_id, true);
  const auto vista_limitata = [&](bool limitata) {
    auto r = stato_di(engine().allegati).caricamenti.lock();
    r->pronti.at(numero).allegato.visioni = limitata ? std::optional<std::uint8_t>(1) : std::nullopt;
  };
  // A photo seen a limited number of times goes without caption: refused before the claim, and
  // after it by the group's send, which then stores no message.
  vista_limitata(true);
  const std::string senza_didascalia = "errore di backup: una foto a vista limitata parte senza didascalia";
  auto prima_della_presa = f([&] { return invia_caricato_al_gruppo(c(), group_id, "prima", numero); });
  ASSERT_FALSE(prima_della_presa);
  EXPECT_EQ(error_text(prima_della_presa.error()), senza_didascalia);
  gruppi::AllegatoDaMandare con_didascalia{group_id, numero, std::nullopt, "prima"};
  auto dopo_la_presa = s.corri(gruppi::send_group_attachment(test_shared_engine(*client), std::move(con_didascalia)));
  ASSERT_FALSE(dopo_la_presa);
  EXPECT_EQ(error_text(dopo_la_presa.error()), senza_didascalia);
  EXPECT_FALSE(stato_di(engine().allegati).caricamenti.lock()->pronti.at(numero).preso);
  vista_limitata(false);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "dopo", numero); }));
  ASSERT_TRUE(arrivate(prima + 1));
  EXPECT_EQ(letto()->text, "dopo");
  EXPECT_TRUE(aspetta([&] { return registro_vuoto(); }));
}

TEST_F(AllegatiDiGruppo, AFileKeptHereWithoutTheLineGoesUpForTheGroupOnceTheLineIsBack) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  engine().linea.offline = true;
  const auto numero = carica(group_id, true);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "piu' tardi", numero); }));
  EXPECT_EQ(ricevute(0), prima);
  engine().linea.offline = false;
  s.corri(send_worker(test_shared_engine(*client)));
  ASSERT_TRUE(aspetta([&] { return ricevute(0) == prima + 1; }));
  auto body = letto();
  ASSERT_TRUE(body && body->attachment);
  EXPECT_EQ(body->text, "piu' tardi");
  auto chiaro = dal_servizio(*body->attachment);
  ASSERT_TRUE(chiaro) << error_text(chiaro.error());
  EXPECT_EQ(*chiaro, documento);
  EXPECT_TRUE(aspetta([&] { return registro_vuoto(); }));
}

// A row written while the group was the user's, left to the worker after the group came back as
// someone's invitation: it waits, and the group stays an invitation, until the user accepts it.
TEST_F(AllegatiDiGruppo, AQueuedFileWaitsWhileItsGroupIsAnInvitationAndLeavesOnceAccepted) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  engine().linea.offline = true;
  const auto numero = carica(group_id, true);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "dopo l'invito", numero); }));
  const auto [riga, id] = riga_in_coda(group_id);
  invitato(group_id);
  engine().linea.offline = false;
  s.corri(send_worker(test_shared_engine(*client)));
  ASSERT_TRUE(aspetta([&] { return !riga_del_file_in_mano() && registro_vuoto(); }));
  // The file went up: only the message waits.
  EXPECT_EQ(std::ranges::count(s.servizio.stato().controlli().viste(), "POST /v1/blobs/" + id + "/fine"), 1);
  EXPECT_EQ(stato(group_id, riga), "in_coda");
  EXPECT_TRUE(e_un_invito(group_id));
  EXPECT_EQ(ricevute(0), prima);

  auto accettato = f([&] { return accept_group_request(c(), group_id); });
  ASSERT_TRUE(accettato && *accettato);
  ASSERT_TRUE(arrivate(prima + 1));
  EXPECT_EQ(letto()->text, "dopo l'invito");
  EXPECT_TRUE(aspetta([&] { return stato(group_id, riga) == "inviato"; }));
}

// A file cancelled from the upload list while its row waits for it: the row is marked not sent by
// the cancel itself, the service gives back what it kept for the upload, nothing reaches the
// member, and the sealed copy stays here for the row.
TEST_F(AllegatiDiGruppo, AFileCancelledWhileItsRowWaitsIsNotSentAndItsCopyStays) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  engine().linea.offline = true;
  const auto numero = carica(group_id, true);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "annullato", numero); }));
  const auto [riga, id] = riga_in_coda(group_id);
  auto& controlli = s.servizio.stato().controlli();
  controlli.trattieni("/v1/blobs/" + id + "/pezzo");
  engine().linea.offline = false;
  s.corri(send_worker(test_shared_engine(*client)));
  ASSERT_TRUE(aspetta([&] { return controlli.trattenute() == 1; }));
  const auto in_corso = caricamenti_in_corso(c());
  ASSERT_EQ(in_corso.size(), 1u);
  EXPECT_TRUE(annulla_caricamento(c(), in_corso[0].chiave));
  EXPECT_EQ(stato(group_id, riga), "non_inviato");

  controlli.trattieni("");
  ASSERT_TRUE(aspetta([&] { return !riga_del_file_in_mano() && registro_vuoto(); }));
  const auto viste = controlli.viste();
  EXPECT_EQ(std::ranges::count(viste, "POST /v1/blobs/" + id + "/annulla"), 1);
  EXPECT_EQ(std::ranges::count(viste, "POST /v1/blobs/" + id + "/fine"), 0);
  EXPECT_EQ(stato(group_id, riga), "non_inviato");
  EXPECT_EQ(ricevute(0), prima);
  EXPECT_TRUE(media_file_exists(engine().media, id));
}

// A photo to be seen once, queued while the line is down, keeps its key on the row until it is
// out: the member opens it, and the row then holds no key of it.
TEST_F(AllegatiDiGruppo, AViewOncePhotoQueuedWithoutTheLineLeavesWithItsKey) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  engine().linea.offline = true;
  const auto numero = carica(group_id, true, "foto.jpg");
  stato_di(engine().allegati).caricamenti.lock()->pronti.at(numero).allegato.visioni = 1;
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "", numero); }));
  EXPECT_EQ(ricevute(0), prima);
  engine().linea.offline = false;
  s.corri(send_worker(test_shared_engine(*client)));
  ASSERT_TRUE(aspetta([&] { return ricevute(0) == prima + 1; }));
  auto body = letto();
  ASSERT_TRUE(body && body->attachment);
  EXPECT_EQ(body->attachment->visioni, std::optional<std::uint8_t>(1));
  EXPECT_EQ(body->attachment->key.size(), 64u);

  // The member may read the photo before the sender's worker has marked the row sent.
  std::optional<std::int64_t> riga;
  ASSERT_TRUE(aspetta([&] {
    auto pagina = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
    if (!pagina || pagina->size() != 1 || (*pagina)[0].row.state != "inviato") return false;
    riga = (*pagina)[0].row.id;
    return true;
  }));
  auto store = engine().store.lock();
  EXPECT_EQ(*store::group_message_attachment_by_id(*store, group_id, *riga), std::nullopt);
}

// What the history shows of a group's file is read and saved by its row, only under its group.
TEST_F(AllegatiDiGruppo, AStoredMessagesFileIsReadAndSavedByItsRowInItsGroup) {
  const auto altro = gruppo_nuovo("altro");
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto numero = carica(group_id, true);
  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return invia_caricato_al_gruppo(c(), group_id, "ecco", numero); }));
  ASSERT_TRUE(f([&] { return send_to_group_blocking(c(), group_id, "solo testo"); }));
  ASSERT_TRUE(arrivate(prima + 2));
  auto pagina = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
  ASSERT_TRUE(pagina);
  ASSERT_EQ(pagina->size(), 2u);
  const auto con_file = (*pagina)[0].row.id;
  const auto senza = (*pagina)[1].row.id;
  ASSERT_TRUE((*pagina)[0].record.attachment);

  auto chiaro = dal_servizio(*(*pagina)[0].record.attachment);
  ASSERT_TRUE(chiaro) << error_text(chiaro.error());
  engine().media = media_store_new(std::nullopt);
  auto letto_dalla_riga = f([&] { return group_message_attachment_plaintext(c(), group_id, con_file); });
  ASSERT_TRUE(letto_dalla_riga) << error_text(letto_dalla_riga.error());
  EXPECT_EQ(*letto_dalla_riga, documento);
  const auto salvato = cartella / "salvato.pdf";
  auto scritto = f([&] { return save_group_attachment(c(), group_id, con_file, salvato); });
  ASSERT_TRUE(scritto) << error_text(scritto.error());
  std::ifstream letto_dal_file(salvato, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(letto_dal_file), {}), documento);

  const std::string senza_allegato = "errore di backup: il messaggio non ha un allegato";
  const struct {
    const char* caso;
    std::string gruppo;
    std::int64_t riga;
  } rifiuti[] = {
      {"un testo", group_id, senza},
      {"la riga in un altro gruppo", altro, con_file},
      {"nessuna riga", group_id, con_file + 100},
  };
  for (const auto& r : rifiuti) {
    auto byte = f([&] { return group_message_attachment_plaintext(c(), r.gruppo, r.riga); });
    ASSERT_FALSE(byte) << r.caso;
    EXPECT_EQ(error_text(byte.error()), senza_allegato) << r.caso;
    auto file = f([&] { return save_group_attachment(c(), r.gruppo, r.riga, cartella / "mai.pdf"); });
    EXPECT_FALSE(file) << r.caso;
    EXPECT_FALSE(std::filesystem::exists(cartella / "mai.pdf")) << r.caso;
  }
}

constexpr const char* kFile = "QV_FILE_DI_GRUPPO";
constexpr const char* kGruppo = "QV_GRUPPO_DEL_FILE";
constexpr const char* kMedia = "QV_MEDIA_DEL_FILE";

// The child: the file picked and sent to the group as the window does, until it is killed.
TEST(FileDiGruppoFiglio, SendsUntilKilled) {
  const char* database = std::getenv(kDatabase);
  if (!database || !std::getenv(kFile)) GTEST_SKIP() << "runs only as the child of the interrupted group file test";
  ClientServices services;
  services.orologio = std::make_shared<OrologioDiProva>();
  Client client = apri(config_di_prova(std::filesystem::path(database)), std::move(services));
  test_engine(client).net = trasporto::prova::client_per(std::getenv(kService), child_ca());
  test_engine(client).media = media_store_new(std::filesystem::path(std::getenv(kMedia)));
  const std::string group_id = std::getenv(kGruppo);
  auto pronto = upload_file_blocking(client, std::getenv(kFile), "application/pdf", group_id, true);
  ASSERT_TRUE(pronto) << error_text(pronto.error());
  auto inviato = invia_caricato_al_gruppo(client, group_id, "", *pronto);
  ASSERT_TRUE(inviato) << error_text(inviato.error());
  upload_until_killed(client);
  std::_Exit(0);
}

// The note a run killed while it sealed a file chosen for the group left, as the next run's start
// takes it: the file sealed again and its row written as not sent, nothing delivered and nothing
// put up; a group not known here or that we were put out of, or a path that no longer names the
// chosen file as the choice did (the file gone, a link or a FIFO in its place, a path through
// `..`), gets no row, and the start neither follows the link nor waits on the FIFO. The note goes
// in every case.
TEST_F(AllegatiDiGruppo, AGroupFileCutInItsSealGetsARowNotSentOnlyWhileTheGroupAndTheFileAreThere) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto consegnati = consegne->payloads.size();
  const auto tenuti = blob();
  enum class AlPercorso { il_file, niente, un_link, una_coda, un_giro };
  const struct {
    const char* nome;
    std::string gruppo;
    AlPercorso al_percorso;
    bool fuori;
    bool riga;
  } casi[] = {
      {"the group ours, the file there", group_id, AlPercorso::il_file, false, true},
      {"the file gone since", group_id, AlPercorso::niente, false, false},
      {"a link in the file's place", group_id, AlPercorso::un_link, false, false},
      {"a path through ..", group_id, AlPercorso::un_giro, false, false},
      {"a FIFO in the file's place", group_id, AlPercorso::una_coda, false, false},
      {"a group not known here", to_hex(system_random().array<16>()), AlPercorso::il_file, false, false},
      {"a group we were put out of", group_id, AlPercorso::il_file, true, false},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // What a case left in the file's place goes first: a FIFO there would hold the writing.
    std::filesystem::remove(cartella / "scelto.pdf");
    auto percorso = file("scelto.pdf", documento);
    const auto altro = file("altro.pdf", documento);
    std::filesystem::remove(cartella / "sotto");
    switch (caso.al_percorso) {
      case AlPercorso::il_file: break;
      case AlPercorso::niente: std::filesystem::remove(percorso); break;
      case AlPercorso::un_link:
        std::filesystem::remove(percorso);
        std::filesystem::create_symlink(altro, percorso);
        break;
      case AlPercorso::una_coda:
        std::filesystem::remove(percorso);
        ASSERT_EQ(::mkfifo(percorso.c_str(), 0600), 0);
        break;
      case AlPercorso::un_giro:
        std::filesystem::create_directory(cartella / "sotto");
        percorso = cartella / "sotto" / ".." / "scelto.pdf";
        break;
    }
    if (caso.fuori) cambia(group_id, [](protocol::GroupInfo& g) { g.sfrattato = true; });
    const auto prima = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
    ASSERT_TRUE(prima);
    ASSERT_TRUE(store::file_in_sigillo_put(*engine().store.lock(), "scelto", {caso.gruppo, percorso.string(),
                                                                            "application/pdf", true}));
    stato_di(engine().invio).files_cut_restored = false;
    s.corri(restore_files_cut_in_seal(test_shared_engine(*client)));

    const auto dopo = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
    ASSERT_TRUE(dopo);
    ASSERT_EQ(dopo->size(), prima->size() + (caso.riga ? 1 : 0));
    if (caso.riga) {
      const auto& riga = dopo->back();
      EXPECT_TRUE(riga.row.outgoing);
      EXPECT_EQ(riga.row.state, "non_inviato");
      ASSERT_TRUE(riga.record.attachment);
      EXPECT_EQ(riga.record.attachment->filename, "scelto.pdf");
    }
    EXPECT_TRUE(store::files_in_sigillo(*engine().store.lock())->empty());
    EXPECT_EQ(consegne->payloads.size(), consegnati);
    EXPECT_EQ(blob(), tenuti);
  }
}

// The store on a file, made before the client opens it.
struct CartellaDelMagazzino {
  TemporaryFolder dati;
};

struct FileDiGruppoInterrotto : CartellaDelMagazzino, AllegatiDiGruppo {
  FileDiGruppoInterrotto() : AllegatiDiGruppo(dati.path / "m.db") {}

  void riapri() {
    ClientServices services;
    services.orologio = orologio;
    client.emplace(apri(config_di_prova(dati.path / "m.db"), std::move(services)));
    engine().net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
    engine().gruppi.consegna = consegne;
    engine().media = media_store_new(cartella / "media");
  }
};

TEST_F(FileDiGruppoInterrotto, AGroupFileCutByAKillKeepsItsRowAndReachesTheMemberOnceWhole) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const std::uint64_t pezzi = 6;
  const struct {
    const char* nome;
    int pezzo;
  } casi[] = {{"at a third", 2}, {"at five sixths", 5}};
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Bytes mandato(pezzi * protocol::kStreamChunkSize - 100);
    system_random().fill(mandato);
    const auto percorso = file("relazione.pdf", mandato);
    const auto prima = ricevute(0);
    const auto consegnati = consegne->payloads.size();
    // Nothing of this run's own may be on its way when the child takes the store.
    auto& invio = stato_di(engine().invio);
    ASSERT_TRUE(aspetta([&] { return !invio.worker_running && !invio.attachment_row_slot.lock()->has_value(); }));
    client.reset();
    kill_child_at(s.servizio, dati.path, dati.path / "m.db", "FileDiGruppoFiglio.SendsUntilKilled",
                  {"/pezzo", true, caso.pezzo},
                  {std::string(kFile) + "=" + percorso.string(), std::string(kGruppo) + "=" + group_id,
                   std::string(kMedia) + "=" + (cartella / "media").string()});

    // The start finds the row, which says the file has not left.
    riapri();
    auto righe = f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); });
    ASSERT_TRUE(righe && !righe->empty());
    const auto& riga = righe->back();
    ASSERT_TRUE(riga.row.outgoing);
    ASSERT_TRUE(riga.record.attachment);
    EXPECT_EQ(riga.row.state, "in_coda");
    const std::string id = riga.record.attachment->id;

    // Its upload goes on from what the service holds, and the member gets the file once, whole.
    s.corri(send_worker(test_shared_engine(*client)));
    ASSERT_TRUE(arrivate(prima + 1));
    ASSERT_EQ(consegne->payloads.size(), consegnati + 1);
    auto body = letto();
    ASSERT_TRUE(body && body->attachment);
    ASSERT_EQ(body->attachment->id, id);
    const auto viste = s.servizio.stato().controlli().viste();
    EXPECT_EQ(std::ranges::count(viste, "PUT /v1/blobs/" + id + "/pezzo?offset=0"), 1);
    auto chiaro = dal_servizio(*body->attachment);
    ASSERT_TRUE(chiaro) << error_text(chiaro.error());
    EXPECT_EQ(crypto::sha256(*chiaro), crypto::sha256(mandato));
    EXPECT_TRUE(aspetta([&] { return registro_vuoto(); }));
  }
}

}  // namespace
}  // namespace qv::client::test
