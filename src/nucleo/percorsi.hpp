/*
 * A plain bundle of paths, filled in one go by its static factory; the core keeps it const, so the
 * paths stay the same for as long as the core lives.
 */
#pragma once
// The paths of the data folder that the core and the key custody use.

#include <filesystem>

namespace qv::desktop {

struct Percorsi {
  std::filesystem::path cartella;
  std::filesystem::path database;
  std::filesystem::path chiave_avvolta;
  std::filesystem::path registro;
  std::filesystem::path registro_vecchio;
  std::filesystem::path staccato;
  std::filesystem::path scomparsa;
  std::filesystem::path media;
  std::filesystem::path tmp;
  std::filesystem::path webview;
  std::filesystem::path webview_da_svuotare;
  std::filesystem::path aperti;
  std::filesystem::path aperti_json;
  std::filesystem::path guasti;
  std::filesystem::path passphrase_tentativi;
  std::filesystem::path passphrase_orfane;
  std::filesystem::path senza_tpm_vista;
  std::filesystem::path chiave_da_rifare;

  // The folder is taken as given, not made absolute: a relative one gives paths that depend on the
  // working directory.
  static Percorsi data_folder_layout(const std::filesystem::path& cartella);
};

}  // namespace qv::desktop
