/*
 * Runs GStreamer pipelines that end in an appsink and hands their frames to the subscribers, for
 * the X screen and for the camera. Each start function composes a pipeline description, and the
 * shared base class builds and plays it. From then on the streaming thread copies each frame, lets
 * the subclass alter it and delivers it under the subscribers' lock. The screen capture uses that
 * step to black out the masked windows, so it must come before delivery. The pipeline has to stop
 * before anything its callbacks use is destroyed.
 */
#include "sistema/cattura_dello_schermo.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "sistema/gst.hpp"

namespace qv::desktop {

void annerisci_la_maschera(Fotogramma& f, const MascheraDellaCattura& maschera, const PostoDellaFinestra& posto,
                           std::uint32_t schermo_larghezza, std::uint32_t schermo_altezza) {
  // Both sizes are divisors below.
  if (schermo_larghezza == 0 || schermo_altezza == 0) return;
  const double sx = static_cast<double>(f.larghezza) / schermo_larghezza;
  const double sy = static_cast<double>(f.altezza) / schermo_altezza;
  // Clamped while still a double: a window partly off the left or top edge gives negative values,
  // and converting those to unsigned is undefined. Since clamping keeps the order, x0 never
  // exceeds x1 and their difference cannot wrap.
  const auto clip = [](double v, std::uint32_t fino) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(fino)));
  };
  for (const auto finestra : maschera.finestre()) {
    const auto dove = posto(finestra);
    if (!dove || dove->larghezza <= 0 || dove->altezza <= 0) continue;
    const auto& r = *dove;
    // One frame pixel more on each side: bilinear scaling mixes a window's edge into its neighbours.
    const auto x0 = clip(std::floor(r.x * sx) - 1, f.larghezza);
    // With a 1280 pixel wide screen on a 640 pixel frame, a window at x 101 and 200 wide spans
    // 50.5 to 150.5: x0 is 50 - 1 = 49 and x1 is 151 + 1 = 152, the latter excluded. The sum is
    // made in double so that it cannot overflow 32 bits.
    const auto x1 = clip(std::ceil((static_cast<double>(r.x) + r.larghezza) * sx) + 1, f.larghezza);
    const auto y0 = clip(std::floor(r.y * sy) - 1, f.altezza);
    const auto y1 = clip(std::ceil((static_cast<double>(r.y) + r.altezza) * sy) + 1, f.altezza);
    for (auto y = y0; y < y1; ++y) {
      const std::size_t inizio = static_cast<std::size_t>(y) * f.passo + static_cast<std::size_t>(x0) * 4;
      const std::size_t lunghezza = static_cast<std::size_t>(x1 - x0) * 4;
      if (inizio + lunghezza > f.pixel.size()) return;
      std::memset(f.pixel.data() + inizio, 0, lunghezza);
    }
  }
}

std::uint64_t CatturaDelloSchermo::iscrivi(Ricevente ricevente) {
  std::lock_guard l(lock_);
  // Numbers start at 1 and are not reused, so dropping a stale one cannot remove a later receiver.
  riceventi_.emplace(++ultimo_, std::move(ricevente));
  return ultimo_;
}

void CatturaDelloSchermo::disiscrivi(std::uint64_t numero) {
  std::lock_guard l(lock_);
  riceventi_.erase(numero);
}

// Under the lock, so that a receiver dropped is never called after.
void CatturaDelloSchermo::consegna(const Fotogramma& fotogramma) {
  // The mutex is not recursive: a receiver must not subscribe or unsubscribe from inside its own
  // call. A slow receiver also delays the others and the capture's thread.
  std::lock_guard l(lock_);
  for (const auto& [_, ricevente] : riceventi_) ricevente(fotogramma);
}

