/*
 * These tests walk a client through its list of server names without opening a socket. A scripted
 * connector returns one prepared result per attempt and records the address and deadline it was
 * asked for, while the fixture builds the client and runs the connection coroutine on a virtual
 * clock. A test loads the script first, then runs the walk, then reads the result, the recorded
 * attempts and the client's rotation.
 */
#include "qv/trasporto/giro/websocket.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/servizio/frames.hpp"

namespace qv::trasporto {
namespace {

// https becomes wss and http becomes ws, while another scheme such as ftp is kept. Trailing
// slashes go before the path is added, so a base ending in "//" still gives a single "/v1/ws".
TEST(IndirizzoDellaPresa, FromTheBaseAddress) {
  const std::pair<std::string_view, std::string_view> casi[] = {
      {"https://servizio.example", "wss://servizio.example/v1/ws"},
      {"https://servizio.example//", "wss://servizio.example/v1/ws"},
      {"https://servizio.example:8443", "wss://servizio.example:8443/v1/ws"},
      {"http://servizio.example", "ws://servizio.example/v1/ws"},
      {"ftp://servizio.example/", "ftp://servizio.example/v1/ws"},
  };
  for (const auto& [base, atteso] : casi) EXPECT_EQ(websocket_address(base), atteso);
}

class PresaMuta final : public Presa {
 public:
  boost::asio::awaitable<MessaggioDellaPresa> leggi() override { co_return MessaggioDellaPresa{}; }
  boost::asio::awaitable<std::expected<void, std::string>> scrivi(std::string) override {
    co_return std::expected<void, std::string>{};
  }
  boost::asio::awaitable<void> chiudi() override { co_return; }
};

using Esito = std::expected<PresaAperta, PresaMancata>;

// Answers each attempt from the script, noting the address and the deadline it was given.
struct Copione {
  // Used up from the front, one step per attempt. Calling front() on an empty deque is undefined,
  // so a test must load at least as many steps as names will be tried.
  std::deque<std::function<Esito()>> passi;
  std::vector<std::pair<std::string, Durata>> tentativi;

  // The lambda is itself a coroutine and reaches the script through the captured pointer, so this
  // object must outlive the walk. As a fixture member it does.
  ConnettoreDiPrese connettore() {
    return [this](const Fiducia&, std::string indirizzo, Durata entro) -> boost::asio::awaitable<Esito> {
      tentativi.emplace_back(indirizzo, entro);
      auto passo = std::move(passi.front());
      passi.pop_front();
      co_return passo();
    };
  }
};

// The frame is copied into the closure and serialised when the step runs, as the text message that
// arrives together with the open socket.
std::function<Esito()> primo(protocol::ServerFrame frame) {
  return [frame] {
    return Esito(PresaAperta{std::make_unique<PresaMuta>(),
                             {MessaggioDellaPresa::Tipo::Testo, protocol::json::to_json(frame)}});
  };
}
// The true flag marks an attempt that ran out of time. With a single name it surfaces as the
// "nessuna risposta entro 15 secondi" text.
std::function<Esito()> scaduto() {
  return [] { return Esito(std::unexpected(PresaMancata{true})); };
}

struct Giro : ::testing::Test {
  std::unique_ptr<NetClient> net(std::vector<std::string> nomi) {
    // The list is copied here, not moved, because front() is read from it in the same initialiser.
    // It must not be empty.
    NameRotation rotazione{{}, {}, nomi, nomi.front(), {}, false};
    auto c = NetClient::create({std::move(rotazione), protocol::registry_from_list(protocol::ElencoDeiNomi{}), {},
                                std::nullopt, false, orologio,
                                [](const Fiducia&) -> std::expected<std::shared_ptr<ClienteHttp>, std::string> {
                                  // The factory succeeds with a null HTTP client, so the path
                                  // under test must get by without HTTP.
                                  return std::shared_ptr<ClienteHttp>();
                                }});
    return std::move(*c);
  }
  std::expected<WebsocketConnection, ErroreDellaPresa> cammina(NetClient& n) {
    return esecuzione::corri(ctx, *orologio, connect_websocket(n, copione.connettore()));
  }

  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  boost::asio::io_context ctx;
  Copione copione;
};

TEST_F(Giro, ASilentFirstNameCostsFiveSecondsAndTheNextAnswers) {
  auto n = net({"https://uno.example", "https://due.example"});
  copione.passi = {scaduto(), primo({protocol::ServerFrame::Challenge{"n-1"}})};
  auto c = cammina(*n);
  ASSERT_TRUE(c) << c.error().testo;
  EXPECT_EQ(c->nonce, "n-1");
  ASSERT_EQ(copione.tentativi.size(), 2U);
  EXPECT_EQ(copione.tentativi[0].first, "wss://uno.example/v1/ws");
  EXPECT_EQ(copione.tentativi[0].second, std::chrono::seconds(5));
  // The rotation now points at the name that answered, not at the first in the list.
  EXPECT_EQ(n->rotation().current, "https://due.example");
}

// With no second name to turn to, the one attempt gets 15 seconds instead of the 5 seen with two
// names.
TEST_F(Giro, ASingleSilentNameFailsAfterFifteenSeconds) {
  auto n = net({"https://uno.example"});
  copione.passi = {scaduto()};
  auto c = cammina(*n);
  ASSERT_FALSE(c);
  EXPECT_FALSE(c.error().autenticazione);
  EXPECT_EQ(c.error().testo, "nessuna risposta entro 15 secondi");
  EXPECT_EQ(copione.tentativi[0].second, std::chrono::seconds(15));
}

// Two kinds of refusal are mixed: an Error frame with the code "non_attivo", and a Pong where a
// Challenge is due. In both the socket did open, yet the walk moves on until all three names are
// spent.
TEST_F(Giro, ANameThatIsNotActiveOrSendsNoChallengeIsPassedOver) {
  auto n = net({"https://uno.example", "https://due.example", "https://tre.example"});
  copione.passi = {primo({protocol::ServerFrame::Error{"spenta", std::string("non_attivo")}}),
                   primo({protocol::ServerFrame::Pong{}}), primo({protocol::ServerFrame::Pong{}})};
  auto c = cammina(*n);
  ASSERT_FALSE(c);
  // The last name tried decides the failure.
  EXPECT_TRUE(c.error().autenticazione);
  EXPECT_EQ(copione.tentativi.size(), 3U);
}

}  // namespace
}  // namespace qv::trasporto
