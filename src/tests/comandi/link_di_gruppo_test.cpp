// The group-link commands through the dispatcher, the engine on the test service: the card of a
// pasted link and the join that must show it again, making and taking back a link, the group
// door and its withdrawal, the waiting room of a moved group with its reminders, and the
// decisions on a group request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "lib/link_di_gruppo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace pc = protocol::primo_contatto;
// The whole answer of a command that gives back true, prefix included, so the tests can compare
// for equality instead of searching inside the answer.
constexpr std::string_view kVero = R"(ok {"ok":true})";
// Milliseconds in a day: 24 * 3,600 * 1,000 = 86,400,000. The reminder cases are multiples of it,
// give or take a millisecond or some hours.
constexpr std::uint64_t kGiorno = 86'400'000;

// The exact answer for a refusal that carries only a text. Errors that also carry a code start
// with that key instead and are matched apart. The text goes in unescaped, so it must hold no
// double quote or backslash.
std::string solo_testo(std::string_view testo) { return fmt::format(R"(ok {{"error":"{}"}})", testo); }

// The cache of which groups are requests is reached through a free function and outlives a
// fixture, so it is emptied both before and after each test; otherwise an answer cached by one
// test could reach the next.
struct LinkDiGruppoDalComando : ConClient {
  LinkDiGruppoDalComando() { group_richiesta_cache_clear(); }
  ~LinkDiGruppoDalComando() override { group_richiesta_cache_clear(); }

  // Reads a string value by searching for the key, a colon and an opening quote, then cutting at
  // the next quote. A number or null under that key is therefore not found, and escapes are not
  // decoded. When the key is missing the test is marked failed but goes on with an empty string.
  std::string campo(const std::string& risposta, std::string_view chiave) {
    const std::string cerca = fmt::format(R"("{}":")", chiave);
    const auto da = risposta.find(cerca);
    EXPECT_NE(da, std::string::npos) << risposta;
    if (da == std::string::npos) return {};
    const auto inizio = da + cerca.size();
    return risposta.substr(inizio, risposta.find('"', inizio) - inizio);
  }
  std::string nuovo(std::string_view nome = "gita") {
    return campo(chiama("qv_client_create_group", fmt::format(R"({{"name":"{}"}})", nome)), "id");
  }
  // Reads what the store holds, not what a command reports. Nothing is checked before the
  // dereferences, so the group must exist. The lock ends with the call, which lets the caller run
  // a command right after.
  protocol::GroupInfo record(const std::string& id) {
    auto store = test_engine(client()).store.lock();
    return *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
  }
  // Puts a changed record back and empties the cache, without which the next command could still
  // answer from the request state it had cached earlier. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void scrivi(const protocol::GroupInfo& g) {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
    group_richiesta_cache_clear();
  }
  static std::string con_id(const std::string& id) { return fmt::format(R"({{"group_id":"{}"}})", id); }
  // A link of bea's to the group `gruppo`, in its long form.
  std::string link_di_bea(std::string gruppo, std::string nome = "gita", std::string chi = "Bea") {
    // The invite names bea's real address and identity, but this fixture does not register her
    // with the service. A join that passes the local checks therefore stops when the inviter is
    // looked up.
    const protocol::Invite invito{bea.indirizzo, bea.dispositivi[0].identita, std::move(chi), "", 0, std::nullopt};
    return protocol::group_link_to_text({std::move(gruppo), std::move(nome), std::string(64, 'e'), invito});
  }
  std::string anteprima(const std::string& testo) {
    // The text is pasted into the JSON as it is, so callers may pass only links that need no
    // escaping.
    return chiama("desktop_anteprima_link_di_gruppo", fmt::format(R"({{"testo":"{}"}})", testo));
  }
  std::string entra(const std::string& testo, const std::string& impronta) {
    return chiama("qv_client_join_group_with_link", fmt::format(R"({{"testo":"{}","impronta":"{}"}})", testo, impronta));
  }
  // Loaded again at each call, which lets the door test look at the stored state while a command
  // is still running.
  pc::StatoPrimoContatto stato() { return *client::load_primo_contatto_locked(test_engine(client())); }
  // Replaces the whole stored state. A test that wants to keep what is already there loads it,
  // changes one field and saves that.
  void salva(const pc::StatoPrimoContatto& s) {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(client::save_primo_contatto(*store, s));
  }

  servizio::prova::AccountDiProva bea{"bea"};
};

