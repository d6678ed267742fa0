// The group commands through the dispatcher, the engine on the test service: the arguments and
// the core's state before any body, the guards, the checks the desktop makes before the facade,
// the group's settings on this device, and the group list as the interface reads it. No reply
// carries both a value and an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandi/client_che_inoltra.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/png_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/immagine_del_gruppo.hpp"
#include "media/maniglie.hpp"
#include "media/registro_media.hpp"
#include "media/scelte.hpp"
#include "media/schema_media.hpp"
#include "media/tipo_dei_media.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

constexpr std::string_view kVero = R"(ok {"ok":true})";

// The text goes in unescaped, so it must already be valid inside a JSON string.
std::string errore(std::string_view testo) { return fmt::format(R"(ok {{"error":"{}"}})", testo); }
// Errors raised by the group engine carry a code and an empty detail list besides the text, unlike
// the plain refusals built by `errore`.
std::string errore_di_gruppo(std::string_view frase) {
  return fmt::format(R"(ok {{"code":"gruppo","dettagli":[],"error":"errore di gruppo: {}"}})", frase);
}

// The cache behind the request guard belongs to no single client, so it is emptied on both sides
// of each test. Otherwise a reading of the groups made in one test could answer the guard in the
// next.
struct GruppiDalComando : ConClient {
  GruppiDalComando() { group_richiesta_cache_clear(); }
  ~GruppiDalComando() override { group_richiesta_cache_clear(); }

  // Every reply of these tests is one object holding either "ok" or an error, never both.
  std::string chiama(std::string comando, std::string_view corpo) {
    auto risposta = ConClient::chiama(comando, corpo);
    if (risposta.starts_with("ok ")) {
      // The three characters dropped are "ok ". Replies that start otherwise, such as `rifiuto`,
      // are not JSON objects and skip this check.
      auto valore = protocol::json::parse_value(std::string_view(risposta).substr(3), protocol::json::ValueForm::Parsed);
      const auto* membri = valore ? valore->get_if<protocol::json::Value::Object>() : nullptr;
      EXPECT_TRUE(membri) << comando << ": " << risposta;
      if (membri) {
        const auto ha = [&](std::string_view k) {
          return std::ranges::any_of(*membri, [&](const protocol::json::Member& m) { return m.key == k; });
        };
        // Comparing the two booleans for difference fails both when the keys are present together
        // and when neither is there.
        EXPECT_NE(ha("ok"), ha("error")) << comando << ": " << risposta;
      }
    }
    return risposta;
  }

  std::string nuovo(std::string_view nome = "gita") { return nuovo_gruppo(nome); }
  // Reads the group straight from the store, past the commands, so it shows what was really saved.
  // The group must exist, since the results are dereferenced unchecked. The store's lock ends with
  // the function, which leaves the next command free to take it.
  protocol::GroupInfo record(const std::string& id) {
    auto store = test_engine(client()).store.lock();
    return *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
  }
  // Writes behind the commands' back, so the request guard would not notice the change while its
  // cached reading lasts; emptying the cache makes it count at once. Passing false leaves the old
  // reading in place, as the test of the three seconds needs.
  void scrivi(const protocol::GroupInfo& g, bool svuota_la_cache = true) {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
    if (svuota_la_cache) group_richiesta_cache_clear();
  }
  // A group made through the command and then changed in the store.
  std::string con_record(std::string_view nome, const std::function<void(protocol::GroupInfo&)>& cambia) {
    const auto id = nuovo(nome);
    auto g = record(id);
    cambia(g);
    scrivi(g);
    return id;
  }
  RegistroMedia& registro() { return *guscio.stati.trova<RegistroMedia>(); }
  // Whatever conversation is open.
  bool nel_registro(const Maniglia& m) {
    // The handles are shared state and may be looked at only while holding this mutex.
    std::lock_guard lock(registro().stato_mutex);
    return registro().stato.voci.contains(m);
  }
  Scelte& scelte() { return *guscio.stati.trova<Scelte>(); }
  // Registers a file as chosen without going through a dialog and gives the id that commands take
  // as `scelta`. A failure is reported and gives an empty id, so the test goes on without
  // dereferencing an error.
  std::string scegli(const std::filesystem::path& file) {
    auto vista = register_scelta(scelte(), file, scelte().adesso());
    EXPECT_TRUE(vista) << (vista ? "" : vista.error());
    return vista ? vista->id : std::string();
  }
  // One page of at most 50 rows, the oldest first: the tests take `front()` for the first message
  // sent and `back()` for the last.
  std::vector<qv::client::GroupMessageRow> righe(const std::string& id) {
    return *qv::client::group_messages_page(client(), id, std::nullopt, 50);
  }
  // `resto` is pasted after the id and must begin with its own comma. An empty one leaves the id
  // as the only argument.
  static std::string con_id(const std::string& id, std::string_view resto = "") {
    return fmt::format(R"({{"group_id":"{}"{}}})", id, resto);
  }
};

