// Independent clients against the service: Debian's curl for HTTPS and python3's websockets for
// the websocket handshake, so that its framing is the standard one.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/servizio/servizio.hpp"

namespace qv::servizio {
namespace {

// Standard output of the command, and its exit status.
std::pair<std::string, int> esegui(const std::string& comando) {
  std::string out;
  FILE* tubo = popen(comando.c_str(), "r");
  if (!tubo) return {"", -1};
  std::array<char, 4096> pezzo{};
  while (const std::size_t n = std::fread(pezzo.data(), 1, pezzo.size(), tubo)) out.append(pezzo.data(), n);
  // pclose gives a wait status, not the plain exit code, so callers compare it only with zero.
  return {out, pclose(tubo)};
}

class Esterni : public ::testing::Test {
 protected:
  Esterni() {
    // curl and python read the CA from a file, so it is written before any test body runs. The
    // temporary stream closes at once, which puts the text on disk.
    std::ofstream(ca) << servizio.ca_pem();
  }
  ~Esterni() override { std::filesystem::remove(ca); }

  std::string curl(const std::string& argomenti) {
    return "curl --silent --show-error --cacert " + ca.string() + " " + argomenti;
  }

  // Must be declared before ca, whose file name is built from this service's port. The port also
  // keeps services running side by side from sharing a file.
  Servizio servizio;
  std::filesystem::path ca = std::filesystem::temp_directory_path() /
                             ("qv-servizio-ca-" + std::to_string(servizio.porta()) + ".pem");
};

TEST_F(Esterni, CurlReachesTheServiceThroughTheTestCa) {
  const std::string base = "https://localhost:" + std::to_string(servizio.porta());
  struct Caso {
    std::string argomenti;
    std::string atteso;
  };
  // Order matters in the last two rows: the fourth imposes a 429 with code lento, and the health
  // request in the fifth receives it. The ampersand is escaped because the command passes through
  // a shell, which would otherwise cut it there.
  const Caso casi[] = {
      {base + "/v1/health", R"({"attivo":true})"},
      {"--write-out '%{http_code}' --output /dev/null " + base + "/v1/identita/elenco", "200"},
      {base + "/v1/kt/consistency", R"({"error":"old_size mancante o non numerico","codice":"richiesta_illeggibile"})"},
      {"--write-out '%{http_code}' --output /dev/null -X POST " + base + "/prova/imponi?stato=429\\&codice=lento", "200"},
      {"--write-out ' %{http_code}' " + base + "/v1/health", R"({"error":"","codice":"lento"} 429)"},
  };
  for (const auto& c : casi) {
    const auto [out, stato] = esegui(curl(c.argomenti));
    EXPECT_EQ(stato, 0) << c.argomenti;
    EXPECT_EQ(out, c.atteso) << c.argomenti;
  }
  // The same address without --cacert: curl falls back on the system's authorities and must refuse
  // the certificate.
  const auto [out, stato] = esegui("curl --silent --output /dev/null " + base + "/v1/health");
  EXPECT_NE(stato, 0) << "without the test CA the certificate is not trusted";

  // Arms a single dropped connection. The first health request uses it up, and the second is
  // answered normally.
  esegui(curl("-X POST " + base + "/prova/chiudi"));
  EXPECT_NE(esegui(curl(base + "/v1/health")).second, 0) << "the connection is dropped without an answer";
  EXPECT_EQ(esegui(curl(base + "/v1/health")).first, R"({"attivo":true})") << "only the next request";
}

TEST_F(Esterni, PythonWebsocketsGetsAChallenge) {
  const auto [out, stato] = esegui("/usr/bin/python3 " QV_SERVIZIO_SCRIPT_WS " " + std::to_string(servizio.porta()) +
                                   " " + ca.string());
  EXPECT_EQ(stato, 0);
  // Only the beginning is compared, since the nonce that follows is not known in advance.
  EXPECT_TRUE(out.starts_with(R"({"type":"challenge","nonce":")")) << out;
}

TEST(Programma, PrintsItsAddressAndCaThenServesUntilTerminated) {
  // The shell starts the program in the background, prints its process id and then waits, so the
  // pipe's shell stays until the program has ended.
  FILE* uscita = popen(QV_SERVIZIO_PROGRAMMA " & echo pid=$!; wait", "r");
  ASSERT_TRUE(uscita);
  std::string pid, indirizzo, ca;
  std::array<char, 512> riga{};
  // The shell and the program write to the same pipe, so lines are told apart by their prefix. The
  // length drops prefix and newline: for pid=123 and its newline, size 8, substr(4, 3) gives 123.
  while (std::fgets(riga.data(), riga.size(), uscita)) {
    const std::string r = riga.data();
    if (r.starts_with("pid=")) pid = r.substr(4, r.size() - 5);
    if (r.starts_with("indirizzo=")) indirizzo = r.substr(10, r.size() - 11);
    // From the first dashed line on, every line belongs to the certificate, up to and including
    // the END line that stops the loop. Reading further would block, because the program keeps
    // running.
    if (r.starts_with("-----") || !ca.empty()) ca += r;
    if (r.starts_with("-----END")) break;
  }
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(indirizzo.starts_with("https://127.0.0.1:")) << indirizzo;
  const auto file = std::filesystem::temp_directory_path() / ("qv-programma-ca-" + pid + ".pem");
  std::ofstream(file) << ca;
  const auto [corpo, stato] = esegui("curl --silent --cacert " + file.string() + " " + indirizzo + "/v1/health");
  EXPECT_EQ(stato, 0);
  EXPECT_EQ(corpo, R"({"attivo":true})");
  std::filesystem::remove(file);
  // The program is signalled by its own id, since pclose only waits and would never return while
  // the program serves.
  EXPECT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  EXPECT_EQ(pclose(uscita), 0) << "the program ends cleanly on SIGTERM";
}

}  // namespace
}  // namespace qv::servizio
