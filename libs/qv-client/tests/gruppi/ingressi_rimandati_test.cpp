// Entries through a link that waited for the hourly limit: the wake-up of the pass, and the pass
// against the test service on the test's clock.
#include "gruppi/ingressi_rimandati.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "prova_link.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/giro_di_manutenzione.hpp"
#include "gruppi/avvisi_del_link.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kOra = 3'600'000;
constexpr std::uint64_t kAdesso = 1'700'000'000'000;

std::vector<protocol::IngressoDalLink> ingressi(std::size_t quanti, std::uint64_t quando_ms) {
  std::vector<protocol::IngressoDalLink> out;
  for (std::size_t i = 0; i < quanti; ++i) out.push_back({"chi-" + std::to_string(i), quando_ms});
  return out;
}

TEST(SveglieDeiGruppi, AnEarlierWakeUpReplacesALaterOneAndTheSameOneWaits) {
  gruppi::GroupWakeups w;
  const std::uint64_t dieci = kAdesso + 2 * kOra;
  const std::uint64_t nove = kAdesso + kOra;
  EXPECT_EQ(w.claim(dieci, kAdesso), std::chrono::milliseconds(2 * kOra) + 50ms);
  EXPECT_EQ(w.claim(dieci, kAdesso), std::nullopt);
  EXPECT_EQ(w.claim(nove, kAdesso), std::chrono::milliseconds(kOra) + 50ms);
  // The later task finds its time replaced and leaves the earlier one standing.
  w.release(dieci);
  EXPECT_EQ(w.earliest_ms(), nove);
  w.release(nove);
  EXPECT_EQ(w.earliest_ms(), 0u);
  // A time already past wakes after the margin alone; a pending one that is past counts as none.
  EXPECT_EQ(w.claim(kAdesso - 5, kAdesso), 50ms);
  EXPECT_EQ(w.claim(kAdesso + 10, kAdesso), 10ms + 50ms);
}

struct IngressiRimandati : OperazioniDiGruppo {
  IngressiRimandati() : group_id(gruppo_nuovo()), chi_di_bruno(protocol::address_to_text(bruno.indirizzo)) {}

  // The link's state as the request side leaves it.
  void link(std::uint64_t scade_ms, std::vector<protocol::IngressoDalLink> entrati,
            std::vector<protocol::RichiestaRimandata> rimandate) {
    cambia([&](protocol::GroupInfo& g) {
      g.link_token = std::string(64, 'a');
      g.link_scade_ms = scade_ms;
      g.link_ingressi = std::move(entrati);
      g.link_rimandate = std::move(rimandate);
    });
  }
  // Written as it stands: the ordinary save keeps the stored link fields.
  template <class F>
  void cambia(F&& f) {
    auto store = engine().store.lock();
    auto text = store::group_get(*store, group_id);
    ASSERT_TRUE(text && *text);
    auto record = protocol::parse_group_info(as_bytes(**text)).value();
    f(record);
    ASSERT_TRUE(store::group_put(*store, group_id, protocol::serialize_group_info(record), 1));
  }
  protocol::RichiestaRimandata di_bruno(std::uint64_t arrivata_ms) {
    return {"bruno", chi_di_bruno, protocol::placeholder_username_for_address(bruno.indirizzo), arrivata_ms};
  }
  void passa() { s.corri(gruppi::admit_deferred_link_entries(engine(), orologio->ms)); }
  std::vector<eventi::GroupJoinAccepted> accolti() { return gruppi::test::eventi_di<eventi::GroupJoinAccepted>(engine()); }
  void pacchetti_di_bruno() {
    auto d = dispositivo_di_bruno(0);
    pubblica(0, pacchetto(*d));
  }

  std::string group_id;
  std::string chi_di_bruno;
  RigheScritte righe;
};

TEST_F(IngressiRimandati, AnExpiredLinkLosesItsKeptRequestsAndNobodyIsAdded) {
  pacchetti_di_bruno();
  link(orologio->ms, {}, {di_bruno(orologio->ms - 10)});
  passa();
  EXPECT_TRUE(scheda(group_id).link_rimandate.empty());
  EXPECT_EQ(epoca_qui(group_id), 0u);
  EXPECT_TRUE(accolti().empty());
}

TEST_F(IngressiRimandati, AKeptRequestWaitsWhileTenPeopleEnteredThisHour) {
  pacchetti_di_bruno();
  const std::uint64_t primo = orologio->ms - 30 * 60'000;
  auto entrati = ingressi(10, primo + 1000);
  entrati[4].quando_ms = primo;
  link(orologio->ms + kOra, entrati, {di_bruno(orologio->ms - 10)});
  // A wake-up already pending at the moment the first entry leaves the hour is the one the pass
  // sets; it would start no second one, nor spin on the test's standing clock.
  const std::uint64_t sveglia = primo + kOra;
  ASSERT_TRUE(gruppi::group_wakeups().claim(sveglia, orologio->ms));
  passa();
  EXPECT_EQ(gruppi::group_wakeups().earliest_ms(), sveglia);
  gruppi::group_wakeups().release(sveglia);
  EXPECT_EQ(scheda(group_id).link_rimandate.size(), 1u);
  EXPECT_EQ(epoca_qui(group_id), 0u);
  EXPECT_TRUE(accolti().empty());
}