TEST_F(GruppiDalComando, TheGuardsRefuseBeforeTheGroupIsTouched) {
  const auto id = nuovo();
  const auto richiesta = nuovo("invito");
  auto r = record(richiesta);
  // This field alone turns the group into a request for the guards; `sfrattato` below does the
  // same for a group the user was taken out of.
  r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
  scrivi(r);
  const auto tolto = nuovo("fuori");
  auto t = record(tolto);
  t.sfrattato = true;
  scrivi(t);

  const std::string sconosciuto = R"(ok {"code":"gruppo_sconosciuto","dettagli":[],)";
  struct Caso {
    std::string comando;
    std::string id;
    std::string resto;
    std::string risposta;  // its start
  };
  const std::string non_valido = errore("l'identificatore del gruppo non e' valido");
  // The form of the id is checked first, then whether the group exists, then its condition. "ABCD"
  // and "abcd" pass the form check and are unknown, while "zz", "g" and "0x12" fail it. The unread
  // count is the exception: for a request it answers 0, not an error.
  const std::vector<Caso> casi = {
      {"qv_client_rename_group", std::string(129, 'a'), R"(,"name":"x")", non_valido},
      {"qv_client_rename_group", "", R"(,"name":"x")", non_valido},
      {"qv_client_invite_to_group", "zz", R"(,"usernames":[])", non_valido},
      {"qv_client_remove_from_group", "ab-1", R"(,"label":"x")", non_valido},
      {"qv_client_leave_group", "g", "", non_valido},
      {"qv_client_group_has_link", "0x12", "", non_valido},
      {"qv_client_rename_group", "ABCD", R"(,"name":"x")", sconosciuto},
      {"qv_client_group_has_link", "abcd", "", sconosciuto},
      {"qv_client_rename_group", richiesta, R"(,"name":"x")", errore("il gruppo e' una richiesta, non si gestisce")},
      {"qv_client_invite_to_group", richiesta, R"(,"usernames":[])", errore("il gruppo e' una richiesta, non si gestisce")},
      {"qv_client_rename_group", tolto, R"(,"name":"x")", errore("da questo gruppo sei stato tolto")},
      {"qv_client_remove_from_group", tolto, R"(,"label":"x")", errore("da questo gruppo sei stato tolto")},
      {"qv_client_send_to_group", richiesta, R"(,"body":"ciao")", errore("il gruppo e' una richiesta, non si apre")},
      {"qv_client_send_poll", richiesta, R"(,"question":"q","options":["a","b"],"multiple":false)",
       errore("il gruppo e' una richiesta, non si apre")},
      {"qv_client_vote", richiesta, R"(,"message_uid":"u","scelte":[0])", errore("il gruppo e' una richiesta, non si apre")},
      {"qv_client_react_in_group", richiesta, R"(,"message_uid":"u","emoji":"x")",
       errore("il gruppo e' una richiesta, non si apre")},
      {"qv_client_delete_group_message", richiesta, R"(,"message_uid":"u")",
       errore("il gruppo e' una richiesta, non si apre")},
      {"qv_client_leave_group", richiesta, "", errore("un gruppo fra le richieste non si lascia: si rifiuta")},
      {"qv_client_group_unread", richiesta, "", R"(ok {"ok":0})"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.comando + " " + c.id);
    // The streamed call runs only if the check fails, so a passing case sends its command once.
    // The reply it prints comes from a second call.
    EXPECT_TRUE(chiama(c.comando, con_id(c.id, c.resto)).starts_with(c.risposta)) << chiama(c.comando, con_id(c.id, c.resto));
  }
  // The refused commands must have left the names and the messages as they were, so the refusal
  // comes before the work and not after it.
  EXPECT_EQ(record(id).name, "gita");
  EXPECT_TRUE(righe(richiesta).empty());
  EXPECT_EQ(record(richiesta).name, "invito");
  // A user taken out may still leave.
  EXPECT_EQ(chiama("qv_client_leave_group", con_id(tolto)), kVero);
}

