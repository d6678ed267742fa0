// Pending approaches worked against the test service: our invite waited for, the other
// person's invite accepted once its signer is checked, and the task that repeats the passes.
#include "contatti/avvicina_pendenti.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "../facciata/servizio_di_prova.hpp"
#include "contatti_di_prova.hpp"
#include "sessione/sfondo.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using eventi::AvvicinaEsito;
using protocol::Pendente;
namespace pendente = protocol::pendente;
using servizio::prova::AccountDiProva;

// Past the service's own clock, which is the real one.
constexpr std::uint64_t kFuturo = 4'000'000'000'000;

// Log lines of the approaches' area, gathered from whichever thread writes them.
struct RigheDelRegistro {
  // The sink keeps a pointer to this object, so the collector has to stay where it is until its
  // destructor installs an empty sink in its place.
  RigheDelRegistro() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
      // Other areas are dropped here so that a test can demand an exact number of lines: one for
      // an entry given up with an error, none for the rest.
      if (r.area != "qv_client::avvicina::pendenti") return;
      std::lock_guard lock(m);
      righe.push_back(r);
    });
  }
  ~RigheDelRegistro() { esecuzione::imposta_scarico({}); }
  // Hands back a copy made under the lock, so a test can look through the lines while another
  // thread is still adding to them.
  std::vector<esecuzione::RigaDiRegistro> prese() {
    std::lock_guard lock(m);
    return righe;
  }
  void svuota() {
    std::lock_guard lock(m);
    righe.clear();
  }
  std::mutex m;
  std::vector<esecuzione::RigaDiRegistro> righe;
};

// The approach outcomes the interface was told, oldest first.
std::vector<AvvicinaEsito> esiti_di(Engine& engine) {
  // The drain yields events of every kind and this keeps the approach outcomes alone; a test that
  // also wants other events has to collect them before calling this.
  std::vector<AvvicinaEsito> out;
  for (auto& e : drain_events(engine)) {
    if (auto* esito = std::get_if<AvvicinaEsito>(&e)) out.push_back(std::move(*esito));
  }
  return out;
}

// Takes the store's lock just for the read. The callers here have no guard of their own alive at
// that moment, and a new caller should keep to that. The result is dereferenced unchecked, so a
// load that fails is not reported as a test failure of its own.
std::vector<Pendente> stored(Engine& engine) {
  auto store = engine.store.lock();
  return *load_pendenti(*store);
}

// The assertion sits in a void helper, so a failed save leaves this function but not the test that
// called it, which carries on with whatever list was stored before.
void store_list(Engine& engine, const std::vector<Pendente>& pendenti) {
  auto store = engine.store.lock();
  ASSERT_TRUE(save_pendenti(*store, pendenti));
}

struct AvvicinaTest : ServizioTest {
  std::uint64_t adesso() const { return orologio->ms; }

  // Runs one pass at the present test time and returns whether entries are left to work. The
  // outcomes are added to `esiti` and pile up from pass to pass, so a test that makes several
  // passes clears the vector between them.
  bool pass() {
    const bool restano = s.corri(pending_approaches_pass(engine(), adesso()));
    for (auto& e : esiti_di(engine())) esiti.push_back(std::move(e));
    return restano;
  }

  // An invite of ours at the service, used `usi` times.
  std::string our_invite(std::string digest, unsigned usi) {
    // At the service the invite expires at kFuturo, far past the real clock. Whether it lapses is
    // then decided by the expiry written in our own pending entry, measured on the test clock.
    EXPECT_TRUE(s.corri(trasporto::register_access_invite(*s.client, {digest, std::nullopt, kFuturo, {}, std::nullopt},
                                                          ada.indirizzo, firma())));
    for (unsigned i = 0; i < usi; ++i) EXPECT_TRUE(s.corri(trasporto::use_access_invite(*s.client, ada.indirizzo, digest)));
    return digest;
  }

