/*
 * Puts transport errors into words and builds requests step by step. Each builder takes the
 * request by value, changes that copy and returns it, so calls can be chained and a caller's own
 * request stays as it was unless moved in.
 */
#include "qv/trasporto/nativo/richiesta.hpp"

#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto {

std::string TransportError::text() const {
  switch (kind) {
    case Kind::Failed:
      return detail;
    case Kind::BadAddress:
      return "indirizzo non valido: " + detail;
    case Kind::Closed:
      return "la connessione e chiusa";
    case Kind::TooLarge:
      return "il server ha mandato piu byte di quanti ne erano stati chiesti";
    case Kind::KeyNotDelegated:
      return "la macchina non ha presentato una chiave delegata";
  }
  return detail;
}

NativeRequest with_header(NativeRequest request, std::string name, std::string value) {
  request.headers.emplace_back(std::move(name), std::move(value));
  return request;
}

NativeRequest with_query_pair(NativeRequest request, std::string_view key, std::string_view value) {
  if (!parse_indirizzo(request.url)) return request;
  auto hash = request.url.find('#');
  auto frammento = hash == std::string::npos ? std::string{} : request.url.substr(hash);
  auto base = request.url.substr(0, hash);
  auto domanda = base.find('?');
  // A query that ends right at its question mark needs no separator.
  base += domanda == std::string::npos ? "?" : (domanda + 1 == base.size() ? "" : "&");
  base += form_encode(key) + "=" + form_encode(value);
  request.url = base + frammento;
  return request;
}

NativeRequest with_json_body(NativeRequest request, std::string content_type, Bytes body) {
  request.headers.emplace_back("content-type", std::move(content_type));
  request.body = std::move(body);
  return request;
}

}  // namespace qv::trasporto
