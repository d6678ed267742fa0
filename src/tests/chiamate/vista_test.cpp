// The contact's name on the call view: read from the store once for a call and its peer, again
// only when either changes; the call's chat, whose no-screenshots setting is asked of the core
// when a view of it first comes.
#include "chiamate/vista.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "viste/protezione.hpp"

namespace qv::desktop::test {
namespace {

TEST(NomeDellaChiamata, TheStoreIsReadOncePerCallAndPeer) {
  chiamate::NomeDellaChiamata nomi;
  std::vector<std::string> letture;
  auto nome = [&](std::string call_id, std::string peer) {
    return nomi.per(call_id, peer, [&] {
      letture.push_back(call_id + " " + peer);
      return "nome di " + peer;
    });
  };
  EXPECT_EQ(nome("C1", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C1", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C2", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C2", "pari-b"), "nome di pari-b");
  // A view without a call id is never taken for another's.
  nome("", "pari-b");
  nome("", "pari-b");
  EXPECT_EQ(letture, (std::vector<std::string>{"C1 pari-a", "C2 pari-a", "C2 pari-b", " pari-b", " pari-b"}));
}

chiamata::CallView vista_di(std::string fase, std::optional<std::string> peer, std::optional<std::string> gruppo = {}) {
  chiamata::CallView v;
  v.fase = std::move(fase);
  v.peer = std::move(peer);
  if (gruppo) {
    v.gruppo.emplace();
    v.gruppo->group_id = *gruppo;
  }
  return v;
}

// Each view in turn, and the chat it makes new, if any: a call ended forgets its chat, so that the
// next call to the same person asks again.
TEST(ChiaveDellaVista, AViewOfAnotherChatThanTheLastOnesIsNew) {
  chiamate::ChiaveDellaVista chiave;
  const struct {
    chiamata::CallView vista;
    std::optional<std::string> nuova;
  } viste[] = {
      {vista_di("libera", std::nullopt), std::nullopt},
      {vista_di("in-uscita", "anna"), "anna"},
      {vista_di("in-chiamata", "anna"), std::nullopt},
      {vista_di("in-chiamata", "bruno"), "bruno"},
      {vista_di("libera", "bruno"), std::nullopt},
      {vista_di("in-arrivo", "bruno"), "bruno"},
      {vista_di("in-chiamata", std::nullopt, "g1"), "group:g1"},
      {vista_di("in-chiamata", "bruno", "g1"), std::nullopt},
      {vista_di("in-chiamata", std::nullopt), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(viste); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chiave.chiave_della_chat(viste[i].vista), viste[i].nuova);
  }
}

// The core's answer is taken in only when it tells and differs from what the protection holds.
TEST(ChiaveDellaVista, TheCoresSettingIsTakenInOnlyWhereItDiffers) {
  const struct {
    const char* nome;
    bool tenuta;
    std::optional<bool> risposta;
    bool cambiata;
    bool dopo;
  } casi[] = {
      {"the core cannot tell", true, std::nullopt, false, true},
      {"banned, not held", false, true, true, true},
      {"banned and held", true, true, false, true},
      {"lifted, still held", true, false, true, false},
      {"lifted, not held", false, false, false, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Protezione protezione;
    (void)protezione.mark_protected_chat("anna", c.tenuta);
    std::vector<std::string> chieste;
    const bool cambiata = chiamate::controlla_protezione_della_chat("anna", protezione, [&](std::string_view chat) {
      chieste.emplace_back(chat);
      return c.risposta;
    });
    EXPECT_EQ(cambiata, c.cambiata);
    EXPECT_EQ(protezione.chat_niente_schermate("anna"), c.dopo);
    EXPECT_EQ(chieste, std::vector<std::string>{"anna"});
  }
}

}  // namespace
}  // namespace qv::desktop::test
