#pragma once
// The peer's screen, drawn in an X window of ours: a child of the call window, over the bottom of
// its page, or a window of its own when the call window's handle is not known. It is created
// unmapped and drawn into from the first frame on, so that showing it shows the latest picture.
// The screens of several peers share that place, each in a tile of its own.

#include <cstdint>
#include <mutex>

#include "sistema/cattura_dello_schermo.hpp"
#include "sistema/webrtc/connessione.hpp"

struct xcb_connection_t;

namespace qv::desktop::webrtc {

struct RiquadroDelloSchermo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t larghezza = 0;
  std::uint32_t altezza = 0;
  bool operator==(const RiquadroDelloSchermo&) const = default;
};

class SchermoRemoto {
 public:
  // The size frames are drawn at.
  static constexpr std::uint32_t kLarghezza = 480;
  static constexpr std::uint32_t kAltezza = 300;

  SchermoRemoto() = default;
  ~SchermoRemoto();
  SchermoRemoto(const SchermoRemoto&) = delete;
  SchermoRemoto& operator=(const SchermoRemoto&) = delete;

  // From any thread; each a no-op when the display does not answer.
  void mostra(ManigliaNativa dentro, PostoDelloSchermo posto);
  void nascondi();
  // A frame of kLarghezza x kAltezza.
  void disegna(const Fotogramma& fotogramma);

 private:
  bool open_locked();
  void put_locked(const Fotogramma& f);

  std::mutex lock_;
  xcb_connection_t* x_ = nullptr;       // under lock_
  std::uint32_t finestra_ = 0;          // under lock_
  std::uint32_t contesto_ = 0;          // under lock_
  std::uint32_t radice_ = 0;            // under lock_
  std::uint8_t profondita_ = 0;         // under lock_
  bool guasto_ = false;                 // under lock_
  Fotogramma ultimo_;                   // under lock_
  // The tile's size, and the last frame at that size when it is smaller than a frame.
  std::uint32_t larghezza_ = kLarghezza;  // under lock_
  std::uint32_t altezza_ = kAltezza;      // under lock_
  Fotogramma ridotto_;                    // under lock_
};

// The tile of the screen in place `posto` within a window of that size: the screens shown share
// the band below the window's controls in a grid as square as their number allows, centred, each
// at a frame's proportions and never larger than a frame.
RiquadroDelloSchermo riquadro_dello_schermo(std::uint32_t larghezza, std::uint32_t altezza, PostoDelloSchermo posto);

// The frame at a smaller size, each pixel taken from the nearest one of the frame.
void reduce_frame(const Fotogramma& da, std::uint32_t larghezza, std::uint32_t altezza, Fotogramma& in);

}  // namespace qv::desktop::webrtc
