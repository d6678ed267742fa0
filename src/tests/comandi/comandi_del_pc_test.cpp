// The desktop's own commands that need no engine: error sentences, copies, the open chat and
// the capture rule, the PC settings, notifications and the window's title, fault reports.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "aggiornamento/aggiornamento.hpp"
#include "avvio/media_protetti.hpp"
#include "comandi/guscio_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/registratore.hpp"
#include "media/registro_media.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/regole/testo/motivi.hpp"
#include "sistema/appunti.hpp"
#include "sistema/avvio_automatico.hpp"
#include "sistema/distintivo.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/notifiche.hpp"
#include "strumenti.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Builds the declaration of the window under the label the tests use to show, hide or destroy it,
// and leaves the other fields at their defaults.
guscio::DichiarazioneFinestra principale() {
  guscio::DichiarazioneFinestra d;
  d.etichetta = "principale";
  return d;
}

// The main window and the tray of a headless shell, as the commands reach them.
struct Pc : ::testing::Test {
  // `guscio.pc.finestre` is a plain pointer to the member below. `finestre` is declared before
  // `guscio` and so is destroyed after it, which keeps the pointer valid; keep that order.
  Pc() {
    EXPECT_TRUE(finestre.crea_finestra(principale(), {}));
    guscio.pc.finestre = &finestre;
    guscio.pc.orologio = orologio;
  }
  std::string chiama(std::string comando, std::string_view corpo = "{}") { return guscio.chiama(std::move(comando), corpo); }

  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  GuscioDiProva guscio;
};

// Builds the body of the error sentence command. `dettagli` and `chi` go in as raw JSON, so a
// caller brings its own brackets and quotes, while `code` gets its quotes here; the default "null"
// is the JSON null.
std::string frase(std::string_view code, std::string_view dettagli, std::string_view chi = "null") {
  return fmt::format(R"({{"code":"{}","dettagli":{},"chi":{},"sconosciuto":"qualcuno"}})", code, dettagli, chi);
}

