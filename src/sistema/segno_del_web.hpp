#pragma once
// What the system does with an attachment saved from outside: its check of the file under the
// name it will bear, the opening by the user's default program, the mark that the file came
// from the Internet, and the move to a final name that never replaces a file.
//
// No attachment scanner exists here: the stand-in lets every file through unless told to
// refuse. The mark is the user extended attribute "user.Zone.Identifier", holding the text a
// zone identifier holds; a file system without user attributes keeps no mark.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/fatto.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

inline constexpr std::string_view kAttributoDelSegno = "user.Zone.Identifier";
inline constexpr std::string_view kSegnoDelWeb = "[ZoneTransfer]\r\nZoneId=3\r\n";

class ControlloAllegati {
 public:
  virtual ~ControlloAllegati() = default;
  // The system's check of a freshly written file, judged by `nome`.
  [[nodiscard]] virtual Fatto scan_and_save_attachment(const std::filesystem::path& locale, std::string_view nome) = 0;
  // The policy for opening, then the default program on the file.
  [[nodiscard]] virtual Fatto check_policy_and_open(const std::filesystem::path& locale, std::string_view nome) = 0;
};

// Lets files through and opens them with the desktop's default program; a refusal text, once
// set, refuses every check.
class ControlloSostituto : public ControlloAllegati {
 public:
  Fatto scan_and_save_attachment(const std::filesystem::path& locale, std::string_view nome) override;
  Fatto check_policy_and_open(const std::filesystem::path& locale, std::string_view nome) override;
  void refuse_with(std::optional<std::string> testo);

 protected:
  virtual Fatto open_with_default_program(const std::filesystem::path& locale);

 private:
  std::mutex mutex_;
  std::optional<std::string> rifiuto_;
};

// The same checks, with an opening that only records the path: for tests, and wherever no
// program may be started.
class ControlloCheRegistra final : public ControlloSostituto {
 public:
  std::vector<std::filesystem::path> aperti();

 protected:
  Fatto open_with_default_program(const std::filesystem::path& locale) override;

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> aperti_;
};

// The checks of this program; until others are set, the stand-in that opens with the
// desktop's default program.
void set_attachment_checks(std::shared_ptr<ControlloAllegati> controllo);
std::shared_ptr<ControlloAllegati> attachment_checks();

// Whether the text names zone 3 or 4 on one of its lines.
bool parse_zone_identifier(ByteView flusso);
bool has_mark_of_the_web(const std::filesystem::path& file);
Fatto write_mark_of_the_web(const std::filesystem::path& file);
// An existing destination is `std::errc::file_exists`, left as it was.
std::error_code move_file_no_replace(const std::filesystem::path& da, const std::filesystem::path& a);

}  // namespace qv::desktop
