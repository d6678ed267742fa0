// The small files of the data folder, which anything on this PC may have written or cut short.
// The first byte chooses the file, the rest is what it holds:
// - this PC's settings: the values read are within their bounds, and saved unchanged they read
//   back the same;
// - the list of copies opened from chats: a list that reads writes text that reads back to the
//   same list;
// - the count of wrong passphrases and the time the account detached this PC: a value read is
//   written and read back the same;
// - the store key's envelope, as the custody asks whether a passphrase guards it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "custodia/file_di_custodia.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "nucleo/percorsi.hpp"
#include "qv/protocol/json.hpp"
#include "seeds.hpp"
#include "viste/aperti.hpp"

namespace {

using namespace qv::desktop;

enum File : std::uint8_t { kFileImpostazioni, kFileAperti, kFileTentativi, kFileStaccato, kFileChiave, kQuantiFile };

// One folder for the process, in its folder of temporary files, which goes with it.
const Percorsi& cartella() {
  static const Percorsi percorsi = [] {
    auto dir = std::filesystem::temp_directory_path() / "file_del_pc";
    std::filesystem::create_directories(dir);
    return Percorsi::data_folder_layout(dir);
  }();
  return percorsi;
}

void write(const std::filesystem::path& file, std::string_view testo) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(testo.data(), static_cast<std::streamsize>(testo.size()));
  if (!out) std::abort();
}

void settings(std::string_view testo) {
  write(cartella().cartella / "impostazioni-pc.json", testo);
  const auto letti = load_impostazioni_pc(cartella().cartella);
  const auto valori = letti->valori();
  if (valori.anteprima > 2) std::abort();
  if (!letti->imposta(CambioPc{})) std::abort();
  if (load_impostazioni_pc(cartella().cartella)->valori() != valori) std::abort();
}

void aperti(std::string_view testo) {
  auto lista = read_aperti_entries(testo);
  if (!lista) return;
  // The registry writes back every list it restored.
  auto scritto = qv::protocol::json::to_json_checked(*lista);
  if (!scritto) std::abort();
  auto riletto = read_aperti_entries(*scritto);
  if (!riletto || *riletto != *lista) std::abort();
}

void failures(std::string_view testo) {
  write(cartella().passphrase_tentativi, testo);
  const auto conto = read_passphrase_failures(cartella());
  if (!write_passphrase_failures(cartella(), conto)) std::abort();
  if (read_passphrase_failures(cartella()) != conto) std::abort();
}

void detached(std::string_view testo) {
  write(cartella().staccato, testo);
  const auto quando = read_staccato_time(cartella());
  if (!quando) return;
  if (!write_staccato_time(cartella(), *quando)) std::abort();
  if (read_staccato_time(cartella()) != quando) std::abort();
}

void envelope(std::string_view testo) {
  write(cartella().chiave_avvolta, testo);
  (void)store_key_has_passphrase(cartella());
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const std::string chat(64, 'a');
  return {
      seed_with(kFileImpostazioni, to_bytes(R"({"anteprima":2,"avvio":true,"vassoio":true,"comprimi":false})")),
      seed_with(kFileImpostazioni, to_bytes(R"({"anteprima":7})")),
      seed_with(kFileAperti, to_bytes(R"([{"file":"foto.jpg","conversazione":")" + chat +
                                  R"(","gruppo":true,"messaggio":12,"scade_ms":1700000000000,"protetta":true}])")),
      seed_with(kFileAperti, to_bytes(R"([{"file":"a","conversazione":"b","gruppo":false,"messaggio":-1,"scade_ms":null}])")),
      seed_with(kFileTentativi, to_bytes(" +4\n")),
      seed_with(kFileTentativi, to_bytes("\xff")),
      seed_with(kFileStaccato, to_bytes("1700000000000")),
      seed_with(kFileChiave, to_bytes("morvane-chiave")),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view testo(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % kQuantiFile) {
    case kFileImpostazioni:
      settings(testo);
      break;
    case kFileAperti:
      aperti(testo);
      break;
    case kFileTentativi:
      failures(testo);
      break;
    case kFileStaccato:
      detached(testo);
      break;
    default:
      envelope(testo);
      break;
  }
  return 0;
}
