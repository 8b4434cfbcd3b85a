// Projections and voxel volumes as arrays.

#include "sphere3d/projection_arrays.h"

#include <climits>
#include <cstring>

#include "arrays/array_files.h"
#include "arrays/tiff_file.h"

namespace {

// Converts projections and voxel cubes to and from generic arrays, and carries those arrays
// through .npy or TIFF files. Reading decodes a file to an array, checks shape and values, then
// fills the program's own layout; writing runs the other way. The converters that return text give
// an empty string on success, and they assign their results only after the last check, so a
// refusal leaves those as they were. Drawing a configuration instead goes through the picture that
// makeProjs leaves behind, which pictureVoxel then reads.
std::string shapeText(const std::vector<std::size_t>& shape) {
  std::string t = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) t += (i ? ", " : "") + std::to_string(shape[i]);
  return t + (shape.size() == 1 ? ",)" : ")");
}

constexpr std::size_t kLargestSide = INT_MAX;

}  // namespace

// The number of dimensions is tested before any element is read, so an empty shape returns 0
// without reaching back(). Shape (3, 3) is a single z view of side 3, while (3, 3, 3) is three
// axes.
int projectionArraySide(const std::vector<std::size_t>& s) {
  const bool threeAxis = s.size() == 3 && s[0] == 3 && s[1] == s[2];
  const bool zOnly =
      (s.size() == 2 && s[0] == s[1]) || (s.size() == 3 && s[0] == 1 && s[1] == s[2]);
  if ((!threeAxis && !zOnly) || s.back() == 0 || s.back() > kLargestSide) return 0;
  return static_cast<int>(s.back());
}

std::string projectionsFromArray(const npy::Array& a, int& n, std::unique_ptr<Proj[]>& values,
                                 ProjectionMode& mode, bool& noMemory) {
  noMemory = false;
  const std::vector<std::size_t>& s = a.shape;
  const std::size_t side = static_cast<std::size_t>(projectionArraySide(s));
  if (side == 0)
    return "shape " + shapeText(s) +
           " is neither (3, N, N) for three axes nor (N, N) or (1, N, N) for one z view, N at "
           "least 1"
           " (a TIFF has 3 pages or 1)";
  const bool threeAxis = s.size() == 3 && s[0] == 3;
  if (a.kind == 'b') return "the projections are bool, not counts";

  std::unique_ptr<Proj[]> p = allocProjs(static_cast<int>(side));
  if (!p) {
    noMemory = true;
    return "the projections of side " + std::to_string(side) + " cannot be allocated";
  }
  // This is N^2 for one view and 3 N^2 for three axes, so a z-only array fills just the first
  // block here.
  const std::size_t count = a.count();
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t v = 0;
    // The range is tested on the 64-bit value, before the cast to Proj could change it.
    if (!a.whole(i, v) || v < INT_MIN || v > INT_MAX)
      return "element " + std::to_string(i) + " (" + std::to_string(a.real(i)) +
             ") is not a whole number an int holds";
    p[i] = static_cast<Proj>(v);
  }
  // With side 2, a z-only array's values 0 to 3 are repeated at 4 to 7 and 8 to 11.
  const std::size_t block = side * side;
  if (!threeAxis)
    for (std::size_t b = 1; b < 3; ++b) std::memcpy(&p[b * block], &p[0], block * sizeof(Proj));
  n = static_cast<int>(side);
  mode = threeAxis ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
  values = std::move(p);
  return "";
}

std::string projectionsAsArray(const Proj* p, int n, ProjectionMode mode, ArrayOutput format,
                               npy::Array& out) {
  const std::size_t side = static_cast<std::size_t>(n), block = side * side;
  const bool three = mode == ProjectionMode::kThreeAxis;
  // Only the first block is stored for z-only, so a difference in the other two would be lost
  // without notice. The index reported is within a block: for n = 2, a differing p[5] is value 1.
  if (!three)
    for (std::size_t i = 0; i < block; ++i)
      if (p[i] != p[block + i] || p[i] != p[2 * block + i])
        return "the three z blocks differ at value " + std::to_string(i) +
               ", so the one z view cannot stand for them";
  std::vector<std::size_t> shape =
      three ? std::vector<std::size_t>{3, side, side} : std::vector<std::size_t>{side, side};
  const bool tiff = format == ArrayOutput::kTiff;
  // TIFF needs the page dimension even for a single view, so (N, N) becomes (1, N, N).
  if (tiff && !three) shape.insert(shape.begin(), 1);
  npy::Array a = npy::zeros(tiff ? 'u' : 'i', tiff ? 2 : 4, shape);
  const std::size_t count = a.count();
  for (std::size_t i = 0; i < count; ++i) {
    if (tiff && (p[i] < 0 || p[i] > 65535))
      return "value " + std::to_string(i) + " (" + std::to_string(p[i]) +
             ") does not fit a 16-bit TIFF page";
    npy::setWhole(a, i, p[i]);
  }
  out = std::move(a);
  return "";
}

