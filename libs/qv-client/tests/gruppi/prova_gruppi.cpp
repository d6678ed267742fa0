/*
 * Opens client processes that share one database file and makes groups in it. The first processo
 * also writes ada's identity, which later ones find in the file. A group lives in two places, the
 * participant's MLS state and the store's group record, and gruppo_nuovo fills both. partecipante
 * gives a copy read from the store, so what a test changes in it lasts only once saved.
 */
#include "prova_gruppi.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {

ProcessiSulloStessoMagazzino::ProcessiSulloStessoMagazzino() { ada.registra(s.servizio.stato()); }

ProcessiSulloStessoMagazzino::~ProcessiSulloStessoMagazzino() = default;

std::unique_ptr<Client> ProcessiSulloStessoMagazzino::processo() {
  ClientServices services;
  services.orologio = orologio;
  auto p = std::make_unique<Client>(client::test::apri(client::test::config_di_prova(cartella.path / "morvane.db"),
                                                       std::move(services)));
  test_engine(*p).net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  // The flag belongs to the fixture and not to a client, so a second processo on the same folder
  // skips the writing.
  if (!identita_salvata) {
    Key32 dh{};
    dh.fill(4);
    auto store = test_engine(*p).store.lock();
    EXPECT_TRUE(store::identity_save(*store, ada.indirizzo, "ada", ada.dispositivi[0].firma, SecretKey32(dh)));
    EXPECT_TRUE(store::device_id_put(*store, ada.dispositivi[0].id));
    identita_salvata = true;
  }
  return p;
}

std::unique_ptr<MlsParticipant> partecipante_salvato(Engine& engine) {
  auto opened = participant_state_open(engine);
  EXPECT_TRUE(opened) << (opened ? "" : error_text(opened.error()));
  return opened ? std::move(*opened) : nullptr;
}

std::unique_ptr<MlsParticipant> ProcessiSulloStessoMagazzino::partecipante(Client& p) {
  return partecipante_salvato(test_engine(p));
}

std::string ProcessiSulloStessoMagazzino::gruppo_nuovo(Client& p, std::string nome) {
  auto participant = partecipante(p);
  auto group = mls::create_mls_group(participant->participant(), false);
  EXPECT_TRUE(group);
  // The group goes into the participant first, because the next line writes out the participant's
  // state as it then is.
  EXPECT_TRUE(mls::save_group(participant->participant(), *group));
  EXPECT_TRUE(save_mls_state_locked(test_engine(p), *participant, false));
  auto info = [&] {
    auto store = test_engine(p).store.lock();
    return group_info_for_mls_group(*store, *participant, *group, nome, orologio->ms);
  }();
  EXPECT_TRUE(info) << (info ? "" : error_text(info.error()));
  return to_hex(group->group.group_id());
}

mls::GroupHandle ProcessiSulloStessoMagazzino::carica(MlsParticipant& partecipante, const std::string& group_id) {
  auto group = mls::mls_group_load(partecipante.participant(), *from_hex(group_id));
  // Two cases end here alike: the load itself failing, and a load that worked but found no such
  // group. group_id must be valid hex.
  if (!group || !*group) throw std::runtime_error("gruppo assente");
  return std::move(**group);
}

}  // namespace qv::client::gruppi::test
