// The file commands on an engine linked to the test service: choices from a scripted dialog,
// uploads with and without compression, the send, and the attachment saved and opened.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "avvio/media_protetti.hpp"
#include "comandi/adesivi.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/png_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/maniglie.hpp"
#include "media/media_di_gruppo.hpp"
#include "media/registro_media.hpp"
#include "media/scelte.hpp"
#include "media/schema_media.hpp"
#include "media/tipo_dei_media.hpp"
#include "qv/client/client.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/client/allegati.hpp"
#include "sistema/dialoghi.hpp"
#include "sistema/segno_del_web.hpp"
#include "viste/aperti.hpp"
#include "viste/protezione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes the value under the first occurrence of the key, up to the next comma or closing brace,
// and strips the quotes of a string. Numbers, true and null come back as their text; a missing key
// gives an empty string. A string holding a comma or brace would be cut short, so it suits ids,
// numbers and plain words.
std::string field(const std::string& risposta, const std::string& chiave) {
  const auto da = risposta.find("\"" + chiave + "\":");
  if (da == std::string::npos) return {};
  // Skips the key, its two quotes and the colon. In `ok {"ok":7}` the key is found at 4, so the
  // value starts at 4 + 2 + 3 = 9.
  auto inizio = da + chiave.size() + 3;
  auto fine = risposta.find_first_of(",}", inizio);
  auto valore = risposta.substr(inizio, fine - inizio);
  if (!valore.empty() && valore.front() == '"') valore = valore.substr(1, valore.size() - 2);
  return valore;
}

// Puts scripted dialogs and a recording opener in place of the system's, and makes bruno known on
// both sides: registered with the service and stored as a contact with the same address and
// identity. Without both, an upload or a send addressed to "bruno" would have nobody to resolve
// to.
struct FileDalComando : ConClient {
  FileDalComando() {
    // The history command takes the capture protection, joined to the registry as at core start.
    join_protection_to_registry(*protezione, registro());
    guscio.stati.gestisci(protezione);
    set_file_dialogs(dialoghi);
    set_attachment_checks(controllo);
    fs::create_directories(fuori);
    conto_di_bruno.registra(servizio.stato());
    bruno.address = conto_di_bruno.indirizzo;
    bruno.username = "bruno";
    bruno.identity = conto_di_bruno.dispositivi[0].identita;
    auto store = test_engine(client()).store.lock();
    // The local `store` does not hide the namespace of the same name: a lookup followed by ::
    // ignores variables.
    EXPECT_TRUE(store::put_contact(*store, bruno, static_cast<std::int64_t>(orologio->unix_ms())));
  }
  // Both hooks are set through free functions and so outlive the fixture. Taking them off keeps a
  // later test from using this one's script.
  ~FileDalComando() override {
    set_file_dialogs(nullptr);
    set_attachment_checks(nullptr);
  }

  // The choice of a file picked in the dialog: its id.
  std::string scegli(const fs::path& p) {
    // One answer serves one dialog. A command that opens a dialog with no answer waiting sees it
    // as cancelled.
    dialoghi->answer(std::optional<fs::path>(p));
    const auto r = chiama("desktop_scegli_file", "{}");
    EXPECT_TRUE(r.starts_with("ok {\"ok\":{")) << r;
    return field(r, "id");
  }

  RegistroMedia& registro() { return *guscio.stati.trova<RegistroMedia>(); }

  // A group made here, and one the user was only invited to: their ids.
  std::pair<std::string, std::string> gruppo_e_invito() {
    // Emptied first, so that nothing cached by an earlier test decides for these groups.
    group_richiesta_cache_clear();
    const auto creato = chiama("qv_client_create_group", R"({"name":"gita"})");
    const auto id = field(creato, "id");
    EXPECT_FALSE(id.empty()) << creato;
    const auto invito = field(chiama("qv_client_create_group", R"({"name":"invito"})"), "id");
    // The lock is held until the return, so both groups are created through their commands before
    // it is taken.
    auto store = test_engine(client()).store.lock();
    auto r = *protocol::parse_group_info(as_bytes(**store::group_get(*store, invito)));
    // The second group is made like the first and then marked as a request, which stands in for an
    // invite received from somebody else.
    r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
    EXPECT_TRUE(store::group_put(*store, r.id, serialize_group_info(r), 1));
    return {id, invito};
  }
  // Uploads for a group and without compression, so the bytes that come back later can be compared
  // with the file.
  std::string carica(const std::string& gruppo, const std::string& scelta) {
    return chiama("qv_client_carica_allegato",
                  "{\"destinazione\":\"" + gruppo + "\",\"gruppo\":true,\"comprimi\":false,\"scelta\":\"" + scelta + "\"}");
  }
  // A group's file goes up and out on the engine's worker once the send has answered; each event
  // the engine queues is a moment to look at the group's one row again.
  bool partito(const std::string& gruppo) {
    // Stays false, so the wait below ends only on an event or on its timeout.
    const std::atomic<bool> fermo{false};
    // A limit for the whole wait: an upload that does not finish makes the test fail instead of
    // hanging.
    const auto fine = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      // The row is read before waiting, so a send that finished earlier is noticed without needing
      // another event.
      const auto righe = qv::client::group_messages_page(client(), gruppo, std::nullopt, 10);
      // Needs the group to hold exactly one message; with a second row this would stay false until
      // the time runs out.
      if (righe && righe->size() == 1 && (*righe)[0].row.state == "inviato") return true;
      if (std::chrono::steady_clock::now() > fine) return false;
      // Waits one second at most, so the row is looked at again even if no event comes. Draining
      // afterwards keeps old events from ending the next wait at once.
      qv::client::wait_for_events(client(), 1s, fermo);
      (void)qv::client::drain_events(client());
    }
  }
  std::string manda(const std::string& gruppo, const std::string& pronto) {
    // `pronto` goes in without quotes because it is a number, the one the upload answered with.
    return chiama("qv_client_invia_caricato_al_gruppo",
                  "{\"group_id\":\"" + gruppo + "\",\"text\":\"ecco\",\"pronto\":" + pronto + "}");
  }

  std::shared_ptr<Protezione> protezione = std::make_shared<Protezione>();
  std::shared_ptr<DialoghiScritti> dialoghi = std::make_shared<DialoghiScritti>();
  std::shared_ptr<ControlloCheRegistra> controllo = std::make_shared<ControlloCheRegistra>();
  // `cartella` comes from the base class and is therefore built before this member uses it. The
  // folder lies outside the program's own data, where picked files are refused.
  fs::path fuori = cartella.path() / "fuori";
  servizio::prova::AccountDiProva conto_di_bruno{"bruno"};
  protocol::Contact bruno;
};

