#pragma once
// Two accounts at the service and one client linked to each; Bruno opens Anna's invite link and
// writes first, which makes the contact on both sides.

#include <gtest/gtest.h>

#include <string>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {

struct DueAccount : ::testing::Test {
  explicit DueAccount(bool archivio = false) : servizio(cartella.path / "servizio", archivio) {}

  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio;
  std::string anna = servizio.crea_account("anna");
  std::string bruno = servizio.crea_account("bruno");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato b1{servizio, cartella.path / "b1"};

  void SetUp() override {
    a1.collega(servizio, "anna");
    b1.collega(servizio, "bruno");
    const std::string invito = a1.fai("invito Anna");
    ASSERT_FALSE(invito.empty());
    ASSERT_EQ(b1.fai("accetta " + invito), anna);
    b1.fai("scrivi " + anna + " ciao Anna");
    ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + bruno, "corpo=ciao Anna"}));
  }

  // The uid of the message of ours with this body, from our history with the peer.
  static std::string mio_uid(Guidato& io, const std::string& peer, const std::string& testo) {
    const auto r = riga_con(io.chiedi("storia " + peer), testo);
    EXPECT_TRUE(r) << testo;
    return r ? campo(*r, "uid") : std::string();
  }
};

// The same, with the service's state on its SQLite file, for the tests that restart it.
struct DueAccountSulFile : DueAccount {
  DueAccountSulFile() : DueAccount(true) {}
};

}  // namespace qv::e2e
