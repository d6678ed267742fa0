#include "qv/export/deposito.hpp"

#include "qv/export/scrittore.hpp"

namespace qv::esportazione {

namespace {

class ScrittoreDelDeposito final : public client::ScrittoreDiEsportazione {
 public:
  std::expected<Bytes, std::string> write_identity_artefact(const client::IntestazioneArtefatto& h,
                                                            const SecretKey32& key,
                                                            const client::FrameIdentita& f) override {
    Intestazione header;
    if (h.version > UINT16_MAX) return std::unexpected(ExportError::unsupported_version(h.version, kVersioneMassima).text());
    header.version = static_cast<std::uint16_t>(h.version);
    bool known = false;
    for (Scopo scopo : {Scopo::Backup, Scopo::DeviceTransfer, Scopo::GdprPortability, Scopo::Compliance}) {
      if (purpose_name(scopo) == h.purpose) {
        header.purpose = scopo;
        known = true;
      }
    }
    if (!known) return std::unexpected("scopo sconosciuto: " + h.purpose);
    header.created_at_ms = h.created_at_ms;
    header.salt = h.salt;
    header.note = h.note;
    Identity identity;
    identity.address = f.address;
    identity.username = f.username;
    identity.device = f.device;
    identity.signing_seed = f.signing_seed;
    identity.dh_secret = f.dh_secret;
    identity.access_key = SecretString(f.access_key.begin(), f.access_key.end());
    identity.riserva = f.riserva;
    auto writer = ExportWriter::from_header(header, key);
    if (auto written = writer.export_write_frame(Frame(std::move(identity))); !written)
      return std::unexpected(written.error().text());
    auto artefact = std::move(writer).finish();
    if (!artefact) return std::unexpected(artefact.error().text());
    return std::move(*artefact);
  }
};

}  // namespace

std::shared_ptr<client::ScrittoreDiEsportazione> export_writer() { return std::make_shared<ScrittoreDelDeposito>(); }

}  // namespace qv::esportazione