TEST(FraseDellErrore, EveryCodeGivesItsNumberOfPiecesAndFlags) {
  GuscioDiProva guscio;
  // Walks the table of codes itself, so a row added there is tested without a change here. Four
  // details are sent whatever the code, and the reply must hold just as many pieces as the row
  // declares.
  for (const auto& riga : regole::CODICI_DI_ERRORE) {
    const auto risposta = guscio.chiama("desktop_frase_dell_errore", frase(riga.codice, R"(["a","b","c","d"])"));
    const bool diario = riga.trattamento == regole::Trattamento::AlDiario;
    std::string pezzi;
    // Expected pieces follow the order of the details: a row with 2 pieces gives "a","b". A row
    // kept for the diary has the same number of pieces but all empty, "","", so the details do not
    // reach the sentence.
    for (std::uint8_t i = 0; i < riga.pezzi; ++i) pezzi += fmt::format("{}\"{}\"", i ? "," : "", diario ? "" : std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(risposta, fmt::format(R"(ok {{"ok":{{"al_diario":{},"allarme":{},"pezzi":[{}]}}}})", diario,
                                    riga.trattamento == regole::Trattamento::Allarme, pezzi))
        << riga.codice;
  }
}

TEST(FraseDellErrore, PeopleAreNamedAndUnknownCodesGiveNull) {
  GuscioDiProva guscio;
  struct Caso {
    std::string corpo;
    std::string pezzi;  // null for no sentence
  };
  // What the rows pin: codes match exactly, so "Rete" is unknown; missing details become empty
  // pieces; a name in `chi` replaces the address and keeps its outer spaces, but a blank one falls
  // back to "qualcuno"; with no detail to replace, the name is not used. An address of the form
  // SCONOSCIUTO.ABCDEF0123 shows the fallback word and its first six characters in lower case.
  const Caso casi[] = {
      {frase("", "[]"), "null"},
      {frase("Rete", R"(["x"])"), "null"},
      {frase("non_connesso", R"(["x"])"), "[]"},
      {frase("server", "[]"), R"(["",""])"},
      {frase("consegna_parziale", "[]"), R"([""])"},
      {frase("bloccato", R"(["realm:x/aci:1"])", R"(" Ada ")"), R"([" Ada "])"},
      {frase("bloccato", R"(["realm:x/aci:1"])", R"("   ")"), R"(["qualcuno"])"},
      {frase("bloccato", "[]", R"("Ada")"), R"([""])"},
      {frase("contatto_sconosciuto", R"(["SCONOSCIUTO.ABCDEF0123"])"), R"(["qualcuno · abcdef"])"},
      {frase("pausa_sua", R"(["realm:public/aci:2"])"), R"(["qualcuno"])"},
      {frase("vista_divisa_storie_diverse", R"(["1","2","3"])"), R"(["1","2","3"])"},
  };
  for (const auto& caso : casi) {
    const auto risposta = guscio.chiama("desktop_frase_dell_errore", caso.corpo);
    // The text "null" marks a reply without a sentence, compared whole. Otherwise just the list of
    // pieces is looked for, brackets included, since the test above covers the flags.
    if (caso.pezzi == "null") {
      EXPECT_EQ(risposta, R"(ok {"ok":null})") << caso.corpo;
    } else {
      EXPECT_NE(risposta.find(fmt::format("\"pezzi\":{}", caso.pezzi)), std::string::npos) << caso.corpo << " -> " << risposta;
    }
  }
  // Details that are not a list are refused when the body is read, which differs from the null
  // given for an unknown code.
  EXPECT_TRUE(guscio.chiama("desktop_frase_dell_errore", R"({"code":"rete","dettagli":"x","sconosciuto":"q"})")
                  .starts_with("rifiuto "));
}

// The clipboard as a program that only counts its changes.
class AppuntiContati final : public Appunti {
 public:
  std::expected<std::uint32_t, std::string> copy_text_to_clipboard(std::string_view testo) override {
    std::lock_guard lock(mutex_);
    testo_ = std::string(testo);
    // The number returned stands for this copy: whoever wants to clear it later hands the same
    // number back.
    return ++numero_;
  }
  std::expected<TestoDegliAppunti, std::string> read_clipboard_text(std::size_t) override {
    std::lock_guard lock(mutex_);
    return TestoDegliAppunti{testo_, numero_};
  }
  std::expected<bool, std::string> clear_clipboard_if_unchanged(std::uint32_t numero) override {
    std::lock_guard lock(mutex_);
    // Worked case: the link code is copied as number 1 and "altro" as number 2, so a clear asked
    // with 1 finds 2, leaves the text and reports false.
    const bool nostro = numero == numero_;
    if (nostro) testo_.reset();
    // A promise takes one value, and a second `set_value` throws, so an object of this class
    // stands for at most one clearing.
    svuotati_.set_value(nostro);
    return nostro;
  }
  std::optional<std::string> testo() {
    std::lock_guard lock(mutex_);
    return testo_;
  }
  // `get_future` may be called once per promise, so the test takes the future a single time and
  // keeps it.
  std::future<bool> svuotamento() { return svuotati_.get_future(); }

 private:
  std::mutex mutex_;
  std::optional<std::string> testo_;
  std::uint32_t numero_ = 0;
  std::promise<bool> svuotati_;
};

using Copia = Pc;

TEST_F(Copia, ALinkCodeGoesAfterFiveMinutesUnlessSomethingElseWasCopied) {
  // No clipboard has been set on the shell yet, so the copy is answered with an error instead of
  // being dropped silently.
  EXPECT_EQ(chiama("desktop_copia", R"({"testo":"x"})"),
            R"(ok {"error":"nessuna finestra proprietaria degli appunti: la copia non parte"})");
  // Runs the same five minutes twice: first with the link code left in place, then with another
  // text copied over it.
  for (bool altro : {false, true}) {
    // A new clipboard for each turn, because its promise can report one clearing.
    auto appunti = std::make_shared<AppuntiContati>();
    guscio.pc.appunti = appunti;
    auto svuotamento = appunti->svuotamento();
    const auto inizio = orologio->adesso();
    // The spaces around the code are part of the case: the text must still be recognised as a link
    // code and start the timer.
    EXPECT_EQ(chiama("desktop_copia", R"({"testo":" QVLINK2:00ff "})"), R"(ok {"ok":true})");
    if (altro) {
      EXPECT_EQ(chiama("desktop_copia", R"({"testo":"altro"})"), R"(ok {"ok":true})");
    }
    while (!orologio->avanza_alla_prossima()) std::this_thread::sleep_for(1ms);
    // The clock jumps to the next deadline waiting on it, so the difference is the timer's exact
    // length. The loop above retries because the timer may not be waiting yet when the copy
    // command answers.
    EXPECT_EQ(orologio->adesso() - inizio, 300s);
    // `get` blocks until the clearing has run, so the text read on the next line is the final one.
    EXPECT_EQ(svuotamento.get(), !altro);
    EXPECT_EQ(appunti->testo(), altro ? std::optional<std::string>("altro") : std::nullopt);
  }
  // An empty text answers false without an error, while one byte over the limit is an error.
  EXPECT_EQ(chiama("desktop_copia", R"({"testo":""})"), R"(ok {"ok":false})");
  EXPECT_EQ(chiama("desktop_copia", fmt::format(R"({{"testo":"{}"}})", std::string(kMassimoDegliAppunti + 1, 'a'))),
            R"(ok {"error":"il testo e' troppo lungo per gli appunti"})");
}

// The media registry's protected items of the open chat, as the capture rule sees them.
class MediaDiProva final : public MediaProtetti {
 public:
  void set_open_chat(const std::optional<std::string>& chiave) override { aperta = chiave; }
  bool has_protected_of_open_chat() override { return protetti; }
  void set_protezione_attiva(bool a) override { attiva = a; }
  // Clears the flag the rule asks about, so a test can see that the items were dropped.
  void drop_protected_items() override { protetti = false; }
  std::optional<std::string> aperta;
  bool protetti = false;
  bool attiva = false;
};

struct ConversazioneAperta : Pc {
  ConversazioneAperta() {
    // The core waits for its passphrase: no screenshot choice can be read.
    Piattaforma piattaforma;
    piattaforma.orologio = orologio;
    nucleo = std::make_shared<Nucleo>(Percorsi::data_folder_layout(cartella.path()), ConfigurazioneNucleo{}, piattaforma);
    guscio.stati.gestisci(nucleo);
    guscio.stati.gestisci(notifiche);
    guscio.stati.gestisci(protezione);
    guscio.stati.gestisci(registro);
    // With the general switch off, protection comes from the marks on single chats or from
    // protected media, which the tests set one at a time.
    protezione->set_global_switch(false);
    protezione->join_registry(media);
  }
  // `peer` goes in as raw JSON: a chat is passed with its own quotes, and a bare null means that
  // no chat is open.
  std::string apri(std::string_view peer) { return chiama("desktop_conversazione_aperta", fmt::format(R"({{"peer":{}}})", peer)); }
  // Sends back the round number that the opening returned, so that a late report about an older
  // view can be told from the current one.
  std::string disegnata(std::uint32_t giro) { return chiama("desktop_vista_disegnata", fmt::format(R"({{"giro":{}}})", giro)); }

  Cartella cartella;
  std::shared_ptr<Nucleo> nucleo;
  std::shared_ptr<Notifiche> notifiche = std::make_shared<Notifiche>();
  std::shared_ptr<Protezione> protezione = std::make_shared<Protezione>();
  std::shared_ptr<MediaDiProva> media = std::make_shared<MediaDiProva>();
  std::shared_ptr<RegistroMedia> registro = new_registro(nullptr);
};

// This system cannot keep a window out of captures: the rule runs all the same and says what it
// applied, but lets no protected item be served.
TEST_F(ConversazioneAperta, TheExclusionIsHeldUntilTheNewViewIsDrawn) {
  (void)protezione->mark_protected_chat("p", true);
  // Opening a chat starts a new round and tells the notifications and the media registry which
  // chat is open, as the next two checks show.
  EXPECT_EQ(apri(R"("p")"), R"(ok {"ok":{"giro":1,"protetta":true}})");
  EXPECT_EQ(notifiche->notifiche_snapshot().conversazione_aperta, "p");
  EXPECT_EQ(media->aperta, "p");
  // The reply says protected because the rule asks for it, but the registry is told that
  // protection is not active, since this system cannot exclude the window.
  EXPECT_FALSE(media->attiva);
  // "q" is not marked, yet the answer stays true: the pixels of "p" may still be on screen until
  // round 2 is reported as drawn.
  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":2,"protetta":true}})");
  EXPECT_EQ(disegnata(1), R"(ok {"ok":true})");  // an older view: the hold stays
  media->protetti = true;
  EXPECT_EQ(disegnata(2), R"(ok {"ok":true})");  // protected media of "q" still shown
  media->protetti = false;
  // The same round may be reported again. Now that it is current and no protected media are left,
  // the hold ends.
  EXPECT_EQ(disegnata(2), R"(ok {"ok":false})");
  EXPECT_FALSE(media->attiva);
  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":3,"protetta":false}})");
  EXPECT_EQ(apri("null"), R"(ok {"ok":{"giro":4,"protetta":false}})");
  // Closing the chat empties the open conversation, so the notifications no longer take "q" for
  // the chat in view.
  EXPECT_EQ(notifiche->notifiche_snapshot().conversazione_aperta, std::nullopt);
  // Protected media on screen need the exclusion too.
  media->protetti = true;
  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":5,"protetta":true}})");
}

