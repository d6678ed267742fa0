/*
 * Checks the table of embedded files and the responses served from it. The table is compared with
 * outside tools: the Brotli program unpacks each file and openssl hashes each script, so the code
 * under test is not its own judge. The same script hashes then have to turn up in the
 * Content-Security-Policy of the responses. The remaining tests follow the pages to the assets
 * they name and check how one header is replaced among others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "sistema/guscio/servitore.hpp"
#include "sistema/guscio/tabella.hpp"
#include "strumenti.hpp"

namespace qv::desktop::guscio {
namespace {

// Reads until fread returns 0 and appends by count, so output holding NUL bytes comes back whole.
// A non-zero exit is recorded as a failure, yet the text read so far is still returned.
std::string run(const std::string& comando) {
  std::string fuori;
  FILE* p = popen(comando.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) fuori.append(buffer, n);
  EXPECT_EQ(pclose(p), 0) << comando;
  return fuori;
}

// The name must match in case too, and the first match wins. A missing header gives an empty
// string, which then fails the comparisons below.
std::string header(const RispostaSchema& r, std::string_view nome) {
  for (const auto& [n, v] : r.intestazioni) {
    if (n == nome) return v;
  }
  return {};
}

TEST(Tabella, FilesRoundTripThroughTheBrotliToolAndScriptsCarryTheirHashes) {
  test::Cartella cartella;
  std::vector<std::string> impronte;
  for (const auto& file : embedded_files()) {
    const auto compresso = cartella.path() / "file.br";
    test::write_file(compresso, file.brotli);
    const auto chiaro = run(std::string(QV_BROTLI) + " -d -c " + compresso.string());
    const auto nostro = decompress_brotli(file.brotli, file.dimensione);
    ASSERT_TRUE(nostro) << file.percorso;
    EXPECT_EQ(chiaro, std::string(as_text(*nostro))) << file.percorso;
    if (file.percorso.ends_with(".js")) {
      // The whole path has to match: "/assets/app-0a1b2c3d.js" passes, while a capital letter or a
      // seven-digit suffix does not.
      EXPECT_TRUE(std::regex_match(std::string(file.percorso), std::regex("/assets/[a-z]+-[0-9a-f]{8}\\.js")));
      // A policy hash covers the script's plain bytes, so it is taken after unpacking. Without
      // -w0, base64 would end in a newline that would land before the closing quote.
      const auto digest = run(std::string(QV_BROTLI) + " -d -c " + compresso.string() +
                              " | openssl dgst -sha256 -binary | base64 -w0");
      impronte.push_back("'sha256-" + digest + "'");
    }
  }
  // The digests were gathered in table order, so this comparison also requires script_hashes() to
  // be in ascending order.
  std::ranges::sort(impronte);
  EXPECT_EQ(impronte, std::vector<std::string>(script_hashes().begin(), script_hashes().end()));
  // Without this, a table with no scripts would match an empty hash list and pass.
  EXPECT_FALSE(impronte.empty());
}

TEST(Tabella, PagesNameOnlyFilesOfTheTableAndHaveNoInlineCode) {
  for (const auto pagina : {"/index.html", "/chiamata.html", "/schermo.html"}) {
    const auto r = serve_embedded(pagina);
    ASSERT_EQ(r.stato, 200) << pagina;
    const std::string testo(as_text(r.corpo));
    // Group 1 is the path without its quotes. The iterators point into testo, which is why the
    // body is copied to a named string first.
    const std::regex nome("\"(/assets/[^\"]+)\"");
    for (auto it = std::sregex_iterator(testo.begin(), testo.end(), nome); it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(serve_embedded((*it)[1].str()).stato, 200) << (*it)[1];
    }
    EXPECT_EQ(testo.find("<script>"), std::string::npos) << pagina;
    EXPECT_EQ(testo.find("style="), std::string::npos) << pagina;
    EXPECT_EQ(testo.find("<style"), std::string::npos) << pagina;
  }
}

TEST(Servitore, EveryResponseCarriesBothPolicies) {
  // A missing path and one climbing out of the root are included because error answers need the
  // policies too.
  for (const auto percorso : {"/", "/index.html", "/non-c-e", "/../etc/passwd"}) {
    const auto r = serve_embedded(percorso);
    EXPECT_EQ(header(r, "Permissions-Policy"), kPermissionsPolicy) << percorso;
    const auto csp = header(r, "Content-Security-Policy");
    EXPECT_NE(csp.find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
    for (const auto impronta : script_hashes()) EXPECT_NE(csp.find(impronta), std::string::npos);
  }
  EXPECT_EQ(serve_embedded("/index.html").mime, "text/html");
  const auto& file = embedded_files();
  // Found by its suffix, so the test does not depend on the stylesheet's name.
  const auto foglio = std::ranges::find_if(file, [](const auto& f) { return std::string_view(f.percorso).ends_with(".css"); });
  ASSERT_NE(foglio, file.end());
  EXPECT_EQ(serve_embedded(std::string(foglio->percorso)).mime, "text/css");
  EXPECT_EQ(serve_embedded("/non-c-e").stato, 404);
}

TEST(Servitore, ThePermissionsPolicyReplacesWhateverAHandlerSetUnderItsName) {
  const struct {
    const char* nome;
    std::vector<std::pair<std::string, std::string>> prima;
  } casi[] = {
      {"a media answer", {{"x-content-type-options", "nosniff"}, {"content-security-policy", "sandbox"}}},
      {"one of its own", {{"permissions-policy", "camera=*"}, {"cache-control", "no-store"}}},
      {"two in other cases", {{"Permissions-Policy", "camera=*"}, {"PERMISSIONS-POLICY", "microphone=*"}}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    RispostaSchema r;
    r.intestazioni = c.prima;
    set_permissions_policy(r, kPermissionsPolicy);
    // Whether the response began with no such header, one or two, exactly one remains under this
    // spelling.
    EXPECT_EQ(std::ranges::count_if(r.intestazioni, [](const auto& h) { return h.first == "Permissions-Policy"; }), 1);
    EXPECT_EQ(header(r, "Permissions-Policy"), kPermissionsPolicy);
    for (const auto& [nome, valore] : c.prima) {
      // These three spellings are skipped because their old values are meant to go; every other
      // header must keep its value.
      if (nome != "permissions-policy" && nome != "Permissions-Policy" && nome != "PERMISSIONS-POLICY") {
        EXPECT_EQ(header(r, nome), valore) << nome;
      }
    }
  }
}

}  // namespace
}  // namespace qv::desktop::guscio
