/*
 * Checks the chat list and the lookups of single chats against contacts and rows the tests put in
 * the store. A summary joins the contact's own fields with what its messages and read position
 * say: the last time, the preview and the unread count. Hidden, refused and severed contacts stay
 * off the list, while locked ones stay on it with their content held back. The lookups are
 * compared with the list's own items, so the list serves as their reference.
 */
#include "qv/client/facciata/conversazioni.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "facciata_di_prova.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client::test {
namespace {

using Conversazioni = FacciataTest;

// Points into the given list, so the result is good only while that list lives unchanged. Null
// means the chat is not listed.
const ConversationSummary* di(const std::vector<ConversationSummary>& list, const std::string& peer) {
  for (const auto& s : list) {
    if (s.peer == peer) return &s;
  }
  return nullptr;
}

TEST_F(Conversazioni, NoContactsGiveAnEmptyList) {
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

TEST_F(Conversazioni, SummaryCarriesTheContactAndItsLastMessage) {
  const std::uint64_t now = orologio->ms;
  auto c = contatto("anna");
  c.nome_mostrato = "Anna";
  c.soprannome = "Annina";
  c.verified = true;
  c.muted_until_ms = now + 10;
  // Exactly seven days back counts; one millisecond more does not; a later stamp counts.
  c.cambi_nome_ms = {now - kCambiDiNomeRecentiMs - 1, now - kCambiDiNomeRecentiMs, now + 5};
  // The changes above were made on a copy; the list reads the stored contact, so they count only
  // once saved.
  salva(c);
  messaggio(c, 1'000, "primo");
  messaggio(c, 2'000, "secondo");
  messaggio(c, 3'000, "mio", true, "inviato");
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::advance_read_position(*store, c.address, 1'000));
  }
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  const auto& s = list->front();
  EXPECT_EQ(s.peer, testo(c));
  EXPECT_EQ(s.chiave_invio, "anna");
  EXPECT_EQ(s.nome_mostrato, "Anna");
  EXPECT_EQ(s.soprannome, "Annina");
  EXPECT_EQ(s.impronta, protocol::placeholder_tag_for_address(c.address));
  EXPECT_EQ(s.cambi_nome_recenti, 2u);
  EXPECT_TRUE(s.verified);
  // The preview comes from the latest row, at 3'000, even though it is our own; the flag below
  // tells the two sides apart.
  EXPECT_EQ(s.anteprima, "mio");
  EXPECT_TRUE(s.anteprima_mia);
  EXPECT_EQ(s.ultimo_ms, 3'000u);
  // The read mark at 1,000 leaves the incoming row at 2,000 unread; outgoing rows never count.
  EXPECT_EQ(s.non_letti, 1u);
  EXPECT_EQ(s.muted_until_ms, now + 10);
  EXPECT_TRUE(s.gli_ho_scritto);
  EXPECT_FALSE(s.chat_bloccata);
  EXPECT_FALSE(s.nascosta);
  EXPECT_FALSE(s.foto);
}

TEST_F(Conversazioni, IncomingAtTheReadMarkIsRead) {
  auto c = contatto("bea");
  messaggio(c, 500, "a");
  messaggio(c, 501, "b");
  {
    auto store = engine().store.lock();
    // With the mark at 500 the row at 500 counts as read and the one at 501 does not, which leaves
    // one unread.
    ASSERT_TRUE(store::advance_read_position(*store, c.address, 500));
  }
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().non_letti, 1u);
}

TEST_F(Conversazioni, LockedHiddenRefusedAndSeveredConversations) {
  auto locked = contatto("bloccata");
  auto hidden = contatto("nascosta");
  auto refused = contatto("rifiutata");
  auto pending = contatto("richiesta");
  auto severed = contatto("recisa");
  auto photo = contatto("con_foto");
  // The refused contact gets no message, but that is not what keeps it off the list: a contact
  // without messages is listed too.
  for (const auto* c : {&locked, &hidden, &pending, &severed, &photo}) messaggio(*c, 4'000, "ciao");
  // The first flag hides the chat, the second locks it.
  discrezione(locked, false, true);
  discrezione(hidden, true, false);
  refused.richiesta = refused.rifiutata = true;
  salva(refused);
  // A request still waiting for an answer stays on the list; it is the refusal that takes a
  // contact off.
  pending.richiesta = true;
  pending.foto_pronta = true;
  salva(pending);
  photo.foto_pronta = true;
  salva(photo);
  locked.foto_pronta = true;
  salva(locked);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, severed.address, 1, 1));
  }

  auto list = conversations(*client);
  ASSERT_TRUE(list);
  // The locked, the pending and the photo chat.
  EXPECT_EQ(list->size(), 3u);
  EXPECT_EQ(di(*list, testo(hidden)), nullptr);
  EXPECT_EQ(di(*list, testo(refused)), nullptr);
  EXPECT_EQ(di(*list, testo(severed)), nullptr);

  const auto* l = di(*list, testo(locked));
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->chat_bloccata);
  // Locking takes away the preview, its side and the photo, even though a photo is ready. The time
  // and the unread count stay.
  EXPECT_FALSE(l->anteprima);
  EXPECT_FALSE(l->anteprima_mia);
  EXPECT_EQ(l->ultimo_ms, 4'000u);
  EXPECT_EQ(l->non_letti, 1u);
  EXPECT_FALSE(l->foto);

  const auto* p = di(*list, testo(pending));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->richiesta);
  // The photo is ready here as well, but a request does not show it.
  EXPECT_FALSE(p->foto);
  EXPECT_TRUE(di(*list, testo(photo))->foto);
}

// The lookups of single chats give exactly the list's item, and nothing the list leaves out.
TEST_F(Conversazioni, SingleLookupsGiveTheListsItems) {
  auto locked = contatto("bloccata");
  auto hidden = contatto("nascosta");
  auto refused = contatto("rifiutata");
  auto pending = contatto("richiesta");
  auto severed = contatto("recisa");
  auto plain = contatto("semplice");
  for (const auto* c : {&locked, &hidden, &pending, &severed, &plain}) messaggio(*c, 4'000, "ciao");
  discrezione(locked, false, true);
  discrezione(hidden, true, false);
  refused.richiesta = refused.rifiutata = true;
  salva(refused);
  pending.richiesta = true;
  salva(pending);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, severed.address, 1, 1));
  }
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  for (const auto* c : {&locked, &hidden, &refused, &pending, &severed, &plain}) {
    SCOPED_TRACE(c->username);
    const auto* expected = di(*list, testo(*c));
    auto one = conversation(*client, testo(*c));
    ASSERT_TRUE(one);
    // A chat left off the list is a success that holds nothing, not an error.
    EXPECT_EQ(one->has_value(), expected != nullptr);
    if (expected && *one) {
      EXPECT_EQ(**one, *expected);
    }
    auto named = conversations_labelled(*client, c->username, nullptr);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), expected ? 1u : 0u);
    if (expected) {
      EXPECT_EQ(named->front(), *expected);
    }
    // A call's lookup finds the hidden chat too, discreet; nothing else the list leaves out.
    auto even_hidden = conversation_even_hidden(*client, testo(*c));
    ASSERT_TRUE(even_hidden);
    if (c == &hidden) {
      ASSERT_TRUE(*even_hidden);
      EXPECT_TRUE((*even_hidden)->nascosta);
      // This chat was hidden without being locked, and still reads as locked.
      EXPECT_TRUE((*even_hidden)->chat_bloccata);
      EXPECT_FALSE((*even_hidden)->anteprima);
      EXPECT_EQ((*even_hidden)->peer, testo(hidden));
    } else {
      // Refused and severed chats stay out of this lookup too.
      EXPECT_EQ(*even_hidden, expected ? std::optional(*expected) : std::nullopt);
    }
  }
  // A random address belongs to no stored contact.
  auto unknown = conversation(*client, protocol::address_to_text({protocol::RealmId::public_realm(), Uuid::random()}));
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);

  // A placeholder finds the chat of the address it stands for, looked up by the owner given or
  // sought among all contacts; an owner it does not stand for finds nothing.
  const auto placeholder = protocol::placeholder_username_for_address(plain.address);
  const auto* atteso = di(*list, testo(plain));
  ASSERT_NE(atteso, nullptr);
  struct CasoSegnaposto {
    const protocol::IdentityAddress* owner;
    bool found;
  };
  // Without an owner all contacts are searched. With pending as owner nothing is found, although
  // the placeholder does stand for another stored contact.
  for (const auto& k : {CasoSegnaposto{nullptr, true}, CasoSegnaposto{&plain.address, true},
                        CasoSegnaposto{&pending.address, false}}) {
    auto found = conversations_labelled(*client, placeholder, k.owner);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), k.found ? 1u : 0u);
    if (k.found) {
      EXPECT_EQ(found->front(), *atteso);
    }
  }
  // A placeholder must not bring out a hidden chat, even when it names the right address.
  auto of_hidden = conversations_labelled(*client, protocol::placeholder_username_for_address(hidden.address), nullptr);
  ASSERT_TRUE(of_hidden);
  EXPECT_TRUE(of_hidden->empty());
}

