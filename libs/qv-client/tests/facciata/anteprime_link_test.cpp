#include "qv/client/facciata/anteprime_link.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "allegati/decodifica.hpp"
#include "anteprima/pagine_di_prova.hpp"
#include "prova_client.hpp"
#include "qv/client/allegati.hpp"

namespace qv::client {
namespace {

namespace asio = boost::asio;
using trasporto::IndirizzoDiRete;
using trasporto::prova::pagina;

// Every name on loopback; each lookup counted.
class Risolutore final : public trasporto::RisolutoreDiNomi {
 public:
  asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(std::string host,
                                                                                     std::uint16_t porta) const override {
    // Cards are fetched from several threads, so the counts need the lock. The coroutine does not
    // suspend while holding it.
    std::lock_guard lock(mutex_);
    ++ricerche_[host];
    co_return std::vector<IndirizzoDiRete>{{asio::ip::make_address("127.0.0.1"), porta}};
  }
  int ricerche(const std::string& host) const {
    std::lock_guard lock(mutex_);
    // A name not looked up yet is inserted with a count of 0, so this read can change the map.
    return ricerche_[host];
  }

 private:
  mutable std::mutex mutex_;
  // Mutable because risolvi is a const override and still has to count.
  mutable std::map<std::string, int> ricerche_;
};

// Dials loopback only, and counts.
class Connettore final : public trasporto::ConnettoreAnteprime {
 public:
  asio::awaitable<std::expected<void, std::string>> connetti(asio::ip::tcp::socket& socket,
                                                             const IndirizzoDiRete& a) const override {
    // Counted before the address is checked, so even a dial that is then turned down shows up in
    // the total.
    ++chiamate;
    if (a.ip != asio::ip::make_address("127.0.0.1")) {
      ADD_FAILURE() << "dialled " << a.ip.to_string();
      co_return std::unexpected(std::string("solo loopback"));
    }
    co_return co_await trasporto::system_connector()->connetti(socket, a);
  }
  mutable std::atomic<int> chiamate{0};
};

std::string foto_di_prova() {
  // Three bytes for each pixel, 2,160,000 in all; the size_t operand keeps the product in that
  // type.
  ImmagineRgb im{1200, 600, Bytes(std::size_t{1200} * 600 * 3, 200)};
  auto jpeg = encode_jpeg(im, 90);
  return {jpeg->begin(), jpeg->end()};
}

// Member order matters: apri() runs while client is being initialised and reads risolutore and
// connettore, so both must be declared before it.
struct Banco {
  std::shared_ptr<Risolutore> risolutore = std::make_shared<Risolutore>();
  std::shared_ptr<Connettore> connettore = std::make_shared<Connettore>();
  test::TemporaryFolder cartella;
  Client client;

  Banco() : client(apri()) {}

