// A fuzz target's entry points without libFuzzer: linked into fuzz-<name> in libFuzzer's place,
// it runs every input of the folders and files named on the command line through the target,
// then a short burst of mutations of those inputs. Linked with the libraries as the test build
// makes them (GCC, the sanitizers on), so that the suite checks its fuzz targets without
// compiling the libraries a second time; fuzzing proper stays with the clang build
// (`cmake --preset fuzz`).
//
//   fuzz-<name> [-runs=N] [-max_total_time=S] [-timeout=S] [-seed=N] [-artifact_prefix=P] PATH...
//
// The options read as libFuzzer's: -runs bounds the mutated inputs (the corpus always runs
// whole), -max_total_time the seconds spent on them. `QV_FUZZ_SEEDS=<dir> fuzz-<name>` writes the
// target's seeds and stops, as with libFuzzer, since the target's LLVMFuzzerInitialize does it.
// An input that crashes or hangs is kept as <prefix>crash or <prefix>timeout.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// libFuzzer's entry points, as the target defines them: the last two only where it has them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Input = std::vector<std::uint8_t>;

std::mt19937_64& generator() {
  static std::mt19937_64 g;
  return g;
}

std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(generator()); }

// The input being run, for the handlers that keep it when the run dies.
const std::uint8_t* g_current = nullptr;
std::size_t g_current_size = 0;
std::string g_crash_path = "crash";
std::string g_timeout_path = "timeout";

// Only async-signal-safe calls: it also runs from the alarm's handler.
void keep_current(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < g_current_size) {
    const auto n = ::write(fd, g_current + written, g_current_size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void on_death() { keep_current(g_crash_path.c_str()); }

// A target's own check that fails aborts, which no sanitizer reports.
void on_abort(int) {
  keep_current(g_crash_path.c_str());
  ::signal(SIGABRT, SIG_DFL);
  ::raise(SIGABRT);
}

void on_alarm(int) {
  keep_current(g_timeout_path.c_str());
  static constexpr char kText[] = "fuzz replay: an input ran past its time\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(70);
}

void run_one(const Input& input, unsigned timeout_s) {
  g_current = input.data();
  g_current_size = input.size();
  ::alarm(timeout_s);
  (void)LLVMFuzzerTestOneInput(input.data(), input.size());
  ::alarm(0);
}

const std::uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '"', '{', '}', '[', ']', ':', ',', '\\', 0x0a};

// A few of the mutations libFuzzer makes, enough for a burst that looks past the seeds.
void mutate_once(Input& data, std::size_t max_size, const std::vector<Input>& corpus) {
  switch (below(data.empty() ? 1 : 7)) {
    case 0: {  // insert bytes
      const std::size_t n = 1 + below(8);
      if (data.size() + n > max_size) break;
      Input bytes(n);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(below(data.size() + 1)), bytes.begin(), bytes.end());
      break;
    }
    case 1:  // flip a bit
      data[below(data.size())] ^= static_cast<std::uint8_t>(1u << below(8));
      break;
    case 2:  // a random byte
      data[below(data.size())] = static_cast<std::uint8_t>(below(256));
      break;
    case 3:  // a byte that parsers treat specially
      data[below(data.size())] = kInteresting[below(std::size(kInteresting))];
      break;
    case 4: {  // erase a range
      const std::size_t at = below(data.size());
      const std::size_t n = 1 + below(std::min<std::size_t>(16, data.size() - at));
      data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
      break;
    }
    case 5: {  // repeat a range
      const std::size_t at = below(data.size());
      const std::size_t n = 1 + below(std::min<std::size_t>(16, data.size() - at));
      if (data.size() + n > max_size) break;
      const Input piece(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(below(data.size() + 1)), piece.begin(), piece.end());
      break;
    }
    default: {  // splice in a piece of another input
      const Input& other = corpus[below(corpus.size())];
      if (other.empty()) break;
      const std::size_t from = below(other.size());
      const std::size_t n = 1 + below(std::min<std::size_t>(64, other.size() - from));
      const std::size_t at = below(data.size());
      const std::size_t end = std::min(data.size(), at + n);
      data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                  other.begin() + static_cast<std::ptrdiff_t>(from + n));
      if (data.size() > max_size) data.resize(max_size);
      break;
    }
  }
}

std::vector<Input>* g_corpus = nullptr;

bool read_file(const std::filesystem::path& path, std::vector<Input>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool option(std::string_view arg, std::string_view name, std::string& value) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

}  // namespace

// The targets whose inputs carry a sum mutate through their own mutator, which calls this one.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size) {
  Input input(data, data + size);
  const std::size_t steps = 1 + below(4);
  for (std::size_t i = 0; i < steps; ++i) mutate_once(input, max_size, *g_corpus);
  std::copy(input.begin(), input.end(), data);
  return input.size();
}

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  unsigned long long runs = 2000;
  double max_seconds = 2;
  unsigned timeout_s = 10;
  unsigned long long seed = 1;
  std::string prefix;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (option(arg, "-runs", value)) {
      runs = std::stoull(value);
    } else if (option(arg, "-max_total_time", value)) {
      max_seconds = std::stod(value);
    } else if (option(arg, "-timeout", value)) {
      timeout_s = static_cast<unsigned>(std::stoul(value));
    } else if (option(arg, "-seed", value)) {
      seed = std::stoull(value);
    } else if (option(arg, "-artifact_prefix", value)) {
      prefix = value;
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "fuzz replay: unknown option %s\n", argv[i]);
      return 2;
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(arg)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::ranges::sort(files);
      for (const auto& f : files) {
        if (!read_file(f, corpus)) return 2;
      }
    } else if (!read_file(arg, corpus)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  generator().seed(seed);
  g_crash_path = prefix + "crash";
  g_timeout_path = prefix + "timeout";
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  ::signal(SIGALRM, on_alarm);
  ::signal(SIGABRT, on_abort);

  if (corpus.empty()) corpus.emplace_back();
  for (const auto& input : corpus) run_one(input, timeout_s);

  std::size_t largest = 0;
  for (const auto& input : corpus) largest = std::max(largest, input.size());
  const std::size_t max_size = std::max<std::size_t>(4096, 2 * largest);
  g_corpus = &corpus;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
  unsigned long long mutated = 0;
  Input buffer;
  while (mutated < runs && std::chrono::steady_clock::now() < end) {
    const Input& from = corpus[below(corpus.size())];
    buffer.assign(from.begin(), from.end());
    buffer.resize(max_size);
    const auto size = LLVMFuzzerCustomMutator
                          ? LLVMFuzzerCustomMutator(buffer.data(), from.size(), max_size, static_cast<unsigned>(generator()()))
                          : LLVMFuzzerMutate(buffer.data(), from.size(), max_size);
    buffer.resize(size);
    run_one(buffer, timeout_s);
    ++mutated;
  }
  std::printf("%zu inputs, %llu mutations\n", corpus.size(), mutated);
  return 0;
}
