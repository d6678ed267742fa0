#include "nucleo/cartella.hpp"

#include "sistema/cartella_riservata.hpp"

#include <filesystem>

namespace qv::desktop {
namespace fs = std::filesystem;

Fatto webview_folder_housekeeping(const Percorsi& p, const std::function<void(std::string_view)>& log) {
  std::error_code ec;
  fs::create_directories(p.cartella, ec);
  if (ec) return std::unexpected("cartella dei dati " + p.cartella.string() + ": " + ec.message());
  if (auto riservata = restrict_folder_to_user(p.cartella); !riservata) {
    return std::unexpected("la cartella dei dati non si chiude agli altri utenti: " + riservata.error());
  }
  fs::remove_all(p.tmp, ec);
  if (ec) return std::unexpected("svuotare " + p.tmp.string() + ": " + ec.message());
  if (fs::exists(p.webview_da_svuotare, ec)) {
    fs::remove_all(p.webview, ec);
    if (!ec) fs::create_directories(p.webview, ec);
    if (ec) {
      log("la cartella di WebView2 non si svuota: " + ec.message());
    } else {
      fs::remove(p.webview_da_svuotare, ec);
      log("la cartella di WebView2 e' stata svuotata all'avvio");
    }
  }
  for (const auto& cartella : {p.tmp, p.media, p.webview}) {
    fs::create_directories(cartella, ec);
    if (ec) return std::unexpected("cartella " + cartella.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace qv::desktop
