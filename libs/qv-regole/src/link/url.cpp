/*
 * Parses URLs into their parts with the state machine of the WHATWG URL Standard and writes them
 * back as normalised text. The input is cleaned first, then Parser reads it byte by byte: step
 * handles one byte in the current state and may ask for it to be read again in another. Hosts go
 * through parse_url_host, which yields an IP address, a domain in ASCII form or an opaque host. A
 * relative reference takes its missing parts from the base URL, and a failure in any state ends
 * the parse with an empty optional.
 */
#include "qv/regole/link/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <unicode/uidna.h>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

// A real NUL can also occur inside the input, so Parser passes a separate eof flag along with this
// character.
constexpr char kEof = '\0';

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs is_hex(c). Setting bit 0x20 folds upper case into lower, so 'F' gives 'f' - 'a' + 10 = 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class EncodeSet : std::uint8_t { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Control bytes, DEL and non-ASCII bytes are escaped in every set. '%' is in none of them, so
// escapes already present in the input pass through and are not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0) return false;
  if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is, so "%zz" and a final "%2" survive.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_host(char c) {
  // The explicit length keeps the leading NUL in the set; without it the view would end there and
  // be empty.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}
bool is_forbidden_domain(char c) {
  auto u = static_cast<unsigned char>(c);
  return is_forbidden_host(c) || u < 0x20 || c == '%' || u == 0x7F;
}

// "0x10" is 16, "010" is 8 and a bare "0x" is 0, since nothing need follow the prefix. "08" fails
// because 8 is not an octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Anything past 2^32 fails later whatever its exact value.
    value = std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), 1ULL << 40);
  }
  return value;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed, so "1.2.3.4." has four parts. An empty text keeps its single
  // empty part, which parse_ipv4_number refuses.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes that the earlier ones leave, so with two parts it must be
  // below 2^24. "1.256" becomes (1 << 24) + 256, which is 1.0.1.0.
  if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// Pieces are stored from the left as they are read, and those after "::" are moved to the right
// end at the close. compress holds the index just after the gap, which takes up at least one zero
// piece.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    // Stops a ninth piece before it is written past the end of the array.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // These digits were read as hexadecimal, so the position goes back to read them again as
      // decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          // -1 means that no digit has been read yet. A value of 0 followed by another digit is a
          // leading zero, which is refused.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails while "1::" goes on to the
      // compression branch.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // For "::1" the value sits at index 1, with compress 1 and piece 2, so one swap moves it to
    // index 7 and leaves zeros before it.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  std::size_t best = 8, best_len = 1;
  // If no run qualifies, best stays 8, which the output loop never reaches, so nothing is
  // compressed.
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece one colon is already written, so a single one completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string piece;
    // Digits are put in front from the lowest up, without leading zeros. The empty() test makes a
    // zero piece print as "0".
    for (unsigned v = a[i]; v != 0 || piece.empty(); v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // The handle is opened on the first call and shared by later ones. If opening fails it stays
  // null, and the later calls fail too.
  static UIDNA* const idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (idna == nullptr) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (;;) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    auto n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                    static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the length needed, so the next round has room for the result.
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Hyphen places and DNS lengths are not checked by browsers.
    constexpr std::uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kNotChecked) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

std::optional<UrlHost> parse_opaque_host(std::string_view text) {
  for (char c : text) {
    if (c != '%' && is_forbidden_host(c)) return std::nullopt;
  }
  UrlHost host{text.empty() ? UrlHost::Kind::Empty : UrlHost::Kind::Opaque, {}, std::nullopt};
  encode_into(host.text, text, EncodeSet::C0);
  return host;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// A normalized drive letter is written "C:" only; otherwise "C|" is accepted as well.
bool is_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2), false)) return false;
  // The letter must fill a whole segment: "C:/x" and "C|" qualify, "C:x" does not.
  return s.size() == 2 || std::string_view("/\\?#").find(s[2]) != std::string_view::npos;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_drive_letter(url.path[0], true)) return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State : std::uint8_t {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment,
};