TEST_F(FileDalComando, AChoiceFromTheDialog) {
  const auto p = fuori / "nota.txt";
  write_file(p, Bytes{'c', 'i', 'a', 'o'});
  dialoghi->answer(std::optional<fs::path>(p));
  const auto r = chiama("desktop_scegli_file", "{}");
  EXPECT_TRUE(r.find("\"byte\":4,\"filename\":\"nota.txt\"") != std::string::npos) << r;
  EXPECT_TRUE(r.find("\"mime\":\"text/plain\",\"si_protegge\":true") != std::string::npos) << r;
  // No answer is waiting now, so this is a dialog closed without a choice: null, not an error.
  EXPECT_EQ(chiama("desktop_scegli_file", "{}"), "ok {\"ok\":null}");
  dialoghi->answer(std::unexpected(std::string("il dialogo non si apre")));
  EXPECT_EQ(chiama("desktop_scegli_file", "{}"), "ok {\"error\":\"il dialogo non si apre\"}");
  // A path among the program's own data is refused even though the user picked it.
  dialoghi->answer(std::optional<fs::path>(nucleo->percorsi.cartella));
  EXPECT_EQ(chiama("desktop_scegli_file", "{}"), "ok {\"error\":\"questo file sta fra i dati di Morvane e non si manda\"}");
  const auto id = field(r, "id");
  EXPECT_EQ(chiama("desktop_dimentica_scelta", "{\"scelta\":\"" + id + "\"}"), "ok {\"ok\":true}");
  // Forgetting works once; the second call finds nothing and says so with false.
  EXPECT_EQ(chiama("desktop_dimentica_scelta", "{\"scelta\":\"" + id + "\"}"), "ok {\"ok\":false}");
  // With nothing being dragged, the state is empty but still complete.
  EXPECT_EQ(chiama("desktop_trascinamento", "{}"), "ok {\"ok\":{\"lasciati\":[],\"scartati\":0,\"sopra\":false}}");
}

// A dialog that throws.
class DialoghiRotti final : public DialoghiFile {
 public:
  // Both dialogs throw instead of returning an error, which is a different path from the scripted
  // `std::unexpected` used elsewhere.
  PercorsoDelDialogo pick_file_to_open() override { throw std::runtime_error("il dialogo si e' rotto"); }
  PercorsoDelDialogo pick_file_to_save(std::string_view) override { throw std::runtime_error("il dialogo si e' rotto"); }
};

// The throw must come back as an ordinary error answer and leave nothing behind that marks a
// dialog as open; otherwise the second choice here would not get its file.
TEST_F(FileDalComando, ADialogThatThrowsLetsTheNextOneOpen) {
  set_file_dialogs(std::make_shared<DialoghiRotti>());
  EXPECT_TRUE(chiama("desktop_scegli_file", "{}").starts_with("ok {\"error\":"));
  set_file_dialogs(dialoghi);
  const auto p = fuori / "dopo.txt";
  write_file(p, Bytes{'c', 'i', 'a', 'o'});
  dialoghi->answer(std::optional<fs::path>(p));
  const auto r = chiama("desktop_scegli_file", "{}");
  EXPECT_NE(r.find("\"filename\":\"dopo.txt\""), std::string::npos) << r;
}

