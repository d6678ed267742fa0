/*
 * Checks the questions the client asks of a message body: what kind it is, whether a sticker or a
 * link preview may be kept, and which body a stored message is sent again with. Small builders
 * make plain bodies and wrap them as forwarded or sync, since much of what is tested is whether an
 * answer looks through the wrapper. The functions under test are called directly, with no engine
 * or store.
 */
#include "qv/client/messaggi/corpi.hpp"

#include <gtest/gtest.h>

#include "qv/client/messaggi/righe.hpp"

namespace qv::client {
namespace {

using B = protocol::MessageBody;

B text(std::string t) { return B{B::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt}}; }
B sync_of(B inner) { return B{B::Sync{"to", "nome", "uid", std::move(inner), std::nullopt, std::nullopt}}; }
B forwarded(B inner) { return B{B::Inoltrato{std::move(inner)}}; }
B call(protocol::SegnaleChiamata passo) { return B{B::Chiamata{"c1", passo, ""}}; }

// The two wrappers act differently. Forwarding makes even a receipt wake the recipient, while sync
// leaves a receipt silent. A call proposal inside sync still wakes but loses its urgency, so
// waking and urgency can't be derived from one another.
TEST(CorpiDellInvio, KindsAreJudgedThroughTheirWrappers) {
  const struct {
    const char* name;
    B body;
    bool content, typing, wakes, urgent;
  } cases[] = {
      {"text", text("a"), true, false, true, false},
      {"forwarded text", forwarded(text("a")), true, false, true, false},
      {"receipt in sync", sync_of(B{B::Receipt{{"x"}}}), false, false, false, false},
      {"forwarded receipt wakes", forwarded(B{B::Receipt{{"x"}}}), false, false, true, false},
      {"typing in sync", sync_of(B{B::Typing{true}}), false, true, false, false},
      {"call proposal", call(protocol::SegnaleChiamata::Proposta), false, false, true, true},
      {"call answer", call(protocol::SegnaleChiamata::Risposta), false, false, false, false},
      {"proposal in sync is not urgent", sync_of(call(protocol::SegnaleChiamata::Proposta)), false, false, true, false},
      {"reaction", B{B::Reaction{}}, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_content_kind(c.body), c.content);
    EXPECT_EQ(is_typing(c.body), c.typing);
    EXPECT_EQ(wakes_recipient(c.body), c.wakes);
    EXPECT_EQ(is_urgent(c.body), c.urgent);
  }
}

protocol::AttachmentRef image(std::string mime, std::uint64_t size) {
  protocol::AttachmentRef a;
  a.id = "img";
  a.mime = std::move(mime);
  a.size = size;
  return a;
}

B with_preview(std::string t, protocol::AnteprimaLink preview) {
  B::Text body{std::move(t), std::nullopt, std::move(preview), {}, std::nullopt};
  return B{std::move(body)};
}

TEST(CorpiDellInvio, AStickerIsKeptOnlyAsAnImageOfItsFourTypes) {
  auto sticker = [](std::string mime) { return B{B::Sticker{image(std::move(mime), 10), std::nullopt}}; };
  protocol::AttachmentRef voce = image("image/png", 10);
  // The type stays image/png, which would pass on its own, so the refusal of this row can come
  // only from the voice data.
  voce.voice = protocol::VoceGrezza{};
  const struct {
    const char* name;
    B body;
    bool refused;
  } cases[] = {
      {"png", sticker("image/png"), false},
      {"jpeg", sticker("image/jpeg"), false},
      {"gif", sticker("image/gif"), false},
      {"webp, in another case and spaced", sticker(" Image/WEBP "), false},
      {"svg", sticker("image/svg+xml"), true},
      {"a page", sticker("text/html"), true},
      {"no type", sticker(""), true},
      {"a voice note", B{B::Sticker{voce, std::nullopt}}, true},
      {"forwarded page", forwarded(sticker("text/html")), true},
      {"page in sync", sync_of(sticker("text/html")), true},
      {"an attachment of any type", B{B::Attachment{"", image("text/html", 10), std::nullopt}}, false},
  };
  // The last row shows the limit of the check: it judges stickers alone, and an ordinary
  // attachment may be text/html. Wrapped stickers are judged by what is inside them.
  for (const auto& c : cases) EXPECT_EQ(is_sticker_of_another_type(c.body), c.refused) << c.name;
}

TEST(CorpiDellInvio, ALinkPreviewIsKeptOnlyForAUrlOfTheText) {
  const std::string url = "https://esempio.it/pagina";
  const auto preview = [&](std::string u, std::string title, std::optional<protocol::AttachmentRef> img) {
    return protocol::AnteprimaLink{std::move(u), std::move(title), "descrizione", std::move(img)};
  };
  EXPECT_FALSE(body_link_preview(with_preview("guarda questo", preview(url, "Titolo", std::nullopt))));
  // The url is a substring of this text, but the link written there ends in x and is a different
  // one, so a plain search for the url would wrongly keep the preview.
  EXPECT_FALSE(body_link_preview(with_preview("guarda " + url + "x", preview(url, "Titolo", std::nullopt))));
  EXPECT_FALSE(body_link_preview(with_preview("guarda " + url, preview(url, "", std::nullopt))));
  // A title of 250 characters is cut to 200 plus an ellipsis. The image passes at 500,000 bytes
  // with its type in capitals; at 600,000, below, the image alone is dropped and the preview
  // stays.
  auto kept = body_link_preview(with_preview("guarda " + url + " ora", preview(url, std::string(250, 't'), image("IMAGE/PNG", 500'000))));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->titolo, std::string(200, 't') + "\u2026");
  EXPECT_TRUE(kept->immagine);
  auto without_image = body_link_preview(with_preview(url, preview(url, "T", image("image/png", 600'000))));
  ASSERT_TRUE(without_image);
  EXPECT_FALSE(without_image->immagine);
  EXPECT_TRUE(body_link_preview(forwarded(with_preview(url, preview(url, "T", std::nullopt)))));
  // A forwarded body is looked through for its preview, a sync body is not: the caller has to
  // unwrap sync first.
  EXPECT_FALSE(body_link_preview(sync_of(with_preview(url, preview(url, "T", std::nullopt)))));
}

// Each step adds a field and clears none, so the checks fix a precedence: an attachment wins over
// text, a preview over the attachment, and speciale over all of them. The forwarded flag then
// wraps whatever was chosen.
TEST(CorpiDellInvio, AStoredMessageIsSentAgainAsWritten) {
  protocol::SealedMessage m;
  m.body = "ciao";
  m.reply_to = "r1";
  EXPECT_EQ(body_for_resend(m), (B{B::Text{"ciao", std::string("r1"), std::nullopt, {}, std::nullopt}}));
  m.attachment = image("image/png", 10);
  EXPECT_TRUE(std::holds_alternative<B::Attachment>(body_for_resend(m).value));
  m.anteprima = protocol::AnteprimaLink{"u", "t", "d", image("image/png", 10)};
  EXPECT_TRUE(std::holds_alternative<B::Text>(body_for_resend(m).value));
  m.speciale = B{B::Sticker{}};
  m.forwarded = true;
  EXPECT_EQ(body_for_resend(m), forwarded(B{B::Sticker{}}));
}

}  // namespace
}  // namespace qv::client
