#include "qv/client/facciata/storia.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client::test {
namespace {

using Storia = FacciataTest;

std::vector<std::int64_t> ats(const std::vector<store::StoredMessage>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.at_ms);
  return out;
}

std::vector<std::int64_t> ids(const std::vector<store::StoredMessage>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST_F(Storia, PagesFollowTheCursorOldestFirst) {
  auto c = contatto("anna");
  for (std::uint64_t at : {10, 20, 30, 40}) messaggio(c, at, "m");
  auto page = messages_before(*client, testo(c), std::nullopt, 3);
  ASSERT_TRUE(page);
  EXPECT_EQ(ats(*page), (std::vector<std::int64_t>{20, 30, 40}));

  const auto oldest = page->front();
  auto next = messages_before(*client, testo(c), store::PageCursor{oldest.at_ms, oldest.id}, 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(ats(*next), (std::vector<std::int64_t>{10}));
}

TEST_F(Storia, CursorIsStrictOnTimeThenId) {
  auto c = contatto("bea");
  // Ids grow with insertion: 1,000 ms rows get the ids before and after the cursor's.
  const auto early = messaggio(c, 999, "a");
  const auto before = messaggio(c, 1'000, "b");
  const auto at = messaggio(c, 1'000, "c");
  messaggio(c, 1'001, "d");
  auto page = messages_before(*client, testo(c), store::PageCursor{1'000, at}, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(*page), (std::vector<std::int64_t>{early, before}));
}

TEST_F(Storia, UnknownSeveredAndReadMark) {
  auto unknown = messages_before(*client, "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000000", std::nullopt, 5);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().codice(), Codice::contatto_sconosciuto);

  auto c = contatto("carla");
  messaggio(c, 100, "x");
  messaggio(c, 200, "y");
  ASSERT_TRUE(mark_read(*client, testo(c), 150));
  // An older time leaves the mark where it is, and still clears the manual unread mark.
  c = letto(c);
  c.manual_unread = true;
  c.stato_at_ms = 100;
  salva(c);
  ASSERT_TRUE(mark_read(*client, testo(c), 120));
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().non_letti, 1u);
  const auto after = letto(c);
  EXPECT_FALSE(after.manual_unread);
  EXPECT_EQ(after.stato_at_ms, 120u);

  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, c.address, 1, 1));
  }
  auto severed = messages_before(*client, testo(c), std::nullopt, 5);
  ASSERT_TRUE(severed);
  EXPECT_TRUE(severed->empty());
}

TEST_F(Storia, ReadReceiptsShowOnlyWhileWeSendThem) {
  auto c = contatto("dora");
  {
    auto store = engine().store.lock();
    const std::string uid = "u1";
    ASSERT_TRUE(store::add_read_marks(*store, c.address, std::span(&uid, 1), 5));
  }
  auto on = peer_read_marks(*client, testo(c));
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, std::vector<std::string>{"u1"});
  {
    auto store = engine().store.lock();
    const std::uint8_t off = 0;
    ASSERT_TRUE(store::meta_put(*store, "conferme_di_lettura", ByteView(&off, 1)));
  }
  auto off = peer_read_marks(*client, testo(c));
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->empty());
}

// The reference: lower-cased containment over the rows as written, newest first.
struct Riga {
  std::string peer;
  std::int64_t at;
  std::int64_t id;
  std::string body;
};

std::vector<std::int64_t> riferimento(std::vector<Riga> rows, std::string_view query, std::size_t cap,
                                      const std::function<bool(const Riga&)>& dopo = nullptr) {
  std::ranges::sort(rows, [](const Riga& a, const Riga& b) { return std::tie(a.at, a.id) > std::tie(b.at, b.id); });
  const auto q = protocol::detail::to_lower_full(query);
  std::vector<std::int64_t> out;
  for (const auto& r : rows) {
    if (out.size() == cap) break;
    if (protocol::detail::to_lower_full(r.body).find(q) != std::string::npos) out.push_back(r.id);
  }
  if (dopo) {
    std::erase_if(out, [&](std::int64_t id) {
      return dopo(*std::ranges::find_if(rows, [&](const Riga& r) { return r.id == id; }));
    });
  }
  return out;
}

