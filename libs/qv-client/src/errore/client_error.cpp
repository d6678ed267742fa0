/*
 * Gives each error code its name, text and parameters from one constant table, indexed by the
 * code's numeric value. Errors built from fields are first checked against the type letters of
 * their row; the text, the parameters and the typed getters then read those fields by position.
 * Changing a row's letters therefore affects all of them together.
 */
#include "qv/client/errore/client_error.hpp"

#include "qv/client/errore/etichetta.hpp"

namespace qv::client {

namespace {

struct Riga {
  std::string_view codice;
  std::string_view modello;
  // One letter for each field, in order: "ht" is a number up to 0xFFFF followed by a text.
  std::string_view campi;
  // How many leading fields are handed out as parameters; the text may use more.
  std::size_t parametri;
  // Given instead of `codice` when the field `altro_campo` holds `altro_valore`.
  std::string_view altro_codice;
  std::size_t altro_campo;
  std::uint64_t altro_valore;
};

// Joined by the compiler, so the contact must be a string literal.
#define QV_TESTO_ACCOUNT_SOSPESO "questo account e sospeso: scrivi a " QV_CONTATTO_DEL_PRODUTTORE

// Each entry of the included list becomes one row, with the code's name turned into text. Rows
// must keep the order of `Codice`; one row too many does not compile, while a missing one would
// leave an empty row at the end.
constexpr std::array<Riga, kNumeroDegliErrori> kRighe = {{
#define QV_ERRORE(nome, modello, campi, parametri, altro, altro_campo, altro_valore) \
  {#nome, modello, campi, parametri, altro, altro_campo, altro_valore},
#include "qv/client/errore/errori.def"
#undef QV_ERRORE
}};

// There is no range check: the code must be a declared one.
const Riga& riga_di(Codice codice) { return kRighe[static_cast<std::size_t>(codice)]; }

// Numbers share one stored type, and the letter sets their limit: 256 fails 'b' but passes 'h'.
// The letters 't' and 'n' accept the same text and differ only when shown.
bool campo_del_tipo(const Campo& campo, char lettera) {
  switch (lettera) {
    case 't':
    case 'n': return std::holds_alternative<std::string>(campo);
    case 'b': return std::holds_alternative<std::uint64_t>(campo) && std::get<std::uint64_t>(campo) <= 0xFF;
    case 'h': return std::holds_alternative<std::uint64_t>(campo) && std::get<std::uint64_t>(campo) <= 0xFFFF;
    case 'w': return std::holds_alternative<std::uint64_t>(campo) && std::get<std::uint64_t>(campo) <= 0xFFFF'FFFF;
    case 'q': return std::holds_alternative<std::uint64_t>(campo);
    case 'f': return std::holds_alternative<bool>(campo);
    case 'm': return std::holds_alternative<store::StoreError>(campo);
    case 'p': return std::holds_alternative<protocol::ProtocolError>(campo);
    // An unknown letter matches nothing, so a row that has one cannot be built from fields.
    default: return false;
  }
}

// Makes a field comparable with `altro_valore`: true counts as 1, false as 0, and a text or a
// nested error as 0.
std::uint64_t valore_di_scelta(const Campo& campo) {
  if (const auto* n = std::get_if<std::uint64_t>(&campo)) return *n;
  if (const auto* f = std::get_if<bool>(&campo)) return *f ? 1 : 0;
  return 0;
}

// A field as the text and the parameters show it.
std::string campo_in_testo(const Campo& campo, char lettera) {
  return std::visit(
      [lettera](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::same_as<T, std::string>) {
          // Only 'n' passes through the peer label; other texts are shown as they are.
          return lettera == 'n' ? peer_label(v) : v;
        } else if constexpr (std::same_as<T, std::uint64_t>) {
          return std::to_string(v);
        } else if constexpr (std::same_as<T, bool>) {
          return v ? "true" : "false";
        } else {
          // Store and protocol errors both end here and supply their own text.
          return v.text();
        }
      },
      campo);
}

}  // namespace

std::optional<ClientError> ClientError::with_fields(Codice codice, std::vector<Campo> campi) {
  const auto& lettere = riga_di(codice).campi;
  // The counts must be equal, which also keeps the index into the letters in range below.
  if (campi.size() != lettere.size()) return std::nullopt;
  for (std::size_t i = 0; i < campi.size(); ++i) {
    if (!campo_del_tipo(campi[i], lettere[i])) return std::nullopt;
  }
  ClientError e(codice);
  e.campi_ = std::move(campi);
  return e;
}

std::string_view codice_name(Codice codice) { return riga_di(codice).codice; }

// Searches the main names only, so an alternative code finds nothing.
std::optional<Codice> codice_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kRighe.size(); ++i) {
    if (kRighe[i].codice == name) return static_cast<Codice>(i);
  }
  return std::nullopt;
}

