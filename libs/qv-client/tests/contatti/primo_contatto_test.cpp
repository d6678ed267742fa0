#include "qv/client/contatti/primo_contatto.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "contatti_di_prova.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

using protocol::primo_contatto::StatoPrimoContatto;

struct PrimoContattoTest : ContattiTest {
  PrimoContattoTest() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) { righe.push_back(r.messaggio); });
  }
  ~PrimoContattoTest() override { esecuzione::imposta_scarico({}); }

  void scrivi(std::string_view chiave, std::string_view testo) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, chiave, as_bytes(testo)));
  }
  std::optional<std::string> leggi(std::string_view chiave) {
    auto store = engine().store.lock();
    auto v = *store::meta_get(*store, chiave);
    if (!v) return std::nullopt;
    return std::string(as_text(*v));
  }

  std::vector<std::string> righe;
};

TEST_F(PrimoContattoTest, AnEmptyStoreGivesTheEmptyRecord) {
  auto store = engine().store.lock();
  EXPECT_EQ(load_primo_contatto(*store), StatoPrimoContatto{});
}

// Every writer loads first: an unreadable record must not stop them for good.
TEST_F(PrimoContattoTest, AnUnreadableRecordIsKeptAsideAndWorkGoesOn) {
  const std::string rotto = R"({"dati":[{"chiave":"ab"}]})";
  scrivi(kMetaPrimoContatto, rotto);
  {
    auto store = engine().store.lock();
    auto stato = load_primo_contatto(*store);
    ASSERT_TRUE(stato) << error_text(stato.error());
    EXPECT_EQ(*stato, StatoPrimoContatto{});
    stato->revoche_viste = 4;
    ASSERT_TRUE(save_primo_contatto(*store, *stato));
    EXPECT_EQ(load_primo_contatto(*store)->revoche_viste, 4U);
  }
  EXPECT_EQ(leggi(kMetaPrimoContattoIlleggibile), rotto);
  EXPECT_EQ(std::ranges::count(righe, "primo contatto: stato illeggibile messo da parte"), 1);
  const auto strict = parse_primo_contatto(as_bytes(rotto));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().codice(), Codice::backup);
  EXPECT_TRUE(error_text(strict.error()).starts_with("errore di backup: lo stato del primo contatto non si legge: "));
}

TEST_F(PrimoContattoTest, SeveringMarksOnlyAnExistingGroupDoorForRenewal) {
  primo_contatto_after_sever(engine());
  EXPECT_EQ(leggi(kMetaPrimoContatto), std::nullopt);
  StatoPrimoContatto con_porta;
  con_porta.porta_dei_gruppi = protocol::primo_contatto::Chiave{{}, "d"};
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(save_primo_contatto(*store, con_porta));
  }
  primo_contatto_after_sever(engine());
  auto store = engine().store.lock();
  EXPECT_TRUE(load_primo_contatto(*store)->rinnova_porta_dei_gruppi);
}

}  // namespace
}  // namespace qv::client::test
