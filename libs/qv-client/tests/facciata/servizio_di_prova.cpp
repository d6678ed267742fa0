/*
 * Sets up the client, account and service that the tests share. The order matters: ada's account
 * is registered with the service, the client is opened on the test clock, its network is pointed
 * at the service, and her identity is saved with the same signing key and device id as the
 * registered account.
 */
#include "servizio_di_prova.hpp"

#include "qv/client/allegati.hpp"

namespace qv::client::test {

ServizioTest::ServizioTest() : ServizioTest(config_di_prova()) {}

ServizioTest::ServizioTest(ClientConfig config) {
  ada.registra(s.servizio.stato());
  ClientServices services;
  services.orologio = orologio;
  client.emplace(apri(std::move(config), std::move(services)));
  engine().net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  Key32 dh{};
  dh.fill(4);
  auto store = engine().store.lock();
  EXPECT_TRUE(store::identity_save(*store, ada.indirizzo, "ada", ada.dispositivi[0].firma, SecretKey32(dh)));
  EXPECT_TRUE(store::device_id_put(*store, ada.dispositivi[0].id));
}

ServizioTest::~ServizioTest() = default;

protocol::AttachmentRef ServizioTest::caricata(const Bytes& dati, bool copia_locale) {
  auto contesto = attachment_context(engine());
  EXPECT_TRUE(contesto);
  UploadRequest r;
  r.source = SecretBytes(dati.begin(), dati.end());
  r.destinazione = {TipoDestinazione::peer, "bea"};
  r.filename = "sfondo.jpg";
  r.mime = "image/jpeg";
  auto su = esecuzione::block_on(client->runtime(), upload_attachment((*contesto)->ctx, std::move(r)));
  EXPECT_TRUE(su) << (su ? "" : error_text(su.error()));
  // The failure is already recorded, so the caller gets an empty reference and must not rely on
  // it.
  if (!su) return {};
  // Without the local copy, a later read has to go to the service.
  if (!copia_locale) remove_media_file(engine().media, su->ref.id);
  return su->ref;
}

std::size_t ServizioTest::viste(std::string_view richiesta) {
  const auto tutte = s.servizio.stato().controlli().viste();
  return static_cast<std::size_t>(std::ranges::count(tutte, std::string(richiesta)));
}

}  // namespace qv::client::test
