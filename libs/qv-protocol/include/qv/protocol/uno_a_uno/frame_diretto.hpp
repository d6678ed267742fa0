#pragma once
// The frames that travel between two nearby devices over a direct stream: the greeting, one
// envelope delivered, its receipt, the heartbeat and the closing word with its reason. Each is
// one compact JSON object whose first member `t` names its kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

// Why a side closes a direct stream; stored as 0 to 7 in this order.
enum class PercheBasta : std::uint8_t { Spento, Fondo, Vietato, Doppione, Protocollo, Troppi, Quiete, Altro };

// What a delivery carries: what its outbox entry would have sent to the service.
namespace busta_diretta {

struct Socket {
  // Only when the envelope opens a session.
  std::optional<InitialMessage> iniziale;
  Envelope envelope;
  bool operator==(const Socket&) const = default;
};
struct Sigillata {
  SealedEnvelope sigillata;
  bool operator==(const Sigillata&) const = default;
};

}  // namespace busta_diretta

struct BustaDiretta {
  using Socket = busta_diretta::Socket;
  using Sigillata = busta_diretta::Sigillata;

  std::variant<Socket, Sigillata> value;

  bool operator==(const BustaDiretta&) const = default;
};

namespace frame_diretto {

// The first frame each way, sealed under the keys of the clear hellos: who greets, and the
// signature by its identity key over the hellos, which ties those keys to that device.
struct Ciao {
  std::uint32_t v = 0;
  std::vector<std::string> cose;
  std::uint32_t in_volo = 0;
  IdentityAddress indirizzo;
  Uuid dispositivo;
  Sig64 firma{};
  bool operator==(const Ciao&) const = default;
};
// `n` numbers the deliveries sent on one stream; `verso` is the peer device the envelope is
// encrypted to.
struct Consegna {
  std::uint64_t n = 0;
  Uuid verso;
  BustaDiretta busta;
  bool operator==(const Consegna&) const = default;
};
// `presa`: the receiver took the envelope in charge and the sender drops its row; false sends
// it through the service. `aperta`: it was opened as well.
struct Ricevuta {
  std::uint64_t n = 0;
  bool presa = false;
  bool aperta = false;
  bool operator==(const Ricevuta&) const = default;
};
struct Battito {
  bool operator==(const Battito&) const = default;
};
struct Basta {
  PercheBasta perche = PercheBasta::Spento;
  bool operator==(const Basta&) const = default;
};
// A kind this device does not know.
struct Ignoto {
  bool operator==(const Ignoto&) const = default;
};

}  // namespace frame_diretto

struct FrameDiretto {
  using Ciao = frame_diretto::Ciao;
  using Consegna = frame_diretto::Consegna;
  using Ricevuta = frame_diretto::Ricevuta;
  using Battito = frame_diretto::Battito;
  using Basta = frame_diretto::Basta;
  using Ignoto = frame_diretto::Ignoto;

  std::variant<Ciao, Consegna, Ricevuta, Battito, Basta, Ignoto> value;

  bool operator==(const FrameDiretto&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct UnitEnum<PercheBasta> {
  static constexpr std::array<std::string_view, 8> tags = {"spento",     "fondo",  "vietato", "doppione",
                                                           "protocollo", "troppi", "quiete",  "altro"};
};

template <>
struct Record<BustaDiretta::Socket> {
  using F = BustaDiretta::Socket;
  static constexpr std::string_view expecting = "struct variant BustaDiretta::Socket";
  static constexpr auto fields = Fields{
      field("iniziale", &F::iniziale, defaulted, omit_empty),
      field("envelope", &F::envelope),
  };
};

template <>
struct Record<BustaDiretta::Sigillata> {
  using F = BustaDiretta::Sigillata;
  static constexpr std::string_view expecting = "struct variant BustaDiretta::Sigillata";
  static constexpr auto fields = Fields{field("sigillata", &F::sigillata)};
};

template <>
struct Tagged<BustaDiretta> {
  static constexpr auto member = &BustaDiretta::value;
  static constexpr std::string_view tag_key = "via";
  static constexpr std::string_view expecting = "internally tagged enum BustaDiretta";
  static constexpr std::array<std::string_view, 2> tags = {"socket", "sigillata"};
};

template <>
struct Record<FrameDiretto::Ciao> {
  using F = FrameDiretto::Ciao;
  static constexpr std::string_view expecting = "struct variant FrameDiretto::Ciao";
  static constexpr auto fields = Fields{
      field("v", &F::v),
      field("cose", &F::cose),
      field("in_volo", &F::in_volo),
      field("indirizzo", &F::indirizzo),
      field("dispositivo", &F::dispositivo),
      field("firma", &F::firma),
  };
};

template <>
struct Record<FrameDiretto::Consegna> {
  using F = FrameDiretto::Consegna;
  static constexpr std::string_view expecting = "struct variant FrameDiretto::Consegna";
  static constexpr auto fields = Fields{
      field("n", &F::n),
      field("verso", &F::verso),
      field("busta", &F::busta),
  };
};

template <>
struct Record<FrameDiretto::Ricevuta> {
  using F = FrameDiretto::Ricevuta;
  static constexpr std::string_view expecting = "struct variant FrameDiretto::Ricevuta";
  static constexpr auto fields = Fields{
      field("n", &F::n),
      field("presa", &F::presa),
      field("aperta", &F::aperta),
  };
};

template <>
struct Record<FrameDiretto::Battito> {
  static constexpr std::string_view expecting = "unit variant FrameDiretto::Battito";
  static constexpr Fields<> fields{};
};

template <>
struct Record<FrameDiretto::Basta> {
  using F = FrameDiretto::Basta;
  static constexpr std::string_view expecting = "struct variant FrameDiretto::Basta";
  static constexpr auto fields = Fields{field("perche", &F::perche)};
};

template <>
struct Record<FrameDiretto::Ignoto> {
  static constexpr std::string_view expecting = "unit variant FrameDiretto::Ignoto";
  static constexpr Fields<> fields{};
};

template <>
struct Tagged<FrameDiretto> {
  static constexpr auto member = &FrameDiretto::value;
  static constexpr std::string_view tag_key = "t";
  static constexpr std::string_view expecting = "internally tagged enum FrameDiretto";
  static constexpr std::array<std::string_view, 6> tags = {"ciao", "consegna", "ricevuta", "battito", "basta", "ignoto"};
  static constexpr std::size_t catch_all = 5;
};

template <>
struct Codec<FrameDiretto> : DeclaredCodec<FrameDiretto> {};
extern template struct DeclaredCodec<FrameDiretto>;

}  // namespace qv::protocol::json

namespace qv::protocol {

std::string serialize_frame_diretto(const FrameDiretto& frame);
[[nodiscard]] json::Result<FrameDiretto> parse_frame_diretto(std::string_view text);

}  // namespace qv::protocol
