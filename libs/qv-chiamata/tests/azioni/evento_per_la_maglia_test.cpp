// While a group call runs the router hands the window's reports and the user's actions to the
// mesh; what reaches the mesh by its own roads is dropped here.

#include <gtest/gtest.h>

#include "qv/chiamata/azioni/azioni.hpp"

namespace qv::chiamata {
namespace {

// Each event must arrive as the mesh input at the given position in the mesh's variant, so adding
// an alternative there shifts these numbers. Positions absent from the table, such as 10 or 14 to
// 16, belong to inputs that none of these events produces.
TEST(EventoPerLaMaglia, WindowReportsAndActionsPassUnchanged) {
  struct Caso {
    EventoDellaChiamata evento;
    std::size_t indice;  // in the mesh's inputs
  };
  const std::vector<Caso> casi = {
      {evento::Rispondi{true}, 1},
      {evento::RifiutaChiamata{}, 2},
      {evento::Riattacca{}, 3},
      {evento::ChiusuraDallAccount{}, 4},
      {evento::Muto{}, 5},
      {evento::CambiaVideo{}, 6},
      {evento::Gira{}, 7},
      {evento::Altoparlante{}, 8},
      {evento::DietroDavanti{true}, 9},
      {evento::CondividiSchermo{true, true}, 11},
      {evento::FermaSchermo{}, 12},
      {evento::SoVedereLoSchermo{true}, 13},
      {evento::AlVerde{7}, 17},
      {evento::ConnessioneMancata{7}, 21},
      {evento::OffertaPronta{"o", 7, 3}, 22},
      {evento::OffertaApplicata{7, 3, true}, 23},
      {evento::RispostaPronta{"r", 7, 3}, 24},
      {evento::RispostaApplicata{7, false}, 25},
      {evento::CandidatoLocale{"c", 7}, 26},
      {evento::StatoIce{7, StatoIceDellaFinestra::Fallita}, 27},
      {evento::VideoRemoto{7}, 28},
      {evento::PrimoFotogramma{7}, 29},
      {evento::CatturaFallita{7}, 30},
      {evento::Misure{7, 1, 2, 3, 4, 5}, 31},
      {evento::SchermoPronto{}, 32},
      {evento::SchermoNegato{}, 33},
      {evento::SchermoFinito{}, 34},
      {evento::OffertaSchermoPronta{"o", "m", 7, 3}, 35},
      {evento::TracciaSchermo{"m", 7}, 36},
  };
  for (const auto& caso : casi) {
    // Adds the expected position to a failure message, since all cases share the same assertions.
    SCOPED_TRACE(caso.indice);
    auto maglia = evento_per_la_maglia(caso.evento);
    ASSERT_TRUE(maglia);
    EXPECT_EQ(maglia->index(), caso.indice);
  }
  // The position alone cannot reveal swapped fields. This event has two strings and two numbers,
  // so distinct values ("o" and "m", 7 and 3) are followed one by one.
  auto offerta = evento_per_la_maglia(evento::OffertaSchermoPronta{"o", "m", 7, 3});
  const auto& e = std::get<evento_maglia::OffertaSchermoPronta>(*offerta);
  EXPECT_EQ(e.sdp, "o");
  EXPECT_EQ(e.mid, "m");
  EXPECT_EQ(e.conn, 7u);
  EXPECT_EQ(e.op, 3u);
}

// The payloads are defaults or arbitrary values, because the event's type is what must lead to an
// empty result.
TEST(EventoPerLaMaglia, WhatTheMeshHearsFromItsHostGivesNothing) {
  const std::vector<EventoDellaChiamata> casi = {
      evento::Chiama{},
      evento::SegnaleDelPari{},
      evento::CopiaDaAltroDispositivo{},
      evento::AltriDispositivi{},
      evento::OccupatoNelGruppo{true},
      evento::ServerIceNuovi{},
      evento::ServerIcePerRichiesta{},
      evento::RicevutaDelSegnale{},
      evento::SvegliaScaduta{1},
  };
  // The number printed on failure is the position in EventoDellaChiamata, not the mesh position
  // used in the test above.
  for (const auto& e : casi) EXPECT_FALSE(evento_per_la_maglia(e)) << e.index();
}

}  // namespace
}  // namespace qv::chiamata