// One picture goes through the whole path. It is uploaded twice, sent, then listed as a received
// message so that it can be served, saved and opened. The steps depend on each other: the
// reference to the attachment is taken before the send, and a handle works only while its chat is
// open.
TEST_F(FileDalComando, UploadWithAndWithoutCompressionThenSaveAndOpen) {
  const auto png = fuori / "foto.png";
  write_file(png, small_png());
  const auto destinazione = "{\"destinazione\":\"bruno\",\"gruppo\":false,";
  // Compressed: a JPEG is uploaded and the compressed copy is gone after the command.
  auto scelta = scegli(png);
  auto r = chiama("qv_client_carica_allegato", destinazione + std::string("\"comprimi\":true,\"scelta\":\"") + scelta + "\"}");
  ASSERT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  // Iterating a missing folder would throw, and the temporary folder need not exist.
  if (fs::exists(nucleo->percorsi.tmp)) {
    for (const auto& f : fs::directory_iterator(nucleo->percorsi.tmp)) {
      EXPECT_FALSE(f.path().filename().string().starts_with("compressa-")) << f.path();
    }
  }
  // A successful upload uses up the choice, so the same id cannot be uploaded twice and the file
  // must be picked again.
  EXPECT_EQ(chiama("qv_client_carica_allegato", destinazione + std::string("\"comprimi\":true,\"scelta\":\"") + scelta + "\"}"),
            "ok {\"error\":\"la scelta del file non vale piu': scegli di nuovo il file\"}");
  // As it is.
  scelta = scegli(png);
  r = chiama("qv_client_carica_allegato", destinazione + std::string("\"comprimi\":false,\"scelta\":\"") + scelta + "\"}");
  ASSERT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  const auto pronto = field(r, "ok");
  // The command has answered, so its upload is no longer listed as running.
  EXPECT_EQ(chiama("qv_client_caricamenti_in_corso", "{}"), "ok {\"ok\":[]}");
  EXPECT_EQ(chiama("qv_client_annulla_caricamento", "{\"chiave\":987654}"), "ok {\"ok\":false}");
  // A number that belongs to no finished upload gets a code of its own, distinct from the plain
  // refusals.
  EXPECT_TRUE(chiama("qv_client_proteggi_caricato", "{\"pronto\":987654,\"protetto\":true}").find("caricato_sconosciuto") !=
              std::string::npos);
  EXPECT_EQ(chiama("qv_client_proteggi_caricato", "{\"pronto\":" + pronto + ",\"protetto\":false}"), "ok {\"ok\":true}");
  // The file as a message from Bruno carries it, for the save and the opening.
  protocol::AttachmentRef ricevuto;
  // Taken before the send, which uses up the number; after it this lookup would have nothing to
  // return.
  ricevuto = test_engine(client()).allegati.ready_upload(std::stoull(pronto)).value().allegato;
  std::int64_t riga = 0;
  {
    // Written straight into the store as received from bruno, with the reference of the file
    // uploaded here. No second client is needed to have an incoming attachment.
    store::NewMessage m;
    m.peer = bruno.address;
    m.at_ms = orologio->unix_ms();
    m.state = "ricevuto";
    m.uid = "u-1";
    m.attachment = ricevuto;
    auto store = test_engine(client()).store.lock();
    riga = *store::store_message(*store, m, {}, orologio->unix_ms());
  }
  // The send writes its row at once, which waits for the file's upload: the number is taken.
  const auto invio = "{\"peer\":\"bruno\",\"text\":\"\",\"pronto\":" + pronto + "}";
  r = chiama("qv_client_invia_caricato", invio);
  EXPECT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  // The first send took the number, so repeating the same request cannot put the file in the chat
  // twice.
  EXPECT_TRUE(chiama("qv_client_invia_caricato", invio).find("caricato_sconosciuto") != std::string::npos);
  EXPECT_TRUE(chiama("qv_client_invia_caricato", "{\"peer\":\"bruno\",\"text\":\"\",\"pronto\":987654}")
                  .find("caricato_sconosciuto") != std::string::npos);

  const auto peer = testo(bruno);
  // Handles answer only for the chat that is open, so it is set before the page is asked for; the
  // end of this test shows the other side.
  registro_set_open_chat(registro(), peer);
  // The picture in pieces shows in its chat: the page gives it a handle that the scheme serves.
  const auto vista = chiama("qv_client_messages_before",
                            "{\"peer\":\"" + peer + "\",\"before_at_ms\":0,\"before_id\":0,\"limit\":0}");
  // The first media id of the page. It is new and opaque, so only its length of 32 characters is
  // checked before it is used.
  const auto media_id = field(vista, "media_id");
  ASSERT_EQ(media_id.size(), 32u) << vista;
  // Calls the scheme as a page would, with the real access check, so the bytes come from the
  // stored message and not from the registry entry.
  const auto servita = media_scheme_request(
      RichiestaMedia{"GET", "/" + media_id, std::nullopt, true}, &registro(),
      [&](const VoceMedia& v) { return media_access_check(nucleo.get(), v); }, [&] { return orologio->unix_ms(); });
  EXPECT_EQ(servita.stato, 200);
  // Equal to the source file because this upload was made without compression.
  EXPECT_EQ(servita.corpo, small_png());
  // Drops the handles given for this row, so that the next one is built from the altered size and
  // not from what the page registered.
  forget_media_of_messages(registro(), {riga}, {});
  MediaDelMessaggio m;
  m.id = riga;
  m.allegato = ricevuto;
  // As a file over 64 MiB is listed: never read into memory, only written out when saved.
  m.allegato->size = kMediaMassimo + 1;
  // Only the listed size is changed; the file behind it is still the small picture, which is why
  // the saved copy can be compared with it below.
  const auto id = *file_handle_of_message(registro(), peer, m);
  const auto corpo = "{\"id\":\"" + id + "\"}";

  ASSERT_TRUE(ricevuto.pezzo);
  // Without the bytes the kind cannot be judged: it may only be saved, and its name is shown with
  // a neutral extension instead of the picture's own.
  EXPECT_EQ(chiama("desktop_esito_allegato", corpo),
            "ok {\"ok\":{\"apri\":false,\"chiedi_prima\":false,\"genere\":null,\"motivo\":\"non_letto\",\"nome\":\"foto.bin\"}}");
  EXPECT_EQ(chiama("desktop_apri_allegato_con", corpo), "ok {\"error\":\"questo file si puo' solo salvare\"}");
  dialoghi->answer(std::optional<fs::path>(fuori / "salvata.png"));
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"ok\":{\"aperto\":false,\"nome\":\"salvata.png\"}}");
  EXPECT_EQ(read_file(fuori / "salvata.png"), small_png());
  // The saved copy carries the mark of a file that came from outside, although the user chose
  // where to put it.
  EXPECT_TRUE(has_mark_of_the_web(fuori / "salvata.png"));
  // The dialog proposes the same neutral name the outcome showed; the final name is the one the
  // user picked.
  EXPECT_EQ(dialoghi->proposti().back(), "foto.bin");
  dialoghi->answer(std::optional<fs::path>(fuori / "salvata.png"));
  // Picking a name already in use does not overwrite it: the number goes before the extension.
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"ok\":{\"aperto\":false,\"nome\":\"salvata (1).png\"}}");
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"ok\":null}");
  // Saving among the program's own data is refused, as picking from there is.
  dialoghi->answer(std::optional<fs::path>(nucleo->percorsi.cartella / "dentro.png"));
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"error\":\"scegli una cartella fuori da Morvane\"}");
  dialoghi->answer(std::optional<fs::path>(fuori));
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"error\":\"il percorso scelto non e' un file\"}");

  // As it is listed, in pieces and small: read whole, judged and opened; the copy goes straight
  // into the opened-files folder.
  forget_media_of_messages(registro(), {riga}, {});
  // The true size is back, so the same row now takes the path that reads the file whole.
  m.allegato = ricevuto;
  const auto intero = "{\"id\":\"" + *file_handle_of_message(registro(), peer, m) + "\"}";
  // With the bytes read, the content is recognised as a picture, so it may be opened without
  // asking and its name gets the real extension.
  EXPECT_EQ(chiama("desktop_esito_allegato", intero),
            "ok {\"ok\":{\"apri\":true,\"chiedi_prima\":false,\"genere\":\"immagine\",\"motivo\":null,\"nome\":\"foto.png\"}}");
  EXPECT_EQ(chiama("desktop_apri_allegato_con", intero), "ok {\"ok\":{\"aperto\":true,\"nome\":\"foto.png\"}}");
  ASSERT_EQ(controllo->aperti().size(), 1u);
  // What is handed to the opener is the copy in the program's folder, not a file the user saved.
  EXPECT_EQ(controllo->aperti()[0], nucleo->percorsi.aperti / "foto.png");
  EXPECT_EQ(read_file(nucleo->percorsi.aperti / "foto.png"), small_png());
  ASSERT_EQ(aperti->entries().size(), 1u);
  // The opened copy is recorded with its message, which ties the file on disk to the row it came
  // from.
  EXPECT_EQ(aperti->entries()[0].messaggio, riga);

  // Another chat opened: the handle answers nothing any more.
  registro_set_open_chat(registro(), "altra");
  // The handle itself is unchanged; changing the open chat alone makes it useless.
  EXPECT_EQ(chiama("desktop_salva_allegato", intero), "ok {\"error\":\"l'allegato non e' disponibile\"}");
}

