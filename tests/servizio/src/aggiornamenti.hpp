#pragma once
// The maker's update site, as /prova/aggiornamento sets it.

#include <optional>

#include "qv/servizio/controlli.hpp"
#include "qv/servizio/richiesta.hpp"

namespace qv::servizio {

// /prova/aggiornamento?versione=V&firma=F[&percorso=P][&url=U][&forma=piatta], the installer as
// the body: the manifest offers V signed by F (the base64 of the minisign file), to download
// from U, by default this service's address and P (by default
// "/aggiornamenti/Morvane_V_x64-setup.exe"); the flat form puts url and signature at the top.
Risposta imposta_sito_degli_aggiornamenti(Controlli& controlli, const Richiesta& r);

// The manifest or the installer, when the site serves the path.
std::optional<Risposta> servi_aggiornamenti(const Controlli& controlli, const Richiesta& r);

}  // namespace qv::servizio
