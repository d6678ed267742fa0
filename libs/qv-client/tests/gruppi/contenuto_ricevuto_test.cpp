#include "gruppi/contenuto_ricevuto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "prova_buste.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/etichette.hpp"
#include "gruppi/giro_di_manutenzione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/mls/rimozione.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

using Kind = protocol::GroupMessageKind;
using test::di_tipo;
using test::legato;
using test::membro_di;

// Bruno administers his group; ada's device and carla are members, carla with a view of her own.
struct ContenutiRicevuti : test::GruppoDiBruno {
  ContenutiRicevuti() { carla.registra(s.servizio.stato()); }

  std::unique_ptr<Client> dentro_con_carla(bool solo_amministratori = false) {
    auto p = processo();
    chiunque_mi_aggiunge(*p);
    const auto welcome = invito(*p, {*mls::new_key_package(*di_carla)}, solo_amministratori);
    EXPECT_TRUE(ricevi(*p, Kind::Welcome, welcome));
    auto joined = mls::join_group_from_welcome(*di_carla, welcome, true, [](ByteView) { return true; });
    EXPECT_TRUE(joined);
    di_carla_gruppo.emplace(std::move(joined->handle));
    (void)drain_events(test_engine(*p));
    return p;
  }

  // Carla's commit of the administrators' entries, which she has no right to make; merged on her side.
  Bytes riscrive(std::vector<std::string> voci, bool togli_regola = false) {
    std::vector<qv::mls::Extension> extensions;
    for (const auto& e : di_carla_gruppo->group.extensions()) {
      if (e.extension_type == mls::kAdminsExtension) continue;
      if (togli_regola && e.extension_type == mls::kRulesExtension) continue;
      extensions.push_back(e);
    }
    extensions.push_back({mls::kAdminsExtension, to_bytes(protocol::json::to_json(voci))});
    auto made = di_carla_gruppo->group.set_extensions(std::move(extensions));
    EXPECT_TRUE(made);
    EXPECT_TRUE(di_carla_gruppo->group.merge(std::move(made->staged)));
    return qv::mls::tls::encode(made->commit).value();
  }

  // Bruno's view takes carla's commit in, as every member does.
  Bytes da_carla(Bytes commit) {
    EXPECT_TRUE(mls::process_mls_message(*gruppo, *di_bruno, commit));
    return commit;
  }
  Bytes da_bruno(Bytes commit) {
    EXPECT_TRUE(mls::process_mls_message(*di_carla_gruppo, *di_carla, commit));
    return commit;
  }

  static mls::ControlloGruppo esco() {
    mls::ControlloGruppo c;
    c.value = mls::ControlloGruppo::Esco{};
    return c;
  }

  // The group's notices as the history keeps them, oldest first.
  std::vector<protocol::AvvisoDiGruppo> avvisi(Client& p) {
    auto store = test_engine(p).store.lock();
    auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id, 50);
    EXPECT_TRUE(rows);
    std::ranges::sort(*rows, {}, [](const auto& r) { return r.row.id; });
    std::vector<protocol::AvvisoDiGruppo> out;
    for (const auto& r : *rows) {
      if (r.record.avviso) out.push_back(*r.record.avviso);
    }
    return out;
  }

  std::string etichetta_di_ada(Client& p) { return partecipante(p)->participant().identity().label; }
  // Labels are drawn with the accounts: carla is drawn again until hers comes after ada's, so
  // that ada is the one to take bruno out when he leaves.
  void carla_dopo_ada() {
    for (int i = 0; membro_di(carla).label < membro_di(ada).label; ++i) {
      carla = servizio::prova::AccountDiProva{"carla" + std::to_string(i)};
      carla.registra(s.servizio.stato());
      di_carla = legato(membro_di(carla), carla.dispositivi[0].firma);
    }
    etichetta_di_carla = membro_di(carla).label;
  }
  std::uint64_t epoca_qui(Client& p) { return carica(*partecipante(p), group_id).group.epoch(); }

  // The request a device signs to have the leaf whose key is `vecchia` put back as `nuovo`'s.
  mls::RichiestaRidotta richiesta(const protocol::MemberRef& nuovo, ByteView vecchia, const SecretKey32& firma,
                                  const Bytes& pacchetto) {
    const auto kp = std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(pacchetto)->message);
    mls::RichiestaRidotta r{1,  group_id, nuovo.address, nuovo.device, to_hex(vecchia),
                            mls::key_package_ref_text(kp, *di_bruno).value(), orologio->ms, ""};
    r.firma = to_hex(crypto::ed25519_sign(
        firma, mls::rientro_transcript(r.v, r.group_id, r.address, r.device, r.chiave_vecchia, r.kp_ref, r.creata_ms)));
    return r;
  }

  servizio::prova::AccountDiProva carla{"carla"};
  std::unique_ptr<mls::Participant> di_carla = legato(membro_di(carla), carla.dispositivi[0].firma);
  std::optional<mls::GroupHandle> di_carla_gruppo;
  const std::string etichetta_di_bruno = membro_di(bruno).label;
  std::string etichetta_di_carla = membro_di(carla).label;
};

