// The service's replies, each read by the client from whatever the service (or whoever stands
// in its place) sends: the first byte picks the record, the rest is its text. A reply that
// reads writes text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/uno_a_uno/richieste_primo_contatto.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

namespace p = qv::protocol;
namespace pc = qv::protocol::primo_contatto;

using Replies = std::tuple<
    p::KtConsistencyResponse, p::SealedSendResponse, p::GroupTokenResponse, p::UploadBlobResponse, p::BlobResponse,
    p::ApriBlobResponse, p::PezzoRicevuto, p::ValutaCodiceResponse, p::StatoInvitoResponse, p::KeyPackagesResponse,
    p::ConfigurazioneIce, p::UsaInvitoResponse, p::RitiraCollegamentoResponse, p::StatoCollegamentoResponse,
    p::CustodeValutaResponse, p::RecoveryCustodiResponse, p::GroupTokenConfrontoResponse,
    p::GroupCommitConfrontoResponse, pc::RitiraPorteResponse, pc::TogliPermessiResponse, pc::UsaPortaResponse,
    pc::RichiesteDellaPortaResponse, p::KeyCountResponse, p::RientroResponse, p::KtHistoryResponse, p::SthResponse,
    p::KeyBundleResponse, p::BundleSenzaNomeResponse, p::AccessiResponse, p::GroupEpochResponse,
    p::PublishKeyPackagesResponse>;
constexpr std::size_t kReplies = std::tuple_size_v<Replies>;

template <std::size_t... I>
void read_reply(std::size_t which, std::string_view text, std::index_sequence<I...>) {
  ((which == I ? (void)qv::fuzz::check_round_trip<std::tuple_element_t<I, Replies>>(text) : void()), ...);
}

template <std::size_t... I>
std::vector<qv::Bytes> empty_replies(std::index_sequence<I...>) {
  return {qv::fuzz::seed_with(static_cast<std::uint8_t>(I),
                              qv::to_bytes(p::json::to_json(std::tuple_element_t<I, Replies>{})))...};
}

}  // namespace

// Each reply as written when empty: its every member in place.
std::vector<qv::Bytes> qv::fuzz::seeds() { return empty_replies(std::make_index_sequence<kReplies>{}); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  read_reply(data[0] % kReplies, text, std::make_index_sequence<kReplies>{});
  return 0;
}
