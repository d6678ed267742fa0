#pragma once
// The PC settings in "impostazioni-pc.json": how much of a message a notification shows,
// start with the session, the tray icon, compressed photos.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/fatto.hpp"

namespace qv::desktop {

struct ValoriPc {
  std::uint8_t anteprima = 0;  // 0, 1 or 2
  bool avvio = false;
  bool vassoio = false;
  bool comprimi = false;
  bool operator==(const ValoriPc&) const = default;
};

struct CambioPc {
  std::optional<std::uint8_t> anteprima;
  std::optional<bool> avvio, vassoio, comprimi;
};

struct ImpostazioniPc {
 public:
  // `dati` is the data folder the file is kept in.
  ImpostazioniPc(std::filesystem::path dati, ValoriPc valori) : cartella(std::move(dati)), valori_(valori) {}

  const std::filesystem::path cartella;

  ValoriPc valori() const;
  // The values given replace the old ones in memory and in the file; when the file cannot
  // be written memory goes back to what it held, so the two never disagree.
  Fatto imposta(const CambioPc& cambio);

 private:
  Fatto write_settings_file(const std::string& testo) const;

  mutable std::mutex mutex_;
  ValoriPc valori_;
};

// A missing, unreadable or malformed file gives the defaults; one refused as it stands (a link, a
// FIFO, a file too large) is told to `log`.
std::shared_ptr<ImpostazioniPc> load_impostazioni_pc(const std::filesystem::path& cartella,
                                                     const std::function<void(std::string_view)>& log = {});

}  // namespace qv::desktop
