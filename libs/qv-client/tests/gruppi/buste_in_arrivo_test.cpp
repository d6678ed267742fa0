/*
 * Feeds group envelopes to a client and checks what each leaves behind: the group record, the MLS
 * state, the stored messages and the events drained from the engine. The test plays Bruno's side
 * with gruppo and di_bruno, making the Welcomes, commits and messages that a process of the
 * receiving account then takes in. A successful result means the envelope is finished with,
 * whether applied or dropped; a failed one means it was not taken and may come again. The test
 * service's answers are steered through controllo, and the processes opened within one test share
 * a store, so what one leaves is there for the next.
 */
#include "gruppi/buste_in_arrivo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "prova_buste.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "gruppi/mls/rimozione.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/comune.hpp"
#include "sessione/frame.hpp"
#include "sessione/passi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

using Kind = protocol::GroupMessageKind;

using test::di_tipo;
using test::legato;
using test::membro_di;
using BusteInArrivo = test::GruppoDiBruno;

TEST_F(BusteInArrivo, AnInvitationThatChecksOutIsJoined) {
  auto p = processo();
  // Without this the Welcome would be dropped, because the default lets only contacts add this
  // account.
  chiunque_mi_aggiunge(*p);
  const auto welcome = invito(*p);
  ASSERT_TRUE(ricevi(*p, Kind::Welcome, welcome));
  // The 2 is the number of members, not the epoch: the record below has two members at epoch 1.
  EXPECT_EQ(di_tipo<eventi::GroupJoined>(drain_events(test_engine(*p))), (std::vector{eventi::GroupJoined{group_id, 2}}));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->members.size(), 2U);
  EXPECT_EQ(record->epoch, 1U);
  EXPECT_TRUE(record->non_confermate.empty());
}

// Whether the group waits for the user's consent: not when it answers our own request to join or
// comes from an accepted contact; a stranger's, or one from a contact not yet accepted, does.
TEST_F(BusteInArrivo, AnInvitationWaitsForConsentUnlessAskedForOrFromAContact) {
  enum class Da : std::uint8_t { Estraneo, RichiestaNostra, RichiestaAdAltri, Contatto, ContattoDaAccettare };
  struct Caso {
    const char* nome;
    Da da;
    bool attende;
  };
  const Caso casi[] = {
      {"un estraneo", Da::Estraneo, true},
      {"la risposta alla nostra richiesta", Da::RichiestaNostra, false},
      {"una richiesta fatta ad altri", Da::RichiestaAdAltri, true},
      // The contact stays in the shared store from one case to the next.
      {"un contatto ancora da accettare", Da::ContattoDaAccettare, true},
      {"un contatto", Da::Contatto, false},
  };
  const auto testo_di_bruno = protocol::address_to_text(bruno.indirizzo);
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto p = processo();
    chiunque_mi_aggiunge(*p);
    const auto welcome = invito(*p);
    {
      auto store = test_engine(*p).store.lock();
      if (c.da == Da::RichiestaNostra || c.da == Da::RichiestaAdAltri) {
        // A request for this same group, but made to a random address, must not count: the answer
        // has to come from the one who was asked, not merely name the right group.
        const auto a_chi = c.da == Da::RichiestaNostra ? testo_di_bruno : "realm:PUBLIC/aci:" + Uuid::random().text();
        ASSERT_TRUE(store::richiesta_gruppo_put(*store, group_id, a_chi, orologio->ms));
      }
      if (c.da == Da::Contatto || c.da == Da::ContattoDaAccettare) {
        protocol::Contact k;
        k.address = bruno.indirizzo;
        k.username = "bruno";
        // A contact with richiesta still set is one not yet accepted, and its invitation waits
        // like a stranger's. The next case stores the same contact with the mark cleared.
        k.richiesta = c.da == Da::ContattoDaAccettare;
        ASSERT_TRUE(store::put_contact(*store, k, 1));
      }
    }
    ASSERT_TRUE(ricevi(*p, Kind::Welcome, welcome));
    auto record = load_group_info_locked(test_engine(*p), group_id);
    ASSERT_TRUE(record && is_populated(*record));
    // The field holds the inviter's address while consent is awaited and is empty when none is
    // needed, so it serves both as the mark and as the name of who is asking.
    EXPECT_EQ(record->richiesta_da, c.attende ? std::optional<std::string>(testo_di_bruno) : std::nullopt);
    // The one-time marks that let the invitation in are used up with it.
    EXPECT_FALSE(*store::richiesta_gruppo_get(*test_engine(*p).store.lock(), group_id));
    (void)drain_events(test_engine(*p));
  }
}

