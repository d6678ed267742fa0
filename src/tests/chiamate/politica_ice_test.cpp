// The relay-only decision of a connection from the peer on it and what the account says of that
// peer, as a table; and the decision as the calls record it when there is no account to read.
#include "chiamate/politica_ice.hpp"

#include <gtest/gtest.h>

#include <map>

#include "chiamate/desktop_di_prova.hpp"
#include "chiamate/router.hpp"

namespace qv::desktop::test {
namespace {

using chiamate::TipoDiPari;

TEST(PoliticaIce, TheDecisionFollowsThePeersKindAndWhatTheAccountSaysOfIt) {
  // Relays only with "bea"; "cleo" may go direct; the conversation list maps sending keys to
  // peers, and "k-dario" maps to a peer the account knows nothing of. In group "g" each account
  // goes by a label.
  const std::map<std::string, bool, std::less<>> relay_per = {{"bea", true}, {"cleo", false}};
  const std::map<std::string, std::string, std::less<>> chiavi = {
      {"k-bea", "bea"}, {"k-cleo", "cleo"}, {"k-dario", "dario"}};
  chiamate::LettureDellaPolitica letture;
  std::vector<std::string> letti;
  letture.relay_per_il_contatto = [&](std::string_view peer) {
    letti.emplace_back(peer);
    const auto it = relay_per.find(peer);
    return it == relay_per.end() || it->second;
  };
  letture.pari_della_chiave = [&](std::string_view chiave) -> std::optional<std::string> {
    const auto it = chiavi.find(chiave);
    if (it == chiavi.end()) return std::nullopt;
    return it->second;
  };
  letture.etichette_del_gruppo = [](std::string_view group_id) {
    if (group_id != "g") return chiamate::EtichetteDelGruppo{};
    return chiamate::EtichetteDelGruppo{{"k-bea", {"e-bea"}}, {"k-cleo", {"e-cleo"}}, {"k-dario", {"e-dario"}}};
  };
  struct Caso {
    TipoDiPari tipo;
    std::string testo;
    bool relay_solo;
    std::vector<std::string> letti;  // the peers whose contact was read
    std::string gruppo = "g";
  };
  const std::vector<Caso> casi = {
      {TipoDiPari::UnoAUno, "cleo", false, {"cleo"}},
      {TipoDiPari::UnoAUno, "bea", true, {"bea"}},
      {TipoDiPari::UnoAUno, "dario", true, {"dario"}},
      // A member, known by its label, is judged as the peer of the conversation that has its
      // account's key.
      {TipoDiPari::MembroDelGruppo, "e-cleo", false, {"cleo"}},
      {TipoDiPari::MembroDelGruppo, "e-bea", true, {"bea"}},
      {TipoDiPari::MembroDelGruppo, "e-dario", true, {"dario"}},
      // Neither the account's key nor the peer's own text is a label; nor is a label of another group.
      {TipoDiPari::MembroDelGruppo, "k-cleo", true, {}},
      {TipoDiPari::MembroDelGruppo, "cleo", true, {}},
      {TipoDiPari::MembroDelGruppo, "e-cleo", true, {}, "h"},
      {TipoDiPari::Nessuno, "cleo", true, {}},
      {TipoDiPari::Nessuno, "", true, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    letti.clear();
    EXPECT_EQ(chiamate::decidi_relay_solo({c.tipo, c.testo, c.gruppo}, letture), c.relay_solo);
    EXPECT_EQ(letti, c.letti);
  }
}

struct PoliticaIceDelleChiamate : ::testing::Test, ChiamateDiProva {};

TEST_F(PoliticaIceDelleChiamate, WithoutAnAccountAConnectionIsRecordedRelayOnlyAndNotFinalWhileTheGateIsShut) {
  // No call: no peer, the gate shut.
  auto politica = chiamate::ask_ice_policy(*chiamate, nullptr, 4);
  EXPECT_TRUE(politica.solo_relay);
  EXPECT_FALSE(politica.definitiva);
  chiamate::instrada_alla_chiamata(*chiamate, chiamata::evento::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
  ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_EQ(chiamate::peer_of_connection(*chiamate, 4).tipo, TipoDiPari::UnoAUno);
  politica = chiamate::ask_ice_policy(*chiamate, nullptr, 4);
  EXPECT_TRUE(politica.solo_relay);
  // Ringing out, the gate is shut: to be asked again.
  EXPECT_FALSE(politica.definitiva);
  std::lock_guard l(chiamate->tabella->lock);
  ASSERT_NE(chiamate->tabella->connessioni.voce(4), nullptr);
  EXPECT_TRUE(chiamate->tabella->connessioni.voce(4)->solo_relay);
}

}  // namespace
}  // namespace qv::desktop::test
