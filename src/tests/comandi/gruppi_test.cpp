// The group commands through the dispatcher, the engine on the test service: the guards, the
// checks the desktop makes before the facade, and the group list as the interface reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandi/motore_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::desktop::test {
namespace {

constexpr std::string_view kVero = R"(ok {"ok":true})";

std::string errore(std::string_view testo) { return fmt::format(R"(ok {{"error":"{}"}})", testo); }
std::string errore_di_gruppo(std::string_view frase) {
  return fmt::format(R"(ok {{"code":"gruppo","dettagli":[],"error":"errore di gruppo: {}"}})", frase);
}

struct GruppiDalComando : ConMotore {
  GruppiDalComando() { group_richiesta_cache_clear(); }
  ~GruppiDalComando() override { group_richiesta_cache_clear(); }

  std::string nuovo(std::string_view nome = "gita") { return nuovo_gruppo(nome); }
  protocol::GroupInfo record(const std::string& id) {
    auto store = motore().engine().store.lock();
    return *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
  }
  void scrivi(const protocol::GroupInfo& g) {
    auto store = motore().engine().store.lock();
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
    group_richiesta_cache_clear();
  }
  std::vector<qv::client::GroupMessageRow> righe(const std::string& id) {
    return *qv::client::group_messages_page(motore(), id, std::nullopt, 50);
  }
  static std::string con_id(const std::string& id, std::string_view resto = "") {
    return fmt::format(R"({{"group_id":"{}"{}}})", id, resto);
  }
};

TEST_F(GruppiDalComando, TheGuardsRefuseBeforeTheGroupIsTouched) {
  const auto id = nuovo();
  const auto richiesta = nuovo("invito");
  auto r = record(richiesta);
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
    EXPECT_TRUE(chiama(c.comando, con_id(c.id, c.resto)).starts_with(c.risposta)) << chiama(c.comando, con_id(c.id, c.resto));
  }
  EXPECT_EQ(record(id).name, "gita");
  EXPECT_TRUE(righe(richiesta).empty());
  EXPECT_EQ(record(richiesta).name, "invito");
  // A user taken out may still leave.
  EXPECT_EQ(chiama("qv_client_leave_group", con_id(tolto)), kVero);
}

TEST_F(GruppiDalComando, ANameIsCleanedBeforeTheGroupIsMadeOrRenamed) {
  EXPECT_EQ(chiama("qv_client_create_group", R"({"name":" \t\u200b "})"),
            R"(ok {"code":"gruppo_senza_nome","dettagli":[],"error":"un gruppo senza nome non si ritrova nell'elenco"})");
  EXPECT_EQ(chiama("qv_client_groups", "{}"), R"(ok {"ok":[]})");
  const auto id = nuovo(std::string(300, 'a'));
  EXPECT_EQ(record(id).name, std::string(256, 'a'));
  EXPECT_FALSE(record(id).aggiungono_solo_amministratori);
  EXPECT_EQ(chiama("qv_client_rename_group", con_id(id, R"(,"name":"   ")")),
            R"(ok {"code":"gruppo_senza_nome","dettagli":[],"error":"un gruppo senza nome non si ritrova nell'elenco"})");
  EXPECT_TRUE(chiama("qv_client_rename_group", con_id(id, R"(,"name":"  al   mare ")")).starts_with(R"(ok {"ok":{)"));
  EXPECT_EQ(record(id).name, "al mare");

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
  EXPECT_EQ(chiama("qv_client_react_in_group", con_id(id, R"(,"message_uid":"chissa","emoji":"")")), kVero);

  const auto non_proprio = errore("si eliminano per tutti solo i propri messaggi");
  EXPECT_EQ(chiama("qv_client_delete_group_message", con_id(id, R"(,"message_uid":"nessuno")")), non_proprio);
  const auto cancella = con_id(id, fmt::format(R"(,"message_uid":"{}")", testo.uid));
  EXPECT_EQ(chiama("qv_client_delete_group_message", cancella), kVero);
  EXPECT_EQ(chiama("qv_client_delete_group_message", cancella), non_proprio);
}

TEST_F(GruppiDalComando, InvitationsAndRemovalsResolveWhoTheyMean) {
  const auto id = nuovo();
  const auto mia = record(id).members.front().label;
  std::vector<std::string> tanti(201, "x");
  EXPECT_EQ(chiama("qv_client_invite_to_group",
                   con_id(id, fmt::format(R"(,"usernames":["{}"])", fmt::join(tanti, "\",\"")))),
            errore_di_gruppo("troppe persone in un invito solo"));
  const auto rifiutato = [](std::string_view nome) {
    return fmt::format(
        R"(ok {{"code":"richiesta_da_accettare","dettagli":["{0}"],"error":"«{0}» ti ha scritto per primo: accetta la richiesta per rispondere"}})",
        nome);
  };
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, R"(,"usernames":[" Zeno "])")), rifiutato("zeno"));
  auto bea = contatto("bea", 3);
  bea.blocked = true;
  {
    auto store = motore().engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, bea, 1));
  }
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, fmt::format(R"(,"usernames":["{}"])", testo(bea)))),
            rifiutato(testo(bea)));
  // A member that is no contact is refused like anyone else; nobody at all leaves the group as it was.
  EXPECT_EQ(chiama("qv_client_invite_to_group", con_id(id, fmt::format(R"(,"usernames":["{}"])", mia))), rifiutato(mia));
  const auto com_era = chiama("qv_client_invite_to_group", con_id(id, R"(,"usernames":[])"));
  EXPECT_TRUE(com_era.starts_with(R"(ok {"ok":{)")) << com_era;
  EXPECT_NE(com_era.find(fmt::format(R"("label":"{}")", mia)), std::string::npos) << com_era;

  EXPECT_EQ(chiama("qv_client_remove_from_group", con_id(id, R"(,"label":"nessuno")")),
            errore_di_gruppo("nel gruppo non c'e' questa persona"));
  EXPECT_EQ(chiama("qv_client_remove_from_group", con_id(id, fmt::format(R"(,"label":"{}")", mia))),
            errore_di_gruppo("questa persona non si toglie da qui"));
}

TEST_F(GruppiDalComando, LeavingForgetsTheGroupAndItsLinkIsNeverLive) {
  const auto id = nuovo();
  EXPECT_EQ(chiama("qv_client_group_has_link", con_id(id)), R"(ok {"ok":false})");
  EXPECT_EQ(chiama("qv_client_group_unread", con_id(id)), R"(ok {"ok":0})");
  EXPECT_EQ(chiama("qv_client_leave_group", con_id(id)), kVero);
  EXPECT_EQ(chiama("qv_client_groups", "{}"), R"(ok {"ok":[]})");
  EXPECT_TRUE(chiama("qv_client_leave_group", con_id(id)).starts_with(R"(ok {"code":"gruppo_sconosciuto")"));
}

}  // namespace
}  // namespace qv::desktop::test
