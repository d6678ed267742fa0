#pragma once
// The files the user picked or dropped, each kept for a while under a random id: the
// interface sees the id, the name, the size and the type, never the path. A choice resolves
// again only while it is still the file that was chosen, outside the program's own data and none
// of the files the store keeps open, however it is reached.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

using Monotono = esecuzione::Istante;

inline constexpr std::size_t kSceltePiene = 32;
inline constexpr std::chrono::seconds kVitaDellaScelta{600};
inline constexpr std::chrono::seconds kVitaDelRapporto{5};
inline constexpr std::size_t kLasciatiPerVolta = 8;
inline constexpr std::uintmax_t kFileMassimo = 2'147'483'648;
inline constexpr std::string_view kSceltaScaduta = "la scelta del file non vale piu': scegli di nuovo il file";

struct Scelta {
  std::string id;
  std::filesystem::path percorso;
  std::string filename;
  Monotono creata;
  std::string mime;
  std::uint64_t byte = 0;
  bool si_protegge = false;
};

struct SceltaView {
  std::string id;
  std::string filename;
  std::string mime;
  std::uint64_t byte = 0;
  bool si_protegge = false;
  bool operator==(const SceltaView&) const = default;
};

struct Lasciato {
  Monotono quando;
  std::string id;
};

struct Scelte {
  Scelte(std::vector<std::filesystem::path> cartelle, std::shared_ptr<esecuzione::Orologio> orologio);
  Monotono adesso() const { return orologio->adesso(); }

  const std::vector<std::filesystem::path> cartelle_protette;
  const std::shared_ptr<esecuzione::Orologio> orologio;
  std::mutex mutex;
  std::vector<Scelta> voci;         // oldest first, under mutex
  std::vector<Lasciato> lasciati;   // under mutex
  std::vector<Monotono> scartati;   // under mutex
  bool sopra = false;               // under mutex
};

// The data folder is the one protected folder.
std::shared_ptr<Scelte> new_scelte(std::vector<std::filesystem::path> cartelle,
                                   std::shared_ptr<esecuzione::Orologio> orologio);

std::expected<SceltaView, std::string> register_scelta(Scelte& scelte, const std::filesystem::path& percorso, Monotono adesso);
struct PercorsoScelto {
  std::filesystem::path percorso;
  std::string mime;
};
std::optional<PercorsoScelto> scelta_path(Scelte& scelte, std::string_view id, Monotono adesso);
bool forget_scelta(Scelte& scelte, std::string_view id);

enum class Trascinamento : std::uint8_t { Entra, Sopra, Lascia, Esce };
// A drop registers its files on a thread of its own, "morvane-lascia".
// `scelte` lives as long as the program: the thread keeps no other hold on it.
void on_drag_drop(Scelte& scelte, Trascinamento evento, std::vector<std::filesystem::path> percorsi = {});
void register_dropped_files(Scelte& scelte, const std::vector<std::filesystem::path>& percorsi);

struct RapportoDelTrascinamento {
  std::vector<SceltaView> lasciati;
  std::uint32_t scartati = 0;
  bool sopra = false;
};
RapportoDelTrascinamento take_dropped_files(Scelte& scelte, Monotono adesso);

protocol::json::Value scelta_view_json(const SceltaView& vista);

// The first 512 bytes and, for a PDF longer than that, its last 4,096 from byte 512 on.
struct TestaECoda {
  Bytes testa;
  Bytes coda;
};
std::expected<TestaECoda, std::string> read_file_head(const std::filesystem::path& percorso, std::uint64_t dimensione);
bool pdf_is_encrypted(ByteView testa, ByteView coda);
bool can_be_protected(std::string_view filename, ByteView testa, bool cifrato);

}  // namespace qv::desktop
