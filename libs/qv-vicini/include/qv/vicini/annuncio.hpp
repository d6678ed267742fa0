#pragma once
// What a device announces to the devices beside it: who it is and the port it listens on, for
// one three-minute period, sealed under its account's proximity key so that only the devices
// that hold that key read it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/diretto/vettore.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"

namespace qv::vicini {

// What the name of an announcement file ends with.
inline constexpr std::string_view kSuffissoDellAnnuncio = ".annuncio";

struct Annuncio {
  std::string indirizzo;
  Uuid dispositivo;
  std::uint16_t porta = 0;
  std::uint64_t periodo = 0;
  bool operator==(const Annuncio&) const = default;
};

Bytes seal_announcement(const Annuncio& annuncio, const Key32& chiave, RandomSource& random);
// None unless it opens under the key and reads as an announcement.
std::optional<Annuncio> open_announcement(ByteView sigillato, const Key32& chiave);
// The bytes of the announcement file `nome` in the shared folder, which anyone who can write
// there may plant: a regular file only, opened without following a link or waiting for a FIFO's
// writer, and none when it holds more than an announcement can.
std::optional<Bytes> read_announcement_file(const store::CartellaSenzaLink& cartella, std::string_view nome);

// A device heard in the shared folder, of the account its announcement names.
struct Sentito {
  protocol::IdentityAddress indirizzo;
  Annuncio annuncio;
};
// The devices the shared folder's announcements tell of in `periodo`: each announcement file but
// `proprio`, this device's own, read as read_announcement_file reads it, that opens under the key
// of the account it names (ours or a contact's, from `chiavi`), is of this period or one beside
// it, and is not this device.
std::vector<Sentito> hear_folder(const store::CartellaSenzaLink& cartella, std::string_view proprio,
                                 const client::ChiaviDegliAnnunci& chiavi, std::uint64_t periodo);

}  // namespace qv::vicini

namespace qv::protocol::json {

template <>
struct Record<vicini::Annuncio> {
  static constexpr std::string_view expecting = "struct Annuncio";
  static constexpr auto fields = Fields{
      field("indirizzo", &vicini::Annuncio::indirizzo),
      field("dispositivo", &vicini::Annuncio::dispositivo),
      field("porta", &vicini::Annuncio::porta),
      field("periodo", &vicini::Annuncio::periodo),
  };
};

}  // namespace qv::protocol::json
