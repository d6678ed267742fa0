/*
 * Holds small value structs for limited-view and expiring media, with the descriptions by which
 * the JSON layer reads and writes them. Code fills the structs directly; the matching Record gives
 * each member's JSON name and its address, and the JSON layer works from that list. Changing a
 * JSON name therefore changes what stored rows must contain, while renaming a C++ member does not.
 */
#pragma once
// The view-once and timed states that a stored message row carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct AVista {
  std::uint8_t visioni = 0;
  std::uint8_t rimaste = 0;
  bool video = false;
  bool mia = false;
  bool aperta = false;

  bool operator==(const AVista&) const = default;
};

enum class GenereATempo : std::uint8_t { Foto, Video, File };

struct ATempo {
  std::uint64_t scade_alle_ms = 0;
  GenereATempo genere = GenereATempo::Foto;
  bool scaduto = false;

  bool operator==(const ATempo&) const = default;
};

// What the store remembers of a stored timed message: when it expires and which blob it names.
struct AllegatoATempo {
  std::uint64_t scade = 0;
  std::optional<std::string> gruppo;
  std::optional<std::string> blob;
  bool mio = false;

  bool operator==(const AllegatoATempo&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<AVista> {
  static constexpr std::string_view expecting = "struct AVista";
  static constexpr auto fields = Fields{
      field("visioni", &AVista::visioni), field("rimaste", &AVista::rimaste), field("video", &AVista::video),
      field("mia", &AVista::mia),         field("aperta", &AVista::aperta),
  };
};

template <>
struct UnitEnum<GenereATempo> {
  // The tag is picked by the enumerator's number: Foto is 0 and gives "foto", File is 2 and gives
  // "file". A new kind goes at the end of both the enum and this array.
  static constexpr std::array<std::string_view, 3> tags = {"foto", "video", "file"};
};

template <>
struct Record<ATempo> {
  static constexpr std::string_view expecting = "struct ATempo";
  static constexpr auto fields = Fields{
      field("scade_alle_ms", &ATempo::scade_alle_ms),
      field("genere", &ATempo::genere),
      field("scaduto", &ATempo::scaduto),
  };
};

template <>
struct Record<AllegatoATempo> {
  static constexpr std::string_view expecting = "struct AllegatoATempo";
  // A none in gruppo or blob is left out of the JSON and reads back as none; scade and mio are
  // written even at 0 and false.
  static constexpr auto fields = Fields{
      field("scade", &AllegatoATempo::scade),
      field("gruppo", &AllegatoATempo::gruppo, defaulted, omit_empty),
      field("blob", &AllegatoATempo::blob, defaulted, omit_empty),
      field("mio", &AllegatoATempo::mio),
  };
};

}  // namespace qv::protocol::json
