/*
 * Exercises the GTK clipboard on a real X display, with xclip playing the other program that
 * pastes from it or takes it over. GTK stays on the test thread; clipboard calls and xclip run on
 * workers while that thread turns the main context, because a copy is served to others from there.
 * One display and one window serve the whole suite, and an Xvfb is started only when DISPLAY is
 * unset or empty. Numbers returned by a copy tie later reads and wipes to that copy, and a virtual
 * clock stands in for the wait before a device-link code is wiped.
 */
#include "sistema/appunti.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "sistema/appunti_gtk.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

std::string run_command(const std::string& command) {
  // The deleter is pclose, which waits for the command to end. Its exit status is dropped, so
  // callers judge a command only by what it printed.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[65536];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// Another program on the same display.
std::string xclip_out(const std::string& target = "") {
  // Errors go to /dev/null, so an empty clipboard or a target nobody offers comes back as an empty
  // string, which is what the wipe tests compare with.
  return run_command("xclip -selection clipboard -o" + (target.empty() ? "" : " -t " + target) + " 2>/dev/null");
}

// GTK runs on the test's own thread, as on the interface's thread; the clipboard's callers
// and the other programs run on workers while it turns.
template <class T>
T pump_until(std::future<T> risultato) {
  auto limite = std::chrono::steady_clock::now() + 60s;
  // A zero wait only polls: blocking here would stop GTK, and a worker that needs it would never
  // finish.
  while (risultato.wait_for(0s) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > limite) {
      ADD_FAILURE() << "the work did not end";
      // Returning is no way out: there is no T to give back, and a future from std::async blocks
      // in its destructor until the work ends.
      std::abort();
    }
    // FALSE keeps the iteration from blocking. The sleep comes only when nothing was dispatched,
    // so a burst of events is handled without pauses.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return risultato.get();
}

template <class F>
auto on_worker(F lavoro) {
  // The policy must be async: a deferred task never becomes ready under wait_for. Since this
  // returns only after the work has ended, the lambdas may capture the caller's locals by
  // reference.
  return pump_until(std::async(std::launch::async, std::move(lavoro)));
}

// xclip copies the text (or what the arguments give it) for a single paste, then ends. It
// returns before it holds the clipboard: the wait is for the server to say we lost it.
void copy_by_another_program(const std::string& testo, const std::string& argomenti = "") {
  // The output is redirected because xclip stays in the background holding the selection; with the
  // pipe from popen still open in it, run_command would not reach the end of its input.
  auto comando = "xclip -selection clipboard -i -l 1 " + argomenti + " >/dev/null 2>&1";
  // The text sits between single quotes, so it must not contain one. Passing it through %s keeps
  // percent signs and backslashes as they are and adds no newline. When arguments are given, testo
  // is ignored.
  if (argomenti.empty()) comando = "printf '%s' '" + testo + "' | " + comando;
  on_worker([&] { return run_command(comando); });
  auto limite = std::chrono::steady_clock::now() + 10s;
  // Turns while GDK still sees one of this process's windows as owner; a null or foreign owner
  // ends the loop. GDK learns of the loss from an X event, so the iterations below are what let
  // the condition change.
  for (GdkWindow* owner; (owner = gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD)) && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;) {
    if (std::chrono::steady_clock::now() > limite) {
      ADD_FAILURE() << "xclip did not take the clipboard";
      return;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
}

// Records what each wipe answered.
class SpiaAppunti final : public Appunti {
 public:
  explicit SpiaAppunti(std::shared_ptr<Appunti> vero) : vero_(std::move(vero)) {}

  std::expected<std::uint32_t, std::string> copy_text_to_clipboard(std::string_view testo) override {
    return vero_->copy_text_to_clipboard(testo);
  }
  std::expected<TestoDegliAppunti, std::string> read_clipboard_text(std::size_t massimo) override {
    return vero_->read_clipboard_text(massimo);
  }
  std::expected<bool, std::string> clear_clipboard_if_unchanged(std::uint32_t numero) override {
    auto esito = vero_->clear_clipboard_if_unchanged(numero);
    // Set after the real wipe has answered, so whoever waits on the future finds the clipboard
    // already dealt with. A promise takes one value: a second wipe through the same spy would
    // throw, so each copy needs its own.
    svuotamento_.set_value(esito);
    return esito;
  }
  std::future<std::expected<bool, std::string>> svuotamento() { return svuotamento_.get_future(); }

 private:
  std::shared_ptr<Appunti> vero_;
  std::promise<std::expected<bool, std::string>> svuotamento_;
};

class AppuntiGtkTest : public testing::Test {
 protected:
  // A virtual X display of our own when the tests have none.
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      xvfb_ = fork();
      if (xvfb_ == 0) {
        // Asks the kernel to end the server if the test process dies without reaching the
        // teardown, for instance through the abort in pump_until.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int nulla = open("/dev/null", O_WRONLY);
        dup2(nulla, 1);
        dup2(nulla, 2);
        // Puts the pipe at the descriptor number that -displayfd names below.
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr);
        _exit(127);
      }
      // The parent's write end must go first: while it is open, the read loop would never see the
      // end of the pipe if Xvfb failed to start.
      close(fds[1]);
      std::string numero;
      char c;
      while (read(fds[0], &c, 1) == 1 && c != '\n') numero += c;
      close(fds[0]);
      ASSERT_FALSE(numero.empty()) << "Xvfb did not start";
      // Must precede gtk_init_check, which opens the display named here; the xclip commands
      // inherit it too. A reply of "99" gives ":99".
      setenv("DISPLAY", (":" + numero).c_str(), 1);
    }
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in tests
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    finestra_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }

  static void TearDownTestSuite() {
    // Stays 0 when the display was already there. The guard matters because kill with 0 signals
    // the whole process group, and with -1 every process it may reach.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // Built anew for each test, after SetUpTestSuite has filled finestra_.
  std::shared_ptr<AppuntiGtk> appunti_ = std::make_shared<AppuntiGtk>(finestra_);

  static inline pid_t xvfb_ = 0;
  static inline GtkWidget* finestra_ = nullptr;
};

