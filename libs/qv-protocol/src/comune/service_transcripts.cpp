/*
 * Builds the byte strings that represent service requests, each opened by a label and followed by
 * its fields in a fixed order. Three writers are used. With SeparatedTranscript the functions
 * place the separators themselves, and its checked text call can fail, so functions passing caller
 * strings to it return an expected. FramedTranscript and ServiceTranscript are used as plain
 * chains with no error to handle. Whoever checks a transcript has to rebuild the same bytes, so
 * labels, field order, enum names and the choice between hex, decimal and binary are all part of
 * the format.
 */
#include "qv/protocol/comune/service_transcripts.hpp"

#include <fmt/format.h>

#include "uno_a_uno/identity_bytes.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "comune/transcript_writer.hpp"

namespace qv::protocol {
namespace {

// Shared body of the three custode requests. An absent optional leaves no trace in the bytes, not
// even a separator, so the label has to tell the shapes apart: ritira has neither custode nor
// blinded, iscrivi adds custode, and valuta adds both.
std::expected<Bytes, TranscriptError> custode_transcript(std::string_view label, std::string_view pseudonimo,
                                                         std::optional<std::uint8_t> custode,
                                                         std::optional<std::string_view> blinded,
                                                         std::uint64_t at_ms) {
  SeparatedTranscript t(label);
  t.separator();
  QV_TRY_VOID(t.text("pseudonimo", pseudonimo));
  if (custode) t.separator().u8(*custode);
  if (blinded) {
    t.separator();
    QV_TRY_VOID(t.text("blinded", *blinded));
  }
  t.separator().u64(at_ms);
  return t.finish();
}

// Common start of the two custodi-dal-rientro transcripts. It returns the writer unfinished, so
// that each caller can append its own fields before calling finish.
FramedTranscript custodi_dal_rientro_head(std::string_view label, const IdentityAddress& address, std::uint64_t at_ms,
                                          const Key32& tentativo, std::uint8_t assetto) {
  FramedTranscript t(label);
  t.text(address_to_text(address)).u64(at_ms).text(to_hex(tentativo)).u8(assetto);
  return t;
}

}  // namespace

// These names go into the bytes of blob_apertura_transcript, so renaming one changes the
// transcript. A value outside the enum gives an empty view.
std::string_view durata_blob_name(DurataBlob durata) {
  switch (durata) {
    case DurataBlob::UnOra: return "un_ora";
    case DurataBlob::UnGiorno: return "un_giorno";
    case DurataBlob::SetteGiorni: return "sette_giorni";
    case DurataBlob::TrentaGiorni: return "trenta_giorni";
  }
  return {};
}

// The names become part of chiave_invito_transcript and are as fixed as those of durata_blob_name.
std::string_view invito_specie_name(InvitoSpecie specie) {
  switch (specie) {
    case InvitoSpecie::Contatto: return "contatto";
    case InvitoSpecie::Collegamento: return "collegamento";
    case InvitoSpecie::Parole: return "parole";
  }
  return {};
}

// The time follows the device bytes directly, with no separator between them.
Bytes devices_accessi_transcript(const IdentityAddress& address, const Uuid& device, std::uint64_t at_ms) {
  SeparatedTranscript t("morvane/v1/devices/accessi");
  t.separator().own_text(address_to_text(address)).separator().bytes(device.bytes).u64(at_ms);
  return t.finish();
}

std::expected<Bytes, TranscriptError> custode_ritira_transcript(std::string_view pseudonimo, std::uint64_t at_ms) {
  return custode_transcript("morvane/v1/custode/ritira", pseudonimo, std::nullopt, std::nullopt, at_ms);
}

std::expected<Bytes, TranscriptError> custode_iscrivi_transcript(std::string_view pseudonimo, std::uint8_t custode,
                                                                 std::uint64_t at_ms) {
  return custode_transcript("morvane/v1/custode/iscrivi", pseudonimo, custode, std::nullopt, at_ms);
}

std::expected<Bytes, TranscriptError> custode_valuta_transcript(std::string_view pseudonimo, std::uint8_t custode,
                                                                std::string_view blinded, std::uint64_t at_ms) {
  return custode_transcript("morvane/v1/custode/valuta", pseudonimo, custode, blinded, at_ms);
}

// Both keys go in as hex text and assetto as decimal text, so 2 is written as the character "2".
// custodi_dal_rientro_head writes the same assetto as a binary byte instead, so the two encodings
// are not interchangeable.
Bytes recovery_custodi_transcript(const IdentityAddress& address, std::uint64_t at_ms, const Key32& sessione,
                                  const Key32& tentativo, std::uint8_t assetto) {
  SeparatedTranscript t("morvane/v2/recovery/custodi");
  t.separator().own_text(address_to_text(address)).separator().u64(at_ms);
  t.separator().own_text(to_hex(sessione)).separator().own_text(to_hex(tentativo));
  t.separator().own_text(fmt::format("{}", assetto));
  return t.finish();
}

std::expected<Bytes, TranscriptError> chiavi_custodi_transcript(const IdentityAddress& address, std::uint64_t at_ms,
                                                                const Key32& tentativo,
                                                                std::span<const std::string> chiavi_custodi) {
  SeparatedTranscript t("morvane/v1/recovery/chiavi-custodi");
  t.separator().own_text(address_to_text(address)).separator().u64(at_ms).separator().own_text(to_hex(tentativo));
  // Each key follows a separator and no count is written; the list's order therefore matters, and
  // an empty list ends the transcript after tentativo. One key refused by the checked text call
  // fails the whole transcript.
  for (const auto& chiave : chiavi_custodi) {
    t.separator();
    QV_TRY_VOID(t.text("chiavi_custodi", chiave));
  }
  return t.finish();
}

// The device list is represented by its epoch and signature, not by its entries.
Bytes rientro_transcript(const IdentityAddress& address, const SignedDeviceList& elenco, const Uuid& device,
                         const IdentityPublic& identity, std::uint64_t at_ms) {
  FramedTranscript t("morvane/v1/rientro");
  t.text(address_to_text(address)).u64(elenco.epoch).part(elenco.signature).part(device.bytes);
  t.part(identity_bytes(identity)).u64(at_ms);
  return t.finish();
}

// Without a rotation the result is byte for byte that of rientro_transcript. With one, a second
// framed transcript under its own label is appended, so the first part stays unchanged in both
// cases.
Bytes rientro_rotazione_transcript(const IdentityAddress& address, const SignedDeviceList& elenco, const Uuid& device,
                                   const IdentityPublic& identity, std::uint64_t at_ms,
                                   const std::optional<RotazioneDelRientro>& rotazione) {
  Bytes out = rientro_transcript(address, elenco, device, identity, at_ms);
  if (!rotazione) return out;
  FramedTranscript t("morvane/v1/rientro/rotazione");
  // The deposit's own bytes, not its hex: a deposit that is not hex is nobody's artefact.
  const Bytes deposit = from_hex(rotazione->deposito).value_or(Bytes{});
  t.part(catena_act_hash(rotazione->atto)).part(crypto::sha256(deposit));
  if (rotazione->custodi) {
    // The section opens with a name of its own, and nothing is written when custodi is absent.
    t.text("morvane/v1/rientro/rotazione/custodi").text(rotazione->custodi->tentativo).u8(rotazione->custodi->assetto);
  }
  const Bytes tail = t.finish();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The address comes from the list itself, so it cannot differ from the list being published.
Bytes pubblica_elenco_transcript(const SignedDeviceList& list) {
  FramedTranscript t("morvane/v1/pubblica-elenco");
  t.text(address_to_text(list.address)).u64(list.epoch).part(list.signature);
  return t.finish();
}

// The keys are appended in the order given, without a count. The riserva form below writes one.
Bytes custodi_dal_rientro_transcript(const IdentityAddress& address, std::uint64_t at_ms, const Key32& tentativo,
                                     std::uint8_t assetto, std::span<const std::string> chiavi_custodi) {
  auto t = custodi_dal_rientro_head("morvane/v1/recovery/custodi-dal-rientro", address, at_ms, tentativo, assetto);
  for (const auto& chiave : chiavi_custodi) t.text(chiave);
  return t.finish();
}

// Adds the two buono fields and the number of keys before the keys themselves. Its separate label
// keeps it distinct from the form without a buono.
Bytes custodi_dal_rientro_riserva_transcript(const IdentityAddress& address, std::uint64_t at_ms,
                                             const Key32& tentativo, std::uint8_t assetto,
                                             std::span<const std::string> chiavi_custodi, const BuonoCustode& buono) {
  auto t = custodi_dal_rientro_head("morvane/v1/recovery/custodi-dal-rientro/riserva", address, at_ms, tentativo,
                                    assetto);
  t.text(buono.pseudonimo).text(buono.sessione).u64(chiavi_custodi.size());
  for (const auto& chiave : chiavi_custodi) t.text(chiave);
  return t.finish();
}

Bytes blob_apertura_transcript(std::string_view id, const IdentityAddress& address, std::uint64_t dichiarato,
                               std::optional<DurataBlob> durata) {
  ServiceTranscript t("qv-blob-apertura-v1");
  t.text(id).text(address_to_text(address)).u64(dichiarato);
  // A duration is appended only when given, so a request without one keeps the shorter form.
  // UnGiorno adds a zero byte, the name durata, another zero byte and un_giorno.
  if (durata) {
    constexpr std::uint8_t kZero = 0x00;
    t.raw(ByteView(&kZero, 1)).name("durata").raw(ByteView(&kZero, 1)).name(durata_blob_name(*durata));
  }
  return t.finish();
}

Bytes invito_dettato_transcript(std::string_view id, std::string_view busta, std::uint64_t finestra_ms,
                                const IdentityAddress& address) {
  ServiceTranscript t("qv-invito-dettato-v1");
  t.text(id).text(busta).u64(finestra_ms).text(address_to_text(address));
  return t.finish();
}

// Takes the same fields as revoca_invito_transcript. Only the label differs, and it is what keeps
// a signature for reading the state from standing for a revocation.
Bytes stato_invito_transcript(std::string_view digest, const IdentityAddress& address) {
  ServiceTranscript t("qv-stato-invito-v1");
  t.text(digest).text(address_to_text(address));
  return t.finish();
}

Bytes revoca_invito_transcript(std::string_view digest, const IdentityAddress& address) {
  ServiceTranscript t("qv-revoca-invito-v1");
  t.text(digest).text(address_to_text(address));
  return t.finish();
}

Bytes blob_cancella_transcript(std::string_view id, const IdentityAddress& address) {
  ServiceTranscript t("qv-blob-cancella-v1");
  t.text(id).text(address_to_text(address));
  return t.finish();
}

// An absent expiry or use limit is written as 0, so leaving one out and passing 0 give the same
// bytes. Both fields are thus present in every transcript and the layout never shifts.
Bytes chiave_invito_transcript(std::string_view digest, const IdentityAddress& address,
                               std::optional<std::uint64_t> scade_ms, InvitoSpecie specie,
                               std::optional<std::uint32_t> usi_massimi) {
  ServiceTranscript t("qv-chiave-invito-v1");
  t.text(digest).text(address_to_text(address)).u64(scade_ms.value_or(0)).name(invito_specie_name(specie));
  t.u64(usi_massimi.value_or(0));
  return t.finish();
}

Bytes segnalazione_transcript(const IdentityAddress& reporter, std::string_view segnalato, std::string_view motivo,
                              std::span<const Bytes> messaggi, std::uint64_t at_ms) {
  ServiceTranscript t("qv-segnalazione-v1");
  // The number of messages precedes them, which fixes where the list ends and the time begins. The
  // messages follow in the given order.
  t.text(address_to_text(reporter)).text(segnalato).text(motivo).u64(messaggi.size());
  for (const auto& messaggio : messaggi) t.part(messaggio);
  t.u64(at_ms);
  return t.finish();
}

// Here the address comes first and casella second, while the invite and blob transcripts put the
// id or digest before the address.
Bytes collegamento_stato_transcript(const IdentityAddress& address, std::string_view casella) {
  ServiceTranscript t("qv-collegamento-stato-v1");
  t.text(address_to_text(address)).text(casella);
  return t.finish();
}

}  // namespace qv::protocol
