/*
 * Turns counts, volumes and 2D rasters into colour images of one pixel per cell, and casts rays
 * through a volume for a shaded view. The count and difference rasters divide by a top value that
 * the caller gets first from countTop or differenceTop, then look the quotient up in a colour map.
 * For the view, viewCamera builds the directions and scale that both project and shadedView use,
 * so that axes placed with project fall on the voxels the rays hit. Truth and result must have
 * equal sizes throughout, since loops take their bounds from one and index both.
 */
#include "judge/picture_rasters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Gives a at f = 0 and b at f = 1, each channel rounded to the nearest: 68 and 71 at f = 0.5 give
// 70. The channels are promoted to int, so q - p may be negative.
Rgb mix(Rgb a, Rgb b, double f) {
  auto m = [f](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + (q - p) * f));
  };
  return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Evenly spaced stops over [0, 1], interpolated linearly.
template <std::size_t N>
Rgb interpolate(const Rgb (&stops)[N], double t) {
  // With 9 stops, t = 0.3 becomes 2.4: stop 2 mixed with 0.4 of stop 3. At t = 1 the index is held
  // at N - 2, so the last pair is used with fraction 1 instead of reading past the end; this needs
  // at least two stops.
  t = std::clamp(t, 0.0, 1.0) * (N - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(t), N - 2);
  return mix(stops[i], stops[i + 1], t - static_cast<double>(i));
}

}  // namespace

Rgb agreementColour(bool truth, bool result) {
  if (truth && result) return kBothColour;
  if (truth) return kOnlyTruthColour;
  if (result) return kOnlyResultColour;
  return kNeitherColour;
}

// The nine stops lie 1/8 apart, from dark violet at 0 to yellow at 1; t = 0.5 falls exactly on
// {33, 144, 141}.
Rgb countColour(double t) {
  static constexpr Rgb viridis[] = {{68, 1, 84},    {71, 44, 122},  {59, 81, 139},
                                    {44, 113, 142}, {33, 144, 141}, {39, 173, 129},
                                    {92, 200, 99},  {170, 220, 50}, {253, 231, 37}};
  return interpolate(viridis, t);
}

Rgb differenceColour(double t) {
  // From the truth's side (orange) through the neutral grey to the result's
  // (blue); each half is its own interpolation so that 0 is the neutral
  // colour exactly.
  static constexpr Rgb truthSide[] = {
      kNeutralColour, {253, 200, 130}, {230, 130, 20}, {140, 70, 0}};
  static constexpr Rgb resultSide[] = {
      kNeutralColour, {170, 210, 240}, {60, 140, 210}, {10, 60, 130}};
  t = std::clamp(t, -1.0, 1.0);
  // For t = -0.5 the truth's side is read at 0.5, halfway between its second and third stops,
  // which gives {242, 165, 75}.
  return t < 0 ? interpolate(truthSide, -t) : interpolate(resultSide, t);
}

long long countTop(const std::vector<Proj>& truth, const std::vector<Proj>& result) {
  // Starting at 1 keeps the later division by top defined when all counts are zero.
  long long top = 1;
  for (std::size_t i = 0; i < truth.size(); ++i)
    top = std::max<long long>({top, truth[i], result[i]});
  return top;
}

long long differenceTop(const std::vector<Proj>& truth, const std::vector<Proj>& result) {
  // At least 1 for the same reason as in countTop: equal inputs then give 0 / 1, the neutral
  // colour.
  long long top = 1;
  for (std::size_t i = 0; i < truth.size(); ++i)
    top = std::max(top, std::llabs(static_cast<long long>(result[i]) - truth[i]));
  return top;
}

// Counts are stored with w running fastest. Row 0 of the image is its top, so w is flipped to grow
// upward: with n = 4, w = 0 goes to row 3.
Image countRaster(const std::vector<Proj>& counts, int n, long long top) {
  Image image(n, n);
  for (int u = 0; u < n; ++u)
    for (int w = 0; w < n; ++w)
      image.at(u, n - 1 - w) =
          countColour(static_cast<double>(counts[static_cast<std::size_t>(u) * n + w]) / top);
  return image;
}

