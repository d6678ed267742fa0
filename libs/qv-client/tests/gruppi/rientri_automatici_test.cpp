// Members' re-entries against the test service: a device of bruno's lost its MLS state and asks
// to come back; ada's administrator device parks or shows the request, and its turn replaces the
// old leaf, after which the device reads the group again.
#include "gruppi/rientri_automatici.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/richieste.hpp"
#include "gruppi/rimessa.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/mls/framing.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// Follows a re-entry request through its two stages. The arm receives the text and either drops
// it, parks it in the group's record or shows it to the user; a later pass takes parked requests
// whose turn has come and replaces the old leaf, hands them to the user, retries or drops them.
// The tests drive time by hand through the clock and read the result from the group record, the
// epoch, the events and the log. Retries live in the engine under the request's signature, apart
// from the record. Times are in milliseconds, and a day is 24 x 60 x 60 x 1,000 = 86,400,000.
constexpr std::uint64_t kGiorno = 86'400'000;

struct RientriDiMembri : OperazioniDiGruppo {
  // The pass does nothing while no session is running, so the fixture turns it on for every test.
  RientriDiMembri() { engine().session_running = true; }

  // A group with bruno's two devices, known here for long enough that its requests wait their
  // turn; bruno a contact unless told otherwise.
  std::string gruppo_con_bruno(bool in_rubrica = true) {
    if (in_rubrica) bruno_in_rubrica();
    const auto group_id = gruppo_nuovo();
    // Adding both devices brings the group to epoch 1, the value that later shows no leaf was
    // replaced.
    entra_bruno(group_id, {0, 1});
    // Eight days is enough for an automatic answer; six days, tried further down, is not.
    ricorda_dal(group_id, orologio->ms - 8 * kGiorno);
    return group_id;
  }
  void ricorda_dal(const std::string& group_id, std::optional<std::uint64_t> dal) {
    auto record = scheda(group_id);
    record.memoria_dal_ms = dal;
    salva_scheda(record);
  }

  // Bruno's device i lost its state: `nuovo`, the same device under a new leaf key, signs the
  // request to replace the leaf it had.
  protocol::RichiestaRientro richiesta(const std::string& group_id, std::size_t i, mls::Participant& nuovo,
                                       std::optional<std::string> chiave_vecchia = std::nullopt,
                                       std::uint64_t giorni_fa = 0) {
    // The same package bytes go into the request and into the signed reference, so it is made
    // once: a second one would not match.
    const Bytes kp = *from_hex(pacchetto(nuovo));
    // The signature is left empty here because it is computed from the other fields, the creation
    // time included, and filled in below.
    protocol::RichiestaRientro r{1,
                                 group_id,
                                 bruno.indirizzo,
                                 bruno.dispositivi[i].id,
                                 chiave_vecchia.value_or(to_hex(di_bruno.at(i)->signer().public_key)),
                                 to_hex(kp),
                                 orologio->ms - giorni_fa * kGiorno,
                                 ""};
    const auto package = std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(kp)->message);
    const auto kp_ref = mls::key_package_ref_text(package, nuovo).value();
    // Signed with the device's own signing key, not the leaf key it lost. The transcript covers
    // the group, address, device, old key, package reference and time, so these must be final
    // before this line.
    r.firma = to_hex(crypto::ed25519_sign(bruno.dispositivi[i].firma,
                                          mls::rientro_transcript(1, r.group_id, r.address, r.device, r.chiave_vecchia,
                                                                  kp_ref, r.creata_ms)));
    return r;
  }
  // Waiting here as the arm would have left it, due now.
  void in_attesa(const std::string& group_id, const protocol::RichiestaRientro& r) {
    // Writes straight into the record and skips the arm's checks, so a test can bring the pass a
    // request the arm would not have parked.
    auto record = scheda(group_id);
    record.rientri_in_attesa.push_back({r, orologio->ms, 0, false});
    salva_scheda(record);
  }
  // Takes raw text so that malformed input can be sent. A dropped request is also a success here,
  // so tests look at the record to learn what became of it.
  std::expected<void, ClientError> arriva(std::string testo) {
    return s.corri(handle_rientro_request(engine(), bruno.indirizzo, std::move(testo)));
  }
  std::expected<void, ClientError> arriva(const protocol::RichiestaRientro& r) {
    return arriva(protocol::json::to_json(r));
  }
  void passo() { s.corri(gruppi::automatic_reentry_pass(engine())); }
  // Drains the whole queue: events of other types are discarded as well, so a test wanting two
  // kinds cannot ask for them one after the other.
  template <class E>
  std::vector<E> eventi() {
    std::vector<E> out;
    for (const auto& e : drain_events(engine())) {
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }
  bool scritto(std::string_view testo) { return righe.contiene(testo); }
  // Tells only whether the send succeeded; the stored flag is required by the call and not looked
  // at.
  bool invia(const std::string& group_id, std::string testo) {
    bool stored = false;
    gruppi::MessaggioInUscita m{group_id, std::move(testo), std::nullopt, std::nullopt, std::nullopt};
    return s.corri(gruppi::send_group_message(engine(), std::move(m), stored)).has_value();
  }

  RigheScritte righe;
};