TEST_F(FileDalComando, AFileForAPersonIsSealedHereAndItsRowWrittenBeforeItGoesUp) {
  const auto p = fuori / "grande.bin";
  // 3 << 20 is 3,145,728 bytes, well above the few bytes the other tests send.
  write_file(p, Bytes(3u << 20, 9));
  const auto corpo = "{\"destinazione\":\"bruno\",\"gruppo\":false,\"comprimi\":false,\"scelta\":\"" + scegli(p) + "\"}";
  // The answer comes before anything reaches the service.
  const auto caricato = chiama("qv_client_carica_allegato", corpo);
  ASSERT_TRUE(caricato.starts_with("ok {\"ok\":")) << caricato;
  // No request at all has been seen so far, which shows that the upload command does its work
  // locally and leaves the transfer for later.
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
  // The send's row stands at once, waiting for its upload, which a program stopped midway resumes.
  const auto inviato =
      chiama("qv_client_invia_caricato", "{\"peer\":\"bruno\",\"text\":\"\",\"pronto\":" + field(caricato, "ok") + "}");
  ASSERT_TRUE(inviato.starts_with("ok {\"ok\":")) << inviato;
  const auto vista = chiama("qv_client_messages_before",
                            "{\"peer\":\"" + testo(bruno) + "\",\"before_at_ms\":0,\"before_id\":0,\"limit\":0}");
  // The row is queued, yet it already has its file name, so the chat can show it before the
  // transfer is done.
  EXPECT_NE(vista.find("\"state\":\"in_coda\""), std::string::npos) << vista;
  EXPECT_NE(vista.find("\"filename\":\"grande.bin\""), std::string::npos) << vista;
}

// A request must refuse at both steps, the upload and the send, and neither refusal may use up
// what the user prepared: the choice survives the first and the uploaded number the second.
TEST_F(FileDalComando, APickedFileGoesIntoAGroupOnceAndNeverIntoARequest) {
  const auto [id, invito] = gruppo_e_invito();
  const auto p = fuori / "relazione.pdf";
  write_file(p, Bytes(5'000, 3));
  const auto scelta = scegli(p);
  const std::string richiesta = R"(ok {"error":"il gruppo e' una richiesta, non si apre"})";
  // Refused before the upload: the choice stays for the next try.
  EXPECT_EQ(carica(invito, scelta), richiesta);
  // The same choice that was just refused for the request now goes through.
  const auto r = carica(id, scelta);
  ASSERT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  const auto pronto = field(r, "ok");
  EXPECT_EQ(manda(invito, pronto), richiesta);
  // The number is still good after the refused send and is spent only by this one, so the third
  // attempt finds it unknown.
  EXPECT_EQ(manda(id, pronto), "ok {\"ok\":true}");
  EXPECT_TRUE(manda(id, pronto).find("caricato_sconosciuto") != std::string::npos);
  const auto righe = *qv::client::group_messages_page(client(), id, std::nullopt, 10);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].record.body, "ecco");
  ASSERT_TRUE(righe[0].record.attachment);
  EXPECT_EQ(righe[0].record.attachment->filename, "relazione.pdf");
  group_richiesta_cache_clear();
}