TEST_F(Storia, SearchesAgreeWithTheReferenceAndStopAtTheirCaps) {
  auto a = contatto("elena");
  auto b = contatto("franco");
  auto hidden = contatto("gino");
  std::vector<Riga> rows;
  auto scrivi = [&](store::Store& store, const protocol::Contact& c, std::int64_t at,
                    std::string body) -> store::Result<void> {
    rows.push_back({testo(c), at, 0, body});
    store::NewMessage m;
    m.peer = c.address;
    m.at_ms = static_cast<std::uint64_t>(at);
    m.state = "ricevuto";
    m.body = std::move(body);
    m.uid = Uuid::random().text();
    QV_TRY(rows.back().id, store::store_message(store, m, {}, m.at_ms));
    return {};
  };
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      for (int i = 0; i < 1'300; ++i) QV_TRY_VOID(scrivi(s, a, 10 + i % 400, i % 5 == 0 ? "Èccolo Qui" : "eccolo qui"));
      for (int i = 0; i < 120; ++i) QV_TRY_VOID(scrivi(s, b, 300 + i, i % 2 ? "niente" : "ECCOLO"));
      for (int i = 0; i < 30; ++i) QV_TRY_VOID(scrivi(s, hidden, 2'000 + i, "eccolo"));
      return {};
    }));
  }
  discrezione(hidden, true, false);

  auto in_a = search_peer(*client, testo(a), "ECCOLO");
  ASSERT_TRUE(in_a);
  std::vector<Riga> only_a;
  std::ranges::copy_if(rows, std::back_inserter(only_a), [&](const Riga& r) { return r.peer == testo(a); });
  EXPECT_EQ(in_a->size(), kMaxRisultatiNellaConversazione);
  EXPECT_EQ(ids(*in_a), riferimento(only_a, "ECCOLO", kMaxRisultatiNellaConversazione));

  auto accented = search_peer(*client, testo(a), "ÈCCOLO");
  ASSERT_TRUE(accented);
  EXPECT_EQ(accented->size(), 260u);

  // The 30 hidden rows are the newest matches: the cap takes them, then the filter drops them.
  auto everywhere = search_messages(*client, "eccolo");
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->size(), kMaxRisultatiOvunque - 30);
  EXPECT_EQ(ids(*everywhere), riferimento(rows, "eccolo", kMaxRisultatiOvunque,
                                          [&](const Riga& r) { return r.peer == testo(hidden); }));

  // The hidden conversation's own search returns its rows: the caller filters.
  auto in_hidden = search_peer(*client, testo(hidden), "eccolo");
  ASSERT_TRUE(in_hidden);
  EXPECT_EQ(in_hidden->size(), 30u);

  auto empty = search_messages(*client, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(Storia, GroupSearchStopsAtItsCap) {
  std::vector<Riga> rows;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo("g1")));
      for (int i = 0; i < 1'100; ++i) {
        protocol::SealedGroupMessage m;
        m.sender = "membro";
        m.body = i % 11 == 0 ? "altro" : "Riunione alle " + std::to_string(i);
        m.uid = std::to_string(i);
        const std::int64_t at = 100 + i % 300;
        QV_TRY(auto id, store::group_message_insert(s, {"g1", false, protocol::json::to_json(m), at, "ricevuto"}));
        rows.push_back({"g1", at, id, m.body});
      }
      return {};
    }));
  }
  auto found = search_group(*client, "g1", "RIUNIONE");
  ASSERT_TRUE(found);
  std::vector<std::int64_t> got;
  for (const auto& r : *found) got.push_back(r.row.id);
  EXPECT_EQ(got.size(), kMaxRisultatiNellaConversazione);
  EXPECT_EQ(got, riferimento(rows, "RIUNIONE", kMaxRisultatiNellaConversazione));
  auto unknown = search_group(*client, "nessuno", "riunione");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

}  // namespace
}  // namespace qv::client::test