  Client apri() {
    ClientServices services;
    auto opzioni = std::make_shared<trasporto::OpzioniAnteprime>();
    opzioni->risolutore = risolutore;
    opzioni->connettore = connettore;
    // The probe reports no address for whatever it is asked.
    opzioni->sonda = [](const regole::IpAddress&) { return std::optional<regole::IpAddress>(); };
    services.anteprime = std::move(opzioni);
    // The service on 127.0.0.1 exempts loopback, as the test service's does.
    return test::apri(test::config_di_prova(), std::move(services));
  }
};

TEST(AnteprimeLink, TheCardCarriesTheTitleTheWrittenDomainAndARecodedPicture) {
  // The photo is declared before the server because the handler holds it by reference and must not
  // outlive it.
  Banco b;
  const std::string foto = foto_di_prova();
  trasporto::prova::ServerDiPagine server([&](const std::string& target) -> std::optional<std::string> {
    if (target == "/pagina")
      return pagina(200, "<head><title> Una  pagina </title><meta name=\"description\" content=\"Dentro\">"
                         "<meta property=\"og:image\" content=\"/foto.jpg\"></head>");
    if (target == "/senza-foto") return pagina(200, "<head><title>Sola</title><meta property=\"og:image\" content=\"/rotta\"></head>");
    if (target == "/foto.jpg") return pagina(200, foto, "image/jpeg");
    // Answers 200 and claims to be a PNG, so only decoding can tell that it is no picture.
    if (target == "/rotta") return pagina(200, "non e una foto", "image/png");
    return pagina(404, "");
  });
  const auto base = fmt::format("http://www.www.pagina.prova:{}", server.porta());
  const auto file = b.cartella.path / "anteprima.jpg";

  auto card = fetch_link_preview(b.client, base + "/pagina", file);
  ASSERT_TRUE(card);
  // Spaces at the ends are trimmed and the double space inside becomes one.
  EXPECT_EQ(card->titolo, "Una pagina");
  EXPECT_EQ(card->descrizione, "Dentro");
  EXPECT_EQ(card->dominio, "pagina.prova");
  ASSERT_TRUE(card->con_immagine);
  std::ifstream letto(file, std::ios::binary);
  const Bytes scritto((std::istreambuf_iterator<char>(letto)), std::istreambuf_iterator<char>());
  auto immagine = decode_image_bounded(scritto, kLatoMassimo);
  ASSERT_TRUE(immagine);
  // The 1200 by 600 source comes back as 1000 by 500, both sides scaled by 5/6, so the 2:1 shape
  // is kept.
  EXPECT_EQ(immagine->larghezza, 1000U);
  EXPECT_EQ(immagine->altezza, 500U);

  // A picture that does not decode leaves the card without one; a missing folder as well.
  auto sola = fetch_link_preview(b.client, base + "/senza-foto", b.cartella.path / "sola.jpg");
  ASSERT_TRUE(sola);
  EXPECT_FALSE(sola->con_immagine);
  EXPECT_FALSE(std::filesystem::exists(b.cartella.path / "sola.jpg"));
  // The page and its photo are good here; only writing the file can fail, and that costs the card
  // its picture, not the card itself.
  auto altrove = fetch_link_preview(b.client, base + "/pagina", b.cartella.path / "manca" / "foto.jpg");
  ASSERT_TRUE(altrove);
  EXPECT_FALSE(altrove->con_immagine);

  // The page itself answers 404, and then there is no card at all.
  EXPECT_FALSE(fetch_link_preview(b.client, base + "/nessuna", file));
}

TEST(AnteprimeLink, OneFetcherServesEveryCardAndRefusedAddressesAreNeverDialled) {
  Banco b;
  trasporto::prova::ServerDiPagine server(
      [](const std::string&) -> std::optional<std::string> { return pagina(200, "<title>T</title>"); });
  const auto address = fmt::format("http://pagina.prova:{}/", server.porta());
  std::vector<std::thread> insieme;
  std::atomic<int> card{0};
  // Four threads ask at once through one client, so a fetcher built on first use would be built
  // twice if that step were not guarded.
  for (int i = 0; i < 4; ++i) {
    insieme.emplace_back([&] {
      if (fetch_link_preview(b.client, address, b.cartella.path / "x.jpg")) ++card;
    });
  }
  for (auto& t : insieme) t.join();
  EXPECT_EQ(card.load(), 4);
  // The fetcher asks once for the name that tells its NAT64 prefix: it was built once.
  EXPECT_EQ(b.risolutore->ricerche("ipv4only.arpa"), 1);
  // Taken after the threads have joined, so no dial of theirs can still raise the count.
  const int dialled = b.connettore->chiamate.load();

  const std::vector<std::string> refused_addresses = {"http://127.0.0.2/", "ftp://pagina.prova/", "not a url",
                                                     address + std::string(2001 - address.size(), 'a')};
  for (const auto& refused : refused_addresses) {
    EXPECT_FALSE(fetch_link_preview(b.client, refused, b.cartella.path / "x.jpg")) << refused;
  }
  // The connector counts on entry, so an equal total means none of the refused addresses reached
  // it.
  EXPECT_EQ(b.connettore->chiamate.load(), dialled);
}

}  // namespace
}  // namespace qv::client