TEST_F(AppuntiGtkTest, CopiesUpToOneMebibyteMarkedSecret) {
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  std::string mebibyte;
  // A running alphabet instead of one repeated letter, so that a piece lost or out of place in a
  // long transfer can show in the comparison.
  for (std::size_t i = 0; mebibyte.size() < kMassimoDegliAppunti; ++i) mebibyte += static_cast<char>('a' + i % 26);
  ASSERT_EQ(on_worker([&] { return run_desktop_copia(appunti_, mebibyte, orologio); }), true);
  EXPECT_EQ(on_worker([] { return xclip_out(); }), mebibyte);
  EXPECT_EQ(on_worker([] { return xclip_out("x-kde-passwordManagerHint"); }), "secret");
  EXPECT_NE(on_worker([] { return xclip_out("TARGETS"); }).find("UTF8_STRING"), std::string::npos);

  // One byte more is refused and the copy before stays; an empty text copies nothing.
  EXPECT_EQ(on_worker([&] { return run_desktop_copia(appunti_, mebibyte + "z", orologio); }),
            std::unexpected("il testo e' troppo lungo per gli appunti"));
  // An empty text is answered with false, not with an error, and the earlier copy survives it.
  EXPECT_EQ(on_worker([&] { return run_desktop_copia(appunti_, "", orologio); }), false);
  EXPECT_EQ(on_worker([] { return xclip_out(); }), mebibyte);
}

TEST_F(AppuntiGtkTest, ReadsBackTheCopyWithItsNumber) {
  // Six units for the first word, four for " no " and two for the emoji's surrogate pair. In UTF-8
  // it is 15 bytes, so a limit counted in bytes would fail the read with 12 below.
  const std::string testo = "Perch\xC3\xA9 no \xF0\x9F\x98\x80";  // 12 UTF-16 units
  auto numero = on_worker([&] { return appunti_->copy_text_to_clipboard(testo); });
  ASSERT_TRUE(numero) << numero.error();
  auto letto = on_worker([&] { return appunti_->read_clipboard_text(12); });
  ASSERT_TRUE(letto);
  EXPECT_EQ(letto->testo, testo);
  EXPECT_EQ(letto->numero, *numero);

  // Longer than asked: no text, but the number.
  letto = on_worker([&] { return appunti_->read_clipboard_text(11); });
  ASSERT_TRUE(letto);
  EXPECT_EQ(letto->testo, std::nullopt);
  EXPECT_EQ(letto->numero, *numero);

  // Another program's text is read too; a picture alone is no text.
  copy_by_another_program("qv2:da-un-altro");
  letto = on_worker([&] { return appunti_->read_clipboard_text(32768); });
  ASSERT_TRUE(letto);
  EXPECT_EQ(letto->testo, "qv2:da-un-altro");
  test::Cartella cartella;
  test::write_file(cartella.path() / "p.png", as_bytes(std::string_view("\x89PNG\r\n\x1a\n", 8)));
  // The file holds just the eight bytes of the PNG signature; xclip offers them under the given
  // type without a text target.
  copy_by_another_program("", "-t image/png < '" + (cartella.path() / "p.png").string() + "'");
  letto = on_worker([&] { return appunti_->read_clipboard_text(32768); });
  ASSERT_TRUE(letto);
  EXPECT_EQ(*letto, TestoDegliAppunti{});
  // xclip was started for a single paste, so this one makes it end.
  on_worker([] { return xclip_out("image/png"); });  // lets the other program go
}

