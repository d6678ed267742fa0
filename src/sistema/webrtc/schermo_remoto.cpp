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

void SchermoRemoto::mostra(ManigliaNativa dentro, PostoDelloSchermo posto) {
  std::lock_guard l(lock_);
  if (!open_locked()) return;
  auto genitore = static_cast<xcb_window_t>(dentro);
  auto* geometria = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, genitore != 0 ? genitore : radice_), nullptr);
  if (geometria == nullptr && genitore != 0) {
    // The call window went: a window of its own.
    genitore = 0;
    geometria = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, radice_), nullptr);
  }
  RiquadroDelloSchermo riquadro{0, 0, kLarghezza, kAltezza};
  if (geometria != nullptr) {
    riquadro = riquadro_dello_schermo(geometria->width, geometria->height, posto);
    std::free(geometria);
  }
  larghezza_ = riquadro.larghezza;
  altezza_ = riquadro.altezza;
  xcb_reparent_window(x_, finestra_, genitore != 0 ? genitore : radice_, static_cast<std::int16_t>(riquadro.x),
                      static_cast<std::int16_t>(riquadro.y));
  const std::uint32_t misura[] = {larghezza_, altezza_};
  xcb_configure_window(x_, finestra_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, misura);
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

// In bands of rows, each within the request size the server takes; at the tile's size.
void SchermoRemoto::put_locked(const Fotogramma& intero) {
  const Fotogramma* f = &intero;
  if (larghezza_ < intero.larghezza || altezza_ < intero.altezza) {
    reduce_frame(intero, larghezza_, altezza_, ridotto_);
    f = &ridotto_;
  }
  if (f->passo == 0 || f->altezza == 0) return;
  const std::size_t massimo = static_cast<std::size_t>(xcb_get_maximum_request_length(x_)) * 4 - 64;
  const std::uint32_t righe = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(massimo / f->passo));
  for (std::uint32_t y = 0; y < f->altezza; y += righe) {
    const std::uint32_t quante = std::min(righe, f->altezza - y);
    xcb_put_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, finestra_, contesto_, static_cast<std::uint16_t>(f->larghezza),
                  static_cast<std::uint16_t>(quante), 0, static_cast<std::int16_t>(y), 0, profondita_,
                  quante * f->passo, f->pixel.data() + static_cast<std::size_t>(y) * f->passo);
  }
}

RiquadroDelloSchermo riquadro_dello_schermo(std::uint32_t larghezza, std::uint32_t altezza, PostoDelloSchermo posto) {
  constexpr auto kL = SchermoRemoto::kLarghezza;
  constexpr auto kA = SchermoRemoto::kAltezza;
  const std::uint32_t quanti = std::max<std::uint32_t>(1, posto.quanti);
  const std::uint32_t indice = std::min(posto.indice, quanti - 1);
  std::uint32_t colonne = 1;
  while (colonne * colonne < quanti) ++colonne;
  const std::uint32_t righe = (quanti + colonne - 1) / colonne;
  const auto alta = static_cast<std::int64_t>(altezza);
  const auto cima = static_cast<std::uint32_t>(std::clamp<std::int64_t>(alta - kA, 0, kSottoIComandi));
  const std::uint32_t banda = altezza - cima;
  // The largest tile at which the grid fits the band, up to a frame's own size.
  const std::uint64_t per_colonna = larghezza / colonne;
  const std::uint64_t per_riga = banda / righe;
  std::uint64_t l = std::min<std::uint64_t>({kL, per_colonna, per_riga * kL / kA});
  std::uint64_t a = l * kA / kL;
  l = std::max<std::uint64_t>(l, 1);
  a = std::max<std::uint64_t>(a, 1);
  const auto sinistra = std::max<std::int64_t>(0, (static_cast<std::int64_t>(larghezza) - static_cast<std::int64_t>(colonne * l)) / 2);
  return {static_cast<std::int32_t>(sinistra + static_cast<std::int64_t>((indice % colonne) * l)),
          static_cast<std::int32_t>(cima + (indice / colonne) * a), static_cast<std::uint32_t>(l),
          static_cast<std::uint32_t>(a)};
}

void reduce_frame(const Fotogramma& da, std::uint32_t larghezza, std::uint32_t altezza, Fotogramma& in) {
  in.larghezza = larghezza;
  in.altezza = altezza;
  in.passo = larghezza * 4;
  in.pixel.resize(static_cast<std::size_t>(in.passo) * altezza);
  if (da.larghezza == 0 || da.altezza == 0) return;
  for (std::uint32_t y = 0; y < altezza; ++y) {
    const auto* riga = da.pixel.data() + static_cast<std::size_t>(y) * da.altezza / altezza * da.passo;
    auto* verso = in.pixel.data() + static_cast<std::size_t>(y) * in.passo;
    for (std::uint32_t x = 0; x < larghezza; ++x) {
      const auto* p = riga + static_cast<std::size_t>(x) * da.larghezza / larghezza * 4;
      std::copy(p, p + 4, verso + static_cast<std::size_t>(x) * 4);
    }
  }
}

}  // namespace qv::desktop::webrtc
