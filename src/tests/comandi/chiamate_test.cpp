// The call and call-window commands through the dispatcher, the core on the test service and
// the calls over the desktop host on recorded ties: a call placed to a contact and to someone
// with no conversation, the user's actions, the view a hidden chat's peer is masked in, the
// window commands refused to every window but the current call window, the window's signals
// with their checks, the pull of its actions, its counters and its diary lines, beside the main
// page's.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chiamate/desktop_di_prova.hpp"
#include "chiamate/router.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/percorsi.hpp"
#include "qv/protocol/json.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::test {
namespace {

constexpr std::string_view kFinestra = "chiamata-1";
constexpr std::string_view kSoloFinestra = R"(ok {"error":"questo comando e' della finestra della chiamata"})";

// Joins the client's fixture with the recorded calls. chiama sends a command as the main page
// does, dalla_finestra as a call window does.
struct ComandiDellaChiamata : ConClient, ChiamateDiProva {
  // The commands find the calls and the protection through the shell's state, so both are
  // registered before any test sends one.
  ComandiDellaChiamata() {
    guscio.stati.gestisci(chiamate);
    guscio.stati.gestisci(std::make_shared<Protezione>());
  }
  // As the window labelled `finestra` sends it.
  std::string dalla_finestra(std::string comando, std::string_view corpo, std::string_view finestra = kFinestra) {
    // The permission is given the pattern for call windows by hand, so the command really runs and
    // the refusals tested below are its own.
    auto invocazione = guscio.invocazione(comando, corpo_from_json_text(std::string(corpo)), std::string(finestra));
    invocazione.permesso.finestra = "chiamata-*";
    EXPECT_TRUE(dispatch_command(std::move(invocazione)));
    // Counted after the dispatch and before the queue runs, so exactly one answer must come out of
    // corri(). None or two give the text in parentheses, which fails the caller's comparison.
    const auto prima = guscio.risposte().size();
    guscio.corri();
    if (guscio.risposte().size() != prima + 1) return "(nessuna risposta)";
    return mostra(guscio.risposte().back().risposta);
  }
  void finestra_corrente(std::string etichetta) {
    // The label is shared with the calls' code, so it is changed under the window's lock.
    std::lock_guard l(chiamate->finestra->lock);
    chiamate->finestra->etichetta = std::move(etichetta);
  }
  // altro goes into the body straight after "ok", so it must be empty or begin with a comma.
  std::string segnale(std::string_view cosa, std::string_view altro = "") {
    return dalla_finestra("desktop_segnale_chiamata",
                          fmt::format(R"({{"cosa":"{}","conn":1,"op":1,"ok":true{}}})", cosa, altro));
  }
  // Reads the phase from the calls themselves, not through a command, so it also checks what a
  // reply claims.
  std::string fase() { return chiamate::current_call_view(*chiamate).fase; }
  std::string leggi_registro() { return read_text(Percorsi::data_folder_layout(cartella.path() / "dati").registro); }
  static bool contiene(const std::string& testo, std::string_view parte) { return testo.find(parte) != std::string::npos; }
};

TEST_F(ComandiDellaChiamata, ACallToAContactStartsAndOneToSomeoneWithNoConversationDoesNot) {
  // Someone unknown gives "ok":false and no error, and the phase stays idle.
  EXPECT_EQ(chiama("desktop_chiama", R"({"peer":"nessuno","video":false})"), R"(ok {"ok":false})");
  EXPECT_EQ(fase(), "libera");
  const auto bea = contatto("bea", 3);
  EXPECT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(bea))), R"(ok {"ok":true})");
  const auto vista = chiamate::current_call_view(*chiamate);
  EXPECT_NE(vista.fase, "libera");
  // Stops here without an id, because the next line dereferences it.
  ASSERT_TRUE(vista.call_id);
  // The id must be a random UUID in capitals: the third group begins with the version 4, the
  // fourth with the variant 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(*vista.call_id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  // A second call while this one runs does not become the current one.
  const auto cleo = contatto("cleo", 5);
  EXPECT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(cleo))), R"(ok {"ok":false})");
  // The refused second call must leave the first one's id in place, since later signals and
  // actions belong to that call.
  EXPECT_EQ(chiamate::current_call_view(*chiamate).call_id, vista.call_id);
  // Hanging up from any window answers the view it left.
  const auto riattacca = chiama("desktop_azione_chiamata", R"({"cosa":"riattacca"})");
  EXPECT_TRUE(riattacca.starts_with(R"(ok {"ok":{)")) << riattacca;
  EXPECT_EQ(fase(), "libera");
}