namespace {

constexpr std::uint32_t kLarghezza = 640;
constexpr std::uint32_t kAltezzaMassima = 400;

// Where the window is on the screen, if it is shown: one gone, or not mapped, covers nothing.
std::optional<Rettangolo> place_of(xcb_connection_t* x, xcb_window_t radice, ManigliaNativa maniglia) {
  const auto finestra = static_cast<xcb_window_t>(maniglia);
  // The three requests go out before any reply is awaited, so a window costs about one round trip
  // instead of three. This runs for each masked window at every frame.
  auto c_attributi = xcb_get_window_attributes(x, finestra);
  auto c_geometria = xcb_get_geometry(x, finestra);
  // The geometry's own x and y are relative to the parent, which under many window managers is a
  // decoration frame; translating the window's origin to the root gives its place on the screen.
  auto c_posto = xcb_translate_coordinates(x, finestra, radice, 0, 0);
  auto* attributi = xcb_get_window_attributes_reply(x, c_attributi, nullptr);
  auto* geometria = xcb_get_geometry_reply(x, c_geometria, nullptr);
  auto* posto = xcb_translate_coordinates_reply(x, c_posto, nullptr);
  std::optional<Rettangolo> out;
  if (attributi && geometria && posto && attributi->map_state == XCB_MAP_STATE_VIEWABLE) {
    // The border is the window's too.
    const std::int32_t bordo = geometria->border_width;
    // The translated origin lies inside the border. With a border of 2, an origin of (50, 40) and
    // a size of 300 x 200, the rectangle is (48, 38), 304 x 204.
    out = Rettangolo{posto->dst_x - bordo, posto->dst_y - bordo, geometria->width + 2 * bordo, geometria->height + 2 * bordo};
  }
  // XCB leaves the replies to the caller to free; one that failed is null, which free accepts.
  std::free(attributi);
  std::free(geometria);
  std::free(posto);
  return out;
}

// A pipeline ending in the appsink "uscita", whose frames, BGRx, go to the subscribers once
// `ritocca` has seen them; it ends once, on its first error or end of stream.
class CatturaGst : public CatturaDelloSchermo {
 public:
  explicit CatturaGst(std::function<void()> finita) : finita_(std::move(finita)) {}

  // A subclass whose ritocca uses its own members must call ferma in its own destructor, because
  // those members are already gone when this one runs. The second call then finds no pipeline and
  // does nothing.
  ~CatturaGst() override { ferma(); }