// The join needs the digest of the card from the latest successful preview. The test moves that
// card step by step: a preview of "abcd", then one of "abce" that replaces it, then a refused
// preview that must not.
TEST_F(LinkDiGruppoDalComando, APastedLinkGetsACardThatTheJoinMustShowAgain) {
  const auto link = link_di_bea("abcd");
  const auto impronta = card_digest(link);
  // The preview gets the web address while the digest was computed on the long form. The card must
  // still carry the same digest, so it does not depend on which form was pasted.
  const auto scheda = anteprima(protocol::link_to_web_url(link));
  // Cut into pieces around the value of "codice", which this test does not predict. The rest of
  // the card is pinned, down to the order of the keys.
  const std::vector<std::string> parti = {
      R"(ok {"ok":{"chi":"Bea","codice":")", R"("fra_le_richieste":false,"gia_dentro":false,)",
      R"("impronta":")" + impronta + R"(","nome":"gita","nome_istituzionale":null,"scaduto":false}})"};
  for (const auto& parte : parti) {
    EXPECT_NE(scheda.find(parte), std::string::npos) << scheda;
  }

  // Only the card shown last opens the join, written as it was given.
  const std::string upper = [&] {
    std::string u = impronta;
    // The cast to unsigned char is required: std::toupper is undefined for a negative value other
    // than EOF, and char may be signed.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  const auto non_la_scheda = solo_testo("questo link non e' quello della scheda: riaprilo per vederne il codice");
  EXPECT_EQ(entra(link, upper), non_la_scheda);
  // Only the last letter of the group id differs, and that is enough for another card. Its preview
  // takes the place of the first one, so a digest that was good a moment ago is refused.
  const auto altro = link_di_bea("abce");
  ASSERT_TRUE(anteprima(altro).starts_with(R"(ok {"ok":)"));
  EXPECT_EQ(entra(link, impronta), non_la_scheda);

  // The same link, written again with the door version and prefix. Neither the preview nor the
  // join takes it as a group link.
  const auto con_porta = *protocol::group_link_to_binary(*protocol::parse_group_link(link), protocol::kGroupLinkDoorVersion,
                                                        protocol::kGroupLinkDoorPrefix, Key32{});
  EXPECT_TRUE(anteprima(con_porta).starts_with(R"(ok {"code":"link_non_valido")")) << anteprima(con_porta);
  EXPECT_TRUE(entra(con_porta, impronta).starts_with(R"(ok {"code":"link_non_valido")"));
  // A failed preview leaves the last card as it was.
  const auto ancora = entra(altro, card_digest(altro));
  // The card of "abce" is still the current one, so this join passes the card check. Its later
  // outcome is left open, because bea is unknown to the service.
  EXPECT_NE(ancora, non_la_scheda);
}

// Three records of groups held here, each in a different state: a member, a request, and one the
// user was removed from. The first two stop the join with their own text; the third counts as not
// being inside.
TEST_F(LinkDiGruppoDalComando, AGroupHeldHereIsToldOnTheCardAndNotJoinedAgain) {
  const auto dentro = nuovo("gita");
  const auto invito = nuovo("invito");
  auto r = record(invito);
  // Having a value in this field is what makes the group a request; clearing it makes it an
  // ordinary group again.
  r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
  scrivi(r);
  const auto tolto = nuovo("fuori");
  auto t = record(tolto);
  t.sfrattato = true;
  scrivi(t);
  const struct {
    std::string id;
    std::string_view flags;
    // The exact refusal expected from the join, or empty when the join is expected to get past the
    // local checks.
    std::string join;
  } casi[] = {
      {dentro, R"("fra_le_richieste":false,"gia_dentro":true)", solo_testo("sei gia' in questo gruppo")},
      {invito, R"("fra_le_richieste":true,"gia_dentro":false)",
       solo_testo("il gruppo e' fra le richieste: si accetta dalla sua scheda")},
      {tolto, R"("fra_le_richieste":false,"gia_dentro":false)", ""},
  };
  for (const auto& c : casi) {
    // Both names are ones the card does not show as given: "chi" and "nome" come back null, and
    // the inviter's name appears under "nome_istituzionale" instead.
    const auto link = link_di_bea(c.id, "Codice del club", "Support");
    const auto scheda = anteprima(link);
    EXPECT_NE(scheda.find(c.flags), std::string::npos) << scheda;
    EXPECT_NE(scheda.find(R"(ok {"ok":{"chi":null,)"), std::string::npos) << scheda;
    EXPECT_NE(scheda.find(R"("nome":null,"nome_istituzionale":"Support")"), std::string::npos) << scheda;
    const auto risposta = entra(link, card_digest(link));
    // Removed from it: the join goes on, to the lookup of an inviter the service does not know.
    if (c.join.empty()) {
      EXPECT_TRUE(risposta.starts_with(R"(ok {"code":)")) << risposta;
    } else {
      EXPECT_EQ(risposta, c.join);
    }
  }
}