TEST_F(ConversazioneAperta, WithoutTheMainWindowNothingProtectedStaysServable) {
  (void)protezione->mark_protected_chat("p", true);
  media->protetti = true;
  // Takes away the window on which the exclusion would be applied, so the opening must fail.
  finestre.distruggi("principale");
  EXPECT_EQ(apri(R"("p")"), R"(ok {"error":"la finestra dei messaggi non c'e'"})");
  EXPECT_FALSE(media->attiva);
  // The failure also drops the items already registered, so none stays servable behind a window
  // that is not excluded.
  EXPECT_FALSE(media->protetti);
  EXPECT_FALSE(protezione->applicata());
  EXPECT_EQ(disegnata(1), R"(ok {"error":"la finestra dei messaggi non c'e'"})");
  protezione->set_global_switch(true);
  EXPECT_TRUE(finestre.crea_finestra(principale(), {}));
  // "r" carries no mark and is protected by the general switch alone. The round is 2 because the
  // failed opening above used up round 1.
  EXPECT_EQ(apri(R"("r")"), R"(ok {"ok":{"giro":2,"protetta":true}})");
}

// The rule joined to the media registry the way the core start joins them, on a system that
// can keep the window out of captures.
struct ConversazioneConIMedia : ConversazioneAperta {
  // The base constructor joined the fake registry; this joins the real one over it, so these tests
  // check what the registry really serves and not just what it was told.
  ConversazioneConIMedia() {
    join_protection_to_registry(*protezione, *registro);
    finestre.simula_catture(guscio::Catture::Escluse);
  }
  Maniglia protetto(std::string_view chat, std::uint64_t id) {
    return registro_register_protected(*registro, chat, {GenereDiVoce::Messaggio, id}, std::nullopt);
  }
  // An item counts as served when the registry returns an entry for its handle.
  bool servito(const Maniglia& h) { return registro_media_entry(*registro, h, 0).has_value(); }
};

