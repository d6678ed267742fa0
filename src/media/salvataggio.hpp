#pragma once
// A received attachment reaches the disk only here: written under a temporary name in the
// target folder, checked by the system, marked as come from the Internet, and only then given
// its name, a numbered one when the name is taken. No failure leaves the temporary file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "lib/fatto.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

class ControlloAllegati;
class RegistroAperti;

inline constexpr std::string_view kMessaggioSparito = "il messaggio non c'e' piu'";

// What the opened-files registry keeps of a file handed to another program.
struct RichiestaDiApertura {
  std::string conversazione;
  bool gruppo = false;
  std::int64_t messaggio = 0;
  std::optional<std::int64_t> scade_ms;
  bool protetta = false;
};

// Writes the plaintext into the given path.
using Scrittore = std::function<Fatto(const std::filesystem::path&)>;

struct DaSalvare {
  std::filesystem::path cartella;  // canonical, existing
  std::optional<std::string> nome_scelto;
  std::string nome_allegato;
  std::variant<ByteView, Scrittore> contenuto;
  std::optional<RichiestaDiApertura> apertura;
  std::function<bool()> still_registered;
};

struct Salvato {
  std::string nome;
  bool aperto = false;
  bool operator==(const Salvato&) const = default;
};

// The system's steps the save takes, apart so that each can be made to fail.
struct PassiDelSistema {
  std::function<Fatto(const std::filesystem::path&, ByteView)> write_into_file;
  std::function<bool(const std::filesystem::path&)> has_mark_of_the_web;
  std::function<Fatto(const std::filesystem::path&)> write_mark_of_the_web;
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> move_file_no_replace;
};
PassiDelSistema real_system_steps();

std::expected<Salvato, std::string> save_into_folder(const DaSalvare& salvataggio, RegistroAperti& aperti,
                                                     ControlloAllegati& controllo,
                                                     const PassiDelSistema& passi = real_system_steps());

struct NomePulito {
  std::string nome;
  bool apribile = false;
};
NomePulito clean_attachment_name(std::string_view nome_allegato, const std::variant<ByteView, Scrittore>& contenuto);
bool is_allowed_file_name(std::string_view nome);
std::string temp_part_name();
// Opens the existing file truncated, writes everything and forces it to disk.
Fatto write_into_file(const std::filesystem::path& file, ByteView byte);

}  // namespace qv::desktop
