#include "nucleo/percorsi.hpp"

#include "qv/store/base/store.hpp"

namespace qv::desktop {

Percorsi Percorsi::data_folder_layout(const std::filesystem::path& cartella) {
  return Percorsi{
      .cartella = cartella,
      .database = cartella / store::kStoreFileName,
      .chiave_avvolta = cartella / "chiave.avvolta",
      .registro = cartella / "registro.txt",
      .registro_vecchio = cartella / "registro.vecchio.txt",
      .staccato = cartella / "staccato.txt",
      .scomparsa = cartella / "scomparsa.json",
      .media = cartella / "media",
      .tmp = cartella / "tmp",
      .webview = cartella / "webview",
      .webview_da_svuotare = cartella / "webview.da-svuotare",
      .aperti = cartella / "aperti",
      .aperti_json = cartella / "aperti" / "aperti.json",
      .guasti = cartella / "guasti",
      .passphrase_tentativi = cartella / "passphrase-tentativi.txt",
      .passphrase_orfane = cartella / "passphrase-orfane.txt",
      .senza_tpm_vista = cartella / "senza-tpm-vista.txt",
      .chiave_da_rifare = cartella / "chiave-da-rifare.txt",
  };
}

}  // namespace qv::desktop
