// The update manifest and the signature it carries come from the network; the key comes from
// the settings.

#include <cstdlib>

#include "aggiornamento/manifesto.hpp"
#include "aggiornamento/minisign.hpp"
#include "qv/crypto/base64.hpp"
#include "seeds.hpp"

namespace {

// A signature file's shape, its bytes made up: it reads, and fails only the checks.
const std::string kFirma =
    "untrusted comment: firma\n"
    "RUQYt8Kzi+qu7T/hS65MhI9gZ/gNIINhiwKfMY1ign10X+ESkOeIeYPIwZhdj/Qs1p7PL2c060qE5xqihFboN0QoFxRxLuhCbQE=\n"
    "trusted comment: timestamp:1\tfile:Morvane_1.2.3_x64-setup.exe\n"
    "U6eTaY6HYkVLVT7yYJ10IUkNrohNG09ukRzX/IW+feCRmp7gm3XkD1KehYHkempY3BbibhRtx5iqgsiX9fkDCw==\n";
const std::string kChiave =
    "untrusted comment: minisign public key EDAEEA8BB3C2B718\n"
    "RWQYt8Kzi+qu7SMjaa6oVku4uiQ7byNzM7Rj1yokwKa3TGHyWvvKE+fY\n";

std::string base64(std::string_view testo) { return qv::base64_encode(qv::as_bytes(testo), {qv::Base64Alphabet::Standard, true}); }

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  // The signature file has several lines, which a JSON string cannot hold raw; in base64 it goes
  // in without escapes.
  const std::string manifesto = R"({"version":"1.2.3","platforms":{"windows-x86_64":{"url":"https://a.example/x.exe",)"
                                R"("signature":")" + base64(kFirma) + R"("}}})";
  // The leading numbers match the cases of the switch below, so each seed reaches the reader of
  // its own kind.
  return {qv::fuzz::seed_with(0, qv::as_bytes(manifesto)), qv::fuzz::seed_with(1, qv::as_bytes(base64(kFirma))),
          qv::fuzz::seed_with(2, qv::as_bytes(base64(kChiave)))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view testo = qv::as_text(qv::ByteView(data + 1, size - 1));
  switch (data[0] % 3) {
    case 0: {
      const auto offerto = qv::desktop::offered_update(testo, "0.1.0");
      // Either outcome is accepted, but a refusal has to give a reason.
      if (!offerto && offerto.error().empty()) std::abort();
      break;
    }
    case 1: {
      // Read once and dereferenced unchecked, so kChiave must stay a key that reads.
      static const auto chiave = *qv::desktop::read_minisign_key(base64(kChiave));
      (void)qv::desktop::signed_file_name(testo);
      const auto esito = qv::desktop::verify_minisign(chiave, qv::as_bytes("MZ"), testo);
      // The two bytes checked are fixed and no input is expected to carry this key's signature
      // over them, so a success stops the run just as a refusal without a reason does.
      if (esito || esito.error().empty()) std::abort();
      break;
    }
    default: {
      // Here the key itself is the input, and both outcomes are allowed as long as a refusal says
      // why.
      const auto chiave = qv::desktop::read_minisign_key(testo);
      if (!chiave && chiave.error().empty()) std::abort();
    }
  }
  return 0;
}