  std::expected<void, ErroreCattura> avvia_pipeline(const std::string& descrizione) {
    GError* errore = nullptr;
    pipeline_ = gst_parse_launch(descrizione.c_str(), &errore);
    // The parser can return both a pipeline and an error. That counts as a failure too, and the
    // pipeline stays in pipeline_ for the destructor to release.
    if (pipeline_ == nullptr || errore != nullptr) {
      const std::string perche = errore ? errore->message : "pipeline vuota";
      g_clear_error(&errore);
      return std::unexpected(ErroreCattura{"la cattura non si costruisce: " + perche});
    }
    GstElement* uscita = gst_bin_get_by_name(GST_BIN(pipeline_), "uscita");
    GstAppSinkCallbacks richiami{};
    richiami.new_sample = [](GstAppSink* sink, gpointer d) {
      // The flow result is OK even for a frame that on_sample skips, so one unusable frame does
      // not end the stream.
      static_cast<CatturaGst*>(d)->on_sample(sink);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(uscita), &richiami, this, nullptr);
    gst_object_unref(uscita);
    GstBus* bus = gst_element_get_bus(pipeline_);
    // A sync handler runs on the thread that posts the message, so no main loop is needed to
    // notice the end. It is set before playing starts, so that early errors reach it too.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer d) {
          if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
            static_cast<CatturaGst*>(d)->end_once();
          }
          // Ours to free: kept, the pipeline's own messages would keep the pipeline, and its device.
          gst_message_unref(m);
          return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
    // Only an immediate refusal shows here; a failure that comes later reaches the bus handler and
    // end_once.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      return std::unexpected(ErroreCattura{"la cattura non parte"});
    }
    return {};
  }

 protected:
  // On the streaming thread, before the frame goes out.
  virtual void ritocca(Fotogramma&) {}

  // No frame comes after.
  void ferma() {
    if (pipeline_ == nullptr) return;
    // Going to NULL waits for the streaming threads to finish. So neither a receiver nor finita_
    // may release the last reference to the capture from such a thread: it would wait for itself.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    // The handler holds a bare pointer to this object, which a bus referenced elsewhere could
    // outlive.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(std::exchange(pipeline_, nullptr));
  }

 private:
  void on_sample(GstAppSink* sink) {
    GstSample* campione = gst_app_sink_pull_sample(sink);
    if (campione == nullptr) return;
    GstBuffer* buffer = gst_sample_get_buffer(campione);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(campione), 0);
    gint larghezza = 0;
    gint altezza = 0;
    GstMapInfo mappa;
    // Mapping comes last in the chain, so the unmap below is reached only when the map succeeded.
    if (buffer != nullptr && gst_structure_get_int(s, "width", &larghezza) && gst_structure_get_int(s, "height", &altezza) &&
        larghezza > 0 && altezza > 0 && gst_buffer_map(buffer, &mappa, GST_MAP_READ)) {
      Fotogramma f;
      f.larghezza = static_cast<std::uint32_t>(larghezza);
      f.altezza = static_cast<std::uint32_t>(altezza);
      // The caps in both descriptions fix BGRx, whose rows have no padding at four bytes a pixel:
      // 320 x 240 gives 1280 bytes a row and 307200 in all. A shorter buffer is dropped below, not
      // read past its end.
      f.passo = f.larghezza * 4;
      const std::size_t servono = static_cast<std::size_t>(f.passo) * f.altezza;
      if (mappa.size >= servono) {
        // A copy, because the buffer is mapped for reading only and ritocca writes to the pixels.
        f.pixel.assign(mappa.data, mappa.data + servono);
        ritocca(f);
        consegna(f);
      }
      gst_buffer_unmap(buffer, &mappa);
    }
    gst_sample_unref(campione);
  }

  void end_once() {
    // Several elements can post errors from different threads; the atomic exchange lets only the
    // first through.
    if (finita_detta_.exchange(true)) return;
    if (finita_) finita_();
  }

  std::function<void()> finita_;
  std::atomic<bool> finita_detta_{false};
  GstElement* pipeline_ = nullptr;
};

class CatturaX11 final : public CatturaGst {
 public:
  CatturaX11(std::shared_ptr<const MascheraDellaCattura> maschera, std::function<void()> finita)
      : CatturaGst(std::move(finita)), maschera_(std::move(maschera)) {}

  // The pipeline stops before the display goes: a frame asks it where the windows are.
  ~CatturaX11() override {
    ferma();
    if (x_ != nullptr) xcb_disconnect(x_);
  }

  std::expected<void, ErroreCattura> avvia() {
    // A null name means the display in DISPLAY. XCB returns a connection object even on failure,
    // and the destructor disconnects that one as well.
    x_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x_) != 0) return std::unexpected(ErroreCattura{"il display non risponde"});
    const xcb_screen_t* schermo = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    // The width is the divisor for the frame's height just below.
    if (schermo == nullptr || schermo->width_in_pixels == 0) return std::unexpected(ErroreCattura{"display senza schermo"});
    radice_ = schermo->root;
    schermo_larghezza_ = schermo->width_in_pixels;
    schermo_altezza_ = schermo->height_in_pixels;
    // The screen's proportions, at an even height the encoder takes.
    const auto altezza = std::min<std::uint32_t>(
        kAltezzaMassima, static_cast<std::uint32_t>(kLarghezza * schermo_altezza_ / schermo_larghezza_) & ~1u);
    // A 1366 x 768 screen gives 359, made even as 358; a 1080 x 1920 one gives 1136, capped at
    // 400, so the two axes can have different scales. With add-borders=false the picture fills the
    // whole frame, which the mask's arithmetic relies on: bars would shift the windows. One buffer
    // with drop=true discards old frames when the receivers are slow.
    return avvia_pipeline(fmt::format(
        "ximagesrc use-damage=false show-pointer=false ! video/x-raw,framerate={}/1 ! videoconvert"
        " ! videoscale method=bilinear add-borders=false ! video/x-raw,format=BGRx,width={},height={},pixel-aspect-ratio=1/1"
        " ! appsink name=uscita sync=false max-buffers=1 drop=true",
        kFotogrammiAlSecondo, kLarghezza, std::max(altezza, 2u)));
  }

 private:
  void ritocca(Fotogramma& f) override {
    annerisci_la_maschera(
        f, *maschera_, [this](ManigliaNativa finestra) { return place_of(x_, radice_, finestra); }, schermo_larghezza_,
        schermo_altezza_);
  }

  std::shared_ptr<const MascheraDellaCattura> maschera_;
  // Read by the streaming thread only, once started.
  xcb_connection_t* x_ = nullptr;
  xcb_window_t radice_ = 0;
  std::uint32_t schermo_larghezza_ = 0;
  std::uint32_t schermo_altezza_ = 0;
};

}  // namespace