  // The contact starts out verified, so that a test can tell a lapse, which takes the mark away,
  // from a use or a wait, which leave it standing.
  protocol::Contact verified(std::string nome) {
    auto c = contatto(std::move(nome), 9);
    c.verified = true;
    auto store = engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, c, 1));
    return c;
  }

  bool is_verified(const protocol::IdentityAddress& a) {
    auto store = engine().store.lock();
    // Both the read and the contact are dereferenced unchecked: the address must belong to a
    // contact already in the store.
    return (*store::get_contact(*store, a))->verified;
  }

  // An account the service knows, its first device's keys published.
  AccountDiProva& account(std::string nome, std::size_t dispositivi = 1) {
    // A deque keeps references to its elements valid when more are added at the end. The
    // acceptance test holds nine of them while it is still creating accounts, which a vector would
    // break on growing.
    auto& a = accounts.emplace_back(std::move(nome), dispositivi);
    a.registra(s.servizio.stato());
    EXPECT_TRUE(s.pubblica(*s.client, a, 0));
    return a;
  }

  // The link carries the identity of the account's first device and expires at kFuturo. A case can
  // therefore name a different signer, and can expire through its entry's own time while the link
  // is still good.
  static std::string link_of(const AccountDiProva& a, std::string nome = "Bea") {
    return protocol::invite_to_text(
        protocol::Invite{a.indirizzo, a.dispositivi[0].identita, std::move(nome), a.nome_utente, kFuturo, std::nullopt});
  }

  std::vector<AvvicinaEsito> esiti;
  std::deque<AccountDiProva> accounts;
};

struct PendentiSalvati : ContattiTest {};

TEST_F(PendentiSalvati, AbsentOrUnreadableReadsEmptyAndAnEmptyListDeletesTheRow) {
  Engine& engine = this->engine();
  EXPECT_TRUE(stored(engine).empty());

  auto store = engine.store.lock();
  // The row is a JSON list whose element has a type the loader does not know. Loading succeeds
  // with an empty list instead of failing, and the check below shows that reading leaves the
  // stored bytes as they were.
  ASSERT_TRUE(store::meta_put(*store, kMetaAvvicinaPendenti, as_bytes(std::string_view(R"([{"t":"altro"}])"))));
  auto letta = load_pendenti(*store);
  ASSERT_TRUE(letta);
  EXPECT_TRUE(letta->empty());
  EXPECT_EQ(as_text(**store::meta_get(*store, kMetaAvvicinaPendenti)), R"([{"t":"altro"}])");

  // A name left out is written as null and read back as absent.
  const std::vector<Pendente> lista{{pendente::AttesaDellAltro{io, std::nullopt, "dg", 5}}};
  ASSERT_TRUE(save_pendenti(*store, lista));
  EXPECT_NE(as_text(**store::meta_get(*store, kMetaAvvicinaPendenti)).find(R"("nome":null)"), std::string::npos);
  EXPECT_EQ(*load_pendenti(*store), lista);

  // An empty list removes the row instead of storing an empty array. The tests of the task rely on
  // this, because they take the missing row as the sign that nothing is left.
  ASSERT_TRUE(save_pendenti(*store, {}));
  EXPECT_FALSE(*store::meta_get(*store, kMetaAvvicinaPendenti));
}

TEST_F(AvvicinaTest, OurInviteEndsWhenUsedAndLapsesWhenExpiredOrGone) {
  const auto usato = verified("usato");
  const auto in_attesa = verified("in_attesa");
  const auto scaduto = verified("scaduto");
  const auto sparito = verified("sparito");
  const auto voce = [](const protocol::Contact& c, std::string digest, std::uint64_t scade) {
    return Pendente{pendente::AttesaDellAltro{c.address, c.username, std::move(digest), scade}};
  };
  // Used once counts even after the expiry; an expiry equal to now is not yet passed.
  const std::vector<Pendente> lista{voce(usato, our_invite("d-usato", 1), adesso() - 1),
                                    voce(in_attesa, our_invite("d-attesa", 0), adesso()),
                                    voce(scaduto, our_invite("d-scaduto", 0), adesso() - 1),
                                    voce(sparito, "d-sparito", adesso() + 1)};
  store_list(engine(), lista);

  EXPECT_TRUE(pass());
  const auto esito = [](const protocol::Contact& c, bool finito) {
    return AvvicinaEsito{protocol::address_to_text(c.address), c.username, finito};
  };
  // Outcomes come in the order of the list. The entry still waiting produces none, so four entries
  // give three outcomes, and it is the single one written back.
  EXPECT_EQ(esiti, (std::vector{esito(usato, true), esito(scaduto, false), esito(sparito, false)}));
  EXPECT_EQ(stored(engine()), std::vector{lista[1]});
  // The mark survives a used invite and one still waited for. It falls when the invite lapsed,
  // either past its expiry or unknown to the service, even though the latter's own expiry was
  // still a millisecond away.
  EXPECT_TRUE(is_verified(usato.address));
  EXPECT_TRUE(is_verified(in_attesa.address));
  EXPECT_FALSE(is_verified(scaduto.address));
  EXPECT_FALSE(is_verified(sparito.address));
}

