#include "nucleo/cartella.hpp"

#include "lib/file_della_cartella.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "sistema/cartella_riservata.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>

namespace qv::desktop {
namespace fs = std::filesystem;

namespace {

// The folder of the row made again empty, or made where missing; a link in its place goes as a
// link, and what stands there otherwise is refused.
Fatto make_folder(const fs::path& dati, const store::Voce& voce, bool svuota) {
  auto sopra = folder_of_row(dati, voce, true);
  if (!sopra) return std::unexpected("cartella " + sopra.error());
  if (svuota) {
    if (auto errore = sopra->remove(voce.nome)) return std::unexpected("svuotare " + path_in_data_folder(voce) + ": " + errore.message());
  }
  if (auto fatta = sopra->open_or_make_sub(voce.nome); !fatta) {
    return std::unexpected("cartella " + path_in_data_folder(voce) + ": " + fatta.error().message());
  }
  return {};
}

// The store's file and what SQLite and the engine keep beside it. A link at one of these names is
// the store's to refuse, in its own words; a FIFO, a folder or a device there would have SQLite
// wait or fail without saying why, and a mark past its limit is none the store wrote: each refuses
// the start before the store is opened.
constexpr std::array kDelMagazzino{kMagazzino,        kMagazzinoWal,    kMagazzinoShm,    kMagazzinoJournal,
                                   kMagazzinoChiuso,  kMagazzinoGuasto, kBloccoDeiClienti};

Fatto refuse_what_stands_at_the_stores_names(const fs::path& dati) {
  auto cartella = store::CartellaSenzaLink::open_chosen(dati);
  if (!cartella) return std::unexpected("cartella dei dati " + dati.string() + ": " + cartella.error().message());
  for (const auto& voce : kDelMagazzino) {
    const auto info = cartella->status_of(voce.nome);
    if (!info || store::CartellaSenzaLink::is_link(*info)) continue;
    if (!S_ISREG(info->st_mode)) return std::unexpected(std::string(voce.nome) + ": al suo posto c'e' qualcosa che non e' un file");
    if (voce.limite != kLimiteAltrui && static_cast<std::uint64_t>(info->st_size) > voce.limite) {
      return std::unexpected(std::string(voce.nome) + ": piu' di " + std::to_string(voce.limite) + " byte, non e' un file nostro");
    }
  }
  return {};
}

}  // namespace

Fatto webview_folder_housekeeping(const Percorsi& p, const std::function<void(std::string_view)>& log) {
  std::error_code ec;
  fs::create_directories(p.cartella, ec);
  if (ec) return std::unexpected("cartella dei dati " + p.cartella.string() + ": " + ec.message());
  if (auto riservata = restrict_folder_to_user(p.cartella); !riservata) {
    return std::unexpected("la cartella dei dati non si chiude agli altri utenti: " + riservata.error());
  }
  if (auto libero = refuse_what_stands_at_the_stores_names(p.cartella); !libero) {
    return std::unexpected("la cartella dei dati: " + libero.error() + "; Morvane non apre il magazzino");
  }
  // What a write killed between its steps left beside its file goes with tmp's content.
  if (auto dati = store::CartellaSenzaLink::open_chosen(p.cartella)) dati->remove_temporaries();
  if (auto svuotata = make_folder(p.cartella, kTmp, true); !svuotata) return svuotata;
  if (mark_present(p.cartella, kWebviewDaSvuotare)) {
    if (auto svuotata = make_folder(p.cartella, kWebview, true); !svuotata) {
      log("la cartella di WebView2 non si svuota: " + svuotata.error());
    } else {
      (void)remove_row(p.cartella, kWebviewDaSvuotare);
      log("la cartella di WebView2 e' stata svuotata all'avvio");
    }
  }
  for (const auto& voce : {kMedia, kWebview}) {
    if (auto fatta = make_folder(p.cartella, voce, false); !fatta) return fatta;
  }
  return {};
}

}  // namespace qv::desktop
