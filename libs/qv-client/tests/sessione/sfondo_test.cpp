/*
 * Checks the timing and the end of the first-contact task, and what a sibling device is told when
 * it asks for the relay setting. The task runs on the client's runtime while the test thread
 * advances a virtual clock, so no real minutes pass. Its failed rounds are visible only as log
 * lines, which the test counts through a log sink.
 */
#include "sessione/sfondo.hpp"

#include <thread>

#include "prova_sessione.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/porte.hpp"
#include "ricezione/testa.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

TEST(PrimoContatto, TheWaitLiesBetween50And70Minutes) {
  // The argument is taken modulo 1,200,000 (20 minutes) and 3,000,000 (50 minutes) is added. So
  // 1,199,999 gives the longest wait, 4,199,999 ms, and 1,200,000 wraps back to the shortest; 70
  // minutes itself is not reached.
  EXPECT_EQ(primo_contatto_wait_ms(0), 3'000'000U);
  EXPECT_EQ(primo_contatto_wait_ms(1'199'999), 4'199'999U);
  EXPECT_EQ(primo_contatto_wait_ms(1'200'000), 3'000'000U);
  // The largest input does not overflow, because the remainder is taken before the addition.
  EXPECT_EQ(primo_contatto_wait_ms(~std::uint64_t{0}), ~std::uint64_t{0} % 1'200'000 + 3'000'000);
}

// Our other devices as a send to them finds them: each body and the one device it went to.
class MieiRegistrati final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid> target) override {
    mandati.emplace_back(std::move(body), target);
    // An empty list is still a success, so the caller gets no error from this double.
    co_return std::vector<Uuid>{};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                   std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> mandati;
};

TEST(PassaDalServer, ASiblingThatAsksIsToldByATypingSignalToItAlone) {
  auto client = test::apri(test::config_di_prova());
  auto miei = std::make_shared<MieiRegistrati>();
  test_engine(client).own_devices = miei;
  const Uuid fratello = Uuid::random();
  auto told = esecuzione::block_on(client.runtime(),
                                   tell_siblings_relay_setting(test_engine(client), fratello));
  ASSERT_TRUE(told) << error_text(told.error());
  ASSERT_EQ(miei->mandati.size(), 1u);
  EXPECT_EQ(miei->mandati[0].first, protocol::MessageBody{protocol::MessageBody::Typing{false}});
  EXPECT_EQ(miei->mandati[0].second, std::optional<Uuid>(fratello));
}

TEST(PrimoContatto, ARoundFailsQuietlyAndANewerSessionEndsTheTask) {
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  ClientServices s;
  s.orologio = orologio;
  auto client = test::apri(test::config_di_prova(), std::move(s));
  // A door still owed: with no identity to sign for it, every round fails to withdraw it.
  protocol::primo_contatto::StatoPrimoContatto dovuta;
  dovuta.porte_da_ritirare = {"d"};
  ASSERT_TRUE(save_primo_contatto(*test_engine(client).store.lock(), dovuta));
  // Atomic because the log sink may count on a runtime thread while the test thread reads.
  std::atomic<int> giri{0};
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) {
    if (r.messaggio == "primo contatto: porte da ritirare ancora dovute") ++giri;
  });
  auto fine = boost::asio::co_spawn(client.runtime().executor(), primo_contatto_task(test_shared_engine(client), 0),
                                    boost::asio::use_future);
  for (int giro = 1; giro <= 2; ++giro) {
    // Each step moves the clock one minute and gives the runtime 2 ms to react. 200 steps cover
    // 200 virtual minutes, well over the 70-minute bound, in under a second or so of real time.
    // Stopping as soon as the round is counted keeps the clock from running on into the next one.
    for (int i = 0; i < 200 && giri < giro; ++i) {
      orologio->avanza(std::chrono::minutes(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(giri, giro);
  }
  // The task was started with 0, so 1 makes it stale. The clock must keep moving afterwards so
  // that a wait already begun can elapse and the task can end.
  test_engine(client).session_generation = 1;
  for (int i = 0; i < 200 && fine.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready; ++i) {
    orologio->avanza(std::chrono::minutes(1));
  }
  ASSERT_EQ(fine.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  // The sink holds giri by reference, so it has to be removed before that variable goes out of
  // scope.
  esecuzione::imposta_scarico({});
  EXPECT_EQ(giri, 2);
}

}  // namespace
}  // namespace qv::client
