#pragma once
// Arrays as NumPy's .npy files, so that numpy, napari or any tool built on
// them opens the bench's data with np.load, and the bench reads arrays they
// write.
//
// A .npy file is the magic "\x93NUMPY", a major and a minor version byte,
// the length of the header (2 bytes little-endian in version 1, 4 bytes in
// versions 2 and 3), the header, then the elements. The header is a Python
// dict literal ending in a line end:
//   {'descr': '<i4', 'fortran_order': False, 'shape': (3, 50, 50), }
// 'descr' names the byte order ('<' little, '>' big, '|' a single byte, '='
// this machine's), the kind ('b' bool, 'i' signed, 'u' unsigned, 'f' real)
// and the element's size in bytes. Version 3 differs from 2 only in that the
// header may hold UTF-8, which this reader never needs.
//
// The reader takes versions 1.0, 2.0 and 3.0, either byte order, C order
// only, the kinds b1, i1/2/4/8, u1/2/4/8, f4/8, and refuses everything else
// with the reason: Fortran order, object and structured arrays, strings,
// complex numbers, a header or data cut short, bytes after the data, shapes
// whose element count does not fit. The writer writes version 1.0 (a header
// always fits its 65535 bytes), little-endian, the header padded with
// spaces so that the data starts at a multiple of 64 bytes, as numpy does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace npy {

// An array in C order (the last index varies fastest), its elements in this
// machine's byte order.
struct Array {
  std::vector<std::size_t> shape;
  char kind = 'u';   // 'b' bool, 'i' signed, 'u' unsigned, 'f' real
  int itemSize = 1;  // bytes per element
  std::vector<unsigned char> bytes;

  // The product of the shape (1 for shape ()).
  std::size_t count() const;
  // Element i as a whole number: false for a real that is not whole or lies
  // outside the int64 range. A bool reads as 0 or 1 (any non-zero byte is 1).
  bool whole(std::size_t i, std::int64_t& value) const;
  // Element i as a double (a large 64-bit integer rounds).
  double real(std::size_t i) const;
};

// A zero-filled array of that kind, element size and shape.
Array zeros(char kind, int itemSize, std::vector<std::size_t> shape);
// Sets element i, which must be a whole-number kind (b, i, u) that holds v.
void setWhole(Array& a, std::size_t i, std::int64_t v);
// Sets element i of a real kind (f).
void setReal(Array& a, std::size_t i, double v);

// The six bytes every .npy file starts with.
inline constexpr char kMagic[] = "\x93NUMPY";
inline constexpr std::size_t kMagicSize = 6;

// Whether `bytes` begins with the magic.
bool hasMagic(const unsigned char* bytes, std::size_t size);

// Decodes a whole .npy file held in memory. "" on success, else the reason
// the bytes are refused (one line, without a file name); `out` is then
// unchanged.
std::string decode(const unsigned char* bytes, std::size_t size, Array& out);

// The .npy file of `a`: version 1.0, little-endian. Precondition: the
// element count of a.shape matches a.bytes.
std::string encode(const Array& a);

}  // namespace npy
