/*
 * Gathers the rows declared in the header into one constant table and turns a row into a path
 * relative to the data folder. The span handed out points at static storage, so it stays valid for
 * the whole run.
 */
#include "lib/nomi_della_cartella.hpp"

#include <array>

#include "qv/store/base/store.hpp"

namespace qv::desktop {
namespace {

// The build stops if the store's own file name and this row ever differ.
static_assert(kMagazzino.nome == store::kStoreFileName);

// The array's size follows this list, so a new row reaches data_folder_names only once it is added
// here.
constexpr std::array kTuttiINomi{
    kChiaveAvvolta,
    kPassphraseTentativi,
    kPassphraseOrfane,
    kSenzaTpmVista,
    kChiaveDaRifare,
    kStaccato,
    kScomparsa,
    kImpostazioniPc,
    kAnteprimeSpente,
    kAggiornamentiSpenti,
    kWebviewDaSvuotare,
    kTrackerIgnore,
    kRegistro,
    kRegistroVecchio,
    kServizioConf,
    kEsportazioniInCorso,
    kScritturaInCorso,
    kScritturaDellaCustodia,
    kMedia,
    kEntratiDalBackup,
    kTmp,
    kWebview,
    kAperti,
    kApertiJson,
    kApertiTrackerIgnore,
    kGuasti,
    kCustodiaTpm,
    kCustodiaSostituta,
    kTpmSostituto,
    kDpapiSostituto,
    kChiaveDpapiSostituta,
    kChiaveTpmSostituta,
    kChiaveTpm,
    kMagazzino,
    kMagazzinoWal,
    kMagazzinoShm,
    kMagazzinoJournal,
    kMagazzinoChiuso,
    kMagazzinoGuasto,
    kBloccoDeiClienti,
    kSerratura,
};

}  // namespace

std::span<const store::Voce> data_folder_names() { return kTuttiINomi; }

std::string path_in_data_folder(const store::Voce& voce) { return path_in_row(voce, voce.nome); }

// An empty folder adds no slash: kMedia gives "media", kChiaveDpapiSostituta
// "custodia-sostituta/dpapi/chiave".
std::string path_in_row(const store::Voce& voce, std::string_view nome) {
  return voce.cartella.empty() ? std::string(nome) : std::string(voce.cartella) + "/" + std::string(nome);
}

}  // namespace qv::desktop
