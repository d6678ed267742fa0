/*
 * Tests an on/off setting that the user's own devices agree on through a generation number:
 * repairing a bad one, choosing what a recipient is told, merging a report from a sibling device,
 * and announcing a change. The setting and the generation still to be told are stored apart, and
 * the fixture holds the store lock from its construction.
 */
#include "contatti/passa_dal_server.hpp"

#include <gtest/gtest.h>

#include "contatti_di_prova.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client::test {
namespace {

using store::PassaDalServer;

constexpr std::uint64_t kOra = 1'700'000'000'000;

struct PassaDalServerTest : ContattiTest {
  store::Store& s() { return **accesso; }
  // Writes both stored values on each call; left out, the pending generation is cleared, so no
  // case inherits one.
  void imposta(PassaDalServer p, std::optional<std::uint64_t> da_dire = std::nullopt) {
    ASSERT_TRUE(store::set_passa_dal_server(s(), p));
    ASSERT_TRUE(store::set_passa_dal_server_da_dire(s(), da_dire));
  }
  std::expected<std::uint64_t, ClientError> annuncia() {
    return esecuzione::block_on(client->runtime(), announce_passa_dal_server(engine()));
  }
  protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  std::optional<esecuzione::Custodito<store::Store>::Accesso> accesso{std::in_place, engine().store};
};

TEST_F(PassaDalServerTest, AnOnWithoutAGoodGenerationIsRepairedAndToBeTold) {
  // On with generation 0 is not valid: the current time becomes its generation and is also noted
  // as still to be told.
  imposta({0, true});
  EXPECT_EQ(passa_dal_server_state(s(), kOra), (PassaDalServer{kOra, true}));
  EXPECT_EQ(*store::get_passa_dal_server_da_dire(s()), kOra);
  // One past the furthest generation accepted, kOra + kLimiteGenerazioneMs, so it is replaced by
  // kOra as well.
  imposta({kOra + kLimiteGenerazioneMs + 1, true});
  EXPECT_EQ(passa_dal_server_state(s(), kOra)->generazione, kOra);
  imposta({0, false});
  EXPECT_EQ(passa_dal_server_state(s(), kOra), (PassaDalServer{0, false}));
  EXPECT_EQ(*passa_dal_server_for_recipient(s(), io, io, kOra), std::optional<PassaDalServer>());
  // A generation above 0 is told even when the setting is off, but to our own address; altro gets
  // nothing.
  imposta({5, false});
  EXPECT_EQ(*passa_dal_server_for_recipient(s(), io, io, kOra), std::optional<PassaDalServer>({5, false}));
  EXPECT_EQ(*passa_dal_server_for_recipient(s(), altro, io, kOra), std::optional<PassaDalServer>());
}

TEST_F(PassaDalServerTest, ANewerReportFromOurOwnDevicesIsTaken) {
  struct Caso {
    const char* nome;
    PassaDalServer mio;
    protocol::IdentityAddress* da;
    std::uint64_t gen;
    std::optional<bool> valore;
    bool spinta;
    EsitoDelFratello atteso;
    PassaDalServer dopo;
  };
  // A higher generation wins, and on a tie on beats off. An older report gives Niente, or
  // FratelloIndietro when spinta is set.
  const Caso casi[] = {
      {"piu nuovo", {10, false}, &io, 20, true, false, EsitoDelFratello::Presa, {20, true}},
      {"di un altro", {10, false}, &altro, 20, true, false, EsitoDelFratello::Niente, {10, false}},
      {"piu vecchio", {10, true}, &io, 5, false, false, EsitoDelFratello::Niente, {10, true}},
      {"piu vecchio con la spinta", {10, true}, &io, 5, false, true, EsitoDelFratello::FratelloIndietro, {10, true}},
      {"senza valore con la spinta", {10, true}, &io, 0, std::nullopt, true, EsitoDelFratello::FratelloIndietro, {10, true}},
      {"pari, acceso vince", {10, false}, &io, 10, true, false, EsitoDelFratello::Presa, {10, true}},
      {"pari, spento no", {10, true}, &io, 10, false, true, EsitoDelFratello::Niente, {10, true}},
      {"troppo avanti", {10, false}, &io, kOra + kLimiteGenerazioneMs + 1, true, false, EsitoDelFratello::Niente, {10, false}},
  };
  for (const auto& c : casi) {
    imposta(c.mio, 15);
    EXPECT_EQ(merge_passa_dal_server_from_sibling(engine().contatti, s(), *c.da, io, c.gen, c.valore, c.spinta, kOra),
              c.atteso)
        << c.nome;
    EXPECT_EQ(*store::get_passa_dal_server(s()), c.dopo) << c.nome;
  }
  // Taking a newer report forgets an older change still to be told.
  EXPECT_EQ(*store::get_passa_dal_server_da_dire(s()), 15U);
  imposta({10, false}, 15);
  ASSERT_TRUE(merge_passa_dal_server_from_sibling(engine().contatti, s(), io, io, 20, true, false, kOra));
  EXPECT_EQ(*store::get_passa_dal_server_da_dire(s()), std::nullopt);
}

TEST_F(PassaDalServerTest, AnnouncingClearsThePendingGenerationOnlyWhenSent) {
  imposta({orologio->ms, true}, orologio->ms);
  // The announcement works on the engine's store, so the lock held since construction must go
  // first.
  accesso.reset();
  miei->raggiungibili = false;
  EXPECT_FALSE(annuncia());
  // The failed attempt left the generation pending, so this one sends it. The next finds nothing
  // to tell and returns 0, and one message was sent in all.
  miei->raggiungibili = true;
  EXPECT_EQ(annuncia(), 2U);
  EXPECT_EQ(annuncia(), 0U);
  ASSERT_EQ(miei->inviati.size(), 1U);
  EXPECT_EQ(miei->inviati[0], protocol::MessageBody{protocol::MessageBody::Typing{false}});
}

}  // namespace
}  // namespace qv::client::test
