/*
 * Checks which rows edit_message accepts, what it does to a link preview and its attachment, and
 * whether the peer hears of it. Each row is stored directly in the state its case needs, edited
 * through corri and read back with letto. A refusal leaves the row untouched and the outbox empty.
 * An accepted edit rewrites the stored text, and goes out as an Edit body of its own when the
 * message had already left.
 */
#include "invio/operazioni.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_operazioni.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(Operazioni, AnEditIsRefusedForWhatIsNotOursToChange) {
  auto& p = pari("bea", 1);
  auto con_allegato = testo("foto");
  con_allegato.attachment = store::test::allegato(std::string(32, 'a'));
  // The first case pairs blanks with an unknown contact: getting messaggio_vuoto and not
  // contatto_sconosciuto proves that the text is checked before the contact. Its no-break space
  // counts as blank too.
  const struct {
    const char* name;
    std::function<protocol::SealedMessage()> messaggio;
    bool outgoing;
    std::string username;
    std::string nuovo;
    Codice codice;
  } cases[] = {
      {"only blanks, before any lookup", [&] { return testo("ciao"); }, true, "nessuno", " \t\u00a0", Codice::messaggio_vuoto},
      {"a photo edited to blanks", [&] { return con_allegato; }, true, "bea", "  ", Codice::messaggio_vuoto},
      {"no such contact", [&] { return testo("ciao"); }, true, "nessuno", "nuovo", Codice::contatto_sconosciuto},
      {"the peer's message", [&] { return testo("ciao"); }, false, "bea", "nuovo", Codice::backup},
      {"deleted",
       [&] {
         auto m = testo("");
         m.deleted = true;
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"view once",
       [&] {
         // Changes a copy, so con_allegato stays an ordinary photo for the other cases that use
         // it.
         auto m = con_allegato;
         m.a_vista = store::test::a_vista(1, 1, true);
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"timed",
       [&] {
         auto m = con_allegato;
         m.a_tempo = protocol::ATempo{};
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
      {"a call row",
       [&] {
         auto m = testo("chiamata");
         m.speciale = store::test::fine_chiamata("c1");
         return m;
       },
       true, "bea", "nuovo", Codice::backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prima = c.messaggio();
    const auto id = riga(p, prima, "inviato", c.outgoing);
    // The stored row is the reference, not prima, because riga fills in the peer and a missing
    // uid.
    const auto salvato = letto(id);
    auto esito = corri(edit_message(engine(), c.username, salvato.uid, c.nuovo));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), c.codice) << error_text(esito.error());
    // Five cases share this code, so the text is compared as well to pin down the reason.
    if (c.codice == Codice::backup) {
      EXPECT_EQ(esito.error().campi(), std::vector<Campo>{std::string(kNonNostro)});
    }
    // The whole record is compared, so a stray edited flag or a lost attachment fails as surely as
    // a changed body.
    EXPECT_EQ(letto(id), salvato);
  }
  auto altro = corri(edit_message(engine(), "bea", "uid-che-non-esiste", "nuovo"));
  ASSERT_FALSE(altro);
  EXPECT_EQ(altro.error().codice(), Codice::backup);
  EXPECT_EQ(in_uscita(), 0);
}

TEST_F(Operazioni, AnEditKeepsThePreviewOnlyWhileItsAddressStandsInTheText) {
  auto& p = pari("bea", 1);
  const std::string url = "https://esempio.it/pagina";
  const auto immagine = store::test::allegato(std::string(32, 'b'));
  const auto altro = store::test::allegato(std::string(32, 'c'));
  // The attachment goes only if it is the preview's own image: with the text "guarda qui",
  // immagine is dropped and altro is kept. In the last case an "x" is glued to the front of the
  // address, so the text still contains it, yet the preview must go; a plain substring search
  // would not do.
  const struct {
    const char* name;
    std::optional<protocol::AttachmentRef> allegato;
    std::string nuovo;
    bool anteprima_resta;
    bool allegato_resta;
  } cases[] = {
      {"the address stays", immagine, "guarda " + url + " ora ", true, true},
      {"the address goes with its image", immagine, "guarda qui", false, false},
      {"the address goes, another attachment stays", altro, "guarda qui", false, true},
      {"the address only inside a word", immagine, "guarda x" + url, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = testo("guarda " + url);
    m.anteprima = protocol::AnteprimaLink{url, "Titolo", "", immagine};
    m.attachment = c.allegato;
    // Still queued with no copy out: the new text leaves with the row, no edit is sent.
    const auto id = riga(p, m, store::kInCoda);
    ASSERT_TRUE(corri(edit_message(engine(), "bea", letto(id).uid, c.nuovo)));
    const auto dopo = letto(id);
    // The text is stored exactly as given, including the trailing space of the first case.
    EXPECT_EQ(dopo.body, c.nuovo);
    EXPECT_TRUE(dopo.edited);
    EXPECT_EQ(dopo.anteprima.has_value(), c.anteprima_resta);
    EXPECT_EQ(dopo.attachment.has_value(), c.allegato_resta);
  }
  EXPECT_EQ(in_uscita(), 0);
}

TEST_F(Operazioni, AnEditOfAMessageThatLeftIsToldToThePeer) {
  auto& p = pari("bea", 1);
  connetti();
  const auto id = riga(p, testo("prima"), store::kInviato);
  ASSERT_TRUE(corri(edit_message(engine(), "bea", uid_di(id), "dopo")));
  EXPECT_TRUE(arriva(p, B::Edit{uid_di(id), "dopo"}));
  EXPECT_EQ(letto(id).body, "dopo");
}

}  // namespace
}  // namespace qv::client::test
