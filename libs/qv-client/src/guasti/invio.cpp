/*
 * Sends the queued reports, each sealed for the recipient and padded to one of a few fixed sizes.
 * sending_pass walks the queue, has pad_and_seal_report build the envelope and awaits post_report,
 * whose result count_outcome turns into remove-and-go-on or stop. A report leaves the queue after
 * its answer is known, so an interrupted pass may send one again but does not lose it.
 */
#include "qv/client/guasti/invio.hpp"

#include <array>

#include "qv/client/guasti/coda.hpp"
#include "qv/crypto/age.hpp"

namespace qv::client::guasti {
namespace {

// Sizes of the finished envelope, not of the JSON. They must ascend, since the first that fits is
// taken.
constexpr std::array<std::size_t, 3> kClassiDiTaglia = {8192, 16384, 32768};

// Counts one upload's outcome. Accepted or refused, what was sent goes (true); any other answer
// stops the pass and keeps it for the next.
bool count_outcome(EsitoDellInvio invio, EsitoDelGiro& esito) {
  switch (invio) {
    case EsitoDellInvio::Accettato:
      ++esito.inviati;
      return true;
    case EsitoDellInvio::Rifiutato:
      ++esito.scartati;
      return true;
    default:
      esito.fermato = true;
      return false;
  }
}

}  // namespace

std::expected<Bytes, std::string> pad_and_seal_report(const protocol::Rapporto& rapporto, const Key32& destinatario) {
  auto json = protocol::serialize_rapporto_checked(rapporto);
  if (!json) return std::unexpected(json.error().text());
  // Sealing nothing measures what the envelope adds. That stays the same for one recipient while
  // the text fits a single 64 KiB chunk of the age format, as these sizes do.
  auto vuota = crypto::age_encrypt(destinatario, ByteView{});
  if (!vuota) return std::unexpected("la busta non e' della taglia attesa");
  const std::size_t sovraccarico = vuota->size();
  const std::size_t totale = json->size() + sovraccarico;
  std::size_t classe = 0;
  for (auto c : kClassiDiTaglia) {
    if (totale <= c) {
      classe = c;
      break;
    }
  }
  if (classe == 0) return std::unexpected("rapporto troppo grande");
  // Spaces after a JSON value are valid, so the reader need not strip them. With an overhead of
  // 200 bytes, say, a JSON of 9000 makes 9200, takes the class 16384 and is padded to 16184.
  json->resize(classe - sovraccarico, ' ');
  auto busta = crypto::age_encrypt(destinatario, as_bytes(*json));
  if (!busta || busta->size() != classe) return std::unexpected("la busta non e' della taglia attesa");
  return std::move(*busta);
}

// A base address gives the same result with or without trailing slashes.
std::string upload_address(std::string_view indirizzo_di_base) {
  while (indirizzo_di_base.ends_with('/')) indirizzo_di_base.remove_suffix(1);
  return std::string(indirizzo_di_base) + std::string(kPercorsoDeiGuasti);
}

// `spedizione` is held by reference, so it must outlive the coroutine; address and envelope are
// its own.
boost::asio::awaitable<EsitoDellInvio> post_report(const Spedizione& spedizione, std::string indirizzo, Bytes busta) {
  auto client = spedizione.nuovo_client ? spedizione.nuovo_client()
                                        : std::expected<std::shared_ptr<trasporto::ClienteHttp>, std::string>(
                                              std::unexpected(std::string("nessun client")));
  if (!client || !*client) co_return EsitoDellInvio::Irraggiungibile;
  trasporto::NativeRequest richiesta;
  richiesta.method = trasporto::HttpMethod::Post;
  richiesta.url = std::move(indirizzo);
  richiesta.headers = {{"content-type", "application/octet-stream"}};
  richiesta.body = std::move(busta);
  richiesta.timeout = kLimiteDellInvio;
  richiesta.connect_timeout = kLimiteDellaConnessione;
  auto risposta = co_await (*client)->native_request(std::move(richiesta));
  if (!risposta) co_return EsitoDellInvio::Irraggiungibile;
  const auto stato = risposta->status;
  if (stato >= 200 && stato <= 299) co_return EsitoDellInvio::Accettato;
  // Tested before the general case below, which would count it as a refusal and cost the report
  // its place in the queue.
  if (stato == 429) co_return EsitoDellInvio::TroppeRichieste;
  // Whatever else lies below 500, a 302 as well as a 404, is a refusal.
  if (stato < 500) co_return EsitoDellInvio::Rifiutato;
  co_return EsitoDellInvio::ErroreDelServizio;
}

boost::asio::awaitable<EsitoDelGiro> sending_pass(const Spedizione& spedizione, std::filesystem::path cartella,
                                                  std::string indirizzo_di_base, Key32 destinatario) {
  EsitoDelGiro esito;
  remove_stray_envelopes(cartella);
  if (!reports_allowed(cartella) || list_queued_reports(cartella).empty()) co_return esito;
  const auto indirizzo = upload_address(indirizzo_di_base);
  for (const auto& rapporto : list_queued_reports(cartella)) {
    // Asked again before each report, since an upload may take long and the user may switch
    // reporting off meanwhile.
    if (!reports_allowed(cartella)) break;
    auto busta = pad_and_seal_report(rapporto, destinatario);
    if (!busta) {
      // What cannot be sealed is dropped and counted, and the reports behind it still get their
      // turn.
      remove_queued_report(cartella, rapporto.firma);
      ++esito.scartati;
      continue;
    }
    const auto invio = co_await post_report(spedizione, indirizzo, std::move(*busta));
    // Returns before the removal, so the report that met the failure stays queued.
    if (!count_outcome(invio, esito)) co_return esito;
    remove_queued_report(cartella, rapporto.firma);
  }
  co_return esito;
}

}  // namespace qv::client::guasti
