/*
 * Builds each path of the data folder from one root and the shared table of entry names, so that a
 * name is changed in that table and not here.
 */
#include "nucleo/percorsi.hpp"

#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {

Percorsi Percorsi::data_folder_layout(const std::filesystem::path& cartella) {
  const auto di = [&](const store::Voce& voce) { return cartella / path_in_data_folder(voce); };
  // Designated initializers must follow the declaration order in `Percorsi`; a field left out
  // would compile and stay an empty path.
  return Percorsi{
      .cartella = cartella,
      .database = di(kMagazzino),
      .chiave_avvolta = di(kChiaveAvvolta),
      .registro = di(kRegistro),
      .registro_vecchio = di(kRegistroVecchio),
      .staccato = di(kStaccato),
      .scomparsa = di(kScomparsa),
      .media = di(kMedia),
      .tmp = di(kTmp),
      .webview = di(kWebview),
      .webview_da_svuotare = di(kWebviewDaSvuotare),
      .aperti = di(kAperti),
      .aperti_json = di(kApertiJson),
      .guasti = di(kGuasti),
      .passphrase_tentativi = di(kPassphraseTentativi),
      .passphrase_orfane = di(kPassphraseOrfane),
      .senza_tpm_vista = di(kSenzaTpmVista),
      .chiave_da_rifare = di(kChiaveDaRifare),
  };
}

}  // namespace qv::desktop
