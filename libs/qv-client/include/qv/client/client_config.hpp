#pragma once
// What the desktop hands the client when it opens it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::client {

// The limits of a direct file transfer, fixed when the engine is made.
struct ImpostazioniFileDiretti {
  // Local addresses to offer in place of the one the route to the service leaves by.
  std::optional<std::vector<std::string>> indirizzi;
  std::chrono::milliseconds attesa_risposta{8'000};
  // The longest an open channel may stay without a request or a piece.
  std::chrono::milliseconds silenzio_massimo{15'000};
  std::chrono::milliseconds attesa_stun{500};
  std::chrono::milliseconds margine_pezzo{10'000};
  std::chrono::milliseconds intervallo_offerte{60'000};
  // Bytes per second assumed when a transfer's time is budgeted; 0 counts as 1.
  std::uint64_t velocita_minima = 65'536;
};

struct ClientConfig {
  std::string service_base_url;
  // None or exactly three.
  std::vector<std::string> custodian_urls;
  // Carried for the key directory.
  std::vector<Key32> auditor_keys;
  // How many of them must attest; none for more than half.
  std::optional<std::uint64_t> auditor_quorum;
  // The roots that may sign the list of service names, the kept one and every one fetched; a list
  // signed by none of them is refused and the built-in list stays.
  std::vector<Key32> name_list_keys;
  // None: the store lives in memory and no lock file is used.
  std::optional<std::filesystem::path> database_path;
  std::optional<std::filesystem::path> media_path;
  // Where temporary files go; none for the system's folder. The flag travels beside it.
  std::optional<std::filesystem::path> temp_path;
  bool temp_flag = false;
  // In the key bundle of a newly linked device.
  std::uint32_t one_time_prekeys = 100;
  // Attachments fetched straight from the device that holds them, and uploads left to a
  // peer's request; both off unless the desktop turns them on.
  bool file_diretti_accesi = false;
  bool carica_su_richiesta_acceso = false;
  ImpostazioniFileDiretti file_diretti;

  // Envelopes carried over a local stream to nearby devices while a carrier runs; off unless the
  // desktop turns it on.
  bool consegna_diretta_accesa = false;
  // How long a row for a device heard nearby is held back from the service while a stream to it
  // opens.
  std::chrono::milliseconds trattenuta_diretta{3'000};
  // How long a row written on such a stream waits for the device's receipt before it goes
  // through the service.
  std::chrono::milliseconds attesa_ricevuta_diretta{5'000};
};

// The folder for temporary files, with the flag kept beside it.
std::pair<std::filesystem::path, bool> temp_folder(const ClientConfig& config);

}  // namespace qv::client
