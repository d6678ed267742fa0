/*
 * Takes two accounts' clients through a conversation and checks both what they print and what they
 * store. A command goes in through fai, evento finds the line another client printed for it, and
 * storia reads the stored row back. The uid taken from one event names the message in later
 * commands, so the steps of the first test depend on their order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(DueAccount, AConversationWithEveryKindOfChange) {
  a1.fai("scrivi bruno ciao Bruno");
  const auto arrivato = b1.evento("ricevuto", {"corpo=ciao Bruno"});
  ASSERT_TRUE(arrivato);
  EXPECT_EQ(campo(*arrivato, "peer"), anna);
  const std::string uid_anna = campo(*arrivato, "uid");
  // Both sides must hold the message under one uid, since Bruno's reply and Anna's edit each name
  // it by that value.
  EXPECT_EQ(mio_uid(a1, bruno, "ciao Bruno"), uid_anna);

  b1.fai("rispondi anna " + uid_anna + " tutto bene");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=tutto bene"}));
  const auto risposta = riga_con(a1.fai("storia " + bruno), "tutto bene");
  ASSERT_TRUE(risposta);
  EXPECT_EQ(campo(*risposta, "risposta"), uid_anna);
  const std::string uid_risposta = campo(*risposta, "uid");

  a1.fai("modifica bruno " + uid_anna + " ciao Bruno!");
  ASSERT_TRUE(b1.evento("modificato", {"uid=" + uid_anna, "corpo=ciao Bruno!"}));
  const auto modificato = riga_con(b1.fai("storia " + anna), "ciao Bruno!");
  ASSERT_TRUE(modificato);
  EXPECT_EQ(campo(*modificato, "modificato"), "1");

  a1.fai("reagisci bruno " + uid_risposta + " 👍");
  ASSERT_TRUE(b1.evento("reazione", {"uid=" + uid_risposta, "emoji=👍"}));

  a1.fai("letto bruno " + uid_risposta);
  ASSERT_TRUE(b1.evento("letti", {uid_risposta}));

  b1.fai("cancella " + anna + " " + uid_risposta);
  ASSERT_TRUE(a1.evento("cancellato", {"uid=" + uid_risposta}));
  const std::string storia = a1.fai("storia " + bruno);
  EXPECT_FALSE(riga_con(storia, "tutto bene")) << storia;

  a1.fai("timer bruno 3600");
  ASSERT_TRUE(b1.evento("timer", {"peer=" + anna, "secondi=3600"}));
  // Sent only once Bruno's client has reported the timer. The check below reads the row's expiry
  // flag and does not wait out the 3600 seconds.
  a1.fai("scrivi bruno questo sparisce");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=questo sparisce"}));
  const auto a_tempo = riga_con(b1.fai("storia " + anna), "questo sparisce");
  ASSERT_TRUE(a_tempo);
  EXPECT_EQ(campo(*a_tempo, "scade"), "1");
}

TEST_F(DueAccount, ALargeAttachmentIsSentAndSavedWhole) {
  const fs::path originale = cartella.path / "grande.bin";
  std::vector<char> dati(20 * 1024 * 1024);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 caso(7);
  for (auto& c : dati) c = static_cast<char>(caso());
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the client is told to attach it.
  std::ofstream(originale, std::ios::binary).write(dati.data(), static_cast<std::streamsize>(dati.size()));

  a1.fai("allega bruno " + originale.string() + " il file");
  const auto arrivato = b1.evento("ricevuto", {"corpo=il file"});
  ASSERT_TRUE(arrivato);
  const fs::path salvato = cartella.path / "salvato.bin";
  // The answer is the byte count as text, here 20971520.
  EXPECT_EQ(b1.fai("salva " + anna + " " + campo(*arrivato, "uid") + " " + salvato.string()),
            std::to_string(dati.size()));
  std::ifstream letto(salvato, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<char> copia((std::istreambuf_iterator<char>(letto)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(copia == dati);
}

// The two clients of the account start sessions with each other at the same moment: whichever
// is kept, the copy shows.
TEST_F(DueAccount, ASecondClientOfTheAccountGetsCopiesOfWhatTheFirstSent) {
  Guidato a2{servizio, cartella.path / "a2"};
  a2.collega(servizio, "anna");
  // The first client keeps its own device list for a minute; opened again, it reads the new one.
  a1.chiudi();
  a1.riapri();
  a1.avvia();
  a1.fai("scrivi bruno detto da a1");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=detto da a1"}));
  const auto copia = a2.evento("sincronizzato", {"corpo=detto da a1"});
  ASSERT_TRUE(copia);
  // The copy names Bruno, the recipient, as its peer, so it belongs to the same conversation as on
  // the sending client.
  EXPECT_EQ(campo(*copia, "peer"), bruno);
  const auto riga = riga_con(a2.fai("storia " + bruno), "detto da a1");
  ASSERT_TRUE(riga);
  EXPECT_EQ(campo(*riga, "uscente"), "1");
}

}  // namespace
}  // namespace qv::e2e