TEST_F(ContenutiRicevuti, TheScreenshotBanFollowsAdministratorsAndIsHeldAgainstTheOthers) {
  auto p = dentro_con_carla();
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_bruno(*mls::commit_group_niente_schermate(*gruppo, *di_bruno, true))));
  EXPECT_EQ(di_tipo<eventi::GroupNienteSchermate>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupNienteSchermate{group_id, etichetta_di_bruno, true, false}}));

  // Carla takes the marker out: merged, told as refused, and the ban stays here.
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_carla(riscrive({etichetta_di_bruno}))));
  EXPECT_EQ(di_tipo<eventi::GroupNienteSchermate>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupNienteSchermate{group_id, etichetta_di_carla, true, true}}));
  EXPECT_TRUE(registrato("«niente schermate» cambiata da chi non amministra: rifiutata"));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_TRUE(record->niente_schermate);
  EXPECT_EQ(record->schermate_tenute, true);
  // This device does not administer: nothing is put back.
  EXPECT_EQ(epoca_qui(*p), gruppo->group.epoch());

  // An administrator's change lets the held value go.
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_bruno(*mls::commit_group_niente_schermate(*gruppo, *di_bruno, false))));
  EXPECT_EQ(di_tipo<eventi::GroupNienteSchermate>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupNienteSchermate{group_id, etichetta_di_bruno, false, false}}));
  record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_FALSE(record->niente_schermate);
  EXPECT_FALSE(record->schermate_tenute);
}

TEST_F(ContenutiRicevuti, AnAdministeringDevicePutsBackWhatANonAdministratorRewrote) {
  auto p = dentro_con_carla(true);
  const auto io = etichetta_di_ada(*p);
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_bruno(*mls::commit_group_niente_schermate(*gruppo, *di_bruno, true))));
  // Bruno names ada administrator beside him.
  {
    std::vector<qv::mls::Extension> extensions;
    for (const auto& e : gruppo->group.extensions()) {
      if (e.extension_type != mls::kAdminsExtension) extensions.push_back(e);
    }
    extensions.push_back({mls::kAdminsExtension,
                          to_bytes(protocol::json::to_json(std::vector<std::string>{etichetta_di_bruno, io, "#niente-schermate"}))});
    auto made = gruppo->group.set_extensions(std::move(extensions));
    ASSERT_TRUE(made && gruppo->group.merge(std::move(made->staged)));
    ASSERT_TRUE(ricevi(*p, Kind::Commit, da_bruno(qv::mls::tls::encode(made->commit).value())));
  }
  ASSERT_TRUE(load_group_info_locked(test_engine(*p), group_id)->io_amministro);
  (void)drain_events(test_engine(*p));

  // Carla names herself alone administrator, drops the ban and the rule.
  const auto epoca = epoca_qui(*p);
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_carla(riscrive({etichetta_di_carla}, true))));
  const auto eventi = drain_events(test_engine(*p));
  EXPECT_EQ(di_tipo<eventi::GroupAmministratoriRiscritti>(eventi),
            (std::vector{eventi::GroupAmministratoriRiscritti{group_id, etichetta_di_carla,
                                                              {etichetta_di_bruno, io}, {etichetta_di_carla}, true}}));

  // Ada's own commit says the held rights again in the group's context.
  auto qui = carica(*partecipante(*p), group_id);
  EXPECT_EQ(qui.group.epoch(), epoca + 2);
  EXPECT_EQ(mls::admins_extension_entries(qui), (std::vector<std::string>{etichetta_di_bruno, io, "#niente-schermate"}));
  EXPECT_TRUE(mls::regole_extension(qui));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_EQ(record->admins, (std::vector<std::string>{etichetta_di_bruno, io}));
  EXPECT_TRUE(record->niente_schermate && record->aggiungono_solo_amministratori && record->io_amministro);
  EXPECT_FALSE(record->amministratori_tenuti);
  EXPECT_FALSE(record->schermate_tenute);
}