Image differenceRaster(const std::vector<Proj>& truth, const std::vector<Proj>& result, int n,
                       long long top) {
  Image image(n, n);
  for (int u = 0; u < n; ++u)
    for (int w = 0; w < n; ++w) {
      const std::size_t i = static_cast<std::size_t>(u) * n + w;
      const long long d = static_cast<long long>(result[i]) - truth[i];
      // With top from differenceTop the quotient stays in [-1, 1]: a difference of -3 with top 12
      // gives -0.25, on the truth's side.
      image.at(u, n - 1 - w) = differenceColour(static_cast<double>(d) / top);
    }
  return image;
}

Image sliceRaster(const VoxelVolume& truth, const VoxelVolume& result, int z) {
  const int n = truth.side();
  Image image(n, n);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      image.at(x, n - 1 - y) = agreementColour(truth.at(x, y, z) != 0, result.at(x, y, z) != 0);
  return image;
}

// Unlike the volume rasters this one doesn't flip: cell i becomes pixel i, so the input must
// already be in the image's order.
Image objectRaster(const std::vector<unsigned char>& raster, int size) {
  Image image(size, size);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = raster[i] ? kBothColour : kNeitherColour;
  return image;
}

Image agreementRaster(const std::vector<unsigned char>& truth,
                      const std::vector<unsigned char>& result, int size) {
  Image image(size, size);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = agreementColour(truth[i] != 0, result[i] != 0);
  return image;
}

// ---------------------------------------------------------------------------
// The shaded view.

namespace {

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalise(double* v) {
  const double l = std::sqrt(dot(v, v));
  // A zero vector is left as it is, which voxelNormal relies on inside a solid block.
  if (l > 0)
    for (int k = 0; k < 3; ++k) v[k] /= l;
}

// The surface normal of set voxel (x, y, z): the sum of the offsets to the
// clear voxels (outside the cube counts as clear) within a box of two voxels
// to each side, normalised; zero inside a solid block.
void voxelNormal(const VoxelVolume& v, int x, int y, int z, double* normal) {
  // On the flat top of a large block the two layers above are clear, 25 voxels each, so the sum is
  // (0, 0, 75) and the normal (0, 0, 1). The wide box smooths the steps between voxels.
  const int n = v.side();
  normal[0] = normal[1] = normal[2] = 0;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy)
      for (int dz = -2; dz <= 2; ++dz) {
        const int a = x + dx, b = y + dy, c = z + dz;
        const bool inside = a >= 0 && a < n && b >= 0 && b < n && c >= 0 && c < n;
        if (inside && v.at(a, b, c)) continue;
        normal[0] += dx;
        normal[1] += dy;
        normal[2] += dz;
      }
  normalise(normal);
}

// Brightness must lie in [0, 1], since a larger factor could carry a channel past 255.
Rgb shade(Rgb c, double brightness) {
  auto s = [brightness](std::uint8_t k) {
    return static_cast<std::uint8_t>(std::lround(k * brightness));
  };
  return Rgb{s(c.r), s(c.g), s(c.b)};
}

// Where the ray p + t d (d the unit direction) enters and leaves [0, n]^3:
// false when it misses.
bool cubeSpan(const double* p, const double* d, int n, double& t0, double& t1) {
  // The span starts unbounded and each axis cuts it down to the part between its two faces.
  t0 = -1e300;
  t1 = 1e300;
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to these faces is either between them all along or never, and dividing by
    // zero is avoided.
    if (d[k] == 0) {
      if (p[k] < 0 || p[k] > n) return false;
      continue;
    }
    double a = (0 - p[k]) / d[k], b = (n - p[k]) / d[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  // The strict comparison counts a ray that only touches an edge or corner as a miss.
  return t0 < t1;
}

}  // namespace

// A parallel projection: depth along eye plays no part, and the cube's centre lands in the middle
// of the picture. The row is subtracted because rows grow downward.
void ViewCamera::project(double x, double y, double z, double& column, double& row) const {
  const double c = n / 2.0;
  const double p[3] = {x - c, y - c, z - c};
  column = pixels / 2.0 + dot(p, right) * scale;
  row = pixels / 2.0 - dot(p, up) * scale;
}

