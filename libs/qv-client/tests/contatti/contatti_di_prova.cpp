/*
 * Gives the contact tests a client whose sends to our other devices end in a recorder. The
 * constructor hands over the clock when opening the client, installs the recorder in the engine
 * and then saves an identity. A successful send adds one element to `inviati` and one to
 * `destinazioni`, so an index describes the same send in both; a refused one adds nothing.
 */
#include "contatti_di_prova.hpp"

#include "qv/client/invio.hpp"

namespace qv::client::test {

boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> MieiDispositiviDiProva::send_to_own_devices(
    Engine&, protocol::MessageBody body, std::optional<Uuid> target) {
  if (!raggiungibili) co_return std::unexpected(errore<Codice::non_connesso>());
  inviati.push_back(std::move(body));
  destinazioni.push_back(target);
  co_return std::vector<Uuid>{Uuid::random(), Uuid::random()};
}

boost::asio::awaitable<std::expected<void, ClientError>> MieiDispositiviDiProva::send_conversation_state(
    Engine&, protocol::Contact contact, std::uint64_t at_ms) {
  if (!raggiungibili) co_return std::unexpected(errore<Codice::non_connesso>());
  inviati.emplace_back(conversation_sync_body(contact, at_ms));
  destinazioni.emplace_back();
  co_return std::expected<void, ClientError>{};
}

ContattiTest::ContattiTest() {
  ClientServices services;
  services.orologio = orologio;
  client.emplace(apri(config_di_prova(), std::move(services)));
  engine().own_devices = miei;
  Key32 seed{};
  seed.fill(3);
  Key32 dh{};
  dh.fill(4);
  auto store = engine().store.lock();
  EXPECT_TRUE(store::identity_save(*store, io, "io", SecretKey32(seed), SecretKey32(dh)));
}

ContattiTest::~ContattiTest() = default;

const std::vector<protocol::MessageBody::StatoConversazione> ContattiTest::stati_inviati() const {
  std::vector<protocol::MessageBody::StatoConversazione> out;
  // std::get throws on any other kind of body, so this suits tests that send conversation states
  // and nothing else.
  for (const auto& b : miei->inviati) out.push_back(std::get<protocol::MessageBody::StatoConversazione>(b.value));
  return out;
}

}  // namespace qv::client::test
