// Our other devices brought into our groups: who qualifies, how long a failure waits, and a
// pass through the test service that brings ada's first device into a group made on her second.
#include "gruppi/miei_dispositivi_nei_gruppi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/buste_in_arrivo.hpp"
#include "gruppi/giro_di_manutenzione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using gruppi::OwnDeviceCandidate;

// The base group and candidate pass every rule, and each case then changes the group, the
// candidate or both, so a wrong answer points at one rule. The removed device is refused because
// the group remembers it in miei_dispositivi_tolti, though it is no longer among the members.
TEST(MieiDispositiviNeiGruppi, OnlyADeviceTheGroupLacksAndMayTakeQualifies) {
  const Uuid io = Uuid::random(), nuovo = Uuid::random(), tolto = Uuid::random();
  protocol::GroupInfo base;
  base.name = "gita";
  base.members.push_back(protocol::MemberRef{});
  base.members.back().device = io;
  // We joined at 5'000 and the candidate was added to the account at 6'000. The second case moves
  // our joining to 9'000, after the candidate, and it is still taken: this function does not weigh
  // the two times.
  base.dentro_dal_ms = 5'000;
  // Works on a copy, so no case sees another's change.
  auto with = [&](auto change) {
    auto g = base;
    change(g);
    return g;
  };
  struct Caso {
    std::string nome;
    protocol::GroupInfo group;
    Uuid candidate;
    bool added;
  };
  // As the addition counts them every candidate is new: only the group's own rules stand.
  const std::vector<Caso> casi = {
      {"manca", base, nuovo, true},
      {"entrato prima di noi", with([](auto& g) { g.dentro_dal_ms = 9'000; }), nuovo, true},
      {"tolto dal gruppo", with([&](auto& g) { g.miei_dispositivi_tolti.push_back(tolto); }), tolto, false},
      {"gia dentro", base, io, false},
      {"sfrattati", with([](auto& g) { g.sfrattato = true; }), nuovo, false},
      {"da riammettere", with([](auto& g) { g.da_riammettere = true; }), nuovo, false},
      {"rientro da confermare", with([](auto& g) { g.rientro_da_confermare = true; }), nuovo, false},
      {"noi non ci siamo", with([](auto& g) { g.members.front().device = Uuid::random(); }), nuovo, false},
      {"nessun gruppo", protocol::GroupInfo{}, nuovo, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The candidate is passed with in_new_set false, so that mark has no say here either.
    auto added = gruppi::own_devices_to_add(c.group, io, {{c.candidate, 6'000, false}});
    EXPECT_EQ(added, c.added ? std::vector<Uuid>{c.candidate} : std::vector<Uuid>{});
  }
}

// Our own device and revoked ones are left out whatever the other arguments say; the rest keep the
// order of the signed list. The last argument decides whether devices outside the new set come
// along, marked as not new.
TEST(MieiDispositiviNeiGruppi, TheCandidatesAreTheListsOtherActiveDevices) {
  const Uuid io = Uuid::random(), nuovo = Uuid::random(), vecchio = Uuid::random(), revocato = Uuid::random();
  protocol::SignedDeviceList list;
  for (const auto& id : {vecchio, io, nuovo, revocato}) list.devices.push_back({id, {}, "", 7, std::nullopt, 0, 0});
  // The last device pushed is revocato. It is also put in the new set below, to show that being
  // revoked outweighs being new.
  list.devices.back().revoked_at_ms = 9;
  const std::set<Uuid> nuovi{nuovo, revocato};
  auto only_new = gruppi::select_own_device_candidates(list, io, nuovi, false);
  ASSERT_EQ(only_new.size(), 1u);
  EXPECT_EQ(only_new[0].device, nuovo);
  EXPECT_TRUE(only_new[0].in_new_set);
  auto all = gruppi::select_own_device_candidates(list, io, nuovi, true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].device, vecchio);
  EXPECT_FALSE(all[0].in_new_set);
  EXPECT_EQ(all[0].added_at_ms, 7u);
  EXPECT_EQ(all[1].device, nuovo);
}

// The first wait is four times the pause but at least 4'000 ms, each further attempt doubles it,
// and a day, 86'400'000 ms, is the ceiling.
TEST(MieiDispositiviNeiGruppi, AFailedDeviceWaitsTwiceAsLongEachTimeUpToADay) {
  struct Caso {
    std::uint64_t pause_ms;
    std::uint32_t attempts;
    std::uint64_t delay;
  };
  // Pause 500 gives 2'000, raised to 4'000; attempt 15 doubles that 14 times to 65'536'000, and
  // attempt 16 would pass the day. Pause 30'000 starts at 120'000, reaches 61'440'000 at attempt
  // 10 and the ceiling at 11. The last two rows are there for overflow: neither a huge attempt
  // count nor a pause that cannot be multiplied by four in 64 bits may wrap round to a short wait.
  const std::vector<Caso> casi = {
      {500, 1, 4'000},       {500, 2, 8'000},         {1'000, 3, 16'000},      {30'000, 1, 120'000},
      {30'000, 2, 240'000},  {30'000, 10, 61'440'000}, {30'000, 11, 86'400'000}, {500, 15, 65'536'000},
      {500, 16, 86'400'000}, {500, UINT32_MAX, 86'400'000}, {UINT64_MAX / 2, 1, 86'400'000},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(gruppi::own_device_retry_delay(c.pause_ms, c.attempts), c.delay) << c.pause_ms << " " << c.attempts;
  }
}

// Whether the starter begins a pass, and what it clears. No session runs, so a pass it starts
// ends at its first check.
TEST(MieiDispositiviNeiGruppi, TheStarterBeginsAPassOnlyWhenThereIsWorkForIt) {
  // This device sits in the new set and in the waits before the starter runs; the other one is
  // handed to the starter as just linked.
  const Uuid atteso = Uuid::random();
  const Uuid nuovo = Uuid::random();
  struct Caso {
    const char* name;
    std::optional<std::uint64_t> pausa;
    bool anche_i_vecchi;
    bool insieme_vuoto;
    std::optional<Uuid> new_device;
    bool parte;
    bool svuota_le_attese;
  };
  // Without a pause nothing starts, even with a new device named and older ones allowed. With a
  // pause, one reason is enough: a device already in the new set, older ones allowed, or one just
  // linked. Just the last of these also empties the waits, so that the linked device and its
  // groups are tried at once.
  const Caso casi[] = {
      {"senza pausa non parte mai", std::nullopt, true, false, nuovo, false, false},
      {"nessun dispositivo nuovo e non i vecchi", 30'000, false, true, std::nullopt, false, false},
      {"dispositivi nuovi gia noti", 30'000, false, false, std::nullopt, true, false},
      {"anche i vecchi", 30'000, true, true, std::nullopt, true, false},
      {"un dispositivo appena collegato", 30'000, false, true, nuovo, true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.name);
    // A fresh client for each case, so the generation counts from zero and no set or wait is
    // carried over.
    auto client = test::apri(test::config_di_prova());
    auto& engine = test_engine(client);
    *engine.gruppi.own_devices_pause_ms.lock() = c.pausa;
    *engine.gruppi.include_older_devices.lock() = c.anche_i_vecchi;
    {
      // The braces let go of the lock before the starter runs, since it works on this same state.
      auto state = engine.gruppi.own_devices_pass.lock();
      if (!c.insieme_vuoto) state->new_own_devices.insert(atteso);
      state->device_retry[atteso] = {1, 1};
      state->group_retry["ab"] = 1;
    }
    gruppi::start_own_devices_pass(engine, c.new_device);
    auto state = engine.gruppi.own_devices_pass.lock();
    // Starting a pass raises the generation by one, so 1 means started and 0 means not.
    EXPECT_EQ(state->generation, c.parte ? 1u : 0u);
    EXPECT_EQ(state->device_retry.empty(), c.svuota_le_attese);
    EXPECT_EQ(state->group_retry.empty(), c.svuota_le_attese);
    // A new device is noted only together with a started pass: in the first case it is named, but
    // nothing starts and it is not kept.
    EXPECT_EQ(state->new_own_devices.contains(nuovo), c.parte && c.new_device.has_value());
  }
}

struct MieiDispositivi : OperazioniDiGruppo {
  // A pass checks that a session is running and stops at once without one, so the fixture sets the
  // flag by hand.
  MieiDispositivi() { engine().session_running = true; }

  // Runs one pass to its end, doing by hand what the starter does: it notes the new device, raises
  // the generation and hands that number to the pass, which would otherwise count as out of date.
  // Unlike the starter it leaves the waits alone, so a test can see a parked device stay parked.
  void passa(std::optional<Uuid> new_device) {
    std::uint64_t generation = 0;
    {
      auto state = engine().gruppi.own_devices_pass.lock();
      if (new_device) state->new_own_devices.insert(*new_device);
      generation = ++state->generation;
    }
    // The pause of 500 makes the first wait 4'000 ms, which the test below counts on.
    s.corri(gruppi::bring_own_devices_into_groups(test_shared_engine(*client), {generation, 500, new_device, false}));
  }
  // Reads the saved record afresh each time; the group must exist, as the result is dereferenced
  // unchecked.
  bool dentro(const std::string& group_id, const Uuid& device) {
    const auto g = *gruppi::load_group_info_locked(engine(), group_id);
    return std::ranges::any_of(g.members, [&](const auto& m) { return m.device == device; });
  }
};

// This engine runs as ada's second device, so her first is the one to bring in. It is followed
// through failure, wait and entry, and then the rules for a device that is not new are asked
// directly, without a pass.
TEST_F(MieiDispositivi, ANewDeviceOfOursEntersOurGroupsAndOneWithoutKeyPackagesWaits) {
  const auto primo = ada.dispositivi[0].id;
  const auto group_id = gruppo_nuovo();

  // No KeyPackage at the service: left out, and parked.
  passa(primo);
  EXPECT_FALSE(dentro(group_id, primo));
  {
    auto state = engine().gruppi.own_devices_pass.lock();
    ASSERT_TRUE(state->device_retry.contains(primo));
    // The failed try is counted and the next is set 4'000 ms after the engine's clock, the first
    // wait for a pause of 500.
    EXPECT_EQ(state->device_retry[primo].attempts, 1u);
    EXPECT_EQ(state->device_retry[primo].retry_at_ms, static_cast<std::int64_t>(orologio->ms.load()) + 4'000);
  }

  // Still parked: nothing is asked of the group.
  auto partecipante = dispositivo_di_ada(0);
  // Now the KeyPackage is there and the device is still in the new set from the first pass; the
  // clock has not moved, so the wait alone keeps it out.
  pubblica_di_ada(0, pacchetto(*partecipante));
  passa(std::nullopt);
  EXPECT_FALSE(dentro(group_id, primo));

  // Moved by exactly the wait, the clock reaches retry_at_ms, and that millisecond already counts
  // as due. Coming in also removes the device's wait.
  orologio->ms += 4'000;
  passa(std::nullopt);
  EXPECT_TRUE(dentro(group_id, primo));
  EXPECT_FALSE(engine().gruppi.own_devices_pass.lock()->device_retry.contains(primo));

  // Not new to the pass: it comes in only having joined the account after we joined the group,
  // and not while the group is a pending invitation.
  const Uuid secondo = Uuid::random();
  auto record = *gruppi::load_group_info_locked(engine(), group_id);
  const std::uint64_t entrati = 5'000;
  record.dentro_dal_ms = entrati;
  // The comparison is strict: with our joining at 5'000, a device added at 4'999 or 5'000 is not
  // due and one at 5'001 is. The last row repeats 5'001 with richiesta_da set, which marks the
  // pending invitation, and is refused.
  for (const auto& [aggiunto, richiesta, atteso] : std::vector<std::tuple<std::uint64_t, bool, bool>>{
           {entrati - 1, false, false}, {entrati, false, false}, {entrati + 1, false, true}, {entrati + 1, true, false}}) {
    record.richiesta_da = richiesta ? std::optional<std::string>("x") : std::nullopt;
    ASSERT_TRUE(gruppi::save_group_info_locked(engine(), record));
    const std::vector<gruppi::OwnDeviceCandidate> candidato = {{secondo, aggiunto, false}};
    EXPECT_EQ(gruppi::own_devices_due_for_group(engine(), group_id, ada.dispositivi[1].id, candidato, false).size(),
              atteso ? 1u : 0u)
        << aggiunto - entrati << " " << richiesta;
  }

  // A pass of an older generation, or with no session, does nothing.
  const auto generation = engine().gruppi.own_devices_pass.lock()->generation;
  EXPECT_TRUE(gruppi::pass_still_current(engine(), generation));
  EXPECT_FALSE(gruppi::pass_still_current(engine(), generation - 1));
  // The generation is still the current one here, so the refusal comes from the session alone.
  engine().session_running = false;
  EXPECT_FALSE(gruppi::pass_still_current(engine(), generation));
}

// The round names no device: ada's first device, which a group made here lacks, comes in once it
// has a KeyPackage at the service.
TEST_F(MieiDispositivi, TheRoundBringsInADeviceOfOursThatTheGroupLacks) {
  const auto primo = ada.dispositivi[0].id;
  const auto group_id = gruppo_nuovo();
  auto partecipante = dispositivo_di_ada(0);
  // Published before the round, because a device found without a KeyPackage would be parked
  // instead of brought in.
  pubblica_di_ada(0, pacchetto(*partecipante));
  s.corri(gruppi::maintenance_round(engine()));
  // Waits for the device to appear instead of looking once, so the test does not depend on the
  // entry being finished when the round returns.
  EXPECT_TRUE(fino_a_che([&] { return dentro(group_id, primo); }));
}

// A photo to be seen once that ada sends into the group from her first device: on this one it is
// her own, already opened, with no key to open it again; another's stays openable.
TEST_F(MieiDispositivi, OurOwnViewOncePhotoFromAnotherDeviceOfOursCountsAsOpenedHere) {
  const auto primo = ada.dispositivi[0].id;
  const auto group_id = gruppo_nuovo();
  auto di_ada = dispositivo_di_ada(0);
  pubblica_di_ada(0, pacchetto(*di_ada));
  passa(primo);
  ASSERT_TRUE(dentro(group_id, primo));
  // The latest transition is the one that brought ada's first device in, so its Welcome is the one
  // that device joins with. It must be read before bruno enters and makes a newer one.
  auto t = ultima_transizione();
  ASSERT_TRUE(t && t->welcome);
  auto joined = gruppi::mls::join_group_from_welcome(*di_ada, *from_hex(*t->welcome), false,
                                                     [](ByteView) { return true; });
  ASSERT_TRUE(joined) << joined.error().text();
  entra_bruno(group_id, {0});
  // Bruno's entry moved the group to a new epoch. Ada's first device has to process that commit
  // too, or it would encrypt for the epoch before and the message would not fit the group as this
  // engine holds it.
  ASSERT_TRUE(gruppi::mls::process_mls_message(joined->handle, *di_ada, *from_hex(ultima_transizione()->commit)));

  struct Caso {
    const char* nome;
    gruppi::mls::Participant* da;
    gruppi::mls::GroupHandle* gruppo;
    bool mia;
  };
  // The two senders differ in whose device they are, and mia is the answer expected from the
  // record: a device of our own account counts as us, even though the photo was not sent from
  // here.
  const Caso casi[] = {
      {"da un altro dispositivo nostro", di_ada.get(), &joined->handle, true},
      {"da bruno", di_bruno.at(0).get(), &gruppi_di_bruno.at(0), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    protocol::AttachmentRef foto;
    foto.id = "foto-" + Uuid::random().text();
    foto.key = std::string(64, 'a');
    foto.size = 10;
    foto.mime = "image/jpeg";
    // One viewing allowed: this is the number that must read 0 left for our own photo and 1 for
    // bruno's.
    foto.visioni = 1;
    // Encrypted straight with the sender's own group state, so this engine meets the photo as an
    // incoming message and not as one it sent.
    auto m = gruppi::mls::encrypt_group_body(*c.gruppo, *c.da, "", foto, Uuid::random().text(), std::nullopt,
                                             std::nullopt);
    ASSERT_TRUE(m);
    auto taken = s.corri(gruppi::take_group_envelope(
        engine(), protocol::Gruppo{group_id, protocol::GroupMessageKind::Application, to_hex(*m), {}}));
    ASSERT_TRUE(taken) << error_text(taken.error());
    // Locked after the envelope has been taken in, and let go at the end of each turn, before the
    // next one is taken.
    auto store = engine().store.lock();
    // A page of one row gives the newest message, so the second turn sees bruno's photo and not
    // ada's.
    auto pagina = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id, 1);
    ASSERT_TRUE(pagina && pagina->size() == 1u);
    const auto& record = pagina->front().record;
    ASSERT_TRUE(record.a_vista);
    EXPECT_EQ(record.a_vista->mia, c.mia);
    EXPECT_EQ(record.a_vista->rimaste, c.mia ? 0u : 1u);
    // The reference needed to open the photo is kept for bruno's and left out for our own.
    EXPECT_EQ(record.a_vista_rif.has_value(), !c.mia);
  }
}

}  // namespace
}  // namespace qv::client::test
