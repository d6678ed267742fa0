/*
 * Gives each kind of recording failure its two faces: a sentence for people and a stable code for
 * programs. Both switches list the kinds without a default, so a compiler that warns on unhandled
 * enumerators points here when a kind is added. NonRiuscita leaves the switch and takes the last
 * return, as would a value outside the enum.
 */
#include "sistema/sessione_vocale.hpp"

namespace qv::desktop {

std::string ErroreVocale::testo() const {
  switch (tipo) {
    case Tipo::SenzaMediaFoundation: return "Media Foundation non c'e' su questo PC";
    case Tipo::MicrofonoNegato: return "il microfono e' negato alle app desktop";
    case Tipo::NessunMicrofono: return "nessun microfono";
    case Tipo::GiaInCorso: return "una registrazione e' gia' in corso";
    case Tipo::NienteInCorso: return "nessuna registrazione in corso";
    case Tipo::TroppoCorto: return "vocale sotto il secondo";
    case Tipo::Sconosciuto: return "vocale sconosciuto";
    case Tipo::NonRiuscita: break;
  }
  // Only this kind carries its detail: "disco pieno" gives "registrazione non riuscita: disco
  // pieno".
  return "registrazione non riuscita: " + dettaglio;
}

std::string_view ErroreVocale::codice() const {
  switch (tipo) {
    case Tipo::SenzaMediaFoundation: return "vocale_senza_media_foundation";
    case Tipo::MicrofonoNegato: return "vocale_microfono_negato";
    case Tipo::NessunMicrofono: return "vocale_nessun_microfono";
    case Tipo::GiaInCorso: return "vocale_gia_in_corso";
    case Tipo::NienteInCorso: return "vocale_niente_in_corso";
    case Tipo::TroppoCorto: return "vocale_troppo_corto";
    case Tipo::Sconosciuto: return "vocale_sconosciuto";
    case Tipo::NonRiuscita: break;
  }
  return "vocale_non_riuscito";
}

}  // namespace qv::desktop
