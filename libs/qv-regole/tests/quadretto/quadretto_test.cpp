#include "qv/regole/quadretto/quadretto.hpp"

#include <png.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "strumenti.hpp"

namespace qv::regole {
namespace {

constexpr std::array kLivelli = {LivelloQr::L, LivelloQr::M, LivelloQr::Q, LivelloQr::H};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string modules_text(const QrCode& qr) {
  std::string out;
  for (const auto& row : qr.moduli)
    for (bool dark : row) out += dark ? '1' : '0';
  return out;
}

// The version each text needs tells its mode and its count: at 1-L a version holds 41
// digits, 25 alphanumeric characters or 17 bytes.
TEST(EncodeQr, SmallestVersionForTheTextsMode) {
  struct Case {
    std::string testo;
    LivelloQr livello;
    std::optional<std::uint32_t> versione;
  };
  const std::vector<Case> cases = {
      {"", LivelloQr::L, 1},
      {"12345", LivelloQr::H, 1},
      {repeated("7", 41), LivelloQr::L, 1},
      {repeated("7", 42), LivelloQr::L, 2},
      {repeated("AB 1", 6) + "Z", LivelloQr::L, 1},  // upper case and blanks: alphanumeric
      {repeated("AB 1", 6) + "ZZ", LivelloQr::L, 2},
      {repeated("q", 17), LivelloQr::L, 1},  // a lower-case letter rules alphanumeric out
      {repeated("q", 18), LivelloQr::L, 2},
      {repeated("QVLINK2:", 2) + "A", LivelloQr::L, 1},
      {repeated("\xC3\xA9", 8) + "a", LivelloQr::L, 1},  // an accented letter counts two bytes
      {repeated("\xC3\xA9", 9), LivelloQr::L, 2},
      {repeated("x", 2953), LivelloQr::L, 40},
      {repeated("x", 2954), LivelloQr::L, std::nullopt},
      {repeated("x", 2331), LivelloQr::M, 40},
      {repeated("x", 2332), LivelloQr::M, std::nullopt},
      {repeated("x", 1663), LivelloQr::Q, 40},
      {repeated("x", 1664), LivelloQr::Q, std::nullopt},
      {repeated("x", 1273), LivelloQr::H, 40},
      {repeated("x", 1274), LivelloQr::H, std::nullopt},
      {repeated("9", 7089), LivelloQr::L, 40},
      {repeated("9", 7090), LivelloQr::L, std::nullopt},
      {repeated("Z", 1852), LivelloQr::H, 40},
      {repeated("Z", 1853), LivelloQr::H, std::nullopt},
  };
  for (const auto& c : cases) {
    auto qr = encode_qr(c.testo, c.livello);
    SCOPED_TRACE(testing::Message() << c.testo.size() << " bytes at level " << static_cast<int>(c.livello));
    if (!c.versione) {
      EXPECT_FALSE(qr);
      continue;
    }
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->versione, *c.versione);
    // Exactly the side's modules, without a quiet zone: the finder's corner is dark.
    ASSERT_EQ(qr->moduli.size(), qr->lato());
    for (const auto& row : qr->moduli) EXPECT_EQ(row.size(), qr->lato());
    EXPECT_TRUE(qr->moduli[0][0]);
    EXPECT_TRUE(qr->moduli[qr->lato() - 1][0]);
    EXPECT_TRUE(qr->moduli[0][qr->lato() - 1]);
  }
}

TEST(EncodeQr, FixedMaskAndDeterminism) {
  const std::string link = "https://morvane.example/i#qv2:0123456789abcdef0123456789abcdef";
  auto automatic = encode_qr(link, LivelloQr::M);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(encode_qr(link, LivelloQr::M), automatic);
  EXPECT_EQ(encode_qr(link, LivelloQr::M, static_cast<MascheraQr>(automatic->maschera)), automatic);
  for (std::uint8_t m = 0; m < 8; ++m) {
    auto fixed = encode_qr(link, LivelloQr::M, static_cast<MascheraQr>(m));
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->maschera, m);
    EXPECT_EQ(fixed->versione, automatic->versione);
    EXPECT_EQ(fixed->moduli == automatic->moduli, m == automatic->maschera);
  }
}

// Random texts of every mode and of lengths up to past the largest version.
std::vector<std::string> random_texts() {
  std::mt19937 random(18004);
  const std::vector<std::string> alphabets = {"0123456789", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:",
                                              "abcdefghijklmnopqrstuvwxyz:/.?=#-_0123456789"};
  const std::vector<std::string> others = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\t", "a", "Z", "~"};
  std::vector<std::string> texts;
  for (int i = 0; i < 160; ++i) {
    // Lengths spread over the versions, short ones more often.
    std::size_t length = std::uniform_int_distribution<std::size_t>(0, 7200)(random);
    length = length * length / 7200 + 1;
    std::string text;
    if (i % 4 == 3) {
      while (text.size() < length / 3 + 1) text += others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(random)];
    } else {
      const auto& alphabet = alphabets[static_cast<std::size_t>(i) % 3];
      for (std::size_t j = 0; j < length; ++j) text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    texts.push_back(text);
  }
  return texts;
}

