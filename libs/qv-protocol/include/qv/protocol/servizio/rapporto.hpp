#pragma once
// One fault report: what is known of a crash, a hang or a panic, queued as a JSON file and
// later sent to the service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

inline constexpr std::string_view kFormatoRapporto = "morvane/guasto/v1";

enum class Piattaforma : std::uint8_t { Ios, Mac, Android, Windows };
enum class TipoGuasto : std::uint8_t { Crash, Blocco, Anr, Panico, Nativo };

struct FrameDelRapporto {
  std::optional<std::string> bin;
  std::optional<std::string> id;
  std::optional<std::uint64_t> off;
  std::optional<std::string> classe;
  std::optional<std::string> metodo;
  std::optional<std::string> file;
  std::optional<std::uint32_t> riga;

  bool operator==(const FrameDelRapporto&) const = default;
};

struct Rapporto {
  std::string formato{kFormatoRapporto};
  Piattaforma piattaforma = Piattaforma::Windows;
  std::string app;
  std::uint32_t build = 0;
  std::string sistema;
  std::string dispositivo;
  std::optional<std::uint32_t> api;
  std::optional<std::string> abi;
  std::optional<std::string> memoria;
  TipoGuasto tipo = TipoGuasto::Crash;
  std::optional<std::int64_t> segnale;
  std::optional<std::int64_t> eccezione;
  std::optional<std::int64_t> codice;
  std::optional<std::uint32_t> durata_s;
  std::optional<std::string> classe;
  std::optional<std::string> causa;
  // Seconds since the Unix epoch, cut back to the start of the hour.
  std::uint64_t ora = 0;
  std::vector<FrameDelRapporto> frame;
  // 32 lower-case hex digits.
  std::string firma;
  std::uint32_t volte = 1;

  bool operator==(const Rapporto&) const = default;
};

std::string serialize_rapporto(const Rapporto& report);
// As serialize_rapporto, but a text that is not UTF-8 fails the writing instead of being mended.
[[nodiscard]] json::Result<std::string> serialize_rapporto_checked(const Rapporto& report);
[[nodiscard]] json::Result<Rapporto> read_rapporto(std::string_view text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct UnitEnum<Piattaforma> {
  static constexpr std::array<std::string_view, 4> tags = {"ios", "mac", "android", "windows"};
};

template <>
struct UnitEnum<TipoGuasto> {
  static constexpr std::array<std::string_view, 5> tags = {"crash", "blocco", "anr", "panico", "nativo"};
};

template <>
struct Record<FrameDelRapporto> {
  using F = FrameDelRapporto;
  static constexpr std::string_view expecting = "struct FrameDelRapporto";
  static constexpr bool deny_unknown = true;
  // Defaulted: an array form that stops early leaves the later members none.
  static constexpr auto fields = Fields{
      field("bin", &F::bin, defaulted, omit_empty),       field("id", &F::id, defaulted, omit_empty),
      field("off", &F::off, defaulted, omit_empty),       field("classe", &F::classe, defaulted, omit_empty),
      field("metodo", &F::metodo, defaulted, omit_empty), field("file", &F::file, defaulted, omit_empty),
      field("riga", &F::riga, defaulted, omit_empty),
  };
};

template <>
struct Record<Rapporto> {
  using R = Rapporto;
  static constexpr std::string_view expecting = "struct Rapporto";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = Fields{
      field("formato", &R::formato),
      field("piattaforma", &R::piattaforma),
      field("app", &R::app),
      field("build", &R::build),
      field("sistema", &R::sistema),
      field("dispositivo", &R::dispositivo),
      field("api", &R::api, omit_empty),
      field("abi", &R::abi, omit_empty),
      field("memoria", &R::memoria, omit_empty),
      field("tipo", &R::tipo),
      field("segnale", &R::segnale, omit_empty),
      field("eccezione", &R::eccezione, omit_empty),
      field("codice", &R::codice, omit_empty),
      field("durata_s", &R::durata_s, omit_empty),
      field("classe", &R::classe, omit_empty),
      field("causa", &R::causa, omit_empty),
      field("ora", &R::ora),
      field("frame", &R::frame),
      field("firma", &R::firma),
      field("volte", &R::volte),
  };
};

}  // namespace qv::protocol::json
