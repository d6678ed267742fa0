/*
 * Holds one event out of a closed set of seven and gives it a JSON form: a single object whose
 * `kind` names the event, with the event's own members beside it. Each alternative of the variant
 * has its own `Record` listing those members, while `Tagged<RigaDiSistema>` supplies the names for
 * `kind`. `SistemaTollerante` wraps that codec for an optional row, so that a value which does not
 * decode becomes none instead of an error. Writing has no such leniency and goes straight through
 * the ordinary optional codec.
 */
#pragma once
// A system row: the event that a one-to-one conversation shows in place of a message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::protocol {

struct RigaDiSistema {
  struct NomeCambiato {
    std::optional<std::string> da;
    std::optional<std::string> a;
    bool operator==(const NomeCambiato&) const = default;
  };
  struct SchermataFatta {
    bool da_me = false;
    bool operator==(const SchermataFatta&) const = default;
  };
  struct DispositiviCambiati {
    // Both are unsigned and nothing here orders them, so compare before subtracting: with prima 3
    // and adesso 2, adesso - prima wraps to 4294967295.
    std::uint32_t prima = 0;
    std::uint32_t adesso = 0;
    bool operator==(const DispositiviCambiati&) const = default;
  };
  struct MessaggioNonAperto {
    bool operator==(const MessaggioNonAperto&) const = default;
  };
  struct SfondoComune {
    bool da_me = false;
    bool tolto = false;
    bool operator==(const SfondoComune&) const = default;
  };
  struct ChiaveAccountRuotata {
    bool era_verificata = false;
    bool operator==(const ChiaveAccountRuotata&) const = default;
  };
  struct CambioChiaveNonAutorizzato {
    bool operator==(const CambioChiaveNonAutorizzato&) const = default;
  };

  // The order of the alternatives matters twice: a default-built row holds the first one, a
  // NomeCambiato with both names none, and `tags` below follows the same order.
  std::variant<NomeCambiato, SchermataFatta, DispositiviCambiati, MessaggioNonAperto, SfondoComune,
               ChiaveAccountRuotata, CambioChiaveNonAutorizzato>
      value;

  // Rows are equal when they hold the same alternative with equal members, so the two alternatives
  // without members still differ from each other.
  bool operator==(const RigaDiSistema&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<RigaDiSistema::NomeCambiato> {
  using K = RigaDiSistema::NomeCambiato;
  static constexpr std::string_view expecting = "struct variant RigaDiSistema::NomeCambiato";
  static constexpr auto fields = Fields{field("da", &K::da), field("a", &K::a)};
};

template <>
struct Record<RigaDiSistema::SchermataFatta> {
  using K = RigaDiSistema::SchermataFatta;
  static constexpr std::string_view expecting = "struct variant RigaDiSistema::SchermataFatta";
  static constexpr auto fields = Fields{field("da_me", &K::da_me)};
};

template <>
struct Record<RigaDiSistema::DispositiviCambiati> {
  using K = RigaDiSistema::DispositiviCambiati;
  static constexpr std::string_view expecting = "struct variant RigaDiSistema::DispositiviCambiati";
  static constexpr auto fields = Fields{field("prima", &K::prima), field("adesso", &K::adesso)};
};

template <>
struct Record<RigaDiSistema::MessaggioNonAperto> {
  static constexpr std::string_view expecting = "unit variant RigaDiSistema::MessaggioNonAperto";
  // With no members to write, the tag alone carries the event: {"kind":"messaggio_non_aperto"}.
  static constexpr Fields<> fields{};
};

template <>
struct Record<RigaDiSistema::SfondoComune> {
  using K = RigaDiSistema::SfondoComune;
  static constexpr std::string_view expecting = "struct variant RigaDiSistema::SfondoComune";
  static constexpr auto fields = Fields{field("da_me", &K::da_me), field("tolto", &K::tolto)};
};

template <>
struct Record<RigaDiSistema::ChiaveAccountRuotata> {
  using K = RigaDiSistema::ChiaveAccountRuotata;
  static constexpr std::string_view expecting = "struct variant RigaDiSistema::ChiaveAccountRuotata";
  // The one payload member here that may be absent: a stored row without it reads as false, and
  // false is left out on writing.
  static constexpr auto fields = Fields{field("era_verificata", &K::era_verificata, defaulted, omit_empty)};
};

template <>
struct Record<RigaDiSistema::CambioChiaveNonAutorizzato> {
  static constexpr std::string_view expecting = "unit variant RigaDiSistema::CambioChiaveNonAutorizzato";
  static constexpr Fields<> fields{};
};

template <>
struct Tagged<RigaDiSistema> {
  static constexpr auto member = &RigaDiSistema::value;
  // Shares the object with the event's members, so no alternative may have a member named `kind`.
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum RigaDiSistema";
  // Matched to the variant by position: index 2 is both DispositiviCambiati and
  // "dispositivi_cambiati". An alternative added or moved there needs the same change here, or
  // rows would be stored under another event's name.
  static constexpr std::array<std::string_view, 7> tags = {
      "nome_cambiato",         "schermata_fatta",       "dispositivi_cambiati",         "messaggio_non_aperto",
      "sfondo_comune",         "chiave_account_ruotata", "cambio_chiave_non_autorizzato",
  };
};

// The member `sistema` of a stored one-to-one message: any well-formed value is taken, and one
// that is not a row leaves the message an ordinary one rather than losing it.
struct SistemaTollerante {
  template <class R>
  [[nodiscard]] static Result<std::optional<RigaDiSistema>> read(R& r) {
    // Null is taken first and means no row; a failure of the reader itself is still passed on.
    auto null = r.take_null();
    if (!null) return std::unexpected(std::move(null).error());
    if (*null) return std::optional<RigaDiSistema>{};
    // The whole value is held before decoding, so a decode that stops halfway does not leave `r`
    // in the middle of it.
    return r.read_buffered([](const Value& held) -> Result<std::optional<RigaDiSistema>> {
      ValueReader inner(held, ValueForm::Buffered);
      auto row = Codec<RigaDiSistema>::read(inner);
      // The decode error is dropped here, and nothing of the value is kept: writing the message
      // again will not bring it back.
      if (!row) return std::optional<RigaDiSistema>{};
      return std::optional<RigaDiSistema>(std::move(*row));
    });
  }
  static void write(Writer& w, const std::optional<RigaDiSistema>& row) { Codec<std::optional<RigaDiSistema>>::write(w, row); }
};

}  // namespace qv::protocol::json
