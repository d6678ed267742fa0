
/*
 * Checks the upkeep of a device's prekeys: when a renewal is due, what it uploads, what a failure
 * leaves behind and when replaced secrets go. The fixture acts as the second device of an account
 * known to a test service. prekey_upkeep starts the work in the background, and the helpers wait
 * for it before the tests compare the store with what the service holds. The ages of keys follow a
 * test clock moved by hand, while the waiting uses real time.
 */
#include <chrono>
#include <thread>

#include "chiavi/prechiavi.hpp"
#include "chiavi/prova_cura.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/rinnovi.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

using namespace std::chrono_literals;
using store::PrekeyKind;
using test::ClientColServizio;
using test::otto_byte;

constexpr std::uint64_t kGiorno = 86'400'000;
// A renewal that rotates takes two ids in a row, the signed prekey first and the KEM one after it:
// n and n + 1, then n + 2 and n + 3.
constexpr std::uint32_t kPrimaFirmata = store::kPrimoRinnovoId;

// This client is the second device of an account that the test service knows.
struct CuraDellePrechiavi : ::testing::Test {
  CuraDellePrechiavi() {
    test::come_secondo_dispositivo(c, account);
  }

  Engine& engine() { return c.engine(); }
  std::uint64_t adesso() const { return c.orologio->ms; }
  const Uuid& dispositivo() const { return account.dispositivi[1].id; }

