/*
 * Builds the client that the facade tests share and the helpers that fill its database. The
 * constructor opens the client on the test clock, swaps in the recording sender and device list,
 * then saves an identity. The helpers take the store lock for themselves and release it on return,
 * so tests can mix them with client calls.
 */
#include "facciata_di_prova.hpp"

#include "qv/client/invio.hpp"

namespace qv::client::test {

FacciataTest::FacciataTest(std::uint8_t seme) {
  ClientServices services;
  services.orologio = orologio;
  // client is declared after cartella, so it is destroyed first, while the folder holding its
  // database still exists.
  client.emplace(apri(config_di_prova(cartella.path / "magazzino.db"), std::move(services)));
  engine().own_devices = miei;
  engine().porta_di_invio = porta;
  Key32 seed{};
  seed.fill(seme);
  Key32 dh{};
  dh.fill(static_cast<std::uint8_t>(seme + 1));
  auto store = engine().store.lock();
  EXPECT_TRUE(store::identity_save(*store, io, "io", SecretKey32(seed), SecretKey32(dh)));
}

FacciataTest::~FacciataTest() = default;

// The keys are plain byte patterns: chiave 9 fills verifying with 9 and dh with 10. Contacts made
// with the same chiave share keys and differ by their random address.
protocol::Contact FacciataTest::contatto(std::string username, std::uint8_t chiave) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = std::move(username);
  c.identity.verifying.fill(chiave);
  c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
  salva(c);
  return c;
}

void FacciataTest::salva(const protocol::Contact& c) {
  auto store = engine().store.lock();
  ASSERT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(orologio->ms.load())));
}

// A missing contact fails the test but still returns an empty one, so the caller runs on.
protocol::Contact FacciataTest::letto(const protocol::Contact& c) {
  auto store = engine().store.lock();
  auto got = store::get_contact(*store, c.address);
  EXPECT_TRUE(got && *got);
  return got && *got ? **got : protocol::Contact{};
}

std::int64_t FacciataTest::messaggio(const protocol::Contact& c, std::uint64_t at_ms, std::string body, bool outgoing,
                                   std::string state) {
  store::NewMessage m;
  m.peer = c.address;
  m.outgoing = outgoing;
  m.at_ms = at_ms;
  m.state = std::move(state);
  m.body = std::move(body);
  m.uid = Uuid::random().text();
  auto store = engine().store.lock();
  auto id = store::store_message(*store, m, {}, at_ms);
  EXPECT_TRUE(id) << (id ? "" : id.error().text());
  return id.value_or(0);
}

void FacciataTest::discrezione(const protocol::Contact& c, bool nascosta, bool bloccata) {
  protocol::Discrezione d;
  d.nascosta = nascosta;
  d.chat_bloccata = bloccata;
  auto store = engine().store.lock();
  ASSERT_TRUE(store::discrezione_set(*store, c.address, d));
}

// std::get throws if our devices were sent any other kind of body.
std::vector<protocol::MessageBody::StatoConversazione> FacciataTest::miei_stati() const {
  std::vector<protocol::MessageBody::StatoConversazione> out;
  for (const auto& b : miei->inviati) out.push_back(std::get<protocol::MessageBody::StatoConversazione>(b.value));
  return out;
}

}  // namespace qv::client::test