// Compares the same file in an ordinary group and in a request. A row cannot be sent into a
// request by command, so the second half writes one directly and then tries the media scheme, the
// small save and the large save on it.
TEST_F(FileDalComando, AGroupsFileIsJudgedSavedAndOpenedAndServedOnlyOutsideARequest) {
  const auto [id, invito] = gruppo_e_invito();
  const auto png = fuori / "foto.png";
  write_file(png, small_png());
  const auto r = carica(id, scegli(png));
  ASSERT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  ASSERT_EQ(manda(id, field(r, "ok")), "ok {\"ok\":true}");
  const auto righe = *qv::client::group_messages_page(client(), id, std::nullopt, 10);
  ASSERT_EQ(righe.size(), 1u);
  MediaDelMessaggio m;
  m.id = righe[0].row.id;
  m.allegato = righe[0].record.attachment;
  ASSERT_TRUE(m.allegato);
  // Group handles belong to the scope built from the group id, not to the bare id.
  registro_set_open_chat(registro(), group_scope(id));

  const auto intero = "{\"id\":\"" + *file_handle_of_group_message(registro(), id, m) + "\"}";
  EXPECT_EQ(chiama("desktop_esito_allegato", intero),
            "ok {\"ok\":{\"apri\":true,\"chiedi_prima\":false,\"genere\":\"immagine\",\"motivo\":null,\"nome\":\"foto.png\"}}");
  dialoghi->answer(std::optional<fs::path>(fuori / "dal-gruppo.png"));
  EXPECT_EQ(chiama("desktop_salva_allegato", intero), "ok {\"ok\":{\"aperto\":false,\"nome\":\"dal-gruppo.png\"}}");
  EXPECT_EQ(read_file(fuori / "dal-gruppo.png"), small_png());
  EXPECT_EQ(chiama("desktop_apri_allegato_con", intero), "ok {\"ok\":{\"aperto\":true,\"nome\":\"foto.png\"}}");
  // The opened copy is compared through the path the opener received, so its exact name is not
  // relied on.
  ASSERT_EQ(controllo->aperti().size(), 1u);
  EXPECT_EQ(read_file(controllo->aperti()[0]), small_png());

  // Listed as over 64 MiB: written out by the core without being read into memory.
  forget_media_of_messages(registro(), {}, {m.id});
  auto grande = m;
  // One byte over the limit in the listing only; the stored file keeps its size, so the result can
  // still be compared.
  grande.allegato->size = kMediaMassimo + 1;
  const auto da_scrivere = "{\"id\":\"" + *file_handle_of_group_message(registro(), id, grande) + "\"}";
  dialoghi->answer(std::optional<fs::path>(fuori / "scritto.png"));
  EXPECT_EQ(chiama("desktop_salva_allegato", da_scrivere), "ok {\"ok\":{\"aperto\":false,\"nome\":\"scritto.png\"}}");
  EXPECT_EQ(read_file(fuori / "scritto.png"), small_png());

  // What the media scheme serves of the group's row, and nothing while the group is a request.
  VoceMedia voce;
  // The entry is filled in by hand, which tests the access check alone, without a handle or an
  // open chat.
  voce.ambito = group_scope(id);
  voce.tipo = {GenereDiVoce::MessaggioDiGruppo, static_cast<std::uint64_t>(m.id)};
  EXPECT_EQ(media_access_check(nucleo.get(), voce), small_png());
  std::int64_t nell_invito = 0;
  {
    auto store = test_engine(client()).store.lock();
    // The key of the group's scope and the row are written in one transaction, key first, since
    // this group has had no message that would have created it.
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo(invito)));
      auto record = righe[0].record;
      // The record is copied from the sent message, so it needs a uid of its own to stand as a
      // different message.
      record.uid = "nell-invito";
      QV_TRY(nell_invito, store::group_message_insert(s, {invito, false, protocol::json::to_json(record), 1, "ricevuto"}));
      return {};
    }));
  }
  voce.ambito = group_scope(invito);
  voce.tipo.carico = static_cast<std::uint64_t>(nell_invito);
  // The row exists and refers to the same file that was served above; only the state of the group
  // makes the difference.
  EXPECT_EQ(media_access_check(nucleo.get(), voce), std::nullopt);
  registro_set_open_chat(registro(), group_scope(invito));
  m.id = nell_invito;
  const auto di_richiesta = "{\"id\":\"" + *file_handle_of_group_message(registro(), invito, m) + "\"}";
  // The small file has to be read before saving and that read gives nothing, so the answer is a
  // general one.
  EXPECT_EQ(chiama("desktop_salva_allegato", di_richiesta), "ok {\"error\":\"l'allegato non e' disponibile\"}");
  forget_media_of_messages(registro(), {}, {nell_invito});
  grande.id = nell_invito;
  const auto richiesta_da_scrivere = "{\"id\":\"" + *file_handle_of_group_message(registro(), invito, grande) + "\"}";
  dialoghi->answer(std::optional<fs::path>(fuori / "mai.png"));
  // The large one is written out by the core, which names the reason itself. An answer for the
  // dialog is ready here, so the refusal cannot be mistaken for a cancelled choice.
  EXPECT_EQ(chiama("desktop_salva_allegato", richiesta_da_scrivere),
            "ok {\"error\":\"il gruppo e' una richiesta, non si apre\"}");
  // The refusal comes before anything is created at the chosen path.
  EXPECT_FALSE(fs::exists(fuori / "mai.png"));
  group_richiesta_cache_clear();
}