TEST_F(BusteInArrivo, AnInvitationIsRefusedOrHeldWithoutAWord) {
  // By default only a contact may add this account, and the Welcome of anyone else goes without a word.
  {
    auto p = processo();
    // The refused Welcome still gives a successful result: it is finished with, and no retry is
    // wanted. The unclaimed one further down fails instead, which keeps it alive.
    ASSERT_TRUE(ricevi(*p, Kind::Welcome, invito(*p)));
    EXPECT_TRUE(di_tipo<eventi::GroupJoined>(drain_events(test_engine(*p))).empty());
    EXPECT_FALSE(is_populated(*load_group_info_locked(test_engine(*p), group_id)));
  }
  // Nobody claimed that epoch at the service: held, applied when it comes again.
  auto p = processo();
  chiunque_mi_aggiunge(*p);
  const auto welcome = invito(*p);
  controllo("/prova/esito-confronto?confronto=token&esito=assente");
  auto held = ricevi(*p, Kind::Welcome, welcome);
  ASSERT_FALSE(held);
  EXPECT_EQ(error_text(held.error()),
            "errore di gruppo: un invito a un gruppo che nessuno ha rivendicato presso il server: per ora non si applica");
  EXPECT_FALSE(is_populated(*load_group_info_locked(test_engine(*p), group_id)));
  controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
  // The very same bytes are delivered again, so the held attempt must not have used up anything
  // needed to open the Welcome, such as the private part of this device's key package.
  ASSERT_TRUE(ricevi(*p, Kind::Welcome, welcome));
  EXPECT_TRUE(is_populated(*load_group_info_locked(test_engine(*p), group_id)));
}

// An addition this account does not take is answered in the group, so that its members do not
// go on listing a member who never came in; one it takes is not.
TEST_F(BusteInArrivo, AnAdditionThatIsNotTakenIsAnsweredInTheGroup) {
  // Bruno's leaf carries the access key published for him at the test service, and his device's
  // mailbox there is what the counts below read.
  auto m = membro_di(bruno);
  m.access_key = to_hex(client::test::pubblica_chiave_di_accesso(s, bruno));
  di_bruno = legato(m, bruno.dispositivi[0].firma);
  struct CasoDellAggiunta {
    const char* nome;
    // The byte written to the setting. Left out, nothing is stored and only contacts may add; the
    // cases show 2 letting anyone in and 0 nobody, not even a contact.
    std::optional<std::uint8_t> chi_puo;
    bool contatto;
    bool entra;
  };
  const CasoDellAggiunta casi[] = {
      {"un estraneo, se aggiungono solo i contatti", std::nullopt, false, false},
      {"un estraneo, se aggiunge chiunque", std::uint8_t{2}, false, true},
      // The contact stays in the shared store: the last case.
      {"un contatto, se non aggiunge nessuno", std::uint8_t{0}, true, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto p = processo();
    {
      auto store = test_engine(*p).store.lock();
      if (c.chi_puo) {
        ASSERT_TRUE(store::meta_put(*store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&*c.chi_puo, 1)));
      }
      if (c.contatto) {
        protocol::Contact k;
        k.address = bruno.indirizzo;
        k.username = "bruno";
        ASSERT_TRUE(store::put_contact(*store, k, 1));
      }
    }
    auto consegne = std::make_shared<client::test::ConsegnaRegistrata>();
    // The recording delivery keeps the payloads, so that the refusal can be opened with Bruno's
    // own group state. The mailbox count shows that the answer also reaches the service.
    test_engine(*p).gruppi.consegna = consegne;
    const auto prima = s.servizio.stato().casella_di(bruno.indirizzo, bruno.dispositivi[0].id).size();
    ASSERT_TRUE(ricevi(*p, Kind::Welcome, invito(*p)));
    EXPECT_EQ(is_populated(*load_group_info_locked(test_engine(*p), group_id)), c.entra);
    const auto dopo = s.servizio.stato().casella_di(bruno.indirizzo, bruno.dispositivi[0].id).size();
    // Exactly one envelope for a refused addition and none for an accepted one. The difference
    // between two readings is used because the mailbox is shared by all the cases.
    EXPECT_EQ(dopo - prima, c.entra ? 0U : 1U);
    (void)drain_events(test_engine(*p));
    if (c.entra) continue;
    // Bruno reads it in his group as a refusal.
    ASSERT_EQ(consegne->payloads.size(), 1U);
    auto letto = mls::open_group_message(*gruppo, *di_bruno, consegne->payloads[0]);
    ASSERT_TRUE(letto && *letto);
    EXPECT_EQ((*letto)->body.controllo, (mls::ControlloGruppo{mls::ControlloGruppo::Esco{true}}));
  }
}

