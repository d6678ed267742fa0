/*
 * Sends requests to media_scheme_request and checks status, headers and body. registra stores an
 * item in the register and its bytes in contenuti under the same number; chiedi then asks for the
 * handle as a path. accesso plays the part of decryption and counts its calls, so decifrati shows
 * when content came from memory instead. Time is read through a callback on adesso, which a test
 * can move.
 */
#include "media/schema_media.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qv::desktop::test {
namespace {

constexpr std::uint64_t kOra = 5'000;

using Intestazioni = std::vector<std::pair<std::string, std::string>>;

// Needs at least 12 bytes. The explicit length keeps the leading zeros of the ftyp box, which is
// what marks the content as MP4.
Bytes mp4_of(std::size_t n) {
  Bytes b(n, 0x55);
  const std::string_view testa("\0\0\0\x18" "ftypisom", 12);
  std::copy(testa.begin(), testa.end(), b.begin());
  return b;
}

Bytes png_of(std::size_t n) {
  Bytes b(n, 0);
  const std::string_view testa("\x89PNG\r\n\x1a\n", 8);
  std::copy(testa.begin(), testa.end(), b.begin());
  return b;
}

struct Schema : ::testing::Test {
  Schema() { registro_set_open_chat(r, "a"); }

  // The defaults describe a plain request that is served, so a test names only what it changes.
  guscio::RispostaSchema chiedi(std::string percorso, std::optional<std::string> range = std::nullopt,
                                std::string metodo = "GET", bool principale = true) {
    return media_scheme_request(RichiestaMedia{std::move(metodo), std::move(percorso), std::move(range), principale}, &r,
                                accesso, [this] { return adesso; });
  }
  std::string registra(Bytes contenuto, std::optional<std::uint64_t> scade = std::nullopt) {
    // The item's number is also its key in contenuti, where accesso looks it up; it moves on only
    // after both uses.
    const auto h = registro_register(r, "a", {GenereDiVoce::Messaggio, prossimo}, scade);
    contenuti[prossimo++] = std::move(contenuto);
    return h;
  }

  SeededRandom casuale{3};
  RegistroMedia r{nullptr, casuale};
  std::map<std::uint64_t, Bytes> contenuti;
  std::uint64_t prossimo = 1;
  int decifrati = 0;
  std::uint64_t adesso = kOra;
  // Runs inside accesso, to change the register while a request is waiting for its content.
  std::function<void()> durante;
  AccessoAiMedia accesso = [this](const VoceMedia& v) -> std::optional<Bytes> {
    ++decifrati;
    if (durante) durante();
    const auto c = contenuti.find(v.tipo.carico);
    if (c == contenuti.end()) return std::nullopt;
    return c->second;
  };
};

const Intestazioni kFisse{{"x-content-type-options", "nosniff"}, {"cache-control", "no-store"}, {"content-security-policy", "sandbox"}};

// Headers are compared as an ordered list, so the fixed ones must come first and the others in the
// order the reply sends them.
Intestazioni with_fixed(Intestazioni altre) {
  auto tutte = kFisse;
  tutte.insert(tutte.end(), altre.begin(), altre.end());
  return tutte;
}

TEST_F(Schema, TheByteRangesOfAVideo) {
  const auto h = "/" + registra(mp4_of(1000));
  struct Caso {
    std::optional<std::string> range;
    int stato;
    Intestazioni dopo;
    std::size_t inizio = 0, lunghezza = 0;
  };
  // content-length is the size of the piece, while the number after the slash is that of the whole
  // video.
  const auto pezzo = [](std::string intervallo, std::size_t lunghezza) {
    return Intestazioni{{"content-type", "video/mp4"}, {"content-length", std::to_string(lunghezza)},
                        {"accept-ranges", "bytes"}, {"content-range", "bytes " + intervallo + "/1000"}};
  };
  const Intestazioni fuori{{"content-range", "bytes */1000"}, {"content-length", "0"}};
  const Intestazioni tutto{{"content-type", "video/mp4"}, {"content-length", "1000"}, {"accept-ranges", "bytes"}};
  // An end past the video is cut to 999, so 900-5000 gives 100 bytes. Signs and outer spaces are
  // accepted. Reversed, multiple, empty or overflowing ranges get 416 with the full size. Another
  // unit, or a header with non-ASCII bytes, is ignored and the whole video is sent.
  const std::vector<Caso> casi{
      {"bytes=0-", 206, pezzo("0-999", 1000), 0, 1000},
      {"bytes=-100", 206, pezzo("900-999", 100), 900, 100},
      {"bytes=900-5000", 206, pezzo("900-999", 100), 900, 100},
      {" bytes=+5-+9 ", 206, pezzo("5-9", 5), 5, 5},
      {"bytes=1000-", 416, fuori},
      {"bytes=-0", 416, fuori},
      {"bytes=5-2", 416, fuori},
      {"bytes=0-1,5-9", 416, fuori},
      {"bytes=x-9", 416, fuori},
      {"bytes=99999999999999999999-", 416, fuori},
      {"bytes=-", 416, fuori},
      {"items=0-9", 200, tutto, 0, 1000},
      {"bytes=0-9\xc3\xa9", 200, tutto, 0, 1000},
      {std::nullopt, 200, tutto, 0, 1000},
  };
  for (const auto& c : casi) {
    const auto risposta = chiedi(h, c.range);
    EXPECT_EQ(risposta.stato, c.stato) << c.range.value_or("-");
    EXPECT_EQ(risposta.intestazioni, with_fixed(c.dopo)) << c.range.value_or("-");
    // The video is the first item registered, hence number 1. For the 416 rows start and length
    // stay 0, so an empty body is expected.
    const auto& tutto_il = contenuti[1];
    EXPECT_EQ(risposta.corpo, Bytes(tutto_il.begin() + static_cast<long>(c.inizio),
                                    tutto_il.begin() + static_cast<long>(c.inizio + c.lunghezza)))
        << c.range.value_or("-");
  }
  // One decrypt for the whole table: the plaintext stays cached while it plays.
  EXPECT_EQ(decifrati, 1);
}

TEST_F(Schema, AVideoStaysCachedWhilePicturesLoadBetweenItsRanges) {
  const auto video = "/" + registra(mp4_of(1000));
  const auto foto = "/" + registra(png_of(100));
  const auto altra = "/" + registra(png_of(120));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(chiedi(video, "bytes=" + std::to_string(i * 100) + "-").stato, 206);
    // The pictures alternate, so each request finds the other one cached: five picture decrypts
    // plus one for the video make six.
    EXPECT_EQ(chiedi(i % 2 == 0 ? foto : altra).stato, 200);
  }
  // The video once, the two pictures once each time the other pushed them out.
  EXPECT_EQ(decifrati, 6);
}

