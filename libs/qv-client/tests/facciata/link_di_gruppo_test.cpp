// The facade's group-link entries against the test service: a pasted link's preview and the
// four words it shares with its maker's own code, and the request to be let into a group,
// refused before anything leaves for a severed, expired or own invite, its KeyPackages
// published under the group operations' turn.
#include "qv/client/facciata/link_di_gruppo.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kAdesso = 1'700'000'000'000;
constexpr std::string_view kPubblica = "POST /v1/groups/keypackages";

struct LinkDiGruppoDallaFacciata : ServizioTest {
  LinkDiGruppoDallaFacciata() { orologio->ms = kAdesso; }

  static std::string link_di(const servizio::prova::AccountDiProva& chi, std::string nome, std::uint64_t scade,
                             std::string display_name = "Bea") {
    const protocol::Invite invito{chi.indirizzo, chi.dispositivi[0].identita, std::move(display_name), "", scade,
                                  std::nullopt};
    return protocol::group_link_to_text({"abcd", std::move(nome), std::string(64, 'e'), invito});
  }
  static std::string parole(const protocol::IdentityPublic& id) {
    std::array<std::uint8_t, 64> bytes{};
    std::ranges::copy(id.verifying, bytes.begin());
    std::ranges::copy(id.dh, bytes.begin() + 32);
    return group_code_words(std::span<const std::uint8_t, 64>(bytes));
  }
  // An account the service knows, its first device's keys published.
  void pubblicato(servizio::prova::AccountDiProva& chi) {
    chi.registra(s.servizio.stato());
    EXPECT_TRUE(s.pubblica(*s.client, chi, 0));
  }

  servizio::prova::AccountDiProva bea{"bea"};
};

TEST_F(LinkDiGruppoDallaFacciata, APreviewTellsWhoInvitesWhereAndWritesNothing) {
  const struct {
    std::string_view caso;
    std::string nome;
    std::uint64_t scade;
    std::string mostrato;
    bool scaduto;
  } casi[] = {
      {"no expiry", "gita", 0, "gita", false},
      {"expires a millisecond from now", "gita", kAdesso + 1, "gita", false},
      {"expires now", "gita", kAdesso, "gita", true},
      {"expired a millisecond ago", "gita", kAdesso - 1, "gita", true},
      {"a name that speaks of a code", "Codice del club", 0, "", false},
      {"a name of two code words", "abete acero", 0, "", false},
      {"a long name", std::string(41, 'x'), 0, std::string(40, 'x') + "…", false},
      {"a name with controls", "gi\u200bta\n\ndi  maggio", 0, "gi ta di maggio", false},
  };
  for (const auto& c : casi) {
    auto vista = group_link_preview(*client, "  " + link_di(bea, c.nome, c.scade) + "\n");
    ASSERT_TRUE(vista) << c.caso << ": " << error_text(vista.error());
    EXPECT_EQ(*vista, (GroupLinkPreview{"abcd", c.mostrato, "Bea", parole(bea.dispositivi[0].identita), c.scade,
                                        c.scaduto}))
        << c.caso;
  }
  EXPECT_EQ(group_link_preview(*client, link_di(bea, "gita", 0, "Codice segreto"))->chi, "");

  EXPECT_EQ(error_text(group_link_preview(*client, "andiamo al mare").error()),
            "errore di gruppo: questo non e un link di gruppo");
  EXPECT_EQ(group_link_preview(*client, "qvg3:AAAA").error().codice(), Codice::link_invito_piu_nuovo);
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());
}