TEST_F(ComandiDellaChiamata, AnUnknownActionIsRefusedAndAKnownOneWithoutACallAnswersTheIdleView) {
  // Action names are compared with their case: "Muto" is unknown, "muto" is known.
  EXPECT_EQ(chiama("desktop_azione_chiamata", R"({"cosa":"Muto"})"),
            R"(ok {"error":"azione della chiamata sconosciuta: Muto"})");
  const auto muto = chiama("desktop_azione_chiamata", R"({"cosa":"muto"})");
  EXPECT_NE(muto.find(R"("fase":"libera")"), std::string::npos) << muto;
  // The same text as the plain state, so an action without a call is accepted and changes nothing.
  EXPECT_EQ(chiama("desktop_stato_chiamata", "{}"), muto);
}

TEST_F(ComandiDellaChiamata, AHiddenChatsPeerIsShownAsTheProgram) {
  const auto bea = contatto("bea", 3);
  ASSERT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(bea))), R"(ok {"ok":true})");
  // While the chat is visible the peer is shown as it is; this makes the check after the hiding
  // meaningful.
  EXPECT_NE(chiama("desktop_stato_chiamata", "{}").find(fmt::format(R"("peer":"{}")", testo(bea))), std::string::npos);
  // The chat is hidden after the call began, and the next view already masks it: the masking is
  // worked out when the view is asked for, not when the call is placed.
  discrezione(bea, true, false);
  EXPECT_NE(chiama("desktop_stato_chiamata", "{}").find(R"("peer":"Morvane")"), std::string::npos);
}

TEST_F(ComandiDellaChiamata, TheWindowCommandsAnswerOnlyTheCurrentCallWindow) {
  // The bodies hold the members their commands read, so a refusal here comes from the window's
  // label and not from a bad argument.
  const std::vector<std::pair<std::string, std::string>> comandi = {
      {"desktop_segnale_chiamata", R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true})"},
      {"desktop_azioni_chiamata", "{}"},
      {"desktop_misura_chiamata",
       R"({"conn":1,"rtp_in":1,"rtp_out":1,"fotogrammi_in":0,"decodificati":0,"fotogrammi_out":0})"},
      {"desktop_diario_chiamata", R"({"riga":"ciao"})"},
      {"desktop_server_ice", R"({"conn":1})"},
      {"desktop_politica_ice", R"({"conn":1})"},
  };
  for (const auto& [comando, corpo] : comandi) {
    SCOPED_TRACE(comando);
    // None is current yet; then another one is.
    EXPECT_EQ(dalla_finestra(comando, corpo), kSoloFinestra);
    finestra_corrente("chiamata-2");
    EXPECT_EQ(dalla_finestra(comando, corpo), kSoloFinestra);
    // The current window is "chiamata-2" and "chiamata-22" begins the same way: the whole label
    // has to match.
    EXPECT_EQ(dalla_finestra(comando, corpo, "chiamata-22"), kSoloFinestra);
    finestra_corrente(std::string(kFinestra));
    // What the command answers is left open, since some have nothing to work on without a call. It
    // just must not be the window's refusal.
    EXPECT_NE(dalla_finestra(comando, corpo), kSoloFinestra);
    // Clears the label so that the next command again starts with no current window.
    finestra_corrente("");
  }
}