TEST_F(RientriDiMembri, AParkedRequestIsAnsweredAtItsTurnAndTheDeviceReadsTheNextMessage) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  const auto r = richiesta(group_id, 0, *nuovo);
  ASSERT_TRUE(arriva(r));
  auto record = scheda(group_id);
  ASSERT_EQ(record.rientri_in_attesa.size(), 1u);
  // Bruno's other device acts first, this administrator one slot later.
  EXPECT_EQ(record.rientri_in_attesa[0].posto, 1u);
  EXPECT_FALSE(record.rientri_in_attesa[0].solo_scheda);
  EXPECT_TRUE(eventi<eventi::GroupRientroChiesto>().empty());

  // Place 1 comes due 30,000 ms after arrival. At 29,999 the pass leaves the epoch at 1; one
  // millisecond more and it commits, giving epoch 2.
  orologio->ms += 29'999;
  passo();
  EXPECT_EQ(epoca_qui(group_id), 1u);
  orologio->ms += 1;
  passo();
  ASSERT_EQ(epoca_qui(group_id), 2u);
  record = scheda(group_id);
  EXPECT_TRUE(record.rientri_in_attesa.empty());
  // The replaced leaf key is remembered as superseded, and the device's re-entry is recorded so
  // that another one soon after can be recognised.
  EXPECT_EQ(record.chiavi_superate, std::vector<std::string>{r.chiave_vecchia});
  ASSERT_EQ(record.ultimi_rientri.size(), 1u);
  EXPECT_EQ(record.ultimi_rientri[0].device, bruno.dispositivi[0].id);
  EXPECT_FALSE(engine().gruppi.rientri.retry_of(r.firma));

  auto t = ultima_transizione();
  ASSERT_TRUE(t && t->welcome);
  // Bruno's other device has to apply the commit first, or it would stay at the old epoch and
  // could not read the message sent below.
  ASSERT_TRUE(segue(1, t->commit));
  // The join must use the participant that made the package, since it holds the private keys the
  // welcome is encrypted to.
  auto joined = mls::join_group_from_welcome(*nuovo, *from_hex(*t->welcome), false, [](ByteView) { return true; });
  ASSERT_TRUE(joined) << joined.error().text();
  // Moving the unique_ptr leaves the participant at the same address, so what was joined with it
  // stays valid; the old handle is then replaced.
  di_bruno[0] = std::move(nuovo);
  gruppi_di_bruno.insert_or_assign(0, std::move(joined->handle));
  ASSERT_TRUE(invia(group_id, "bentornato"));
  for (const std::size_t i : {0u, 1u}) {
    auto letto = legge(i, consegne->payloads.back());
    ASSERT_TRUE(letto) << i;
    EXPECT_EQ(mls::parse_group_body(*letto)->text, "bentornato");
  }
}