// A file the group's history lists is saved by its handle and read for the media scheme; once
// the group counts as a request, neither.
TEST_F(FileDalComando, AGroupsFileIsSavedAndReadOnlyWhileTheGroupIsNoRequest) {
  group_richiesta_cache_clear();
  const auto id = field(chiama("qv_client_create_group", R"({"name":"gita"})"), "id");
  ASSERT_FALSE(id.empty());
  // Filled with one repeated byte and of a known length, so a truncated copy would be noticed.
  const Bytes contenuto(5'000, 3);
  const auto p = fuori / "relazione.pdf";
  write_file(p, contenuto);
  const auto r = chiama("qv_client_carica_allegato", "{\"destinazione\":\"" + id +
                                                         "\",\"gruppo\":true,\"comprimi\":false,\"scelta\":\"" + scegli(p) + "\"}");
  ASSERT_TRUE(r.starts_with("ok {\"ok\":")) << r;
  ASSERT_EQ(chiama("qv_client_invia_caricato_al_gruppo",
                   "{\"group_id\":\"" + id + "\",\"text\":\"ecco\",\"pronto\":" + field(r, "ok") + "}"),
            "ok {\"ok\":true}");
  // Waits for the transfer to finish, so that what follows works on a row already sent and not on
  // one still queued.
  ASSERT_TRUE(partito(id));
  const auto righe = *qv::client::group_messages_page(client(), id, std::nullopt, 10);
  // As the group's history lists it.
  registro_set_open_chat(registro(), group_scope(id));
  MediaDelMessaggio m;
  m.id = righe[0].row.id;
  m.outgoing = true;
  m.allegato = righe[0].record.attachment;
  const auto maniglia = *file_handle_of_group_message(registro(), id, m);
  const auto corpo = "{\"id\":\"" + maniglia + "\"}";
  // Copied out of the registry, so the access check can be repeated with it after the group
  // changes state.
  const auto voce = *registro_media_entry(registro(), maniglia, orologio->unix_ms());
  // Switches the same group in and out of the request state. The inner block ends the store lock
  // before the cache is emptied, and without that emptying the next call could still see the
  // previous state.
  const auto fai_richiesta = [&](bool richiesta) {
    {
      auto store = test_engine(client()).store.lock();
      auto g = *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
      g.richiesta_da = richiesta ? std::optional<std::string>("realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001")
                                 : std::nullopt;
      ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
    }
    group_richiesta_cache_clear();
  };

  // Refused before the dialog opens: the whole file is read first.
  fai_richiesta(true);
  EXPECT_EQ(media_access_check(nucleo.get(), voce), std::nullopt);
  // No answer was prepared for the dialog. Had it opened, the result would have been null and not
  // this error.
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"error\":\"l'allegato non e' disponibile\"}");

  fai_richiesta(false);
  // The same entry gives the bytes again once the group is no request, so the refusal did not
  // spoil it.
  EXPECT_EQ(media_access_check(nucleo.get(), voce), std::optional<Bytes>(contenuto));
  // The row number is right but the scope names another group. The bytes are given only when the
  // two belong together.
  auto altrove = voce;
  altrove.ambito = group_scope("abcd");
  EXPECT_EQ(media_access_check(nucleo.get(), altrove), std::nullopt);
  dialoghi->answer(std::optional<fs::path>(fuori / "dal-gruppo.pdf"));
  EXPECT_EQ(chiama("desktop_salva_allegato", corpo), "ok {\"ok\":{\"aperto\":false,\"nome\":\"dal-gruppo.pdf\"}}");
  EXPECT_EQ(read_file(fuori / "dal-gruppo.pdf"), contenuto);

  // As a file over 64 MiB is listed: the core writes it out itself when it is saved.
  forget_media_of_messages(registro(), {}, {m.id});
  m.allegato->size = kMediaMassimo + 1;
  const auto intero = "{\"id\":\"" + *file_handle_of_group_message(registro(), id, m) + "\"}";
  fai_richiesta(true);
  // On this path the dialog comes first, so an answer is needed even though the save is refused
  // afterwards.
  dialoghi->answer(std::optional<fs::path>(fuori / "mai.pdf"));
  EXPECT_EQ(chiama("desktop_salva_allegato", intero), "ok {\"error\":\"il gruppo e' una richiesta, non si apre\"}");
  EXPECT_FALSE(fs::exists(fuori / "mai.pdf"));
  fai_richiesta(false);
  dialoghi->answer(std::optional<fs::path>(fuori / "scritto.pdf"));
  // The same handle that was refused works after the switch, so it did not have to be issued
  // again.
  EXPECT_EQ(chiama("desktop_salva_allegato", intero), "ok {\"ok\":{\"aperto\":false,\"nome\":\"scritto.pdf\"}}");
  EXPECT_EQ(read_file(fuori / "scritto.pdf"), contenuto);
  group_richiesta_cache_clear();
}

// Why a group's media give no bytes, as the media scheme and the saves are told.
TEST_F(FileDalComando, AGroupsMediaSayWhyThereAreNoBytes) {
  group_richiesta_cache_clear();
  const auto id = field(chiama("qv_client_create_group", R"({"name":"gita"})"), "id");
  ASSERT_FALSE(id.empty());
  // Turns a result into one comparable text: "byte" on success, otherwise the error followed by
  // its code in brackets when there is one.
  const auto perche = [](const auto& esito) {
    return esito ? std::string("byte") : esito.error().error + (esito.error().code.empty() ? "" : " [" + esito.error().code + "]");
  };
  EXPECT_EQ(perche(group_image_bytes(*nucleo, id)), "il gruppo non ha un'immagine");
  // The group has no messages, so row 1 does not exist. This error has a code, while the missing
  // image gives only a text.
  EXPECT_EQ(perche(group_attachment_bytes(*nucleo, id, 1)), "errore di backup: il messaggio non ha un allegato [backup]");
  // An unknown group reads the same as a group without an image.
  EXPECT_EQ(perche(group_image_bytes(*nucleo, "abcd")), "il gruppo non ha un'immagine");
  {
    auto store = test_engine(client()).store.lock();
    auto g = *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
    g.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
  }
  group_richiesta_cache_clear();
  // The request state is checked before looking for the image or the row: neither exists here, yet
  // the answer names the request.
  EXPECT_EQ(perche(group_image_bytes(*nucleo, id)), "il gruppo e' una richiesta, non si apre");
  EXPECT_EQ(perche(group_attachment_bytes(*nucleo, id, 1)), "il gruppo e' una richiesta, non si apre");
  EXPECT_EQ(perche(save_group_attachment(*nucleo, id, 1, fuori / "mai.pdf")), "il gruppo e' una richiesta, non si apre");

  // The core closed: its own error, unchanged.
  auto aperto = *nucleo->nucleo_client();
  nucleo->imposta_stato(guaio_from_text("il nucleo e' chiuso per prova"));
  // The group is still a request at this point, but the closed core is reported first.
  EXPECT_EQ(perche(group_attachment_bytes(*nucleo, id, 1)), "il nucleo e' chiuso per prova");
  EXPECT_EQ(perche(group_image_bytes(*nucleo, id)), "il nucleo e' chiuso per prova");
  // Restored before the test ends, so that the fixture is taken down with an open core.
  nucleo->imposta_stato(std::move(aperto));
  group_richiesta_cache_clear();
}