TEST_F(ConversazioneConIMedia, ProtectedMediaAreServedOnlyWhileTheWindowIsExcluded) {
  (void)protezione->mark_protected_chat("p", true);
  // An ordinary item of a chat that will not be opened: opening "p" must make it unavailable too,
  // although it is not protected.
  const auto altrove = registro_register(*registro, "x", {GenereDiVoce::Messaggio, 1}, std::nullopt);
  EXPECT_EQ(apri(R"("p")"), R"(ok {"ok":{"giro":1,"protetta":true}})");
  EXPECT_EQ(registro->stato.aperta, "p");
  EXPECT_FALSE(servito(altrove));
  const auto h = protetto("p", 2);
  // Registered after the opening, with the exclusion in force, so it is served at once.
  EXPECT_TRUE(servito(h));

  // The ban is lifted, but the chat's protected item is still on screen.
  (void)protezione->mark_protected_chat("p", false);
  EXPECT_EQ(apri(R"("p")"), R"(ok {"ok":{"giro":2,"protetta":true}})");
  // Round 2 is the current view, yet the hold stays: without its mark, "p" still has a registered
  // protected item, and that is enough.
  EXPECT_EQ(disegnata(2), R"(ok {"ok":true})");
  EXPECT_TRUE(servito(h));

  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":3,"protetta":true}})");
  // The item belongs to "p", so leaving that chat ends its serving even though the window is still
  // excluded for round 3.
  EXPECT_FALSE(servito(h));
  EXPECT_EQ(disegnata(2), R"(ok {"ok":true})");  // an older view: the hold stays
  // The item of "p" no longer counts for the open chat, so drawing round 3 releases the window.
  EXPECT_EQ(disegnata(3), R"(ok {"ok":false})");
  const auto dopo = protetto("q", 3);
  // Registering a protected item does not bring the exclusion back by itself. It stays unserved,
  // but the registry counts it, and that count is what makes a later opening hold the exclusion.
  EXPECT_FALSE(servito(dopo));
  EXPECT_TRUE(registro_has_protected_of_open_chat(*registro));
}

