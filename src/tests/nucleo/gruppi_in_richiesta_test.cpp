// The group-request answers: one reading for every group for 3 s, refreshed on a miss.

#include <gtest/gtest.h>

#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

class ClientDeiGruppi final : public Client {
 public:
  std::vector<GruppoInElenco> gruppi;
  std::optional<Guaio> guasto;
  int letture = 0;
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { return false; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_in_richiesta() override {
    ++letture;
    if (guasto) return std::unexpected(*guasto);
    return gruppi;
  }
};

struct Cache : ::testing::Test {
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  CacheDeiGruppiInRichiesta cache{orologio};
  ClientDeiGruppi client;
  Cache() { client.gruppi = {{"a1", true}, {"b2", false}, {"a1", false}}; }
};

TEST_F(Cache, OneReadingAnswersEveryGroupForThreeSeconds) {
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), true);  // the first entry with the id decides
  orologio->avanza(2900ms);
  EXPECT_EQ(cache.group_is_richiesta(client, "b2"), false);
  EXPECT_EQ(client.letture, 1);
  orologio->avanza(100ms);
  EXPECT_EQ(cache.group_is_richiesta(client, "b2"), false);
  EXPECT_EQ(client.letture, 2);
}

TEST_F(Cache, AnUnlistedGroupIsNoRequestAndIsNotRemembered) {
  EXPECT_EQ(cache.group_is_richiesta(client, "zz"), false);
  EXPECT_EQ(cache.group_is_richiesta(client, "zz"), false);
  EXPECT_EQ(client.letture, 2);
}

TEST_F(Cache, ClearingReadsTheEngineAgainAndAFailedReadingIsTheAnswer) {
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), true);
  orologio->avanza(100ms);
  cache.clear();
  client.gruppi = {{"a1", false}};
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), false);
  EXPECT_EQ(client.letture, 2);

  client.guasto = guaio_from_text("il magazzino non risponde");
  orologio->avanza(5s);
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), std::unexpected(*client.guasto));
}

}  // namespace
}  // namespace qv::desktop
