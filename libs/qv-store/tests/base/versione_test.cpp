#include "qv/store/base/versione.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {
namespace {

using test::must;

struct Passo {
  const char* nome;
  std::function<void(Store& nostro, Store& altro)> fai;
  bool cambia;
};

// A value read at one version still holds at the same version: every write that can change
// what is read moves it, whichever connection made it.
class VersioneDelMagazzino : public test::StoreTest {};

TEST_F(VersioneDelMagazzino, SiMuoveAOgniScritturaDaQualunqueConnessione) {
  const Passo passi[] = {
      {"una lettura", [](Store& s, Store&) { (void)must(meta_get(s, "a")); }, false},
      {"una lettura dall'altra connessione", [](Store&, Store& o) { (void)must(meta_get(o, "a")); }, false},
      {"una scrittura nostra", [](Store& s, Store&) { must(meta_put(s, "a", as_bytes("1"))); }, true},
      {"una scrittura dell'altra connessione", [](Store&, Store& o) { must(meta_put(o, "a", as_bytes("3"))); }, true},
      {"una cancellazione che non trova nulla", [](Store& s, Store&) { must(meta_delete(s, "assente")); }, false},
  };
  Store nostro = open();
  Store altro = open();
  for (const auto& passo : passi) {
    SCOPED_TRACE(passo.nome);
    const auto prima = must(store_version(nostro));
    passo.fai(nostro, altro);
    const auto dopo = must(store_version(nostro));
    EXPECT_EQ(!(prima == dopo), passo.cambia);
  }
}

// A write transaction reads the version once; what another connection commits after it ends is
// seen by the next one, whether the first committed or rolled back.
TEST_F(VersioneDelMagazzino, UnaTransazioneDiScritturaLaLeggeUnaVoltaELaSuccessivaDiNuovo) {
  Store nostro = open();
  Store altro = open();
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    const auto prima = must(data_version(nostro));
    auto letta = in_write_transaction(nostro, [&](Store& s) -> Result<std::int64_t> {
      QV_TRY(auto una, data_version(s));
      QV_TRY(auto due, data_version(s));
      EXPECT_EQ(una, due);
      if (!commit) return std::unexpected(StoreError(StoreError::Kind::InvalidValue));
      return una;
    });
    EXPECT_EQ(letta.has_value(), commit);
    if (letta) {
      EXPECT_EQ(*letta, prima);
    }
    must(meta_put(altro, "a", as_bytes(commit ? "1" : "2")));
    auto dopo = in_write_transaction(nostro, [](Store& s) { return data_version(s); });
    EXPECT_NE(must(std::move(dopo)), prima);
  }
}

}  // namespace
}  // namespace qv::store
