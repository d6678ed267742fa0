#include <gtest/gtest.h>

#include "sistema/ambiente.hpp"
#include "sistema/guscio/indirizzi.hpp"
#include "sistema/link_esterni.hpp"

namespace qv::desktop::guscio {
namespace {

TEST(Indirizzi, OnlyHttpsLinksWithAHostAndNoHiddenTextQualify) {
  struct Caso {
    std::string_view indirizzo;
    bool apre;
  };
  const Caso casi[] = {
      {"https://example.com/", true},
      {"https://example.com:8443/a?b#c", true},
      {"http://example.com/", false},
      {"mailto:chi@example.com", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https:///percorso", false},
      {"https://utente@example.com/", false},
      {"https://utente:segreto@example.com/", false},
      {"https://example.com/\u202egnp.exe", false},
      {"https://example.com/%E2%80%AEgnp.exe", false},
      {"https://exa\u200bmple.com/", false},
      {"https://example.com/a b", false},
      {"HTTPS://example.com/", false},
  };
  for (const auto& c : casi) EXPECT_EQ(https_link_text(c.indirizzo).has_value(), c.apre) << c.indirizzo;
}

TEST(Indirizzi, TheOwnOriginIsExactlyMorvaneLocalhost) {
  EXPECT_TRUE(is_own_origin("morvane://localhost"));
  EXPECT_TRUE(is_own_origin("morvane://localhost/index.html"));
  EXPECT_FALSE(is_own_origin("morvane://localhost.example.com/"));
  EXPECT_FALSE(is_own_origin("morvane://localhost:1/"));
  EXPECT_FALSE(is_own_origin("https://localhost/"));
}

TEST(Indirizzi, AWindowOfOnePageMayShowThatPathOfOursAlone) {
  struct Caso {
    std::string_view indirizzo;
    bool consentito;
  };
  for (const auto& c : std::vector<Caso>{{"morvane://localhost/schermo.html", true},
                                         {"morvane://localhost/schermo.html?x=1", true},
                                         {"morvane://localhost/schermo.html#fine", true},
                                         {"morvane://localhost/schermo.htmlx", false},
                                         {"morvane://localhost/schermo.html/", false},
                                         {"morvane://localhost//schermo.html", false},
                                         {"morvane://localhost/index.html", false},
                                         {"morvane://localhost", false},
                                         {"morvane://localhost.example.com/schermo.html", false},
                                         {"https://localhost/schermo.html", false}}) {
    EXPECT_EQ(solo_pagina_propria(c.indirizzo, "/schermo.html"), c.consentito) << c.indirizzo;
  }
}

TEST(LinkEsterni, OneQuestionAtATime) {
  std::vector<std::string> chieste;
  std::function<void()> chiudi;
  set_link_question([&](std::string indirizzo, std::function<void()> chiusa) {
    chieste.push_back(std::move(indirizzo));
    chiudi = std::move(chiusa);
  });
  EXPECT_FALSE(open_external_link("http://example.com/"));
  EXPECT_TRUE(open_external_link("https://example.com/1"));
  EXPECT_FALSE(open_external_link("https://example.com/2"));
  chiudi();
  EXPECT_TRUE(open_external_link("https://example.com/3"));
  chiudi();
  set_link_question({});
  EXPECT_EQ(chieste, (std::vector<std::string>{"https://example.com/1", "https://example.com/3"}));
}

TEST(Ambiente, VariablesThatOpenOrLoadIntoTheWebviewGo) {
  EXPECT_TRUE(is_webview_variable("WEBKIT_INSPECTOR_SERVER", false));
  EXPECT_FALSE(is_webview_variable("WEBKIT_INSPECTOR_SERVER", true));
  EXPECT_TRUE(is_webview_variable("WEBKIT_INSPECTOR_HTTP_SERVER", true));
  EXPECT_TRUE(is_webview_variable("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", true));
  EXPECT_TRUE(is_webview_variable("WEBKIT_INJECTED_BUNDLE_PATH", false));
  EXPECT_TRUE(is_webview_variable("JSC_useJIT", false));
  EXPECT_TRUE(is_webview_variable("GTK3_MODULES", false));
  EXPECT_FALSE(is_webview_variable("HOME", false));
  EXPECT_FALSE(is_webview_variable("DISPLAY", false));
}

}  // namespace
}  // namespace qv::desktop::guscio
