#pragma once
// numpy arrays handed to reconbench, checked and copied into the bench's
// own buffers. Every refusal is a ValueError that names the argument and
// what is wrong with it: its type, dtype, shape, memory order or a value.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace arrays {

// Raised as MemoryError with the bench's message.
struct MemoryFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raised as OSError(error, message, path): FileNotFoundError and its
// kin for the errno values Python knows.
struct FileFailure : std::runtime_error {
  FileFailure(int e, const std::string& message, std::string p)
      : std::runtime_error(message), error(e), path(std::move(p)) {}
  int error;
  std::string path;
};

// A C-ordered integer array of shape (k, columns), k >= 0, every value
// within int32: its values row by row.
std::vector<std::int32_t> intMatrix(const pybind11::handle& a, const char* what, int columns);

// A C-ordered integer array of shape (3, n, n), n >= 1, values within
// int32: its 3 n^2 values, the layout of the projections files.
std::vector<std::int32_t> projectionBlocks(const pybind11::handle& a, const char* what, int& n);

// A C-ordered bool or integer array of shape (n, n, n), n >= 1, of zeros
// and ones, indexed [x, y, z]: one byte per voxel in that order.
std::vector<std::uint8_t> voxelCube(const pybind11::handle& a, const char* what, int& n);

// A C-ordered real (or integer) array of the given dimensions (shape[i] < 0:
// any length), every value finite: its values in order as doubles. The
// lengths found are written to `shape`.
std::vector<double> realArray(const pybind11::handle& a, const char* what,
                              std::vector<long>& shape);

}  // namespace arrays
