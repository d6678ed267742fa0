#pragma once
// The peer's screen, drawn in an X window of ours: a child of the call window, over the bottom of
// its page, or a window of its own when the call window's handle is not known. It is created
// unmapped and drawn into from the first frame on, so that showing it shows the latest picture.

#include <cstdint>
#include <mutex>

#include "sistema/cattura_dello_schermo.hpp"

struct xcb_connection_t;

namespace qv::desktop::webrtc {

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
  void mostra(ManigliaNativa dentro);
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
};

}  // namespace qv::desktop::webrtc