std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// An independent encoder, given the same single segment and told not to raise the level,
// draws every module the same, chooses the same version and the same mask, and refuses
// the same texts. The empty text goes as an alphanumeric segment of length 0.
TEST(EncodeQr, AgreesBitForBitWithAnIndependentEncoder) {
  if (!test::tool_exists(QV_NODE)) GTEST_SKIP() << "node not found";
  struct Request {
    std::string testo;
    LivelloQr livello;
    std::optional<MascheraQr> maschera;
  };
  std::vector<Request> requests;
  auto texts = random_texts();
  texts.push_back("");
  texts.push_back("QVLINK2:00FF00FF00FF00FF00FF00FF00FF00FF");
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (auto livello : kLivelli) requests.push_back({texts[i], livello, std::nullopt});
  // At every level a text for every version: lengths grow by less than any step between
  // two versions' capacities.
  for (auto livello : kLivelli) {
    std::uint32_t version = 0;
    for (std::size_t length = 1; auto qr = encode_qr(repeated("x", length), livello); length += 1 + length / 40) {
      if (qr->versione == version) continue;
      requests.push_back({repeated("x", length), livello, std::nullopt});
      version = qr->versione;
    }
  }
  for (std::uint8_t m = 0; m < 8; ++m)
    requests.push_back({texts[m * 7], kLivelli[m % 4], static_cast<MascheraQr>(m)});

  std::string input;
  for (const auto& r : requests)
    input += std::to_string(static_cast<int>(r.livello)) + " " + (r.maschera ? std::to_string(static_cast<int>(*r.maschera)) : "-1") + " " + hex(r.testo) + "\n";
  test::ScratchFolder folder;
  auto file = folder.write("requests", as_bytes(input));
  std::istringstream answers(test::run_command(std::string(QV_NODE) + " '" + QV_QR_PEER + "' < '" + file.string() + "' 2>&1"));

  std::set<std::pair<LivelloQr, std::uint32_t>> versions;
  for (const auto& r : requests) {
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer)) << "no answer for " << r.testo.size() << " bytes";
    auto qr = encode_qr(r.testo, r.livello, r.maschera);
    SCOPED_TRACE(testing::Message() << r.testo.size() << " bytes at level " << static_cast<int>(r.livello));
    if (!qr) {
      EXPECT_EQ(answer, "none");
      continue;
    }
    versions.insert({r.livello, qr->versione});
    EXPECT_EQ(answer, std::to_string(qr->versione) + " " + std::to_string(qr->maschera) + " " + modules_text(*qr));
  }
  EXPECT_EQ(versions.size(), 4u * 40u);
}

// A grey PNG of the code with a quiet zone of four modules, four pixels to a module.
void write_png(const QrCode& qr, const std::filesystem::path& path) {
  constexpr std::uint32_t kScale = 4;
  constexpr std::uint32_t kQuiet = 4;
  std::uint32_t side = (qr.lato() + 2 * kQuiet) * kScale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 0xFF);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint32_t r = y / kScale;
      std::uint32_t c = x / kScale;
      bool inside = r >= kQuiet && c >= kQuiet && r < qr.lato() + kQuiet && c < qr.lato() + kQuiet;
      if (inside && qr.moduli[r - kQuiet][c - kQuiet]) pixels[static_cast<std::size_t>(y) * side + x] = 0;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_GRAY;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
}

// Debian's reader decodes the rendered codes back to their texts, at every level, in every
// mode, with and without version blocks.
TEST(EncodeQr, RenderedCodesDecodeWithZbarimg) {
  if (!test::tool_exists(QV_ZBARIMG)) GTEST_SKIP() << "zbarimg not found";
  struct Case {
    std::string testo;
    LivelloQr livello;
  };
  const std::vector<Case> cases = {
      {"QVLINK2:0123456789ABCDEF0123456789ABCDEF", LivelloQr::L},
      {"https://morvane.example/i#qv2:" + repeated("0123456789abcdef", 6), LivelloQr::M},
      {repeated("31415926535", 20), LivelloQr::Q},
      {"Perch\xC3\xA9 no? 5 \xE2\x82\xAC", LivelloQr::H},
      {repeated("HELLO WORLD ", 40), LivelloQr::L},  // version 7 and up: version blocks
      {repeated("una frase qualunque, ", 60), LivelloQr::M},
      {repeated("z", 1800), LivelloQr::L},  // version 32's alignment step
      {repeated("z", 1273), LivelloQr::H},  // version 40
  };
  test::ScratchFolder folder;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto qr = encode_qr(cases[i].testo, cases[i].livello);
    ASSERT_TRUE(qr);
    auto path = folder.path() / ("qr" + std::to_string(i) + ".png");
    write_png(*qr, path);
    auto read = test::run_command(fmt::format("{} --quiet --raw -Sbinary '{}' 2>/dev/null", QV_ZBARIMG, path.string()));
    EXPECT_EQ(read, cases[i].testo) << "version " << qr->versione;
  }
}

}  // namespace
}  // namespace qv::regole
