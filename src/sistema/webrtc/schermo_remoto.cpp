#include "sistema/webrtc/schermo_remoto.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace qv::desktop::webrtc {
namespace {

// Below the call window's title and buttons.
constexpr std::int32_t kSottoIComandi = 200;

}  // namespace

SchermoRemoto::~SchermoRemoto() {
  std::lock_guard l(lock_);
  if (x_ == nullptr) return;
  if (finestra_ != 0) xcb_destroy_window(x_, finestra_);
  xcb_disconnect(x_);
}

bool SchermoRemoto::open_locked() {
  if (guasto_) return false;
  if (x_ != nullptr) return true;
  x_ = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* schermo = xcb_connection_has_error(x_) == 0 ? xcb_setup_roots_iterator(xcb_get_setup(x_)).data : nullptr;
  if (schermo == nullptr) {
    xcb_disconnect(x_);
    x_ = nullptr;
    guasto_ = true;
    return false;
  }
  radice_ = schermo->root;
  profondita_ = schermo->root_depth;
  finestra_ = xcb_generate_id(x_);
  const std::uint32_t valori[] = {schermo->black_pixel};
  xcb_create_window(x_, XCB_COPY_FROM_PARENT, finestra_, radice_, 0, 0, kLarghezza, kAltezza, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, schermo->root_visual, XCB_CW_BACK_PIXEL, valori);
  contesto_ = xcb_generate_id(x_);
  xcb_create_gc(x_, contesto_, finestra_, 0, nullptr);
  xcb_flush(x_);
  return true;
}

void SchermoRemoto::mostra(ManigliaNativa dentro) {
  std::lock_guard l(lock_);
  if (!open_locked()) return;
  std::int32_t x = 0;
  std::int32_t y = 0;
  auto genitore = static_cast<xcb_window_t>(dentro);
  if (genitore != 0) {
    auto* geometria = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, genitore), nullptr);
    if (geometria != nullptr) {
      x = std::max(0, (static_cast<std::int32_t>(geometria->width) - static_cast<std::int32_t>(kLarghezza)) / 2);
      y = std::clamp(static_cast<std::int32_t>(geometria->height) - static_cast<std::int32_t>(kAltezza), 0, kSottoIComandi);
      std::free(geometria);
    } else {
      // The call window went: a window of its own.
      genitore = 0;
    }
  }
  xcb_reparent_window(x_, finestra_, genitore != 0 ? genitore : radice_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y));
  xcb_map_window(x_, finestra_);
  const std::uint32_t sopra[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x_, finestra_, XCB_CONFIG_WINDOW_STACK_MODE, sopra);
  if (!ultimo_.pixel.empty()) put_locked(ultimo_);
  xcb_flush(x_);
}

void SchermoRemoto::nascondi() {
  std::lock_guard l(lock_);
  if (x_ == nullptr) return;
  xcb_unmap_window(x_, finestra_);
  xcb_flush(x_);
}

void SchermoRemoto::disegna(const Fotogramma& fotogramma) {
  std::lock_guard l(lock_);
  if (!open_locked()) return;
  ultimo_ = fotogramma;
  put_locked(ultimo_);
  xcb_flush(x_);
}

// In bands of rows, each within the request size the server takes.
void SchermoRemoto::put_locked(const Fotogramma& f) {
  if (f.passo == 0 || f.altezza == 0) return;
  const std::size_t massimo = static_cast<std::size_t>(xcb_get_maximum_request_length(x_)) * 4 - 64;
  const std::uint32_t righe = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(massimo / f.passo));
  for (std::uint32_t y = 0; y < f.altezza; y += righe) {
    const std::uint32_t quante = std::min(righe, f.altezza - y);
    xcb_put_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, finestra_, contesto_, static_cast<std::uint16_t>(f.larghezza),
                  static_cast<std::uint16_t>(quante), 0, static_cast<std::int16_t>(y), 0, profondita_,
                  quante * f.passo, f.pixel.data() + static_cast<std::size_t>(y) * f.passo);
  }
}

}  // namespace qv::desktop::webrtc