TEST_F(ContenutiRicevuti, RewrittenAdministratorsAreHeldFromOneLoadToTheNext) {
  auto p = dentro_con_carla();
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_carla(riscrive({etichetta_di_carla}))));
  EXPECT_EQ(di_tipo<eventi::GroupAmministratoriRiscritti>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupAmministratoriRiscritti{group_id, etichetta_di_carla, {etichetta_di_bruno},
                                                              {etichetta_di_carla}, false}}));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_EQ(record->admins, std::vector<std::string>{etichetta_di_bruno});
  ASSERT_TRUE(record->amministratori_tenuti);
  EXPECT_EQ(record->amministratori_tenuti->voci, std::vector<std::string>{etichetta_di_bruno});

  // In another process, bruno's next change still counts as an administrator's, carla's not.
  auto altro = processo();
  ASSERT_TRUE(ricevi(*altro, Kind::Commit, da_bruno(*mls::commit_group_niente_schermate(*gruppo, *di_bruno, true))));
  EXPECT_EQ(di_tipo<eventi::GroupNienteSchermate>(drain_events(test_engine(*altro))),
            (std::vector{eventi::GroupNienteSchermate{group_id, etichetta_di_bruno, true, false}}));
  record = load_group_info_locked(test_engine(*altro), group_id);
  EXPECT_EQ(record->admins, std::vector<std::string>{etichetta_di_bruno});
  EXPECT_TRUE(record->niente_schermate);
}

TEST_F(ContenutiRicevuti, OneMadeAdministratorByWhoHasNoRightPicksNoOtherLeafToRemove) {
  auto p = dentro_con_carla();
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_carla(riscrive({etichetta_di_ada(*p)}))));
  (void)drain_events(test_engine(*p));
  // Bruno's leaf is revoked: only an administrator takes out a leaf not its own, and carla could
  // not make ada one.
  auto picked = revoked_leaves_to_remove(test_engine(*p), group_id, membro_di(bruno), {});
  ASSERT_TRUE(picked) << error_text(picked.error());
  EXPECT_TRUE(picked->empty());
}

TEST_F(ContenutiRicevuti, RemovalsAndEntriesWithoutTitleAreTold) {
  auto p = dentro_con_carla(true);
  servizio::prova::AccountDiProva dario{"dario"};
  dario.registra(s.servizio.stato());
  auto di_dario = legato(membro_di(dario), dario.dispositivi[0].firma);

  // Carla adds dario although only administrators add people.
  auto made = di_carla_gruppo->group.add_members(std::vector{*mls::new_key_package(*di_dario)}, std::nullopt);
  ASSERT_TRUE(made && di_carla_gruppo->group.merge(std::move(made->staged)));
  ASSERT_TRUE(ricevi(*p, Kind::Commit, da_carla(qv::mls::tls::encode(made->commit).value())));
  EXPECT_EQ(di_tipo<eventi::GroupIngressoSenzaTitolo>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupIngressoSenzaTitolo{group_id, etichetta_di_carla, {membro_di(dario).label}}}));

  // Carla takes bruno out: told, and bruno is not counted among those removed.
  auto tolto = mls::remove_members_commit(*di_carla_gruppo, *di_carla, {membro_di(bruno)});
  ASSERT_TRUE(tolto);
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *tolto));
  EXPECT_EQ(di_tipo<eventi::GroupRemovalSenzaTitolo>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupRemovalSenzaTitolo{group_id, etichetta_di_carla, {etichetta_di_bruno}}}));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_FALSE(std::ranges::any_of(record->rimossi, [&](const auto& r) { return r == etichetta_di_bruno; }));
  // Pushed out without his word by who had no right to: his rights go to nobody.
  EXPECT_FALSE(record->io_amministro);
}