// Every item built for a hidden chat is discreet, even when the chat is not locked: the hidden
// search reveals it without its content.
TEST_F(Conversazioni, HiddenOrLockedSummariesAreDiscreet) {
  struct Caso {
    bool hidden;
    bool locked;
  };
  auto c = contatto("anna");
  c.foto_pronta = true;
  salva(c);
  messaggio(c, 4'000, "segreto");
  for (const Caso k : {Caso{false, false}, Caso{true, false}, Caso{false, true}, Caso{true, true}}) {
    SCOPED_TRACE(testing::Message() << "hidden " << k.hidden << " locked " << k.locked);
    const bool discreet = k.hidden || k.locked;
    auto store = engine().store.lock();
    // The flags are passed in directly, so nothing is stored as hidden or locked. The call works
    // on an open store, which is why the lock is held around it.
    auto s = conversation_item(*store, c, k.hidden, k.locked, orologio->ms);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->anteprima, discreet ? std::nullopt : std::optional<std::string>("segreto"));
    EXPECT_EQ(s->chat_bloccata, discreet);
    EXPECT_EQ(s->nascosta, k.hidden);
    EXPECT_EQ(s->foto, !discreet);
    // The time and the unread count are given in all four cases; discretion covers only the
    // content and the photo.
    EXPECT_EQ(s->ultimo_ms, 4'000u);
    EXPECT_EQ(s->non_letti, 1u);
  }
}

// "Written to" holds for any outgoing row, shown or not, the last or older, in a locked chat as in
// an open one, and once our rows are gone for the contact's own flag.
TEST_F(Conversazioni, WrittenToFromAnyOutgoingRowOrTheContactsFlag) {
  struct Riga {
    std::uint64_t at_ms;
    bool outgoing;
    std::string state;
  };
  struct Caso {
    std::string nome;
    std::vector<Riga> righe;
    bool flag;
    bool locked;
    bool written;
  };
  // All the cases live in one store side by side, each under its own contact name, and a single
  // list is taken for them.
  const std::vector<Caso> casi = {
      {"vuota", {}, false, false, false},
      {"entranti", {{1'000, false, "ricevuto"}, {2'000, false, "ricevuto"}}, false, false, false},
      {"mia_e_ultima", {{1'000, false, "ricevuto"}, {2'000, true, "inviato"}}, false, false, true},
      {"mia_e_prima", {{1'000, true, "inviato"}, {2'000, false, "ricevuto"}}, false, false, true},
      {"mia_di_sistema", {{1'000, true, "di_sistema"}, {2'000, false, "ricevuto"}}, false, false, true},
      {"bloccata_mia_e_ultima", {{1'000, false, "ricevuto"}, {2'000, true, "inviato"}}, false, true, true},
      {"bloccata_entranti", {{1'000, false, "ricevuto"}}, false, true, false},
      {"solo_il_segno", {}, true, false, true},
      {"entranti_e_il_segno", {{1'000, false, "ricevuto"}}, true, true, true},
  };
  for (const auto& k : casi) {
    auto c = contatto(k.nome);
    // The flag stands for what was written before; in "solo_il_segno" it is the only sign, as the
    // chat has no rows.
    c.gli_avevo_scritto = k.flag;
    salva(c);
    for (const auto& r : k.righe) messaggio(c, r.at_ms, "testo", r.outgoing, r.state);
    if (k.locked) discrezione(c, false, true);
  }
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  // Equal sizes mean that even "vuota", with neither rows nor flag, has its place in the list.
  ASSERT_EQ(list->size(), casi.size());
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    // The contact's name here is its username, which the summary gives as the sending key.
    const auto s = std::ranges::find(*list, k.nome, &ConversationSummary::chiave_invio);
    ASSERT_NE(s, list->end());
    EXPECT_EQ(s->gli_ho_scritto, k.written);
    EXPECT_EQ(s->chat_bloccata, k.locked);
    auto single = conversation(*client, s->peer);
    ASSERT_TRUE(single);
    ASSERT_TRUE(*single);
    EXPECT_EQ((*single)->gli_ho_scritto, k.written);
  }
}

// Fills the sending key, the pin and the last time for the ordering. The peer is there to tell
// apart two entries that are otherwise equal.
ConversationSummary voce(std::string chiave, bool pinned, std::optional<std::uint64_t> ultimo, std::string peer = "") {
  ConversationSummary s;
  s.chiave_invio = std::move(chiave);
  s.pinned = pinned;
  s.ultimo_ms = ultimo;
  s.peer = std::move(peer);
  return s;
}

TEST(OrdineDelleConversazioni, PinnedThenRecentThenNameInByteOrderStably) {
  std::vector<ConversationSummary> list = {
      voce("zeta", false, std::nullopt),  voce("beta", false, 10),        voce("alfa", false, 20),
      voce("bianca", true, std::nullopt), voce("Bruno", false, 10),       voce("be", false, 10),
      voce("uno", false, 30, "primo"),    voce("uno", false, 30, "secondo"), voce("carla", true, 5),
  };
  sort_for_display(list);
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s.chiave_invio + s.peer);
  // The pinned come first even though carla's time is only 5, and bianca, with no time, follows
  // her. The two "uno" at 30 keep the order they were given in, then alfa at 20. At 10 the bytes
  // decide: capital B comes before small b, and "be" before the longer "beta". Zeta, unpinned and
  // without a time, closes the list.
  EXPECT_EQ(order, (std::vector<std::string>{"carla", "bianca", "unoprimo", "unosecondo", "alfa", "Bruno", "be",
                                             "beta", "zeta"}));
}

// A scaled-down store of many conversations, checked against what the rows say.
TEST_F(Conversazioni, ManyConversationsAgreeWithTheirRows) {
  // A fixed seed gives the same rows at each run, so a failure can be repeated.
  std::mt19937 rng(35);
  struct Atteso {
    std::uint64_t ultimo = 0;
    std::uint64_t non_letti = 0;
    bool pinned = false;
  };
  std::map<std::string, Atteso> atteso;
  for (int i = 0; i < 30; ++i) {
    auto c = contatto("persona" + std::to_string(i));
    // Pins persons 0, 7, 14, 21 and 28.
    c.pinned = i % 7 == 0;
    salva(c);
    Atteso& a = atteso[c.username];
    a.pinned = c.pinned;
    auto store = engine().store.lock();
    // The forty rows and the read mark go in as one transaction; a row that cannot be stored ends
    // the lambda with its error and fails the assertion.
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store&) -> store::Result<void> {
      for (int m = 0; m < 40; ++m) {
        // Times fall between 1'000 and 100'999 in no order, so the last row stored need not be the
        // latest.
        const std::uint64_t at = 1'000 + rng() % 100'000;
        const bool out = rng() % 3 == 0;
        store::NewMessage nm;
        nm.peer = c.address;
        nm.outgoing = out;
        nm.at_ms = at;
        nm.state = out ? "inviato" : "ricevuto";
        nm.body = "testo";
        nm.uid = Uuid::random().text();
        QV_TRY_VOID(store::store_message(*store, nm, {}, at));
        a.ultimo = std::max(a.ultimo, at);
        // Matches the mark set below: an incoming row at exactly 50'000 is read, a later one is
        // not.
        if (!out && at > 50'000) ++a.non_letti;
      }
      return store::advance_read_position(*store, c.address, 50'000);
    }));
  }
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), atteso.size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& s = (*list)[i];
    const auto& a = atteso.at(s.chiave_invio);
    EXPECT_EQ(s.ultimo_ms, a.ultimo) << s.chiave_invio;
    EXPECT_EQ(s.non_letti, a.non_letti) << s.chiave_invio;
    if (i > 0) {
      const auto& p = (*list)[i - 1];
      // Checking each neighbouring pair is enough to prove the order of the whole list. Equal
      // times are allowed, and the times can be read directly because each chat has forty rows.
      EXPECT_TRUE(p.pinned > s.pinned || (p.pinned == s.pinned && *p.ultimo_ms >= *s.ultimo_ms));
    }
  }
}

}  // namespace
}  // namespace qv::client::test
