// The .npy encoder and decoder.

#include "arrays/npy_file.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace npy {

// An empty shape gives 1, the single element of a zero-dimensional array; a size of 0 anywhere
// gives 0.
std::size_t Array::count() const {
  std::size_t n = 1;
  for (const std::size_t d : shape) n *= d;
  return n;
}

namespace {

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// Element i's bytes as an unsigned number of itemSize bytes, this machine's
// order (the array holds native order).
template <class T>
T load(const Array& a, std::size_t i) {
  // Copied with memcpy because the byte buffer holds no objects of type T; reading through a cast
  // pointer would break the aliasing rules. The caller keeps i below count().
  T v;
  std::memcpy(&v, a.bytes.data() + i * sizeof(T), sizeof(T));
  return v;
}

template <class T>
void store(Array& a, std::size_t i, T v) {
  std::memcpy(a.bytes.data() + i * sizeof(T), &v, sizeof(T));
}

// Item i of a whole-number array of 1, 2 or 4 bytes (types T1, T2, T4),
// widened; false for another item size.
template <class T1, class T2, class T4>
bool narrowWhole(const Array& a, std::size_t i, std::int64_t& value) {
  switch (a.itemSize) {
    case 1:
      value = load<T1>(a, i);
      return true;
    case 2:
      value = load<T2>(a, i);
      return true;
    case 4:
      value = load<T4>(a, i);
      return true;
  }
  return false;
}

}  // namespace

// Gives element i as a 64-bit whole number, or returns false and leaves `value` alone when it has
// no exact one. Reals go through real(), and real() comes back here for the other kinds; neither
// calls the other for the same kind, so the two do not recurse endlessly.
bool Array::whole(std::size_t i, std::int64_t& value) const {
  switch (kind) {
    case 'b':
      value = bytes[i] != 0;
      return true;
    case 'i':
      if (narrowWhole<std::int8_t, std::int16_t, std::int32_t>(*this, i, value)) return true;
      value = load<std::int64_t>(*this, i);
      return true;
    case 'u': {
      if (narrowWhole<std::uint8_t, std::uint16_t, std::uint32_t>(*this, i, value)) return true;
      const std::uint64_t u = load<std::uint64_t>(*this, i);
      // The upper half of the unsigned 64-bit range has no signed counterpart, so it is refused
      // rather than wrapped to a negative number.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      value = static_cast<std::int64_t>(u);
      return true;
    }
    default: {
      // The range test below is written negated so that NaN, which fails every comparison, is
      // refused along with the infinities. 3.0 passes as 3, and 2.5 fails because its floor
      // differs. The range must be checked before the cast, which is undefined outside it.
      const double d = real(i);
      // 2^63 is the first double above the int64 range.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::floor(d) != d)
        return false;
      value = static_cast<std::int64_t>(d);
      return true;
    }
  }
}

double Array::real(std::size_t i) const {
  if (kind == 'f') return itemSize == 4 ? load<float>(*this, i) : load<double>(*this, i);
  // Taken before whole(), which refuses values above the int64 maximum. For the kinds and sizes
  // left after this line whole() succeeds, so its result needs no check. 64-bit values beyond 2^53
  // may be rounded.
  if (kind == 'u' && itemSize == 8) return static_cast<double>(load<std::uint64_t>(*this, i));
  std::int64_t v = 0;
  whole(i, v);
  return static_cast<double>(v);
}

Array zeros(char kind, int itemSize, std::vector<std::size_t> shape) {
  Array a;
  a.kind = kind;
  a.itemSize = itemSize;
  a.shape = std::move(shape);
  // The shape has to be in place first, as count() reads it. All-zero bytes are the value 0 in
  // whole, bool and real kinds alike.
  a.bytes.assign(a.count() * static_cast<std::size_t>(itemSize), 0);
  return a;
}

// Keeps the low bytes of v, so signed and unsigned kinds share one path: -1 in one byte is 0xff,
// and 300 becomes 44. The kind is not looked at, so this is for whole-number arrays only.
void setWhole(Array& a, std::size_t i, std::int64_t v) {
  switch (a.itemSize) {
    case 1:
      a.bytes[i] = static_cast<unsigned char>(v);
      break;
    case 2:
      store(a, i, static_cast<std::uint16_t>(v));
      break;
    case 4:
      store(a, i, static_cast<std::uint32_t>(v));
      break;
    default:
      store(a, i, static_cast<std::uint64_t>(v));
      break;
  }
}