TEST_F(FileDalComando, WallpapersAndTheirHandles) {
  EXPECT_EQ(chiama("qv_client_wallpaper", "{}"), "ok {\"ok\":{\"id\":null,\"tinta\":null,\"tipo\":\"trama\"}}");
  // Tints stop at 5: 6 is refused and 5, in the next call, is accepted.
  EXPECT_EQ(chiama("qv_client_set_wallpaper", "{\"tipo\":\"tinta\",\"tinta\":6}"), "ok {\"error\":\"la tinta non c'e'\"}");
  EXPECT_EQ(chiama("qv_client_set_wallpaper", "{\"tipo\":\"tinta\",\"tinta\":5}"), "ok {\"ok\":{\"id\":null,\"tinta\":5,\"tipo\":\"tinta\"}}");
  // The kind is compared with its case, so "Foto" is not "foto".
  EXPECT_EQ(chiama("qv_client_set_wallpaper", "{\"tipo\":\"Foto\"}"), "ok {\"error\":\"tipo di sfondo sconosciuto\"}");
  // These three bytes open a JPEG, but the closing pair 255, 217 is missing, so the picture counts
  // as cut off.
  EXPECT_EQ(chiama("qv_client_set_wallpaper", "{\"tipo\":\"foto\",\"foto\":[255,216,255]}"),
            "ok {\"error\":\"la foto non e' un JPEG intero\"}");
  // The shortest useful picture for this check: it begins with 255, 216, 255 and ends with 255,
  // 217. What lies between is not a real image.
  const auto foto = "{\"chi\":\"group:g1\",\"tipo\":\"foto\",\"foto\":[255,216,255,224,1,2,255,217]}";
  const auto prima = field(chiama("qv_client_set_wallpaper", foto), "id");
  EXPECT_EQ(prima.size(), 32u);
  EXPECT_EQ(field(chiama("qv_client_wallpaper", "{\"chi\":\"group:g1\"}"), "id"), prima);
  // The chat is found with or without the "group:" prefix. The general wallpaper is a tint by now,
  // so "foto" can only come from this chat.
  EXPECT_EQ(field(chiama("qv_client_wallpaper", "{\"chi\":\"g1\"}"), "tipo"), "foto");
  // Setting the very same bytes still gives a new handle and removes the old one from the
  // registry, so a page cannot go on showing the replaced photo through it.
  const auto dopo = field(chiama("qv_client_set_wallpaper", foto), "id");
  EXPECT_NE(dopo, prima);
  EXPECT_FALSE(registro().stato.voci.contains(prima));
  // Without a kind the chat loses its own wallpaper and falls back to the general one, the tint 5
  // set above.
  EXPECT_EQ(chiama("qv_client_set_wallpaper", "{\"chi\":\"group:g1\"}"),
            "ok {\"ok\":{\"id\":null,\"tinta\":5,\"tipo\":\"tinta\"}}");
}

TEST_F(FileDalComando, StickersFromAChoice) {
  const auto p = fuori / "s.png";
  write_file(p, small_png());
  const auto bmp = fuori / "s.bmp";
  // It begins like a bitmap, a kind of picture that is not among the four accepted for stickers.
  write_file(bmp, Bytes{'B', 'M', 1, 2, 3});
  auto scelta = scegli(bmp);
  EXPECT_EQ(chiama("qv_client_aggiungi_sticker", "{\"scelta\":\"" + scelta + "\"}"),
            "ok {\"error\":\"uno sticker e' un'immagine png, jpeg, gif o webp\"}");
  scelta = scegli(p);
  // An emoji made only of spaces and a line break counts as none, which the list below shows as
  // null.
  const auto r = chiama("qv_client_aggiungi_sticker", "{\"scelta\":\"" + scelta + "\",\"emoji\":\"  \\n \"}");
  ASSERT_TRUE(r.starts_with("ok {\"ok\":\"")) << r;
  EXPECT_EQ(chiama("qv_client_aggiungi_sticker", "{\"scelta\":\"" + scelta + "\"}"),
            "ok {\"error\":\"la scelta del file non vale piu': scegli di nuovo il file\"}");
  const auto elenco = chiama("qv_client_stickers", "{\"dove\":\"\"}");
  EXPECT_EQ(field(elenco, "emoji"), "null") << elenco;
  const auto immagine = field(elenco, "immagine");
  EXPECT_EQ(immagine.size(), 32u) << elenco;
  // Each listing hands out a new handle for the same sticker, so handles must not be kept from one
  // listing to the next.
  EXPECT_NE(field(chiama("qv_client_stickers", "{\"dove\":\"\"}"), "immagine"), immagine);
  // Removing a sticker that is not there succeeds, so a repeated removal does no harm.
  EXPECT_EQ(chiama("qv_client_togli_sticker", "{\"id\":\"non-c-e\"}"), "ok {\"ok\":true}");
}

