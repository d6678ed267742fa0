// The facade's group entries driven as the interface drives them, against the test service:
// what each one sends to bruno's device, what it keeps, what it refuses.
#include "qv/client/gruppi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/impostazioni_del_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;
using Controllo = mls::ControlloGruppo;

// Adds to the base fixture a direct way into the store, so a test can plant a group record or a
// message row in a state of its choosing, call one entry, and then compare three things: what the
// entry returned, what the store holds, and what bruno's device received. Received messages are
// checked by difference: a test notes ricevute(0), acts, expects the count to move by an exact
// amount, and then opens the message with letto(). Planting goes through the store lock, which
// each helper gives back on return.
struct VociDiGruppo : OperazioniDiGruppo {
  Client& c() { return *client; }
  // Dereferences the loaded record without a check, so the id must be that of a group this device
  // still holds: do not call it after a successful leave.
  protocol::GroupInfo record(const std::string& group_id) { return *gruppi::load_group_info_locked(engine(), group_id); }
  // Written as it stands, link fields included, which the record's own save leaves alone.
  void scrivi(const protocol::GroupInfo& g) {
    auto store = engine().store.lock();
    // In a helper, ASSERT_TRUE returns only from the helper: the calling test is marked failed but
    // goes on with the old record.
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
  }
  // Each field gets a value that is not empty, so one left behind on the way out cannot pass for
  // one that was never set. The expiry stands 10 ms ahead of the test clock, so the link is still
  // live.
  protocol::GroupInfo con_link(protocol::GroupInfo g) {
    g.link_token = "gettone";
    g.link_gettone_chiuso = "chiuso";
    g.link_scade_ms = orologio->ms + 10;
    g.link_ritirato_ms = 5;
    g.link_ingressi = {{"qualcuno", 3}};
    g.link_rimandate = {{"eti", "chi", "posto", 4}};
    g.link_avvisati = {"avvisato"};
    return g;
  }
  bool listed(const std::string& group_id) {
    auto all = f([&] { return groups(c()); });
    return std::any_of(all->begin(), all->end(), [&](const auto& g) { return g.id == group_id; });
  }
  // Inserts a row directly, without the sending path, so states such as an unsent message that
  // also carries a reason can be built at will. Every row gets the same 10 that the cursor test
  // pairs with a row id, so these rows are told apart by id alone. It returns a value, so ASSERT
  // macros cannot be used here, and the results are dereferenced unchecked.
  std::int64_t riga(const std::string& group_id, bool outgoing, std::string state, bool deleted,
                    std::optional<std::string> perche) {
    protocol::SealedGroupMessage m;
    m.sender = "io";
    m.body = "testo";
    m.uid = fresh_uuid_text();
    m.deleted = deleted;
    m.perche_non_partito = std::move(perche);
    auto store = engine().store.lock();
    return *store::group_message_insert(
        *store, {group_id, outgoing, *CodiceDelMessaggioDiGruppo::encode(m), 10, std::move(state)});
  }
};

// Covers the token, its sealed form and the three lists about people. The expiry and the
// withdrawal time are left out on purpose: they may leave with the record, and the first test
// checks that they do. EXPECT is used throughout, so one run reports each field that leaked.
void expect_stripped(const protocol::GroupInfo& g) {
  EXPECT_FALSE(g.link_token);
  EXPECT_FALSE(g.link_gettone_chiuso);
  EXPECT_TRUE(g.link_ingressi.empty());
  EXPECT_TRUE(g.link_rimandate.empty());
  EXPECT_TRUE(g.link_avvisati.empty());
}

