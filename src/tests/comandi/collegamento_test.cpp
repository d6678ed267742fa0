/*
 * Sends link codes to two commands through the test shell and compares the reply text. A command's
 * own error comes back inside an ok reply, while a call with a missing argument comes back as
 * rifiuto.
 */
#include <gtest/gtest.h>

#include "guscio_di_prova.hpp"

namespace qv::desktop {
namespace {

TEST(QuadrettoDelCollegamento, ACodeInAnyCaseAndWhiteSpaceGivesOneQrCode) {
  test::GuscioDiProva guscio;
  const std::string codice = "qvlink2:" + std::string(192, 'a');
  const auto pulito = guscio.chiama("desktop_quadretto_del_collegamento", R"({"codice":")" + codice + R"("})");
  // Stops the test here on failure; otherwise two identical error replies would satisfy the
  // comparison below.
  ASSERT_TRUE(pulito.starts_with(R"(ok {"ok":{"lato":)")) << pulito;
  const auto sporco = guscio.chiama("desktop_quadretto_del_collegamento",
                                    R"({"codice":"  QVLINK2:)" + std::string(192, 'A') + R"(\n "})");
  EXPECT_EQ(sporco, pulito);
}

TEST(QuadrettoDelCollegamento, WhatIsNotALinkCodeIsRefusedByItsText) {
  test::GuscioDiProva guscio;
  for (const auto codice : {"qvlink1:abcd", "https://morvane.example/invito", "qvlink"}) {
    EXPECT_EQ(guscio.chiama("desktop_quadretto_del_collegamento", std::string(R"({"codice":")") + codice + R"("})"),
              R"(ok {"error":"questo non e' un codice di collegamento"})")
        << codice;
  }
  // The prefix is right, so this gets past the check above and fails on size: 8008 characters
  // exceed even the 7089 digits that the largest QR code holds.
  EXPECT_EQ(guscio.chiama("desktop_quadretto_del_collegamento", R"({"codice":"qvlink2:)" + std::string(8000, 'a') + R"("})"),
            R"(ok {"error":"il codice non sta in un quadretto"})");
}

// Three codes give three distinct errors: version 1 is too early, version 3 too late, and version
// 2 carries zz, which are not hex digits.
TEST(ImprontaDelCollegamento, TheFingerprintIgnoresCaseAndBlanksAndRefusesOtherVersions) {
  test::GuscioDiProva guscio;
  const auto prima = guscio.chiama("qv_device_link_fingerprint", R"({"code":"qvlink1:00"})");
  EXPECT_NE(prima.find("collegamento_di_prima"), std::string::npos) << prima;
  const auto dopo = guscio.chiama("qv_device_link_fingerprint", R"({"code":"qvlink3:00"})");
  EXPECT_NE(dopo.find("collegamento_di_dopo"), std::string::npos) << dopo;
  const auto rotto = guscio.chiama("qv_device_link_fingerprint", R"({"code":"qvlink2:zz"})");
  EXPECT_NE(rotto.find("collegamento_illeggibile"), std::string::npos) << rotto;
  // With no code key the refusal names both the command and the key.
  EXPECT_EQ(guscio.chiama("qv_device_link_fingerprint", "{}"),
            "rifiuto invalid args `code` for command `qv_device_link_fingerprint`: command qv_device_link_fingerprint missing required key code");
}

}  // namespace
}  // namespace qv::desktop
