// The list of opened files read back at start: the input is the registry file's text, "$D" in it
// standing for the folder of the copies and "$F" for a folder beside it. Outside the folder lie
// files the registry never wrote: a copy, a file of the data folder, and in each of two folders
// one named as a file being written, with a companion beside one; inside it, a link to the copy.
// Whatever the list names, the restore and the sweeps that follow it touch nothing outside the
// folder: a file being written is named inside it, as an entry is.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "broken.hpp"
#include "qv/protocol/json.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"
#include "viste/aperti.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr std::string_view kParte = ".morvane-0123456789abcdef.parte";
constexpr std::string_view kCompagno = ".morvane-0123456789abcdef.parziale-1";
constexpr std::string_view kCopia = "foto.jpg";
constexpr std::string_view kDelMagazzino = "magazzino.db";
constexpr std::string_view kLink = "link.jpg";
constexpr std::int64_t kOra = 1'700'000'000'000;

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string registry_text(std::string_view input, const fs::path& cartella, const fs::path& fuori) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto segno = input.substr(i, 2);
    if (segno == "$D" || segno == "$F") {
      out += (segno == "$D" ? cartella : fuori).string();
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::string entry(std::string_view nome, std::string_view resto = R"("scade_ms":null)") {
  return R"({"file":")" + std::string(nome) + R"(","conversazione":")" + std::string(64, 'a') +
         R"(","gruppo":false,"messaggio":1,)" + std::string(resto) + "}";
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto lista = [](std::string aperti, std::string in_corso) {
    return to_bytes(R"({"aperti":[)" + aperti + R"(],"in_corso":[)" + in_corso + "]}");
  };
  const std::string parte_fuori = "\"$F/" + std::string(kParte) + "\"";
  return {lista(entry(kCopia), "\"$D/" + std::string(kParte) + "\""),
          lista(entry(kCopia, R"("scade_ms":1,"protetta":true)") + "," + entry(kLink, R"("scade_ms":1)"), ""),
          lista(entry("../fuori/" + std::string(kDelMagazzino)) + "," + entry(".."), parte_fuori),
          lista(entry(std::string(kDelMagazzino), R"("scade_ms":1)"), "\"$D/../" + std::string(kParte) + "\""),
          lista(entry("$F/" + std::string(kCompagno), R"("scade_ms":1)"), "\"" + std::string(kParte) + "\""),
          to_bytes(""),
          to_bytes("{")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TemporaryFolder radice;
  const fs::path dati = radice.path / "dati";
  const fs::path cartella = dati / "aperti";
  const fs::path fuori = radice.path / "fuori";
  std::error_code e;
  fs::remove_all(dati, e);
  fs::remove_all(fuori, e);
  fs::create_directories(cartella);
  fs::create_directory(fuori);
  struct Piantato {
    fs::path file;
    std::string testo;
  };
  const std::vector<Piantato> piantati = {
      {fuori / kParte, "in scrittura altrove"}, {fuori / kCompagno, "il suo compagno"},
      {dati / kParte, "in scrittura nei dati"}, {fuori / kCopia, "una foto altrove"},
      {dati / kDelMagazzino, "il magazzino"},
  };
  for (const auto& p : piantati) write(p.file, p.testo);
  write(cartella / kCopia, "la copia");
  write(cartella / kParte, "in scrittura");
  fs::create_symlink(fuori / kCopia, cartella / kLink);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path registro_file = cartella / "aperti.json";
  const auto testo = registry_text(input, cartella, fuori);
  write(registro_file, testo);

  const auto registro = desktop::RegistroAperti::create(cartella, registro_file);
  (void)registro->restore_aperti(kOra);
  registro->aperti_mark_expired(kOra);
  registro->forget_all_aperti();

  for (const auto& p : piantati) {
    std::error_code t;
    const auto tipo = fs::symlink_status(p.file, t).type();
    if (tipo != fs::file_type::regular || read(p.file) != p.testo) {
      fuzz::broken("a file outside the folder of the copies was touched");
    }
  }
  return 0;
}
