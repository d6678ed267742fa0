#pragma once
// Pieces of the external-backup settings kept in the store: the last backup's summary, the
// kept generations, the indexes applied from other devices and the backup found from before.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct UltimoBackup {
  std::uint64_t generazione = 0;
  std::uint64_t fatto_ms = 0;
  std::uint64_t taglia = 0;
  std::uint64_t indice = 0;
  std::uint64_t pacchi = 0;
  std::uint64_t allegati = 0;
  std::uint64_t allegati_non_sul_telefono = 0;
  std::uint64_t contatti = 0;
  std::uint64_t messaggi = 0;
  std::uint64_t gruppi = 0;
  std::uint64_t messaggi_di_gruppo = 0;

  bool operator==(const UltimoBackup&) const = default;
};

struct Generazione {
  std::uint64_t generazione = 0;
  std::string nome;
  std::uint64_t taglia = 0;
  std::vector<std::string> pacchi;
  std::uint64_t giro = 0;

  bool operator==(const Generazione&) const = default;
};

struct IndiceApplicato {
  std::string dispositivo;
  std::uint64_t generazione = 0;
  std::uint64_t nostre_dopo = 0;

  bool operator==(const IndiceApplicato&) const = default;
};

// A backup found in the external folder, made before this installation.
struct Candidato {
  std::string id;
  std::string nome;
  std::uint64_t generazione = 0;
  std::uint64_t taglia = 0;
  std::uint64_t modificato_ms = 0;
  std::string dispositivo;
  bool nostro = false;

  bool operator==(const Candidato&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<UltimoBackup> {
  static constexpr std::string_view expecting = "struct UltimoBackup";
  static constexpr auto fields = Fields{
      field("generazione", &UltimoBackup::generazione),
      field("fatto_ms", &UltimoBackup::fatto_ms),
      field("taglia", &UltimoBackup::taglia),
      field("indice", &UltimoBackup::indice),
      field("pacchi", &UltimoBackup::pacchi),
      field("allegati", &UltimoBackup::allegati),
      field("allegati_non_sul_telefono", &UltimoBackup::allegati_non_sul_telefono),
      field("contatti", &UltimoBackup::contatti),
      field("messaggi", &UltimoBackup::messaggi),
      field("gruppi", &UltimoBackup::gruppi),
      field("messaggi_di_gruppo", &UltimoBackup::messaggi_di_gruppo),
  };
};

template <>
struct Record<Generazione> {
  static constexpr std::string_view expecting = "struct Generazione";
  static constexpr auto fields = Fields{
      field("generazione", &Generazione::generazione),
      field("nome", &Generazione::nome),
      field("taglia", &Generazione::taglia),
      field("pacchi", &Generazione::pacchi, defaulted),
      field("giro", &Generazione::giro, defaulted),
  };
};

template <>
struct Record<IndiceApplicato> {
  static constexpr std::string_view expecting = "struct IndiceApplicato";
  static constexpr auto fields = Fields{
      field("dispositivo", &IndiceApplicato::dispositivo),
      field("generazione", &IndiceApplicato::generazione),
      field("nostre_dopo", &IndiceApplicato::nostre_dopo, defaulted),
  };
};

template <>
struct Record<Candidato> {
  static constexpr std::string_view expecting = "struct Candidato";
  static constexpr auto fields = Fields{
      field("id", &Candidato::id),
      field("nome", &Candidato::nome),
      field("generazione", &Candidato::generazione),
      field("taglia", &Candidato::taglia),
      field("modificato_ms", &Candidato::modificato_ms),
      field("dispositivo", &Candidato::dispositivo),
      field("nostro", &Candidato::nostro),
  };
};

}  // namespace qv::protocol::json
