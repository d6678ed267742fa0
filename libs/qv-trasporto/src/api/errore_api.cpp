#include "qv/trasporto/api/errore_api.hpp"

namespace qv::trasporto {

std::string_view ErroreApi::codice() const {
  switch (kind) {
    case Kind::Rete:
      return "rete";
    case Kind::Server:
      return status == 426 ? "aggiornamento_richiesto" : "server";
    case Kind::ServerSenzaSpazio:
      return "server_senza_spazio";
    case Kind::CollegamentoScaduto:
      return "collegamento_scaduto";
    case Kind::DestinatarioSospeso:
      return "destinatario_sospeso";
    case Kind::DispositivoSuperato:
      return "dispositivo_superato";
    case Kind::CollegamentoOccupato:
      return "collegamento_occupato";
    case Kind::TroppiAllegatiAperti:
      return "troppi_allegati_aperti";
    case Kind::QuotaAllegatiEsaurita:
      return "quota_allegati_esaurita";
    case Kind::PassaggioInCorso:
      return "passaggio_in_corso";
    case Kind::RientroDaConcludere:
      return "rientro_da_concludere";
    case Kind::SvuotamentoNonRiuscito:
      return "svuotamento_non_riuscito";
  }
  return "rete";
}

std::vector<std::string> ErroreApi::pezzi() const {
  switch (kind) {
    case Kind::Rete:
      return {testo};
    case Kind::Server:
      return {std::to_string(status), testo};
    default:
      return {};
  }
}

}  // namespace qv::trasporto
