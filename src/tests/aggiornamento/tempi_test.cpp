// The background task's timing, on a virtual clock, with a site held in memory.

#include <gtest/gtest.h>

#include <map>

#include "aggiornamento/ciclo.hpp"
#include "prova_aggiornamenti.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

// An HTTP client that answers from a map of full URLs to bodies and notes the virtual time of each
// request, so hours of waiting can be checked without a network. It keeps a reference to the
// clock, which therefore has to outlive it.
class SitoInMemoria final : public trasporto::ClienteHttp {
 public:
  explicit SitoInMemoria(const esecuzione::Orologio& orologio) : orologio_(orologio) {}

  std::map<std::string, std::string> file;
  std::vector<std::pair<std::string, esecuzione::Istante>> richieste;

  boost::asio::awaitable<std::expected<trasporto::NativeResponse, trasporto::TransportError>> native_request(
      trasporto::NativeRequest richiesta) override {
    // Noted before the lookup, so requests that end in a 404 count too. The first timing test
    // depends on this, since its map is empty.
    richieste.emplace_back(richiesta.url, orologio_.adesso());
    trasporto::NativeResponse risposta{404, {}, {}};
    if (const auto it = file.find(richiesta.url); it != file.end()) risposta = {200, {}, to_bytes(it->second)};
    co_return risposta;
  }

 private:
  const esecuzione::Orologio& orologio_;
};

// The clock comes before inizio and sito, which are both made from it, and servizi comes last
// because it takes sito, ctx and orologio.
struct Tempi : Aggiornabile {
  boost::asio::io_context ctx;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  esecuzione::Istante inizio = orologio->adesso();
  std::shared_ptr<SitoInMemoria> sito = std::make_shared<SitoInMemoria>(*orologio);
  ServiziAggiornamenti servizi = [this] {
    auto s = servizi_per("aggiornamenti.example");
    s.http = sito;
    s.executor = ctx.get_executor();
    s.orologio = orologio;
    return s;
  }();

  // quando counts from inizio, the virtual time at which the fixture was built.
  void fino_a(esecuzione::Durata quando) {
    esecuzione::corri_finche(ctx, *orologio, [&] { return orologio->adesso() >= inizio + quando; }, 0s);
  }
  // Stops by number of requests instead of time, so that the instants themselves can then be
  // compared exactly.
  void richieste_fino_a(std::size_t quante) {
    esecuzione::corri_finche(ctx, *orologio, [&] { return sito->richieste.size() >= quante; }, 0s);
  }
  // Gives the requests as distances from inizio, in the order in which they were made.
  std::vector<esecuzione::Durata> istanti() const {
    std::vector<esecuzione::Durata> out;
    for (const auto& [url, quando] : sito->richieste) out.push_back(quando - inizio);
    return out;
  }
};

TEST(TempiAggiornamenti, FirstCheckAfterTwoMinutesThenEverySixHours) {
  Tempi t;
  start_updater(t.servizi, t.pronto);
  t.fino_a(119s);
  EXPECT_TRUE(t.sito->richieste.empty());
  t.richieste_fino_a(3);
  // All three checks get a 404 from the empty site, and the next one still comes six hours later:
  // a failure neither shortens the wait nor ends the task.
  EXPECT_EQ(t.istanti(), (std::vector<esecuzione::Durata>{120s, 120s + 6h, 120s + 12h}));
  EXPECT_EQ(t.sito->richieste[0].first, "https://aggiornamenti.example/windows/aggiornamento.json");
  // One line for each failed check.
  EXPECT_EQ(t.righe->tutte().size(), 3u);
}

TEST(TempiAggiornamenti, SwitchedOffCyclesOnlyWaitAndAStoredUpdateEndsTheTask) {
  Tempi t;
  ASSERT_TRUE(set_updates_enabled(*t.pronto, false));
  start_updater(t.servizi, t.pronto);
  // Two turns, at 120s and at 120s + 6h, have gone by at this point, and the extra second lets the
  // second one finish. With the switch off neither may ask the site for anything.
  t.fino_a(120s + 6h + 1s);
  EXPECT_TRUE(t.sito->richieste.empty());

  const Bytes installatore = to_bytes("MZ 1.2.3");
  const std::string url = "https://aggiornamenti.example/Morvane_1.2.3_x64-setup.exe";
  // The key must equal the url written in the manifest below, character for character, or the
  // download gets a 404.
  t.sito->file[url] = std::string(as_text(installatore));
  t.sito->file["https://aggiornamenti.example/windows/aggiornamento.json"] = fmt::format(
      R"({{"version":"1.2.3","url":"{}","signature":"{}"}})", url,
      t.produttore.firma(installatore, "file:Morvane_1.2.3_x64-setup.exe"));
  // Turning the switch on does not bring a check forward: the first request comes at the next
  // regular turn.
  ASSERT_TRUE(set_updates_enabled(*t.pronto, true));
  t.richieste_fino_a(2);
  // Manifest and installer are both fetched in the third turn, and virtual time does not move
  // between them, hence the same instant twice.
  EXPECT_EQ(t.istanti(), (std::vector<esecuzione::Durata>{120s + 12h, 120s + 12h}));
  // No wait is left: the task has ended.
  t.ctx.restart();
  // Runs what is ready without blocking, so the task can take its last steps before the clock is
  // asked about pending waits.
  t.ctx.poll();
  // False means that no timer is left to advance to. A task still alive would be waiting for its
  // next turn.
  EXPECT_FALSE(t.orologio->avanza_alla_prossima());
  EXPECT_EQ(t.sito->richieste.size(), 2u);
  install_pending_update(t.servizi, t.pronto.get());
  ASSERT_EQ(t.installatore->avviati.size(), 1u);
  EXPECT_EQ(t.installatore->avviati[0].second, installatore);
}

}  // namespace
}  // namespace qv::desktop::test
