#pragma once
// On X11 nothing keeps a window out of another program's capture; the only capture that can
// leave ours out is our own screen share. The windows named here, by their native handle, are
// painted black in every picture it takes.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace qv::desktop {

using ManigliaNativa = std::uint64_t;

// Shared between the thread that covers the windows and the capture that reads each frame.
class MascheraDellaCattura {
 public:
  void annerisci(ManigliaNativa finestra);
  void togli(ManigliaNativa finestra);
  [[nodiscard]] bool annerita(ManigliaNativa finestra) const;
  // In handle order.
  [[nodiscard]] std::vector<ManigliaNativa> finestre() const;

 private:
  mutable std::mutex lock_;
  std::set<ManigliaNativa> finestre_;  // under lock_
};

}  // namespace qv::desktop