TEST_F(VociDiGruppo, NoRecordLeavesWithItsLinkSecretsAndTheStoredOneKeepsThem) {
  auto made = f([&] { return create_group_blocking(c(), "  gita  "); });
  ASSERT_TRUE(made) << error_text(made.error());
  // Creation keeps the spaces around the name, while the rename below trims them: " gita al mare "
  // comes back as "gita al mare".
  EXPECT_EQ(made->name, "  gita  ");
  EXPECT_FALSE(made->aggiungono_solo_amministratori);
  const auto group_id = made->id;
  scrivi(con_link(record(group_id)));

  auto renamed = f([&] { return rename_group_blocking(c(), group_id, " gita al mare "); });
  ASSERT_TRUE(renamed) << error_text(renamed.error());
  EXPECT_EQ(renamed->name, "gita al mare");
  auto rule = f([&] { return set_group_niente_schermate(c(), group_id, true); });
  ASSERT_TRUE(rule) << error_text(rule.error());
  EXPECT_TRUE(rule->niente_schermate);
  auto listed = f([&] { return groups(c()); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // Three ways out are compared: the record a rename returns, the one a rule change returns, and
  // the one in the list. Each has to strip the secrets and still carry the two times.
  for (const auto* g : {&*renamed, &*rule, &listed->front()}) {
    expect_stripped(*g);
    EXPECT_EQ(g->link_scade_ms, orologio->ms + 10);
    EXPECT_EQ(g->link_ritirato_ms, 5u);
  }
  // The stripping touches only the outgoing copies. If a rename or a rule change saved a stripped
  // record, the group would lose its link, and these two lines would catch it.
  EXPECT_EQ(record(group_id).link_token, "gettone");
  EXPECT_EQ(record(group_id).link_avvisati, std::vector<std::string>{"avvisato"});
}

// The members are shown by the names the address book and our profile give, so a window never
// falls back to a placeholder for a contact; a leaf's own name stands where neither has one.
TEST_F(VociDiGruppo, TheMembersLeaveWithTheNamesTheAddressBookAndTheProfileGive) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  // The map is keyed by address, so members sharing an address become one entry, holding the name
  // of the last one read. It looks at the first group in the list, which is enough because the
  // test makes only one.
  const auto nomi = [&] {
    auto all = f([&] { return groups(c()); });
    EXPECT_TRUE(all);
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& m : all->front().members) out[protocol::address_to_text(m.address)] = m.display;
    return out;
  };
  const auto io = protocol::address_to_text(ada.indirizzo);
  const auto lui = protocol::address_to_text(bruno.indirizzo);
  EXPECT_EQ(nomi(), (std::map<std::string, std::optional<std::string>>{{io, std::nullopt}, {lui, std::nullopt}}));

  bruno_in_rubrica();
  {
    // The store lock lives only in this block, so it is released before nomi() goes back through
    // the facade.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::set_nome_mostrato(*store, "Ada"));
    auto contatto = store::get_contact(*store, bruno.indirizzo).value().value();
    contatto.nome_mostrato = "Bruno Bianchi";
    ASSERT_TRUE(store::put_contact(*store, contatto, 2));
  }
  EXPECT_EQ(nomi(), (std::map<std::string, std::optional<std::string>>{{io, "Ada"}, {lui, "Bruno Bianchi"}}));
  {
    auto store = engine().store.lock();
    auto contatto = store::get_contact(*store, bruno.indirizzo).value().value();
    contatto.soprannome = "Brunetto";
    ASSERT_TRUE(store::put_contact(*store, contatto, 3));
  }
  // The nickname wins over the shown name: the contact still has "Bruno Bianchi" stored, yet
  // "Brunetto" is what leaves.
  EXPECT_EQ(nomi().at(lui), "Brunetto");
  // The names must also be filled in on the record an entry returns, not just in the list, so the
  // same check is made on the result of a rename.
  auto rinominato = f([&] { return rename_group_blocking(c(), group_id, "gita al lago"); });
  ASSERT_TRUE(rinominato);
  for (const auto& m : rinominato->members) {
    EXPECT_EQ(m.display, m.address == bruno.indirizzo ? std::optional<std::string>("Brunetto") : "Ada");
  }
  // The stored record keeps the leaves' own names.
  for (const auto& m : record(group_id).members) EXPECT_FALSE(m.display);
}