TEST_F(ComandiDellaChiamata, TheWindowsSignalsAreReadByNameWithTheirChecks) {
  finestra_corrente(std::string(kFinestra));
  // to_json quotes and escapes the description, whose line breaks could not stand raw inside a
  // JSON text. The flag chooses whether it carries a fingerprint.
  const auto sdp = [](bool con_impronta) {
    return fmt::format(R"(,"testo":{})", protocol::json::to_json(protocol::json::Value{offerta_di_prova(con_impronta)}));
  };
  const std::string kSi = R"(ok {"ok":true})";
  const std::string kNo = R"(ok {"ok":false})";
  const std::string senza_impronta = "chiamata sdp-uscita=scartato perche=senza-impronta";
  const std::string storto = "chiamata candidato-uscita=scartato perche=candidato-storto";
  const std::string riga = "candidate:1 1 udp 2122260223 192.0.2.1 5000 typ host";
  // Builds the members of a candidate: its line, escaped as JSON, and then whatever altro adds for
  // the media id and the index.
  const auto candidato = [&](std::string_view riga_data, std::string_view altro) {
    return fmt::format(R"(,"testo":{}{})", protocol::json::to_json(protocol::json::Value{std::string(riga_data)}), altro);
  };
  struct Caso {
    std::string cosa;
    std::string altro;
    std::string risposta;
    std::string riga;  // the one drop line it adds to the application log, or none
  };
  // A line must begin with "candidate:" and hold no line break, while quotes and backslashes may
  // stand in it. The index may come with a null media id or without one, and an id may have 64
  // characters but not 65. In the long case 10 characters and 1020 quotes make 1030, but 2050 once
  // each quote is escaped, which is the size that counts. With no text at all the answer is false
  // too, but no drop is logged.
  std::vector<Caso> casi = {
      {"ICE-CONNESSA", "", R"(ok {"error":"segnale della chiamata sconosciuto: ICE-CONNESSA"})", ""},
      // A candidate comes as its members: its line, its media's id and its index.
      {"candidato-locale", "", kNo, ""},
      {"candidato-locale", candidato(riga, R"(,"indice":0)"), kSi, ""},
      {"candidato-locale", candidato(riga, R"(,"mid":"0","indice":0)"), kSi, ""},
      {"candidato-locale", candidato(riga, R"(,"mid":null,"indice":3)"), kSi, ""},
      {"candidato-locale", candidato(riga, R"(,"mid":")" + std::string(64, 'm') + R"(","indice":0)"), kSi, ""},
      {"candidato-locale", candidato(riga + " \"x\\", R"(,"indice":0)"), kSi, ""},
      {"candidato-locale", candidato(riga, ""), kNo, storto},
      {"candidato-locale", candidato(riga, R"(,"mid":")" + std::string(65, 'm') + R"(","indice":0)"), kNo, storto},
      {"candidato-locale", candidato("candidate", R"(,"indice":0)"), kNo, storto},
      {"candidato-locale", candidato("a=" + riga, R"(,"indice":0)"), kNo, storto},
      {"candidato-locale", candidato(riga + "\r\na=x", R"(,"indice":0)"), kNo, storto},
      {"candidato-locale", candidato(riga + "\n", R"(,"indice":0)"), kNo, storto},
      // Over the bound once written as the peer receives it, with its escapes.
      {"candidato-locale", candidato("candidate:" + std::string(1020, '"'), R"(,"indice":0)"), kNo, storto},
      // A candidate's text inside the line, as the window once sent it, is no line.
      {"candidato-locale", candidato(R"({"sdp":")" + riga + R"(","indice":0})", R"(,"indice":0)"), kNo, storto},
      {"candidato-locale", R"(,"testo":"{\"indice\":-1}")", kNo, storto},
      {"traccia-schermo", "", kNo, ""},
      {"traccia-schermo", R"(,"mid":"2")", kSi, ""},
  };
  // Routed whatever they carry.
  for (const auto* cosa : {"ice-connessa", "ice-disconnessa", "ice-fallita", "ice-altro", "video-remoto", "primo-fotogramma",
                           "cattura-fallita", "connessione-mancata", "offerta-applicata", "risposta-applicata", "schermo-pronto",
                           "schermo-negato", "schermo-finito", "so-vedere-lo-schermo", "telecamera-aggiunta", "riannodo-riuscito",
                           "riannodo-fallito"}) {
    // These carry no text and must still be accepted, with no drop line in the log.
    casi.push_back({cosa, "", kSi, ""});
  }
  // A description that fails its check is logged and the signal still goes on, without it.
  for (const auto* cosa : {"offerta-pronta", "risposta-pronta", "offerta-schermo-pronta"}) {
    // A missing description is no failed check, so it leaves no drop line.
    casi.push_back({cosa, "", kSi, ""});
    casi.push_back({cosa, sdp(true), kSi, ""});
    // The answer is still true: the signal was taken even though its description was dropped, and
    // the log is the one place where the drop shows.
    casi.push_back({cosa, sdp(false), kSi, senza_impronta});
  }
  casi.push_back({"offerta-schermo-pronta", sdp(false) + R"(,"mid":"2")", kSi, senza_impronta});
  // The signal names that were recognised, kept once each however many cases use them.
  std::set<std::string> nomi;
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.cosa + caso.altro);
    // The length of the log before the signal, so that the part after it is what this signal
    // added. This relies on the log growing at its end while the test runs.
    const auto prima = leggi_registro().size();
    EXPECT_EQ(segnale(caso.cosa, caso.altro), caso.risposta);
    const auto aggiunte = leggi_registro().substr(prima);
    if (caso.riga.empty()) {
      EXPECT_FALSE(contiene(aggiunte, "scartato")) << aggiunte;
    } else {
      EXPECT_TRUE(contiene(aggiunte, caso.riga)) << aggiunte;
    }
    // A signal answered with an error was not recognised, so ICE-CONNESSA in capitals stays out.
    if (!contiene(caso.risposta, "error")) nomi.insert(caso.cosa);
  }
  // 17 names routed as they are, 3 with a description, the candidate and the screen's track. A
  // name added to the lists above changes this number.
  EXPECT_EQ(nomi.size(), 22u);
  // Without `ok` the shell refuses, whatever the signal.
  for (const auto& cosa : nomi) {
    SCOPED_TRACE(cosa);
    // The refusal begins with "rifiuto" and not with "ok": it comes from the reading of the
    // arguments, before the signal is looked at.
    EXPECT_TRUE(dalla_finestra("desktop_segnale_chiamata", fmt::format(R"({{"cosa":"{}","conn":1,"op":1}})", cosa)).starts_with("rifiuto "));
  }
}

