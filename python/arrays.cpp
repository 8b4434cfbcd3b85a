/*
 * Turns numpy arguments into plain C++ vectors and refuses whatever does not match. The public
 * functions follow one path: asArray settles type and memory order, then the shape is compared,
 * then the dtype kind, and only then are the values converted and checked. A wrongly shaped array
 * is therefore refused before its data is converted. The result is a fresh vector, so a caller can
 * release the GIL and go on reading it.
 */
#include "python/arrays.h"

#include <cmath>
#include <limits>

namespace py = pybind11;

namespace arrays {

namespace {

std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(a.shape(i));
  }
  // A single length prints as a Python tuple does: 5 gives "(5,)" and not "(5)".
  if (a.ndim() == 1) text += ",";
  return text + ")";
}

// The array itself, refused unless it is a numpy array in C order.
py::array asArray(const py::handle& h, const char* what) {
  if (!py::isinstance<py::array>(h))
    throw py::value_error(std::string(what) + " must be a numpy array, not " +
                          std::string(py::str(py::type::handle_of(h).attr("__name__"))));
  // The handle owns nothing; borrowing adds a reference, which the returned array carries.
  py::array a = py::reinterpret_borrow<py::array>(h);
  if (!(a.flags() & py::array::c_style))
    throw py::value_error(std::string(what) +
                          " must be in C order (numpy.ascontiguousarray makes a copy that is)");
  return a;
}

// Bool has kind 'b' and does not count as an integer here; voxelCube admits it by a test of its
// own.
bool isInteger(const py::array& a) {
  const char kind = a.dtype().kind();
  return kind == 'i' || kind == 'u';
}

void requireInteger(const py::array& a, const char* what) {
  if (!isInteger(a))
    throw py::value_error(std::string(what) + " must be an integer array, not " +
                          std::string(py::str(a.dtype())));
}

// Every value of an integer array as int64, refused when one is outside
// int32 (uint64 values above int64 count as outside too).
std::vector<std::int32_t> int32Values(const py::array& a, const char* what) {
  // uint64 has to be tested before the conversion to int64 below: 2^64 - 1 would wrap to -1 there
  // and pass the range test. Narrower unsigned types fit int64 as they are.
  if (a.dtype().kind() == 'u' && a.dtype().itemsize() == 8) {
    auto u = py::array_t<std::uint64_t, py::array::c_style>::ensure(a);
    for (py::ssize_t i = 0; i < u.size(); ++i)
      if (u.data()[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw py::value_error(std::string(what) + ": value " + std::to_string(u.data()[i]) +
                              " does not fit a 32-bit integer");
  }
  auto v = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
  std::vector<std::int32_t> out(static_cast<std::size_t>(v.size()));
  for (py::ssize_t i = 0; i < v.size(); ++i) {
    const std::int64_t x = v.data()[i];
    if (x < std::numeric_limits<std::int32_t>::min() ||
        x > std::numeric_limits<std::int32_t>::max())
      throw py::value_error(std::string(what) + ": value " + std::to_string(x) +
                            " does not fit a 32-bit integer");
    out[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(x);
  }
  return out;
}

// `first` is the axis to read the side from; the callers have already found the other side axes
// equal to it. The limit, 536870911, keeps 3 n within int, but n * n needs a wider type.
int sideOf(const py::array& a, const char* what, py::ssize_t first) {
  const py::ssize_t n = a.shape(first);
  if (n < 1) throw py::value_error(std::string(what) + " has side 0: nothing to work on");
  if (n > std::numeric_limits<int>::max() / 4)
    throw py::value_error(std::string(what) + ": side " + std::to_string(n) + " is too large");
  return static_cast<int>(n);
}

}  // namespace

std::vector<std::int32_t> intMatrix(const py::handle& h, const char* what, int columns) {
  py::array a = asArray(h, what);
  // The number of axes is tested first, because shape(1) throws an index error of its own on an
  // array without that axis.
  if (a.ndim() != 2 || a.shape(1) != columns)
    throw py::value_error(std::string(what) + " must have shape (k, " + std::to_string(columns) +
                          "), not " + shapeText(a));
  requireInteger(a, what);
  return int32Values(a, what);
}

std::vector<std::int32_t> projectionBlocks(const py::handle& h, const char* what, int& n) {
  py::array a = asArray(h, what);
  if (a.ndim() != 3 || a.shape(0) != 3 || a.shape(1) != a.shape(2))
    throw py::value_error(std::string(what) + " must have shape (3, n, n), not " + shapeText(a));
  requireInteger(a, what);
  // n is written before the values are checked, so it may be set even when the call ends in a
  // refusal.
  n = sideOf(a, what, 1);
  return int32Values(a, what);
}

std::vector<std::uint8_t> voxelCube(const py::handle& h, const char* what, int& n) {
  py::array a = asArray(h, what);
  if (a.ndim() != 3 || a.shape(0) != a.shape(1) || a.shape(1) != a.shape(2))
    throw py::value_error(std::string(what) + " must have shape (n, n, n), not " + shapeText(a));
  if (a.dtype().kind() != 'b' && !isInteger(a))
    throw py::value_error(std::string(what) + " must be a bool or integer array, not " +
                          std::string(py::str(a.dtype())));
  n = sideOf(a, what, 0);
  // No separate uint64 test is needed: wrapping to int64 is one to one, so no value but 0 and 1
  // can turn into 0 or 1.
  auto v = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(v.size()));
  for (py::ssize_t i = 0; i < v.size(); ++i) {
    const std::int64_t x = v.data()[i];
    if (x != 0 && x != 1)
      throw py::value_error(std::string(what) + " must hold only 0 and 1, not " +
                            std::to_string(x));
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
  }
  return out;
}

std::vector<double> realArray(const py::handle& h, const char* what, std::vector<long>& shape) {
  py::array a = asArray(h, what);
  // `fits` also guards the loop, so an axis the array lacks is not asked for. A wanted shape {-1,
  // 3} accepts (5, 3) and refuses (5, 4).
  bool fits = a.ndim() == static_cast<py::ssize_t>(shape.size());
  for (std::size_t i = 0; fits && i < shape.size(); ++i)
    fits = shape[i] < 0 || a.shape(static_cast<py::ssize_t>(i)) == shape[i];
  if (!fits) {
    std::string want = "(";
    for (std::size_t i = 0; i < shape.size(); ++i)
      want += (i ? ", " : "") + (shape[i] < 0 ? std::string("k") : std::to_string(shape[i]));
    if (shape.size() == 1) want += ",";
    throw py::value_error(std::string(what) + " must have shape " + want + "), not " +
                          shapeText(a));
  }
  const char kind = a.dtype().kind();
  if (kind != 'f' && !isInteger(a))
    throw py::value_error(std::string(what) + " must be a real array, not " +
                          std::string(py::str(a.dtype())));
  // Overwritten only now, because the refusal above prints the wanted lengths. Callers read the
  // length found for a negative entry from here.
  for (std::size_t i = 0; i < shape.size(); ++i)
    shape[i] = static_cast<long>(a.shape(static_cast<py::ssize_t>(i)));
  auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  std::vector<double> out(v.data(), v.data() + v.size());
  // Tested after conversion, so a wider float too large for a double is refused as infinite. The
  // index reported is the flat one: 7 in a (k, 3) array is row 2, column 1.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!std::isfinite(out[i]))
      throw py::value_error(std::string(what) + ": value " + std::to_string(i) + " is " +
                            (std::isnan(out[i]) ? "NaN" : "infinite"));
  return out;
}

}  // namespace arrays
