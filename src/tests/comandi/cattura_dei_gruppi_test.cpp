// Opening a group's chat reads the group's no-screenshots rule, as the engine holds it.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "avvio/avvio.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/notifiche.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::test {
namespace {

struct CatturaDeiGruppi : ConClient {
  CatturaDeiGruppi() {
    EXPECT_TRUE(finestre.crea_finestra(main_window(), {}));
    guscio.pc.finestre = &finestre;
    guscio.stati.gestisci(notifiche);
    guscio.stati.gestisci(protezione);
    protezione->set_global_switch(false);
  }
  std::string apri(std::string_view chiave) {
    return chiama("desktop_conversazione_aperta", fmt::format(R"({{"peer":"{}"}})", chiave));
  }

  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  std::shared_ptr<Notifiche> notifiche = std::make_shared<Notifiche>();
  std::shared_ptr<Protezione> protezione = std::make_shared<Protezione>();
};

TEST_F(CatturaDeiGruppi, OpeningAGroupsChatReadsItsRule) {
  const auto risposta = chiama("qv_client_create_group", R"({"name":"gita"})");
  const auto da = risposta.find(R"("id":")");
  ASSERT_NE(da, std::string::npos) << risposta;
  const auto id = risposta.substr(da + 6, risposta.find('"', da + 6) - da - 6);
  const auto chiave = group_chat_key(id);

  // Changed by the engine alone: the desktop learns it when the chat opens.
  ASSERT_TRUE(client::set_group_niente_schermate(client(), id, true));
  EXPECT_EQ(apri(chiave), R"(ok {"ok":{"giro":1,"protetta":true}})");
  EXPECT_TRUE(protezione->chat_niente_schermate(chiave));
  ASSERT_TRUE(client::set_group_niente_schermate(client(), id, false));
  ASSERT_TRUE(apri(chiave).starts_with("ok"));
  EXPECT_FALSE(protezione->chat_niente_schermate(chiave));

  // A group that cannot be told leaves the set as it was.
  (void)protezione->mark_protected_chat("group:zz", true);
  (void)protezione->mark_protected_chat("group:00ff", true);
  for (const auto* altra : {"group:zz", "group:00ff"}) {
    SCOPED_TRACE(altra);
    ASSERT_TRUE(apri(altra).starts_with("ok"));
    EXPECT_TRUE(protezione->chat_niente_schermate(altra));
  }
}

}  // namespace
}  // namespace qv::desktop::test