TEST_F(ContenutiRicevuti, TheDesignatedRemoverTakesALeaverOut) {
  carla_dopo_ada();
  auto p = dentro_con_carla();

  ASSERT_TRUE(ricevi(*p, Kind::Application, *mls::encrypt_control_body(*gruppo, *di_bruno, esco())));
  EXPECT_EQ(di_tipo<eventi::GroupLeft>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupLeft{group_id, etichetta_di_bruno, false}}));
  EXPECT_EQ(avvisi(*p), (std::vector{protocol::AvvisoDiGruppo{protocol::AvvisoDiGruppo::Tipo::Uscita,
                                                               etichetta_di_bruno, std::nullopt}}));
  // Ada's label comes first among those who stay: hers is the commit that takes bruno out.
  const auto qui = carica(*partecipante(*p), group_id);
  EXPECT_EQ(qui.group.members().size(), 2U);
  EXPECT_FALSE(mls::tree_has_device(qui.group, bruno.dispositivi[0].id));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_EQ(record->members.size(), 2U);
  // Bruno, the only administrator, left of his own will: everybody administers now.
  EXPECT_TRUE(record->io_amministro);
}

// A new name and a member who would not be added stay in the history as notices; the refusal
// reaches the page as such, and the one who refused is counted as gone.
TEST_F(ContenutiRicevuti, ANewNameAndARefusalAreKeptInTheHistory) {
  auto p = dentro_con_carla();
  using Tipo = protocol::AvvisoDiGruppo::Tipo;
  mls::ControlloGruppo nome{mls::ControlloGruppo::Rinomina{"Gita"}};
  ASSERT_TRUE(ricevi(*p, Kind::Application, *mls::encrypt_control_body(*gruppo, *di_bruno, nome)));
  mls::ControlloGruppo rifiuto{mls::ControlloGruppo::Esco{true}};
  ASSERT_TRUE(ricevi(*p, Kind::Application, *mls::encrypt_control_body(*di_carla_gruppo, *di_carla, rifiuto)));
  EXPECT_EQ(di_tipo<eventi::GroupLeft>(drain_events(test_engine(*p))),
            (std::vector{eventi::GroupLeft{group_id, etichetta_di_carla, false, true}}));
  EXPECT_EQ(avvisi(*p), (std::vector{protocol::AvvisoDiGruppo{Tipo::Rinomina, etichetta_di_bruno, "Gita"},
                                     protocol::AvvisoDiGruppo{Tipo::Rifiuto, etichetta_di_carla, std::nullopt}}));
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_TRUE(contains(record->uscenti, etichetta_di_carla));
}

TEST_F(ContenutiRicevuti, ALeaverTakenOutByAnotherGoesQuietly) {
  carla_dopo_ada();
  auto p = dentro_con_carla();
  // This device cannot take bruno out now: his leave is noted, and the envelope is taken.
  controllo("/prova/imponi?prefisso=/v1/groups/epoch&stato=503&volte=20");
  EXPECT_TRUE(ricevi(*p, Kind::Application, *mls::encrypt_control_body(*gruppo, *di_bruno, esco())));
  EXPECT_EQ(carica(*partecipante(*p), group_id).group.members().size(), 3U);
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->uscenti, std::vector<std::string>{etichetta_di_bruno});
  (void)drain_events(test_engine(*p));

  // Carla does it: no one is told of a removal, and bruno is not counted among those removed.
  auto tolto = mls::remove_members_commit(*di_carla_gruppo, *di_carla, {membro_di(bruno)});
  ASSERT_TRUE(tolto);
  ASSERT_TRUE(ricevi(*p, Kind::Commit, *tolto));
  EXPECT_TRUE(di_tipo<eventi::GroupRemovalSenzaTitolo>(drain_events(test_engine(*p))).empty());
  auto record = load_group_info_locked(test_engine(*p), group_id);
  EXPECT_TRUE(record->uscenti.empty());
  EXPECT_TRUE(record->rimossi.empty());
  EXPECT_EQ(record->members.size(), 2U);
  // The last administrator left: the group is not left without anyone in charge.
  EXPECT_TRUE(record->io_amministro);
}

