/*
 * Turns the values of a request into the byte string that gets signed; the functions take no
 * signing key and send nothing. Each call stands alone, with no shared state and no order between
 * calls. A signature verifies only over identical bytes, so signer and verifier must call the same
 * function with equal values. The separated layouts that take free text can fail, while the framed
 * and service layouts return plain bytes.
 */
#pragma once
// The bytes signed for re-entry, custodians, recovery, device-list publication, linking and
// the service's blob, invite and report requests. Texts in the separated layouts must hold
// no zero byte (see request_transcripts.hpp).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/json/enums.hpp"

namespace qv::protocol {

// There is no enumerator for a missing duration; blob_apertura_transcript takes an optional
// instead.
enum class DurataBlob : std::uint8_t { UnOra, UnGiorno, SetteGiorni, TrentaGiorni };
// The order matters beyond this line: the JSON tags at the end of the file list the same three
// kinds by position.
enum class InvitoSpecie : std::uint8_t { Contatto, Collegamento, Parole };

std::string_view durata_blob_name(DurataBlob durata);
std::string_view invito_specie_name(InvitoSpecie specie);

// Separated layouts.
Bytes devices_accessi_transcript(const IdentityAddress& address, const Uuid& device, std::uint64_t at_ms);
// The pseudonym is free text and may hold a zero byte, hence the error result;
// devices_accessi_transcript takes no such text and cannot fail.
[[nodiscard]] std::expected<Bytes, TranscriptError> custode_ritira_transcript(std::string_view pseudonimo, std::uint64_t at_ms);
[[nodiscard]] std::expected<Bytes, TranscriptError> custode_iscrivi_transcript(std::string_view pseudonimo, std::uint8_t custode,
                                                                 std::uint64_t at_ms);
// blinded: the lower-case hex of the blinded element, as sent.
[[nodiscard]] std::expected<Bytes, TranscriptError> custode_valuta_transcript(std::string_view pseudonimo, std::uint8_t custode,
                                                                std::string_view blinded, std::uint64_t at_ms);
// sessione and tentativo are written as lower-case hex.
Bytes recovery_custodi_transcript(const IdentityAddress& address, std::uint64_t at_ms, const Key32& sessione,
                                  const Key32& tentativo, std::uint8_t assetto);
// Without the refusal of zero bytes, a single key text made of a, a zero byte and b would join to
// the same bytes as the two texts a and b, and one signature would cover both lists.
[[nodiscard]] std::expected<Bytes, TranscriptError> chiavi_custodi_transcript(const IdentityAddress& address, std::uint64_t at_ms,
                                                                const Key32& tentativo,
                                                                std::span<const std::string> chiavi_custodi);

// Framed layouts.
Bytes rientro_transcript(const IdentityAddress& address, const SignedDeviceList& elenco, const Uuid& device,
                         const IdentityPublic& identity, std::uint64_t at_ms);
// The rotation may be absent, so a re-entry without one fits this function as well as
// rientro_transcript. Both sides must still settle on the same one of the two.
Bytes rientro_rotazione_transcript(const IdentityAddress& address, const SignedDeviceList& elenco, const Uuid& device,
                                   const IdentityPublic& identity, std::uint64_t at_ms,
                                   const std::optional<RotazioneDelRientro>& rotazione);
// The list is the only input, so whatever address or time gets signed has to come from inside it.
Bytes pubblica_elenco_transcript(const SignedDeviceList& list);
// Takes key texts as chiavi_custodi_transcript does but has no error result, since the zero-byte
// rule belongs to the separated layouts. Pass the keys in the same order on both sides.
Bytes custodi_dal_rientro_transcript(const IdentityAddress& address, std::uint64_t at_ms, const Key32& tentativo,
                                     std::uint8_t assetto, std::span<const std::string> chiavi_custodi);
// The voucher is a plain reference and so required; a request without one goes to
// custodi_dal_rientro_transcript.
Bytes custodi_dal_rientro_riserva_transcript(const IdentityAddress& address, std::uint64_t at_ms,
                                             const Key32& tentativo, std::uint8_t assetto,
                                             std::span<const std::string> chiavi_custodi, const BuonoCustode& buono);

// Service layouts.
Bytes blob_apertura_transcript(std::string_view id, const IdentityAddress& address, std::uint64_t dichiarato,
                               std::optional<DurataBlob> durata);
Bytes invito_dettato_transcript(std::string_view id, std::string_view busta, std::uint64_t finestra_ms,
                                const IdentityAddress& address);
Bytes stato_invito_transcript(std::string_view digest, const IdentityAddress& address);
// Has the same parameter types as stato_invito_transcript and blob_cancella_transcript, so the
// compiler will not notice a call to the wrong one.
Bytes revoca_invito_transcript(std::string_view digest, const IdentityAddress& address);
Bytes blob_cancella_transcript(std::string_view id, const IdentityAddress& address);
// An absent limit is nullopt, which is a different argument from 0; do not turn one into the other
// before the call.
Bytes chiave_invito_transcript(std::string_view digest, const IdentityAddress& address,
                               std::optional<std::uint64_t> scade_ms, InvitoSpecie specie,
                               std::optional<std::uint32_t> usi_massimi);
// The messages are raw bytes and may hold any value, zero included, whereas the reported party and
// the reason are texts.
Bytes segnalazione_transcript(const IdentityAddress& reporter, std::string_view segnalato, std::string_view motivo,
                              std::span<const Bytes> messaggi, std::uint64_t at_ms);
Bytes collegamento_stato_transcript(const IdentityAddress& address, std::string_view casella);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct UnitEnum<InvitoSpecie> {
  // Must stay in the order of the enumerators, as nothing else links the two: Collegamento has the
  // value 1 and tags[1] is "collegamento". A new kind needs its tag at the same position and a
  // larger array size.
  static constexpr std::array<std::string_view, 3> tags = {"contatto", "collegamento", "parole"};
};

}  // namespace qv::protocol::json
