#include "sistema/custodia_del_pc.hpp"

#include <algorithm>
#include <cstdlib>

#include "sistema/portachiavi.hpp"
#include "sistema/tpm_esys.hpp"

namespace qv::desktop {

TpmDelPc::TpmDelPc(std::shared_ptr<Tpm> vero, std::shared_ptr<Tpm> sostituto)
    : vero_(std::move(vero)), sostituto_(std::move(sostituto)) {}

Tpm& TpmDelPc::di(std::string_view nome) { return !vero_->ha_chiave(nome) && sostituto_->ha_chiave(nome) ? *sostituto_ : *vero_; }

bool TpmDelPc::disponibile() { return vero_->disponibile(); }

std::expected<std::vector<std::string>, std::string> TpmDelPc::elenca_chiavi() {
  auto nomi = vero_->elenca_chiavi();
  if (!nomi) return nomi;
  // A stand-in whose folder is gone has nothing to list.
  if (auto vecchi = sostituto_->elenca_chiavi(); vecchi) nomi->insert(nomi->end(), vecchi->begin(), vecchi->end());
  // unique removes only neighbouring duplicates, hence the sort: a name held on both sides is
  // listed once.
  std::sort(nomi->begin(), nomi->end());
  nomi->erase(std::unique(nomi->begin(), nomi->end()), nomi->end());
  return nomi;
}

std::expected<void, std::string> TpmDelPc::crea_chiave(std::string_view nome) { return vero_->crea_chiave(nome); }

std::expected<std::uint32_t, std::string> TpmDelPc::politica_di_esportazione(std::string_view nome) {
  return di(nome).politica_di_esportazione(nome);
}

std::expected<Bytes, std::string> TpmDelPc::cifra(std::string_view nome, ByteView chiaro) { return di(nome).cifra(nome, chiaro); }

std::expected<SecretBytes, std::string> TpmDelPc::decifra(std::string_view nome, ByteView cifrato) {
  return di(nome).decifra(nome, cifrato);
}

std::expected<void, std::string> TpmDelPc::cancella_chiave(std::string_view nome) { return di(nome).cancella_chiave(nome); }

bool TpmDelPc::ha_chiave(std::string_view nome) { return vero_->ha_chiave(nome) || sostituto_->ha_chiave(nome); }

Riparo TpmDelPc::riparo_della_chiave(std::string_view nome) { return di(nome).riparo_della_chiave(nome); }

DpapiDelPc::DpapiDelPc(std::shared_ptr<Dpapi> portachiavi, std::shared_ptr<Dpapi> sostituto)
    : portachiavi_(std::move(portachiavi)), sostituto_(std::move(sostituto)) {}

std::expected<Bytes, std::string> DpapiDelPc::proteggi(ByteView chiaro) {
  return portachiavi_ ? portachiavi_->proteggi(chiaro) : sostituto_->proteggi(chiaro);
}

std::expected<SecretBytes, std::string> DpapiDelPc::svela(ByteView blob) {
  if (portachiavi_ && portachiavi_->riparo_del_blob(blob) != Riparo::Ignoto) return portachiavi_->svela(blob);
  if (!portachiavi_ && Portachiavi().riparo_del_blob(blob) != Riparo::Ignoto) {
    return std::unexpected("Secret Service: nessun portachiavi risponde in questa sessione, e la chiave e' li'");
  }
  return sostituto_->svela(blob);
}

Riparo DpapiDelPc::riparo_del_blob(ByteView blob) {
  if (portachiavi_) {
    if (auto riparo = portachiavi_->riparo_del_blob(blob); riparo != Riparo::Ignoto) return riparo;
  } else if (Portachiavi().riparo_del_blob(blob) != Riparo::Ignoto) {
    // Made by a keyring that this session does not reach.
    return Riparo::SecretService;
  }
  return sostituto_->riparo_del_blob(blob);
}

// Must choose as proteggi does, so that the protection reported is the one the next blob gets.
Riparo DpapiDelPc::riparo_nuovo() { return portachiavi_ ? portachiavi_->riparo_nuovo() : sostituto_->riparo_nuovo(); }

CustodiaDelPc custody_of_this_pc(const std::filesystem::path& cartella, const std::string& tcti, bool portachiavi) {
  auto tpm = std::make_shared<TpmDelPc>(std::make_shared<TpmEsys>(tcti, cartella), std::make_shared<TpmSostituto>(cartella));
  std::shared_ptr<Dpapi> servizio;
  if (portachiavi) {
    auto trovato = std::make_shared<Portachiavi>();
    // servizio stays null when no keyring was asked for or none answers, and DpapiDelPc takes null
    // as having none. The choice is made once, here.
    if (trovato->disponibile()) servizio = std::move(trovato);
  }
  auto dpapi = std::make_shared<DpapiDelPc>(std::move(servizio), std::make_shared<DpapiSostituto>(cartella));
  return {std::move(tpm), std::move(dpapi)};
}

std::string tcti_of_this_pc() {
  const char* scelto = std::getenv("MORVANE_TCTI");
  // A variable set but empty counts as unset.
  return scelto != nullptr && *scelto != '\0' ? std::string(scelto) : std::string("device:/dev/tpmrm0");
}

}  // namespace qv::desktop