// A body is read from its text whatever its form, with the reader's refusals: duplicates keep
// the last, and a text that is not one JSON value is the empty body.
TEST_F(ComandiDellaChiamata, ASignalsBodyIsReadFromItsTextWhateverItsForm) {
  finestra_corrente(std::string(kFinestra));
  const std::string kSi = R"(ok {"ok":true})";
  // The full text of a refusal for one key, so the table needs to give just the key and the
  // reason.
  const auto rifiuto = [](std::string_view chiave, std::string_view perche) {
    return fmt::format("rifiuto invalid args `{}` for command `desktop_segnale_chiamata`: {}", chiave, perche);
  };
  const auto manca = [&](std::string_view chiave) {
    return rifiuto(chiave, fmt::format("command desktop_segnale_chiamata missing required key {}", chiave));
  };
  // 200 arrays one inside the other, deep enough to meet the reader's limit.
  const std::string profondo = std::string(200, '[') + std::string(200, ']');
  struct Caso {
    std::string corpo;
    std::string risposta;
  };
  // Two failures are kept apart. A member whose value is bad, such as 01, 1e400 or a broken byte,
  // is named itself, even "altro", which the command doesn't use. A body broken in its structure,
  // by a trailing comma, a missing brace or a bad key, counts as empty, and then "cosa" is named
  // because it is the first argument read. 18446744073709551616 is one more than a u64 holds, so
  // it is read as a floating point number and the refusal shows it rounded. With duplicates a bad
  // value does no harm when a good one follows.
  const std::vector<Caso> casi = {
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true})", kSi},
      {" \t{ \"cosa\" :\n\"ice-connessa\" , \"conn\" : 1 , \"op\":1,\"ok\" : true }\r\n", kSi},
      {R"({"co\u0073a":"ice-connessa","conn":1,"op":1,"ok":true})", kSi},
      {R"({"cosa":"ice\u002dconnessa","conn":1,"op":1,"ok":true})", kSi},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"testo":null,"mid":null})", kSi},
      // Extra members, flat or nested.
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"altro":1})", kSi},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"altro":{"a":[1,"b",null]}})", kSi},
      // Duplicates: the last is read.
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"conn":"uno"})", rifiuto("conn", "invalid type: string \"uno\", expected u64")},
      {R"({"cosa":"ice-connessa","conn":"uno","op":1,"ok":true,"conn":2})", kSi},
      {R"({"cosa":"x","cosa":"ice-connessa","conn":1,"op":1,"ok":true})", kSi},
      // Wrong types and numbers out of the kind.
      {R"({"cosa":1,"conn":1,"op":1,"ok":true})", rifiuto("cosa", "invalid type: integer `1`, expected a string")},
      {R"({"cosa":"ice-connessa","conn":"1","op":1,"ok":true})", rifiuto("conn", "invalid type: string \"1\", expected u64")},
      {R"({"cosa":"ice-connessa","conn":-1,"op":1,"ok":true})", rifiuto("conn", "invalid value: integer `-1`, expected u64")},
      {R"({"cosa":"ice-connessa","conn":1.0,"op":1,"ok":true})", rifiuto("conn", "invalid type: floating point `1`, expected u64")},
      {R"({"cosa":"ice-connessa","conn":1e0,"op":1,"ok":true})", rifiuto("conn", "invalid type: floating point `1`, expected u64")},
      {R"({"cosa":"ice-connessa","conn":18446744073709551616,"op":1,"ok":true})",
       rifiuto("conn", "invalid type: floating point `18446744073709552000`, expected u64")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":1})", rifiuto("ok", "invalid type: integer `1`, expected a boolean")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":null})", rifiuto("ok", "invalid type: null, expected a boolean")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"testo":5})", rifiuto("testo", "invalid type: integer `5`, expected a string")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"mid":["0"]})", rifiuto("mid", "invalid type: sequence, expected a string")},
      {R"({"cosa":"candidato-locale","conn":1,"op":1,"ok":true,"testo":"candidate:1","indice":-1})",
       rifiuto("indice", "invalid value: integer `-1`, expected u64")},
      {R"({"cosa":"candidato-locale","conn":1,"op":1,"ok":true,"testo":"candidate:1","indice":1.5})",
       rifiuto("indice", "invalid type: floating point `1.5`, expected u64")},
      {R"({"cosa":"candidato-locale","conn":1,"op":1,"ok":true,"testo":"candidate:1","indice":"0"})",
       rifiuto("indice", "invalid type: string \"0\", expected u64")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"indice":null})", kSi},
      {R"({"cosa":"ice-connessa","conn":1,"ok":true})", manca("op")},
      {R"({"conn":1,"op":1,"ok":true})", manca("cosa")},
      // Not one JSON value: the empty body.
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true} x)", manca("cosa")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true},)", manca("cosa")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,})", manca("cosa")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true)", manca("cosa")},
      {R"({"cosa":"ice-connessa","conn":01,"op":1,"ok":true})", rifiuto("conn", "invalid number")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"altro":01})", rifiuto("altro", "invalid number")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"altro":1e400})",
       rifiuto("altro", "number out of range")},
      {"{\"cosa\":\"ice-connessa\",\"conn\":1,\"op\":1,\"ok\":true,\"testo\":\"\xff\"}",
       rifiuto("testo", "invalid unicode code point")},
      {"{\"cosa\":\"ice-connessa\",\"conn\":1,\"op\":1,\"ok\":true,\"altro\":\"\xc3\"}",
       rifiuto("altro", "invalid unicode code point")},
      {"{\"cosa\":\"ice-connessa\",\"conn\":1,\"op\":1,\"ok\":true,\"\xff\":1}", manca("cosa")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"testo":"\ud800"})",
       rifiuto("testo", "unexpected end of hex escape")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"testo":"a
