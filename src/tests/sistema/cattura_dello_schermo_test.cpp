// The mask on a captured frame: each listed window black where it is on the screen, scaled to the
// frame, rounded outwards and clipped; a window gone, the rest of the frame and the rows' padding
// left as they were. Then the capture of a display of its own, whose windows the X server places.
#include "sistema/cattura_dello_schermo.hpp"
#include "sistema/risorse_del_processo.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

namespace qv::desktop::test {
namespace {

struct Scatola {
  std::uint32_t x0, y0, x1, y1;  // ends excluded
};

TEST(MascheraSulFotogramma, EachShownWindowIsBlackWhereItIsAndNothingElseChanges) {
  // A 40 x 20 screen captured at half its size, rows padded by two pixels' worth of bytes.
  constexpr std::uint32_t kSchermoL = 40, kSchermoA = 20, kL = 20, kA = 10, kPasso = kL * 4 + 8;
  Fotogramma f{kL, kA, kPasso, std::vector<std::uint8_t>(std::size_t{kPasso} * kA, 0xff)};
  const std::map<ManigliaNativa, Rettangolo> posti{
      {0x100, {4, 2, 8, 6}},      // whole pixels of the frame
      {0x300, {35, 15, 10, 10}},  // past the screen's corner
      {0x400, {25, 1, 1, 1}},     // one screen pixel: the frame pixel that holds it
  };
  MascheraDellaCattura maschera;
  for (const ManigliaNativa finestra : {0x100, 0x200, 0x300, 0x400}) maschera.annerisci(finestra);
  std::vector<ManigliaNativa> chieste;
  annerisci_la_maschera(
      f, maschera,
      [&](ManigliaNativa finestra) -> std::optional<Rettangolo> {
        chieste.push_back(finestra);
        // 0x200 is gone.
        const auto it = posti.find(finestra);
        return it == posti.end() ? std::nullopt : std::optional(it->second);
      },
      kSchermoL, kSchermoA);
  EXPECT_EQ(chieste, (std::vector<ManigliaNativa>{0x100, 0x200, 0x300, 0x400}));

  // Each one frame pixel wider all round than its scaled rectangle, rounded outwards.
  const std::vector<Scatola> nere{{1, 0, 7, 5}, {16, 6, 20, 10}, {11, 0, 14, 2}};
  for (std::uint32_t y = 0; y < kA; ++y) {
    for (std::uint32_t b = 0; b < kPasso; ++b) {
      const std::uint32_t x = b / 4;
      const bool nero = x < kL && std::ranges::any_of(nere, [&](const Scatola& s) {
                          return x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1;
                        });
      ASSERT_EQ(f.pixel[std::size_t{y} * kPasso + b], nero ? 0 : 0xff) << fmt::format("x={} y={} byte={}", x, y, b % 4);
    }
  }
}

TEST(MascheraSulFotogramma, AnEmptyMaskOrAScreenOfNoSizeLeavesTheFrameAlone) {
  Fotogramma f{4, 2, 16, std::vector<std::uint8_t>(32, 0x7f)};
  const auto pieno = f.pixel;
  const PostoDellaFinestra ovunque = [](ManigliaNativa) { return std::optional(Rettangolo{0, 0, 100, 100}); };
  annerisci_la_maschera(f, MascheraDellaCattura{}, ovunque, 8, 4);
  EXPECT_EQ(f.pixel, pieno);
  MascheraDellaCattura una;
  una.annerisci(1);
  annerisci_la_maschera(f, una, ovunque, 0, 0);
  EXPECT_EQ(f.pixel, pieno);
}

// A folder of devices the test makes: files named as video devices that open no camera.
class CartellaDeiDispositivi {
 public:
  explicit CartellaDeiDispositivi(std::initializer_list<const char*> nomi)
      : percorso_(std::filesystem::temp_directory_path() / fmt::format("dispositivi-{}-{}", ::getpid(), ++quante_)) {
    std::filesystem::create_directories(percorso_);
    for (const char* nome : nomi) std::ofstream(percorso_ / nome) << "non una telecamera";
  }
  ~CartellaDeiDispositivi() { std::filesystem::remove_all(percorso_); }
  CartellaDeiDispositivi(const CartellaDeiDispositivi&) = delete;
  CartellaDeiDispositivi& operator=(const CartellaDeiDispositivi&) = delete;
  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  static inline int quante_ = 0;
  std::filesystem::path percorso_;
};

// Only a camera that opens is ever the source: where there is none the choice is none and the
// camera does not start, whatever the test picture could show; the test picture only when asked.
TEST(SceltaDellaTelecamera, APcWithoutACameraHasNoSourceAndOnlyTestRunsAskingForItGetTheTestPicture) {
  const CartellaDeiDispositivi vuota{};
  const CartellaDeiDispositivi finte{"video0", "video1", "videoX", "video"};
  struct Caso {
    const char* nome;
    OrigineDellaTelecamera origine;
    std::optional<std::string> sorgente;
  };
  std::vector<Caso> casi{
      {"no device", {false, vuota.percorso()}, std::nullopt},
      {"files named as devices that open nothing", {false, finte.percorso()}, std::nullopt},
      {"a folder that is not there", {false, vuota.percorso() / "manca"}, std::nullopt},
      {"the test picture asked for", {true, vuota.percorso()}, "videotestsrc"},
  };
  // This machine's own devices, when it has no camera.
  std::error_code errore;
  const bool con_telecamera = std::ranges::any_of(std::filesystem::directory_iterator("/dev", errore), [](const auto& voce) {
    return voce.path().filename().string().starts_with("video");
  });
  if (!con_telecamera) casi.push_back({"this machine, which has no /dev/video*", {}, std::nullopt});
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto scelta = scegli_la_telecamera(caso.origine);
    EXPECT_EQ(scelta ? std::optional(scelta->nome) : std::nullopt, caso.sorgente);
    auto avviata = avvia_telecamera(caso.origine, [] {});
    if (caso.sorgente) {
      ASSERT_TRUE(avviata) << avviata.error().dettaglio;
      EXPECT_EQ(avviata->sorgente, *caso.sorgente);
    } else {
      ASSERT_FALSE(avviata);
      EXPECT_EQ(avviata.error().dettaglio, "nessuna telecamera");
    }
  }
}

// Asking files named as devices whether they are cameras leaves nothing open or running.
TEST(SceltaDellaTelecamera, AskingDevicesThatOpenNothingLeavesNothingBehind) {
  const CartellaDeiDispositivi finte{"video0", "video1"};
  const OrigineDellaTelecamera origine{false, finte.percorso()};
  EXPECT_FALSE(scegli_la_telecamera(origine));
  const Risorse prima = risorse_del_processo();
  for (int volta = 0; volta < 10; ++volta) EXPECT_FALSE(scegli_la_telecamera(origine));
  const Risorse dopo = risorse_del_processo();
  EXPECT_TRUE(dopo.entro(prima)) << "prima " << in_testo(prima) << ", dopo " << in_testo(dopo);
}

// A capture that gave its frames and stopped is freed whole, its pipeline's bus and what that
// holds open with it: kept, the messages its bus posted would keep the pipeline.
TEST(CatturaDellaTelecamera, AStoppedCaptureLeavesNothingOpenOrRunning) {
  const OrigineDellaTelecamera origine{true, {}};
  const auto una_cattura = [&] {
    auto avviata = avvia_telecamera(origine, [] {});
    ASSERT_TRUE(avviata) << avviata.error().dettaglio;
    std::mutex m;
    std::condition_variable cv;
    bool visto = false;
    const auto iscrizione = avviata->cattura->iscrivi([&](const Fotogramma&) {
      std::lock_guard l(m);
      visto = true;
      cv.notify_all();
    });
    {
      std::unique_lock l(m);
      EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return visto; }));
    }
    avviata->cattura->disiscrivi(iscrizione);
  };
  una_cattura();
  const Risorse prima = risorse_a_pipeline_ferme(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  for (int volta = 0; volta < 3; ++volta) una_cattura();
  const Risorse dopo = risorse_a_pipeline_ferme(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  EXPECT_TRUE(dopo.entro(prima)) << "prima " << in_testo(prima) << ", dopo " << in_testo(dopo);
}

TEST(CatturaDelloSchermo, AFrameReachesEachReceiverStillSubscribed) {
  struct Prova : CatturaDelloSchermo {
    void fotogramma(const Fotogramma& f) { consegna(f); }
  } cattura;
  std::vector<std::string> visti;
  const auto uno = cattura.iscrivi([&](const Fotogramma& f) { visti.push_back(fmt::format("uno {}", f.larghezza)); });
  cattura.iscrivi([&](const Fotogramma& f) { visti.push_back(fmt::format("due {}", f.larghezza)); });
  cattura.fotogramma(Fotogramma{3, 1, 12, std::vector<std::uint8_t>(12)});
  cattura.disiscrivi(uno);
  cattura.fotogramma(Fotogramma{5, 1, 20, std::vector<std::uint8_t>(20)});
  EXPECT_EQ(visti, (std::vector<std::string>{"uno 3", "due 3", "due 5"}));
}

// An Xvfb of its own, white, with DISPLAY naming it while it lives.
class DisplayDiProva {
 public:
  DisplayDiProva() {
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(tubo[0]);
      const auto fd = std::to_string(tubo[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x200x24", "-wr", "-ac", "-noreset",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(tubo[1]);
    // Up to the newline, which the server writes apart from the number: a pipe closed after the
    // number alone fails its second write, and the server ends. A signal for another child of
    // the test may cut a read short.
    std::string numero;
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(tubo[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      numero += c;
    }
    ::close(tubo[0]);
    if (numero.empty() || c != '\n') return;
    nome_ = ":" + numero;
    if (const char* prima = std::getenv("DISPLAY")) prima_ = prima;
    ::setenv("DISPLAY", nome_.c_str(), 1);
  }
  ~DisplayDiProva() {
    if (prima_) {
      ::setenv("DISPLAY", prima_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool pronto() const { return !nome_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string nome_;
  std::optional<std::string> prima_;
};

xcb_window_t green_window(xcb_connection_t* x, std::int16_t px, std::int16_t py, std::uint16_t l, std::uint16_t a,
                          std::uint16_t bordo = 0) {
  const xcb_screen_t* schermo = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t w = xcb_generate_id(x);
  const std::uint32_t valori[] = {0x00ff00, 0x00ff00};
  xcb_create_window(x, XCB_COPY_FROM_PARENT, w, schermo->root, px, py, l, a, bordo, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    schermo->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, valori);
  return w;
}

TEST(CatturaX11, EachFrameIsBlackOverTheMasksShownWindowsBorderIncludedAndShowsTheRest) {
  DisplayDiProva display;
  ASSERT_TRUE(display.pronto());
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  // Masked: one shown with a border of 5, one never shown, one gone; and one shown, not masked.
  const auto coperta = green_window(x, 40, 20, 70, 50, 5);
  const auto nascosta = green_window(x, 200, 120, 50, 50);
  const auto andata = green_window(x, 40, 120, 50, 50);
  const auto libera = green_window(x, 200, 20, 60, 40);
  for (const auto w : {coperta, andata, libera}) xcb_map_window(x, w);
  xcb_destroy_window(x, andata);
  // A round trip: everything above is done once the server answers.
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  auto maschera = std::make_shared<MascheraDellaCattura>();
  for (const auto w : {coperta, nascosta, andata}) maschera->annerisci(w);

  auto cattura = avvia_cattura_x11(maschera, [] {});
  ASSERT_TRUE(cattura.has_value()) << cattura.error().dettaglio;
  std::mutex m;
  std::condition_variable cv;
  std::optional<Fotogramma> visto;
  // The free window's middle is green in the frame taken: the windows are on the screen.
  const auto iscrizione = (*cattura)->iscrivi([&](const Fotogramma& f) {
    const auto* p = f.pixel.data() + std::size_t{80} * f.passo + std::size_t{460} * 4;
    if (p[0] != 0 || p[1] != 0xff || p[2] != 0) return;
    std::lock_guard l(m);
    if (!visto) visto = f;
    cv.notify_all();
  });
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return visto.has_value(); }));
  }
  (*cattura)->disiscrivi(iscrizione);
  ASSERT_EQ(visto->larghezza, 640u);
  ASSERT_EQ(visto->altezza, 400u);
  // The screen at twice its size. A window's place is its border's outer corner: the covered one
  // spans 40..119 x 20..79, its inside from 45 x 25; the black, half a screen pixel more.
  const auto colore = [&](std::uint32_t sx, std::uint32_t sy) {
    const auto* p = visto->pixel.data() + std::size_t{sy * 2} * visto->passo + std::size_t{sx * 2} * 4;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  using Rgb = std::array<int, 3>;
  const Rgb nero{0, 0, 0}, bianco{0xff, 0xff, 0xff}, verde{0, 0xff, 0};
  for (const auto& [sx, sy, atteso] : std::vector<std::tuple<std::uint32_t, std::uint32_t, Rgb>>{
           {40, 20, nero}, {119, 79, nero}, {80, 50, nero}, {42, 50, nero},   // the covered window, its border too
           {39, 50, bianco}, {121, 50, bianco}, {80, 81, bianco},              // just outside it
           {225, 145, bianco}, {65, 145, bianco},                               // the window never shown, the one gone
           {230, 40, verde},                                                    // the free window
           {5, 190, bianco}}) {
    EXPECT_EQ(colore(sx, sy), atteso) << fmt::format("x={} y={}", sx, sy);
  }
  xcb_disconnect(x);
}

}  // namespace
}  // namespace qv::desktop::test