TEST_F(LinkDiGruppoDalComando, OurLinkIsMadeWithOurCodeAndTakenBack) {
  const auto id = nuovo();
  const auto fatto = chiama("qv_client_create_group_link", con_id(id));
  const auto web = campo(fatto, "link");
  ASSERT_TRUE(web.starts_with("https://")) << fatto;
  EXPECT_EQ(chiama("qv_client_group_has_link", con_id(id)), kVero);
  // This command answers with a bare string, so its value is read under the key "ok". The card of
  // our own link must show the same code.
  const auto codice = campo(chiama("qv_client_codice_del_mio_gruppo", "{}"), "ok");
  EXPECT_EQ(campo(anteprima(web), "codice"), codice);
  EXPECT_EQ(chiama("qv_client_revoke_group_link", con_id(id)), kVero);
  EXPECT_EQ(chiama("qv_client_group_has_link", con_id(id)), R"(ok {"ok":false})");

  // A request is not shared, even by its administrator; taking its link back is allowed.
  auto r = record(id);
  r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
  scrivi(r);
  EXPECT_EQ(chiama("qv_client_create_group_link", con_id(id)),
            solo_testo("il gruppo e' una richiesta, non si gestisce"));
  // The link was already withdrawn above, so this also shows that a second withdrawal succeeds.
  // Only a malformed id, as in the next call, is an error.
  EXPECT_EQ(chiama("qv_client_revoke_group_link", con_id(id)), kVero);
  EXPECT_EQ(chiama("qv_client_revoke_group_link", con_id("zz")), solo_testo("l'identificatore del gruppo non e' valido"));
}

TEST_F(LinkDiGruppoDalComando, TheGroupDoorIsOwedFromTheMomentItGoesOff) {
  EXPECT_EQ(chiama("qv_client_porta_dei_gruppi", "{}"), kVero);
  // Switching the door on is refused by policy, and the reading after it shows that the refusal
  // changed nothing.
  EXPECT_TRUE(chiama("qv_client_imposta_porta_dei_gruppi", R"({"accesa":true})").starts_with(R"(ok {"code":"policy")"));
  EXPECT_EQ(chiama("qv_client_porta_dei_gruppi", "{}"), kVero);

  pc::StatoPrimoContatto s;
  s.porta_dei_gruppi = pc::Chiave{{}, "G"};
  salva(s);
  // While the service is asked, the door already waits in the stored state.
  std::vector<std::string> durante;
  // Runs inside the service while the command waits for its answer. It keeps the list as stored at
  // that instant, which shows whether the door was written down before the request left.
  const auto spia = [&](const servizio::Richiesta& q, bool gestita) {
    if (!gestita && q.percorso == "/v1/porte/ritira") durante = stato().porte_da_ritirare;
  };
  servizio.stato().controlli().spia(spia);
  // The service refuses the withdrawal with a 503. The command still answers true: the door is off
  // here at once, and the withdrawal stays owed.
  servizio.stato().controlli().imponi({"/v1/porte/ritira", 503, "guasto", "giu", 100});
  EXPECT_EQ(chiama("qv_client_imposta_porta_dei_gruppi", R"({"accesa":false})"), kVero);
  EXPECT_EQ(durante, std::vector<std::string>{"G"});
  EXPECT_EQ(stato().porte_da_ritirare, std::vector<std::string>{"G"});
  EXPECT_EQ(chiama("qv_client_porta_dei_gruppi", "{}"), R"(ok {"ok":false})");

  // Once the service takes it back, it is no longer owed; one owed before stays.
  servizio.stato().controlli().azzera();
  // Set again after the reset, so that `durante` is certain to be filled anew in this second
  // round.
  servizio.stato().controlli().spia(spia);
  // Starts from the stored state so that "G", still owed, is kept; saving the old local copy would
  // lose it.
  s = stato();
  s.porta_dei_gruppi = pc::Chiave{{}, "H"};
  salva(s);
  EXPECT_EQ(chiama("qv_client_imposta_porta_dei_gruppi", R"({"accesa":false})"), kVero);
  // The new door joins the end of the list. The command then settles only its own door: "H" goes
  // and "G" is left.
  EXPECT_EQ(durante, (std::vector<std::string>{"G", "H"}));
  EXPECT_EQ(stato().porte_da_ritirare, std::vector<std::string>{"G"});
  // The spy holds a reference to the local `durante`, while the service belongs to the fixture and
  // outlives this body, so it is taken off before the test ends.
  servizio.stato().controlli().spia({});

  // What stays owed goes at the next round that reaches the service.
  esecuzione::block_on(client().runtime(), client::withdraw_owed_doors(test_engine(client())));
  EXPECT_TRUE(stato().porte_da_ritirare.empty());
}