b"})",
       rifiuto("testo", "control character (\\u0000-\\u001F) found while parsing a string")},
      {R"({"cosa":"ice-connessa","conn":1,"op":1,"ok":true,"altro":)" + profondo + "}",
       rifiuto("altro", "recursion limit exceeded")},
      {"", manca("cosa")},
      {"[1]", manca("cosa")},
      {R"("cosa")", manca("cosa")},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.corpo);
    EXPECT_EQ(dalla_finestra("desktop_segnale_chiamata", caso.corpo), caso.risposta);
  }
}

TEST_F(ComandiDellaChiamata, TheWindowPullsItsQueuedActionsOnceEachWithItsMembers) {
  finestra_corrente(std::string(kFinestra));
  {
    // The queue is filled under the window's lock, as the label is, and in a scope of its own so
    // that the command below can take the lock.
    std::lock_guard l(chiamate->finestra->lock);
    chiamata::AzioneMedia a;
    a.cosa = "presenta";
    a.conn = 7;
    a.audio = true;
    chiamata::AzioneMedia b;
    b.cosa = "velo";
    b.mid = "1";
    // Replaces whatever was queued, so the reply holds exactly these two, in this order.
    chiamate->finestra->azioni = {a, b};
  }
  // Members that were not set are written as null, except audio and mid, which are left out: the
  // first action has audio and no mid, the second the reverse.
  EXPECT_EQ(dalla_finestra("desktop_azioni_chiamata", "{}"),
            R"(ok {"ok":[{"cosa":"presenta","conn":7,"op":null,"sdp":null,"candidato":null,"acceso":null,"riannodo":null,)"
            R"("video":null,"frontale":null,"altoparlante":null,"audio":true},{"cosa":"velo","conn":null,"op":null,"sdp":null,)"
            R"("candidato":null,"acceso":null,"riannodo":null,"video":null,"frontale":null,"altoparlante":null,"mid":"1"}]})");
  // The first pull emptied the queue, so no action is carried out twice.
  EXPECT_EQ(dalla_finestra("desktop_azioni_chiamata", "{}"), R"(ok {"ok":[]})");
}