// Two conditions send a request to the user at once: pacing turned off, or an earlier re-entry of
// the same device within seven days. Six days ago counts as a second time even with pacing on;
// eight days ago does not, so the request is parked like a first one.
TEST_F(RientriDiMembri, WhatTheArmKeepsOfARequest) {
  const struct {
    std::string_view caso;
    std::optional<std::uint64_t> ultimo_rientro_giorni_fa;
    bool ritmo;
    std::size_t in_attesa;
    std::size_t chieste;
    bool seconda_volta;
  } casi[] = {
      {"parked while pacing is on", std::nullopt, true, 1, 0, false},
      {"asked at once when pacing is off", std::nullopt, false, 0, 1, false},
      {"a second time within seven days, even with pacing", 6, true, 0, 1, true},
      {"a re-entry eight days ago is new again", 8, true, 1, 0, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    // Each case uses a new group, because parked requests and past re-entries are kept in the
    // group's record.
    const auto group_id = gruppo_con_bruno();
    if (c.ultimo_rientro_giorni_fa) {
      auto record = scheda(group_id);
      record.ultimi_rientri.push_back({bruno.dispositivi[0].id, orologio->ms - *c.ultimo_rientro_giorni_fa * kGiorno});
      salva_scheda(record);
    }
    // The slot belongs to the engine and would carry over from the previous case, so it is set
    // each time.
    engine().gruppi.rientri.set_slot_ms(c.ritmo ? std::optional<std::uint64_t>(gruppi::kReentrySlotMs) : std::nullopt);
    (void)drain_events(engine());
    auto nuovo = dispositivo_di_bruno(0);
    ASSERT_TRUE(arriva(richiesta(group_id, 0, *nuovo)));
    // The same device asking again leaves one entry.
    ASSERT_TRUE(arriva(richiesta(group_id, 0, *nuovo)));
    const auto record = scheda(group_id);
    EXPECT_EQ(record.rientri_in_attesa.size(), c.in_attesa);
    EXPECT_EQ(record.richieste_rientro.size(), c.chieste);
    EXPECT_EQ(record.seconde_volte.size(), c.seconda_volta ? 1u : 0u);
    const auto chiesti = eventi<eventi::GroupRientroChiesto>();
    // The record keeps one entry per device, but the user is told at each arrival: two requests,
    // two events. A parked request raises none.
    EXPECT_EQ(chiesti.size(), 2 * c.chieste);
    if (!chiesti.empty()) {
      EXPECT_EQ(chiesti.back(),
                (eventi::GroupRientroChiesto{group_id, "bruno", bruno.dispositivi[0].id.text(), c.seconda_volta}));
    }
  }
}

TEST_F(RientriDiMembri, RequestsThatHoldNothingLeaveTheGroupAsItWas) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  const auto buona = richiesta(group_id, 0, *nuovo);
  // Taken before anything arrives and compared whole, so a change to any field of the record would
  // show.
  const auto prima = scheda(group_id);
  auto altrove = buona;
  // Changed after signing, but this group is not known here, so there is no record the request
  // could touch.
  altrove.group_id = std::string(64, 'a');
  // Made thirty days before the present and correctly signed with that date, so age is what rules
  // it out.
  const auto scaduta = richiesta(group_id, 0, *nuovo, std::nullopt, 30);
  const struct {
    std::string_view caso;
    std::string testo;
  } casi[] = {
      {"a stray character after the value", protocol::json::to_json(buona) + "x"},
      {"not a request", "{\"v\":1}"},
      {"a group not known here", protocol::json::to_json(altrove)},
      {"an old key no leaf has", protocol::json::to_json(richiesta(group_id, 0, *nuovo, std::string(64, '0')))},
      {"a request past its time", protocol::json::to_json(scaduta)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    ASSERT_TRUE(arriva(c.testo));
    EXPECT_EQ(scheda(group_id), prima);
  }
  EXPECT_TRUE(scritto("richiesta di rientro scartata in " + group_id + ": la richiesta e scaduta"));
  // A newline after the value is fine.
  ASSERT_TRUE(arriva(protocol::json::to_json(buona) + "\n"));
  EXPECT_EQ(scheda(group_id).rientri_in_attesa.size(), 1u);
}

TEST_F(RientriDiMembri, AFreshGroupLeavesTheRequestToTheUser) {
  const auto group_id = gruppo_con_bruno();
  // Replaces the eight days set by the helper, putting the group on the recent side of the limit.
  ricorda_dal(group_id, orologio->ms - 6 * kGiorno);
  auto nuovo = dispositivo_di_bruno(0);
  const auto r = richiesta(group_id, 0, *nuovo);
  ASSERT_TRUE(arriva(r));
  // The arm already marks the entry as one to show only; the pass acts on that mark once the turn
  // comes.
  ASSERT_TRUE(scheda(group_id).rientri_in_attesa.at(0).solo_scheda);
  (void)drain_events(engine());
  orologio->ms += gruppi::kReentrySlotMs;
  passo();
  const auto record = scheda(group_id);
  // At its turn the request moves from the waiting list to the ones shown to the user, with one
  // event and no commit.
  EXPECT_TRUE(record.rientri_in_attesa.empty());
  EXPECT_EQ(record.richieste_rientro, std::vector{r});
  EXPECT_EQ(eventi<eventi::GroupRientroChiesto>(),
            (std::vector{eventi::GroupRientroChiesto{group_id, "bruno", r.device.text(), false}}));
  EXPECT_EQ(epoca_qui(group_id), 1u);
}

TEST_F(RientriDiMembri, AFailingServiceSchedulesARetryAndTheRoundGivesItAnotherChance) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  const auto r = richiesta(group_id, 0, *nuovo);
  ASSERT_TRUE(arriva(r));
  orologio->ms += gruppi::kReentrySlotMs;
  // Set after the request was parked, so the failure strikes the pass and not the arrival.
  s.servizio.stato().controlli().imponi({"/v1/groups/epoch", 503, "occupato", "occupato", 1'000});
  passo();
  // The failed try counts as the first, so the log announces attempt 2 and its delay of a minute.
  EXPECT_TRUE(scritto("rientro automatico in " + group_id +
                      " rimandato (il server ha risposto 503: occupato): tentativo 2 fra 60000 ms"));
  ASSERT_TRUE(engine().gruppi.rientri.retry_of(r.firma));
  EXPECT_GE(engine().gruppi.rientri.retry_of(r.firma)->falliti, 1u);
  // The request stays in the record while the retry waits, so a failure at the service does not
  // lose it.
  EXPECT_EQ(scheda(group_id).rientri_in_attesa.size(), 1u);
  EXPECT_EQ(epoca_qui(group_id), 1u);

  // The service answers again; the round empties the retry rows and the pass lands the change.
  s.servizio.stato().controlli().azzera();
  // The clock has not moved and the minute has not passed, so emptying the rows is what allows the
  // next pass to try at once.
  engine().gruppi.rientri.clear_retries();
  passo();
  EXPECT_EQ(epoca_qui(group_id), 2u);
  EXPECT_TRUE(scheda(group_id).rientri_in_attesa.empty());
}

// A 4xx answer, a client too old for the service (426) among them: nothing retries it, and the
// request keeps waiting.
class RifiutiDelRientro : public RientriDiMembri, public testing::WithParamInterface<std::uint16_t> {};

// Unlike the 503 above, these answers leave no retry row. The request stays parked and the log
// leaves it to the next reception in the group.
TEST_P(RifiutiDelRientro, ARefusalLeavesTheRequestWaitingWithNoRetry) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  const auto r = richiesta(group_id, 0, *nuovo);
  ASSERT_TRUE(arriva(r));
  orologio->ms += gruppi::kReentrySlotMs;
  s.servizio.stato().controlli().imponi({"/v1/groups/epoch", GetParam(), "no", "no", 1'000});
  passo();
  EXPECT_FALSE(engine().gruppi.rientri.retry_of(r.firma));
  EXPECT_EQ(scheda(group_id).rientri_in_attesa.size(), 1u);
  EXPECT_TRUE(scritto("lo riguarda la prossima ricezione nel gruppo"));
  EXPECT_EQ(epoca_qui(group_id), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stati, RifiutiDelRientro, testing::Values(std::uint16_t{404}, std::uint16_t{426}));

TEST_F(RientriDiMembri, ARequestFromSomeoneNotInTheContactsIsDropped) {
  const auto group_id = gruppo_con_bruno(false);
  auto nuovo = dispositivo_di_bruno(0);
  const auto r = richiesta(group_id, 0, *nuovo);
  // The arm itself has no list to check the device against.
  ASSERT_TRUE(arriva(r));
  EXPECT_TRUE(scheda(group_id).rientri_in_attesa.empty());
  // Put in by hand, since the arm did not park it. The pass checks the contact again on its own
  // and drops the request for good, without a retry.
  in_attesa(group_id, r);
  passo();
  EXPECT_TRUE(scheda(group_id).rientri_in_attesa.empty());
  EXPECT_FALSE(engine().gruppi.rientri.retry_of(r.firma));
  EXPECT_TRUE(scritto("rientro automatico in " + group_id + " lasciato cadere: elenco dei dispositivi non attendibile: "
                      "la richiesta di rientro viene da una persona che non e in rubrica"));
  EXPECT_EQ(epoca_qui(group_id), 1u);
}

TEST_F(RientriDiMembri, ABlockedRequesterIsForgottenWithEveryRequestOfTheDevice) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  // Bruno is still an ordinary contact at this point, so the request is parked; the block comes
  // while it waits, and the pass must look at the contact as it is at its turn.
  ASSERT_TRUE(arriva(richiesta(group_id, 0, *nuovo)));
  {
    // The inner scope gives the store lock back before the pass runs.
    auto store = engine().store.lock();
    auto c = store::get_contact(*store, bruno.indirizzo).value().value();
    c.blocked = true;
    ASSERT_TRUE(store::put_contact(*store, c, 1));
  }
  orologio->ms += gruppi::kReentrySlotMs;
  passo();
  EXPECT_TRUE(scheda(group_id).rientri_in_attesa.empty());
  EXPECT_TRUE(scritto("lasciato cadere: chi chiede e bloccato"));
  EXPECT_EQ(epoca_qui(group_id), 1u);
}

TEST_F(RientriDiMembri, NoSessionOrNoSlotNoPass) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(0);
  ASSERT_TRUE(arriva(richiesta(group_id, 0, *nuovo)));
  engine().session_running = false;
  // Ten slots is well past the turn, so lateness cannot be why nothing happens: first the missing
  // session stops the pass, then the missing slot. Neither discards the request.
  orologio->ms += 10 * gruppi::kReentrySlotMs;
  passo();
  EXPECT_EQ(scheda(group_id).rientri_in_attesa.size(), 1u);
  engine().gruppi.rientri.set_slot_ms(std::nullopt);
  engine().session_running = true;
  passo();
  EXPECT_EQ(scheda(group_id).rientri_in_attesa.size(), 1u);
}

TEST_F(RientriDiMembri, AMemberIsPutBackFromWhatTheServiceServes) {
  const auto group_id = gruppo_con_bruno();
  auto nuovo = dispositivo_di_bruno(1);
  // Only the second device has a new package at the service, so it is the one leaf to renew. No
  // request from bruno is involved.
  pubblica(1, pacchetto(*nuovo));
  auto rimesso = s.corri(put_member_back(engine(), group_id, "bruno"));
  ASSERT_TRUE(rimesso) << error_text(rimesso.error());
  EXPECT_EQ(rimesso->epoch, 2u);
  auto t = ultima_transizione();
  ASSERT_TRUE(t && t->welcome);
  // The welcome is addressed to the renewed device alone; bruno's other device keeps its leaf.
  ASSERT_EQ(t->al_welcome.size(), 1u);
  EXPECT_EQ(t->al_welcome[0].device, bruno.dispositivi[1].id);
  EXPECT_TRUE(mls::join_group_from_welcome(*nuovo, *from_hex(*t->welcome), false, [](ByteView) { return true; }));
  EXPECT_EQ(scheda(group_id).chiavi_superate.size(), 1u);

  // Only its own leaf is current now: nothing to renew.
  auto di_nuovo = s.corri(put_member_back(engine(), group_id, "bruno"));
  ASSERT_FALSE(di_nuovo);
  // The leaf in the group is now the renewed one, and this gets its own error code, distinct from
  // the error for a name no leaf carries.
  EXPECT_EQ(di_nuovo.error().codice(), Codice::foglia_non_rifatta);
  auto nessuno = s.corri(put_member_back(engine(), group_id, "nessuno"));
  ASSERT_FALSE(nessuno);
  EXPECT_EQ(error_text(nessuno.error()), "errore di gruppo: nessuna foglia con quel nome in questo gruppo");
}

}  // namespace
}  // namespace qv::client::test
