/*
 * Checks how the PC settings go to and from `impostazioni-pc.json` in a folder. Loading gives a
 * settings object for a missing or malformed file as well, with default values in it; `imposta`
 * changes the fields it is given and writes the file, which a second load then reads back. The
 * write passes through a sibling named `.nuovo`, which must neither stay behind nor be followed if
 * it is a link.
 */
#include <gtest/gtest.h>

#include "nucleo/impostazioni_pc.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

void write_text(const std::filesystem::path& p, std::string_view t) {
  test::write_file(p, ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

TEST(ImpostazioniPc, TheFileIsReadLeniently) {
  struct Caso {
    std::optional<std::string_view> testo;
    ValoriPc attesi;
  };
  // Two kinds of bad input part ways here. A number such as 7 is brought down to 2 and the rest is
  // kept, while 256, a wrong type, a repeated key or text after the object drops the whole file to
  // the defaults. Unknown keys are ignored, missing ones take their default, and an array is read
  // by position.
  const Caso casi[] = {
      {std::nullopt, {}},
      {R"({"anteprima":1,"avvio":false,"vassoio":true,"comprimi":true})", {1, false, true, true}},
      {R"({"anteprima":7})", {2, false, false, false}},
      {R"([2,true])", {2, true, false, false}},
      {"[]", {}},
      {R"({"anteprima":1} x)", {}},
      {R"({"anteprima":1,"anteprima":2})", {}},
      {R"({"anteprima":256})", {}},
      {R"({"vassoio":1})", {}},
      {R"({"vassoio":true,"altro":3})", {0, false, true, false}},
      {"{\"avvio\":true}\n", {0, true, false, false}},
  };
  for (const auto& c : casi) {
    // A new folder for each case, so the case without text really finds no file.
    test::Cartella cartella;
    if (c.testo) write_text(cartella.path() / "impostazioni-pc.json", *c.testo);
    EXPECT_EQ(load_impostazioni_pc(cartella.path())->valori(), c.attesi) << c.testo.value_or("(nessun file)");
  }
}

TEST(ImpostazioniPc, AChangeIsWrittenWholeInItsOrder) {
  test::Cartella cartella;
  auto impostazioni = load_impostazioni_pc(cartella.path());
  // Empty fields keep their current value, here the defaults since no file exists yet. The 9 is
  // lowered to 2 before it is written, not just when read.
  ASSERT_TRUE(impostazioni->imposta({.anteprima = 9, .avvio = {}, .vassoio = true, .comprimi = {}}));
  EXPECT_EQ(test::read_text(cartella.path() / "impostazioni-pc.json"),
            R"({"anteprima":2,"avvio":false,"vassoio":true,"comprimi":false})");
  EXPECT_FALSE(std::filesystem::exists(cartella.path() / "impostazioni-pc.json.nuovo"));
  EXPECT_EQ(load_impostazioni_pc(cartella.path())->valori(), (ValoriPc{2, false, true, false}));
}

// A link left under the write's sibling name is never written through.
TEST(ImpostazioniPc, ALinkUnderTheSiblingsNameIsNotWrittenThrough) {
  test::Cartella cartella;
  const auto fuori = cartella.path() / "fuori.txt";
  write_text(fuori, "di qualcun altro");
  std::filesystem::create_symlink(fuori, cartella.path() / "impostazioni-pc.json.nuovo");
  auto impostazioni = load_impostazioni_pc(cartella.path());
  ASSERT_TRUE(impostazioni->imposta({.anteprima = 1, .avvio = {}, .vassoio = {}, .comprimi = {}}));
  EXPECT_EQ(test::read_text(fuori), "di qualcun altro");
  // The new value arrived under the real name although the sibling's name was taken by a link.
  EXPECT_EQ(load_impostazioni_pc(cartella.path())->valori().anteprima, 1);
}

}  // namespace
}  // namespace qv::desktop
