/*
 * Runs drafts, deletion on one's own side and the disappearing timer through the client calls,
 * over contacts and rows put straight into the store. The clock is moved by hand, so a draft's
 * time and its place in the list are exact. Where a test needs the store itself it takes the
 * engine's lock briefly and lets it go before the next client call.
 */
#include "qv/client/facciata/bozze.hpp"

#include <gtest/gtest.h>

#include <map>

#include "facciata_di_prova.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client::test {
namespace {

using Bozze = FacciataTest;

TEST_F(Bozze, DraftsListPeersThenGroupsNewestFirst) {
  auto a = contatto("anna");
  auto hidden = contatto("nascosta");
  auto severed = contatto("recisa");
  discrezione(hidden, true, true);
  orologio->ms = 100;
  ASSERT_TRUE(set_draft(*client, testo(a), "prima"));
  orologio->ms = 200;
  ASSERT_TRUE(set_draft(*client, testo(hidden), "segreta"));
  // Saved while the contact is still whole, so its absence from the list below comes from the
  // severing and not from a refused save.
  ASSERT_TRUE(set_draft(*client, testo(severed), "persa"));
  ASSERT_TRUE(set_group_draft(*client, "gruppo-1", "al gruppo"));
  orologio->ms = 300;
  // Saving again keeps one draft with the later text and time.
  ASSERT_TRUE(set_draft(*client, testo(a), "seconda"));
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, severed.address, 1, 1));
  }
  auto list = draft_list(*client);
  ASSERT_TRUE(list);
  // Anna at 300 comes before the hidden chat at 200, and the group follows the peers. Being hidden
  // and locked does not keep a draft off this list.
  EXPECT_EQ(*list, (std::vector<DraftItem>{{"peer", testo(a), "seconda", 300},
                                           {"peer", testo(hidden), "segreta", 200},
                                           {"group", "gruppo-1", "al gruppo", 200}}));

  ASSERT_TRUE(set_draft(*client, testo(a), ""));
  // The second save finds no draft of anna's left to drop and must succeed all the same.
  ASSERT_TRUE(set_draft(*client, testo(a), ""));
  ASSERT_TRUE(set_group_draft(*client, "gruppo-1", ""));
  list = draft_list(*client);
  ASSERT_TRUE(list);
  // What remains is the hidden chat's draft.
  EXPECT_EQ(list->size(), 1u);
  EXPECT_FALSE(set_draft(*client, "non un indirizzo", "x"));
}

TEST_F(Bozze, DeleteForMeTouchesOnlyItsConversation) {
  auto a = contatto("anna");
  auto b = contatto("bea");
  const auto incoming = messaggio(a, 10, "ciao");
  const auto outgoing = messaggio(a, 20, "mio", true, "in_coda");
  const auto other = messaggio(b, 30, "altro");

  // Comparing the result itself with false asks for a call that succeeded and deleted nothing; an
  // error would fail here too. The first id exists, but in bea's chat.
  EXPECT_EQ(delete_for_me(*client, testo(a), other), false);
  EXPECT_EQ(delete_for_me(*client, testo(a), 9'999), false);
  // A copy of each message still waits to leave.
  std::map<std::int64_t, std::int64_t> copie;
  for (const auto id : {incoming, outgoing, other}) {
    auto store = engine().store.lock();
    // The frame is a bare Ping because only the uid and row id, which tie the copy to its message,
    // matter here.
    const protocol::Uscita copia{protocol::Uscita::Socket{{protocol::ClientFrame::Ping{}},
                                                          store::get_message(*store, id).value().value().message.uid, id}};
    copie[id] = *store::outbox_insert(*store, as_bytes(protocol::serialize_uscita(copia)), 1);
  }
  // Takes the store's lock itself, so it is called only while the test holds none.
  const auto in_uscita = [&] {
    std::vector<std::int64_t> ids;
    const auto entries = store::outbox_list(*engine().store.lock());
    for (const auto& e : *entries) ids.push_back(e.id);
    return ids;
  };
  // An upload that no message wants any more, until someone looks.
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::caricamento_put(*store, {"in_attesa", std::string("g"), 100, false}));
  }
  const auto abbandonato = [&] { return store::abandoned_upload_of(*engine().store.lock(), "in_attesa").value(); };
  EXPECT_EQ(delete_for_me(*client, testo(a), incoming), true);
  // Deleting an incoming message leaves all three copies in place and does not set off the look at
  // the uploads.
  EXPECT_EQ(in_uscita(), (std::vector<std::int64_t>{copie[incoming], copie[outgoing], copie[other]}));
  EXPECT_FALSE(abbandonato());
  EXPECT_EQ(delete_for_me(*client, testo(a), outgoing), true);
  // Nothing more of the deleted outgoing message leaves, and the waiting uploads were looked at.
  EXPECT_EQ(in_uscita(), (std::vector<std::int64_t>{copie[incoming], copie[other]}));
  EXPECT_TRUE(abbandonato());
  auto store = engine().store.lock();
  EXPECT_TRUE(store::get_message(*store, other).value().has_value());
  EXPECT_FALSE(store::get_message(*store, outgoing).value().has_value());
}

TEST_F(Bozze, DisappearingTimer) {
  auto a = contatto("anna");
  // A chat with no stored timer reads as 0, while a text that is no address gives an error, so the
  // two stay apart.
  EXPECT_EQ(disappearing_timer(*client, testo(a)), 0u);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::conversation_timer_put(*store, a.address, 3'600, 1));
  }
  EXPECT_EQ(disappearing_timer(*client, testo(a)), 3'600u);
  EXPECT_FALSE(disappearing_timer(*client, "x"));
}

}  // namespace
}  // namespace qv::client::test
