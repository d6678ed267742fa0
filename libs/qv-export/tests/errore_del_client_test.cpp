/*
 * Checks how archive errors become the errors a client shows: each case holds an ExportError,
 * sends it through client_error_from_export and compares the code and the text that come out.
 */
#include "qv/export/errore_del_client.hpp"

#include <gtest/gtest.h>

namespace qv::esportazione {
namespace {

TEST(ErroreDelClient, EachArchiveErrorHasItsCode) {
  struct Case {
    ExportError error;
    std::string_view code;
    std::string text;
  };
  // I/O errors split by their system code: a full disk has a code of its own, no_message_available
  // counts as a truncated archive just as a missing end frame does, and permission_denied falls to
  // the general code backup. Under that general code the archive error's own text follows a fixed
  // prefix; under the others a fixed sentence replaces it, so the versions 4 and 3 do not appear.
  const Case cases[] = {
      {ExportError::io_error(std::make_error_code(std::errc::no_space_on_device)), "disco_pieno",
       "non c'e piu spazio su questo dispositivo"},
      {ExportError::io_error(std::make_error_code(std::errc::no_message_available)), "archivio_troncato",
       "questo archivio e arrivato a meta"},
      {ExportError::io_error(std::make_error_code(std::errc::permission_denied)), "backup",
       "errore di backup: errore di I/O: Permission denied"},
      {ExportError::not_an_artefact(), "backup_non_e_un_artefatto", "il file scelto non e un archivio di Morvane"},
      {ExportError::unsupported_version(4, 3), "backup_versione_piu_nuova",
       "archivio scritto da una versione piu nuova di questa"},
      {ExportError::truncated("manca il frame di chiusura"), "archivio_troncato", "questo archivio e arrivato a meta"},
      {ExportError::cannot_open(), "backup_passphrase_non_apre", "la passphrase non apre questo archivio"},
      {ExportError::frame_too_large(67108865, 67108864), "backup",
       "errore di backup: frame di 67108865 byte: oltre il limite di 67108864"},
      {ExportError::undecodable(4, "missing field `peer`"), "backup",
       "errore di backup: frame non decodificabile alla posizione 4: missing field `peer`"},
      {ExportError::key_mismatch("l'artefatto non e cifrato: la passphrase non serve"), "backup",
       "errore di backup: l'artefatto non e cifrato: la passphrase non serve"},
      {ExportError::incoherent("materiale privato in un artefatto che non lo ammette"), "backup",
       "errore di backup: artefatto incoerente: materiale privato in un artefatto che non lo ammette"},
  };
  for (const auto& c : cases) {
    const auto e = client_error_from_export(c.error);
    EXPECT_EQ(client::error_code(e), c.code) << c.error.text();
    EXPECT_EQ(client::error_text(e), c.text) << c.error.text();
  }
}

}  // namespace
}  // namespace qv::esportazione
