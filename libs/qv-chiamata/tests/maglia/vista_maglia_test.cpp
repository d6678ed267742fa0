// The mesh's view and the window's record built from it, as the interface's writer puts it
// on the wire.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maglia/banco_maglia.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"
#include "qv/chiamata/vista/call_view.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::chiamata::prova {
namespace {

// Carla's empty name drives the fallback cases: on the wire her nome stays empty beside
// c-impronta, while nome_del_membro answers with the imprint instead.
const RosaDelGruppo kRosa = {"Gita", {{kBruno, "Bruno", "b-impronta"}, {kCarla, "", "c-impronta"}}};

// Goes the whole way from mesh view to window record to JSON text, so an exact string match also
// pins key order, explicit nulls and which keys are left out.
std::string sul_filo(const VistaDellaMaglia& v, const std::optional<RosaDelGruppo>& rosa = kRosa) {
  return protocol::json::to_json(varco::call_view_json(vista_della_maglia_per_la_finestra(v, rosa)));
}

// Nobody is paired while it rings, so partecipanti is an empty array and colonne is 1. With no
// screen shared the schermi key is absent, not empty.
TEST(VistaDellaMagliaPerLaFinestra, RingingShowsTheCallerByTheRosterName) {
  BancoMaglia b;
  b.squilla(true);
  EXPECT_EQ(sul_filo(b.vista()),
            R"({"altoparlante":true,"avanzamento":"squilla","call_id":"chiamata-1","con_video":true,)"
            R"("connessa_ms":null,"dettaglio":null,"fase":"in-arrivo","frontale":true,"gruppo":{"colonne":1,)"
            R"("da":"Bruno","dettaglio":null,"dettaglio_chi":null,"group_id":"gruppo-1","massimo":12,"nome":"Gita",)"
            R"("partecipanti":[]},"muto":false,"peer":null,"si_vede_l_altro":false,"ultima_fine":null,)"
            R"("video":true,"video_spento":false})");
}

TEST(VistaDellaMagliaPerLaFinestra, AConnectedCallWithAScreenAndAStranger) {
  BancoMaglia b;
  b.fai(evento_maglia::SoVedereLoSchermo{true});
  b.apri();
  b.membro_connesso(kBruno);
  b.membro_connesso(kCarla);
  // The frame arrives on Carla's connection alone, so only her entry has con_video true, although
  // the call itself was opened without video.
  b.fai(evento_maglia::PrimoFotogramma{b.conn(kCarla)});
  // Bruno's shared screen shows up twice in the record: as condivide on his entry and as an item
  // of schermi with the same mid. The sequence number is not written out.
  MessaggioSchermo su;
  su.su = true;
  su.seq = 3;
  su.mid = "s1";
  su.protetto = true;
  b.fai(b.dal_membro(kBruno, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(su)));
  auto v = b.vista();
  // A member without a connection, added straight to the view: conn is null, the part of the name
  // after the dot becomes the imprint, and dal_browser appears. False values of condivide,
  // vede_lo_schermo and dal_browser are omitted from an entry.
  v.persone.push_back({std::nullopt, "sconosciuto.abcdef12", false, false, false, false, false, true});
  // The detail lands inside gruppo while the outer dettaglio stays null, and the member it
  // concerns is written as her imprint, not as her id.
  v.dettaglio = DettaglioDellaMaglia::NonRaggiungibile;
  v.dettaglio_chi = kCarla;
  EXPECT_EQ(sul_filo(v),
            R"({"altoparlante":false,"avanzamento":"connessa","call_id":"chiamata-1","con_video":false,)"
            R"("connessa_ms":1700000000000,"dettaglio":null,"fase":"attiva","frontale":true,"gruppo":{"colonne":2,)"
            R"("da":null,"dettaglio":"non-raggiungibile","dettaglio_chi":"c-impronta","group_id":"gruppo-1",)"
            R"("massimo":12,"nome":"Gita","partecipanti":[)"
            R"({"con_video":false,"condivide":true,"conn":17179869185,"connessa":true,"impronta":"b-impronta",)"
            R"("nome":"Bruno","vede_lo_schermo":true},)"
            R"({"con_video":true,"conn":17179869186,"connessa":true,"impronta":"c-impronta","nome":"",)"
            R"("vede_lo_schermo":true},)"
            R"({"con_video":false,"conn":null,"connessa":false,"dal_browser":true,"impronta":"abcdef12","nome":""}]},)"
            R"("muto":false,"peer":null,"schermi":[{"conn":17179869185,"impronta":"b-impronta","mid":"s1",)"
            R"("mio":false,"nome":"Bruno","protetto":true}],"si_vede_l_altro":true,"ultima_fine":null,)"
            R"("video":false,"video_spento":false})");
}

// Once the call is hung up the record has no group even though a roster is passed in, but it still
// says how the last call ended.
TEST(VistaDellaMagliaPerLaFinestra, IdleHasNoGroupAndColumnsFollowTheMembers) {
  BancoMaglia b;
  b.apri();
  b.fai(evento_maglia::Riattacca{});
  const auto libera = vista_della_maglia_per_la_finestra(b.vista(), kRosa);
  EXPECT_FALSE(libera.gruppo);
  EXPECT_EQ(libera.ultima_fine, "da-qui");
  VistaDellaMaglia v;
  v.fase = FaseDellaMaglia::InChiamata;
  v.group_id = kGruppo;
  // Members against expected columns: the count steps up between 0 and 1 and again between 3 and
  // 4, then 11 members still give 3.
  const std::vector<std::pair<std::size_t, std::uint32_t>> colonne = {{0, 1}, {1, 2}, {3, 2}, {4, 3}, {11, 3}};
  for (const auto& [membri, attese] : colonne) {
    v.persone.assign(membri, PersonaDellaMaglia{});
    // Without a roster the group must still be there, since the optional is dereferenced directly.
    EXPECT_EQ(vista_della_maglia_per_la_finestra(v, std::nullopt).gruppo->colonne, attese) << membri;
  }
}

// An id missing from the roster gives an empty string, but the part after "sconosciuto." is
// returned in lower case even with no roster.
TEST(VistaDellaMagliaPerLaFinestra, MemberNames) {
  EXPECT_EQ(nome_del_membro(kRosa, kBruno), "Bruno");
  EXPECT_EQ(nome_del_membro(kRosa, kCarla), "c-impronta");
  EXPECT_EQ(nome_del_membro(kRosa, "dario"), "");
  EXPECT_EQ(nome_del_membro(std::nullopt, "sconosciuto.ABCDEF"), "abcdef");
  EXPECT_EQ(parola_della_fase(FaseDellaMaglia::Squilla), "in-arrivo");
  EXPECT_EQ(parola_della_fase(Fase::InUscita), "in-uscita");
}

TEST(VistaDellaMaglia, ScreensSortBySequenceThenNameAndRingingHasNoShare) {
  BancoMaglia b;
  b.fai(evento_maglia::SoVedereLoSchermo{true});
  b.squilla();
  EXPECT_EQ(b.vista().schermo_perche_no, SchermoPercheNo::NonInChiamata);
  EXPECT_FALSE(b.vista().schermo_possibile);

  StatoDellaMaglia s;
  s.fase = FaseDellaMaglia::InChiamata;
  s.schermo_mio = 5;
  // Two screens share sequence 5 with the local one: beta comes first with 2, then the local
  // screen ahead of the named ones, then alfa before zeta.
  for (const auto& [nome, seq] : std::vector<std::pair<std::string, std::uint64_t>>{{"zeta", 5}, {"alfa", 5}, {"beta", 2}}) {
    CoppiaDellaMaglia c;
    c.nome = nome;
    c.schermo_suo = SchermoSuo::Acceso;
    c.seq_suo = seq;
    s.coppie.push_back(c);
  }
  std::vector<std::string> ordine;
  for (const auto& schermo : vista_della_maglia(s).schermi) ordine.push_back(schermo.nome.value_or("(mio)"));
  EXPECT_THAT(ordine, ::testing::ElementsAre("beta", "(mio)", "alfa", "zeta"));
}

}  // namespace
}  // namespace qv::chiamata::prova
