// The group-request answers, one reading for every group for 3 s, and group messages found by uid.

#include <gtest/gtest.h>

#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/messaggio_di_gruppo.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// A scripted engine: it answers from the fields a test sets and counts its readings, so a test can
// tell an answer kept in the cache from one read afresh.
class ClientDeiGruppi final : public Client {
 public:
  std::vector<GruppoInElenco> gruppi;
  // While set, both the group list and the message pages fail with it. The counters go up before
  // this check, so a failed reading counts too.
  std::optional<Guaio> guasto;
  int letture = 0;
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { return false; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    ++letture;
    if (guasto) return std::unexpected(*guasto);
    return gruppi;
  }

  // Messages with the rows 1..n, one per millisecond; the row is the uid.
  std::int64_t messaggi = 0;
  int pagine_lette = 0;
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo> cursore,
                                                                            std::uint32_t limite) override {
    ++pagine_lette;
    if (guasto) return std::unexpected(*guasto);
    // The cursor is exclusive: a page ends just below the cursor's row, or at the newest row when
    // there is no cursor. With 1200 rows and a limit of 500, no cursor gives 701..1200, and a
    // cursor at 701 gives 201..700.
    const std::int64_t sopra = cursore ? cursore->id - 1 : messaggi;
    // Rows start at 1, so the last page is cut short there. A cursor at row 1 makes `sopra` 0, the
    // loop below runs no times and the page is empty.
    const std::int64_t sotto = std::max<std::int64_t>(1, sopra - limite + 1);
    std::vector<MessaggioDiGruppo> pagina;
    for (auto id = sotto; id <= sopra; ++id) pagina.push_back({id, std::to_string(id), static_cast<std::uint64_t>(id)});
    return pagina;
  }
};

struct Cache : ::testing::Test {
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  CacheDeiGruppiInRichiesta cache{orologio};
  ClientDeiGruppi client;
  // "a1" is listed twice with opposite flags, so a lookup that let the later entry win would give
  // a different answer.
  Cache() { client.gruppi = {{"a1", true}, {"b2", false}, {"a1", false}}; }
};

TEST_F(Cache, OneReadingAnswersEveryGroupForThreeSeconds) {
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), true);  // the first entry with the id decides
  orologio->avanza(2900ms);
  EXPECT_EQ(cache.group_is_richiesta(client, "b2"), false);
  EXPECT_EQ(client.letture, 1);
  // This brings the age of the reading to exactly 3000 ms, at which it no longer counts as fresh;
  // at 2900 ms it still did.
  orologio->avanza(100ms);
  EXPECT_EQ(cache.group_is_richiesta(client, "b2"), false);
  EXPECT_EQ(client.letture, 2);
}

TEST_F(Cache, AnUnlistedGroupIsNoRequestAndIsNotRemembered) {
  EXPECT_EQ(cache.group_is_richiesta(client, "zz"), false);
  // The clock has not moved since the first question, yet the list is read again: a "no" for an id
  // missing from the list isn't served from the cache, so a group that appears a moment later is
  // seen.
  EXPECT_EQ(cache.group_is_richiesta(client, "zz"), false);
  EXPECT_EQ(client.letture, 2);
}

TEST_F(Cache, ClearingReadsTheEngineAgainAndAFailedReadingIsTheAnswer) {
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), true);
  // Well inside the 3 s, so the second reading can come from clear() alone and not from the
  // entry's age.
  orologio->avanza(100ms);
  cache.clear();
  client.gruppi = {{"a1", false}};
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), false);
  EXPECT_EQ(client.letture, 2);

  client.guasto = guaio_from_text("il magazzino non risponde");
  // Past the 3 s, so the engine must be asked again. The failure is then returned as it is,
  // instead of the stale answer.
  orologio->avanza(5s);
  EXPECT_EQ(cache.group_is_richiesta(client, "a1"), std::unexpected(*client.guasto));
}

// True for a search that succeeded and found nothing; a failed search gives false, so an error
// can't pass for "not found".
bool nessuno(const std::expected<std::optional<MessaggioDiGruppo>, Guaio>& trovato) { return trovato && !*trovato; }

TEST(MessaggioDiGruppo, PagesAreReadFromTheNewestUntilOneIsShort) {
  ClientDeiGruppi client;
  client.messaggi = 1200;
  // Pages of 500 cover 701..1200, then 201..700, then 1..200, so row 150 turns up in the third.
  auto trovato = find_group_message(client, "g", "150");
  ASSERT_TRUE(trovato && *trovato);
  EXPECT_EQ((*trovato)->id, 150);
  EXPECT_EQ(client.pagine_lette, 3);

  client.pagine_lette = 0;
  // An empty uid is answered before any page is read.
  EXPECT_TRUE(nessuno(find_group_message(client, "g", "")));
  EXPECT_EQ(client.pagine_lette, 0);

  // Exactly one full page and no match: a second, empty page ends it.
  client.messaggi = 500;
  EXPECT_TRUE(nessuno(find_group_message(client, "g", "nessuno")));
  EXPECT_EQ(client.pagine_lette, 2);

  client.guasto = guaio_from_text("il magazzino non risponde");
  EXPECT_EQ(find_group_message(client, "g", "1").error(), *client.guasto);
}

}  // namespace
}  // namespace qv::desktop
