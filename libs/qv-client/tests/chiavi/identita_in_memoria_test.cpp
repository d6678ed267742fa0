
/*
 * Checks when the identity held in memory is used again and when it is loaded afresh. Each case
 * opens a client on its own database file, asks twice for the identity, runs one write step and
 * asks again. A reload is recognised by the address of the object returned, since equal contents
 * would not show it.
 */
#include <functional>

#include "chiavi/identita_in_memoria.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "prova_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using prova::Dispositivo;

// What the next own_identity returns: the same object, a new object, or the error non_registrato.
enum class Dopo : std::uint8_t { LaStessa, Ricaricata, Nessuna };

struct Scrittura {
  const char* nome;
  // Given the client's store and a second connection to the same file.
  std::function<void(store::Store& nostro, store::Store& altro_processo, const Dispositivo& nuova)> scrivi;
  Dopo dopo;
  // Read only for Ricaricata: tells whether the new object must carry the keys of nuova or still
  // those of io.
  bool nuova_identita = false;
};

void salva(store::Store& store, const Dispositivo& d) {
  prova::must(store::identity_save(store, d.indirizzo, "noi", d.chiavi.signing_seed, d.chiavi.dh_secret));
}

// The identity is held from one use to the next, and loaded again after exactly the writes that
// can change it, wherever they come from.
TEST(IdentitaInMemoria, SiCaricaDiNuovoSoloQuandoLaSuaFormaSigillataCambia) {
  const Scrittura casi[] = {
      {"nulla", [](store::Store&, store::Store&, const Dispositivo&) {}, Dopo::LaStessa},
      {"un altro valore del magazzino",
       [](store::Store& s, store::Store&, const Dispositivo&) { prova::must(store::meta_put(s, "altro", as_bytes("x"))); },
       Dopo::LaStessa},
      {"salvata di nuovo uguale, come a un rientro",
       [](store::Store& s, store::Store&, const Dispositivo&) {
         // The values go back exactly as read, yet a reload is expected: rewriting the entry
         // counts as a change even when the identity inside is equal.
         auto attuale = store::identity_load(s);
         prova::must(attuale);
         prova::must(store::identity_save(s, attuale->address, attuale->username, attuale->keys.signing_seed,
                                          attuale->keys.dh_secret));
       },
       Dopo::Ricaricata},
      {"un'altra identita', come a un collegamento",
       [](store::Store& s, store::Store&, const Dispositivo& nuova) { salva(s, nuova); }, Dopo::Ricaricata, true},
      {"scritta da un altro processo",
       [](store::Store&, store::Store& altro, const Dispositivo& nuova) { salva(altro, nuova); }, Dopo::Ricaricata, true},
      {"cancellata, come a uno svuotamento",
       [](store::Store& s, store::Store&, const Dispositivo&) { prova::must(store::meta_delete(s, "identity")); },
       Dopo::Nessuna},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    test::TemporaryFolder cartella;
    const auto database = cartella.path / "noi.db";
    Client client = test::apri(test::config_di_prova(database));
    Engine& engine = test_engine(client);
    const Dispositivo io;
    const Dispositivo nuova;
    prova::prepara(engine, io);
    // Needs a database on disk and the same key, so that this connection writes to the very file
    // the client has open.
    auto altro_processo = store::store_open(database.string(), test::chiave_di_prova());
    ASSERT_TRUE(altro_processo);

    // Kept until the end of the case: while prima holds the old object, its address cannot be
    // given to a new one, so the pointer comparisons below are reliable.
    auto prima = own_identity(engine);
    ASSERT_TRUE(prima);
    auto ancora = own_identity(engine);
    ASSERT_TRUE(ancora);
    EXPECT_EQ(prima->get(), ancora->get());

    // The temporary lock lasts until scrivi returns and is free again when own_identity runs.
    caso.scrivi(*engine.store.lock(), *altro_processo, nuova);
    auto dopo = own_identity(engine);
    switch (caso.dopo) {
      case Dopo::LaStessa:
        ASSERT_TRUE(dopo);
        EXPECT_EQ(dopo->get(), prima->get());
        break;
      case Dopo::Ricaricata:
        ASSERT_TRUE(dopo);
        EXPECT_NE(dopo->get(), prima->get());
        EXPECT_EQ((*dopo)->address, caso.nuova_identita ? nuova.indirizzo : io.indirizzo);
        EXPECT_EQ((*dopo)->keys.verifying, caso.nuova_identita ? nuova.chiavi.verifying : io.chiavi.verifying);
        break;
      case Dopo::Nessuna:
        ASSERT_FALSE(dopo);
        EXPECT_EQ(dopo.error().codice(), Codice::non_registrato);
        // Nothing of the wiped identity stays in memory.
        EXPECT_EQ(stato_di(engine.chiavi).own_identity_cache.lock()->identita, nullptr);
        break;
    }
  }
}

}  // namespace
}  // namespace qv::client