TEST_F(Schema, PicturesIgnoreRangesAndHeadSendsNoBody) {
  const auto h = "/" + registra(png_of(300));
  auto risposta = chiedi(h, "bytes=0-9");
  EXPECT_EQ(risposta.stato, 200);
  EXPECT_EQ(risposta.intestazioni, with_fixed({{"content-type", "image/png"}, {"content-length", "300"}}));
  EXPECT_EQ(risposta.corpo.size(), 300u);
  // HEAD reports the length a GET would have, 300, with an empty body.
  risposta = chiedi(h, std::nullopt, "HEAD");
  EXPECT_EQ(risposta.stato, 200);
  EXPECT_EQ(risposta.intestazioni, with_fixed({{"content-type", "image/png"}, {"content-length", "300"}}));
  EXPECT_TRUE(risposta.corpo.empty());
}

TEST_F(Schema, WhatIsNotServed) {
  const auto h = registra(png_of(100), kOra + 1);
  // An attachment registered as a file has a valid handle, but this route does not serve it.
  const auto file = registro_register(r, "a", {GenereDiVoce::Allegato, 1}, std::nullopt, "a.png", true);
  std::string maiuscola = h;
  for (auto& c : maiuscola) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Intestazioni vuota = with_fixed({{"content-length", "0"}});
  struct Caso {
    std::string percorso;
    std::string metodo;
    bool principale;
    int stato;
  };
  // Wrong methods get 405. A handle in capitals, one character too long or without its slash, a
  // file's handle and a request with principale false all get the same 404, so the reply does not
  // tell the reasons apart.
  const std::vector<Caso> casi{
      {"/" + h, "POST", true, 405},
      {"/" + h, "PUT", true, 405},
      {"/" + h, "OPTIONS", true, 405},
      {"/" + maiuscola, "GET", true, 404},
      {"/" + h + "0", "GET", true, 404},
      {h, "GET", true, 404},
      {"/" + file, "GET", true, 404},
      {"/" + h, "GET", false, 404},
  };
  for (const auto& c : casi) {
    const auto risposta = chiedi(c.percorso, std::nullopt, c.metodo, c.principale);
    EXPECT_EQ(risposta.stato, c.stato) << c.percorso << " " << c.metodo;
    EXPECT_EQ(risposta.intestazioni, vuota);
    EXPECT_TRUE(risposta.corpo.empty());
  }
  // The same handle works when asked for properly, so the refusals above came from the requests.
  // One unit later it has expired, although it was just served.
  EXPECT_EQ(chiedi("/" + h).stato, 200);
  adesso = kOra + 1;
  EXPECT_EQ(chiedi("/" + h).stato, 404);
}

TEST_F(Schema, AnItemForgottenWhileItIsFetchedIsNotServed) {
  const auto h = registra(png_of(100));
  // accesso still returns the bytes after this, so the 404 depends on checking the entry again
  // once the content has arrived.
  durante = [this] { forget_media_of_chat(r, "a"); };
  EXPECT_EQ(chiedi("/" + h).stato, 404);
}

TEST_F(Schema, StickersComeFromMemory) {
  registro_set_open_chat(r, "");
  const auto maniglie = registro_register_stickers(r, "", {png_of(64)});
  const auto risposta = chiedi("/" + *maniglie[0]);
  EXPECT_EQ(risposta.stato, 200);
  // The bytes were handed over at registration, so accesso is not called.
  EXPECT_EQ(decifrati, 0);
}

}  // namespace
}  // namespace qv::desktop::test
