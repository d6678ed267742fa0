/*
 * Turns stored alarm texts back into errors and compares the whole result. A text that parses,
 * either as an object with codice and pezzi or as a two-element array, gives the error of its
 * code. Everything else, such as an unknown code or an array with a third element, becomes a
 * key_transparency error carrying the stored text unchanged.
 */
#include "invio/allarme.hpp"

#include <gtest/gtest.h>

namespace qv::client {
namespace {

// A bad number does not spoil the alarm: "+7" reads as 7, while a missing piece, "-1", "1x", a
// lone "+" and 18446744073709551616, one past the 64-bit maximum, read as 0.
TEST(AllarmeConservato, EachStoredTextStandsForItsError) {
  const std::string stessa = R"({"codice":"vista_divisa_stessa_dimensione","pezzi":["Bea","12"]})";
  const struct {
    std::string stored;
    ClientError expected;
  } cases[] = {
      {stessa, errore<Codice::vista_divisa_stessa_dimensione>("Bea", std::uint64_t{12})},
      {R"( {"altro":1,"pezzi":["Bea","12"],"codice":"vista_divisa_stessa_dimensione"} )",
       errore<Codice::vista_divisa_stessa_dimensione>("Bea", std::uint64_t{12})},
      {R"(["vista_divisa_due_radici",["Carla"]])", errore<Codice::vista_divisa_due_radici>("Carla")},
      {R"({"codice":"vista_divisa_storie_diverse","pezzi":["Dino","+7"]})",
       errore<Codice::vista_divisa_storie_diverse>("Dino", std::uint64_t{7}, std::uint64_t{0})},
      {R"({"codice":"vista_divisa_storie_diverse","pezzi":["E","-1","1x"]})",
       errore<Codice::vista_divisa_storie_diverse>("E", std::uint64_t{0}, std::uint64_t{0})},
      {R"({"codice":"vista_divisa_storie_diverse","pezzi":["E","18446744073709551616","+"]})",
       errore<Codice::vista_divisa_storie_diverse>("E", std::uint64_t{0}, std::uint64_t{0})},
      {R"({"codice":"vista_divisa_due_radici","pezzi":[]})", errore<Codice::vista_divisa_due_radici>("")},
      {"il registro mostra due storie", errore<Codice::key_transparency>("il registro mostra due storie")},
      {R"({"codice":"altro","pezzi":[]})", errore<Codice::key_transparency>(R"({"codice":"altro","pezzi":[]})")},
      {R"(["vista_divisa_due_radici",["a"],3])", errore<Codice::key_transparency>(R"(["vista_divisa_due_radici",["a"],3])")},
      {stessa + "x", errore<Codice::key_transparency>(stessa + "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(stored_alarm_to_error(c.stored), c.expected);
  }
}

}  // namespace
}  // namespace qv::client