  // The secrets go straight into the store, unknown to the service. The next id moves past them,
  // 20 secrets giving 21, so that a refill does not write over them.
  void metti_una_volta(std::uint32_t quante) {
    auto st = engine().store.lock();
    for (std::uint32_t i = 0; i < quante; ++i) {
      ASSERT_TRUE(store::prekey_secret_put(*st, PrekeyKind::OneTime, 1 + i, as_bytes("x")));
    }
    ASSERT_TRUE(store::meta_put(*st, "next_prekey_id", as_bytes(std::to_string(1 + quante))));
  }
  void ruotate_da(std::uint64_t ms) {
    ASSERT_TRUE(store::meta_put(*engine().store.lock(), "prekey_rinnovate", otto_byte(adesso() - ms)));
  }
  void corredo_da_ripubblicare() {
    ASSERT_TRUE(store::meta_put(*engine().store.lock(), "corredo_da_ripubblicare", as_bytes("1")));
  }
  // Polls in real time: the renewal runs on the client's own threads.
  void aspetta_la_fine() {
    // Gives up after 2000 waits of 5 ms, about ten seconds. It counts on the flag being set before
    // prekey_upkeep returns; otherwise the loop could end before the work began.
    for (int i = 0; i < 2000 && stato_di(engine().chiavi).prekey_renewal_running; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(stato_di(engine().chiavi).prekey_renewal_running);
  }
  void rinnova(bool force) {
    prekey_upkeep(engine(), force);
    aspetta_la_fine();
  }
  std::size_t caricamenti() {
    std::size_t n = 0;
    for (const auto& v : c.servizio.stato().controlli().viste()) n += v == "POST /v1/keys" ? 1 : 0;
    return n;
  }
  servizio::PrechiaviTenute tenute() {
    return c.servizio.stato().prechiavi_tenute(account.indirizzo, dispositivo()).value_or(servizio::PrechiaviTenute{});
  }
  bool ha(PrekeyKind kind, std::uint32_t id) {
    auto s = store::prekey_secret_get(*engine().store.lock(), kind, id);
    return s && s->has_value();
  }
  std::optional<std::string> meta(std::string_view k) {
    // A failed read and a missing value look the same to the caller.
    auto v = store::meta_get(*engine().store.lock(), k);
    if (!v || !*v) return std::nullopt;
    return std::string((*v)->begin(), (*v)->end());
  }

  ClientColServizio c;
  servizio::prova::AccountDiProva account{"prechiavi", 2};
};

TEST_F(CuraDellePrechiavi, TheRulesThatCallForARenewal) {
  struct Caso {
    const char* nome;
    std::uint32_t una_volta;
    bool corredo;
    std::optional<std::int64_t> ruotate_da_ms;
    bool dovuto;
  };
  // A renewal is due below 20 one-time keys or from an age of seven days. Each due case has a
  // single reason, so a rule that stops working shows up by name.
  const Caso casi[] = {
      {"scorta piena, ruotate sei giorni fa", 20, false, 6 * kGiorno, false},
      {"una sotto la soglia", 19, false, 6 * kGiorno, true},
      {"corredo da ripubblicare", 20, true, 6 * kGiorno, true},
      {"sette giorni esatti", 20, false, 7 * kGiorno, true},
      {"un millisecondo prima dei sette giorni", 20, false, 7 * kGiorno - 1, false},
      {"mai ruotate", 20, false, std::nullopt, true},
      // Rotated while the clock ran ahead: that rotation is no record, or the keys would wait for it.
      {"orologio indietro rispetto alla rotazione", 20, false, -kGiorno, true},
  };
  for (const auto& caso : casi) {
    // A new store for each case, so no keys or marks carry over from the one before.
    store::Store s = *store::store_open_in_memory(test::chiave_di_prova());
    for (std::uint32_t i = 0; i < caso.una_volta; ++i) {
      ASSERT_TRUE(store::prekey_secret_put(s, PrekeyKind::OneTime, i + 1, as_bytes("x")));
    }
    if (caso.corredo) {
      ASSERT_TRUE(store::meta_put(s, "corredo_da_ripubblicare", as_bytes("1")));
    }
    const std::uint64_t ora = 100 * kGiorno;
    if (caso.ruotate_da_ms) {
      // A negative age puts the rotation in the future: for -kGiorno the unsigned subtraction
      // wraps round and gives day 101, with the present at day 100.
      ASSERT_TRUE(store::meta_put(s, "prekey_rinnovate", otto_byte(ora - static_cast<std::uint64_t>(*caso.ruotate_da_ms))));
    }
    EXPECT_EQ(prekey_renewal_due(s, ora), caso.dovuto) << caso.nome;
  }
}

TEST_F(CuraDellePrechiavi, ARefillBelowTheThresholdUploadsABatchWithoutRotating) {
  metti_una_volta(20);
  ruotate_da(6 * kGiorno);
  rinnova(false);
  EXPECT_EQ(caricamenti(), 0u);

  // Leaves 19, one below the threshold, while the rotation is still a day from due: a refill
  // without a rotation.
  ASSERT_TRUE(store::prekey_secret_delete(*engine().store.lock(), PrekeyKind::OneTime, 20));
  rinnova(false);
  EXPECT_EQ(caricamenti(), 1u);
  const auto t = tenute();
  EXPECT_EQ(t.una_volta, 100u);
  EXPECT_EQ(t.kem_una_volta, 100u);
  EXPECT_EQ(t.firmata, std::nullopt);
  EXPECT_EQ(t.kem_riserva, std::nullopt);
  // The 19 left plus the new batch of 100. The service holds just 100, as it never saw the first
  // ones.
  EXPECT_EQ(*store::one_time_prekey_count(*engine().store.lock()), 119u);
  const Bytes ruotate = otto_byte(adesso() - 6 * kGiorno);
  EXPECT_EQ(meta("prekey_rinnovate"), std::string(ruotate.begin(), ruotate.end()));
}

TEST_F(CuraDellePrechiavi, TheFirstRenewalRotatesAndRepublishesTheBundle) {
  corredo_da_ripubblicare();
  rinnova(true);
  const auto t = tenute();
  EXPECT_EQ(t.firmata, kPrimaFirmata);
  EXPECT_EQ(t.kem_riserva, kPrimaFirmata + 1);
  EXPECT_EQ(t.kem_una_volta, 100u);
  EXPECT_TRUE(ha(PrekeyKind::Signed, kPrimaFirmata));
  EXPECT_TRUE(ha(PrekeyKind::Kem, kPrimaFirmata + 1));
  EXPECT_EQ(meta("id_last_resort"), std::to_string(kPrimaFirmata + 1));
  EXPECT_EQ(meta("corredo_da_ripubblicare"), std::nullopt);
  EXPECT_EQ(*store::prekey_rinnovate_get(*engine().store.lock()), adesso());
  // A renewal stays under kRinnoviTentati when its upload fails and is found under
  // kRinnoviPubblicati once it worked.
  EXPECT_EQ(*store::renewal_list_read(*engine().store.lock(), store::kRinnoviPubblicati),
            (std::vector<store::RenewalEntry>{{kPrimaFirmata, kPrimaFirmata + 1, adesso()}}));
  EXPECT_TRUE(store::renewal_list_read(*engine().store.lock(), store::kRinnoviTentati)->empty());
}

TEST_F(CuraDellePrechiavi, AFailedUploadLeavesTheRotationDueAgain) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  std::mutex m;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) {
    std::lock_guard l(m);
    if (r.messaggio == "ricarica delle prekey fallita") righe.push_back(r);
  });
  corredo_da_ripubblicare();
  // One day is too recent for a rotation by age, so the unforced run below rotates because of the
  // republishing mark that the failure left in place.
  ruotate_da(kGiorno);
  const auto prima = meta("prekey_rinnovate");
  c.servizio.stato().controlli().imponi({"/v1/keys", 400, "richiesta_illeggibile", "giu", 1});
  rinnova(true);
  // The sink refers to righe and m on this stack, so it must go before they do.
  esecuzione::imposta_scarico({});
  EXPECT_EQ(meta("prekey_rinnovate"), prima);
  EXPECT_EQ(meta("corredo_da_ripubblicare"), "1");
  EXPECT_EQ(meta("id_last_resort"), std::nullopt);
  EXPECT_EQ(store::renewal_list_read(*engine().store.lock(), store::kRinnoviTentati)->size(), 1u);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].livello, esecuzione::Livello::Avviso);
  EXPECT_EQ(righe[0].campi.at(0).first, "errore");

  rinnova(false);
  const auto t = tenute();
  // The two ids of the failed attempt are not used again, and its KEM id stays in the list of last
  // instances beside the published one.
  EXPECT_EQ(t.firmata, kPrimaFirmata + 2);
  EXPECT_EQ(t.kem_riserva, kPrimaFirmata + 3);
  EXPECT_EQ(meta("corredo_da_ripubblicare"), std::nullopt);
  EXPECT_EQ(*store::ultime_istanze_get(*engine().store.lock()),
            (std::vector<std::uint32_t>{kPrimaFirmata + 1, kPrimaFirmata + 3}));
}