TEST_F(BusteInArrivo, ALeafThatLiesAboutItsNameKeepsTheInvitationOut) {
  auto p = processo();
  chiunque_mi_aggiunge(*p);
  // A leaf that says it is one of ada's devices, under someone else's name.
  auto m = membro_di(ada);
  m.device = Uuid::random();
  m.label = "mallory";
  // The false leaf gets a key pair of its own and signs with it, so its signature is consistent.
  // What gives it away is the label "mallory" beside an address that belongs to this account.
  const auto seme = servizio::prova::seme_casuale();
  m.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seme), Key32{}};
  auto falso = legato(m, seme);
  auto kp = mls::new_key_package(*falso);
  ASSERT_TRUE(kp);
  // The result is a success although nobody joins: the invitation is dropped for good, and the
  // KtFailure event is what tells the user why.
  ASSERT_TRUE(ricevi(*p, Kind::Welcome, invito(*p, {*kp})));
  const auto arrivati = drain_events(test_engine(*p));
  EXPECT_TRUE(di_tipo<eventi::GroupJoined>(arrivati).empty());
  EXPECT_EQ(di_tipo<eventi::KtFailure>(arrivati),
            (std::vector{eventi::KtFailure{"una foglia con il nostro indirizzo si presenta come «mallory»"}}));
  EXPECT_FALSE(is_populated(*load_group_info_locked(test_engine(*p), group_id)));
}

TEST_F(BusteInArrivo, CommitsApplyOnceInOrder) {
  auto p = dentro();
  // Each renewal moves Bruno's group on by one, so primo leaves epoch 1 and secondo leaves epoch
  // 2. This device is at 1 and can apply them only in that order.
  auto primo = mls::commit_self_update(*gruppo, *di_bruno);
  auto secondo = mls::commit_self_update(*gruppo, *di_bruno);
  ASSERT_TRUE(primo && secondo);
  // The later one first: this device is behind, and says so once.
  auto avanti = ricevi(*p, Kind::Commit, *secondo);
  ASSERT_FALSE(avanti);
  EXPECT_EQ(di_tipo<eventi::GroupIndietro>(drain_events(test_engine(*p))).size(), 1U);
  // The entry names epoch 2, the one the early commit starts from, and not the epoch 1 this device
  // is at. It is gone once the group has moved past it.
  EXPECT_EQ(*test_engine(*p).gruppi.groups_behind.lock(), (std::set<std::pair<std::string, std::uint64_t>>{{group_id, 2}}));

  ASSERT_TRUE(ricevi(*p, Kind::Commit, *primo));
  EXPECT_EQ(di_tipo<eventi::GroupChanged>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupChanged{group_id, 2, 2}}));
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *secondo));
  EXPECT_EQ(di_tipo<eventi::GroupChanged>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupChanged{group_id, 2, 3}}));
  EXPECT_TRUE(test_engine(*p).gruppi.groups_behind.lock()->empty());

  // Delivered again: an epoch already left is acknowledged and changes nothing.
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *primo));
  EXPECT_TRUE(drain_events(test_engine(*p)).empty());
  EXPECT_TRUE(registrato("commit di " + group_id + " dall'epoca 1, gia' lasciata (siamo alla 3): si conferma"));
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->epoch, 3U);
}