TEST_F(IngressiRimandati, AnAdmittedPersonLosesEveryKeptRequestAndIsAnnounced) {
  pacchetti_di_bruno();
  link(orologio->ms + kOra, ingressi(9, orologio->ms - 1000), {di_bruno(orologio->ms - 20), di_bruno(orologio->ms - 10)});
  passa();
  EXPECT_EQ(epoca_qui(group_id), 1u);
  const auto g = scheda(group_id);
  EXPECT_TRUE(g.link_rimandate.empty());
  ASSERT_EQ(g.link_ingressi.size(), 10u);
  EXPECT_EQ(g.link_ingressi.back(), (protocol::IngressoDalLink{chi_di_bruno, orologio->ms}));
  const auto visti = accolti();
  ASSERT_EQ(visti.size(), 1u);
  EXPECT_EQ(visti[0], (eventi::GroupJoinAccepted{group_id, "gita", "bruno", chi_di_bruno}));
}

TEST_F(IngressiRimandati, AKeptRequestOfSomeoneAlreadyInIsDroppedWithoutAnAddition) {
  entra_bruno(group_id, {0});
  const auto epoca = epoca_qui(group_id);
  link(orologio->ms + kOra, {}, {di_bruno(orologio->ms - 10)});
  passa();
  EXPECT_TRUE(scheda(group_id).link_rimandate.empty());
  EXPECT_EQ(epoca_qui(group_id), epoca);
  EXPECT_TRUE(accolti().empty());
}

TEST_F(IngressiRimandati, TheRoundAdmitsAKeptRequestOnceTheHourHasPassed) {
  pacchetti_di_bruno();
  link(orologio->ms + 2 * kOra, ingressi(10, orologio->ms), {di_bruno(orologio->ms)});
  orologio->ms += kOra;
  s.corri(gruppi::maintenance_round(engine()));
  EXPECT_EQ(epoca_qui(group_id), 1u);
  EXPECT_TRUE(scheda(group_id).link_rimandate.empty());
  EXPECT_EQ(accolti().size(), 1u);
}

// The test's clock stands while its waits end at once: a wake-up set for later finds the hour
// still full and ends, one whose time has come runs the pass.
TEST_F(IngressiRimandati, AWakeUpRunsThePassOnlyOnceItsTimeHasCome) {
  pacchetti_di_bruno();
  link(orologio->ms + 2 * kOra, {}, {di_bruno(orologio->ms - 10)});
  gruppi::schedule_group_wakeup(engine(), orologio->ms + kOra);
  EXPECT_TRUE(fino_a_che([&] { return gruppi::group_wakeups().earliest_ms() == 0; }));
  EXPECT_EQ(scheda(group_id).link_rimandate.size(), 1u);
  EXPECT_EQ(epoca_qui(group_id), 0u);

  gruppi::schedule_group_wakeup(engine(), orologio->ms);
  // The announcement is the pass's last step for an admission: waiting on it sees the rest done.
  // Reading the events takes them, so those seen are kept for the wait's every look.
  std::vector<eventi::GroupJoinAccepted> visti;
  EXPECT_TRUE(fino_a_che([&] {
    for (auto& e : accolti()) visti.push_back(std::move(e));
    return visti.size() == 1u;
  }));
  EXPECT_EQ(epoca_qui(group_id), 1u);
  EXPECT_TRUE(scheda(group_id).link_rimandate.empty());
}

// Told once: a person already told is not messaged again, and a failed message lets the next
// request try again.
TEST_F(IngressiRimandati, APersonWhoMustUpdateIsToldOnce) {
  std::atomic<int> richieste{0};
  s.servizio.stato().controlli().spia([&](const servizio::Richiesta&, bool gestita) {
    if (!gestita) ++richieste;
  });
  const auto avvisa = [&](std::string username, std::string chi) {
    s.corri(gruppi::warn_link_requester_to_update(engine(), group_id, "gita", std::move(username), std::move(chi)));
  };
  cambia([](protocol::GroupInfo& g) { g.link_avvisati = {"gia"}; });
  avvisa("nessuno", "gia");
  EXPECT_EQ(richieste, 0);
  EXPECT_EQ(scheda(group_id).link_avvisati, (std::vector<std::string>{"gia"}));

  avvisa("non è un nome", "altro");
  EXPECT_EQ(richieste, 0);
  EXPECT_EQ(scheda(group_id).link_avvisati, (std::vector<std::string>{"gia"}));

  // Nobody has that name at the service: the message does not leave and the mark goes.
  avvisa("nessuno", "nuovo");
  EXPECT_GT(richieste, 0);
  EXPECT_TRUE(righe.contiene("messaggio automatico «aggiorna» non partito"));
  EXPECT_EQ(scheda(group_id).link_avvisati, (std::vector<std::string>{"gia"}));
}

}  // namespace
}  // namespace qv::client::test