// The call window's diary and the main page's take the same lines, each under its own mark.
TEST_F(ComandiDellaChiamata, TheDiariesTakeOnlyShortPrintableLines) {
  finestra_corrente(std::string(kFinestra));
  // One diary: its command, the mark its lines get in the log, and how it is sent, since one
  // command comes from the call window and the other from the main page.
  struct Diario {
    std::string comando;
    std::string_view segno;
    std::function<std::string(std::string, std::string_view)> manda;
  };
  const std::vector<Diario> diari = {
      {"desktop_diario_chiamata", "chiamata webview ",
       [this](std::string c, std::string_view corpo) { return dalla_finestra(std::move(c), corpo); }},
      {"desktop_diario", "pagina ", [this](std::string c, std::string_view corpo) { return chiama(std::move(c), corpo); }},
  };
  for (const auto& d : diari) {
    SCOPED_TRACE(d.comando);
    // 199 letters and the first character of the mark make 200, the longest line taken.
    const std::string duecento = std::string(199, 'a') + d.segno.front();
    EXPECT_EQ(d.manda(d.comando, fmt::format(R"({{"riga":"{}"}})", duecento)), R"(ok {"ok":true})");
    EXPECT_TRUE(contiene(leggi_registro(), std::string(d.segno) + duecento));
    // One character too many, an empty line, a tab, which the JSON escape turns into the real
    // character, and a letter outside ASCII. These are answered with false, not with an error.
    for (const auto& riga : {duecento + "a", std::string(""), std::string("a\\tb"), std::string("caff\u00e8")}) {
      SCOPED_TRACE(riga);
      EXPECT_EQ(d.manda(d.comando, fmt::format(R"({{"riga":"{}"}})", riga)), R"(ok {"ok":false})");
    }
  }
  // A counter can't be negative: the reading of the arguments refuses it before the command sees
  // it.
  EXPECT_TRUE(dalla_finestra("desktop_misura_chiamata",
                             R"({"conn":1,"rtp_in":-1,"rtp_out":1,"fotogrammi_in":0,"decodificati":0,"fotogrammi_out":0})")
                  .starts_with("rifiuto "));
}

}  // namespace
}  // namespace qv::desktop::test