TEST_F(AvvicinaTest, AFailedStatusQueryWaitsUntilTheExpiry) {
  const auto presto = verified("presto");
  const auto tardi = verified("tardi");
  // The status endpoint is made to fail twice, once for each entry, so neither invite's real state
  // is learned during the pass.
  s.servizio.stato().controlli().imponi({"/v1/access/invito/stato", 503, "giu", "giu", 2});
  const std::vector<Pendente> lista{{pendente::AttesaDellAltro{presto.address, std::nullopt, "d1", adesso()}},
                                    {pendente::AttesaDellAltro{tardi.address, std::nullopt, "d2", adesso() - 1}}};
  store_list(engine(), lista);

  // Without an answer the expiry alone decides. The entry that expires exactly now is kept for a
  // later pass; the one that expired a millisecond ago lapses and its contact loses the mark.
  EXPECT_TRUE(pass());
  EXPECT_EQ(esiti, (std::vector{AvvicinaEsito{protocol::address_to_text(tardi.address), std::nullopt, false}}));
  EXPECT_EQ(stored(engine()), std::vector{lista[0]});
  EXPECT_TRUE(is_verified(presto.address));
  EXPECT_FALSE(is_verified(tardi.address));
}

TEST_F(AvvicinaTest, TheOtherPersonsInviteIsAcceptedOnlyFromADeviceOfTheirs) {
  RigheDelRegistro registro;
  // One entry worked by one pass. With no `esito` the interface must be told nothing, which holds
  // both for an entry that stays and for a link that cannot be read.
  struct Caso {
    std::string nome;
    // The entry, made once the service knows what the case needs.
    std::function<pendente::DaAccettare()> voce;
    std::optional<AvvicinaEsito> esito;
    // Whether the entry is still stored afterwards, which is also what the pass must return.
    bool resta;
    // Part of the info line's error when the entry is given up; empty for none.
    std::string errore;
  };
  const auto bea = [](const AccountDiProva& a, std::optional<std::string> nome = "Bea") {
    return AvvicinaEsito{protocol::address_to_text(a.indirizzo), std::move(nome), true};
  };
  const auto perso = [&](const AccountDiProva& a, std::optional<std::string> nome = "Bea") {
    auto e = bea(a, std::move(nome));
    e.finito = false;
    return e;
  };
  auto& firmato = account("firmato");
  // Two devices, so that the session can be signed by one while the invite names the other.
  auto& fratello = account("fratello", 2);
  auto& estraneo = account("estraneo");
  auto& intruso = account("intruso");
  auto& reciso = account("reciso");
  auto& scaduto = account("scaduto");
  auto& caduto = account("caduto");
  auto& rifiutato = account("rifiutato");
  auto& riservato = account("riservato");
  // Built apart from account() because its device list has to be replaced before the service
  // registers it. The second device carries 1500 where the first has no value, and that is what
  // makes it the revoked one in its case.
  AccountDiProva revocato("revocato", 2);
  revocato.elenco = protocol::sign_device_list(
      revocato.indirizzo, 1,
      {{revocato.dispositivi[0].id, revocato.dispositivi[0].identita, "prova", 1000, std::nullopt, 0, 0},
       {revocato.dispositivi[1].id, revocato.dispositivi[1].identita, "prova", 1000, 1500, 0, 0}},
      1001, revocato.dispositivi[0].firma);
  revocato.registra(s.servizio.stato());
  {
    // The contact is saved first and then severed. The braces release the store before the cases
    // begin, since storing each list and working it need the lock.
    protocol::Contact c;
    c.address = reciso.indirizzo;
    c.username = "reciso";
    c.identity = reciso.dispositivi[0].identita;
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, c, 1));
    ASSERT_TRUE(store::recisione_applica_tx(*store, c.address, adesso(), adesso()));
  }
  // Read once, so that the cases are placed around a single instant: an entry expiring at t is
  // still accepted, while one at t - 1 is already over.
  const std::uint64_t t = adesso();
  const std::vector<Caso> casi = {
      {"the signer is the invite's device, on the last millisecond",
       [&] { return pendente::DaAccettare{link_of(firmato), firmato.dispositivi[0].identita, t}; }, bea(firmato), false,
       ""},
      {"the signer is another device of the account",
       [&] { return pendente::DaAccettare{link_of(fratello), fratello.dispositivi[1].identita, t + 1}; },
       bea(fratello), false, ""},
      {"the signer belongs to someone else",
       [&] { return pendente::DaAccettare{link_of(estraneo), intruso.dispositivi[0].identita, t + 1}; },
       perso(estraneo), false, "chi ha firmato la sessione non e' un dispositivo dell'account dell'invito"},
      {"the signer is a revoked device of the account",
       [&] { return pendente::DaAccettare{link_of(revocato), revocato.dispositivi[1].identita, t + 1}; },
       perso(revocato), false, "chi ha firmato la sessione non e' un dispositivo dell'account dell'invito"},
      {"the inviter was severed here",
       [&] { return pendente::DaAccettare{link_of(reciso), reciso.dispositivi[0].identita, t + 1}; }, perso(reciso),
       false, "hai reciso"},
      {"expired, with a name that cleans to a visible one",
       [&] { return pendente::DaAccettare{link_of(scaduto, " Bea\u200b "), scaduto.dispositivi[0].identita, t - 1}; },
       perso(scaduto), false, ""},
      {"expired, named as a reserved username",
       [&] { return pendente::DaAccettare{link_of(riservato, "admin"), riservato.dispositivi[0].identita, t - 1}; },
       perso(riservato, std::nullopt), false, ""},
      {"the service is down for now",
       [&] {
         // The fault is armed while the entry is being made, right before its own pass, so an
         // earlier case cannot use it up. A 503 is taken as passing: the entry stays, with no
         // outcome and no log line.
         s.servizio.stato().controlli().imponi({"", 503, "giu", "giu", 1});
         return pendente::DaAccettare{link_of(caduto), caduto.dispositivi[0].identita, t + 1};
       },
       std::nullopt, true, ""},
      {"the service refuses for good",
       [&] {
         // A 404, unlike the 503 above, is final. The entry goes, the interface is told it failed,
         // and the log line carries the status.
         s.servizio.stato().controlli().imponi({"", 404, "ignoto", "ignoto", 1});
         return pendente::DaAccettare{link_of(rifiutato), rifiutato.dispositivi[0].identita, t + 1};
       },
       perso(rifiutato), false, "404"},
      {"the link does not parse", [&] { return pendente::DaAccettare{"ciao", firmato.dispositivi[0].identita, t + 1}; },
       std::nullopt, false, "invito"},
  };
  // Each case starts clean: the outcomes and log lines are emptied, and its single entry replaces
  // whatever list the case before it left.
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    esiti.clear();
    registro.svuota();
    // This call also arms the service's fault where a case has one, so it must come before the
    // pass and run once per case.
    const Pendente voce{c.voce()};
    store_list(engine(), {voce});
    EXPECT_EQ(pass(), c.resta);
    EXPECT_EQ(esiti, c.esito ? std::vector{*c.esito} : std::vector<AvvicinaEsito>{});
    EXPECT_EQ(stored(engine()), c.resta ? std::vector{voce} : std::vector<Pendente>{});
    const auto righe = registro.prese();
    // Log line and outcome are independent. An expired entry gives an outcome and no line; an
    // unreadable link gives a line and no outcome, there being no address to report.
    if (c.errore.empty()) {
      EXPECT_TRUE(righe.empty());
    } else {
      // A fatal check, because the lines below index the first element and would read past an
      // empty vector.
      ASSERT_EQ(righe.size(), 1u);
      EXPECT_EQ(righe[0].messaggio, "avvicina: l'invito dell'altro non si accetta piu'");
      ASSERT_EQ(righe[0].campi.size(), 1u);
      EXPECT_NE(righe[0].campi[0].second.find(c.errore), std::string::npos) << righe[0].campi[0].second;
    }
  }
  auto store = engine().store.lock();
  for (const auto* a : {&firmato, &fratello}) {
    auto contatto = *store::get_contact(*store, a->indirizzo);
    ASSERT_TRUE(contatto) << a->nome_utente;
    // The contact takes the identity named in the invite, not the signer's. For `fratello` the
    // session was signed by device 1, yet the saved identity is that of device 0.
    EXPECT_EQ(contatto->identity, a->dispositivi[0].identita);
    EXPECT_EQ(contatto->nome_mostrato, "Bea");
  }
  // A refused, expired or postponed entry must leave no contact behind. `reciso` is not among
  // these because its contact was saved before the cases ran.
  for (const auto* a : {&estraneo, &revocato, &scaduto, &caduto, &rifiutato}) {
    EXPECT_FALSE(*store::get_contact(*store, a->indirizzo)) << a->nome_utente;
  }
}

