// The window's record of a one-to-one call, as the interface's writer puts it on the wire.

#include "qv/chiamata/vista/call_view.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"
#include "qv/varco/viste_chiamate.hpp"
#include "riduttore/banco.hpp"

namespace qv::chiamata {
namespace {

// The view takes the full path to text: first the window's form, then JSON, then the string.
// Comparing whole strings pins the member names and their order, and whether an unset member is
// null or left out.
std::string sul_filo(const VistaDellaChiamata& v) {
  return protocol::json::to_json(varco::call_view_json(vista_per_la_finestra(v)));
}

// Members such as call_id and peer are written as null when unset, while schermi,
// schermo_perche_no, velo and the two ultima_ flags are left out entirely.
TEST(VistaPerLaFinestra, AFreeCellWritesNullsAndNoScreenMembers) {
  EXPECT_EQ(sul_filo(vista(StatoDellaChiamata{})),
            R"({"altoparlante":false,"avanzamento":"libera","call_id":null,"con_video":false,"connessa_ms":null,)"
            R"("dettaglio":null,"fase":"libera","frontale":true,"gruppo":null,"muto":false,"peer":null,)"
            R"("si_vede_l_altro":false,"ultima_fine":null,"video":false,"video_spento":false})");
}

// Here the view comes out of the reducer's test bench instead of being filled by hand. The call
// rings with video, yet connessa_ms stays null because nothing has connected.
TEST(VistaPerLaFinestra, ARingingCallFromTheReducer) {
  prova::Banco b;
  b.squilla(true);
  EXPECT_EQ(sul_filo(b.vista_attuale()),
            R"({"altoparlante":false,"avanzamento":"squilla","call_id":"00000000-0000-4000-8000-000000000001",)"
            R"("con_video":false,"connessa_ms":null,"dettaglio":null,"fase":"in-arrivo","frontale":true,)"
            R"("gruppo":null,"muto":false,"peer":"pari@esempio","si_vede_l_altro":false,"ultima_fine":null,)"
            R"("video":true,"video_spento":false})");
}

TEST(VistaPerLaFinestra, AnActiveCallWithBothScreensAndEveryWord) {
  VistaDellaChiamata v;
  v.connessa_ms = 1700000001000;
  // In each entry the third and fourth values become mio and protetto on the wire; the last two do
  // not appear there. The second screen has no mid, which is written as null and not left out.
  v.schermi = {{4, "s1", false, true, 5, '0'}, {4, std::nullopt, true, false, 5, '1'}};
  v.call_id = prova::kCallId;
  v.peer = prova::kPari;
  v.video = v.muto = v.altoparlante = v.con_video = v.si_vede_l_altro = v.velo = true;
  // A free cell has frontale true, so false here shows that the value is really carried over.
  v.frontale = false;
  v.fase = Fase::Attiva;
  v.dettaglio = Dettaglio::Riannodo;
  v.avanzamento = Avanzamento::Connessa;
  v.ultima_fine = UltimaFine::Guasto;
  v.ultima_mai_connessa = true;
  v.ultima_non_verificata = true;
  v.schermo_perche_no = SchermoPercheNo::NessunoPuoVedere;
  EXPECT_EQ(sul_filo(v),
            R"({"altoparlante":true,"avanzamento":"connessa","call_id":"00000000-0000-4000-8000-000000000001",)"
            R"("con_video":true,"connessa_ms":1700000001000,"dettaglio":"riannodo","fase":"attiva","frontale":false,)"
            R"("gruppo":null,"muto":true,"peer":"pari@esempio","schermi":[)"
            R"({"conn":4,"impronta":"","mid":"s1","mio":false,"nome":"","protetto":true},)"
            R"({"conn":4,"impronta":"","mid":null,"mio":true,"nome":"","protetto":false}],)"
            R"("schermo_perche_no":"nessuno-puo-vedere","si_vede_l_altro":true,"ultima_fine":"guasto","ultima_mai_connessa":true,)"
            R"("ultima_non_verificata":true,)"
            R"("velo":true,)"
            R"("video":true,"video_spento":false})");
}

TEST(VistaPerLaFinestra, EveryIndexHasItsWord) {
  const std::vector<std::string_view> fasi = {"libera", "in-uscita", "in-arrivo", "attiva"};
  // The cast ties each word to its enumerator's position, so inserting or reordering enumerators
  // of Fase fails here: index 2 must remain "in-arrivo". The loop over the six endings does the
  // same for UltimaFine.
  for (std::size_t i = 0; i < fasi.size(); ++i) EXPECT_EQ(parola_della_fase(static_cast<Fase>(i)), fasi[i]);
  const std::vector<std::string_view> fini = {"da-qui",  "da-laggiu",        "senza-risposta",
                                              "guasto",  "risposto-altrove", "rifiutato-altrove"};
  for (std::size_t i = 0; i < fini.size(); ++i) EXPECT_EQ(parola_dell_ultima_fine(static_cast<UltimaFine>(i)), fini[i]);
  // The enumerators for "none" have no word at all, which lets the wire form carry null or leave
  // the member out instead of an empty string.
  EXPECT_EQ(parola_dell_ultima_fine(UltimaFine::Nessuna), std::nullopt);
  EXPECT_EQ(parola_del_dettaglio(Dettaglio::Instabile), "instabile");
  EXPECT_EQ(parola_del_dettaglio(Dettaglio::Nessuno), std::nullopt);
  EXPECT_EQ(parola_del_perche_no(SchermoPercheNo::NonInChiamata), "non-in-chiamata");
  EXPECT_EQ(parola_del_perche_no(SchermoPercheNo::Nessuno), std::nullopt);
  EXPECT_EQ(parola_dell_avanzamento(Avanzamento::MiCollego), "mi-collego");
}

}  // namespace
}  // namespace qv::chiamata