// A leaf nobody has confirmed that claims the address of a contact without a name, who is not in
// the group: what it writes is shown under a placeholder of its own, never under the contact.
TEST_F(ContenutiRicevuti, AnUnconfirmedLeafClaimingAContactIsNotShownAsThatContact) {
  auto p = dentro_con_carla();
  servizio::prova::AccountDiProva dario{"dario"};
  dario.registra(s.servizio.stato());
  const servizio::prova::AccountDiProva estraneo{"estraneo"};
  {
    protocol::Contact senza_nome;
    senza_nome.address = dario.indirizzo;
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store::put_contact(*store, senza_nome, 1));
  }
  auto finto = membro_di(dario);
  finto.device = estraneo.dispositivi[0].id;
  finto.identity = estraneo.dispositivi[0].identita;
  auto di_finto = legato(finto, estraneo.dispositivi[0].firma);
  const auto kp = *mls::new_key_package(*di_finto);
  auto added = mls::commit_add_members(*gruppo, *di_bruno, std::vector{kp});
  ASSERT_TRUE(added) << added.error().text();
  (void)ricevi(*p, Kind::Commit, added->commit);
  ASSERT_TRUE(contains(load_group_info_locked(test_engine(*p), group_id)->non_confermate, finto.device));
  (void)drain_events(test_engine(*p));

  auto joined = mls::join_group_from_welcome(*di_finto, added->welcome, true, [](ByteView) { return true; });
  ASSERT_TRUE(joined) << joined.error().text();
  auto scritto = mls::encrypt_group_body(joined->handle, *di_finto, "sono dario", std::nullopt, "u-finto",
                                         std::nullopt, std::nullopt);
  ASSERT_TRUE(scritto);
  ASSERT_TRUE(ricevi(*p, Kind::Application, *scritto));
  const auto atteso = unconfirmed_leaf_placeholder(finto);
  ASSERT_NE(atteso, protocol::placeholder_username_for_address(dario.indirizzo));
  const auto arrivati = di_tipo<eventi::GroupMessage>(drain_events(test_engine(*p)));
  auto store = test_engine(*p).store.lock();
  auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id, 1);
  ASSERT_TRUE(rows && rows->size() == 1u);
  EXPECT_EQ(arrivati, (std::vector{eventi::GroupMessage{group_id, atteso, "sono dario", rows->front().row.id}}));
  EXPECT_EQ(rows->front().record.sender, atteso);
}

// The removal this device owed could not be made: the envelope is not taken again for it, and
// the next maintenance round takes the leaver out.
TEST_F(ContenutiRicevuti, ALeaverThisDeviceCouldNotTakeOutGoesWithTheNextRound) {
  carla_dopo_ada();
  auto p = dentro_con_carla();
  controllo("/prova/imponi?prefisso=/v1/groups/epoch&stato=503&volte=20");
  ASSERT_TRUE(ricevi(*p, Kind::Application, *mls::encrypt_control_body(*gruppo, *di_bruno, esco())));
  EXPECT_TRUE(mls::tree_has_device(carica(*partecipante(*p), group_id).group, bruno.dispositivi[0].id));
  controllo("/prova/azzera");
  controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
  controllo("/prova/esito-confronto?confronto=commit&esito=corrisponde");
  corri(*p, maintenance_round(test_engine(*p)));
  EXPECT_FALSE(mls::tree_has_device(carica(*partecipante(*p), group_id).group, bruno.dispositivi[0].id));
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->members.size(), 2U);
}

