/*
 * Turns a picked or dropped path into a choice known by a random id, and gives the path back later
 * only if it still passes the checks. A path is resolved, vetted and read without the lock; the
 * mutex in Scelte then covers the shared lists. A drop comes in through on_drag_drop, is
 * registered on a detached thread and waits in two lists until take_dropped_files empties them.
 * Expired choices go when a later call prunes the list, not by a timer.
 */
#include "media/scelte.hpp"

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <fstream>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "lib/file_propri.hpp"
#include "media/tipo_dei_media.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/regole/apertura/invio.hpp"
#include "qv/regole/apertura/tipi.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using Lock = std::lock_guard<std::mutex>;

// Every choice passes here, picked, dropped or resolved again at its use, before anything opens it:
// a file inside the data folder, or one the store keeps open however it is reached, is not sent.
std::expected<void, std::string> refuse_protected(const Scelte& s, const fs::path& percorso) {
  // Both callers pass a path already resolved by fs::canonical, so a link is judged by the place
  // it leads to.
  for (const auto& cartella : s.cartelle_protette) {
    if (lies_in_folder(percorso, cartella)) return std::unexpected(std::string("questo file sta fra i dati di Morvane e non si manda"));
    if (auto proprio = refuse_program_file(percorso, cartella); !proprio) return proprio;
  }
  return {};
}

// An instant equal to or later than adesso is never old: another thread may stamp an entry after
// the caller read its clock. The age is cut to whole seconds, so with a life of 600 an entry aged
// 599.9 counts as 599 and stays.
bool old(Monotono istante, Monotono adesso, std::chrono::seconds vita) {
  return istante < adesso && std::chrono::duration_cast<std::chrono::seconds>(adesso - istante) >= vita;
}

// Takes no lock itself: its three callers already hold the mutex.
void prune_scelte(Scelte& s, Monotono adesso) {
  std::erase_if(s.voci, [&](const Scelta& v) { return old(v.creata, adesso, kVitaDellaScelta); });
}

SceltaView view_of(const Scelta& s) { return {s.id, s.filename, s.mime, s.byte, s.si_protegge}; }

// A file shorter than quanti is no error: the read sets the end and fail flags but not bad, and
// gcount gives the size to keep.
std::expected<Bytes, std::string> read_up_to(std::ifstream& dentro, std::size_t quanti) {
  Bytes letti(quanti);
  dentro.read(reinterpret_cast<char*>(letti.data()), static_cast<std::streamsize>(quanti));
  if (dentro.bad()) return std::unexpected(std::string("il file non si legge"));
  letti.resize(static_cast<std::size_t>(dentro.gcount()));
  return letti;
}

}  // namespace

Scelte::Scelte(std::vector<fs::path> cartelle, std::shared_ptr<esecuzione::Orologio> orologio_)
    : cartelle_protette(std::move(cartelle)), orologio(std::move(orologio_)) {}

std::shared_ptr<Scelte> new_scelte(std::vector<fs::path> cartelle, std::shared_ptr<esecuzione::Orologio> orologio) {
  return std::make_shared<Scelte>(std::move(cartelle), std::move(orologio));
}

std::expected<TestaECoda, std::string> read_file_head(const fs::path& percorso, std::uint64_t dimensione) {
  std::ifstream dentro(percorso, std::ios::binary);
  if (!dentro) return std::unexpected(std::string("il file non si apre"));
  TestaECoda letto;
  auto testa = read_up_to(dentro, 512);
  if (!testa) return std::unexpected(testa.error());
  letto.testa = std::move(*testa);
  if (letto.testa.size() >= 4 && regole::text_at(letto.testa, 0, "%PDF") && dimensione >= 513) {
    // Without clear, flags left by a short first read would make seekg fail. The tail covers the
    // last 4,096 bytes but starts no earlier than byte 512, so it never repeats the head: a size
    // of 10,000 starts it at 5,904, a size of 4,500 at 512 and not at 404.
    dentro.clear();
    dentro.seekg(static_cast<std::streamoff>(std::max<std::uint64_t>(512, dimensione >= 4096 ? dimensione - 4096 : 0)));
    if (!dentro) return std::unexpected(std::string("il file non si legge"));
    auto coda = read_up_to(dentro, 4096);
    if (!coda) return std::unexpected(coda.error());
    letto.coda = std::move(*coda);
  }
  return letto;
}