// Spaces and control characters are trimmed at the ends only, but tabs and line breaks are dropped
// everywhere, so a URL broken over two lines is read as one.
std::string prepare_input(std::string_view text) {
  std::string valid = decode_utf8_lossy(as_bytes(text));
  std::string_view v = valid;
  auto strip = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!v.empty() && strip(v.front())) v.remove_prefix(1);
  while (!v.empty() && strip(v.back())) v.remove_suffix(1);
  std::string out;
  for (char c : v) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Serves a single parse: position, state and buffers are not reset, so each input needs a new
// object. base may be null; otherwise it must stay alive until run returns.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    for (;; ++p_) {
      const char c = p_ < in_.size() ? in_[p_] : kEof;
      const bool eof = p_ >= in_.size();
      if (!step(c, eof)) return std::nullopt;
      // The end of input gets a step of its own, in which a state can finish its buffer. If that
      // step sets again_, the end is passed on to the next state before the loop stops.
      if (eof && !again_) break;
      again_ = false;
    }
    return url_;
  }

 private:
  std::string_view rest() const { return p_ + 1 < in_.size() ? std::string_view(in_).substr(p_ + 1) : std::string_view{}; }
  std::string_view from_here() const { return p_ < in_.size() ? std::string_view(in_).substr(p_) : std::string_view{}; }
  // Steps back so that the next round reads this character again.
  void back() {
    // At position 0 this wraps to the largest size_t, and the loop's ++p_ brings it back to 0.
    --p_;
    again_ = true;
  }
  bool special() const { return is_special_scheme(url_.scheme); }
  void copy_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  bool step(char c, bool eof);

  std::string in_;
  const Url* base_;
  Url url_;
  std::size_t p_ = 0;
  bool again_ = false;
  State state_ = State::SchemeStart;
  std::string buffer_;
  std::uint32_t port_ = 0;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