TEST_F(ConversazioneConIMedia, AFailedExclusionDropsTheProtectedMedia) {
  (void)protezione->mark_protected_chat("p", true);
  EXPECT_EQ(apri(R"("p")"), R"(ok {"ok":{"giro":1,"protetta":true}})");
  const auto h = protetto("p", 2);
  // An ordinary item of the same chat, to show that the failure below takes away the protected
  // ones and leaves the others.
  const auto libero = registro_register(*registro, "p", {GenereDiVoce::Messaggio, 3}, std::nullopt);
  finestre.distruggi("principale");
  EXPECT_EQ(apri(R"("p")"), R"(ok {"error":"la finestra dei messaggi non c'e'"})");
  EXPECT_FALSE(servito(h));
  EXPECT_FALSE(registro_has_protected_of_open_chat(*registro));
  EXPECT_TRUE(servito(libero));
  // A protected item registered afterwards is not served while the window may be captured.
  EXPECT_FALSE(servito(protetto("p", 4)));
}

// X11 and Wayland: the rule runs and answers as applied, the window stays shown, and no protected
// item is ever served, whichever turn the sequence takes.
TEST_F(ConversazioneConIMedia, WithoutTheSystemsExclusionProtectedMediaAreNeverServed) {
  finestre.simula_catture(guscio::Catture::NonDisponibile);
  // The window is shown first, so that the later visibility checks prove the rule does not hide it
  // when the system cannot exclude it.
  ASSERT_TRUE(finestre.mostra("principale"));
  (void)protezione->mark_protected_chat("p", true);
  EXPECT_EQ(apri(R"("p")"), R"(ok {"ok":{"giro":1,"protetta":true}})");
  const auto h = protetto("p", 2);
  const auto libero = registro_register(*registro, "p", {GenereDiVoce::Messaggio, 3}, std::nullopt);
  // The reply above said protected, but serving depends on what the system really applied; the
  // ordinary item next to it is served all the same.
  EXPECT_FALSE(servito(h));
  EXPECT_TRUE(servito(libero));
  EXPECT_TRUE(finestre.visibile("principale"));

  (void)protezione->mark_protected_chat("p", false);
  EXPECT_EQ(disegnata(1), R"(ok {"ok":true})");  // the protected item is still on screen
  EXPECT_FALSE(servito(h));
  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":2,"protetta":true}})");
  EXPECT_EQ(disegnata(1), R"(ok {"ok":true})");  // an older view: the hold stays
  // Round 2 is current and the protected item stayed behind with "p", so the rule lets go.
  EXPECT_EQ(disegnata(2), R"(ok {"ok":false})");
  EXPECT_FALSE(servito(protetto("q", 4)));
  // Once the system can exclude the window, the next switch serves them.
  finestre.simula_catture(guscio::Catture::Escluse);
  (void)protezione->mark_protected_chat("q", true);
  EXPECT_EQ(apri(R"("q")"), R"(ok {"ok":{"giro":3,"protetta":true}})");
  EXPECT_TRUE(servito(protetto("q", 5)));
  EXPECT_TRUE(finestre.visibile("principale"));
}

struct ImpostazioniDelPc : Pc {
  ImpostazioniDelPc() {
    guscio.stati.gestisci(impostazioni);
    // The autostart entry goes to a temporary folder, so the tests leave the desktop session of
    // the person running them alone.
    guscio.pc.avvio = std::make_shared<AvvioXdg>(cartella.path() / "autostart", cartella.path() / "bin" / "morvane");
    // Stands in for the real tray with a flag; `vassoio_rotto` makes the creation fail on demand.
    guscio.pc.crea_vassoio = [this]() -> std::expected<void, std::string> {
      if (vassoio_rotto) return std::unexpected(std::string("vassoio: niente area di notifica"));
      vassoio = true;
      return {};
    };
    // `exchange` switches the flag off and returns its old value, so the caller learns whether
    // there was a tray to remove.
    guscio.pc.togli_vassoio = [this] { return std::exchange(vassoio, false); };
  }
  std::filesystem::path voce() const { return cartella.path() / "autostart" / "it.morvane.desktop.desktop"; }
  std::string file() const { return read_text(cartella.path() / "impostazioni-pc.json"); }