// Looks for the literal key in the raw bytes, without parsing the PDF. The trailer that names the
// encryption usually sits near the end, or near the start in a linearised file, hence the two
// pieces.
bool pdf_is_encrypted(ByteView testa, ByteView coda) {
  if (testa.size() < 4 || !regole::text_at(testa, 0, "%PDF")) return false;
  constexpr std::string_view kCifrato = "/Encrypt";
  auto contiene = [&](ByteView b) {
    const std::string_view t(reinterpret_cast<const char*>(b.data()), b.size());
    return t.find(kCifrato) != std::string_view::npos;
  };
  return contiene(testa) || contiene(coda);
}

// Only a picture, audio or video, a PDF or text, recognised as such with its name's extension,
// never an Office document, and no encrypted PDF.
bool can_be_protected(std::string_view filename, ByteView testa, bool cifrato) {
  if (cifrato) return false;
  const auto punto = filename.rfind('.');
  const auto estensione = punto == std::string_view::npos ? std::string_view{} : filename.substr(punto + 1);
  const auto tipo = regole::classify_for_sending(estensione, testa, std::nullopt);
  const auto genere = std::visit(
      [](const auto& t) -> std::optional<regole::GenereRilevato> {
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, regole::NonMostrabile>) {
          return std::nullopt;
        } else {
          return t.genere;
        }
      },
      tipo);
  if (!genere || *genere == regole::GenereRilevato::Documento) return false;
  // Bit 1 of the tag: the first bytes are a picture, audio or video, a PDF or text.
  return (regole::preview_class_for_sending(estensione, testa).tag & 2U) != 0;
}

std::expected<SceltaView, std::string> register_scelta(Scelte& scelte, const fs::path& percorso, Monotono adesso) {
  std::error_code e;
  const auto canonico = fs::canonical(percorso, e);
  if (e) return std::unexpected(std::string("il file non si trova o non si legge"));
  if (auto protetto = refuse_protected(scelte, canonico); !protetto) return std::unexpected(protetto.error());
  // The type is checked before the file is opened, since opening a FIFO for reading can block
  // until a writer comes.
  const auto stato = fs::symlink_status(canonico, e);
  if (e) return std::unexpected(std::string("il file non si legge"));
  if (!fs::is_regular_file(stato)) return std::unexpected(std::string("non e' un file"));
  const auto dimensione = fs::file_size(canonico, e);
  if (e) return std::unexpected(std::string("il file non si legge"));
  if (dimensione == 0) return std::unexpected(std::string("il file e' vuoto"));
  if (dimensione > kFileMassimo) return std::unexpected(std::string("il file e' troppo grande"));
  auto letto = read_file_head(canonico, dimensione);
  if (!letto) return std::unexpected(letto.error());

  Scelta scelta;
  scelta.id = to_hex(system_random().bytes(16));
  scelta.percorso = canonico;
  scelta.filename = canonico.has_filename() ? canonico.filename().string() : "allegato";
  scelta.creata = adesso;
  scelta.mime = std::string(mime_by_extension(scelta.filename, letto->testa));
  scelta.byte = dimensione;
  scelta.si_protegge = can_be_protected(scelta.filename, letto->testa, pdf_is_encrypted(letto->testa, letto->coda));
  // The view is copied out before scelta is moved into the list, as the move leaves its strings
  // unspecified.
  auto vista = view_of(scelta);
  Lock lock(scelte.mutex);
  // Pruning comes first so that an expired choice makes room before a live one has to. With 32
  // still live, the first in the list gives way.
  prune_scelte(scelte, adesso);
  if (scelte.voci.size() >= kSceltePiene) scelte.voci.erase(scelte.voci.begin());
  scelte.voci.push_back(std::move(scelta));
  return vista;
}