TEST_F(ContenutiRicevuti, ALeafPutBackIsToldWithWhetherItStands) {
  auto p = dentro_con_carla();
  // A device of bruno's that no list of his knows.
  const servizio::prova::AccountDiProva estraneo{"estraneo"};
  const struct {
    std::string_view caso;
    // Bruno puts carla's leaf back; otherwise carla puts bruno's.
    bool da_bruno;
    std::uint64_t dopo_ms;
    bool con_richiesta;
    bool dispositivo_nuovo;
    bool confermata, su_richiesta, seconda_volta, tolta_senza_titolo;
  } passi[] = {
      {"by an administrator, unasked", true, 0, false, false, true, false, false, false},
      {"the same device again just within seven days, asked", true, 604'799'999, true, false, true, true, true, false},
      {"the same device seven days after", true, 604'800'000, false, false, true, false, false, false},
      {"asked, by a member who does not administer", false, 0, true, false, true, true, false, false},
      {"a device no list knows, by a member who does not administer", false, 0, true, true, false, false, false, true},
  };
  for (const auto& c : passi) {
    SCOPED_TRACE(c.caso);
    orologio->ms += c.dopo_ms;
    auto& di_chi = c.da_bruno ? carla : bruno;
    auto& vecchio = c.da_bruno ? di_carla : di_bruno;
    auto& vista_vecchia = c.da_bruno ? di_carla_gruppo : gruppo;
    auto& chi = c.da_bruno ? *di_bruno : *di_carla;
    auto& vista = c.da_bruno ? *gruppo : *di_carla_gruppo;
    const auto etichetta_di_chi = c.da_bruno ? etichetta_di_bruno : etichetta_di_carla;
    const auto etichetta_vecchia = membro_di(di_chi).label;

    auto membro = membro_di(di_chi);
    const auto* dispositivo = &di_chi.dispositivi[0];
    if (c.dispositivo_nuovo) {
      dispositivo = &estraneo.dispositivi[0];
      membro.device = dispositivo->id;
      membro.identity = dispositivo->identita;
    }
    auto nuovo = legato(membro, dispositivo->firma);
    const auto pacchetto = mls::new_key_package_message(*nuovo).value();
    const Bytes chiave = vecchio->signer().public_key;
    std::vector<mls::RichiestaRidotta> richieste;
    if (c.con_richiesta) richieste.push_back(richiesta(membro, chiave, dispositivo->firma, pacchetto));
    auto fatto = mls::replace_leaves(vista, chi, {{chiave, pacchetto}}, richieste);
    ASSERT_TRUE(fatto) << fatto.error().text();

    // This device's own key renewal is not due in these weeks: it would leave the others behind.
    auto tenuta = load_group_info_locked(test_engine(*p), group_id).value();
    tenuta.prossimo_rinnovo_ms = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(save_group_info_locked(test_engine(*p), tenuta));
    ASSERT_TRUE(ricevi(*p, Kind::Commit, fatto->commit));
    const auto eventi = drain_events(test_engine(*p));
    EXPECT_EQ(di_tipo<eventi::GroupSostituzione>(eventi),
              (std::vector{eventi::GroupSostituzione{group_id, etichetta_di_chi, etichetta_vecchia, c.confermata,
                                                     c.su_richiesta, c.seconda_volta}}));
    std::vector<eventi::GroupRemovalSenzaTitolo> tolte;
    if (c.tolta_senza_titolo) tolte.push_back({group_id, etichetta_di_chi, {etichetta_vecchia}});
    EXPECT_EQ(di_tipo<eventi::GroupRemovalSenzaTitolo>(eventi), tolte);
    const auto record = load_group_info_locked(test_engine(*p), group_id);
    EXPECT_EQ(std::ranges::count(record->chiavi_superate, to_hex(chiave)), 1);
    EXPECT_TRUE(std::ranges::any_of(record->ultimi_rientri,
                                    [&](const auto& u) { return u.device == membro.device && u.quando_ms == orologio->ms; }));
    EXPECT_EQ(std::ranges::count_if(record->ultimi_rientri, [&](const auto& u) { return u.device == membro.device; }),
              1);

    // The member whose leaf it was reads the group again from the Welcome.
    auto joined = mls::join_group_from_welcome(*nuovo, fatto->welcome, true, [](ByteView) { return true; });
    ASSERT_TRUE(joined) << joined.error().text();
    vista_vecchia.emplace(std::move(joined->handle));
    vecchio = std::move(nuovo);
  }
  EXPECT_EQ(load_group_info_locked(test_engine(*p), group_id)->chiavi_superate.size(), std::size(passi));
}

}  // namespace
}  // namespace qv::client::gruppi
