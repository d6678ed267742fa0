#include "qv/store/base/chiusura.hpp"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/store/base/log.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kMarkSuffix = "-chiuso";
constexpr std::string_view kDamageSuffix = "-guasto";
// A fingerprint is one short line; anything longer is not a mark of ours.
constexpr std::size_t kMarkLimit = 256;
// The file's change time comes from the kernel's coarse clock, a few milliseconds a tick; a file
// system that keeps times in whole seconds would hold the close that long, and gets no mark.
constexpr auto kTickWaitLimit = std::chrono::milliseconds(50);
constexpr auto kTickPause = std::chrono::milliseconds(1);

// The store's folder and the store file's name in it. The folder is the caller's; the marks and
// journals in it are reached without following a link, so that a link planted in place of one
// is neither read nor written through.
struct FileDelMagazzino {
  CartellaSenzaLink cartella;
  std::string nome;

  static std::optional<FileDelMagazzino> of(std::string_view store_path) {
    const std::filesystem::path path(store_path);
    auto cartella = CartellaSenzaLink::open_chosen(path.parent_path());
    if (!cartella) return std::nullopt;
    return FileDelMagazzino{std::move(*cartella), path.filename().string()};
  }

  // The store file as it is, when it is a regular file: a link's target could change under an
  // unchanged link.
  std::optional<struct stat> status() const {
    auto st = cartella.status_of(nome);
    if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
    return st;
  }

  // A journal beside the file holds commits the file does not, or the undoing of one it half
  // holds; anything else in a journal's place is no sign of a whole file either.
  bool journal_beside() const {
    for (auto suffix : {"-wal", "-journal"}) {
      auto journal = cartella.status_of(nome + suffix);
      if (journal && (journal->st_size > 0 || !S_ISREG(journal->st_mode))) return true;
    }
    return false;
  }

  // The mark's text when it is a regular file; a link there goes as a link.
  std::optional<std::string> read_mark(std::string_view suffix) const {
    const std::string mark = nome + std::string(suffix);
    auto st = cartella.status_of(mark);
    if (!st) return std::nullopt;
    if (CartellaSenzaLink::is_link(*st)) {
      (void)cartella.remove(mark);
      log_event({"warn", "qv_store::store::chiusura", "un collegamento al posto del segno, tolto: il file si controlla tutto",
                 mark});
      return std::nullopt;
    }
    if (!S_ISREG(st->st_mode)) return std::nullopt;
    return cartella.read_file(mark, kMarkLimit);
  }

  void write_mark(std::string_view suffix, const struct stat& st) const {
    (void)cartella.write_file_atomically(nome + std::string(suffix), file_fingerprint(st));
  }

  void remove_mark(std::string_view suffix) const { (void)cartella.remove(nome + std::string(suffix)); }

  // Every change made to the file through the file system moves its change time, which no one
  // can set back; a copy or a restore over it is another file.
  static std::string file_fingerprint(const struct stat& st) {
    return fmt::format("{} {} {} {}.{:09} {}.{:09}\n", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }

  // Whether the mark holds the file as it is now.
  bool mark_matches(std::string_view suffix) const {
    auto written = read_mark(suffix);
    auto st = status();
    return written && st && file_fingerprint(*st) == *written;
  }
};

bool tick_passed(const timespec& at) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec > at.tv_nsec);
}

}  // namespace

std::string clean_close_mark_path(std::string_view store_path) { return fmt::format("{}{}", store_path, kMarkSuffix); }

std::string damage_mark_path(std::string_view store_path) { return fmt::format("{}{}", store_path, kDamageSuffix); }

bool closed_cleanly(std::string_view store_path) {
  auto file = FileDelMagazzino::of(store_path);
  return file && !file->journal_beside() && file->mark_matches(kMarkSuffix);
}

void forget_clean_close(std::string_view store_path) {
  if (auto file = FileDelMagazzino::of(store_path)) file->remove_mark(kMarkSuffix);
}

void remember_damage(std::string_view store_path) {
  auto file = FileDelMagazzino::of(store_path);
  if (!file) return;
  file->remove_mark(kMarkSuffix);
  if (auto st = file->status()) file->write_mark(kDamageSuffix, *st);
}

bool damage_remembered(std::string_view store_path) {
  auto file = FileDelMagazzino::of(store_path);
  if (!file) return false;
  if (file->mark_matches(kDamageSuffix)) return true;
  // Another file has taken the damaged one's place since, a copy put back say: its own check
  // tells whether it is whole.
  file->remove_mark(kDamageSuffix);
  return false;
}

// The close itself changed the file a moment ago: the mark is written once the clock has left
// that tick, so that any later change gives the file a change time the mark does not hold.
ChiusuraPulita::~ChiusuraPulita() {
  if (!store_path_) return;
  auto file = FileDelMagazzino::of(*store_path_);
  if (!file || file->journal_beside()) return;
  const auto deadline = std::chrono::steady_clock::now() + kTickWaitLimit;
  while (true) {
    auto st = file->status();
    if (!st) return;
    if (tick_passed(st->st_ctim)) {
      file->write_mark(kMarkSuffix, *st);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kTickPause);
  }
}

}  // namespace qv::store
