/*
 * Lets the capture rule drive the media registry through a small adapter that passes each call on
 * to the matching registry function.
 */
#include "avvio/media_protetti.hpp"

#include <memory>

namespace qv::desktop {
namespace {

class MediaDelRegistro final : public MediaProtetti {
 public:
  explicit MediaDelRegistro(RegistroMedia& registro) : registro_(registro) {}
  void set_open_chat(const std::optional<std::string>& chiave) override { registro_set_open_chat(registro_, chiave); }
  bool has_protected_of_open_chat() override { return registro_has_protected_of_open_chat(registro_); }
  // The qualified name is needed: inside the class the plain name finds this member, which hides
  // the free function.
  void set_protezione_attiva(bool attiva) override { desktop::set_protezione_attiva(registro_, attiva); }
  void drop_protected_items() override { registro_drop_protected_items(registro_); }

 private:
  RegistroMedia& registro_;
};

}  // namespace

void join_protection_to_registry(Protezione& protezione, RegistroMedia& registro) {
  // The rule shares ownership of the adapter, while the adapter only borrows the registry.
  protezione.join_registry(std::make_shared<MediaDelRegistro>(registro));
}

}  // namespace qv::desktop
