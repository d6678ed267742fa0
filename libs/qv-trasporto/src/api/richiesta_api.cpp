/*
 * Sends one API request and decides whether it may be repeated. A request whose method and path
 * are not on the lists below goes out through request_once_via_rotation, and its result is
 * returned as it is. A listed one gets an identifier header that stays the same over at most three
 * attempts, which share one time budget with the pauses between them. After each attempt the kind
 * of transport error, or retryable_reply, chooses between another attempt and an answer to the
 * caller.
 */
#include "qv/trasporto/api/richiesta_api.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/trasporto/api/chiavi.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto kBudget = 20s;
// Repeats after the first attempt: n runs over 0, 1 and 2.
constexpr int kRipetizioni = 2;

constexpr std::array<std::string_view, 19> kPostIdempotenti{
    "/v1/keys",          "/v1/sealed",          "/v1/policy",
    "/v1/devices",       "/v1/groups/token",    "/v1/groups/epoch",
    "/v1/collegamento",  "/v1/segnalazioni",    "/v1/access/invito",
    "/v1/access/invito/usa", "/v1/access/invito/revoca", "/v1/invito/dettato",
    "/v1/invito/dettato/valuta", "/v1/recovery/ferma", "/v1/recovery/preavviso",
    "/v2/recovery/enroll", "/v2/recovery/custodi", "/v1/catena-account/atto",
    "/v1/blobs/{x}/fine",
};
constexpr std::array<std::string_view, 3> kGetIdempotenti{
    "/v1/keys/{x}", "/v1/groups/keypackages/{x}", "/v1/groups/keypackages/{x}/tutti"};

// "{x}" stands for one non-empty segment without "/".
bool matches(std::string_view pattern, std::string_view path) {
  auto x = pattern.find("{x}");
  if (x == std::string_view::npos) return pattern == path;
  auto prefix = pattern.substr(0, x);
  auto suffix = pattern.substr(x + 3);
  // The strict size check refuses an empty segment and keeps the length passed to the next substr
  // from wrapping below zero. "/v1/blobs/fine" starts with "/v1/blobs/" and ends with "/fine", but
  // its 14 characters do not exceed 10 + 5, so it does not match.
  if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() <= prefix.size() + suffix.size())
    return false;
  auto segment = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  return segment.find('/') == std::string_view::npos;
}

template <std::size_t N>
bool any_matches(const std::array<std::string_view, N>& patterns, std::string_view path) {
  for (auto p : patterns) {
    if (matches(p, path)) return true;
  }
  return false;
}

}  // namespace

// The method is compared in upper case and the path must come without its query, as request_path
// returns it.
bool needs_idempotency_key(std::string_view method, std::string_view path) {
  if (method == "GET") return any_matches(kGetIdempotenti, path);
  if (method == "POST") return any_matches(kPostIdempotenti, path);
  if (method == "DELETE") return path == "/v1/accounts";
  return false;
}

std::string request_path(std::string_view url, std::string_view base) {
  std::string path;
  if (!base.empty() && url.starts_with(base)) {
    path = std::string(url.substr(base.size()));
  } else if (auto parsed = parse_indirizzo(url)) {
    path = parsed->percorso;
  }
  // Without a "?" find gives npos and the whole path is kept. An address that neither starts with
  // base nor parses gives an empty path, which is on no list, so that request is sent once.
  return path.substr(0, path.find('?'));
}

asio::awaitable<EsitoApi> api_request(NetClient& client, ApiRequest request) {
  auto& orologio = client.orologio();
  auto richiesta = std::move(request.richiesta);
  // Replaces whatever timeout the caller had set.
  richiesta.timeout = kBudget;
  const auto metodo = method_name(richiesta.method);
  const auto path = request_path(richiesta.url, client.base_url());

  if (!needs_idempotency_key(metodo, path)) {
    co_return co_await client.request_once_via_rotation(std::move(richiesta), request.transport_choice,
                                                        request.skip_sign_guard);
  }

  bool retries = request.retry_allowed;
  // A GET loses its repeats when the marker holds, but it still carries the identifier.
  if (retries && richiesta.method == HttpMethod::Get) retries = !co_await client.queued_send_marker.vale();
  // Added once, before the loop: a new value for each attempt would make a repeat look like a
  // different request.
  richiesta.headers.emplace_back(kIntestazioneIdempotenza,
                                 request.chiave_di_idempotenza ? *request.chiave_di_idempotenza : random_request_id());

  const auto inizio = orologio.adesso();
  for (int n = 0;; ++n) {
    auto esito = co_await client.request_via_rotation(richiesta, request.transport_choice, request.skip_sign_guard);
    // Two layers of failure: this outer one ends the call at once, while the inner one below is a
    // transport error that may be repeated.
    if (!esito) co_return std::unexpected(std::move(esito).error());

    std::string dopo_le_ripetizioni;
    if (!*esito) {
      const auto& errore = esito->error();
      const bool ripetibile = errore.kind == TransportError::Kind::Failed || errore.kind == TransportError::Kind::Closed;
      if (!ripetibile) co_return std::unexpected(ErroreApi::rete(errore.text()));
      dopo_le_ripetizioni = errore.text();
    } else {
      auto testo = reply_text(**esito);
      if (!retryable_reply((*esito)->status, testo)) {
        if ((*esito)->status == 422 && testo.find("idempotenza_altra_richiesta") != std::string::npos) {
          esecuzione::registra({esecuzione::Livello::Errore, "qv_client::net",
                                "idempotenza: lo stesso identificativo per un'altra richiesta, difetto del client",
                                {{"metodo", std::string(metodo)}}});
        }
        // Error statuses such as 404 also leave here as replies, for the caller to interpret.
        co_return std::move(**esito);
      }
      dopo_le_ripetizioni = fmt::format("esito incerto ({}): {}", (*esito)->status, testo);
    }

    // The next attempt must fit, pause and one second of its own, inside the budget.
    const Durata pausa = std::chrono::seconds(1 << n);
    const Durata trascorso = orologio.adesso() - inizio;
    const Durata resto = kBudget - trascorso;
    // The pauses are 1 s and then 2 s. If the first attempt took 10 s, resto is 10 s and the
    // second gets a timeout of 9 s; if it took 18.5 s, the 1.5 s left are less than 1 + 1 and the
    // call ends.
    if (!retries || n == kRipetizioni || trascorso >= kBudget || resto < pausa + 1s) {
      co_return std::unexpected(ErroreApi::rete(std::move(dopo_le_ripetizioni)));
    }
    co_await esecuzione::sleep_for(orologio, pausa);
    richiesta.timeout = std::max<Durata>(resto - pausa, 1s);
  }
}

}  // namespace qv::trasporto