ViewCamera viewCamera(int n, int pixels) {
  ViewCamera cam;
  cam.n = n;
  cam.pixels = pixels;
  // The eye is a unit vector from the centre towards the camera, about (0.52, -0.74, 0.42): above
  // the corner at x = n, y = 0.
  const double az = 35 * M_PI / 180, el = 25 * M_PI / 180;
  cam.eye[0] = std::cos(el) * std::sin(az);
  cam.eye[1] = -std::cos(el) * std::cos(az);
  cam.eye[2] = std::sin(el);
  // right = z x eye, up = eye x right: z points up on the picture.
  cam.right[0] = -cam.eye[1];
  cam.right[1] = cam.eye[0];
  cam.right[2] = 0;
  // Its length was cos(el), so it must be scaled to 1 before up is formed; up then comes out as a
  // unit vector by itself.
  normalise(cam.right);
  cam.up[0] = cam.eye[1] * cam.right[2] - cam.eye[2] * cam.right[1];
  cam.up[1] = cam.eye[2] * cam.right[0] - cam.eye[0] * cam.right[2];
  cam.up[2] = cam.eye[0] * cam.right[1] - cam.eye[1] * cam.right[0];
  // The cube's diagonal, n sqrt 3, bounds its picture in every direction.
  cam.scale = pixels / (n * std::sqrt(3.0) * 1.02);
  return cam;
}

Image shadedView(const VoxelVolume& shown, const VoxelVolume& other, bool shownIsTruth,
                 const ViewCamera& cam) {
  const int n = shown.side();
  // Rays that miss the cube skip their pixel, which keeps this page colour.
  Image image(cam.pixels, cam.pixels, kPageColour);
  double light[3];
  // The light comes from the camera's side, raised and shifted to the left, hence the minus before
  // right.
  for (int k = 0; k < 3; ++k) light[k] = 0.6 * cam.eye[k] + 0.6 * cam.up[k] - 0.5 * cam.right[k];
  normalise(light);
  const double d[3] = {-cam.eye[0], -cam.eye[1], -cam.eye[2]};
  const double c = n / 2.0;
  for (int row = 0; row < cam.pixels; ++row)
    for (int col = 0; col < cam.pixels; ++col) {
      // The inverse of project, taken at the pixel's centre.
      const double sx = (col + 0.5 - cam.pixels / 2.0) / cam.scale;
      const double sy = (cam.pixels / 2.0 - row - 0.5) / cam.scale;
      // Starting 2n towards the camera puts the point outside the cube, whose corners are at most
      // 0.87n from its centre, so t0 is positive.
      double p[3];
      for (int k = 0; k < 3; ++k)
        p[k] = c + sx * cam.right[k] + sy * cam.up[k] + 2.0 * n * cam.eye[k];
      double t0 = 0, t1 = 0;
      if (!cubeSpan(p, d, n, t0, t1)) continue;
      // The voxel walk (one voxel boundary at a time) from the entry point.
      int v[3], step[3];
      // next holds the t at which the ray meets the next boundary on each axis, delta the t
      // between two boundaries.
      double next[3], delta[3];
      for (int k = 0; k < 3; ++k) {
        const double e = p[k] + t0 * d[k];
        // The entry point lies on a face: e = n would floor to n, one past the last voxel, and
        // rounding could also give -1.
        v[k] = std::clamp(static_cast<int>(std::floor(e)), 0, n - 1);
        step[k] = d[k] > 0 ? 1 : -1;
        delta[k] = d[k] != 0 ? std::abs(1.0 / d[k]) : 1e300;
        // Going down, the boundary ahead is the voxel's lower one. With d = -0.5, e = 10 and n =
        // 10, v is 9 and the boundary is reached at t0 + 2.
        const double boundary = d[k] > 0 ? v[k] + 1 : v[k];
        next[k] = d[k] != 0 ? t0 + (boundary - e) / d[k] : 1e300;
      }
      Rgb colour = kFloorColour;
      while (true) {
        if (shown.at(v[0], v[1], v[2])) {
          const bool inOther = other.at(v[0], v[1], v[2]) != 0;
          const Rgb base =
              shownIsTruth ? agreementColour(true, inOther) : agreementColour(inOther, true);
          double normal[3];
          voxelNormal(shown, v[0], v[1], v[2], normal);
          // Faces turned from the light, and voxels with a zero normal, keep 0.45 of their colour;
          // one facing it squarely gets all of it.
          colour = shade(base, 0.45 + 0.55 * std::max(0.0, dot(normal, light)));
          break;
        }
        // Steps along the axis whose boundary comes first; a tie goes to the higher axis.
        const int k = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        v[k] += step[k];
        if (v[k] < 0 || v[k] >= n) {
          // Each ray descends, so leaving along z means through the floor and leaving along x or y
          // through a back wall.
          colour = k == 2 ? kFloorColour : kBackWallColour;
          break;
        }
        next[k] += delta[k];
      }
      image.at(col, row) = colour;
    }
  return image;
}