// A digest is 64 lower-case characters. One of 63 and one in upper case fail on their form; the
// third is well formed and fails because no link with that digest was given, hence the other text.
TEST_F(LinkDiGruppoDalComando, OnlyADoorOfAnInviteGivenIsWithdrawn) {
  EXPECT_EQ(chiama("qv_client_ritira_porta", fmt::format(R"({{"digest":"{}","con_le_richieste":true}})", std::string(63, 'a'))),
            solo_testo("non e' il digest di un link dato"));
  EXPECT_EQ(chiama("qv_client_ritira_porta", fmt::format(R"({{"digest":"{}","con_le_richieste":true}})", std::string(64, 'A'))),
            solo_testo("non e' il digest di un link dato"));
  EXPECT_EQ(chiama("qv_client_ritira_porta", fmt::format(R"({{"digest":"{}","con_le_richieste":true}})", std::string(64, 'a'))),
            solo_testo("non e' un link dato da questo account"));
}

TEST_F(LinkDiGruppoDalComando, TheSeenNoticeClearsBothTimes) {
  const auto id = nuovo();
  auto g = record(id);
  g.link_ritirato_ms = 5;
  g.link_chiuso_per_rimozione_ms = 6;
  scrivi(g);
  EXPECT_EQ(chiama("qv_client_link_ritirato_visto", con_id(id)), kVero);
  EXPECT_FALSE(record(id).link_ritirato_ms || record(id).link_chiuso_per_rimozione_ms);
  // Unlike the withdrawal of a link, this command answers true even for text that is no group id.
  EXPECT_EQ(chiama("qv_client_link_ritirato_visto", con_id("non un id")), kVero);
}

TEST_F(LinkDiGruppoDalComando, TheWaitingRoomAndItsRemindersOnTheFirstThirdAndSeventhDay) {
  const auto id = campo(chiama("qv_client_sposta_gruppo", R"({"name":"trasloco","dichiarati":3})"), "id");
  EXPECT_EQ(chiama("qv_client_sala_d_attesa", con_id(id)),
            R"(ok {"ok":{"aperta":true,"arrivati":[],"dichiarati":3,"siamo":1}})");
  const auto ordinario = nuovo("ordinario");
  EXPECT_EQ(chiama("qv_client_sala_d_attesa", con_id(ordinario)), R"(ok {"ok":null})");
  EXPECT_EQ(chiama("qv_client_sala_d_attesa", con_id("abcd")), R"(ok {"ok":null})");

  // The moment of the call stays; the move is placed that long before it.
  const std::uint64_t t = orologio->unix_ms();
  // Moves the start of the move back by the given time, then asks for reminders. For one day,
  // `dal_ms` becomes t - 86,400,000. The group must have been made as a move, since `spostamento`
  // is dereferenced unchecked.
  const auto promemoria = [&](std::uint64_t dopo_ms) {
    auto g = record(id);
    g.spostamento->dal_ms = t - dopo_ms;
    scrivi(g);
    return chiama("desktop_promemoria_della_sala", "{}");
  };
  const auto giorno = [&](int n) { return fmt::format(R"(ok {{"ok":[{{"giorno":{},"group_id":"{}","nome":"trasloco"}}]}})", n, id); };
  const std::string nessuno = R"(ok {"ok":[]})";
  // Whole elapsed days decide. One millisecond short of a day is day 0 and gives none; one short
  // of two days is still day 1; 7 days and 23 hours is day 7. Days 2 and 8 give nothing.
  const struct {
    std::uint64_t dopo_ms;
    std::string risposta;
  } casi[] = {
      {kGiorno - 1, nessuno},          {kGiorno, giorno(1)},      {2 * kGiorno - 1, giorno(1)},
      {2 * kGiorno, nessuno},          {3 * kGiorno, giorno(3)},  {7 * kGiorno + 23 * 3'600'000, giorno(7)},
      {8 * kGiorno, nessuno},
  };
  for (const auto& c : casi) EXPECT_EQ(promemoria(c.dopo_ms), c.risposta) << c.dopo_ms;

  // Muted until after now, none; muted until exactly now, the reminder.
  auto g = record(id);
  g.muted_until_ms = t + 1;
  scrivi(g);
  EXPECT_EQ(promemoria(kGiorno), nessuno);
  // Loaded again because the call above rewrote the record with a moved start.
  g = record(id);
  g.muted_until_ms = t;
  scrivi(g);
  EXPECT_EQ(promemoria(kGiorno), giorno(1));

  EXPECT_EQ(chiama("qv_client_chiudi_sala_d_attesa", con_id(id)), kVero);
  EXPECT_EQ(chiama("qv_client_sala_d_attesa", con_id(id)),
            R"(ok {"ok":{"aperta":false,"arrivati":[],"dichiarati":3,"siamo":1}})");
  // The same distance gave a reminder just before, so it is the closed room that silences it.
  EXPECT_EQ(promemoria(kGiorno), nessuno);
  EXPECT_EQ(chiama("qv_client_chiudi_sala_d_attesa", con_id("abcd")), kVero);
}