std::string writeProjectionArray(const std::string& path, const Proj* p, int n, ProjectionMode mode,
                                 ArrayOutput format) {
  npy::Array a;
  if (std::string e = projectionsAsArray(p, n, mode, format, a); !e.empty()) return e;
  if (format == ArrayOutput::kNpy) return writeNpyFile(path, a);
  return tiff_stack::write(path, a,
                           mode == ProjectionMode::kThreeAxis
                               ? std::vector<std::string>{"z", "y", "x"}
                               : std::vector<std::string>{"z"});
}

std::string volumeFromArray(const npy::Array& a, bool fromTiff, VoxelArray& v) {
  const std::vector<std::size_t>& s = a.shape;
  if (s.size() != 3 || s[0] != s[1] || s[1] != s[2] || s[0] == 0)
    return "shape " + shapeText(s) + " is not a cube (N, N, N)";
  // Checked before n^3 is formed and that many voxels are allocated.
  if (s[0] > 4096)
    return "a cube of side " + std::to_string(s[0]) + " is larger than any the bench draws";
  if (a.kind == 'f') return "the volume holds reals; a voxel volume is bool or whole numbers";
  const std::size_t n = s[0];
  VoxelArray out;
  out.n = static_cast<int>(n);
  out.voxels.assign(n * n * n, 0);
  for (std::size_t i = 0; i < n * n * n; ++i) {
    std::int64_t value = 0;
    a.whole(i, value);
    // A TIFF z-stack is [z][y][x]; the cube is [x][y][z].
    const std::size_t at = fromTiff ? (i % n * n + i / n % n) * n + i / (n * n) : i;
    // For n = 13, TIFF element 717 is page 4, row 3, column 2, and lands at (2 * 13 + 3) * 13 + 4
    // = 381. Storing the comparison turns 255 back into 1.
    out.voxels[at] = value != 0;
  }
  v = std::move(out);
  return "";
}

std::string readVolumeFile(const std::string& path, VoxelArray& v) {
  npy::Array a;
  if (std::string e = readArrayFile(path, a); !e.empty()) return e;
  // The decoded array does not tell which index order it uses, so the file's format is looked up
  // separately.
  return volumeFromArray(a, sniffArrayFormat(path) == ArrayFormat::kTiff, v);
}

std::string writeVolumeFile(const std::string& path, const VoxelArray& v, ArrayOutput format) {
  const std::size_t n = static_cast<std::size_t>(v.n);
  npy::Array a = npy::zeros('u', 1, {n, n, n});
  if (format == ArrayOutput::kNpy) {
    // The cube's own order is already the .npy order, so the bytes are copied unchanged.
    a.bytes.assign(v.voxels.begin(), v.voxels.end());
    return writeNpyFile(path, a);
  }
  std::vector<std::string> names;
  for (std::size_t z = 0; z < n; ++z) {
    names.push_back("z=" + std::to_string(z));
    // This is the inverse of the reordering in volumeFromArray: x moves from slowest index to
    // fastest.
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t x = 0; x < n; ++x)
        a.bytes[(z * n + y) * n + x] = v.voxels[(x * n + y) * n + z] ? 255 : 0;
  }
  return tiff_stack::write(path, a, names);
}

VoxelArray voxelise(const Conf& conf, int n) {
  std::unique_ptr<Proj[]> scratch = allocProjs(n);
  // Called for the drawing it leaves behind; the projections in scratch are dropped. It takes no
  // side, so n must agree with the global picSize. Nothing may redraw the picture before the loops
  // below have copied it.
  makeProjs(&conf, scratch.get());
  VoxelArray v;
  v.n = n;
  const std::size_t side = static_cast<std::size_t>(n);
  v.voxels.assign(side * side * side, 0);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        v.voxels[(static_cast<std::size_t>(x) * side + y) * side + z] =
            static_cast<std::uint8_t>(pictureVoxel(x, y, z));
  return v;
}

std::vector<Proj> projectVolume(const VoxelArray& v, ProjectionMode mode) {
  const std::size_t n = static_cast<std::size_t>(v.n), block = n * n;
  std::vector<Proj> p(3 * block, 0);
  for (std::size_t x = 0; x < n; ++x)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t z = 0; z < n; ++z) {
        if (!v.voxels[(x * n + y) * n + z]) continue;
        // Each set voxel adds one to its cell in each view. For n = 13, voxel (2, 3, 4) counts at
        // 29, and with three axes also at 169 + 30 = 199 and 338 + 43 = 381.
        ++p[x * n + y];
        if (mode == ProjectionMode::kThreeAxis) {
          ++p[block + x * n + z];
          ++p[2 * block + y * n + z];
        }
      }
  // The copy has to wait until block 0 is fully counted.
  if (mode == ProjectionMode::kZOnly)
    for (std::size_t i = 0; i < block; ++i) p[block + i] = p[2 * block + i] = p[i];
  return p;
}