std::optional<SorgenteDellaTelecamera> scegli_la_telecamera(const OrigineDellaTelecamera& origine) {
  if (origine.di_prova) return SorgenteDellaTelecamera{"videotestsrc", "videotestsrc is-live=true pattern=ball"};
  init_gstreamer();
  // video0 before video10: the devices in the order the system numbered them.
  std::map<unsigned long, std::filesystem::path> dispositivi;
  std::error_code errore;
  // With the error code, a folder that cannot be read yields no entries instead of an exception.
  for (const auto& voce : std::filesystem::directory_iterator(origine.dispositivi, errore)) {
    const std::string nome = voce.path().filename().string();
    if (!nome.starts_with("video")) continue;
    unsigned long numero = 0;
    const char* fine = nome.data() + nome.size();
    // All that follows the five letters must be a number: "video" alone and "video1a" are both
    // passed over.
    const auto [dove, esito] = std::from_chars(nome.data() + 5, fine, numero);
    if (esito == std::errc{} && dove == fine) dispositivi.emplace(numero, voce.path());
  }
  for (const auto& [_, percorso] : dispositivi) {
    if (risponde("v4l2src", percorso.c_str())) {
      // decodebin lets a camera that delivers compressed pictures, such as JPEG, serve as well as
      // one with raw frames.
      return SorgenteDellaTelecamera{"v4l2src", fmt::format("v4l2src device=\"{}\" ! decodebin", percorso.string())};
    }
  }
  return std::nullopt;
}

std::expected<Telecamera, ErroreCattura> avvia_telecamera(const OrigineDellaTelecamera& origine,
                                                         std::function<void()> finita) {
  const auto sorgente = scegli_la_telecamera(origine);
  if (!sorgente) return std::unexpected(ErroreCattura{"nessuna telecamera"});
  // Needed here too: with di_prova the choice returns before its own initialisation.
  init_gstreamer();
  auto cattura = std::make_shared<CatturaGst>(std::move(finita));
  const auto avviata = cattura->avvia_pipeline(fmt::format(
      "{} ! videoconvert ! videoscale ! videorate"
      " ! video/x-raw,format=BGRx,width={},height={},framerate={}/1,pixel-aspect-ratio=1/1"
      " ! appsink name=uscita sync=false max-buffers=1 drop=true",
      sorgente->descrizione, kLarghezzaDellaTelecamera, kAltezzaDellaTelecamera, kFotogrammiDellaTelecamera));
  // Returning drops the only reference, and the destructor stops whatever part of the pipeline had
  // started.
  if (!avviata) return std::unexpected(avviata.error());
  return Telecamera{std::move(cattura), sorgente->nome};
}

std::expected<std::shared_ptr<CatturaDelloSchermo>, ErroreCattura> avvia_cattura_x11(
    std::shared_ptr<const MascheraDellaCattura> maschera, std::function<void()> finita) {
  init_gstreamer();
  auto cattura = std::make_shared<CatturaX11>(std::move(maschera), std::move(finita));
  if (auto avviata = cattura->avvia(); !avviata) return std::unexpected(avviata.error());
  return cattura;
}

}  // namespace qv::desktop