TEST_F(VociDiGruppo, EachEntryReachesTheMembersAsItsOwnPayload) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});

  const auto prima_del_testo = ricevute(0);
  auto sent = f([&] { return send_to_group_blocking(c(), group_id, "ciao"); });
  ASSERT_TRUE(sent) << error_text(sent.error());
  ASSERT_EQ(ricevute(0), prima_del_testo + 1);
  const auto primo = letto();
  ASSERT_TRUE(primo);
  EXPECT_EQ(primo->text, "ciao");
  // The uid is taken from the message as bruno opened it, so the reply, reactions, vote and
  // deletion below point at a message that both sides know.
  const auto uid = primo->uid;

  // One row of the table: entry makes the call on our side, and check inspects the body bruno
  // opened. Entries that return a record do not fit this signature and are tested after the loop.
  struct Caso {
    std::string nome;
    std::function<std::expected<void, ClientError>()> entry;
    std::function<void(const mls::GroupBody&)> check;
  };
  // The cases run in this order against the same message. The deletion stands last because the
  // others refer to that uid; a new case that needs the message belongs before it.
  const std::vector<Caso> casi = {
      {"risposta", [&] { return f([&] { return reply_to_group_blocking(c(), group_id, "anche a te", uid); }); },
       [&](const mls::GroupBody& b) {
         EXPECT_EQ(b.text, "anche a te");
         EXPECT_EQ(b.reply_to, uid);
       }},
      {"reazione", [&] { return f([&] { return react_in_group_blocking(c(), group_id, uid, "👍"); }); },
       [&](const mls::GroupBody& b) { EXPECT_EQ(b.controllo, (Controllo{Controllo::Reazione{uid, "👍"}})); }},
      {"reazione tolta", [&] { return f([&] { return react_in_group_blocking(c(), group_id, uid, ""); }); },
       [&](const mls::GroupBody& b) { EXPECT_EQ(b.controllo, (Controllo{Controllo::Reazione{uid, ""}})); }},
      {"voto vuoto", [&] { return f([&] { return vote_blocking(c(), group_id, uid, {}); }); },
       [&](const mls::GroupBody& b) { EXPECT_EQ(b.controllo, (Controllo{Controllo::Voto{uid, {}}})); }},
      {"sondaggio", [&] { return f([&] { return send_poll_blocking(c(), group_id, "dove?", {"mare", "   ", " monti "}, true); }); },
       [&](const mls::GroupBody& b) {
         // This ASSERT leaves only the lambda, which is enough to keep the lines below from
         // dereferencing a missing poll.
         ASSERT_TRUE(b.sondaggio);
         EXPECT_EQ(b.sondaggio->domanda, "dove?");
         // Blank answers are dropped and the rest trimmed before sending: "mare", "   " and "
         // monti " arrive as two answers.
         EXPECT_EQ(b.sondaggio->opzioni, (std::vector<std::string>{"mare", "monti"}));
         EXPECT_TRUE(b.sondaggio->multipla);
       }},
      {"eliminazione", [&] { return f([&] { return delete_group_message_blocking(c(), group_id, uid); }); },
       [&](const mls::GroupBody& b) { EXPECT_EQ(b.controllo, (Controllo{Controllo::EliminaMessaggio{uid}})); }},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // The count is taken anew for each case, so every entry has to deliver exactly one message, no
    // more and no fewer. Reading it straight away also keeps letto() in step with the case being
    // checked.
    const auto prima = ricevute(0);
    auto done = caso.entry();
    ASSERT_TRUE(done) << error_text(done.error());
    EXPECT_EQ(ricevute(0), prima + 1);
    auto body = letto();
    ASSERT_TRUE(body);
    caso.check(*body);
  }

  auto renamed = f([&] { return rename_group_blocking(c(), group_id, "  al mare "); });
  ASSERT_TRUE(renamed);
  // A message opens once: its key is gone after.
  const auto nome = letto();
  ASSERT_TRUE(nome);
  // The members receive the trimmed name, the same one the rename keeps on this device.
  EXPECT_EQ(nome->controllo, (Controllo{Controllo::Rinomina{"al mare"}}));

  // Removal takes member references and not an address, so bruno's are collected from the stored
  // record. He entered with one device, hence exactly one.
  std::vector<protocol::MemberRef> di_lui;
  for (const auto& m : record(group_id).members) {
    if (m.address == bruno.indirizzo) di_lui.push_back(m);
  }
  ASSERT_EQ(di_lui.size(), 1u);
  auto removed = f([&] { return remove_from_group_blocking(c(), group_id, di_lui); });
  ASSERT_TRUE(removed) << error_text(removed.error());
  expect_stripped(*removed);
  EXPECT_TRUE(std::none_of(removed->members.begin(), removed->members.end(),
                           [&](const auto& m) { return m.address == bruno.indirizzo; }));
}