TEST_F(LinkDiGruppoDallaFacciata, TheWordsOfOurOwnLinkAreOurCode) {
  auto made = create_group_blocking(*client, "gita");
  ASSERT_TRUE(made) << error_text(made.error());
  auto web = make_group_link(*client, made->id, kAdesso);
  ASSERT_TRUE(web) << error_text(web.error());
  EXPECT_FALSE(web->starts_with("qvg"));
  auto vista = group_link_preview(*client, *web);
  ASSERT_TRUE(vista) << error_text(vista.error());
  auto codice = codice_del_mio_gruppo(*client);
  ASSERT_TRUE(codice) << error_text(codice.error());
  EXPECT_EQ(vista->codice, *codice);
  EXPECT_EQ(vista->gruppo, made->id);
  EXPECT_EQ(vista->scade_ms, kAdesso + 1'209'600'000);
  ASSERT_TRUE(group_link_active(*client, made->id).value());
  ASSERT_TRUE(revoke_group_link(*client, made->id));
  EXPECT_FALSE(group_link_active(*client, made->id).value());
}

TEST_F(LinkDiGruppoDallaFacciata, AJoinSendsTheRequestAndRemembersWhoWasAsked) {
  pubblicato(bea);
  auto nome = join_group_with_link(*client, link_di(bea, "gita", kAdesso + 10), kAdesso);
  ASSERT_TRUE(nome) << error_text(nome.error());
  EXPECT_EQ(*nome, "gita");
  const std::string chi = protocol::address_to_text(bea.indirizzo);
  {
    auto store = engine().store.lock();
    EXPECT_EQ(*store::richiesta_gruppo_get(*store, "abcd"), (std::pair{kAdesso, chi}));
    EXPECT_TRUE(*store::get_contact(*store, bea.indirizzo));
  }
  EXPECT_GE(viste(kPubblica), 1u);
  // With no session up, the request waits in the outbox for the next one.
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 1);

  // Asking again keeps the later time.
  ASSERT_TRUE(join_group_with_link(*client, link_di(bea, "gita", kAdesso + 10), kAdesso + 5));
  EXPECT_EQ(*store::richiesta_gruppo_get(*engine().store.lock(), "abcd"), (std::pair{kAdesso + 5, chi}));
}

TEST_F(LinkDiGruppoDallaFacciata, ASeveredExpiredOrOwnInviteSendsNothing) {
  pubblicato(bea);
  const auto a_bea = link_di(bea, "gita", kAdesso);
  auto scaduto = join_group_with_link(*client, a_bea, kAdesso);
  ASSERT_FALSE(scaduto);
  EXPECT_EQ(scaduto.error().codice(), Codice::invito_scaduto_contatto);

  auto nostro = join_group_with_link(*client, link_di(ada, "gita", kAdesso + 10), kAdesso);
  ASSERT_FALSE(nostro);
  EXPECT_EQ(nostro.error().codice(), Codice::invito_e_tuo);

  const auto bruno = contatto("bruno", 7);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, bruno.address, kAdesso, kAdesso));
  }
  const protocol::Invite invito{bruno.address, bruno.identity, "Bruno", "", kAdesso + 10, std::nullopt};
  auto reciso = join_group_with_link(
      *client, protocol::group_link_to_text({"abcd", "gita", std::string(64, 'e'), invito}), kAdesso);
  ASSERT_FALSE(reciso);
  EXPECT_EQ(reciso.error().codice(), Codice::contatto_reciso);

  EXPECT_EQ(viste(kPubblica), 0u);
  EXPECT_EQ(*store::richiesta_gruppo_get(*engine().store.lock(), "abcd"), std::nullopt);
  EXPECT_EQ(join_group_with_link(*client, "qvg3:AAAA", kAdesso).error().codice(), Codice::link_invito_piu_nuovo);
}

// The KeyPackages a join publishes are written into the MLS state that every group operation
// changes: while the service takes them, no other group operation gets its turn, and the one
// that asked gets it once the join lets go.
TEST_F(LinkDiGruppoDallaFacciata, NoGroupOperationRunsWhileAJoinPublishesItsKeyPackages) {
  pubblicato(bea);
  // The other operation's context is turned only by the thread that asks: it has the turn as
  // soon as the turn is free, or else waits in line.
  boost::asio::io_context altra;
  std::optional<esecuzione::Turno::Preso> presa;
  std::optional<bool> libera_durante;
  s.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (gestita || libera_durante || r.metodo + " " + r.percorso != kPubblica) return;
    boost::asio::co_spawn(
        altra,
        [&]() -> boost::asio::awaitable<void> { presa.emplace(co_await engine().gruppi.group_ops_lock.prendi()); },
        boost::asio::detached);
    altra.poll();
    libera_durante = presa.has_value();
    presa.reset();
  });
  auto nome = join_group_with_link(*client, link_di(bea, "gita", kAdesso + 10), kAdesso);
  s.servizio.stato().controlli().spia({});
  ASSERT_TRUE(nome) << error_text(nome.error());
  EXPECT_EQ(libera_durante, std::optional(false));
  altra.restart();
  altra.run();
  EXPECT_TRUE(presa.has_value());
  presa.reset();
}

}  // namespace
}  // namespace qv::client::test