// Chooses by size alone: four bytes get v rounded to float, any other size gets eight bytes
// written. It is meant for kind 'f', where the size is 4 or 8.
void setReal(Array& a, std::size_t i, double v) {
  if (a.itemSize == 4)
    store(a, i, static_cast<float>(v));
  else
    store(a, i, v);
}

bool hasMagic(const unsigned char* bytes, std::size_t size) {
  // The size is tested first, so a short or empty buffer is never read past its end.
  return size >= kMagicSize && std::memcmp(bytes, kMagic, kMagicSize) == 0;
}

namespace {

// Text from the header as a reason may quote it: on one line, every byte
// outside printable ASCII written as \xNN.
std::string shown(const std::string& text) {
  std::string out;
  // Read as unsigned char so that bytes from 0x80 up stay positive and print as exactly two hex
  // digits.
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The header's dict literal, read with the few rules numpy's own writers
// follow: string keys and values in single or double quotes (no escapes),
// True / False, a tuple of whole numbers.
class HeaderParser {
 public:
  // Only a view is kept, so the header text must outlive the parser.
  explicit HeaderParser(std::string_view text) : s_(text) {}

  // Reads key and value pairs in any order; a repeated key overwrites the earlier value. The
  // outputs are filled as keys are met, so after a failure they may be partly set and must not be
  // used.
  std::string parse(std::string& descr, bool& fortran, std::vector<std::size_t>& shape) {
    bool haveDescr = false, haveFortran = false, haveShape = false;
    space();
    if (!take('{')) return "the header is not a dict (no '{')";
    for (;;) {
      space();
      // Tested at the top of each round, so a comma before the closing brace is accepted, as in
      // "'shape': (3,), }". An empty dict also gets through here and is refused by the checks for
      // missing keys.
      if (take('}')) break;
      std::string key;
      if (!quoted(key)) return "a key of the header is not a quoted string";
      space();
      if (!take(':')) return "no ':' after the key '" + shown(key) + "'";
      space();
      if (key == "descr") {
        if (peek() == '[') return "structured arrays (a list of fields) are not read";
        if (!quoted(descr)) return "'descr' is not a quoted string";
        haveDescr = true;
      } else if (key == "fortran_order") {
        // word() matches a prefix only; in "True1" the leftover "1" is then refused where a comma
        // or brace is due.
        if (word("True")) {
          fortran = true;
        } else if (word("False")) {
          fortran = false;
        } else {
          return "'fortran_order' is neither True nor False";
        }
        haveFortran = true;
      } else if (key == "shape") {
        if (std::string e = tuple(shape); !e.empty()) return e;
        haveShape = true;
      } else {
        return "unknown key '" + shown(key) + "' in the header";
      }
      space();
      if (take(',')) continue;
      space();
      if (take('}')) break;
      return "the header's dict is not closed";
    }
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\0')) ++pos_;
    // Only padding may follow the dict: the loop above passes over spaces, line ends and NUL
    // bytes, and anything else stops it early.
    if (pos_ != s_.size()) return "text after the header's dict";
    if (!haveDescr) return "the header has no 'descr'";
    if (!haveFortran) return "the header has no 'fortran_order'";
    if (!haveShape) return "the header has no 'shape'";
    return "";
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;

  // Past the end this gives NUL, which none of the callers looks for, so their loops stop there
  // without bounds checks of their own. pos_ therefore never exceeds the text's size, which substr
  // in word() relies on.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n') ++pos_;
  }
  bool word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  bool quoted(std::string& out) {
    const char q = peek();
    if (q != '\'' && q != '"') return false;
    // The closing quote must be of the same kind as the opening one, so the other kind may stand
    // inside the string. The position moves only on success.
    const std::size_t end = s_.find(q, pos_ + 1);
    if (end == std::string_view::npos) return false;
    out.assign(s_.substr(pos_ + 1, end - pos_ - 1));
    if (out.find('\\') != std::string::npos) return false;
    pos_ = end + 1;
    return true;
  }
  // Accepts "()", which leaves the shape empty and so means one element, as well as "(3,)" and
  // "(3, 4)". A bare "(3)" is taken as one size too.
  std::string tuple(std::vector<std::size_t>& shape) {
    shape.clear();
    if (!take('(')) return "'shape' is not a tuple";
    for (;;) {
      space();
      if (take(')')) return "";
      if (!(peek() >= '0' && peek() <= '9')) return "'shape' holds something other than sizes";
      std::size_t d = 0;
      while (peek() >= '0' && peek() <= '9') {
        const std::size_t digit = static_cast<std::size_t>(peek() - '0');
        // Checked before multiplying: d * 10 + digit fits exactly when d is at most (max - digit)
        // / 10, so the sum below cannot wrap.
        if (d > (std::numeric_limits<std::size_t>::max() - digit) / 10)
          return "a size in 'shape' is too large";
        d = d * 10 + digit;
        ++pos_;
      }
      take('L');  // Python 2 wrote long sizes as 3L
      shape.push_back(d);
      space();
      if (take(',')) continue;
      space();
      if (take(')')) return "";
      return "'shape' is not a tuple of sizes";
    }
  }
};

// The element type of a descr: its kind, size and whether the bytes must be
// swapped into this machine's order.
std::string elementType(const std::string& descr, char& kind, int& size, bool& swap) {
  std::string_view d = descr;
  // A descr without an order mark counts as this machine's own order.
  char order = '=';
  if (!d.empty() && (d[0] == '<' || d[0] == '>' || d[0] == '|' || d[0] == '=')) {
    order = d[0];
    d.remove_prefix(1);
  }
  // Tested before the length, since an object type can be the single letter "O" and would
  // otherwise get the less helpful message.
  if (!d.empty() && d[0] == 'O') return "object arrays (Python objects) are not read";
  if (d.size() < 2) return "element type '" + shown(descr) + "' is not one this reader knows";
  kind = d[0];
  const std::string_view digits = d.substr(1);
  // Just one digit is allowed, so a longer size such as "16" is refused here and the digit can be
  // converted directly below.
  if (digits != "1" && digits != "2" && digits != "4" && digits != "8")
    return "element type '" + shown(descr) + "' is not read (bool, whole numbers or reals only)";
  size = digits[0] - '0';
  const bool known = (kind == 'b' && size == 1) || kind == 'i' || kind == 'u' ||
                     (kind == 'f' && (size == 4 || size == 8));
  if (!known)
    return "element type '" + shown(descr) + "' is not read (bool, whole numbers or reals only)";
  const bool big = order == '>' || (order == '=' && !kLittleHost);
  // A swap is due when the data's order differs from the host's: big-endian data on a
  // little-endian host or the reverse. Single bytes have no order.
  swap = size > 1 && (big == kLittleHost);
  return "";
}

std::uint32_t littleEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  // Starts at the last, most significant byte: 0x76 0x00 gives 0x0076, which is 118.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// Checks the parts in file order, each length before the bytes it covers are read. `out` is
// assigned only at the very end, so a refused file leaves it as it was.
std::string decode(const unsigned char* bytes, std::size_t size, Array& out) {
  if (!hasMagic(bytes, size)) return "not a .npy file (no \\x93NUMPY at its start)";
  if (size < kMagicSize + 2) return "the file ends inside its version";
  const int major = bytes[6], minor = bytes[7];
  if ((major != 1 && major != 2 && major != 3) || minor != 0)
    return ".npy version " + std::to_string(major) + "." + std::to_string(minor) +
           " is not read (1.0, 2.0 and 3.0 are)";
  // Version 1 stores the header length in two bytes and the later ones in four, so the header text
  // starts at byte 10 or 12.
  const int lengthBytes = major == 1 ? 2 : 4;
  const std::size_t start = kMagicSize + 2 + static_cast<std::size_t>(lengthBytes);
  if (size < start) return "the file ends inside its header length";
  const std::size_t headerLength = littleEndian(bytes + 8, lengthBytes);
  // Compared with what remains rather than by adding to start, so that a huge announced length
  // cannot overflow. The check above ensures that size - start does not wrap.
  if (headerLength > size - start)
    return "the header is cut short (" + std::to_string(headerLength) + " bytes announced, " +
           std::to_string(size - start) + " there)";
  const std::string_view header(reinterpret_cast<const char*>(bytes + start), headerLength);
  if (header.empty() || header.back() != '\n') return "the header does not end with a line end";

  std::string descr;
  bool fortran = false;
  std::vector<std::size_t> shape;
  if (std::string e = HeaderParser(header).parse(descr, fortran, shape); !e.empty()) return e;
  char kind = 0;
  int itemSize = 0;
  bool swap = false;
  if (std::string e = elementType(descr, kind, itemSize, swap); !e.empty()) return e;
  if (fortran) return "Fortran order is not read (write the array in C order)";

  const std::size_t data = size - start - headerLength;
  std::size_t count = 1;
  for (const std::size_t d : shape) {
    // Dividing the limit by the item size as well keeps the byte total computed below from
    // wrapping, not just the element count. A size of 0 skips the division and makes the count 0.
    if (d != 0 && count > std::numeric_limits<std::size_t>::max() / itemSize / d)
      return "the shape holds more elements than any file can";
    count *= d;
  }
  const std::size_t want = count * static_cast<std::size_t>(itemSize);
  if (data < want)
    return "the data is cut short (" + std::to_string(want) + " bytes for the shape, " +
           std::to_string(data) + " there)";
  // The length must match exactly; together with the test above this lets the copy below take
  // everything to the end of the file.
  if (data > want) return std::to_string(data - want) + " bytes after the data the shape holds";

  Array a;
  a.shape = std::move(shape);
  a.kind = kind;
  a.itemSize = itemSize;
  // A copy, so the array does not depend on the caller's buffer, and the swap below leaves that
  // buffer unchanged.
  a.bytes.assign(bytes + start + headerLength, bytes + size);
  if (swap) {
    for (std::size_t i = 0; i < count; ++i) {
      unsigned char* e = a.bytes.data() + i * itemSize;
      // Reverses one element in place by exchanging its outer bytes and moving inwards.
      for (int lo = 0, hi = itemSize - 1; lo < hi; ++lo, --hi) std::swap(e[lo], e[hi]);
    }
  }
  out = std::move(a);
  return "";
}

// Writes version 1.0 in C order, and little-endian whatever the host, so decode() can read the
// result back on either kind of machine.
std::string encode(const Array& a) {
  std::string header = "{'descr': '";
  header += a.itemSize == 1 ? '|' : '<';
  header += a.kind;
  header += std::to_string(a.itemSize);
  header += "', 'fortran_order': False, 'shape': (";
  for (std::size_t i = 0; i < a.shape.size(); ++i) {
    if (i > 0) header += ", ";
    header += std::to_string(a.shape[i]);
  }
  // Python reads "(5)" as a plain number; the comma in "(5,)" makes it a tuple.
  if (a.shape.size() == 1) header += ',';
  header += "), }";
  // Magic, version, length, header and its line end: a multiple of 64.
  const std::size_t fixed = kMagicSize + 2 + 2;
  while ((fixed + header.size() + 1) % 64 != 0) header += ' ';
  // The line end counts towards both the multiple and the stored length. A real array of shape
  // (3,) with 8-byte items has 57 characters of dict; with the 10 fixed bytes and the line end
  // that is 68, so 60 spaces bring it to 128 and the header length is 118.
  header += '\n';

  std::string file(kMagic, kMagicSize);
  file += '\x01';
  file += '\x00';
  // The length goes low byte first, as littleEndian() reads it: 118 is stored as 118, 0. Two bytes
  // can express at most 65535.
  file += static_cast<char>(header.size() & 0xff);
  file += static_cast<char>(header.size() >> 8);
  file += header;
  const std::size_t at = file.size();
  file.append(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
  if (!kLittleHost) {
    // The swap is done in the file's text, starting where the data begins, so the array passed in
    // stays in native order. For one-byte items the inner loop does nothing.
    for (std::size_t i = at; i < file.size(); i += a.itemSize)
      for (int lo = 0, hi = a.itemSize - 1; lo < hi; ++lo, --hi)
        std::swap(file[i + lo], file[i + hi]);
  }
  return file;
}

}  // namespace npy