bool Parser::step(char c, bool eof) {
  // Computed before the state runs. Relative sets the scheme itself, so it has to test for the
  // backslash again.
  const bool slash_like = c == '/' || (special() && c == '\\');
  switch (state_) {
    case State::SchemeStart:
      if (!eof && is_alpha(c)) {
        buffer_ += lower(c);
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        back();
      }
      return true;
    case State::Scheme:
      if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
        buffer_ += lower(c);
      } else if (!eof && c == ':') {
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (rest().starts_with('/')) {
          state_ = State::PathOrAuthority;
          ++p_;
        } else {
          // With neither a special scheme nor a slash, as in "data:x", what follows is kept as one
          // string without segments.
          url_.opaque_path = "";
          state_ = State::OpaquePath;
        }
      } else {
        buffer_.clear();
        url_.scheme.clear();
        state_ = State::NoScheme;
        // In "a/b" the first letter looked like a scheme until the slash came. Reading restarts at
        // the first byte, because the loop's ++p_ turns this value into 0.
        p_ = static_cast<std::size_t>(-1);
        again_ = true;
      }
      return true;
    case State::NoScheme:
      // A reference without a scheme needs a base, and a base with an opaque path can only be
      // given a new fragment.
      if (!base_ || (base_->opaque_path && c != '#') || (base_->opaque_path && eof)) return false;
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::Fragment;
      } else {
        state_ = base_->scheme != "file" ? State::Relative : State::File;
        back();
      }
      return true;
    case State::SpecialRelativeOrAuthority:
      if (!eof && c == '/' && rest().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        // "https:x" against an https base is thus a relative reference, not a URL with host x.
        state_ = State::Relative;
        back();
      }
      return true;
    case State::PathOrAuthority:
      if (!eof && c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        back();
      }
      return true;
    case State::Relative:
      url_.scheme = base_->scheme;
      if (!eof && (c == '/' || (special() && c == '\\'))) {
        state_ = State::RelativeSlash;
        return true;
      }
      copy_authority();
      url_.path = base_->path;
      url_.query = base_->query;
      if (!eof && c == '?') {
        url_.query = "";
        state_ = State::Query;
      } else if (!eof && c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      } else if (!eof) {
        // A path reference drops the query and the last segment of the base: "c" against "/a/b?q"
        // gives "/a/c".
        url_.query.reset();
        shorten_path(url_);
        state_ = State::Path;
        back();
      }
      return true;
    case State::RelativeSlash:
      if (!eof && special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (!eof && c == '/') {
        state_ = State::Authority;
      } else {
        copy_authority();
        state_ = State::Path;
        back();
      }
      return true;
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (!eof && c == '/' && rest().starts_with('/')) {
        ++p_;
      } else {
        back();
      }
      return true;
    case State::SpecialAuthorityIgnoreSlashes:
      if (eof || (c != '/' && c != '\\')) {
        state_ = State::Authority;
        back();
      }
      return true;
    case State::Authority:
      if (!eof && c == '@') {
        // Only the last '@' ends the user part. An earlier one is put back in escaped form, so
        // "a@b@h" gives the user name "a%40b".
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          // The first colon divides user name and password; later ones belong to the password and
          // are stored as %3A.
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          encode_into(password_token_seen_ ? url_.password : url_.username, std::string_view(&b, 1), EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (eof || slash_like || c == '?' || c == '#') {
        if (at_sign_seen_ && buffer_.empty()) return false;
        // The buffer turned out to hold the host and port, so reading returns to its first byte.
        // The extra 1 makes up for the loop's ++p_: with "ab" buffered and the slash at 9, p_
        // becomes 6 and the next byte read is 7.
        p_ -= buffer_.size() + 1;
        again_ = true;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += c;
      }
      return true;
    case State::Host:
      // Within brackets a colon belongs to the IPv6 address, so in "[::1]:80" only the last one
      // starts the port.
      if (!eof && c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return false;
        url_.host = parse_url_host(buffer_, special());
        if (!url_.host) return false;
        buffer_.clear();
        state_ = State::Port;
      } else if (eof || slash_like || c == '?' || c == '#') {
        back();
        if (special() && buffer_.empty()) return false;
        url_.host = parse_url_host(buffer_, special());
        if (!url_.host) return false;
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += c;
      }
      return true;
    case State::Port:
      if (!eof && is_digit(c)) {
        buffer_ += c;
        // The cap keeps a long run of digits from overflowing 32 bits, and it lies above 65535, so
        // such a port is still refused.
        port_ = std::min<std::uint32_t>(port_ * 10 + static_cast<std::uint32_t>(c - '0'), 1U << 20);
      } else if (eof || slash_like || c == '?' || c == '#') {
        if (!buffer_.empty()) {
          if (port_ > 65535) return false;
          auto port = static_cast<std::uint16_t>(port_);
          url_.port = port == default_port(url_.scheme) ? std::nullopt : std::optional<std::uint16_t>(port);
          buffer_.clear();
        }
        state_ = State::PathStart;
        back();
      } else {
        return false;
      }
      return true;
    case State::File:
      url_.scheme = "file";
      // Set before the base is looked at, so a file URL has a host value even when it names none.
      url_.host = UrlHost{};
      if (!eof && (c == '/' || c == '\\')) {
        state_ = State::FileSlash;
      } else if (base_ && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (!eof && c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (!eof && c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (!eof) {
          url_.query.reset();
          // A reference with its own drive letter, such as "C:/x", discards the base path; others
          // replace its last segment.
          if (!starts_with_drive_letter(from_here())) {
            shorten_path(url_);
          } else {
            url_.path.clear();
          }
          state_ = State::Path;
          back();
        }
      } else {
        state_ = State::Path;
        back();
      }
      return true;
    case State::FileSlash:
      if (!eof && (c == '/' || c == '\\')) {
        state_ = State::FileHost;
      } else {
        if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_drive_letter(from_here()) && !base_->path.empty() && is_drive_letter(base_->path[0], true))
            url_.path.push_back(base_->path[0]);
        }
        state_ = State::Path;
        back();
      }
      return true;
    case State::FileHost:
      if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        back();
        if (is_drive_letter(buffer_, false)) {
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host = UrlHost{};
          state_ = State::PathStart;
        } else {
          auto host = parse_url_host(buffer_, true);
          if (!host) return false;
          if (host->text == "localhost") host = UrlHost{};
          url_.host = std::move(host);
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += c;
      }
      return true;
    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (eof || (c != '/' && c != '\\')) back();
      } else if (!eof && c == '?') {
        url_.query = "";
        state_ = State::Query;
      } else if (!eof && c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      } else if (!eof) {
        state_ = State::Path;
        if (c != '/') back();
      }
      return true;
    case State::Path:
      if (eof || slash_like || c == '?' || c == '#') {
        if (is_double_dot(buffer_)) {
          shorten_path(url_);
          // When no slash follows, an empty segment keeps the closing slash: "/a/b/.." becomes
          // "/a/", not "/a".
          if (!slash_like || eof) url_.path.emplace_back();
        } else if (is_single_dot(buffer_) && (!slash_like || eof)) {
          url_.path.emplace_back();
        } else if (!is_single_dot(buffer_)) {
          // Only the first segment of a file path can be a drive letter; "C|" is stored as "C:",
          // the form that shorten_path protects.
          if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_, false)) buffer_[1] = ':';
          url_.path.push_back(buffer_);
        }
        buffer_.clear();
        if (!eof && c == '?') {
          url_.query = "";
          state_ = State::Query;
        }
        if (!eof && c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        }
      } else {
        encode_into(buffer_, std::string_view(&in_[p_], 1), EncodeSet::Path);
      }
      return true;
    case State::OpaquePath:
      if (!eof && c == '?') {
        url_.query = "";
        state_ = State::Query;
      } else if (!eof && c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      } else if (!eof) {
        encode_into(*url_.opaque_path, std::string_view(&in_[p_], 1), EncodeSet::C0);
      }
      return true;
    case State::Query:
      if (eof || c == '#') {
        // The query is encoded in one go at its end, and special schemes also escape the
        // apostrophe.
        encode_into(*url_.query, buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (!eof) {
          url_.fragment = "";
          state_ = State::Fragment;
        }
      } else {
        buffer_ += c;
      }
      return true;
    case State::Fragment:
      if (!eof) encode_into(*url_.fragment, std::string_view(&in_[p_], 1), EncodeSet::Fragment);
      return true;
  }
  return false;
}

}  // namespace

