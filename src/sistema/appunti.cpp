/*
 * Copies text through an Appunti and, when it is a device-link code, starts a thread that empties
 * the clipboard later. The change number returned by the copy links the two steps: the wipe hands
 * it back, so that a newer copy is left alone.
 */
#include "sistema/appunti.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "qv/esecuzione/tempo.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop {

void schedule_clipboard_wipe(std::shared_ptr<Appunti> appunti, std::uint32_t numero, esecuzione::Durata ritardo,
                             std::shared_ptr<esecuzione::Orologio> orologio) {
  try {
    // The thread is detached, so it owns its share of the clipboard and of the clock and keeps
    // both alive until the wipe is done.
    std::thread([appunti = std::move(appunti), numero, ritardo, orologio = std::move(orologio)] {
      // Exactly the 15 characters that Linux allows in a thread's name; a longer one would be
      // refused.
      pthread_setname_np(pthread_self(), "morvane-appunti");
      boost::asio::io_context ctx;
      boost::asio::co_spawn(ctx, esecuzione::sleep_for(*orologio, ritardo), boost::asio::detached);
      // Returns when the sleeping coroutine, the context's only work, has ended; this is the whole
      // delay.
      ctx.run();
      auto svuotati = appunti->clear_clipboard_if_unchanged(numero);
      if (!svuotati) fmt::print(stderr, "morvane: gli appunti non si svuotano: {}\n", svuotati.error());
    }).detach();
  } catch (const std::system_error& e) {
    // The constructor of std::thread throws when no thread can be made; the copy has already
    // succeeded and stays.
    fmt::print(stderr, "morvane: lo svuotamento degli appunti non parte: {}\n", e.code().message());
  }
}

bool is_device_link_code(std::string_view testo) {
  constexpr std::string_view kPrefisso = "qvlink2:";
  auto codice = regole::trim_white_space(testo);
  // The text must be longer than the prefix, because all_of is true for an empty range: "qvlink2:"
  // alone is no code, " QVLINK2:0aF " is one.
  if (codice.size() <= kPrefisso.size() || !regole::starts_with_ignoring_ascii_case(codice, kPrefisso)) return false;
  return std::ranges::all_of(codice.substr(kPrefisso.size()), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::expected<bool, std::string> run_desktop_copia(const std::shared_ptr<Appunti>& appunti, std::string_view testo,
                                                   const std::shared_ptr<esecuzione::Orologio>& orologio) {
  if (testo.empty()) return false;
  if (testo.size() > kMassimoDegliAppunti) return std::unexpected("il testo e' troppo lungo per gli appunti");
  auto numero = appunti->copy_text_to_clipboard(testo);
  if (!numero) return std::unexpected(numero.error());
  if (is_device_link_code(testo)) schedule_clipboard_wipe(appunti, *numero, kSvuotamentoDelCodice, orologio);
  return true;
}

}  // namespace qv::desktop