TEST_F(VociDiGruppo, WhatTheEntriesRefuseSendsNothing) {
  const auto group_id = gruppo_nuovo();
  // Counted after the group is made, so the comparison at the end concerns only what the refused
  // entries might have produced.
  const auto cifrati = consegne->payloads.size();
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so this string is refused wherever it is
  // used as text, emoji or poll answer.
  const std::string non_utf8 = "\xff\xfe";
  struct Caso {
    std::string nome;
    std::function<std::expected<void, ClientError>()> entry;
    std::string errore;
  };
  // Drops the record a rename returns, so that it fits the table's signature; the error passes
  // through unchanged.
  const auto renamed = [&](std::string name) -> std::expected<void, ClientError> {
    auto r = f([&] { return rename_group_blocking(c(), group_id, std::move(name)); });
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Each case fails for its own reason. The poll with "mare" and "  " has two answers on paper but
  // one once blanks are dropped, below the minimum of two. "abcd" is well-formed hex naming no
  // group, hence unknown, while "zz" is not hex at all, hence not valid.
  const std::vector<Caso> casi = {
      {"testo vuoto", [&] { return f([&] { return send_to_group_blocking(c(), group_id, " \t\n"); }); }, "un messaggio senza niente da mostrare non parte"},
      {"risposta vuota", [&] { return f([&] { return reply_to_group_blocking(c(), group_id, "  ", "uid"); }); },
       "un messaggio senza niente da mostrare non parte"},
      {"nome di spazi", [&] { return renamed("   "); }, "un gruppo senza nome non si ritrova nell'elenco"},
      {"sondaggio di una risposta", [&] { return f([&] { return send_poll_blocking(c(), group_id, "dove?", {"mare", "  "}, false); }); },
       "errore di gruppo: un sondaggio ha bisogno di una domanda e di almeno due risposte"},
      {"domanda di spazi", [&] { return f([&] { return send_poll_blocking(c(), group_id, "  ", {"a", "b"}, false); }); },
       "errore di gruppo: un sondaggio ha bisogno di una domanda e di almeno due risposte"},
      {"gruppo sconosciuto", [&] { return f([&] { return send_to_group_blocking(c(), "abcd", "ciao"); }); }, "errore di gruppo: gruppo sconosciuto"},
      {"gruppo non valido", [&] { return f([&] { return react_in_group_blocking(c(), "zz", "uid", "x"); }); }, "errore di gruppo: gruppo non valido"},
      {"testo non UTF-8", [&] { return f([&] { return send_to_group_blocking(c(), group_id, non_utf8); }); }, "corpo non UTF-8"},
      {"emoji non UTF-8", [&] { return f([&] { return react_in_group_blocking(c(), group_id, "uid", non_utf8); }); }, "corpo non UTF-8"},
      {"risposta non UTF-8", [&] { return f([&] { return send_poll_blocking(c(), group_id, "q", {"a", non_utf8}, false); }); }, "corpo non UTF-8"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto done = caso.entry();
    ASSERT_FALSE(done);
    EXPECT_EQ(error_text(done.error()), caso.errore);
  }
  EXPECT_EQ(consegne->payloads.size(), cifrati);
  // A refused rename must not leave its name behind on this device either: "gita" is the name the
  // group started with.
  EXPECT_EQ(record(group_id).name, "gita");
}

TEST_F(VociDiGruppo, ASuspendedAccountChangesNothingButCanStillReadAndLeave) {
  const auto group_id = gruppo_nuovo();
  const auto cifrati = consegne->payloads.size();
  // Set only after the group exists, since creating one is among the things a suspended account is
  // refused.
  engine().sospensione.lock()->sospeso = true;
  // Generic because the entries return different result types. It checks the code and not just the
  // failure, so a call refused for another reason, such as an unusable argument, does not count.
  const auto rifiuta = [](auto result) {
    return !result && result.error().codice() == Codice::account_sospeso;
  };
  EXPECT_TRUE(rifiuta(f([&] { return create_group_blocking(c(), "altro"); })));
  EXPECT_TRUE(rifiuta(f([&] { return create_moved_group(c(), "altro", 3); })));
  EXPECT_TRUE(rifiuta(f([&] { return rename_group_blocking(c(), group_id, "nuovo"); })));
  EXPECT_TRUE(rifiuta(f([&] { return invite_to_group_blocking(c(), group_id, {"bruno"}); })));
  // The member list is empty, and the uids below name no message: the suspension has to be
  // reported all the same, whatever the arguments are.
  EXPECT_TRUE(rifiuta(f([&] { return remove_from_group_blocking(c(), group_id, {}); })));
  EXPECT_TRUE(rifiuta(f([&] { return set_group_niente_schermate(c(), group_id, true); })));
  EXPECT_TRUE(rifiuta(f([&] { return send_to_group_blocking(c(), group_id, "ciao"); })));
  EXPECT_TRUE(rifiuta(f([&] { return reply_to_group_blocking(c(), group_id, "ciao", "uid"); })));
  EXPECT_TRUE(rifiuta(f([&] { return react_in_group_blocking(c(), group_id, "uid", "x"); })));
  EXPECT_TRUE(rifiuta(f([&] { return vote_blocking(c(), group_id, "uid", {0}); })));
  EXPECT_TRUE(rifiuta(f([&] { return send_poll_blocking(c(), group_id, "q", {"a", "b"}, false); })));
  EXPECT_TRUE(rifiuta(f([&] { return delete_group_message_blocking(c(), group_id, "uid"); })));
  EXPECT_TRUE(rifiuta(f([&] { return set_group_image(c(), group_id, {}, "image/jpeg"); })));
  EXPECT_EQ(consegne->payloads.size(), cifrati);
  // What stays on this device still changes.
  EXPECT_TRUE(f([&] { return set_group_state(c(), group_id, {.pinned = true}); }));
  EXPECT_EQ(f([&] { return groups(c()); })->size(), 1u);
  EXPECT_EQ(record(group_id).name, "gita");

  // From here on come the entries that stay open while suspended: reading a page, asking about the
  // link, and leaving.
  EXPECT_TRUE(f([&] { return group_messages_page(c(), group_id, std::nullopt, 10); }));
  EXPECT_EQ(f([&] { return group_link_active(c(), group_id); }), false);
  ASSERT_TRUE(f([&] { return leave_group_blocking(c(), group_id); }));
  EXPECT_FALSE(listed(group_id));
}

TEST_F(VociDiGruppo, AMovedGroupKeepsTheDeclaredNumberOnlyWithinItsBounds) {
  // Pairs of declared number and expected number. The bounds are 2 and 1024, both included: 1 and
  // 1025 are dropped to no number at all, not clamped to the nearest bound, and the group is still
  // created.
  const std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> casi = {
      {0, std::nullopt}, {1, std::nullopt}, {2, 2}, {1024, 1024}, {1025, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [dichiarati, atteso] : casi) {
    // The 99999 only labels the trace when no number is declared; it is never passed to the entry.
    SCOPED_TRACE(dichiarati.value_or(99999));
    // Moving the clock gives each group a time of its own, so the mark compared below cannot match
    // one left by an earlier case.
    orologio->ms += 1;
    auto moved = f([&] { return create_moved_group(c(), "trasloco", dichiarati); });
    ASSERT_TRUE(moved) << error_text(moved.error());
    const protocol::Spostamento mark{atteso, orologio->ms, false};
    EXPECT_EQ(moved->spostamento, mark);
    EXPECT_EQ(record(moved->id).spostamento, mark);
    // Only administrators add people to a move's destination.
    EXPECT_TRUE(moved->aggiungono_solo_amministratori);
    expect_stripped(*moved);
  }
}

TEST_F(VociDiGruppo, ALinkIsLiveWhileItHasATokenAndItsExpiryIsAhead) {
  const auto group_id = gruppo_nuovo();
  const auto now = orologio->ms.load();
  struct Caso {
    std::optional<std::string> token;
    std::optional<std::uint64_t> scade;
    bool vivo;
  };
  // The expiry is strict: at now + 1 the link lives, at exactly now it is already dead. A token
  // without an expiry stays live, and an expiry without a token counts for nothing.
  const std::vector<Caso> casi = {
      {"t", std::nullopt, true}, {"t", now + 1, true},          {"t", now, false},
      {"t", now - 1, false},     {std::nullopt, std::nullopt, false}, {std::nullopt, now + 100, false},
  };
  for (const auto& caso : casi) {
    // Both fields are overwritten on every pass, so no case inherits a token or an expiry from the
    // one before.
    auto g = record(group_id);
    g.link_token = caso.token;
    g.link_scade_ms = caso.scade;
    scrivi(g);
    EXPECT_EQ(f([&] { return group_link_active(c(), group_id); }), caso.vivo) << caso.token.value_or("-") << " " << caso.scade.value_or(0);
  }
  // A group this device does not hold gives a plain false, not an error; an error result would not
  // compare equal here.
  EXPECT_EQ(f([&] { return group_link_active(c(), "abcdef"); }), false);
}

TEST_F(VociDiGruppo, OwnMessagesThatNeverLeftAreToldWhyOnceWeAreOutside) {
  const auto group_id = gruppo_nuovo();
  // All four rows store the same reason, and each of the last three differs from the first in one
  // respect: deleted, sent, or received. Only the first, our own message, unsent and not deleted,
  // may show a reason.
  const auto bloccata = riga(group_id, true, "non_inviato", false, "perche_salvato");
  const auto cancellata = riga(group_id, true, "non_inviato", true, "perche_salvato");
  const auto inviata = riga(group_id, true, "inviato", false, "perche_salvato");
  const auto ricevuta = riga(group_id, false, "non_inviato", false, "perche_salvato");
  const auto reasons = [&] {
    std::map<std::int64_t, std::optional<std::string>> out;
    auto page = f([&] { return group_messages_page(c(), group_id, std::nullopt, 50); });
    EXPECT_TRUE(page);
    for (const auto& r : *page) out[r.row.id] = r.record.perche_non_partito;
    return out;
  };
  using Perche = std::optional<std::string>;
  EXPECT_EQ(reasons(), (std::map<std::int64_t, Perche>{
                           {bloccata, "perche_salvato"}, {cancellata, {}}, {inviata, {}}, {ricevuta, {}}}));
  // There are two ways of being outside, tried one at a time: each pass sets one flag and clears
  // the other. Either one replaces the stored reason with "fuori_dal_gruppo", and the rows that
  // showed none still show none.
  for (const bool sfrattato : {true, false}) {
    auto g = record(group_id);
    g.sfrattato = sfrattato;
    g.uscito_altrove = !sfrattato;
    scrivi(g);
    EXPECT_EQ(reasons(), (std::map<std::int64_t, Perche>{
                             {bloccata, "fuori_dal_gruppo"}, {cancellata, {}}, {inviata, {}}, {ricevuta, {}}}));
  }
  // The cursor reads strictly before it.
  auto older = f([&] { return group_messages_page(c(), group_id, store::GroupCursor{10, inviata}, 50); });
  ASSERT_TRUE(older);
  // The row named by the cursor is left out, and so is the one inserted after it. Of the two that
  // remain, the older comes first.
  ASSERT_EQ(older->size(), 2u);
  EXPECT_EQ(older->front().row.id, bloccata);
}

TEST_F(VociDiGruppo, LeavingTellsTheMembersUnlessNobodyCanBeReached) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});

  // The test service is told to answer 404 to as many as 50 requests under /v1/sealed, so the
  // goodbye reaches nobody. The reset below comes before the assertions and before the second
  // attempt, which needs the service working again.
  chiedi("/prova/imponi?prefisso=/v1/sealed&volte=50&stato=404");
  auto unheard = f([&] { return leave_group_blocking(c(), group_id); });
  chiedi("/prova/azzera");
  ASSERT_FALSE(unheard);
  EXPECT_EQ(unheard.error().codice(), Codice::uscita_non_annunciata);
  // A goodbye that nobody heard leaves the group in place, so leaving can be tried again, as
  // happens next.
  EXPECT_TRUE(listed(group_id));

  const auto prima = ricevute(0);
  ASSERT_TRUE(f([&] { return leave_group_blocking(c(), group_id); }));
  EXPECT_EQ(ricevute(0), prima + 1);
  const auto uscita = letto();
  ASSERT_TRUE(uscita);
  EXPECT_EQ(uscita->controllo, (Controllo{Controllo::Esco{}}));
  EXPECT_FALSE(listed(group_id));
  // Leaving has to remove the MLS state as well as the record. The load itself must succeed and
  // come back empty, which is why its result is dereferenced before being tested.
  auto participant = gruppi::participant_state_open(engine());
  ASSERT_TRUE(participant);
  EXPECT_FALSE(*mls::mls_group_load((*participant)->participant(), *from_hex(group_id)));

  // With the record gone, a second leave is refused as unknown. It does not repeat the goodbye.
  auto again = f([&] { return leave_group_blocking(c(), group_id); });
  ASSERT_FALSE(again);
  EXPECT_EQ(error_text(again.error()), "errore di gruppo: gruppo sconosciuto");
  auto malformed = f([&] { return leave_group_blocking(c(), "zz"); });
  ASSERT_FALSE(malformed);
  EXPECT_EQ(error_text(malformed.error()), "errore di gruppo: gruppo non valido");
}

