/*
 * Pins the exact text of the group-layer errors and their conversion to the client's own error
 * type. The texts are compared byte for byte, accents and quotation marks written as UTF-8
 * escapes, so any change of wording shows here.
 */
#include "gruppi/mls/errore.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qv::client::gruppi::mls {
namespace {

using Kind = GroupLayerError::Kind;

TEST(GroupLayerError, Texts) {
  // The largest epoch shows that the numbers are printed in full and unsigned, all twenty digits.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // An empty detail still leaves the prefix with its colon and space, while kinds built with of()
  // here read as a fixed sentence with nothing after it.
  const struct {
    GroupLayerError error;
    std::string_view text;
  } cases[] = {
      {GroupLayerError::mls("boom"), "errore MLS: boom"},
      {GroupLayerError::mls(""), "errore MLS: "},
      {GroupLayerError::serializzazione("x"), "errore di serializzazione: x"},
      {GroupLayerError::of(Kind::CredenzialeIlleggibile), "credenziale non interpretabile"},
      {{Kind::ArchivioDiverso, "manca a"}, "l'archivio dichiarato non corrisponde ai membri del gruppo: manca a"},
      {GroupLayerError::fuori_epoca(7, 9), "messaggio fuori epoca: questo dispositivo \xc3\xa8 all'epoca 7, il messaggio alla 9"},
      {GroupLayerError::fuori_epoca(kMax, kMax),
       "messaggio fuori epoca: questo dispositivo \xc3\xa8 all'epoca 18446744073709551615, il messaggio alla "
       "18446744073709551615"},
      {GroupLayerError::of(Kind::SoloAmministratoriTolgono), "solo chi amministra il gruppo puo togliere qualcuno"},
      {GroupLayerError::of(Kind::SoloAmministratoriAggiungono), "in questo gruppo aggiunge persone solo chi lo amministra"},
      {GroupLayerError::of(Kind::SoloAmministratoriSchermate),
       "solo chi amministra il gruppo puo cambiare \xc2\xabniente schermate\xc2\xbb"},
      {GroupLayerError::of(Kind::SchermateSenzaAmministratori),
       "\xc2\xabniente schermate\xc2\xbb si accende solo in un gruppo con chi lo amministra"},
      {GroupLayerError::of(Kind::PropostaFuoriCommit),
       "una proposta fuori da un commit: qui le proposte viaggiano dentro i commit"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

// The client error carries the general code gruppo, so what went wrong is told by the layer's own
// text, which follows the prefix "errore di gruppo: ".
TEST(GroupLayerError, BecomesTheClientErrorGruppo) {
  const auto e = to_client_error(GroupLayerError::of(Kind::CredenzialeIlleggibile));
  EXPECT_EQ(e.codice(), Codice::gruppo);
  EXPECT_EQ(error_text(e), "errore di gruppo: credenziale non interpretabile");
}

}  // namespace
}  // namespace qv::client::gruppi::mls