TEST_F(GruppiDalComando, ANameIsCleanedBeforeTheGroupIsMadeOrRenamed) {
  // In the raw string the escapes reach the JSON parser as written. The name is then a space, a
  // tab, a zero-width space and a space, and all four count as blank.
  EXPECT_EQ(chiama("qv_client_create_group", R"({"name":" \t\u200b "})"),
            R"(ok {"code":"gruppo_senza_nome","dettagli":[],"error":"un gruppo senza nome non si ritrova nell'elenco"})");
  EXPECT_EQ(chiama("qv_client_groups", "{}"), R"(ok {"ok":[]})");
  const auto id = nuovo(std::string(300, 'a'));
  // A name that is too long is cut, not refused: 300 letters become 256.
  EXPECT_EQ(record(id).name, std::string(256, 'a'));
  EXPECT_FALSE(record(id).aggiungono_solo_amministratori);
  EXPECT_EQ(chiama("qv_client_rename_group", con_id(id, R"(,"name":"   ")")),
            R"(ok {"code":"gruppo_senza_nome","dettagli":[],"error":"un gruppo senza nome non si ritrova nell'elenco"})");
  EXPECT_TRUE(chiama("qv_client_rename_group", con_id(id, R"(,"name":"  al   mare ")")).starts_with(R"(ok {"ok":{)"));
  // The spaces at both ends go and each run inside becomes one, so "  al   mare " is stored as "al
  // mare".
  EXPECT_EQ(record(id).name, "al mare");

  // A declared number of 1025 does not stop the move. The group is still made, and unlike one made
  // with `qv_client_create_group` it lets only administrators add people.
  const auto spostato = chiama("qv_client_sposta_gruppo", R"({"name":"trasloco","dichiarati":1025})");
  EXPECT_NE(spostato.find(R"("spostato":true)"), std::string::npos) << spostato;
  EXPECT_NE(spostato.find(R"("aggiungono_solo_amministratori":true)"), std::string::npos) << spostato;
}

TEST_F(GruppiDalComando, PollsAndVotesAreCheckedHereAndOnlyOwnMessagesAreDeleted) {
  const auto id = nuovo();
  EXPECT_EQ(chiama("qv_client_send_to_group", con_id(id, R"(,"body":"ciao")")), kVero);
  const struct {
    std::string domanda;
    std::vector<std::string> risposte;
    std::string risposta;
  } sondaggi[] = {
      {"   ", {"a", "b"}, errore("un sondaggio ha bisogno di una domanda")},
      {std::string(301, 'd'), {"a", "b"}, errore("la domanda del sondaggio e' troppo lunga")},
      {"dove?", {"mare", "   "}, errore("un sondaggio ha bisogno di almeno due risposte")},
      {"dove?", std::vector<std::string>(13, "x"), errore("un sondaggio ha al massimo dodici risposte")},
      {"dove?", {"a", std::string(121, 'r')}, errore("una risposta del sondaggio e' troppo lunga")},
      {" dove? ", {" mare ", "", "monti"}, std::string(kVero)},
  };
  for (const auto& s : sondaggi) {
    SCOPED_TRACE(s.risposta);
    const auto opzioni = fmt::format("[\"{}\"]", fmt::join(s.risposte, "\",\""));
    EXPECT_EQ(chiama("qv_client_send_poll",
                     con_id(id, fmt::format(R"(,"question":"{}","options":{},"multiple":false)", s.domanda, opzioni))),
              s.risposta);
  }
  const auto tutte = righe(id);
  // The text message and the one accepted poll: the five refused polls must have left no row.
  ASSERT_EQ(tutte.size(), 2u);
  const auto& testo = tutte.front().record;
  const auto& sondaggio = tutte.back().record;
  ASSERT_TRUE(sondaggio.sondaggio);
  EXPECT_EQ(sondaggio.sondaggio->domanda, "dove?");
  EXPECT_EQ(sondaggio.sondaggio->opzioni, (std::vector<std::string>{"mare", "monti"}));

  const struct {
    std::string uid;
    std::string scelte;
    std::string risposta;
  } voti[] = {
      {"nessuno", "[0]", errore("quel sondaggio non c'e'")},
      {testo.uid, "[0]", errore("quel messaggio non e' un sondaggio")},
      {sondaggio.uid, "[1,1]", errore("una risposta e' scelta due volte")},
      {sondaggio.uid, "[2]", errore("quella risposta non c'e' nel sondaggio")},
      {sondaggio.uid, "[1,0]", errore("questo sondaggio ammette una sola risposta")},
      {sondaggio.uid, "[]", std::string(kVero)},
      {sondaggio.uid, "[1]", std::string(kVero)},
  };
  for (const auto& v : voti) {
    SCOPED_TRACE(v.scelte);
    EXPECT_EQ(chiama("qv_client_vote", con_id(id, fmt::format(R"(,"message_uid":"{}","scelte":{})", v.uid, v.scelte))),
              v.risposta);
  }
  // A reaction is not checked against the stored messages: an unknown uid with an empty emoji is
  // accepted.
  EXPECT_EQ(chiama("qv_client_react_in_group", con_id(id, R"(,"message_uid":"chissa","emoji":"")")), kVero);

  const auto non_proprio = errore("si eliminano per tutti solo i propri messaggi");
  EXPECT_EQ(chiama("qv_client_delete_group_message", con_id(id, R"(,"message_uid":"nessuno")")), non_proprio);
  const auto cancella = con_id(id, fmt::format(R"(,"message_uid":"{}")", testo.uid));
  EXPECT_EQ(chiama("qv_client_delete_group_message", cancella), kVero);
  // Once deleted, the message no longer counts as one of the user's own, so the same call gets the
  // refusal given for an unknown uid.
  EXPECT_EQ(chiama("qv_client_delete_group_message", cancella), non_proprio);
}

TEST_F(GruppiDalComando, InvitationsAndRemovalsResolveWhoTheyMean) {
  const auto id = nuovo();
  const auto mia = record(id).members.front().label;
  // The names are all equal and still count as 201, so the limit applies to the list as sent,
  // before duplicates could be merged.
  std::vector<std::string> tanti(201, "x");
  EXPECT_EQ(chiama("qv_client_invite_to_group",
                   con_id(id, fmt::format(R"(,"usernames":["{}"])", fmt::join(tanti, "\",\"")))),
            errore_di_gruppo("troppe persone in un invito solo"));
  const auto rifiutato = [](std::string_view nome) {
    return fmt::format(
        R"(ok {{"code":"richiesta_da_accettare","dettagli":["{0}"],"error":"«{0}» ti ha scritto per primo: accetta la richiesta per rispondere"}})",
        nome);
  };
  // The name is trimmed and put in lower case before it is looked up, so " Zeno " comes back as
  // "zeno" both in the details and in the text.
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, R"(,"usernames":[" Zeno "])")), rifiutato("zeno"));
  auto bea = contatto("bea", 3);
  bea.blocked = true;
  {
    // The inner scope gives the store's lock back before the next command, which needs the store
    // itself.
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_contact(*store, bea, 1));
  }
  // A blocked contact gets the same reply as a stranger, with the contact's full label in place of
  // a name.
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, fmt::format(R"(,"usernames":["{}"])", testo(bea)))),
            rifiutato(testo(bea)));
  // A member that is no contact is refused like anyone else; nobody at all leaves the group as it was.
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, fmt::format(R"(,"usernames":["{}"])", mia))), rifiutato(mia));
  const auto com_era = chiama("qv_client_invite_to_group", con_id(id, R"(,"usernames":[])"));
  EXPECT_TRUE(com_era.starts_with(R"(ok {"ok":{)")) << com_era;
  EXPECT_NE(com_era.find(fmt::format(R"("label":"{}")", mia)), std::string::npos) << com_era;

  EXPECT_EQ(chiama("qv_client_remove_from_group", con_id(id, R"(,"label":"nessuno")")),
            errore_di_gruppo("nel gruppo non c'e' questa persona"));
  // The user's own label is found among the members, so the error differs from the one for an
  // unknown person; leaving has its own command.
  EXPECT_EQ(chiama("qv_client_remove_from_group", con_id(id, fmt::format(R"(,"label":"{}")", mia))),
            errore_di_gruppo("questa persona non si toglie da qui"));
}

TEST_F(GruppiDalComando, LeavingForgetsTheGroupAndItsLinkIsNeverLive) {
  const auto id = nuovo();
  EXPECT_EQ(chiama("qv_client_group_has_link", con_id(id)), R"(ok {"ok":false})");
  EXPECT_EQ(chiama("qv_client_group_unread", con_id(id)), R"(ok {"ok":0})");
  EXPECT_EQ(chiama("qv_client_leave_group", con_id(id)), kVero);
  EXPECT_EQ(chiama("qv_client_groups", "{}"), R"(ok {"ok":[]})");
  // Only the start is compared. The second call finds no group, so leaving twice is an error and
  // not a silent success.
  EXPECT_TRUE(chiama("qv_client_leave_group", con_id(id)).starts_with(R"(ok {"code":"gruppo_sconosciuto")"));
}