TEST_F(BusteInArrivo, ACommitTheServiceDidNotRegisterIsHeldOrDropped) {
  auto p = dentro();
  auto commit = mls::commit_self_update(*gruppo, *di_bruno);
  ASSERT_TRUE(commit);
  // Both comparisons have to answer that nothing is registered: neither the commit nor the token
  // of the epoch it opens is known to the service.
  controllo("/prova/esito-confronto?confronto=commit&esito=assente");
  controllo("/prova/esito-confronto?confronto=token&esito=assente");
  auto held = ricevi(*p, Kind::Commit, *commit);
  ASSERT_FALSE(held);
  EXPECT_EQ(error_text(held.error()), "errore di gruppo: un cambio del gruppo che nessuno ha rivendicato presso il "
                                      "server: per ora non si applica");
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->epoch, 1U);

  // No answer that settles it: held the same way.
  controllo("/prova/esito-confronto?confronto=commit&esito=corrisponde");
  // The 503 takes the place of the favourable answer set just above, so no verdict arrives. An
  // unanswered comparison must not pass for a match.
  controllo("/prova/imponi?prefisso=/v1/groups/commit/confronto&stato=503&volte=20");
  auto not_compared = ricevi(*p, Kind::Commit, *commit);
  ASSERT_FALSE(not_compared);
  EXPECT_EQ(error_text(not_compared.error()), error_text(held.error()));
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->epoch, 1U);
  controllo("/prova/azzera");

  controllo("/prova/esito-confronto?confronto=commit&esito=diverso");
  // A different registered commit is a final verdict, unlike the two before: the envelope is
  // finished with, the user gets an error, and the group stays at epoch 1. The same commit still
  // applies below, so dropping it did not touch the group's state.
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *commit));
  const auto errori = di_tipo<eventi::Errore>(drain_events(test_engine(*p)));
  ASSERT_EQ(errori.size(), 1U);
  EXPECT_TRUE(errori[0].errore.testo.starts_with("Un cambio del gruppo per il gruppo " + group_id.substr(0, 8) +
                                                  " non e' quello che il server ha registrato"));
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->epoch, 1U);

  // A held commit delivered again once the service answers that it registered it is applied.
  controllo("/prova/esito-confronto?confronto=commit&esito=corrisponde");
  controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
  auto applied = ricevi(*p, Kind::Commit, *commit);
  ASSERT_TRUE(applied) << error_text(applied.error());
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->epoch, 2U);
}

TEST_F(BusteInArrivo, ARemovedDeviceIsToldOnceByWhomAndIsOutUntilAddedAgain) {
  auto p = dentro();
  std::vector<protocol::MemberRef> io;
  // Bruno is the only other member, so leaving out his device yields the receiving device alone.
  for (const auto& m : mls::group_members(*gruppo)) {
    if (m.device != di_bruno->identity().device) io.push_back(m);
  }
  ASSERT_EQ(io.size(), 1U);
  // Another removal from the same epoch, as a second administrator would have made it.
  auto altro_gruppo = *gruppo;
  // The copy is taken before either removal, so both commits leave epoch 1. Made one after the
  // other on the same handle, the second would find nobody left to remove.
  auto altra = mls::remove_members_checked(altro_gruppo, *di_bruno, io);
  auto tolta = mls::remove_members_checked(*gruppo, *di_bruno, io);
  ASSERT_TRUE(tolta && altra);

  ASSERT_TRUE(ricevi(*p, Kind::Commit, *tolta));
  const auto alla_rimozione = drain_events(test_engine(*p));
  EXPECT_EQ(di_tipo<eventi::GroupSfrattato>(alla_rimozione),
            (std::vector{eventi::GroupSfrattato{group_id, membro_di(bruno).label, false}}));
  const auto tenuto_fuori = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_TRUE(tenuto_fuori->sfrattato);
  // The epoch the commit opens is not this device's: the change it tells is the group as kept here.
  EXPECT_EQ(di_tipo<eventi::GroupChanged>(alla_rimozione),
            (std::vector{eventi::GroupChanged{group_id, tenuto_fuori->members.size(), tenuto_fuori->epoch}}));
  // The MLS group is kept but inactive. It has to stay loadable, because that state is what lets
  // later envelopes be recognised as meant for a group this device is out of.
  EXPECT_TRUE(mls::mls_group_load(partecipante(*p)->participant(), *from_hex(group_id)).value()->group.inactive());

  // Nothing more of the group is for this device: not a second removal, not what is said after.
  const std::string fuori = "questo membro e stato tolto dal gruppo";
  auto di_nuovo = ricevi(*p, Kind::Commit, *altra);
  ASSERT_FALSE(di_nuovo);
  // Only a part of the text is looked for, so whatever surrounds it may differ between a commit
  // and a message.
  EXPECT_NE(error_text(di_nuovo.error()).find(fuori), std::string::npos) << error_text(di_nuovo.error());
  auto dopo = ricevi(*p, Kind::Application, messaggio("dopo la rimozione", "u-dopo"));
  ASSERT_FALSE(dopo);
  EXPECT_NE(error_text(dopo.error()).find(fuori), std::string::npos) << error_text(dopo.error());
  const auto arrivati = drain_events(test_engine(*p));
  EXPECT_TRUE(di_tipo<eventi::GroupSfrattato>(arrivati).empty());
  EXPECT_TRUE(di_tipo<eventi::GroupMessage>(arrivati).empty());
  EXPECT_TRUE(testi_salvati(*p).empty());

  // Added again, the device takes the new Welcome in place of what it held.
  const std::vector<qv::mls::KeyPackage> nuovo{pacchetto(*p)};
  // Bruno's group no longer lists the device, so it can be added like a new one, with a key
  // package freshly made by it.
  auto di_ritorno = mls::commit_add_members(*gruppo, *di_bruno, nuovo);
  ASSERT_TRUE(di_ritorno);
  auto entrato = ricevi(*p, Kind::Welcome, di_ritorno->welcome);
  ASSERT_TRUE(entrato) << error_text(entrato.error());
  EXPECT_EQ(di_tipo<eventi::GroupJoined>(drain_events(test_engine(*p))).size(), 1U);
  auto tenuto = mls::mls_group_load(partecipante(*p)->participant(), *from_hex(group_id)).value();
  ASSERT_TRUE(tenuto);
  EXPECT_FALSE(tenuto->group.inactive());
}

