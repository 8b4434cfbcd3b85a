// What the pictures show, before any page is drawn: the colour maps, the
// rasters of counts, differences and slices, and the shaded view.

#include "judge/picture_rasters.h"

#include <gtest/gtest.h>

#include <random>

namespace {

double lightness(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

TEST(ColourMaps, DifferenceMapIsNeutralAtZeroAndDarkensToEachSide) {
  EXPECT_EQ(differenceColour(0.0), kNeutralColour);
  EXPECT_EQ(differenceColour(-7.0), differenceColour(-1.0)) << "clamped";
  EXPECT_EQ(differenceColour(7.0), differenceColour(1.0)) << "clamped";
  for (int i = 1; i <= 20; ++i) {
    const double t = i / 20.0, before = (i - 1) / 20.0;
    const Rgb truthSide = differenceColour(-t), resultSide = differenceColour(t);
    EXPECT_GT(truthSide.r, truthSide.b) << "orange where the truth counts more, t " << -t;
    EXPECT_GT(resultSide.b, resultSide.r) << "blue where the result counts more, t " << t;
    EXPECT_LT(lightness(truthSide), lightness(differenceColour(-before))) << t;
    EXPECT_LT(lightness(resultSide), lightness(differenceColour(before))) << t;
  }
}

TEST(ColourMaps, CountMapRisesInLightness) {
  EXPECT_EQ(countColour(0.0), (Rgb{68, 1, 84}));
  EXPECT_EQ(countColour(1.0), (Rgb{253, 231, 37}));
  EXPECT_EQ(countColour(2.0), countColour(1.0)) << "clamped";
  for (int i = 1; i <= 40; ++i)
    EXPECT_GT(lightness(countColour(i / 40.0)), lightness(countColour((i - 1) / 40.0))) << i;
}

// A sphere of radius 2 at (4, 4, 4) in a cube of 10 counts 4 voxels along z
// in column (4, 4) (z = 2 ... 5), 1 in column (2, 4). Rasters put w upward:
// cell (u, w) is pixel (u, 9 - w).
TEST(PictureRasters, CountsAndDifferencesInPlace) {
  const VoxelVolume truth = drawVolume(confOf({{4, 4, 4, 2}}), 10), empty(10);
  const std::vector<Proj> t = axisCounts(truth, Axis::z), r = axisCounts(empty, Axis::z);
  ASSERT_EQ(countTop(t, r), 4);
  ASSERT_EQ(differenceTop(t, r), 4);
  EXPECT_EQ(countTop(r, r), 1) << "at least 1";
  const Image counts = countRaster(t, 10, 4);
  EXPECT_EQ(counts.at(4, 5), countColour(1.0));
  EXPECT_EQ(counts.at(2, 5), countColour(0.25));
  EXPECT_EQ(counts.at(9, 0), countColour(0.0));
  const Image diff = differenceRaster(t, r, 10, 4);
  EXPECT_EQ(diff.at(4, 5), differenceColour(-1.0));
  EXPECT_EQ(diff.at(2, 5), differenceColour(-0.25));
  EXPECT_EQ(diff.at(9, 0), kNeutralColour);
  EXPECT_EQ(differenceRaster(r, t, 10, 4).at(4, 5), differenceColour(1.0));
  // Along x the cells are (y, z): column (4, 2) holds only voxel x = 4 (at
  // z = 2 the squared distance is already 4).
  const std::vector<Proj> alongX = axisCounts(truth, Axis::x);
  EXPECT_EQ(alongX[4 * 10 + 2], 1);
  EXPECT_EQ(countRaster(alongX, 10, 4).at(4, 9 - 2), countColour(0.25));
}

TEST(PictureRasters, AgreementOfSlicesAndOf2dRasters) {
  // Voxel (4, 4, 4) is only in the truth, (4, 4, 0) in both (the sphere of
  // radius 1 at (4, 4, 1) reaches z = 0), (5, 4, 2) only in the result.
  const VoxelVolume t = drawVolume(confOf({{4, 4, 4, 2}, {4, 4, 1, 1}}), 10);
  const VoxelVolume r = drawVolume(confOf({{4, 4, 1, 1}, {6, 4, 2, 1}}), 10);
  ASSERT_TRUE(t.at(4, 4, 4) && !r.at(4, 4, 4) && t.at(4, 4, 0) && r.at(4, 4, 0));
  ASSERT_TRUE(!t.at(6, 4, 2) && r.at(6, 4, 2));
  EXPECT_EQ(sliceRaster(t, r, 4).at(4, 5), kOnlyTruthColour);
  EXPECT_EQ(sliceRaster(t, r, 0).at(4, 5), kBothColour);
  EXPECT_EQ(sliceRaster(t, r, 2).at(6, 5), kOnlyResultColour);
  EXPECT_EQ(sliceRaster(t, r, 9).at(0, 9), kNeitherColour);

  // 2D rasters are stored top row first, as the picture is.
  const std::vector<unsigned char> truth = {1, 1, 0, 0}, result = {1, 0, 1, 0};
  const Image overlay = agreementRaster(truth, result, 2);
  EXPECT_EQ(overlay.at(0, 0), kBothColour);
  EXPECT_EQ(overlay.at(1, 0), kOnlyTruthColour);
  EXPECT_EQ(overlay.at(0, 1), kOnlyResultColour);
  EXPECT_EQ(overlay.at(1, 1), kNeitherColour);
  const Image object = objectRaster(result, 2);
  EXPECT_EQ(object.at(0, 1), kBothColour);
  EXPECT_EQ(object.at(1, 0), kNeitherColour);
}

TEST(ShadedView, TheWholeCubeIsInThePicture) {
  for (const int n : {1, 10, 63, 64, 200}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const ViewCamera cam = viewCamera(n, 300);
    for (int corner = 0; corner < 8; ++corner) {
      double col = 0, row = 0;
      cam.project(corner & 1 ? n : 0, corner & 2 ? n : 0, corner & 4 ? n : 0, col, row);
      EXPECT_GE(col, 0) << n << " corner " << corner;
      EXPECT_LE(col, 300) << n << " corner " << corner;
      EXPECT_GE(row, 0) << n << " corner " << corner;
      EXPECT_LE(row, 300) << n << " corner " << corner;
    }
    // z is up: the top of the cube lies higher on the picture (a smaller row).
    double c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    cam.project(0, 0, 0, c0, r0);
    cam.project(0, 0, n, c1, r1);
    EXPECT_LT(r1, r0) << n;
  }
}

bool isBackground(Rgb c) { return c == kFloorColour || c == kBackWallColour || c == kPageColour; }

// A single voxel anywhere is seen at the picture position of its centre:
// the voxel walk skips none, and nothing else is drawn.
TEST(ShadedView, EverySingleVoxelIsSeenWhereItLies) {
  const int n = 17;
  const ViewCamera cam = viewCamera(n, 240);
  const VoxelVolume empty(n);
  std::mt19937 rng(26);
  for (int i = 0; i < 60; ++i) {
    const int x = static_cast<int>(rng() % n), y = static_cast<int>(rng() % n),
              z = static_cast<int>(rng() % n);
    VoxelVolume one(n);
    one.set(x, y, z);
    const Image view = shadedView(one, empty, true, cam);
    double col = 0, row = 0;
    cam.project(x + 0.5, y + 0.5, z + 0.5, col, row);
    const Rgb seen = view.at(static_cast<int>(col), static_cast<int>(row));
    EXPECT_FALSE(isBackground(seen)) << "seed 26, voxel " << x << " " << y << " " << z;
    int drawn = 0;
    for (const Rgb& p : view.pixels) drawn += !isBackground(p);
    EXPECT_LT(drawn, 4 * cam.scale * cam.scale)
        << "one voxel's picture at most, voxel " << x << " " << y << " " << z;
  }
}

// A sphere only in the truth shows orange, lit: brighter towards the light,
// darker away from it; the same sphere in both shows grey; the empty view is
// the cube's walls and floor.
TEST(ShadedView, SpheresAreShadedInTheirColourOfAgreement) {
  const int n = 30;
  const ViewCamera cam = viewCamera(n, 300);
  const VoxelVolume sphere = drawVolume(confOf({{15, 15, 15, 8}}), n), empty(n);
  double col = 0, row = 0;
  cam.project(15, 15, 15, col, row);
  const int cx = static_cast<int>(col), cy = static_cast<int>(row);

  const Image alone = shadedView(sphere, empty, true, cam);
  double lo = 1, hi = 0;
  for (const Rgb& p : alone.pixels) {
    if (isBackground(p)) continue;
    // Every sphere pixel is the truth-only colour times one brightness.
    const double b = p.r / 230.0;
    EXPECT_NEAR(p.g, 159 * b, 1.0);
    EXPECT_EQ(p.b, 0);
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  EXPECT_GT(hi, 0.95) << "the part facing the light";
  EXPECT_LT(lo, 0.6) << "the part facing away";
  EXPECT_FALSE(isBackground(alone.at(cx, cy)));

  const Image shared = shadedView(sphere, sphere, false, cam);
  const Rgb c = shared.at(cx, cy);
  EXPECT_TRUE(c.r == c.g && c.g == c.b) << "both: grey, " << int(c.r) << " " << int(c.g);

  const Image none = shadedView(empty, sphere, false, cam);
  EXPECT_TRUE(isBackground(none.at(cx, cy)));
  EXPECT_EQ(none.at(0, 0), kPageColour);
}

}  // namespace
