#include "avvio/avvio.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "comandi/comandi.hpp"
#include "custodia/apertura.hpp"
#include "nucleo/cartella.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "sistema/dpapi.hpp"
#include "sistema/guscio/indirizzi.hpp"
#include "sistema/link_esterni.hpp"
#include "sistema/tpm.hpp"

namespace qv::desktop {
namespace {

// The DER certificates of a PEM file.
std::expected<Bytes, std::string> read_authority(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream testo;
  testo << in.rdbuf();
  const auto pem = testo.str();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificato = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificato == nullptr) return std::unexpected("l'autorita' " + file.string() + " non si legge");
  unsigned char* der = nullptr;
  const int lunghezza = i2d_X509(certificato, &der);
  X509_free(certificato);
  if (lunghezza <= 0) return std::unexpected("l'autorita' " + file.string() + " non si legge");
  Bytes fuori(der, der + lunghezza);
  OPENSSL_free(der);
  return fuori;
}

}  // namespace

guscio::DichiarazioneFinestra main_window() {
  return guscio::DichiarazioneFinestra{
      .etichetta = std::string(guscio::kFinestraPrincipale),
      .pagina = "/index.html",
      .titolo = std::string(kNomeProdotto),
  };
}

std::expected<Piattaforma, std::string> platform_for(const Opzioni& opzioni) {
  Piattaforma p;
  const auto sostituti = opzioni.cartella / "custodia-sostituta";
  p.tpm = std::make_shared<TpmSostituto>(sostituti / "tpm");
  p.dpapi = std::make_shared<DpapiSostituto>(sostituti / "dpapi" / "chiave");
  p.orologio = esecuzione::orologio_di_sistema();
  if (opzioni.ca) {
    auto autorita = read_authority(*opzioni.ca);
    if (!autorita) return std::unexpected(autorita.error());
    p.apri_client = engine_opener_trusting(std::move(*autorita));
  }
  return p;
}

void core_start(guscio::Guscio& guscio, const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                Piattaforma piattaforma) {
  Ganci ganci;
  auto registro = std::make_shared<Registro>(percorsi.registro, percorsi.registro_vecchio, *piattaforma.orologio);
  ganci.webview_housekeeping = [percorsi, registro] {
    return webview_folder_housekeeping(percorsi, [&](std::string_view m) { registro->scrivi(m); });
  };
  auto nucleo = open_archive_at_start(percorsi, std::move(configurazione), std::move(piattaforma), std::move(ganci));
  if (auto client = nucleo->nucleo_client(); !client) {
    std::fprintf(stderr, "morvane: il magazzino non si e' aperto: %s\n", client.error().testo.c_str());
  }
  guscio.stati().gestisci(nucleo);
  guscio.stati().gestisci(load_impostazioni_pc(percorsi.cartella));
}

Fatto setup_app(guscio::Guscio& guscio, const Opzioni& opzioni) {
  const auto percorsi = Percorsi::della_cartella(opzioni.cartella);
  ConfigurazioneNucleo configurazione{opzioni.servizio, opzioni.custodi, opzioni.auditor, 0};
  auto piattaforma = platform_for(opzioni);
  if (!piattaforma) return std::unexpected(piattaforma.error());
  core_start(guscio, percorsi, std::move(configurazione), std::move(*piattaforma));
  auto nucleo = guscio.stati().stato<Nucleo>();
  guscio::GestoriFinestra gestori{
      .link_esterno =
          [nucleo](std::string_view indirizzo) {
            nucleo->log(open_external_link(indirizzo) ? "link esterno: si chiede se aprirlo nel browser"
                                                      : "link esterno: rifiutato senza domanda");
          },
      .chiusura = [] { return false; },
      .fuoco = {},
  };
  if (auto creata = guscio.crea_finestra(main_window(), std::move(gestori)); !creata) return creata;
  if (!opzioni.avvio) {
    if (auto mostrata = guscio.mostra(guscio::kFinestraPrincipale); !mostrata) return mostrata;
  }
  return {};
}

void handle_command(guscio::Guscio& guscio, guscio::Invocazione invocazione) {
  const auto* comando = find_command(invocazione.nome);
  if (comando == nullptr) {
    invocazione.risposta.rifiuta("comando sconosciuto: " + invocazione.nome);
    return;
  }
  auto nucleo = guscio.stati().stato<Nucleo>();
  if (!nucleo) {
    invocazione.risposta.rifiuta("stato non registrato: nucleo");
    return;
  }
  const auto* testo = std::get_if<std::string>(&invocazione.carico);
  if (testo == nullptr) {
    invocazione.risposta.rifiuta(invocazione.nome + " vuole argomenti JSON");
    return;
  }
  std::thread([comando, nucleo = std::move(nucleo), argomenti = *testo, risposta = invocazione.risposta] {
    risposta.ok((*comando)(nucleo, argomenti));
  }).detach();
}

void handle_exit(guscio::Guscio& guscio) {
  auto nucleo = guscio.stati().stato<Nucleo>();
  if (!nucleo) return;
  std::lock_guard lock(nucleo->pompa_mutex);
  nucleo->pompa.stop_flag->store(true);
}

}  // namespace qv::desktop
