#pragma once
// The one error of the group layer over MLS. Outside the layer it becomes the client error
// `gruppo`, so its texts are what the interface finally shows.

#include <cstdint>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/mls/error.hpp"

namespace qv::client::gruppi::mls {

struct GroupLayerError {
  enum class Kind : std::uint8_t {
    Mls,
    Serializzazione,
    CredenzialeIlleggibile,
    ArchivioDiverso,
    FuoriEpoca,
    SoloAmministratoriTolgono,
    SoloAmministratoriAggiungono,
    SoloAmministratoriSchermate,
    SchermateSenzaAmministratori,
    PropostaFuoriCommit,
  };

  Kind kind;
  // Mls: the library's own words; Serializzazione: the codec's or one of our sentences;
  // ArchivioDiverso: the mismatch.
  std::string detail;
  // FuoriEpoca: this device's epoch, then the message's.
  std::uint64_t epoch = 0;
  std::uint64_t message_epoch = 0;

  static GroupLayerError mls(std::string text) { return {Kind::Mls, std::move(text)}; }
  static GroupLayerError mls(const qv::mls::MlsError& e) { return {Kind::Mls, e.text()}; }
  static GroupLayerError serializzazione(std::string text) { return {Kind::Serializzazione, std::move(text)}; }
  static GroupLayerError of(Kind kind) { return {kind, {}}; }
  static GroupLayerError fuori_epoca(std::uint64_t ours, std::uint64_t theirs) {
    return {Kind::FuoriEpoca, {}, ours, theirs};
  }

  std::string text() const;

  bool operator==(const GroupLayerError&) const = default;
};

// The client error `gruppo`, carrying the text.
ClientError to_client_error(const GroupLayerError& e);

}  // namespace qv::client::gruppi::mls