std::string richiesta_da() { return "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"; }

TEST_F(GruppiDalComando, ArgumentsOutOfTheirTypeAreRefusedBeforeTheCore) {
  const auto id = nuovo();
  const struct {
    std::string comando;
    std::string corpo;
  } casi[] = {
      {"qv_client_group_last", R"({"group_id":null})"},
      {"qv_client_set_group_draft", con_id(id, R"(,"text":null)")},
      {"qv_client_set_group_disappearing", con_id(id, R"(,"seconds":2.5)")},
      {"qv_client_set_group_disappearing", con_id(id, R"(,"seconds":-300)")},
      {"qv_client_set_group_disappearing", con_id(id, R"(,"seconds":4294967296)")},
      {"qv_client_set_group_state", con_id(id, R"(,"letto_fino_ms":-1)")},
      {"qv_client_set_group_state", con_id(id, R"(,"pinned":1)")},
      {"qv_client_sposta_gruppo", R"({"name":"x","dichiarati":-1})"},
      {"qv_client_sposta_gruppo", R"({"name":"x","dichiarati":2.5})"},
      {"qv_client_sposta_gruppo", R"({"name":"x","dichiarati":4294967296})"},
      {"qv_client_vote", con_id(id, R"(,"message_uid":"u","scelte":[0,256])")},
      {"qv_client_rimetti_dentro", con_id(id)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.comando + " " + c.corpo);
    const auto r = chiama(c.comando, c.corpo);
    EXPECT_TRUE(r.starts_with("rifiuto invalid args")) << r;
  }
  // The same calls with the core closed are refused alike; the well-formed one gets the core's error.
  auto aperto = *nucleo->nucleo_client();
  nucleo->imposta_stato(guaio_from_text("l'archivio di questo PC aspetta la passphrase"));
  EXPECT_TRUE(chiama("qv_client_set_group_disappearing", con_id(id, R"(,"seconds":-300)")).starts_with("rifiuto "));
  // The contrast with the line above gives the order: arguments first, then the state of the core.
  // A negative duration never gets as far as the stored error.
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", con_id(id, R"(,"seconds":300)")),
            errore("l'archivio di questo PC aspetta la passphrase"));
  nucleo->imposta_stato(std::move(aperto));

  // None of the refused calls may have left a trace: no pin, no timer, and no group named "x" from
  // the moves.
  EXPECT_FALSE(record(id).pinned);
  EXPECT_EQ(chiama("qv_client_group_disappearing", con_id(id)), R"(ok {"ok":0})");
  EXPECT_EQ(chiama("qv_client_groups", "{}").find("\"x\""), std::string::npos);
  // An optional argument sent as null is none.
  EXPECT_EQ(chiama("qv_client_set_group_state", con_id(id, R"(,"pinned":null,"silenzio":null,"letto_fino_ms":null)")),
            kVero);
}

// While the core is not ready every group command answers its stored error and no body runs.
TEST_F(GruppiDalComando, NoBodyRunsWhileTheCoreWaits) {
  const auto id = nuovo();
  auto aperto = *nucleo->nucleo_client();
  nucleo->imposta_stato(guaio_from_text("l'archivio di questo PC aspetta la passphrase"));
  const std::string attesa = errore("l'archivio di questo PC aspetta la passphrase");
  // Some of these, such as `qv_client_group_last`, answer an empty value for a group they cannot
  // read. Here they must give the stored error too, so that a closed core is not taken for an
  // empty chat.
  for (const auto& [comando, resto] : std::vector<std::pair<std::string, std::string>>{
           {"qv_client_group_last", ""},
           {"qv_client_group_image", ""},
           {"qv_client_svuota_gruppo", ""},
           {"qv_client_rimetti_dentro", R"(,"etichetta":"x")"},
           {"qv_client_set_group_state", R"(,"pinned":true)"},
           {"qv_client_set_group_draft", R"(,"text":"bozza")"},
           {"qv_client_set_group_image", ""},
           {"qv_client_set_group_disappearing", R"(,"seconds":300)"},
           {"qv_client_group_disappearing", ""},
       }) {
    // The group exists and the arguments are good, so nothing but the state of the core can cause
    // the error.
    EXPECT_EQ(chiama(comando, con_id(id, resto)), attesa) << comando;
  }
  nucleo->imposta_stato(std::move(aperto));
  // The pin and the draft sent above were not kept for later: after the core is back, neither has
  // been applied.
  EXPECT_FALSE(record(id).pinned);
  EXPECT_TRUE(qv::client::draft_list(client())->empty());
}