TEST_F(CuraDellePrechiavi, ManyCallersStartOneRenewal) {
  // Slows the service so that the twenty calls arrive while a renewal is running. Once it had
  // ended, a forced call could start another upload.
  c.servizio.stato().controlli().ritarda(300ms, 1);
  std::vector<std::thread> chiamanti;
  for (int i = 0; i < 4; ++i) {
    chiamanti.emplace_back([&] {
      for (int k = 0; k < 5; ++k) prekey_upkeep(engine(), k % 2 == 0);
    });
  }
  for (auto& t : chiamanti) t.join();
  aspetta_la_fine();
  EXPECT_EQ(caricamenti(), 1u);
  EXPECT_EQ(tenute().una_volta, 100u);
  EXPECT_EQ(*store::one_time_prekey_count(*engine().store.lock()), 100u);
}

TEST_F(CuraDellePrechiavi, WeeklyRotationsPruneWhatTheyReplaced) {
  rinnova(true);
  ASSERT_EQ(tenute().firmata, kPrimaFirmata);
  c.orologio->ms += 7 * kGiorno;
  rinnova(false);
  ASSERT_EQ(tenute().firmata, kPrimaFirmata + 2);
  EXPECT_TRUE(ha(PrekeyKind::Signed, kPrimaFirmata));

  // Replaced secrets stay for 35 days, counted from the rotation that replaced them: one
  // millisecond short of that they are kept, and the next one lets them go.
  c.orologio->ms += 35 * kGiorno - 1;
  prune_replaced_prekeys(engine());
  EXPECT_TRUE(ha(PrekeyKind::Signed, kPrimaFirmata));
  c.orologio->ms += 1;
  prune_replaced_prekeys(engine());
  EXPECT_FALSE(ha(PrekeyKind::Signed, kPrimaFirmata));
  EXPECT_FALSE(ha(PrekeyKind::Kem, kPrimaFirmata + 1));
  EXPECT_TRUE(ha(PrekeyKind::Signed, kPrimaFirmata + 2));
  EXPECT_TRUE(ha(PrekeyKind::Kem, kPrimaFirmata + 3));
  // The one-time KEM secrets the service still hands out stay, whatever the lists say.
  for (std::uint32_t id = 1; id <= 200; ++id) ASSERT_TRUE(ha(PrekeyKind::Kem, id)) << id;
}

// The one-time counter driven into the renewal ids stops the renewal before a KEM secret of
// either kind is written over; nothing reaches the service.
TEST_F(CuraDellePrechiavi, CountersThatMeetStopTheRenewal) {
  rinnova(true);
  {
    auto st = engine().store.lock();
    // A batch of 100 from here would run up to kPrimaFirmata + 49 and pass over kPrimaFirmata + 1,
    // the last-resort KEM secret of the first renewal.
    ASSERT_TRUE(store::meta_put(*st, "next_prekey_id", as_bytes(std::to_string(kPrimaFirmata - 50))));
  }
  const auto prima = caricamenti();
  c.orologio->ms += 7 * kGiorno;
  rinnova(true);
  EXPECT_EQ(caricamenti(), prima);
  EXPECT_TRUE(ha(PrekeyKind::Kem, kPrimaFirmata + 1));
  {
    auto st = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*st, "next_prekey_id", as_bytes("101")));
    // The opposite meeting: renewal ids 42 and 43 fall among the one-time KEM ids 1 to 100 written
    // by the first renewal.
    ASSERT_TRUE(store::meta_put(*st, "next_rinnovo_id", as_bytes("42")));
  }
  rinnova(true);
  EXPECT_EQ(caricamenti(), prima);
  EXPECT_TRUE(ha(PrekeyKind::Kem, 42));
  EXPECT_EQ(tenute().firmata, kPrimaFirmata);
}

}  // namespace
}  // namespace qv::client