// An empty alternative means that the row has none. If a row names field 0 and value 7, an error
// whose first field is 7 gets the alternative code, and one with 8 the usual code.
std::string_view error_code(const ClientError& e) {
  const Riga& riga = riga_di(e.codice());
  if (!riga.altro_codice.empty() && riga.altro_campo < e.campi().size() &&
      valore_di_scelta(e.campi()[riga.altro_campo]) == riga.altro_valore) {
    return riga.altro_codice;
  }
  return riga.codice;
}

std::string error_text(const ClientError& e) {
  const Riga& riga = riga_di(e.codice());
  std::string out;
  std::string_view resto = riga.modello;
  std::size_t prossimo = 0;
  // The search goes on in the rest of the template only, so a "{}" inside an inserted field stays
  // as text. "a {} b {}" with x and y gives "a x b y"; with x alone the second mark is dropped.
  for (auto posto = resto.find("{}"); posto != std::string_view::npos; posto = resto.find("{}")) {
    out.append(resto.substr(0, posto));
    if (prossimo < e.campi().size()) {
      out.append(campo_in_testo(e.campi()[prossimo], riga.campi[prossimo]));
      ++prossimo;
    }
    resto.remove_prefix(posto + 2);
  }
  out.append(resto);
  return out;
}

std::vector<std::string> error_params(const ClientError& e) {
  const Riga& riga = riga_di(e.codice());
  std::vector<std::string> out;
  // Stops at the shorter of the two, so an error without fields gives an empty list.
  for (std::size_t i = 0; i < riga.parametri && i < e.campi().size(); ++i) {
    out.push_back(campo_in_testo(e.campi()[i], riga.campi[i]));
  }
  return out;
}

std::string_view maker_contact() { return QV_CONTATTO_DEL_PRODUTTORE; }

namespace {

// The field `i` of an error of code `C`, of the type its row gives it.
template <Codice C, std::size_t I, class T>
const T* campo_di(const ClientError& e) {
  // A wrong index for the row stops the build; the test below covers an error that holds fewer
  // fields at run time.
  static_assert(I < kCampiDegliErrori[static_cast<std::size_t>(C)].size());
  if (e.codice() != C || e.campi().size() <= I) return nullptr;
  return std::get_if<T>(&e.campi()[I]);
}

// The getters below rely on these layouts. Changing a row's letters fails here instead of making a
// getter quietly return nothing.
static_assert(kCampiDegliErrori[static_cast<std::size_t>(Codice::server)] == "ht");
static_assert(kCampiDegliErrori[static_cast<std::size_t>(Codice::rete)] == "t");
static_assert(kCampiDegliErrori[static_cast<std::size_t>(Codice::protocollo)] == "p");
static_assert(kCampiDegliErrori[static_cast<std::size_t>(Codice::magazzino)] == "m");

}  // namespace

std::optional<std::uint16_t> ClientError::server_status() const {
  const auto* status = campo_di<Codice::server, 0, std::uint64_t>(*this);
  if (!status) return std::nullopt;
  // Nothing is lost for a field that passed the 'h' check, which ends at 65535.
  return static_cast<std::uint16_t>(*status);
}

std::optional<std::string_view> ClientError::server_message() const {
  const auto* message = campo_di<Codice::server, 1, std::string>(*this);
  if (!message) return std::nullopt;
  // The view points into this error's own field and must not outlive it.
  return *message;
}

std::optional<std::string_view> ClientError::network_cause() const {
  const auto* cause = campo_di<Codice::rete, 0, std::string>(*this);
  if (!cause) return std::nullopt;
  return *cause;
}

const protocol::ProtocolError* ClientError::protocol_error() const {
  return campo_di<Codice::protocollo, 0, protocol::ProtocolError>(*this);
}

const store::StoreError* ClientError::store_error() const { return campo_di<Codice::magazzino, 0, store::StoreError>(*this); }

// 0 stands for an error without a server status.
std::uint16_t http_status(const ClientError& e) { return e.server_status().value_or(0); }

// Besides network errors, statuses 408, 425, 429 and 500 to 599 count as unreachable; 404 does
// not.
bool is_unreachable(const ClientError& e) {
  if (e.codice() == Codice::rete) return true;
  const auto status = e.server_status();
  if (!status) return false;
  return *status == 408 || *status == 425 || *status == 429 || (*status >= 500 && *status <= 599);
}

}  // namespace qv::client