TEST_F(GruppiDalComando, EachCommandAppliesItsGuardInOrder) {
  const auto id = nuovo();
  const auto richiesta = con_record("invito", [](protocol::GroupInfo& g) { g.richiesta_da = richiesta_da(); });
  const auto tolto = con_record("fuori", [](protocol::GroupInfo& g) { g.sfrattato = true; });
  // Carries both marks, to show which one answers when both apply: the request comes before the
  // removal.
  const auto entrambi = con_record("tutti e due", [](protocol::GroupInfo& g) {
    g.richiesta_da = richiesta_da();
    g.sfrattato = true;
  });
  const std::string non_valido = errore("l'identificatore del gruppo non e' valido");
  const std::string sconosciuto =
      R"(ok {"code":"gruppo_sconosciuto","dettagli":[],"error":"gruppo sconosciuto"})";
  const std::string non_si_gestisce = errore("il gruppo e' una richiesta, non si gestisce");
  const std::string non_si_apre = errore("il gruppo e' una richiesta, non si apre");
  struct Caso {
    std::string comando;
    std::string id;
    std::string resto;
    std::string risposta;
  };
  // The whole reply is compared here. For the commands that manage a group the order is the form
  // of the id, its existence, the request, the removal, and only then the command's own arguments.
  // `qv_client_set_group_state` does not check the form: "zz" gets the engine's unknown-group
  // error.
  const std::vector<Caso> casi = {
      {"qv_client_rimetti_dentro", "zz", R"(,"etichetta":"x")", non_valido},
      {"qv_client_rimetti_dentro", "ABCD", R"(,"etichetta":"x")", sconosciuto},
      {"qv_client_rimetti_dentro", richiesta, R"(,"etichetta":"x")", non_si_gestisce},
      {"qv_client_rimetti_dentro", tolto, R"(,"etichetta":"x")", errore("da questo gruppo sei stato tolto")},
      {"qv_client_rimetti_dentro", entrambi, R"(,"etichetta":"x")", non_si_gestisce},
      {"qv_client_rimetti_dentro", id, R"(,"etichetta":"nessuno")", errore_di_gruppo("nel gruppo non c'e' questa persona")},
      // The guard comes before the name and before the choice.
      {"qv_client_rename_group", entrambi, R"(,"name":"   ")", non_si_gestisce},
      {"qv_client_set_group_image", richiesta, R"(,"scelta":"nessuna")", non_si_gestisce},
      {"qv_client_set_group_image", tolto, "", errore("da questo gruppo sei stato tolto")},
      {"qv_client_set_group_image", id, R"(,"scelta":"nessuna")",
       errore("la scelta del file non vale piu': scegli di nuovo il file")},
      // The duration before the guard; an id no group has is no request, and the engine refuses it.
      {"qv_client_set_group_disappearing", richiesta, R"(,"seconds":60)", errore("questa durata della scomparsa non si offre")},
      {"qv_client_set_group_disappearing", richiesta, R"(,"seconds":300)", non_si_apre},
      {"qv_client_set_group_disappearing", "zz", R"(,"seconds":300)", errore_di_gruppo("gruppo sconosciuto")},
      {"qv_client_set_group_state", "zz", R"(,"pinned":true)", errore_di_gruppo("gruppo sconosciuto")},
      {"qv_client_set_group_state", id, R"(,"silenzio":"8 ore")", errore("silenzio sconosciuto: 8 ore")},
      {"qv_client_set_group_state", id, R"(,"silenzio":"OFF","pinned":true)", errore("silenzio sconosciuto: OFF")},
      {"qv_client_group_disappearing", "zz", "", sconosciuto},
      {"qv_client_group_disappearing", id, "", R"(ok {"ok":0})"},
      // The reading commands answer a request, or an id of no group, with their empty values.
      {"qv_client_group_last", richiesta, "", R"(ok {"ok":null})"},
      {"qv_client_group_last", "non un id", "", R"(ok {"ok":null})"},
      {"qv_client_group_image", richiesta, "", R"(ok {"ok":null})"},
      {"qv_client_group_image", "ABCD", "", R"(ok {"ok":null})"},
      {"qv_client_group_unread", "zz", "", R"(ok {"ok":0})"},
      // Clearing has no guard at all.
      {"qv_client_svuota_gruppo", "zz", "", R"(ok {"ok":false})"},
      {"qv_client_svuota_gruppo", richiesta, "", std::string(kVero)},
      {"qv_client_svuota_gruppo", tolto, "", std::string(kVero)},
      {"qv_client_leave_group", entrambi, "", errore("un gruppo fra le richieste non si lascia: si rifiuta")},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.comando + " " + c.id + c.resto);
    EXPECT_EQ(chiama(c.comando, con_id(c.id, c.resto)), c.risposta);
  }
  // One case sent an unknown silence together with `pinned` true. The call is refused as a whole,
  // so the valid half must not be applied either.
  EXPECT_FALSE(record(id).pinned);
  EXPECT_EQ(record(entrambi).name, "tutti e due");
  // Emptying a request clears its messages and does not accept it.
  EXPECT_TRUE(record(richiesta).richiesta_da);
}