TEST_F(FileDalComando, AProfilePhotoFromAChoiceUsesItUpOnlyWhenSet) {
  const auto testo = fuori / "nota.txt";
  write_file(testo, as_bytes(std::string_view("non una foto")));
  EXPECT_EQ(chiama("qv_client_imposta_foto_profilo", "{\"scelta\":\"" + scegli(testo) + "\"}"),
            "ok {\"error\":\"la foto del profilo dev'essere un'immagine\"}");

  // One byte past 32 MiB is refused before it is read, and the choice stays for another try.
  const auto grande = fuori / "grande.png";
  write_file(grande, small_png());
  // 33,554,433 is 32 * 1,024 * 1,024 + 1. Growing the file leaves its start untouched, so it still
  // looks like a PNG and only the size can be the reason for the refusal.
  fs::resize_file(grande, 33'554'433);
  const auto troppo = "{\"scelta\":\"" + scegli(grande) + "\"}";
  const auto rifiuto = R"(ok {"code":"foto_non_valida","dettagli":[],"error":"la foto scelta non si legge"})";
  EXPECT_EQ(chiama("qv_client_imposta_foto_profilo", troppo), rifiuto);
  // The second try gets the same answer and not the one for a choice used up, which proves the
  // choice is still held.
  EXPECT_EQ(chiama("qv_client_imposta_foto_profilo", troppo), rifiuto);

  const auto png = fuori / "io.png";
  write_file(png, small_png());
  const auto corpo = "{\"scelta\":\"" + scegli(png) + "\"}";
  // The answer is the version of the photo, 1 for the first one set, and the state read below
  // reports the same number.
  EXPECT_EQ(chiama("qv_client_imposta_foto_profilo", corpo), "ok {\"ok\":1}");
  EXPECT_EQ(chiama("qv_client_imposta_foto_profilo", corpo), "ok {\"error\":\"la scelta del file non vale piu': scegli di nuovo il file\"}");
  EXPECT_EQ(chiama("qv_client_stato_foto_profilo", "{}"), R"(ok {"ok":{"c_e":true,"chi":"contatti","foto_versione":1}})");
}

TEST_F(FileDalComando, PreviewsSwitchedOffAndTicketsDiscarded) {
  EXPECT_EQ(chiama("desktop_anteprime_accese", "{}"), "ok {\"ok\":true}");
  EXPECT_EQ(chiama("desktop_anteprime_accese", "{\"accese\":false}"), "ok {\"ok\":false}");
  // The setting is kept as a file in the data folder: its presence means that previews are off.
  EXPECT_TRUE(fs::exists(nucleo->percorsi.cartella / "anteprime-spente"));
  // With previews off, a text that does contain a link gives null, not an error.
  EXPECT_EQ(chiama("qv_client_anteprima_link", "{\"peer\":\"bruno\",\"testo\":\"vedi https://example.com/x\"}"), "ok {\"ok\":null}");
  EXPECT_EQ(chiama("desktop_anteprime_accese", "{\"accese\":true}"), "ok {\"ok\":true}");
  // A ticket that was not handed out is answered with false and nothing else.
  EXPECT_EQ(chiama("desktop_anteprima_scarta", "{\"biglietto\":\"000000000000000000000000\",\"tolta\":true}"), "ok {\"ok\":false}");
}

TEST(AdesiviDaFile, TwoMegabytesOfAPictureAtMost) {
  Cartella cartella;
  const auto png = cartella.path() / "s.png";
  // Only the eight bytes of the PNG signature are written. `truncate` then stretches the file with
  // zeros, so the check gets an exact size without a real picture.
  write_file(png, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
  // 2 * 1,024 * 1,024 = 2,097,152 is still accepted; one byte more, below, is refused.
  ASSERT_EQ(truncate(png.c_str(), 2'097'152), 0);
  EXPECT_TRUE(sticker_file_check(png));
  ASSERT_EQ(truncate(png.c_str(), 2'097'153), 0);
  EXPECT_EQ(sticker_file_check(png).error(), "uno sticker non puo superare due megabyte");
  // Cut to nothing, the file has no signature left, and it is reported as no image, as a folder
  // is. A missing path has a different text.
  ASSERT_EQ(truncate(png.c_str(), 0), 0);
  EXPECT_EQ(sticker_file_check(png).error(), "non e' un'immagine");
  EXPECT_EQ(sticker_file_check(cartella.path()).error(), "non e' un'immagine");
  EXPECT_EQ(sticker_file_check(cartella.path() / "manca").error(), "il file non si legge");

  // Two stored stickers: "a" begins like a bitmap and "b" like a JPEG. The stored bytes are judged
  // again when the image is taken out, so being in the collection is not enough for "a".
  const std::vector<store::Sticker> raccolta{{"a", Bytes{'B', 'M'}, std::nullopt}, {"b", Bytes{0xFF, 0xD8, 0xFF}, "x"}};
  EXPECT_EQ(sticker_image(raccolta, "c").error(), "quello sticker non c'e' piu'");
  EXPECT_EQ(sticker_image(raccolta, "a").error(), "quello sticker non e' un'immagine");
  // Three bytes are enough to recognise the kind, and the extension comes from them, not from a
  // file name.
  EXPECT_EQ(sticker_image(raccolta, "b")->estensione, "jpg");
}

}  // namespace
}  // namespace qv::desktop::test
