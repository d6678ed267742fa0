/*
 * Checks when a typing notice from a group member becomes an event for the user and when a message
 * ends it. Notices go through typing_notice_received, which also keeps an entry under group and
 * label in the engine's typing state; typing_ended_by_message later takes that entry out. Both
 * depend on the test clock, which the tests read or move to stand exactly on a limit. The
 * account's own setting and a group still to be accepted silence the notices altogether.
 */
#include "gruppi/scrittura.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::gruppi {
namespace {

using Evento = std::optional<eventi::GroupTyping>;

struct Scrittura : test::ProcessiSulloStessoMagazzino {
  Scrittura() : p(processo()), g(gruppo_nuovo(*p, "g")) {
    altro.address = {protocol::RealmId::public_realm(), Uuid::random()};
    altro.device = Uuid::random();
    altro.label = "carla";
  }

  // Takes the store lock for the length of the call, so a caller must not still hold it. An error
  // is reported here and comes back as no event, which keeps the comparisons in the tests simple.
  Evento avviso(const protocol::MemberRef& chi, std::uint64_t quando_ms, bool attiva) {
    auto store = test_engine(*p).store.lock();
    auto e = typing_notice_received(test_engine(*p), *store, g, chi, chi.label, quando_ms, attiva);
    EXPECT_TRUE(e) << (e ? "" : error_text(e.error()));
    return e ? *e : Evento{};
  }

  std::unique_ptr<Client> p;
  std::string g;
  protocol::MemberRef altro;
};

TEST_F(Scrittura, WhoseNoticesCountAndHowOld) {
  const std::uint64_t now = orologio->ms.load();
  auto archivio = altro;
  archivio.role = protocol::MemberRole::Archive;
  auto nostro = altro;
  nostro.address = ada.indirizzo;
  struct Caso {
    const char* nome;
    protocol::MemberRef chi;
    std::uint64_t quando_ms;
    bool attiva;
    Evento atteso;
  };
  // A notice exactly 30,000 ms old still counts and one of 30,001 ms is dropped, while a time
  // ahead of our clock is accepted. A stop is announced even if no start came before it. Archives
  // and our own account's devices give nothing.
  const Caso casi[] = {
      {"ora", altro, now, true, eventi::GroupTyping{g, "carla", true}},
      {"30 s fa", altro, now - 30'000, true, eventi::GroupTyping{g, "carla", true}},
      {"30,001 s fa", altro, now - 30'001, true, std::nullopt},
      {"nel futuro", altro, now + 60'000, true, eventi::GroupTyping{g, "carla", true}},
      {"smette senza aver cominciato", altro, now, false, eventi::GroupTyping{g, "carla", false}},
      {"un archivio", archivio, now, true, std::nullopt},
      {"un altro dispositivo nostro", nostro, now, true, std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The cases share one group and mostly one label, so an entry left by the case before would
    // spoil the check on the typing state.
    test_engine(*p).gruppi.typing.lock()->clear();
    EXPECT_EQ(avviso(c.chi, c.quando_ms, c.attiva), c.atteso);
    // Only an active notice leaves an entry; the stop produces an event but stores nothing.
    EXPECT_EQ(test_engine(*p).gruppi.typing.lock()->contains({g, "carla"}), c.atteso && c.atteso->active);
  }
}

TEST_F(Scrittura, AGroupStillToAcceptHearsNoTyping) {
  auto record = load_group_info_locked(test_engine(*p), g);
  ASSERT_TRUE(record);
  // A requester's address in this field marks the group as not yet accepted; the same notice gives
  // an event in the table above, where it is unset.
  record->richiesta_da = "realm:PUBLIC/aci:x";
  ASSERT_TRUE(save_group_info_locked(test_engine(*p), *record));
  EXPECT_EQ(avviso(altro, orologio->ms.load(), true), std::nullopt);
}

TEST_F(Scrittura, AnAccountThatShowsNoTypingHearsNone) {
  {
    // The inner block gives the lock back before avviso takes it again.
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store::meta_put(*store, "mostra_quando_scrivo", Bytes{0}));
  }
  EXPECT_EQ(avviso(altro, orologio->ms.load(), true), std::nullopt);
  // Nothing was stored either, so the message that follows finds no typing to end.
  EXPECT_TRUE(test_engine(*p).gruppi.typing.lock()->empty());
  EXPECT_EQ(typing_ended_by_message(test_engine(*p), g, "carla"), std::nullopt);
}

TEST_F(Scrittura, AMessageEndsTypingAloudOnlyWithinTheWindow) {
  // Two delays one millisecond apart. The expected event follows kTypingEndWindowMs, but the entry
  // goes in both cases: a message past the window clears the state silently.
  for (const std::uint64_t dopo : {8'000U, 8'001U}) {
    SCOPED_TRACE(dopo);
    ASSERT_TRUE(avviso(altro, orologio->ms.load(), true));
    orologio->ms += dopo;
    const Evento atteso = dopo <= kTypingEndWindowMs ? Evento(eventi::GroupTyping{g, "carla", false}) : std::nullopt;
    EXPECT_EQ(typing_ended_by_message(test_engine(*p), g, "carla"), atteso);
    EXPECT_TRUE(test_engine(*p).gruppi.typing.lock()->empty());
  }
  // A label that was not typing gives no event, so an ordinary message causes no stray stop.
  EXPECT_EQ(typing_ended_by_message(test_engine(*p), g, "nessuno"), std::nullopt);
}

}  // namespace
}  // namespace qv::client::gruppi