// One reading of the groups answers the request guard for 3 s, on the core's clock.
TEST_F(GruppiDalComando, TheRequestGuardReadsTheGroupsOnceEveryThreeSeconds) {
  const auto id = nuovo();
  const auto durata = con_id(id, R"(,"seconds":300)");
  // This call makes the reading that the next ones rely on. The record is then changed without
  // emptying the cache, so only the clock can bring the change to light.
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", durata), kVero);
  auto g = record(id);
  g.richiesta_da = richiesta_da();
  scrivi(g, false);
  orologio->avanza(std::chrono::milliseconds(2'999));
  // At 2999 ms the old reading still answers, and the group passes although the store already
  // calls it a request.
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", durata), kVero);
  orologio->avanza(std::chrono::milliseconds(1));
  // At 3000 ms the groups are read again. The call one millisecond earlier did not renew the term:
  // it runs from the reading, not from its last use.
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", durata), errore("il gruppo e' una richiesta, non si apre"));

  g.richiesta_da.reset();
  scrivi(g, false);
  // The delay works in the other direction too: the mark is gone from the store, but the guard
  // refuses until another 3000 ms have passed.
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", durata), errore("il gruppo e' una richiesta, non si apre"));
  orologio->avanza(std::chrono::milliseconds(3'000));
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", durata), kVero);
}

// The engine's handle, except that reading the groups breaks off.
class ClientCheSiFerma final : public ClientCheInoltra {
 public:
  using ClientCheInoltra::ClientCheInoltra;
  // Stands for any exception thrown inside a command's body. The other calls still go to the real
  // client.
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { throw std::runtime_error("fermato"); }
};

TEST_F(GruppiDalComando, ABodyThatBreaksOffStillAnswers) {
  const auto id = nuovo();
  auto vero = *nucleo->nucleo_client();
  // The real client stays alive in `vero` and inside the wrapper. The cache must be cold here, as
  // the fixture leaves it, or the guard could answer without calling `groups_list` and nothing
  // would be thrown.
  nucleo->imposta_stato(std::shared_ptr<Client>(std::make_shared<ClientCheSiFerma>(vero)));
  const std::string fermato = errore("il nucleo si e' fermato a meta' della chiamata");
  EXPECT_EQ(chiama("qv_client_group_last", con_id(id)), fermato);
  EXPECT_EQ(chiama("qv_client_set_group_disappearing", con_id(id, R"(,"seconds":300)")), fermato);
  // A body that throws must neither leave the call without a reply nor add a second one to it.
  EXPECT_EQ(guscio.risposte().size(), 1u);
  nucleo->imposta_stato(std::move(vero));
  // With the real client back the commands work again, and the timer is still 0: the interrupted
  // call set nothing.
  EXPECT_EQ(chiama("qv_client_group_disappearing", con_id(id)), R"(ok {"ok":0})");
}

TEST_F(GruppiDalComando, FlagsSilenceAndReadMarkStayOnThisDevice) {
  const auto id = nuovo();
  const auto adesso = orologio->unix_ms();
  const auto stato = [&](std::string_view resto) { return chiama("qv_client_set_group_state", con_id(id, resto)); };
  EXPECT_EQ(stato(R"(,"pinned":true,"archived":true,"silenzio":"8_ore")"), kVero);
  auto g = record(id);
  EXPECT_TRUE(g.pinned);
  EXPECT_TRUE(g.archived);
  // Eight hours in milliseconds, 8 × 3600 × 1000, counted from the core's clock. The test's clock
  // does not move by itself, so the sum is exact.
  EXPECT_EQ(g.muted_until_ms, adesso + 28'800'000);
  const struct {
    std::string silenzio;
    // A week is 7 × 86400000 ms. "sempre" is not a separate state but an end 36500 days away, 100
    // years of 365 days, so code that reads the field needs no special case. "off" removes the
    // end.
    std::optional<std::uint64_t> fino;
  } silenzi[] = {{"1_settimana", adesso + 604'800'000}, {"sempre", adesso + 3'153'600'000'000}, {"off", std::nullopt}};
  for (const auto& c : silenzi) {
    EXPECT_EQ(stato(fmt::format(R"(,"silenzio":"{}")", c.silenzio)), kVero);
    EXPECT_EQ(record(id).muted_until_ms, c.fino) << c.silenzio;
  }

  // A mark in the future is now; one below the stored mark leaves it, yet reading clears the
  // manual unread mark unless the same call sets it.
  EXPECT_EQ(stato(fmt::format(R"(,"letto_fino_ms":{},"manual_unread":true)", adesso + 1'000'000)), kVero);
  g = record(id);
  // The mark asked for was 1000 s ahead and is cut to the present, so messages still to come
  // cannot count as read.
  EXPECT_EQ(g.letto_fino_ms, adesso);
  EXPECT_TRUE(g.manual_unread);
  EXPECT_EQ(stato(fmt::format(R"(,"letto_fino_ms":{})", adesso - 5)), kVero);
  g = record(id);
  // The mark never goes back: 5 ms earlier leaves the stored value. The call still counts as
  // reading, and that takes off the manual unread mark.
  EXPECT_EQ(g.letto_fino_ms, adesso);
  EXPECT_FALSE(g.manual_unread);
  EXPECT_TRUE(g.pinned);
  EXPECT_EQ(stato(R"(,"pinned":false)"), kVero);
  EXPECT_FALSE(record(id).pinned);
  // Fields that are not sent stay as they are, so taking off the pin leaves the group archived.
  EXPECT_TRUE(record(id).archived);
}

TEST_F(GruppiDalComando, DraftsAndTheTimerAreKeptHere) {
  const auto id = nuovo();
  const auto bozze = [&] { return *qv::client::draft_list(client()); };
  EXPECT_EQ(chiama("qv_client_set_group_draft", con_id(id, R"(,"text":"a domani")")), kVero);
  // Drafts are kept by id without asking whether such a group exists, so this one is stored too.
  EXPECT_EQ(chiama("qv_client_set_group_draft", con_id("nessun gruppo", R"(,"text":"resta")")), kVero);
  auto tutte = bozze();
  ASSERT_EQ(tutte.size(), 2u);
  // Looks for the draft anywhere in the list, so the test does not depend on the order.
  EXPECT_TRUE(std::ranges::any_of(tutte, [&](const auto& b) { return b.id == id && b.text == "a domani"; }));
  // Empty text deletes the draft instead of storing an empty one, and only for this id.
  EXPECT_EQ(chiama("qv_client_set_group_draft", con_id(id, R"(,"text":"")")), kVero);
  tutte = bozze();
  ASSERT_EQ(tutte.size(), 1u);
  EXPECT_EQ(tutte.front().id, "nessun gruppo");

  // The four durations on offer and zero for off. Zero comes last so that the refusals below start
  // from a known value.
  for (const std::uint32_t secondi : {300u, 3'600u, 86'400u, 604'800u, 0u}) {
    EXPECT_EQ(chiama("qv_client_set_group_disappearing", con_id(id, fmt::format(R"(,"seconds":{})", secondi))), kVero);
    EXPECT_EQ(chiama("qv_client_group_disappearing", con_id(id)), fmt::format(R"(ok {{"ok":{}}})", secondi));
  }
  // Only the exact durations pass: 301 is refused beside the valid 300. 4294967295 still fits in
  // 32 bits, so it gets past the reading of the arguments and is refused here, with a proper
  // error.
  for (const std::uint32_t secondi : {1u, 60u, 301u, 4'294'967'295u}) {
    EXPECT_EQ(chiama("qv_client_set_group_disappearing", con_id(id, fmt::format(R"(,"seconds":{})", secondi))),
              errore("questa durata della scomparsa non si offre"));
  }
  EXPECT_EQ(chiama("qv_client_group_disappearing", con_id(id)), R"(ok {"ok":0})");
}

TEST_F(GruppiDalComando, TheLastMessageAndAChatEmptiedOfItsMessagesOnly) {
  const auto id = nuovo();
  EXPECT_EQ(chiama("qv_client_group_last", con_id(id)), R"(ok {"ok":null})");
  EXPECT_EQ(chiama("qv_client_send_to_group", con_id(id, R"(,"body":"prima")")), kVero);
  EXPECT_EQ(chiama("qv_client_send_to_group", con_id(id, R"(,"body":"ultima")")), kVero);
  const auto ultima = righe(id).back();
  // The time is taken from the stored row because the reply is compared whole. `mia` is true since
  // the message was sent from here.
  EXPECT_EQ(chiama("qv_client_group_last", con_id(id)),
            fmt::format(R"(ok {{"ok":{{"anteprima":"ultima","at_ms":{},"mia":true}}}})", ultima.row.at_ms));

  // Four handles that differ in kind or in group. The row number 7 is used in both groups, so
  // dropping by number alone would also take away the other group's handle.
  const auto ambito = group_scope(id);
  const auto del_messaggio = registro_register(registro(), ambito, {GenereDiVoce::MessaggioDiGruppo, 7}, std::nullopt);
  const auto file = registro_register(registro(), ambito, {GenereDiVoce::AllegatoDiGruppo, 7}, std::nullopt, "a.pdf", true);
  const auto immagine = registro_register(registro(), ambito, {GenereDiVoce::ImmagineDelGruppo, 9}, std::nullopt);
  const auto altrui = registro_register(registro(), group_scope("ff"), {GenereDiVoce::MessaggioDiGruppo, 7}, std::nullopt);
  const auto c_e = [&](const Maniglia& m) { return nel_registro(m); };
  EXPECT_EQ(chiama("qv_client_set_group_draft", con_id(id, R"(,"text":"a domani")")), kVero);

  EXPECT_EQ(chiama("qv_client_svuota_gruppo", con_id(id)), kVero);
  EXPECT_TRUE(righe(id).empty());
  EXPECT_TRUE(qv::client::draft_list(client())->empty());
  EXPECT_EQ(chiama("qv_client_group_last", con_id(id)), R"(ok {"ok":null})");
  EXPECT_FALSE(c_e(del_messaggio));
  EXPECT_FALSE(c_e(file));
  // The image belongs to the group and not to its messages, so its handle outlives the emptying,
  // as do the group and its members.
  EXPECT_TRUE(c_e(immagine));
  EXPECT_TRUE(c_e(altrui));
  EXPECT_EQ(record(id).members.size(), 1u);
  EXPECT_NE(chiama("qv_client_groups", "{}").find(id), std::string::npos);
}

TEST_F(GruppiDalComando, TheGroupImageKeepsItsHandleWhileItStaysTheSame) {
  protocol::AttachmentRef immagine;
  immagine.id = "immagine-1";
  immagine.mime = "image/jpeg";
  immagine.size = 1'000;
  const auto id = con_record("foto", [&](protocol::GroupInfo& g) { g.image = immagine; });
  const auto maniglia = chiama("qv_client_group_image", con_id(id));
  // The handle is 32 characters long. The text before it, `ok {"ok":"`, is 10, which is where the
  // `substr` below starts.
  ASSERT_EQ(maniglia.size(), std::string(R"(ok {"ok":""})").size() + 32) << maniglia;
  EXPECT_EQ(chiama("qv_client_group_image", con_id(id)), maniglia);
  const auto vecchia = maniglia.substr(10, 32);
  EXPECT_TRUE(nel_registro(vecchia));

  immagine.id = "immagine-2";
  auto g = record(id);
  g.image = immagine;
  scrivi(g);
  const auto nuova = chiama("qv_client_group_image", con_id(id));
  EXPECT_NE(nuova, maniglia);
  // A changed image gives a new handle and withdraws the old one, so a page still holding the old
  // handle cannot get the new picture through it.
  EXPECT_FALSE(nel_registro(vecchia));

  // Sealed in pieces, as every upload is, it has a handle within 64 MiB; protected or larger, none.
  immagine.pezzo = 1'048'576;
  g.image = immagine;
  scrivi(g);
  EXPECT_EQ(chiama("qv_client_group_image", con_id(id)).size(), maniglia.size());
  // Each pair breaks one condition alone: protected at a size that would pass, then unprotected
  // and one byte over `kMediaMassimo`.
  for (const auto& [protetta, size] : {std::pair{true, std::uint64_t{1'000}}, std::pair{false, kMediaMassimo + 1}}) {
    immagine.protetto = protetta;
    immagine.size = size;
    g.image = immagine;
    scrivi(g);
    EXPECT_EQ(chiama("qv_client_group_image", con_id(id)), R"(ok {"ok":null})") << protetta;
  }
  EXPECT_EQ(chiama("qv_client_group_image", con_id(nuovo("senza"))), R"(ok {"ok":null})");
}

TEST_F(GruppiDalComando, TheGroupImageFromAChoiceIsUsedUpOnlyWhenSet) {
  const auto id = nuovo();
  const auto fuori = cartella.path() / "fuori";
  std::filesystem::create_directories(fuori);
  write_file(fuori / "nota.txt", as_bytes(std::string_view("non una foto")));
  write_file(fuori / "foto.png", small_png());
  const auto con_scelta = [&](const std::string& scelta) {
    return chiama("qv_client_set_group_image", con_id(id, fmt::format(R"(,"scelta":"{}")", scelta)));
  };
  const auto testo = scegli(fuori / "nota.txt");
  // A file that is no picture answers false and not an error, and the choice is not consumed.
  EXPECT_EQ(con_scelta(testo), R"(ok {"ok":false})");
  EXPECT_EQ(con_scelta(testo), R"(ok {"ok":false})") << "the choice stays after a file that is no picture";
  EXPECT_FALSE(record(id).image);

  // The line down: nothing goes up and the choice stays.
  const auto foto = scegli(fuori / "foto.png");
  test_engine(client()).linea.offline = true;
  // The raw string has the delimiter `x` because the text itself contains `)"`, which would end a
  // plain one.
  EXPECT_EQ(con_scelta(foto), R"x(ok {"code":"rete","dettagli":["la linea e' caduta"],"error":"non si raggiunge il server: controlla la connessione. (la linea e' caduta)"})x");
  test_engine(client()).linea.offline = false;

  // A handle to the picture of before, planted so that setting the new one can be seen to withdraw
  // it.
  const auto vecchia = registro_register(registro(), group_scope(id), {GenereDiVoce::ImmagineDelGruppo, 1}, std::nullopt);
  // The same choice that failed with the line down works now: it is spent only by a success, and
  // using it again below finds it expired.
  EXPECT_EQ(con_scelta(foto), kVero);
  const auto g = record(id);
  ASSERT_TRUE(g.image);
  // The chosen file is a PNG, so the picture is converted before it goes up and the original bytes
  // are not what members get.
  EXPECT_EQ(g.image->mime, "image/jpeg");
  EXPECT_FALSE(nel_registro(vecchia));
  EXPECT_NE(chiama("qv_client_groups", "{}").find(R"("ha_immagine":true)"), std::string::npos);
  // Uploaded in pieces like every file, and shown all the same.
  EXPECT_TRUE(g.image->pezzo);
  EXPECT_TRUE(chiama("qv_client_group_image", con_id(id)).starts_with(R"(ok {"ok":")"));
  EXPECT_EQ(con_scelta(foto), errore("la scelta del file non vale piu': scegli di nuovo il file"));
  // The media scheme serves the picture as the members got it.
  VoceMedia voce;
  voce.ambito = group_scope(id);
  voce.tipo = {GenereDiVoce::ImmagineDelGruppo, 1};
  // The expected bytes come from converting the same file again, so this holds only as long as the
  // conversion gives the same result each time.
  EXPECT_EQ(media_access_check(nucleo.get(), voce), std::optional<Bytes>(*read_group_image_file(fuori / "foto.png")));

  // Without a choice the image goes.
  EXPECT_EQ(chiama("qv_client_set_group_image", con_id(id)), kVero);
  EXPECT_FALSE(record(id).image);
  // The entry has not changed; the check looks at the group as it is now, so a picture that was
  // removed is no longer served.
  EXPECT_EQ(media_access_check(nucleo.get(), voce), std::nullopt);
}

TEST_F(GruppiDalComando, PuttingBackTriesEveryWaitingLabelAndAnswersTheFirstFailure) {
  // Bea's two devices are in the record but have no leaves in the group: both calls fail.
  const auto id = con_record("gita", [](protocol::GroupInfo& g) {
    g.io_amministro = true;
    // A copy, not a reference: `push_back` may move the members and would leave a reference
    // dangling. The new `aci` is set once and shared, which makes the two entries two devices of
    // one person.
    auto bea = g.members.front();
    bea.address.aci = Uuid::random();
    bea.label = "bea";
    bea.device = Uuid::random();
    g.members.push_back(bea);
    bea.label = "bea tel";
    bea.device = Uuid::random();
    g.members.push_back(bea);
  });
  const auto mia = record(id).members.front().label;
  // The label picks out one device of Bea's. The group's record lists it, but the failure comes
  // from the group's own tree, where no leaf has that name.
  EXPECT_EQ(chiama("qv_client_rimetti_dentro", con_id(id, R"(,"etichetta":"bea tel")")),
            errore_di_gruppo("nessuna foglia con quel nome in questo gruppo"));
  // The user's own label is known, yet nothing of theirs is waiting to be put back, so the error
  // is another one.
  EXPECT_EQ(chiama("qv_client_rimetti_dentro", con_id(id, fmt::format(R"(,"etichetta":"{}")", mia))),
            errore_di_gruppo("di questa persona non c'e' niente da rimettere dentro"));
}

TEST_F(GruppiDalComando, AMovedGroupKeepsTheDeclaredNumberFromTwoTo1024) {
  const struct {
    std::string dichiarati;  // the argument as sent, empty for none
    // Numbers outside 2 to 1024 are dropped without an error and the group is made all the same. 1
    // and 1025 lie just outside the range, and 4294967295 is the largest the argument can hold.
    std::optional<std::uint32_t> tenuti;
  } casi[] = {{"", std::nullopt},   {"null", std::nullopt}, {"0", std::nullopt},   {"1", std::nullopt},
              {"2", 2u},            {"1024", 1024u},        {"1025", std::nullopt}, {"4294967295", std::nullopt}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.dichiarati);
    const auto corpo = c.dichiarati.empty() ? std::string(R"({"name":"trasloco"})")
                                            : fmt::format(R"({{"name":"trasloco","dichiarati":{}}})", c.dichiarati);
    const auto risposta = chiama("qv_client_sposta_gruppo", corpo);
    const auto da = risposta.find(R"("id":")");
    ASSERT_NE(da, std::string::npos) << risposta;
    // The 6 is the length of `"id":"`, so the cut runs from the first character of the id up to
    // its closing quote.
    const auto id = risposta.substr(da + 6, risposta.find('"', da + 6) - da - 6);
    const auto g = record(id);
    // The mark of a moved group is there even when no number was kept, so it does not depend on
    // `dichiarati`. Stopping here also guards the dereferences below.
    ASSERT_TRUE(g.spostamento);
    EXPECT_EQ(g.spostamento->dichiarati, c.tenuti);
    EXPECT_FALSE(g.spostamento->chiusa);
    EXPECT_TRUE(g.aggiungono_solo_amministratori);
  }
}

}  // namespace
}  // namespace qv::desktop::test