// What the group sends on after this device was removed reaches it through the session: each
// envelope fails without a word, the service is told to drop it on its third failure, and the
// inactive group drives nothing, not even a re-entry left to be confirmed.
TEST_F(BusteInArrivo, AnEvictedDeviceTakesItsOldGroupsEnvelopesWithoutAWord) {
  auto p = dentro();
  std::vector<protocol::MemberRef> io;
  for (const auto& m : mls::group_members(*gruppo)) {
    if (m.device != di_bruno->identity().device) io.push_back(m);
  }
  auto altro_gruppo = *gruppo;
  auto altra = mls::remove_members_checked(altro_gruppo, *di_bruno, io);
  auto tolta = mls::remove_members_checked(*gruppo, *di_bruno, io);
  ASSERT_TRUE(tolta && altra);
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *tolta));
  (void)drain_events(test_engine(*p));
  {
    auto record = load_group_info_locked(test_engine(*p), group_id);
    ASSERT_TRUE(record && record->sfrattato);
    // The mark is set by hand to leave a re-entry pending in a group that is already inactive. The
    // last check of the test looks in the log for a confirmation and must find none.
    record->rientro_da_confermare = true;
    ASSERT_TRUE(save_group_info_locked(test_engine(*p), *record));
  }

  auto own = load_own_identity(test_engine(*p));
  ASSERT_TRUE(own);
  // The envelopes are sealed to this device's real keys, with the X25519 public key derived from
  // its stored secret. The session can therefore open the outer layer, and the failure comes from
  // the group inside.
  const protocol::IdentityPublic a_me{own->keys.verifying, crypto::x25519_public(own->keys.dh_secret)};
  const GroupEnvelopeSender da_bruno{bruno.indirizzo, bruno.dispositivi[0].id, bruno.dispositivi[0].identita};
  auto passi = session_steps();
  std::vector<std::string> lasciate;
  auto consegna = [&](std::string message_id, Kind kind, const Bytes& payload) {
    auto sealed = seal_group_envelope(da_bruno, a_me, group_id, kind, payload);
    ASSERT_TRUE(sealed);
    // Each delivery gets a new outbox, so closing it yields only the frames sent for that
    // envelope. The list of acknowledged ids, instead, grows across deliveries.
    auto casella = std::make_shared<CasellaDellaSessione>();
    *test_engine(*p).linea.sender.lock() = casella;
    auto held = corri(*p, handle_server_frame(test_engine(*p), *passi,
                                              {protocol::ServerFrame::SealedDeliver{message_id, *sealed, 1, std::nullopt}}));
    EXPECT_FALSE(held);
    // std::get throws if the frame is anything but an acknowledgement, so any other reply from the
    // session would fail the test.
    for (const auto& f : casella->chiudi()) lasciate.push_back(std::get<protocol::ClientFrame::Ack>(f.value).message_id);
  };
  const auto dopo = messaggio("dopo la rimozione", "u-dopo");
  // Read after the removal, this is the epoch in which the message was encrypted, one that the
  // removed device never entered.
  const std::uint64_t epoca_del_messaggio = gruppo->group.epoch();
  consegna("commit", Kind::Commit, *altra);
  // The same message id comes three times. Failures are counted for each id: the commit's own
  // failure does not bring "dopo" closer to its limit, and the acknowledgement appears only when
  // volta is 2.
  for (int volta = 0; volta < 3; ++volta) {
    consegna("dopo", Kind::Application, dopo);
    EXPECT_EQ(lasciate, volta < 2 ? std::vector<std::string>{} : std::vector<std::string>{"dopo"}) << volta;
  }
  EXPECT_TRUE(drain_events(test_engine(*p)).empty());
  EXPECT_TRUE(testi_salvati(*p).empty());
  // Three failed deliveries leave a single entry, because the set is keyed by group and epoch.
  EXPECT_EQ(*test_engine(*p).gruppi.unreadable_groups.lock(), (std::set{GroupRef{group_id, epoca_del_messaggio}}));
  EXPECT_FALSE(registrato("conferma del rientro in " + group_id));
}