std::optional<PercorsoScelto> scelta_path(Scelte& scelte, std::string_view id, Monotono adesso) {
  Lock lock(scelte.mutex);
  prune_scelte(scelte, adesso);
  const auto trovata = std::ranges::find(scelte.voci, id, &Scelta::id);
  if (trovata == scelte.voci.end()) return std::nullopt;
  std::error_code e;
  // The stored path must resolve to itself again: if a link has since taken the place of the file
  // or of a folder above it, the result differs and the id gives nothing. The entry is not removed
  // by this, so it can resolve again within its life.
  const auto di_nuovo = fs::canonical(trovata->percorso, e);
  if (e || !std::ranges::equal(di_nuovo, trovata->percorso) || !refuse_protected(scelte, di_nuovo)) return std::nullopt;
  return PercorsoScelto{trovata->percorso, trovata->mime};
}

bool forget_scelta(Scelte& scelte, std::string_view id) {
  Lock lock(scelte.mutex);
  const auto tolte = std::erase_if(scelte.voci, [&](const Scelta& s) { return s.id == id; });
  std::erase_if(scelte.lasciati, [&](const Lasciato& l) { return l.id == id; });
  return tolte > 0;
}

void register_dropped_files(Scelte& scelte, const std::vector<fs::path>& percorsi) {
  auto adesso = [&] { return scelte.adesso(); };
  // Files past the first eight are not looked at, only counted as discarded: of eleven, eight are
  // tried and three counted.
  for (std::size_t i = kLasciatiPerVolta; i < percorsi.size(); ++i) {
    const auto ora = adesso();
    Lock lock(scelte.mutex);
    scelte.scartati.push_back(ora);
  }
  for (std::size_t i = 0; i < std::min(percorsi.size(), kLasciatiPerVolta); ++i) {
    const auto ora = adesso();
    // register_scelta locks the same mutex, which is not recursive, so the lock below can only be
    // taken after it returns.
    auto vista = register_scelta(scelte, percorsi[i], ora);
    Lock lock(scelte.mutex);
    if (vista) {
      scelte.lasciati.push_back({ora, vista->id});
    } else {
      scelte.scartati.push_back(ora);
    }
  }
}

void on_drag_drop(Scelte& scelte, Trascinamento evento, std::vector<fs::path> percorsi) {
  {
    Lock lock(scelte.mutex);
    scelte.sopra = evento == Trascinamento::Entra || evento == Trascinamento::Sopra;
  }
  if (evento != Trascinamento::Lascia) return;
  // The files are read off the calling thread. The paths are moved into the lambda because the
  // parameter may be gone before the detached thread gets to them.
  std::thread([&scelte, percorsi = std::move(percorsi)] {
    pthread_setname_np(pthread_self(), "morvane-lascia");
    register_dropped_files(scelte, percorsi);
  }).detach();
}

RapportoDelTrascinamento take_dropped_files(Scelte& scelte, Monotono adesso) {
  RapportoDelTrascinamento r;
  Lock lock(scelte.mutex);
  prune_scelte(scelte, adesso);
  // Taking the list empties it, so a drop is reported at most once. A report five seconds old is
  // thrown away, while its choice keeps its own longer life; a choice already pushed out or
  // forgotten is skipped.
  for (const auto& l : std::exchange(scelte.lasciati, {})) {
    if (old(l.quando, adesso, kVitaDelRapporto)) continue;
    const auto s = std::ranges::find(scelte.voci, l.id, &Scelta::id);
    if (s != scelte.voci.end()) r.lasciati.push_back(view_of(*s));
  }
  std::uint64_t conto = 0;
  for (const auto istante : std::exchange(scelte.scartati, {})) {
    if (!old(istante, adesso, kVitaDelRapporto)) ++conto;
  }
  r.scartati = static_cast<std::uint32_t>(std::min<std::uint64_t>(conto, UINT32_MAX));
  r.sopra = scelte.sopra;
  return r;
}

protocol::json::Value scelta_view_json(const SceltaView& v) {
  varco::Oggetto vista;
  vista.text("id", v.id).text("filename", v.filename).u64("byte", v.byte).text("mime", v.mime).flag("si_protegge", v.si_protegge);
  return std::move(vista).value();
}

}  // namespace qv::desktop
