// A stored message as a history page shows it.

#include <gtest/gtest.h>

#include <vector>

#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/varco/messaggi.hpp"

namespace qv::varco {
namespace {

using protocol::MessageBody;

// Stored private messages, sealed group messages and system rows are turned into views, and the
// tests check which optional parts appear and how their texts are cleaned and cut. Most cases
// start from one plain message, set a single part on it and build the view again, so a difference
// comes from that part. Names, preview texts and link domains each follow their own limits.
// clean_one_line and link_domain are also tested directly, at inputs that are awkward to reach
// through a message.
protocol::AttachmentRef allegato(std::string id) {
  protocol::AttachmentRef a;
  a.id = std::move(id);
  a.filename = "foto.jpg";
  a.mime = "image/jpeg";
  a.size = 10;
  return a;
}

// A plain text message with no special part set. Its negative id must reach the view unchanged.
store::StoredMessage testo() {
  store::StoredMessage r;
  r.id = -3;
  r.at_ms = 5;
  r.state = "in_coda";
  r.message.peer = "realm:PUBLIC/aci:x";
  r.message.uid = "u";
  r.message.body = "ciao";
  return r;
}

TEST(MessageView, ATextMessageHasNothingElse) {
  const auto v = message_view(testo());
  EXPECT_EQ(v.id, -3);
  EXPECT_EQ(v.group_id, std::nullopt);
  EXPECT_EQ(v.allegato, std::nullopt);
  EXPECT_EQ(v.speciale, std::nullopt);
  EXPECT_EQ(v.sistema, std::nullopt);
  EXPECT_EQ(v.sondaggio, std::nullopt);
  EXPECT_EQ(v.anteprima, std::nullopt);
  EXPECT_EQ(v.state, "in_coda");
}

TEST(MessageView, SpecialBodiesLookedThrough) {
  auto r = testo();
  // The label carries a space and a zero-width space to show that it is cleaned, and the negative
  // longitude shows that the sign survives.
  MessageBody posizione{MessageBody::Posizione{45'000'000, -7'000'000, std::nullopt, " Casa\u200b"}};
  // The location is wrapped in a forward, and the view reports the inner body: its kind is
  // posizione.
  r.message.speciale = MessageBody{MessageBody::Inoltrato{posizione}};
  auto v = message_view(r);
  EXPECT_EQ(v.speciale, "posizione");
  EXPECT_EQ(v.speciale_testo, "Casa");
  EXPECT_EQ(v.speciale_lat_e6, 45'000'000);
  EXPECT_EQ(v.speciale_lon_e6, -7'000'000);
  r.message.speciale = MessageBody{MessageBody::Reaction{"t", "x"}};
  v = message_view(r);
  EXPECT_EQ(v.speciale, "reaction");
  // A reaction carries the text "x", yet the view gives it no speciale_testo.
  EXPECT_EQ(v.speciale_testo, std::nullopt);
  r.message.speciale = MessageBody{MessageBody::Sticker{allegato("s"), std::nullopt}};
  EXPECT_EQ(message_view(r).speciale, "sticker");
  r.message.speciale = MessageBody{MessageBody::Contatto{"qv1:a#b", "Bea"}};
  // For a contact the text is its name, not the qv1 string beside it.
  EXPECT_EQ(message_view(r).speciale_testo, "Bea");
}

TEST(MessageView, AGroupsNoticesShowWhoAndTheNewName) {
  using Tipo = protocol::AvvisoDiGruppo::Tipo;
  // Pairs a notice with the whole view expected from it; empty braces stand for members that must
  // stay unset.
  struct CasoDellAvviso {
    protocol::AvvisoDiGruppo avviso;
    SistemaView attesa;
  };
  const CasoDellAvviso casi[] = {
      {{Tipo::Uscita, "bruno", std::nullopt}, {"membro_uscito", "bruno", {}, {}, {}, {}}},
      {{Tipo::Rifiuto, "carla", std::nullopt}, {"aggiunta_rifiutata", "carla", {}, {}, {}, {}}},
      {{Tipo::Rinomina, "ada", " Gita\u200b"}, {"gruppo_rinominato", "ada", "Gita", {}, {}, {}}},
      // A new name longer than its display form is shown cut and marked; one that fills it is whole.
      {{Tipo::Rinomina, "ada", "La gita del sabato mattina al lago di Como"},
       {"gruppo_rinominato", "ada", "La gita del sabato mattina al lago di Co\u2026", {}, {}, {}}},
      {{Tipo::Rinomina, "ada", "La gita del sabato mattina al lago di Co"},
       {"gruppo_rinominato", "ada", "La gita del sabato mattina al lago di Co", {}, {}, {}}},
  };
  // The row is the same for each case, so what differs between the views comes from the sealed
  // message.
  store::GroupMessageRow r;
  r.id = 4;
  r.group_id = "ab";
  for (const auto& c : casi) {
    protocol::SealedGroupMessage m;
    m.sender = c.avviso.chi;
    m.avviso = c.avviso;
    // Equality covers the whole SistemaView, so a member filled by mistake fails as well as a
    // wrong one.
    EXPECT_EQ(group_message_view(r, m).sistema, c.attesa);
  }
  // A message of the group is no notice.
  protocol::SealedGroupMessage m;
  m.sender = "ada";
  m.body = "ciao";
  EXPECT_EQ(group_message_view(r, m).sistema, std::nullopt);
}

// The rename row keeps each name as it was read, a cut one marked: the view keeps the mark.
TEST(SystemRowView, ARenameShowsEachNameAsItWasRead) {
  using Nome = protocol::RigaDiSistema::NomeCambiato;
  // Forty characters fill the display form exactly. With the mark already behind them they are
  // kept as they are, with no second cut or mark, while 45 plain letters are cut to 40 and marked.
  const std::string quaranta(40, 'b');
  struct Caso {
    Nome riga;
    std::optional<std::string> da;
    std::optional<std::string> a;
  };
  const std::vector<Caso> casi = {
      {{"Anna", "Bea"}, "Anna", "Bea"},
      {{"Anna", quaranta + "…"}, "Anna", quaranta + "…"},
      {{quaranta + "…", "Anna"}, quaranta + "…", "Anna"},
      {{"Anna", quaranta}, "Anna", quaranta},
      {{"Anna", " Bea\u200b "}, "Anna", "Bea"},
      {{"Anna", std::string(45, 'b')}, "Anna", quaranta + "…"},
      {{"Anna", std::nullopt}, "Anna", std::nullopt},
  };
  for (const auto& c : casi) {
    const auto v = system_row_view(protocol::RigaDiSistema{c.riga});
    EXPECT_EQ(v, (SistemaView{"nome_cambiato", c.da, c.a, {}, {}, {}})) << c.riga.a.value_or("<none>");
  }
}

TEST(MessageView, AttachmentsAndTheirProtection) {
  auto r = testo();
  r.message.attachment = allegato("a");
  // On a received message the protection shows as solo_da_guardare. The same attachment on an
  // outgoing one, further down, does not carry it.
  r.message.attachment->protetto = true;
  r.message.attachment->voice = protocol::VoceGrezza{1500, {1, 2}};
  auto v = message_view(r);
  ASSERT_TRUE(v.allegato);
  EXPECT_TRUE(v.allegato->solo_da_guardare);
  EXPECT_EQ(v.allegato->durata_ms, 1500u);
  EXPECT_EQ(v.allegato->onda, (std::vector<std::uint8_t>{1, 2}));
  // The attachment has an id, but that id is not handed out as media_id.
  EXPECT_EQ(v.allegato->media_id, std::nullopt);
  r.outgoing = true;
  EXPECT_FALSE(message_view(r).allegato->solo_da_guardare);

  // The preview's own picture is shown with the preview, not as an attachment.
  r.message.anteprima = protocol::AnteprimaLink{"https://a.example/x", "Titolo", "", allegato("a")};
  // The attachment set earlier is still on the message and has the same id as the preview's
  // picture; the view must not show it a second time.
  v = message_view(r);
  EXPECT_EQ(v.allegato, std::nullopt);
  ASSERT_TRUE(v.anteprima);
  EXPECT_EQ(v.anteprima->dominio, "a.example");
}

TEST(MessageView, PreviewsCleanedCutAndLeftOut) {
  auto r = testo();
  // The limits are 120 characters for the title and 300 for the description, each followed by the
  // mark when text was cut. The host loses both leading www labels, whatever their case, and is
  // written in lower case.
  r.message.anteprima = protocol::AnteprimaLink{"https://WWW.www.Esempio.IT/p", std::string(200, 't'), std::string(400, 'd'), std::nullopt};
  auto v = message_view(r);
  ASSERT_TRUE(v.anteprima);
  // GCC 12 at -O2 falsely reports the join of a long temporary string and a text out of bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  EXPECT_EQ(v.anteprima->titolo, std::string(120, 't') + "\u2026");
  EXPECT_EQ(v.anteprima->descrizione, std::string(300, 'd') + "\u2026");
#pragma GCC diagnostic pop
  EXPECT_EQ(v.anteprima->dominio, "esempio.it");
  // A title that cleans to nothing takes the whole preview with it, even though the description
  // still has text.
  r.message.anteprima->titolo = "\u200b \n";
  EXPECT_EQ(message_view(r).anteprima, std::nullopt);
  // The title is restored first, so that the deleted flag alone explains why the preview is gone.
  r.message.anteprima->titolo = "T";
  r.message.deleted = true;
  EXPECT_EQ(message_view(r).anteprima, std::nullopt);
}

TEST(LinkDomain, SchemesHostsAndAddresses) {
  // Only http and https links give a domain. An IPv4 host is kept as written, but one that appears
  // only after www is stripped gives an empty text. The label 0x1g is no hexadecimal number, so
  // that host counts as a name. Letters outside ASCII come out in their xn-- form.
  for (const auto& [link, atteso] : std::vector<std::pair<std::string, std::string>>{
           {"https://WWW.WWW.Esempio.com/x", "esempio.com"},
           {"http://a_b.example", "a_b.example"},
           {"ftp://esempio.com/x", ""},
           {"https://192.168.1.20/x", "192.168.1.20"},
           {"https://www.1.2.3.4/", ""},
           {"https://esempio.0x1g/", "esempio.0x1g"},
           {"mailto:a@b.c", ""},
           {"https://b\u00fccher.example/", "xn--bcher-kva.example"}}) {
    EXPECT_EQ(link_domain(link), atteso) << link;
  }
}

TEST(CleanOneLine, OneLineOfAtMostNCharacters) {
  // Line breaks, tabs and the invisible U+200E vanish into single spaces, and the ends are
  // trimmed.
  EXPECT_EQ(clean_one_line("  a\n\tb  \u200e c  ", 10), "a b c");
  EXPECT_EQ(clean_one_line("abcdef", 3), "abc\u2026");
  EXPECT_EQ(clean_one_line("abc", 3), "abc");
  // One letter with five combining accents is six code points. The fifth accent is dropped and no
  // mark appears, unlike the plain cut of "abcdef" above.
  EXPECT_EQ(clean_one_line("e\u0301\u0301\u0301\u0301\u0301", 5), "e\u0301\u0301\u0301\u0301");
  EXPECT_EQ(clean_one_line("\u200b", 5), "");
}

}  // namespace
}  // namespace qv::varco
