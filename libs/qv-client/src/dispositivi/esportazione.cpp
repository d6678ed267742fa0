/*
 * Refuses each artefact write with one fixed text and returns the same text from missing(), so a
 * caller can learn that export is unavailable before it gathers the key and the frame for a write.
 */
#include "dispositivi/esportazione.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kScrittoreAssente = "lo scrittore dell'archivio di esportazione non c'e in questa versione";

class ScrittoreAssente final : public ScrittoreDiEsportazione {
 public:
  std::expected<Bytes, std::string> write_identity_artefact(const IntestazioneArtefatto&, const SecretKey32&,
                                                            const FrameIdentita&) override {
    return std::unexpected(std::string(kScrittoreAssente));
  }
  std::optional<std::string> missing() const override { return std::string(kScrittoreAssente); }
};

}  // namespace

std::shared_ptr<ScrittoreDiEsportazione> export_writer_absent() { return std::make_shared<ScrittoreAssente>(); }

}  // namespace qv::client