// The session starts the task after its first flush: a link that cannot be read is worked
// and gone without anyone calling the task by hand.
TEST_F(PendentiSalvati, TheSessionStartsTheTaskAfterItsFirstFlush) {
  // The entry must be in the store before the first flush, so that the started task finds it. Its
  // link fails to parse, so no service has to answer for it to be dropped.
  store_list(engine(), {{pendente::DaAccettare{"ciao", {}, orologio->ms}}});
  esecuzione::block_on(client->runtime(), after_first_flush(engine()));
  const auto row = [this] {
    auto store = engine().store.lock();
    return store::meta_get(*store, kMetaAvvicinaPendenti)->has_value();
  };
  // The task may still be working when the flush returns, so the row is polled for up to 2000
  // times 5 ms, about ten seconds. Each look takes the lock and lets it go, leaving the task room
  // to write.
  for (int i = 0; i < 2000 && row(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(row());
}

// A clock whose pauses between passes end at once, moving the time on by their length, with
// something to do during each; the network's own time limits run as real timers.
class OrologioDellePause final : public esecuzione::Orologio {
 public:
  esecuzione::Istante adesso() const override { return esecuzione::Istante(std::chrono::milliseconds(ms)); }
  std::uint64_t unix_ms() const override { return ms; }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override {
    // A pause between passes is recognised by its exact length, measured from the present `ms`.
    // Any other wait runs on a real timer and leaves `ms` alone, so a time limit of exactly that
    // length would be mistaken for a pause.
    if (quando - adesso() != kPausaTraIPassaggi) {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, quando - adesso());
      co_await timer.async_wait(boost::asio::use_awaitable);
      co_return;
    }
    // The length has to be recorded before `ms` moves, for afterwards the difference would be
    // zero.
    pause.push_back(quando - adesso());
    // The clock lands exactly on the requested instant, so `durante` and the next pass both see
    // the time at which the pause would have ended.
    ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(quando.time_since_epoch()).count());
    if (durante) co_await durante();
  }

  std::atomic<std::uint64_t> ms{1'700'000'000'000};
  // Neither this nor `durante` is guarded by a lock: the test sets the callback before the task
  // starts and reads the pauses once block_on has returned.
  std::vector<esecuzione::Durata> pause;
  std::function<boost::asio::awaitable<void>()> durante;
};