  Cartella cartella;
  // Loaded from `cartella`, so it must stay declared after it: members are initialised in the
  // order of declaration.
  std::shared_ptr<ImpostazioniPc> impostazioni = load_impostazioni_pc(cartella.path());
  bool vassoio = false;
  bool vassoio_rotto = false;
};

TEST_F(ImpostazioniDelPc, EachValueChangesItsPartAndAFailureUndoesTheCall) {
  EXPECT_EQ(chiama("desktop_impostazioni_del_pc"), R"(ok {"ok":{"anteprima":0,"avvio":false,"comprimi":false,"vassoio":false}})");
  // A preview of 7 is lowered to 2, the highest level, and `comprimi`, left out of the body, keeps
  // its value.
  EXPECT_EQ(chiama("desktop_imposta_impostazioni_del_pc", R"({"anteprima":7,"avvio":true,"vassoio":true})"),
            R"(ok {"ok":{"anteprima":2,"avvio":true,"comprimi":false,"vassoio":true}})");
  EXPECT_TRUE(std::filesystem::exists(voce()));
  EXPECT_TRUE(vassoio);
  // The file has its own order of members, different from the reply, and the comparison is on the
  // exact text.
  EXPECT_EQ(file(), R"({"anteprima":2,"avvio":true,"vassoio":true,"comprimi":false})");
  // 300 is refused outright and not lowered to 2 as 7 was.
  EXPECT_TRUE(chiama("desktop_imposta_impostazioni_del_pc", R"({"anteprima":300})").starts_with("rifiuto "));

  // Switching the tray off shows the window it may have hidden.
  finestre.nascondi("principale");
  EXPECT_EQ(chiama("desktop_imposta_impostazioni_del_pc", R"({"vassoio":false,"avvio":false})"),
            R"(ok {"ok":{"anteprima":2,"avvio":false,"comprimi":false,"vassoio":false}})");
  EXPECT_FALSE(vassoio);
  EXPECT_TRUE(finestre.visibile("principale"));
  EXPECT_FALSE(std::filesystem::exists(voce()));

  // A tray that does not come takes back the autostart entry it came with.
  vassoio_rotto = true;
  // The entry is written before the tray fails, so the call has to undo it; the next check looks
  // for a leftover.
  EXPECT_EQ(chiama("desktop_imposta_impostazioni_del_pc", R"({"avvio":true,"vassoio":true})"),
            R"(ok {"error":"vassoio: niente area di notifica"})");
  EXPECT_FALSE(std::filesystem::exists(voce()));
  vassoio_rotto = false;

  // A settings file that cannot be written, a folder in its place, leaves memory, what stands
  // there, entry and tray as they were.
  const auto occupato = cartella.path() / "impostazioni-pc.json" / "occupato";
  // The file must go first, since a folder cannot be created under a regular file. The inner
  // folder then shows that the failed write did not clear what stood there.
  std::filesystem::remove(cartella.path() / "impostazioni-pc.json");
  std::filesystem::create_directories(occupato);
  EXPECT_TRUE(chiama("desktop_imposta_impostazioni_del_pc", R"({"avvio":true,"vassoio":true,"comprimi":true})")
                  .starts_with(R"(ok {"error":"impostazioni: )"));
  // Read back through the command, so it is the memory that is checked: the values of the failed
  // call must not have stayed.
  EXPECT_EQ(chiama("desktop_impostazioni_del_pc"), R"(ok {"ok":{"anteprima":2,"avvio":false,"comprimi":false,"vassoio":false}})");
  EXPECT_TRUE(std::filesystem::is_directory(occupato));
  EXPECT_FALSE(std::filesystem::exists(voce()));
  EXPECT_FALSE(vassoio);
}

TEST_F(ImpostazioniDelPc, UpdatesAndLanguage) {
  auto pronto = AggiornamentoPronto::for_data_folder(cartella.path());
  guscio.stati.gestisci(pronto);
  // Without a marker file updates are on, and without the callback set further down none is
  // reported as available.
  EXPECT_EQ(chiama("desktop_aggiornamenti_stato"), R"(ok {"ok":{"acceso":true,"disponibili":false}})");
  EXPECT_EQ(chiama("desktop_imposta_aggiornamenti", R"({"acceso":false})"), R"(ok {"ok":false})");
  // The choice to switch them off is kept as a file in the data folder, with exactly this text.
  EXPECT_EQ(read_text(cartella.path() / "aggiornamenti-spenti.txt"), "spenti dalla persona\n");
  EXPECT_EQ(chiama("desktop_aggiornamenti_stato"), R"(ok {"ok":{"acceso":false,"disponibili":false}})");
  guscio.pc.aggiornamenti_disponibili = [] { return true; };
  EXPECT_EQ(chiama("desktop_imposta_aggiornamenti", R"({"acceso":true})"), R"(ok {"ok":true})");
  // Switching on what is already on gives the same answer and no error.
  EXPECT_EQ(chiama("desktop_imposta_aggiornamenti", R"({"acceso":true})"), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("desktop_aggiornamenti_stato"), R"(ok {"ok":{"acceso":true,"disponibili":true}})");
  EXPECT_EQ(chiama("desktop_lingua_forzata"), R"(ok {"ok":null})");
}

using FinestraENotifiche = Pc;

TEST_F(FinestraENotifiche, TheCountTitlesTheWindowAndTheTrayAndBadgesTheTaskbar) {
  EXPECT_TRUE(finestre.crea_vassoio({}));
  // The counts come one after the other on the same window: 12 after 3 shows that the number
  // replaces the old one, and 0 takes the brackets away.
  for (auto [quanti, titolo] : {std::pair{3u, "Morvane (3)"}, {12u, "Morvane (12)"}, {0u, "Morvane"}}) {
    EXPECT_EQ(chiama("desktop_non_letti", fmt::format(R"({{"quanti":{}}})", quanti)), R"(ok {"ok":true})");
    EXPECT_EQ(finestre.titolo("principale"), titolo);
    EXPECT_EQ(finestre.suggerimento(), titolo);
    EXPECT_EQ(finestre.distintivo("principale"), badge_icon(quanti)) << quanti;
  }
  EXPECT_TRUE(chiama("desktop_non_letti", R"({"quanti":-1})").starts_with("rifiuto "));
}

TEST_F(FinestraENotifiche, TheInterfaceGivesTheTextsAndTakesTheClickedChatOnce) {
  auto notifiche = std::make_shared<Notifiche>();
  guscio.stati.gestisci(notifiche);
  EXPECT_TRUE(finestre.crea_vassoio({}));
  const auto contesto = [&](std::string_view generica, std::string_view apri, std::int32_t fuso) {
    return chiama("desktop_notifiche_contesto", fmt::format(R"({{"generica":"{}","gruppo":"Gruppo nuovo","apri":"{}","esci":"Esci","fuso_min":{}}})",
                                                            generica, apri, fuso));
  };
  // Two values out of range: the 60 letters of the tray text are cut to 48, and an offset of 841
  // minutes ends as 0, while the call still answers true.
  EXPECT_EQ(contesto("Messaggio", std::string(60, 'a'), 841), R"(ok {"ok":true})");
  EXPECT_EQ(notifiche->notifiche_snapshot().generica, "Messaggio");
  EXPECT_EQ(notifiche->notifiche_snapshot().fuso_min, 0);
  EXPECT_EQ(finestre.testi_del_vassoio(), (std::pair{std::string(48, 'a'), std::string("Esci")}));
  // Blank texts keep the ones given before, whereas the valid offset of -720 in the same call is
  // taken.
  EXPECT_EQ(contesto("  ", "  ", -720), R"(ok {"ok":true})");
  EXPECT_EQ(notifiche->notifiche_snapshot().generica, "Messaggio");
  EXPECT_EQ(notifiche->notifiche_snapshot().fuso_min, -720);
  EXPECT_EQ(finestre.testi_del_vassoio(), (std::pair{std::string(48, 'a'), std::string("Esci")}));

  on_notification_activated(notifiche.get(), "a:ada", [] {});
  EXPECT_EQ(chiama("desktop_notifica_da_aprire"), R"(ok {"ok":"a:ada"})");
  // Reading the clicked chat consumes it, so the interface does not open it a second time.
  EXPECT_EQ(chiama("desktop_notifica_da_aprire"), R"(ok {"ok":null})");
}

TEST(GuastiDalComando, ReportingNotStartedAnswersEveryCall) {
  // No fault reporting state is registered on this shell, and the commands must answer with an
  // error for it.
  GuscioDiProva guscio;
  for (auto [comando, corpo] : {std::pair{"qv_guasti_stato", "{}"}, {"qv_guasti_imposta", R"({"acceso":true})"},
                                {"qv_guasti_avviso_visto", "{}"}}) {
    EXPECT_EQ(guscio.chiama(comando, corpo), R"(ok {"error":"rapporti dei guasti non avviati"})") << comando;
  }
}

// A microphone that gives one second of audio in 1 ms pieces, then nothing.
class SecondoFinto final : public Sessione {
 public:
  std::expected<void, ErroreVocale> leggi(CampioniVocali& campioni) override {
    if (dati_ < 1000) {
      // 48 samples make 1 ms at 48 kHz, so 1000 calls give 1000 ms, the duration the test waits
      // for.
      campioni.insert(campioni.end(), 48, std::int16_t{4000});
      ++dati_;
    } else {
      // After the second of audio a read succeeds without adding samples; the pause keeps the
      // reading loop from spinning.
      std::this_thread::sleep_for(1ms);
    }
    return {};
  }
  std::expected<void, ErroreVocale> scrivi(std::span<const std::int16_t>) override { return {}; }
  std::expected<SecretBytes, ErroreVocale> chiudi() override { return SecretBytes{1, 2, 3}; }
  void abbandona() override {}

 private:
  int dati_ = 0;
};

TEST(VocaleDalComando, StartPollStopAndCancelAnswerTheRecorder) {
  GuscioDiProva guscio;
  guscio.stati.gestisci(std::make_shared<Registratore>(
      [](const Formato&) -> std::expected<std::unique_ptr<Sessione>, ErroreVocale> { return std::make_unique<SecondoFinto>(); },
      std::make_shared<esecuzione::OrologioVirtuale>()));
  EXPECT_EQ(guscio.chiama("desktop_vocale_a_che_punto", "{}"), R"(ok {"ok":null})");
  EXPECT_EQ(guscio.chiama("desktop_vocale_ferma", "{}"),
            R"(ok {"code":"vocale_niente_in_corso","dettagli":[],"error":"nessuna registrazione in corso"})");
  EXPECT_EQ(guscio.chiama("desktop_vocale_annulla", "{}"), R"(ok {"ok":false})");
  EXPECT_EQ(guscio.chiama("desktop_vocale_inizia", "{}"), R"(ok {"ok":true})");
  // A second start is refused with its own code and leaves the running recording as it is.
  EXPECT_EQ(guscio.chiama("desktop_vocale_inizia", "{}"),
            R"(ok {"code":"vocale_gia_in_corso","dettagli":[],"error":"una registrazione e' gia' in corso"})");
  std::string punto;
  // The recording advances on real time, so the test polls it. The limit of 10,000 turns makes a
  // stuck recorder fail at the check below instead of hanging the run.
  for (int i = 0; i < 10'000 && punto.find(R"("durata_ms":1000)") == std::string::npos; ++i) {
    std::this_thread::sleep_for(1ms);
    punto = guscio.chiama("desktop_vocale_a_che_punto", "{}");
  }
  EXPECT_TRUE(punto.starts_with(R"(ok {"ok":{"al_tetto":false,"durata_ms":1000,"guasto":null,"livelli":[)")) << punto;
  const auto fermato = guscio.chiama("desktop_vocale_ferma", "{}");
  EXPECT_TRUE(fermato.starts_with(R"(ok {"ok":{"durata_ms":1000,"id":1,"onda":[)")) << fermato;
  // A stopped recording is still held, so cancelling finds it and answers true; the second time
  // there is nothing left.
  EXPECT_EQ(guscio.chiama("desktop_vocale_annulla", "{}"), R"(ok {"ok":true})");
  EXPECT_EQ(guscio.chiama("desktop_vocale_annulla", "{}"), R"(ok {"ok":false})");
}

}  // namespace
}  // namespace qv::desktop::test