TEST_F(LinkDiGruppoDalComando, OnlyAPendingRequestIsDecidedOn) {
  const auto id = nuovo("invito");
  const auto accettato = nuovo("nostro");
  const auto richiesta = [&](const std::string& g) {
    auto r = record(g);
    r.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
    scrivi(r);
  };
  richiesta(id);
  const auto non_richiesta = solo_testo("il gruppo non e' una richiesta");
  // Each of the three decisions meets an empty id, one too long, one too short, an unknown group
  // and an ordinary one. All get the same answer, so a caller cannot tell these cases apart.
  for (const std::string comando :
       {"qv_client_accetta_gruppo_in_richiesta", "qv_client_rifiuta_gruppo_in_richiesta", "qv_client_blocca_chi_invita"}) {
    for (const auto& g : {std::string(), std::string(129, 'a'), std::string("g"), std::string("abcd"), accettato}) {
      EXPECT_EQ(chiama(comando, con_id(g)), non_richiesta) << comando << " " << g;
    }
  }
  // Whoever invited left no leaf here and is no contact: the block fails, the request stays.
  EXPECT_EQ(chiama("qv_client_blocca_chi_invita", con_id(id)),
            R"(ok {"code":"gruppo","dettagli":[],"error":"errore di gruppo: chi ha mandato l'invito non e' piu' nel gruppo"})");
  // A failed decision empties the cache as well: what changed in the meantime is seen at once.
  {
    auto r = record(id);
    r.richiesta_da.reset();
    // Written without `scrivi`, which would empty the cache itself and hide whether the failed
    // block did. `record` locks the store on its own, so it is called before this lock is taken.
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_put(*store, r.id, serialize_group_info(r), 1));
  }
  EXPECT_EQ(chiama("qv_client_accetta_gruppo_in_richiesta", con_id(id)), non_richiesta);
  richiesta(id);
  EXPECT_EQ(chiama("qv_client_accetta_gruppo_in_richiesta", con_id(id)), kVero);
  EXPECT_FALSE(record(id).richiesta_da);
  // The decision is seen at once, not after the cache's three seconds.
  EXPECT_EQ(chiama("qv_client_accetta_gruppo_in_richiesta", con_id(id)), non_richiesta);

  richiesta(accettato);
  EXPECT_EQ(chiama("qv_client_rifiuta_gruppo_in_richiesta", con_id(accettato)), kVero);
  // Refusing a request deletes its record, and a second refusal then answers as for an unknown
  // group.
  EXPECT_EQ(*store::group_get(*test_engine(client()).store.lock(), accettato), std::nullopt);
  EXPECT_EQ(chiama("qv_client_rifiuta_gruppo_in_richiesta", con_id(accettato)), non_richiesta);
}

}  // namespace
}  // namespace qv::desktop::test