TEST_F(BusteInArrivo, TwoProcessesMeetOneCommitAndOneLeavesItToTheOther) {
  auto uno = dentro();
  auto due = processo();
  auto commit = mls::commit_self_update(*gruppo, *di_bruno);
  ASSERT_TRUE(commit);
  const auto payload = to_hex(*commit);
  // The second process's comparison is slowed until the first has applied the commit.
  controllo("/prova/ritarda?ms=1500&richieste=1");
  std::optional<GroupBehindReport> b1, b2;
  auto lento = std::async(std::launch::async, [&] {
    return corri(*due, process_group_envelope(test_engine(*due), group_id, payload, Kind::Commit, false, b2));
  });
  // The pause gives the other thread time to send its comparison and meet the 1,500 ms delay. The
  // call below then has about 1,200 ms to finish ahead of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto svelto = corri(*uno, process_group_envelope(test_engine(*uno), group_id, payload, Kind::Commit, false, b1));
  auto lenta = lento.get();
  ASSERT_TRUE(svelto && lenta);
  // The set accepts either process as the winner but demands one of each outcome: two Done would
  // mean that both claimed to have applied the commit. The loser is then picked by its outcome and
  // not by its timing.
  const std::set<GroupEnvelopeOutcome> esiti{*svelto, *lenta};
  ASSERT_EQ(esiti, (std::set{GroupEnvelopeOutcome::Done, GroupEnvelopeOutcome::Retry}));
  Client& perdente = *lenta == GroupEnvelopeOutcome::Retry ? *due : *uno;
  std::optional<GroupBehindReport> b3;
  auto ancora = corri(perdente, process_group_envelope(test_engine(perdente), group_id, payload, Kind::Commit, true, b3));
  ASSERT_TRUE(ancora);
  EXPECT_EQ(*ancora, GroupEnvelopeOutcome::Done);
  EXPECT_TRUE(registrato("payload di gruppo gia' applicato da un altro processo: "));
  // One commit moves the group from epoch 1 to 2, however many processes met it. Either process
  // can be asked, since the record is in the shared store.
  EXPECT_EQ(load_group_info_locked(test_engine(*due), group_id)->epoch, 2U);
}

TEST_F(BusteInArrivo, MessagesAreStoredOnceAndABlockedSenderIsNotHeard) {
  auto p = dentro();
  // Bruno is not a contact yet, so the event names him by the placeholder made from his address.
  const auto chi = protocol::placeholder_username_for_address(bruno.indirizzo);
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio("ciao", "u-1")));
  const auto salvate = righe_salvate(*p);
  ASSERT_EQ(salvate.size(), 1u);
  EXPECT_EQ(di_tipo<eventi::GroupMessage>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupMessage{group_id, chi, "ciao", salvate[0]}}));
  // The same message sent again, and one with nothing to show.
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio("ciao", "u-1")));
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio(" \n ", "u-2")));
  EXPECT_TRUE(drain_events(test_engine(*p)).empty());
  // The repeated text is recognised by its message id "u-1", since it was encrypted anew, and the
  // blank one is taken without being stored. Both count as delivered.
  EXPECT_EQ(testi_salvati(*p), (std::vector<std::string>{"ciao"}));

  {
    protocol::Contact bloccato;
    bloccato.address = bruno.indirizzo;
    bloccato.username = "bruno";
    bloccato.blocked = true;
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store::put_contact(*store, bloccato, 1));
  }
  // A blocked sender's message gives a successful result, so it is finished with and does not come
  // back once the block is lifted.
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio("ci sei?", "u-3")));
  EXPECT_TRUE(di_tipo<eventi::GroupMessage>(drain_events(test_engine(*p))).empty());
  EXPECT_EQ(testi_salvati(*p), (std::vector<std::string>{"ciao"}));
}