IpAddress IpAddress::ipv4(std::uint32_t value) {
  IpAddress a;
  // The highest byte goes first, so 0xC0A80001 is stored as 192, 168, 0, 1.
  for (int i = 0; i < 4; ++i) a.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return a;
}

IpAddress IpAddress::ipv6(const std::array<std::uint16_t, 8>& pieces) {
  IpAddress a;
  a.v6 = true;
  for (std::size_t i = 0; i < 8; ++i) {
    a.bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    a.bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i]);
  }
  return a;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise. It also takes IPv4 only as
  // four decimal numbers, whereas parse_ipv4 reads "0x7f.1" as well.
  std::string z(text);
  IpAddress a;
  if (inet_pton(AF_INET, z.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (inet_pton(AF_INET6, z.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

std::string IpAddress::text() const {
  if (!v6)
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
  std::array<std::uint16_t, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = piece(i);
  return ipv6_text(pieces);
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::host_text() const { return host ? host->text : std::string(); }

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host->text;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += *opaque_path;
  } else {
    // Without a host, a path that starts with an empty segment would be written as "//x" and read
    // back as an authority. The "/." in front prevents that.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Brackets mean IPv6 for any scheme; the domain and IPv4 rules apply only when special is true.
// The text must not contain a port or user part.
std::optional<UrlHost> parse_url_host(std::string_view text, bool special) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']') || text.size() < 2) return std::nullopt;
    auto pieces = parse_ipv6(text.substr(1, text.size() - 2));
    if (!pieces) return std::nullopt;
    return UrlHost{UrlHost::Kind::Ipv6, "[" + ipv6_text(*pieces) + "]", IpAddress::ipv6(*pieces)};
  }
  if (!special) return parse_opaque_host(text);
  auto domain = decode_utf8_lossy(as_bytes(percent_decode(text)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  // Checked after decoding and mapping, since both can bring forth such characters: "a%2Fb"
  // contains a slash only once it is decoded.
  if (std::ranges::any_of(*ascii, is_forbidden_domain)) return std::nullopt;
  // A host whose last label is a number must be a valid IPv4 address, so "a.1" fails and does not
  // become a domain, while "0x7f.1" becomes 127.0.0.1.
  if (host_ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    auto ip = IpAddress::ipv4(*v4);
    return UrlHost{UrlHost::Kind::Ipv4, ip.text(), ip};
  }
  return UrlHost{UrlHost::Kind::Domain, std::move(*ascii), std::nullopt};
}

std::optional<Url> parse_url(std::string_view text, const Url* base) { return Parser(prepare_input(text), base).run(); }

}  // namespace qv::regole