namespace qv::desktop::test {
namespace {

TEST_F(ComandiDellaChiamata, AConnectionGetsTheCachedServersItsPolicyAllowsUntilTheyExpire) {
  finestra_corrente(std::string(kFinestra));
  // The test's own clock. The cases move it forward from here, and nothing really waits.
  const std::uint64_t ora = *ora_s;
  {
    // The cached set is shared, so it is filled under its lock, which is let go before the command
    // asks for it.
    std::lock_guard l(server_ice->lock);
    server_ice->server = chiamate::ConfigurazioneIce{{"stun:127.0.0.1:3478", "turn:127.0.0.1:3478?transport=udp"},
                                                     "1700000600:aci", "c+r/e=", ora + 10};
  }
  // A connection of the call under way recorded as allowed direct addresses takes no relay.
  const auto bea = contatto("bea", 3);
  ASSERT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(bea))), R"(ok {"ok":true})");
  // Recorded for connection 2 while the call runs. Connection 1 has no such record and gets the
  // relay too.
  ASSERT_FALSE(chiamate::record_ice_policy(*chiamate, 2, false, true));
  struct CasoDelServer {
    std::uint64_t dopo_s;
    std::uint64_t conn;
    std::string risposta;
  };
  // As the test shows a reply: its keys in order.
  const std::string tutti = fmt::format(
      R"(ok {{"ok":{{"credential":"c+r/e=","scadenza_s":{},"urls":["stun:127.0.0.1:3478","turn:127.0.0.1:3478?transport=udp"],"username":"1700000600:aci"}}}})",
      ora + 10);
  // The same set without the turn address. The credentials and the expiry stay in the reply.
  const std::string senza_relay = fmt::format(
      R"(ok {{"ok":{{"credential":"c+r/e=","scadenza_s":{},"urls":["stun:127.0.0.1:3478"],"username":"1700000600:aci"}}}})",
      ora + 10);
  // The reply when there is nothing to give: an empty list and nulls, not an error.
  const std::string vuoto = R"(ok {"ok":{"credential":null,"scadenza_s":0,"urls":[],"username":null}})";
  // The set ends at ora + 10. At +9 it is still given, at +10 it is already gone, so the last
  // second it holds is the one before the expiry.
  const std::vector<CasoDelServer> casi = {
      {0, 1, tutti}, {9, 1, tutti}, {9, 2, senza_relay}, {10, 1, vuoto}, {11, 2, vuoto},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(fmt::format("+{} s, connection {}", caso.dopo_s, caso.conn));
    *ora_s = ora + caso.dopo_s;
    EXPECT_EQ(dalla_finestra("desktop_server_ice", fmt::format(R"({{"conn":{}}})", caso.conn)), caso.risposta);
  }
  // A set without URLs is no set.
  *ora_s = ora;
  {
    std::lock_guard l(server_ice->lock);
    // The clock is back at the start and the set has not expired, so the empty reply comes from
    // the missing addresses alone. The credentials still in the cache are not sent either.
    server_ice->server->urls.clear();
  }
  EXPECT_EQ(dalla_finestra("desktop_server_ice", R"({"conn":1})"), vuoto);
}

