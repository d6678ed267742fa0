// Stories between two accounts: a story of Anna's reaches the desktop of Bruno's that takes
// stories, a block withdraws it there, and Anna's other desktop learns the narrowed audience.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

constexpr std::string_view kBitStorie = "34359738368";

struct StorieTraDueAccount : DueAccount {
  Guidato a2{servizio, cartella.path / "a2"};

  void SetUp() override {
    DueAccount::SetUp();
    a2.collega(servizio, "anna");
    // The primaries sign the stories capability for the desktops; Bruno's primary takes none.
    for (auto [utente, d] : {std::pair{"bruno", &b1}, std::pair{"anna", &a2}}) {
      servizio.controllo("/prova/capacita?utente=" + std::string(utente) + "&dispositivo=" + d->dispositivo() +
                         "&capacita=" + std::string(kBitStorie));
    }
    // Anna's first client keeps its own device list for a minute; opened again, it reads the new one.
    a1.chiudi();
    a1.riapri();
    a1.avvia();
    // Anna writes back: Bruno's new list reaches her, and each now wrote to the other.
    const std::size_t da = b1.processo().righe();
    a1.fai("scrivi bruno ciao Bruno");
    ASSERT_TRUE(b1.evento("ricevuto", {"peer=" + anna, "corpo=ciao Bruno"}, da));
  }

  // What the command answers once it holds `atteso`, or its last answer when the time is up.
  static std::string finche(Guidato& g, const std::string& comando, const std::function<bool(const std::string&)>& atteso) {
    std::string visto;
    for (int i = 0; i < 300; ++i) {
      visto = g.fai(comando);
      if (atteso(visto)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return visto;
  }
};

TEST_F(StorieTraDueAccount, AStoryReachesTheDesktopThatTakesStoriesAndABlockWithdrawsIt) {
  const std::string dovuta = a1.fai("storia-dovuta " + bruno);
  const std::string id = dovuta.substr(0, dovuta.find(' '));
  // Owed to Bruno's desktop only: his primary does not take stories.
  ASSERT_EQ(dovuta, id + " 1");
  EXPECT_EQ(finche(b1, "storie", [&](const std::string& s) { return s == id; }), id);
  EXPECT_EQ(a1.fai("storie-mie"), id + ":1:0:1");

  EXPECT_EQ(a1.fai("blocca " + bruno), "bloccato");
  // Withdrawn at Bruno's desktop, whose copy is dropped.
  EXPECT_EQ(finche(b1, "storie", [](const std::string& s) { return s == "-"; }), "-");
  EXPECT_EQ(a1.fai("storie-mie"), id + ":0:0:1");
  // Anna's other desktop keeps the story with the narrowed audience.
  EXPECT_EQ(finche(a2, "storie-mie", [&](const std::string& s) { return s.starts_with(id); }), id + ":0:0:1");

  // No story goes to a blocked contact: the owed pair leaves without a delivery.
  const std::string poi = a1.fai("storia-dovuta " + bruno);
  const std::string id2 = poi.substr(0, poi.find(' '));
  EXPECT_EQ(poi, id2 + " 1");
  EXPECT_EQ(a1.fai("storie-mie"), id + ":0:0:1," + id2 + ":1:0:0");
  EXPECT_EQ(b1.fai("storie"), "-");
}

}  // namespace
}  // namespace qv::e2e
