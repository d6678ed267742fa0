/*
 * Builds a core around an engine that talks to the test service, and gives tests a way into that
 * engine and its store. The engine is opened first and handed to the core; the account's identity
 * and device id are then written straight into the store through the core's own client, so no
 * registration runs here. Those writes hold the store's lock until the function returns.
 */
#include "nucleo/nucleo_sul_servizio.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "nucleo/client.hpp"
#include "nucleo/percorsi.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {

std::shared_ptr<Nucleo> nucleo_sul_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account,
                                            const std::filesystem::path& cartella,
                                            std::shared_ptr<esecuzione::Orologio> orologio) {
  Piattaforma piattaforma;
  piattaforma.orologio = std::move(orologio);
  const auto percorsi = Percorsi::data_folder_layout(cartella);
  std::filesystem::create_directories(percorsi.cartella);
  auto nucleo = std::make_shared<Nucleo>(percorsi, ConfigurazioneNucleo{servizio.indirizzo(), "", "", "", 0}, piattaforma);
  ConfigurazioneClient c;
  c.chiave_del_magazzino = SecretKey32(Key32{7});
  c.servizio = servizio.indirizzo();
  c.database = percorsi.database;
  c.media = percorsi.media;
  c.tmp = percorsi.tmp;
  // The service's certificate comes from its own test authority, so the opener is told to trust
  // that one.
  auto aperto = client_opener_trusting(qv::test::der_of_pem(servizio.ca_pem()).front())(std::move(c));
  // Thrown because gtest's ASSERT macros can't be used in a function that returns a value.
  if (!aperto) throw std::runtime_error(aperto.error().error);
  // Must come before `client_di` below, which takes the client from the core's state.
  nucleo->imposta_stato(std::move(*aperto));
  Key32 dh{};
  dh.fill(4);
  auto store = test_engine(client_di(*nucleo)).store.lock();
  EXPECT_TRUE(store::identity_save(*store, account.indirizzo, account.nome_utente, account.dispositivi[0].firma,
                                   SecretKey32(dh)));
  EXPECT_TRUE(store::device_id_put(*store, account.dispositivi[0].id));
  return nucleo;
}

// Dereferences without checking, so the core must already hold an open client.
qv::client::Client& client_di(Nucleo& nucleo) { return *(*nucleo.nucleo_client())->client(); }

void salva_contatto(Nucleo& nucleo, const protocol::Contact& contatto, std::int64_t ora_ms) {
  auto store = test_engine(client_di(nucleo)).store.lock();
  EXPECT_TRUE(store::put_contact(*store, contatto, ora_ms));
}

}  // namespace qv::desktop::test
