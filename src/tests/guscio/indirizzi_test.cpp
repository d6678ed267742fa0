#include <gtest/gtest.h>

#include "sistema/ambiente.hpp"
#include "sistema/guscio/indirizzi.hpp"
#include "sistema/link_esterni.hpp"

namespace qv::desktop::guscio {
namespace {

// Each refused link says why, for the window to tell.
TEST(Indirizzi, OnlyHttpsLinksWithAHostAndNoHiddenTextQualify) {
  struct Caso {
    std::string_view indirizzo;
    std::string_view motivo;  // empty: it opens
  };
  const Caso casi[] = {
      {"https://example.com/", ""},
      {"https://example.com:8443/a?b#c", ""},
      {"http://example.com/", "non_https"},
      {"mailto:chi@example.com", "non_https"},
      {"file:///etc/passwd", "non_https"},
      {"https://", "senza_host"},
      {"https:///percorso", "senza_host"},
      {"https://utente@example.com/", "con_utente"},
      {"https://utente:segreto@example.com/", "con_utente"},
      {"https://example.com/\u202egnp.exe", "nascosti"},
      {"https://example.com/%E2%80%AEgnp.exe", "nascosti"},
      {"https://exa\u200bmple.com/", "nascosti"},
      {"https://example.com/a b", "non_https"},
      {"HTTPS://example.com/", "non_https"},
  };
  for (const auto& c : casi) {
    const auto testo = https_link_text(c.indirizzo);
    EXPECT_EQ(testo ? std::string_view() : testo.error(), c.motivo) << c.indirizzo;
  }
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
  const auto motivo = [](std::string_view indirizzo) {
    const auto chiesto = open_external_link(indirizzo);
    return chiesto ? std::string_view() : chiesto.error();
  };
  EXPECT_EQ(motivo("https://example.com/0"), "senza_domanda");
  std::vector<std::string> chieste;
  std::function<void()> chiudi;
  set_link_question([&](std::string indirizzo, std::function<void()> chiusa) {
    chieste.push_back(std::move(indirizzo));
    chiudi = std::move(chiusa);
  });
  EXPECT_EQ(motivo("http://example.com/"), "non_https");
  EXPECT_EQ(motivo("https://example.com/1"), "");
  EXPECT_EQ(motivo("https://example.com/2"), "domanda_aperta");
  chiudi();
  EXPECT_EQ(motivo("https://example.com/3"), "");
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