// The program stops right after the commit of the message "due": its events are never queued,
// and the service, never told, hands the envelope again at the next start.
TEST_F(BusteInArrivo, AMessageStoredWhenTheProgramStoppedIsAnnouncedOnceAtTheNextStart) {
  const auto chi = protocol::placeholder_username_for_address(bruno.indirizzo);
  const auto corpi = [](const std::vector<ClientEvent>& lotto) {
    std::vector<std::string> out;
    for (const auto& m : di_tipo<eventi::GroupMessage>(lotto)) out.push_back(m.body);
    return out;
  };
  // The first process lives only inside this lambda. Leaving it destroys the client, as a stopped
  // program would, and only the undelivered envelope is handed out.
  const auto interrotta = [&] {
    auto p = dentro();
    auto& engine = test_engine(*p);
    // The real announcer is copied into the capture before the field is overwritten, so the
    // wrapper can still call it. A batch containing "due" is swallowed whole, while that of "uno"
    // goes through.
    engine.gruppi.annuncio = [reale = engine.gruppi.annuncio](Engine& e, std::vector<ClientEvent> lotto) {
      const bool ferma = std::ranges::any_of(lotto, [](const ClientEvent& x) {
        const auto* m = std::get_if<eventi::GroupMessage>(&x);
        return m && m->body == "due";
      });
      if (!ferma) reale(e, std::move(lotto));
    };
    EXPECT_TRUE(ricevi(*p, Kind::Application, messaggio("uno", "u-1")));
    auto busta = messaggio("due", "u-2");
    // The result is a success although no event came out, because the message is already stored
    // when the announcement is due.
    EXPECT_TRUE(ricevi(*p, Kind::Application, busta));
    EXPECT_EQ(corpi(drain_events(engine)), std::vector<std::string>{"uno"});
    EXPECT_EQ(testi_salvati(*p), (std::vector<std::string>{"uno", "due"}));
    return busta;
  }();

  // Nothing is delivered to this process before its events are read: the missing announcement
  // comes from the store alone. "uno", already announced, is not repeated.
  auto p = processo();
  const auto salvate = righe_salvate(*p);
  ASSERT_EQ(salvate.size(), 2u);
  EXPECT_EQ(di_tipo<eventi::GroupMessage>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupMessage{group_id, chi, "due", salvate[1]}}));
  // The envelope comes back; whatever the group layer makes of it, it is no second message.
  (void)ricevi(*p, Kind::Application, interrotta);
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio("tre", "u-3")));
  EXPECT_EQ(corpi(drain_events(test_engine(*p))), std::vector<std::string>{"tre"});
  EXPECT_EQ(testi_salvati(*p), (std::vector<std::string>{"uno", "due", "tre"}));
  // A third start must be silent, which shows that announcing "due" late was itself recorded, and
  // that "tre" was marked in the ordinary way.
  p.reset();
  EXPECT_TRUE(corpi(drain_events(test_engine(*processo()))).empty());
}