TEST(PendentiNelTempo, TheTaskPassesEveryTenMinutesUntilNothingIsLeft) {
  auto orologio = std::make_shared<OrologioDellePause>();
  ClientServices services;
  services.orologio = orologio;
  // Nothing listens there: every status query fails.
  Client client = apri(config_di_prova(), std::move(services));
  Engine& engine = test_engine(client);
  const protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  const protocol::IdentityAddress lei{protocol::RealmId::public_realm(), Uuid::random()};
  {
    // There is no fixture here, so the test saves its own identity, and the block lets go of the
    // store before the list is written.
    Key32 seed{};
    seed.fill(3);
    auto store = engine.store.lock();
    ASSERT_TRUE(store::identity_save(*store, io, "io", SecretKey32(seed), SecretKey32(seed)));
  }
  const std::uint64_t inizio = orologio->ms;
  const Pendente attesa{pendente::AttesaDellAltro{lei, "Lei", "dg", inizio + 900'000}};
  // The link's entry expires at the very start, which is not yet past at the first pass. It is
  // therefore dropped for being unreadable, not for being late.
  store_list(engine, {attesa, {pendente::DaAccettare{"ciao", {}, inizio}}});

  std::vector<std::vector<Pendente>> viste_in_pausa;
  // Runs inside each pause, with the outer task still alive. If the nested task made passes of its
  // own it would reach the clock again and add to `pause`, so the exact count of two pauses below
  // also proves that it did nothing. The captured locals outlive it because block_on waits for the
  // outer task.
  orologio->durante = [&]() -> boost::asio::awaitable<void> {
    viste_in_pausa.push_back(stored(engine));
    // A second task while this one runs ends at once and works nothing.
    co_await pending_approaches_task(engine.self);
  };
  esecuzione::block_on(client.runtime(), pending_approaches_task(engine.self));

  // The link is given up at the first pass; the wait, its status never known, stays at 0 and
  // at 600 seconds and lapses at 1200, past its expiry at 900; the row then goes.
  EXPECT_EQ(orologio->pause, (std::vector<esecuzione::Durata>{std::chrono::seconds(600), std::chrono::seconds(600)}));
  ASSERT_EQ(viste_in_pausa.size(), 2u);
  EXPECT_EQ(viste_in_pausa[0], std::vector{attesa});
  EXPECT_EQ(viste_in_pausa[1], std::vector{attesa});
  // Two entries ended but one outcome is reported, since the unreadable link names nobody.
  EXPECT_EQ(esiti_di(engine), (std::vector{AvvicinaEsito{protocol::address_to_text(lei), "Lei", false}}));
  auto store = engine.store.lock();
  EXPECT_FALSE(*store::meta_get(*store, kMetaAvvicinaPendenti));
}

}  // namespace
}  // namespace qv::client::test