TEST_F(AppuntiGtkTest, EmptiesOnlyWhileStillOurs) {
  auto numero = on_worker([&] { return appunti_->copy_text_to_clipboard("primo"); });
  ASSERT_TRUE(numero);
  EXPECT_EQ(on_worker([&] { return appunti_->clear_clipboard_if_unchanged(*numero); }), true);
  EXPECT_EQ(on_worker([] { return xclip_out(); }), "");

  // A later copy of ours, then another program's copy: neither is touched.
  auto vecchio = on_worker([&] { return appunti_->copy_text_to_clipboard("secondo"); });
  auto nuovo = on_worker([&] { return appunti_->copy_text_to_clipboard("terzo"); });
  ASSERT_TRUE(vecchio && nuovo);
  // The clipboard is still ours here, but holds "terzo": the number decides, not ownership alone.
  EXPECT_EQ(on_worker([&] { return appunti_->clear_clipboard_if_unchanged(*vecchio); }), false);
  EXPECT_EQ(on_worker([] { return xclip_out(); }), "terzo");
  copy_by_another_program("dell utente");
  EXPECT_EQ(on_worker([&] { return appunti_->clear_clipboard_if_unchanged(*nuovo); }), false);
  EXPECT_EQ(on_worker([] { return xclip_out(); }), "dell utente");
}

TEST_F(AppuntiGtkTest, WithoutAWindowNothingIsCopied) {
  auto senza = std::make_shared<AppuntiGtk>(nullptr);
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  EXPECT_EQ(on_worker([&] { return run_desktop_copia(senza, "qualcosa", orologio); }),
            std::unexpected("nessuna finestra proprietaria degli appunti: la copia non parte"));
  // The empty text gives false even without a window, so it is settled before the window is looked
  // for.
  EXPECT_EQ(on_worker([&] { return run_desktop_copia(senza, "", orologio); }), false);
}

// A device-link code is wiped after five minutes on the clock, but not once someone else
// has copied over it.
TEST_F(AppuntiGtkTest, DeviceLinkCodeIsWipedAfterItsTimeOnlyWhileOurs) {
  for (bool altro_copia : {false, true}) {
    SCOPED_TRACE(altro_copia ? "another program copied" : "still ours");
    auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
    auto spia = std::make_shared<SpiaAppunti>(appunti_);
    // Taken before the copy, so the answer is awaited whichever thread gives it.
    auto svuotamento = spia->svuotamento();
    auto inizio = orologio->adesso();
    ASSERT_EQ(on_worker([&] { return run_desktop_copia(spia, " \tQVLINK2:00ff00ff\n", orologio); }), true);
    // The other program serves one paste only, which is kept for the last check of the loop.
    if (altro_copia) copy_by_another_program("altro");
    else EXPECT_EQ(on_worker([] { return xclip_out(); }), " \tQVLINK2:00ff00ff\n");

    while (!orologio->avanza_alla_prossima()) std::this_thread::sleep_for(1ms);
    // The loop above retries until there is a deadline to jump to. The clock then moves by the
    // whole interval with no real waiting, so the difference is exact.
    EXPECT_EQ(orologio->adesso() - inizio, kSvuotamentoDelCodice);
    // The wait pumps GTK, since the wipe runs off this thread and may need it.
    EXPECT_EQ(pump_until(std::move(svuotamento)), !altro_copia);
    EXPECT_EQ(on_worker([] { return xclip_out(); }), altro_copia ? "altro" : "");
  }
}

TEST(DeviceLinkCode, Recognised) {
  // The prefix and the digits go in either case, one hex digit is enough, and blanks around the
  // code are ignored, the ideographic space U+3000 included.
  for (std::string_view testo : {"qvlink2:0", "QVLINK2:00FFaa", "  qvLink2:abc\n", "\u3000qvlink2:9\u3000"})
    EXPECT_TRUE(is_device_link_code(testo)) << testo;
  // Refused for no digits, a non-hex digit, another prefix number, a blank inside, and extra
  // letters before or after.
  for (std::string_view testo : {"qvlink2:", "qvlink2:00g", "qvlink1:00", "qvlink2:00 ff", "xqvlink2:00", "qvlink2:00ffz"})
    EXPECT_FALSE(is_device_link_code(testo)) << testo;
}

}  // namespace
}  // namespace qv::desktop
