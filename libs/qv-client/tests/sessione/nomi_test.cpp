/*
 * Checks when a service name found by probing is written to the store. Both tests read the stored
 * value through conservato(): the first runs probe_service_names against the answers set on the
 * test service, the second calls store_name_list directly with no probe before it.
 */
#include "sessione/nomi.hpp"

#include "../invio/prova_invio.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/giro/rotazione.hpp"

namespace qv::client::test {
namespace {

struct NomiDelServizio : InvioColServizio {
  std::optional<std::string> conservato() {
    auto valore = store::meta_get(*engine().store.lock(), kMetaUltimoNomeValido);
    // The read can fail, or succeed and find no value; both come back as nullopt, so the tests see
    // either one as nothing kept.
    if (!valore || !*valore) return std::nullopt;
    return std::string(as_text(ByteView(**valore)));
  }
};

TEST_F(NomiDelServizio, OnlyAFirstNameThatSaysItIsActiveIsTakenBackAndKept) {
  const struct {
    const char* name;
    std::optional<servizio::StatoImposto> risposta;
    bool torna;
  } cases[] = {
      {"non attivo", servizio::StatoImposto{"/v1/health", 503, "non_attivo", "dopo", 1}, false},
      {"risposta senza attivo", servizio::StatoImposto{"/v1/health", 200, "", "bene", 1}, false},
      {"attivo", std::nullopt, true},
  };
  // The cases share one store, so the accepted one comes last: a name kept earlier would still be
  // found by the refused cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.risposta) servizio.stato().controlli().imponi(*c.risposta);
    corri(probe_service_names(engine()));
    EXPECT_TRUE(engine().net->rotation().first_probed_ms);
    EXPECT_EQ(conservato().has_value(), c.torna);
  }
  EXPECT_EQ(conservato(), trasporto::first_name(engine().net->rotation()));
  EXPECT_EQ(engine().net->rotation().current, trasporto::first_name(engine().net->rotation()));
}

TEST_F(NomiDelServizio, NothingIsKeptUntilANameHasAnswered) {
  engine().net->name_list_dirty = true;
  store_name_list(engine());
  EXPECT_FALSE(conservato());
  // The list waits for the next answer to be kept with it.
  EXPECT_TRUE(engine().net->name_list_dirty);
}

}  // namespace
}  // namespace qv::client::test