TEST_F(ComandiDellaChiamata, TheIcePolicyFollowsTheSettingAndTheContactAndLeavesRelaysOnlyWhileTheGateIsShut) {
  finestra_corrente(std::string(kFinestra));
  // Asking for the policy also records it for that connection, so the order of the questions below
  // matters.
  const auto politica = [&](std::uint64_t conn) {
    return dalla_finestra("desktop_politica_ice", fmt::format(R"({{"conn":{}}})", conn));
  };
  constexpr std::string_view kSoloRelay = R"(ok {"ok":{"relay_solo":true}})";
  constexpr std::string_view kDiretta = R"(ok {"ok":{"relay_solo":false}})";
  // No call: no peer, relays only, and recorded.
  EXPECT_EQ(politica(7), kSoloRelay);
  // Stops here if nothing was recorded, because the next line reads through the pointer.
  ASSERT_NE(chiamate->tabella->connessioni.voce(7), nullptr);
  EXPECT_TRUE(chiamate->tabella->connessioni.voce(7)->solo_relay);

  const auto bea = contatto("bea", 3);
  ASSERT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(bea))), R"(ok {"ok":true})");
  // A call to a contact with the setting off may go direct. This is the first answer recorded for
  // connection 1.
  EXPECT_EQ(politica(1), kDiretta);
  ASSERT_EQ(chiama("qv_client_set_passa_dal_server", R"({"si":true})").find("error"), std::string::npos);
  EXPECT_EQ(politica(2), kSoloRelay);
  // The same connection, direct a moment ago, is narrowed to relays as soon as the setting asks
  // for it.
  EXPECT_EQ(politica(1), kSoloRelay);
  // The call is still ringing out: the gate is shut, so relays only stays.
  ASSERT_EQ(chiama("qv_client_set_passa_dal_server", R"({"si":false})").find("error"), std::string::npos);
  EXPECT_EQ(politica(1), kSoloRelay);
  // A connection not asked about before has no earlier answer to keep and follows the setting as
  // it is now. Connection 1, asked at the same moment, stays on relays.
  EXPECT_EQ(politica(3), kDiretta);

  // Another window decides nothing and records nothing.
  EXPECT_EQ(dalla_finestra("desktop_politica_ice", R"({"conn":9})", "chiamata-2"), kSoloFinestra);
  // A refused window must leave no record, or it could settle the policy of a connection before
  // the real window asks.
  EXPECT_EQ(chiamate->tabella->connessioni.voce(9), nullptr);
}

TEST_F(ComandiDellaChiamata, AGroupCallOfAGroupThisPcDoesNotKnowStartsAndKeepsOtherCallsOut) {
  // Unlike a call to an unknown person, which answers false, a group this PC doesn't know is
  // accepted and the call starts.
  EXPECT_EQ(chiama("desktop_chiama_gruppo", R"({"group_id":"ignoto","video":false})"), R"(ok {"ok":true})");
  EXPECT_TRUE(chiamate->maglia->attiva());
  EXPECT_NE(chiama("desktop_stato_chiamata", "{}").find(R"("group_id":"ignoto")"), std::string::npos);
  // Refused even for the same group, because a call is already under way.
  EXPECT_EQ(chiama("desktop_chiama_gruppo", R"({"group_id":"ignoto","video":false})"), R"(ok {"ok":false})");
  const auto bea = contatto("bea", 3);
  // A bea who could be called otherwise is refused too: the group call keeps one-to-one calls out.
  EXPECT_EQ(chiama("desktop_chiama", fmt::format(R"({{"peer":"{}","video":false}})", testo(bea))), R"(ok {"ok":false})");
  // No member is on that connection: relays only.
  finestra_corrente(std::string(kFinestra));
  // With no member known for connection 5 there is no contact to judge by, so the answer is the
  // stricter one.
  EXPECT_EQ(dalla_finestra("desktop_politica_ice", R"({"conn":5})"), R"(ok {"ok":{"relay_solo":true}})");
  // The same action that ends a call between two ends the group's, and the view it answers is
  // already idle.
  const auto riattacca = chiama("desktop_azione_chiamata", R"({"cosa":"riattacca"})");
  EXPECT_NE(riattacca.find(R"("fase":"libera")"), std::string::npos) << riattacca;
  // Checks the group call itself and not just the view, since a call left active would go on
  // refusing new ones.
  EXPECT_FALSE(chiamate->maglia->attiva());
}

}  // namespace
}  // namespace qv::desktop::test