TEST_F(VociDiGruppo, ADeviceWaitingToComeBackLeavesWithoutAWord) {
  // Either flag alone is enough for silence, so each pass sets one and clears the other. A new
  // group is made each time because the previous one has been left.
  for (const bool da_riammettere : {true, false}) {
    const auto group_id = gruppo_nuovo();
    entra_bruno(group_id, {0});
    auto g = record(group_id);
    g.da_riammettere = da_riammettere;
    g.rientro_da_confermare = !da_riammettere;
    scrivi(g);
    // Two counts are kept: the first shows that nothing was even produced for sending, the second
    // that nothing arrived. The record and the MLS state must go all the same.
    const auto cifrati = consegne->payloads.size();
    const auto prima = ricevute(0);
    ASSERT_TRUE(f([&] { return leave_group_blocking(c(), group_id); }));
    EXPECT_EQ(consegne->payloads.size(), cifrati);
    EXPECT_EQ(ricevute(0), prima);
    EXPECT_FALSE(listed(group_id));
    auto participant = gruppi::participant_state_open(engine());
    EXPECT_FALSE(*mls::mls_group_load((*participant)->participant(), *from_hex(group_id)));
  }
}


TEST_F(VociDiGruppo, TheStateStaysHereAndTheImageReachesTheMembers) {
  qv::test::TemporaryFolder cartella;
  // The image entry needs somewhere to keep its files, so the engine gets a media store inside a
  // temporary folder before any image is set.
  engine().media = media_store_new(cartella.path / "media");
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto prima = ricevute(0);

  ASSERT_TRUE(f([&] { return set_group_state(c(), group_id, {.letto_fino_ms = 50, .timer_seconds = 3'600, .archived = true}); }));
  auto g = record(group_id);
  EXPECT_EQ(g.letto_fino_ms, 50u);
  EXPECT_TRUE(g.archived);
  auto listed = f([&] { return groups(c()); });
  ASSERT_TRUE(listed);
  // The timer given as timer_seconds is read back from the list as termine.
  EXPECT_EQ(listed->front().termine, 3'600u);
  EXPECT_EQ(ricevute(0), prima);
  auto ignoto = f([&] { return set_group_state(c(), "00ff", {.pinned = true}); });
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(error_text(ignoto.error()), "errore di gruppo: gruppo sconosciuto");

  // These are 3,000 equal bytes and not a real picture: the entry takes the type it is given, and
  // the size that reaches bruno must be exactly 3,000.
  const Bytes jpeg(3'000, 0x5a);
  auto set = f([&] { return set_group_image(c(), group_id, jpeg, "image/jpeg"); });
  ASSERT_TRUE(set) << error_text(set.error());
  EXPECT_EQ(ricevute(0), prima + 1);
  auto body = letto();
  ASSERT_TRUE(body);
  // Points inside body, which is assigned again further down for the removal: do not use it past
  // that point.
  const auto* immagine = std::get_if<Controllo::Immagine>(&body->controllo->value);
  ASSERT_TRUE(immagine);
  ASSERT_TRUE(immagine->allegato);
  EXPECT_EQ(immagine->allegato->mime, "image/jpeg");
  EXPECT_EQ(immagine->allegato->size, jpeg.size());
  ASSERT_TRUE(record(group_id).image);
  EXPECT_EQ(record(group_id).image->id, immagine->allegato->id);

  // With the line down nothing goes up; a group we do not hold sends nothing either.
  engine().linea.offline = true;
  auto giu = f([&] { return set_group_image(c(), group_id, jpeg, "image/jpeg"); });
  ASSERT_FALSE(giu);
  EXPECT_EQ(giu.error().codice(), Codice::rete);
  engine().linea.offline = false;
  auto altrove = f([&] { return set_group_image(c(), "00ff", jpeg, "image/jpeg"); });
  ASSERT_FALSE(altrove);
  EXPECT_EQ(error_text(altrove.error()), "errore di gruppo: gruppo sconosciuto");
  EXPECT_EQ(ricevute(0), prima + 1);

  // Empty bytes mean removal: the members get an image control with no attachment, and the stored
  // record loses its image.
  ASSERT_TRUE(f([&] { return set_group_image(c(), group_id, {}, "image/jpeg"); }));
  body = letto();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->controllo, (Controllo{Controllo::Immagine{std::nullopt}}));
  EXPECT_FALSE(record(group_id).image);

  // The picture is up when the group turns out to be waiting for its re-entry: the control goes
  // to nobody, and the service lets the picture go as this device does.
  std::string salito;
  // Marks the group as waiting for its re-entry at the exact moment the upload ends, after the
  // entry has begun but before the control can go out. Setting the flag beforehand would not
  // exercise the case of a picture already uploaded. Requests reported as not yet handled are
  // skipped, so the mark comes after the service has done its part.
  s.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    const std::string_view fine = "/fine";
    if (!gestita || !r.percorso.starts_with("/v1/blobs/") || !r.percorso.ends_with(fine)) return;
    // Cuts the blob's id out of the path. For "/v1/blobs/abc/fine", 18 characters, it skips the
    // first 10 and keeps 18 - 10 - 5 = 3, giving "abc".
    salito = r.percorso.substr(std::string_view("/v1/blobs/").size(),
                               r.percorso.size() - std::string_view("/v1/blobs/").size() - fine.size());
    auto fermato = record(group_id);
    fermato.rientro_da_confermare = true;
    salva_scheda(fermato);
  });
  auto fermo = f([&] { return set_group_image(c(), group_id, jpeg, "image/jpeg"); });
  ASSERT_FALSE(fermo);
  EXPECT_EQ(fermo.error().codice(), Codice::gruppo_da_riammettere);
  // Proves that the spy saw an upload end. Without it, an entry that refused before uploading
  // would make the 404 check below meaningless.
  ASSERT_FALSE(salito.empty());
  // Two in all since the start: the image set and the image removed. The attempts made offline, on
  // an unknown group and while waiting for re-entry add nothing.
  EXPECT_EQ(ricevute(0), prima + 2);
  EXPECT_FALSE(record(group_id).image);
  servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
  EXPECT_EQ(http.chiedi("GET", "/v1/blobs/" + salito).stato, 404u);
}

TEST_F(VociDiGruppo, PuttingBackNamesTheLeafItLooksFor) {
  const auto group_id = gruppo_nuovo();
  // The name matches no leaf, so the entry has to fail with an error that says so, and not report
  // success with nobody put back.
  auto nessuno = f([&] { return rimetti_dentro_blocking(c(), group_id, "nessuno"); });
  ASSERT_FALSE(nessuno);
  EXPECT_EQ(error_text(nessuno.error()), "errore di gruppo: nessuna foglia con quel nome in questo gruppo");
}

}  // namespace
}  // namespace qv::client::test
