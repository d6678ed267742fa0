// The shell's own origins and the links opened outside, on URLs as a WHATWG parser reads them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "lib/origini.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kSchema = "morvane";

struct CasoOrigini {
  const char* url;
  bool propria;
  bool fuori;  // opened with the system's handler
};

// Keeps empty fields, so "a", two tabs and "b" give three parts, and an empty line gives one empty
// part. On the last part fine is npos, and substr cuts the oversized count at the end of the line.
std::vector<std::string> split(const std::string& riga, char sep) {
  std::vector<std::string> parti;
  std::size_t inizio = 0;
  for (;;) {
    auto fine = riga.find(sep, inizio);
    parti.push_back(riga.substr(inizio, fine - inizio));
    if (fine == std::string::npos) return parti;
    inizio = fine + 1;
  }
}

// Each URL as the independent parser takes it apart; none for a URL it refuses.
std::vector<std::optional<UrlAnalizzato>> parse_with_whatwg(const std::vector<CasoOrigini>& casi) {
  // The URLs travel one per line and the answers come back in the same order, which is how the
  // test pairs them by index. A URL in the table therefore cannot contain a line break.
  const std::string entrata = ::testing::TempDir() + "origini-url.txt";
  {
    // The inner block closes the stream, which writes out its buffer before the command below
    // reads the file.
    std::ofstream f(entrata);
    for (const auto& c : casi) f << c.url << '\n';
  }
  // Neighbouring string literals are joined by the compiler, so QV_DESKTOP_TESTS and QV_TEST_PEERS
  // must expand to literals.
  const std::string comando = std::string(QV_NODE) + " " QV_DESKTOP_TESTS "/lib/url_whatwg.mjs " QV_TEST_PEERS " < " + entrata;
  FILE* uscita = popen(comando.c_str(), "r");
  std::string testo;
  char blocco[4096];
  while (std::size_t n = std::fread(blocco, 1, sizeof blocco, uscita)) testo.append(blocco, n);
  // A non-zero exit status of the parser fails the test here. It is EXPECT because the fatal
  // ASSERT macros work only in functions that return void.
  EXPECT_EQ(pclose(uscita), 0);
  std::vector<std::optional<UrlAnalizzato>> out;
  for (const auto& riga : split(testo, '\n')) {
    // The line break after the last answer leaves one empty part, which is no answer.
    if (riga.empty()) continue;
    // A refused URL still takes a place in the result, or the following ones would shift against
    // the table.
    if (riga == "failure") {
      out.emplace_back();
      continue;
    }
    auto p = split(riga, '\t');
    // A lone "-" means that the part is absent, which differs from a part that is present but
    // empty.
    auto opt = [](const std::string& s) { return s == "-" ? std::nullopt : std::optional<std::string>(s); };
    // Six tab-separated fields are needed; at() throws on a shorter line instead of reading past
    // its end.
    out.push_back(UrlAnalizzato{p.at(0), opt(p.at(1)), opt(p.at(2)), p.at(3), opt(p.at(4)), p.at(5)});
  }
  return out;
}

TEST(Origini, OwnOriginsAndOutsideLinksOnWhatwgParses) {
  const std::vector<CasoOrigini> casi = {
      {"morvane://localhost/index.html", true, false},
      {"morvane://localhost/chiamata.html?x#y", true, false},
      // A scheme of its own keeps the host as written: only "localhost" itself is ours.
      {"MORVANE://LOCALHOST/", false, false},
      {"MORVANE://localhost/", true, false},
      {"morvane://localhost:1/", false, false},
      {"https://morvane.localhost/", true, true},
      {"http://morvane.localhost/a/b", true, false},
      {"http://MORVANE.localhost/", true, false},
      {"https://morvane.localhost:8443/", false, true},
      // The default port is no port once parsed.
      {"https://morvane.localhost:443/", true, true},
      {"https://altro.localhost/", false, true},
      {"https://morvane.localhost.example/", false, true},
      {"morvane://altro/", false, false},
      {"http://example.com/", false, false},
      {"mailto:a@example.com", false, false},
      {"file:///etc/passwd", false, false},
      {"https://user@example.com/", false, false},
      {"https://:secret@example.com/", false, false},
      {"https://example.com/path?q=1#f", false, true},
      {"HTTPS://Example.COM", false, true},
      {"javascript:alert(1)", false, false},
  };
  const auto lette = parse_with_whatwg(casi);
  // Fatal, because the loop indexes both lists with the same i.
  ASSERT_EQ(lette.size(), casi.size());
  for (std::size_t i = 0; i < casi.size(); ++i) {
    ASSERT_TRUE(lette[i]) << casi[i].url;
    EXPECT_EQ(is_own_origin(*lette[i], kSchema), casi[i].propria) << casi[i].url;
    const auto fuori = external_link_text(*lette[i]);
    EXPECT_EQ(fuori.has_value(), casi[i].fuori) << casi[i].url;
    if (fuori) {
      // What goes to the system's handler is the text the parser gave back, not the one typed in
      // the table.
      EXPECT_EQ(*fuori, lette[i]->testo);
    }
  }
}

TEST(Origini, LinkCodesAndTheAutostartLine) {
  EXPECT_TRUE(is_link_code_text("qvlink2:0aF9"));
  EXPECT_TRUE(is_link_code_text("QVLINK2:ab"));
  EXPECT_TRUE(is_link_code_text("  qvlink2:ab \n"));
  // At least one hex digit must follow the prefix; digits may be in either case, as in 0aF9, and a
  // single "g" spoils the whole code.
  EXPECT_FALSE(is_link_code_text("qvlink2:"));
  EXPECT_FALSE(is_link_code_text("qvlink2:abg"));
  EXPECT_FALSE(is_link_code_text("qvlink2.ab"));
  EXPECT_FALSE(is_link_code_text("qvlink1:ab"));
  EXPECT_FALSE(is_link_code_text("qvlink2:\u00e8"));
  // The quote inside the path is dropped, since it would end the quoted path early. Below, a byte
  // that is not valid UTF-8 becomes U+FFFD.
  EXPECT_EQ(autostart_command_line("/opt/mor\"vane/bin"), "\"/opt/morvane/bin\" --avvio");
  EXPECT_EQ(autostart_command_line("/opt/\xff"), "\"/opt/\uFFFD\" --avvio");
}

}  // namespace
}  // namespace qv::desktop
