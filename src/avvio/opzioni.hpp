#pragma once
// The program's options: the data folder, where the service, the custodians and the auditor
// are, and who signs the service's name list (what accepts an update is built in, never an option). Each may also come from the settings file "servizio.conf" of the data folder,
// lines of "chiave=valore"; an option given on the command line wins.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "sistema/applicazione.hpp"

namespace qv::desktop {

struct Opzioni {
  std::filesystem::path cartella;
  std::string servizio;
  std::string custodi;
  std::string auditor;
  // The roots of the service's name list (Ed25519, hex, separated by commas).
  std::string elenco;
  // A certificate authority (PEM) trusted in place of the system's: the test service's.
  std::optional<std::filesystem::path> ca;
  // The maker's age recipient for fault reports ("age1..."); without it reports are collected
  // and none is sent.
  std::string destinatario_guasti;
  bool automazione = false;
  // Under automation only: a file whose lines answer the file dialogs, the first line first.
  std::optional<std::filesystem::path> copione;
  // Under automation only: a named pipe whose lines make the program fail on purpose and move
  // the fault reports' clock (see `avvio/prove_dei_guasti.hpp`).
  std::optional<std::filesystem::path> prove_guasti;
  bool avvio = false;  // started by the autostart entry
  // Deliver directly to the devices beside this one (`--vicini`).
  bool vicini = false;
  // Fetch large attachments straight from the contact's device, ours kept until asked for
  // (`--file-diretti`).
  bool file_diretti = false;
};

// $XDG_DATA_HOME (or ~/.local/share) joined with the application's identifier.
[[nodiscard]] std::expected<std::filesystem::path, std::string> default_data_folder();

[[nodiscard]] std::expected<Opzioni, std::string> parse_options(std::span<const std::string> argomenti);

}  // namespace qv::desktop