TEST_F(BusteInArrivo, TypingStartsAndAMessageEndsIt) {
  auto p = dentro();
  const auto chi = protocol::placeholder_username_for_address(bruno.indirizzo);
  const std::uint64_t adesso = orologio->ms.load();
  ASSERT_TRUE(ricevi(*p, Kind::Application, scrive(true, adesso)));
  EXPECT_EQ(di_tipo<eventi::GroupTyping>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupTyping{group_id, chi, true}}));
  orologio->ms += 2'000;
  // No notice of the end of typing is sent: the arrival of the message alone produces the event
  // with false.
  ASSERT_TRUE(ricevi(*p, Kind::Application, messaggio("eccomi", "u-1")));
  const auto arrivati = drain_events(test_engine(*p));
  EXPECT_EQ(di_tipo<eventi::GroupTyping>(arrivati), (std::vector{eventi::GroupTyping{group_id, chi, false}}));
  EXPECT_EQ(di_tipo<eventi::GroupMessage>(arrivati).size(), 1U);
  // A notice that is too old says nothing.
  ASSERT_TRUE(ricevi(*p, Kind::Application, scrive(true, orologio->ms - 30'001)));
  // The notice is stamped 30,001 ms before the present clock. It is taken without an event, since
  // what it says about typing no longer holds.
  EXPECT_TRUE(drain_events(test_engine(*p)).empty());
}

// A member's Welcome into a group this device waits to be re-admitted to is confirmed at the
// service by a renewal of our own leaf before it counts.
TEST_F(BusteInArrivo, AReadmissionCountsOnceTheServiceAcceptsItsConfirmation) {
  // One answer of the service to the confirmation and what must remain after it. An empty imposto
  // leaves the service to accept; gruppo_tenuto says whether the MLS state is kept, da_confermare
  // whether the confirmation is still owed, and entrati and rifiutati count the events the user
  // sees.
  struct CasoDiRientro {
    const char* nome;
    std::string imposto;
    bool gruppo_tenuto;
    bool da_confermare;
    std::size_t entrati;
    std::size_t rifiutati;
    // A 409 that names no earlier epoch is kept as a refusal at the re-entry's epoch.
    std::uint8_t respinte = 0;
  };
  // The Welcome's epoch is 1.
  const CasoDiRientro casi[] = {
      {"accettato", "", true, false, 1, 0},
      {"rifiutato", "/prova/imponi?prefisso=/v1/groups/epoch&stato=403&testo=no", false, false, 0, 1},
      {"irraggiungibile", "/prova/imponi?prefisso=/v1/groups/epoch&stato=503&volte=20", true, true, 0, 0},
      {"in conflitto con un'epoca prima",
       "/prova/imponi?prefisso=/v1/groups/epoch&stato=409&testo=il+gruppo+e+all%27epoca+0", false, false, 0, 1},
      {"in conflitto alla sua epoca",
       "/prova/imponi?prefisso=/v1/groups/epoch&stato=409&testo=il+gruppo+e+all%27epoca+1", true, true, 0, 0, 1},
  };
  // A 403, or a 409 naming epoch 0, which is earlier than the Welcome's 1, undoes the re-entry and
  // reports it. A 503 settles nothing, so the group is kept with its confirmation pending. A 409
  // naming epoch 1 is also kept pending, but is counted as one refusal.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The reset comes first, to drop the answer imposed by the previous case before the favourable
    // token comparison is set.
    controllo("/prova/azzera");
    controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
    auto p = processo();
    const auto welcome = invito(*p);
    // Nothing here lifts the contacts-only default. The Welcome gets in because of this record,
    // which waits for re-admission and lists Bruno among its members.
    protocol::GroupInfo vecchio;
    vecchio.id = group_id;
    vecchio.name = "vecchio";
    vecchio.members = {membro_di(bruno)};
    vecchio.da_riammettere = true;
    ASSERT_TRUE(save_group_info_locked(test_engine(*p), vecchio));
    if (!c.imposto.empty()) controllo(c.imposto);
    // The Welcome is finished with in every case, even when the service cannot be reached: what is
    // still owed is kept in the group record and does not depend on a new delivery.
    ASSERT_TRUE(ricevi(*p, Kind::Welcome, welcome));
    const auto arrivati = drain_events(test_engine(*p));
    EXPECT_EQ(di_tipo<eventi::GroupJoined>(arrivati).size(), c.entrati);
    std::size_t rifiutati = 0;
    for (const auto& e : di_tipo<eventi::Errore>(arrivati)) {
      rifiutati += e.errore.codice == "rientro_non_confermato" ? 1 : 0;
    }
    EXPECT_EQ(rifiutati, c.rifiutati);
    auto io = partecipante(*p);
    auto tenuto = mls::mls_group_load(io->participant(), *from_hex(group_id));
    ASSERT_TRUE(tenuto);
    // Loading succeeds in every case; a group that was undone shows as an empty optional inside
    // the successful result.
    EXPECT_EQ(tenuto->has_value(), c.gruppo_tenuto);
    const auto record = load_group_info_locked(test_engine(*p), group_id);
    EXPECT_EQ(record->rientro_da_confermare, c.da_confermare);
    EXPECT_EQ(record->conferme_respinte, c.respinte);
    // The epoch is stored together with the count, so a refusal is tied to the re-entry it was
    // given for. Without refusals it stays 0.
    EXPECT_EQ(record->conferma_all_epoca, c.respinte > 0 ? 1U : 0U);
  }
}

TEST_F(BusteInArrivo, WhatCannotBeReadIsRefused) {
  auto p = dentro();
  // The envelope is built by hand so that its payload can be text that is not hexadecimal. This is
  // reported as a failure, unlike the well-formed envelope for an unknown group below.
  auto bad = corri(*p, take_group_envelope(test_engine(*p), protocol::Gruppo{group_id, Kind::Commit, "zz", {}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "errore di gruppo: payload non esadecimale");
  // A group this device does not hold: nothing to do.
  auto altrove = corri(*p, take_group_envelope(test_engine(*p), protocol::Gruppo{"00ff", Kind::Application, "00", {}}));
  EXPECT_TRUE(altrove);
}

}  // namespace
}  // namespace qv::client::gruppi
