#include <gtest/gtest.h>

#include "qv/regole/apertura/nomi.hpp"

namespace qv::regole {
namespace {

const EsitoApertura kPdf = Apri{Genere::Pdf, "pdf"};
const EsitoApertura kTxt = Apri{Genere::Testo, "txt"};
const EsitoApertura kBin = Rifiuta{Motivo::Programma, "bin"};

using Cases = std::vector<std::tuple<std::string, EsitoApertura, std::string>>;

TEST(WindowsSafeFileName, ExtensionOfTheVerdict) {
  const Cases cases = {
      {"report.PDF", kPdf, "report.pdf"},
      {"photo.jpeg", Apri{Genere::Immagine, "jpg"}, "photo.jpg"},
      {"invoice.pdf.exe", kBin, "invoice.pdf.bin"},
      {"README", kTxt, "README.txt"},
  };
  for (const auto& [name, verdict, expected] : cases) EXPECT_EQ(windows_safe_file_name(name, verdict), expected) << name;
}

TEST(WindowsSafeFileName, ForbiddenAndInvisibleCharacters) {
  const Cases cases = {
      {"a<b>c:d.txt", kTxt, "a_b_c_d.txt"},
      {"a\"b/c\\d|e?f*g.txt", kTxt, "a_b_c_d_e_f_g.txt"},
      {"a\tb\nc\u0085d.txt", kTxt, "a_b_c_d.txt"},
      {"invoice\u202efdp.exe", kBin, "invoicefdp.bin"},
      {"a\u200bb\u00adc\ufeff.txt", kTxt, "abc.txt"},
      {"a\uff1cb\uff1ac.txt", kTxt, "a\uff1cb\uff1ac.txt"},
      {"\U0001F600 foto.txt", kTxt, "\U0001F600 foto.txt"},
  };
  for (const auto& [name, verdict, expected] : cases) EXPECT_EQ(windows_safe_file_name(name, verdict), expected) << name;
}

TEST(WindowsSafeFileName, EmptyStemsAndTrailingDotsAndSpaces) {
  const Cases cases = {
      {".bashrc", kTxt, "allegato.txt"},
      {"", kTxt, "allegato.txt"},
      {"...", kTxt, "allegato.txt"},
      {"   .txt", kTxt, "allegato.txt"},
      {"\u200b\u202e.txt", kTxt, "allegato.txt"},
      {"notes. . ..txt", kTxt, "notes.txt"},
      {" \u3000 nome.txt", kTxt, "nome.txt"},
  };
  for (const auto& [name, verdict, expected] : cases) EXPECT_EQ(windows_safe_file_name(name, verdict), expected) << name;
}

TEST(WindowsSafeFileName, ReservedDeviceNames) {
  const Cases cases = {
      {"CON.txt", kTxt, "_CON.txt"},
      {"con.tar.gz", kTxt, "_con.tar.txt"},
      {"Lpt1.doc", kTxt, "_Lpt1.txt"},
      {"COM\u00b9.txt", kTxt, "_COM\u00b9.txt"},
      {"aux .tar.gz", kTxt, "_aux .tar.txt"},
      {"nul", kTxt, "_nul.txt"},
      {"PRN.txt", kTxt, "_PRN.txt"},
      {"com0.txt", kTxt, "_com0.txt"},
      {"COM10.txt", kTxt, "COM10.txt"},
      {"CONSOLE.txt", kTxt, "CONSOLE.txt"},
      {"LPTX.txt", kTxt, "LPTX.txt"},
      {"COM\u2074.txt", kTxt, "COM\u2074.txt"},
  };
  for (const auto& [name, verdict, expected] : cases) EXPECT_EQ(windows_safe_file_name(name, verdict), expected) << name;
}

}  // namespace
}  // namespace qv::regole
