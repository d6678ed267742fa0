#pragma once
// Our own captures: the screen share's, of the X display the program runs on, a few small frames a
// second, every window the mask names painted black in each one before anything else sees it; and
// the camera's, one for every connection of a call.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sistema/maschera_della_cattura.hpp"

namespace qv::desktop {

inline constexpr int kFotogrammiAlSecondo = 5;
inline constexpr int kFotogrammiDellaTelecamera = 15;
inline constexpr std::uint32_t kLarghezzaDellaTelecamera = 320;
inline constexpr std::uint32_t kAltezzaDellaTelecamera = 240;

// A rectangle on the screen, or on a frame, in pixels.
struct Rettangolo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t larghezza = 0;
  std::int32_t altezza = 0;
  bool operator==(const Rettangolo&) const = default;
};

// One picture, rows of four bytes a pixel (blue, green, red, unused), `passo` bytes a row.
struct Fotogramma {
  std::uint32_t larghezza = 0;
  std::uint32_t altezza = 0;
  std::uint32_t passo = 0;
  std::vector<std::uint8_t> pixel;
};

// Where a window is on the screen now; none when it is gone or not shown.
using PostoDellaFinestra = std::function<std::optional<Rettangolo>(ManigliaNativa)>;

// Each window of the mask painted black where it is now on a screen of `schermo_larghezza` x
// `schermo_altezza`, on the frame that screen was scaled to (bilinearly, up to three times): rounded
// outwards and one frame pixel wider all round, so that no pixel of it survives the scaling's
// blur, and clipped to the frame. A window with no place is skipped.
void annerisci_la_maschera(Fotogramma& fotogramma, const MascheraDellaCattura& maschera, const PostoDellaFinestra& posto,
                           std::uint32_t schermo_larghezza, std::uint32_t schermo_altezza);

class CatturaDelloSchermo {
 public:
  using Ricevente = std::function<void(const Fotogramma&)>;

  CatturaDelloSchermo() = default;
  virtual ~CatturaDelloSchermo() = default;
  CatturaDelloSchermo(const CatturaDelloSchermo&) = delete;
  CatturaDelloSchermo& operator=(const CatturaDelloSchermo&) = delete;

  // Each frame to come goes to `ricevente` on the capture's thread, until the number it gets is
  // dropped; dropping waits for a frame being handed to it.
  std::uint64_t iscrivi(Ricevente ricevente);
  void disiscrivi(std::uint64_t numero);

 protected:
  // For the capture's thread.
  void consegna(const Fotogramma& fotogramma);

 private:
  std::mutex lock_;
  std::uint64_t ultimo_ = 0;                        // under lock_
  std::map<std::uint64_t, Ricevente> riceventi_;  // under lock_
};

struct ErroreCattura {
  std::string dettaglio;
};

// `finita` is called once, on a thread of the capture, when the capture stops of its own accord
// (the display went away).
using AvviaCattura =
    std::function<std::expected<std::shared_ptr<CatturaDelloSchermo>, ErroreCattura>(std::function<void()> finita)>;

// The display of DISPLAY through ximagesrc, frames of at most 640 x 400 at 5 a second; the mask is
// read, and each listed window's place on the screen asked of the display, at every frame.
[[nodiscard]] std::expected<std::shared_ptr<CatturaDelloSchermo>, ErroreCattura> avvia_cattura_x11(
    std::shared_ptr<const MascheraDellaCattura> maschera, std::function<void()> finita);

// A camera running, and its source as GStreamer names it.
struct Telecamera {
  std::shared_ptr<CatturaDelloSchermo> cattura;
  std::string sorgente;
};

using AvviaTelecamera = std::function<std::expected<Telecamera, ErroreCattura>(std::function<void()> finita)>;

// Where a call's camera is looked for: the video devices under `dispositivi`. Only test runs that
// need moving pictures ask for the test picture (`di_prova`): it never stands in for a camera.
struct OrigineDellaTelecamera {
  bool di_prova = false;
  std::filesystem::path dispositivi = "/dev";
};

// The camera's source as GStreamer builds it, and its name for the log.
struct SorgenteDellaTelecamera {
  std::string nome;
  std::string descrizione;
  bool operator==(const SorgenteDellaTelecamera&) const = default;
};

// The first video device that opens (video0, video1, …), or the test picture when asked; none on a
// PC without a camera.
[[nodiscard]] std::optional<SorgenteDellaTelecamera> scegli_la_telecamera(const OrigineDellaTelecamera& origine);

// The chosen source's frames, 320 x 240 at 15 a second; the error "nessuna telecamera" where there
// is none. `finita` as for the screen's, when the camera fails or goes.
[[nodiscard]] std::expected<Telecamera, ErroreCattura> avvia_telecamera(const OrigineDellaTelecamera& origine,
                                                                      std::function<void()> finita);

}  // namespace qv::desktop
