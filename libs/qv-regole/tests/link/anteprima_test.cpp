/*
 * Checks the two sources of a link preview. For a fetched page, read_page_head pulls out title,
 * description and picture slots, and image_candidates turns those slots into absolute addresses in
 * the order to try them. For a preview that comes along with a text, check_received_preview cleans
 * the words and accepts it only if its address really stands in that text. Both sides rely on the
 * same cleaning and cutting of text.
 */
#include "qv/regole/link/anteprima.hpp"

#include <gtest/gtest.h>

namespace qv::regole {
namespace {

// The og: title wins over the title element, but an empty one gives way to it. One made of spaces
// is not empty: it wins and is then cleaned down to nothing. Reading stops at "</head>", so tags
// after it count for nothing, and a title that is never closed is ignored.
TEST(ReadPageHead, TitlesDescriptionsAndSlots) {
  struct Case {
    std::string page;
    PageHead head;
  };
  using V = std::vector<std::string>;
  // A tag ends at the first ">", even inside quotes, so "/a>b" leaves an open quote and no value.
  // The first og:image holds its slot even when empty, which is why "/late.png" is not taken; the
  // two twitter slots then decode to the same "/a&b" and are listed once. "&amp;" is decoded
  // before "&quot;", so "&amp;quot;" ends as a quote mark, while numeric entities stay as written.
  const std::vector<Case> cases = {
      {"<html><head><META PROPERTY=\"OG:TITLE\" content=\"Il Titolo\"><title>altro</title></head>",
       {"Il Titolo", "", V{}}},
      {"<head></head><meta property=og:title content=tardi><title>Casa</title>", {"", "", V{}}},
      {"<title>Home</title><meta property=\"og:title\" content=\"\">", {"Home", "", V{}}},
      {"<meta property=\"og:title\" content=\"   \"><title>Home</title>", {"", "", V{}}},
      {"<title>  due\n\tparole </title><meta name=description content=\"A\"><meta property=og:description content=B>",
       {"due parole", "A", V{}}},
      {"<meta name=description content=\"\"><meta property=og:description content=B><title>t</title>", {"t", "B", V{}}},
      {"<meta property=og:image name=og:title content=/a.png><title>t</title>", {"t", "", V{"/a.png"}}},
      {"<meta data-content=x property=og:image content='/b.png'><title>t</title>", {"t", "", V{"/b.png"}}},
      {"<meta property=og:image content='/never><title>t</title>", {"t", "", V{}}},
      {"<meta property=og:image content=\"/a>b\"><title>t</title>", {"t", "", V{}}},
      {"<link rel=\"shortcut image_src\" href=/l.png><link rel=image_src-large href=/x><title>t</title>",
       {"t", "", V{"/l.png"}}},
      {"<meta property=og:image content=\"\"><meta property=og:image content=/late.png>"
       "<meta name=twitter:image content=\" /a&amp;b \"><meta name=twitter:image:src content=/a&b><title>t</title>",
       {"t", "", V{"/a&b"}}},
      {"<title>&amp;quot;parola&amp;quot; &#x27;x&#x27; &eacute; &lt;b&gt;</title>", {"\"parola\" &#x27;x&#x27; &eacute; <b>", "", V{}}},
      {"<title> &nbsp; &nbsp;</title>", {"", "", V{}}},
      {"<title>senza fine", {"", "", V{}}},
      {"<meta property=og:image content=" + std::string(2001, 'a') + "><title>t</title>", {"t", "", V{}}},
  };
  // Whole heads are compared, so a row about one field also proves that the others stayed as they
  // should.
  for (const auto& c : cases) EXPECT_EQ(read_page_head(c.page), c.head) << c.page;
}

TEST(ReadPageHead, CuttingAndAttributes) {
  // Each letter takes two bytes in UTF-8, so this is 200 characters in 400 bytes: a limit counted
  // in bytes would cut it in half.
  std::string chars200;
  for (int i = 0; i < 200; ++i) chars200 += "è";
  EXPECT_EQ(clean_preview_text(chars200, 200), chars200);
  // The ellipsis comes on top of the limit, so a cut text is 201 characters long.
  EXPECT_EQ(clean_preview_text(chars200 + "x", 200), chars200 + "\u2026");
  EXPECT_EQ(clean_preview_text("\u00a0a\u3000\u2028b  ", 400), "a b");
  // A vertical tab may stand between the name and "=", but it does not separate the tag name from
  // an attribute, as the next check shows.
  EXPECT_EQ(tag_attribute("<meta content\v=x", "content"), std::optional<std::string>("x"));
  EXPECT_EQ(tag_attribute("<meta\vcontent=x", "content"), std::nullopt);
  // A quoted empty value is present and empty, while "content=" with nothing after it counts as
  // absent. Title fallback depends on telling "empty" from "has text".
  EXPECT_EQ(tag_attribute("<meta content = \"\"", "content"), std::optional<std::string>(""));
  EXPECT_EQ(tag_attribute("<meta content=", "content"), std::nullopt);
  EXPECT_EQ(tag_attribute("<meta contentx=1 content=2", "content"), std::optional<std::string>("2"));
}

TEST(PreviewPictures, TypesAndCandidates) {
  for (std::string_view t : {"image/png", "image/png; charset=x", "image/jpeg", "image/x", "image/"})
    EXPECT_TRUE(is_preview_image_type(t)) << t;
  // The comparison is case-sensitive here, so a caller has to lower the type first. Parameters
  // after ";" do not matter, and a bare "image/" passes in the list above.
  for (std::string_view t : {"image", "image/svg+xml", "image/avif", "image/heic", "image/heif", "image/tiff", "image/jxl", "Image/PNG", "text/html", ""})
    EXPECT_FALSE(is_preview_image_type(t)) << t;

  const std::string base = "https://altro.example/articoli/uno?x";
  EXPECT_EQ(resolve_against_page(base, "/img/p.png"), "https://altro.example/img/p.png");
  EXPECT_EQ(resolve_against_page(base, "p.png"), "https://altro.example/articoli/p.png");
  EXPECT_EQ(resolve_against_page(base, "//cdn.example/p"), "https://cdn.example/p");
  EXPECT_EQ(resolve_against_page(base, "?q"), "https://altro.example/articoli/uno?q");
  // The scheme differs from the base's, so the reference is absolute and "x.png" becomes its host.
  // In the next check the schemes match, and the same reference is read as a relative path.
  EXPECT_EQ(resolve_against_page(base, "HTTP:x.png"), "http://x.png/");
  EXPECT_EQ(resolve_against_page("http://altro.example/a/", "HTTP:x.png"), "http://altro.example/a/x.png");
  // A reference that cannot be parsed comes back as written; a base that cannot be parsed gives
  // nullopt.
  EXPECT_EQ(resolve_against_page(base, "http://a b"), "http://a b");
  EXPECT_EQ(resolve_against_page("non un url", "p.png"), std::nullopt);

  const std::vector<std::string> slots = {"http://a.example/1.png", "/2.png", "data:image/png;base64,AA",
                                          "javascript:alert(1)", "https://b.example/3.png", "/2.png", "http://[::1"};
  // Addresses under https come first and http ones after, each group in page order. Other schemes,
  // the repeated "/2.png" and the unclosed IPv6 host are dropped.
  const std::vector<std::string> expected = {"https://altro.example/2.png", "https://b.example/3.png",
                                             "http://a.example/1.png"};
  EXPECT_EQ(image_candidates(base, slots), expected);
}

TEST(CarriedPreviews, AddressInTextAndCleaning) {
  const std::string url = "https://example.org/a";
  // The address must fill a whole word of the text. Closing punctuation after it is trimmed, and a
  // double quote may stand before it, but "(" or a letter in front, or a further "/" behind, makes
  // it a different word.
  const std::vector<std::pair<std::string, bool>> texts = {
      {"vedi " + url, true}, {"(" + url + ").", false}, {url + ").", true}, {"\u00ab" + url + "\u00bb", false},
      {url + "\u00bb,", true}, {url + "\u00a0dopo", true}, {"x" + url, false}, {url + "/", false},
      {"HTTPS://example.org/a", false}, {"", false}, {"\"" + url + "\"", true},
  };
  for (const auto& [text, in] : texts) EXPECT_EQ(url_is_in_text(url, text), in) << text;
  // An upper-case scheme is refused even when both sides are identical.
  EXPECT_FALSE(url_is_in_text("HTTPS://example.org/a", "HTTPS://example.org/a"));
  EXPECT_TRUE(url_is_in_text("http://", "ecco http://"));
  EXPECT_FALSE(url_is_in_text("ftp://a.it", "ftp://a.it"));

  using P = CarriedPreview::Picture;
  // The description is untidy on purpose, so each accepted preview also has to show that it was
  // cleaned.
  auto carried = [&](std::string titolo, std::optional<P> picture) {
    return CarriedPreview{url, std::move(titolo), "  una\n descrizione ", std::move(picture)};
  };
  const std::string text = "guarda " + url;
  EXPECT_EQ(check_received_preview(carried(" Titolo\tlungo ", P{"IMAGE/jpeg", 524288}), text),
            (CarriedPreview{url, "Titolo lungo", "una descrizione", P{"IMAGE/jpeg", 524288}}));
  // One above the 524288 accepted just before. A bad picture costs only the picture, while a blank
  // title, an address missing from the text or a wrong scheme rejects the whole preview.
  EXPECT_EQ(check_received_preview(carried("T", P{"image/jpeg", 524289}), text)->immagine, std::nullopt);
  EXPECT_EQ(check_received_preview(carried("T", P{"application/octet-stream", 10}), text)->immagine, std::nullopt);
  EXPECT_EQ(check_received_preview(carried(" \u00a0 ", std::nullopt), text), std::nullopt);
  EXPECT_EQ(check_received_preview(carried("T", std::nullopt), "guarda questo"), std::nullopt);
  EXPECT_EQ(check_received_preview(CarriedPreview{"javascript:x", "T", "", std::nullopt}, "javascript:x"), std::nullopt);
  // 8 characters of scheme and 1993 letters make 2001, which is too long even though the text
  // holds exactly the same address.
  EXPECT_EQ(check_received_preview(CarriedPreview{"https://" + std::string(1993, 'a'), "T", "", std::nullopt},
                                   "https://" + std::string(1993, 'a')),
            std::nullopt);
  std::string title(201, 't');
  EXPECT_EQ(check_received_preview(carried(title, std::nullopt), text)->titolo, std::string(200, 't') + "\u2026");
}

}  // namespace
}  // namespace qv::regole
