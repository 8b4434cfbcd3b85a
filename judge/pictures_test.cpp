// The pages: each written as PNG and read back by a reader outside this
// project (netpbm's pngtopnm), pixel for pixel; and on cases with a known
// content, facts a person reads off them: the diverging map is neutral
// where truth and result agree and its bar shows the colours the panel
// uses, a legend's colour is the colour drawn for what it names, every
// slice has its label, the 2D pictures are wide enough.

#include "judge/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "judge/picture_figures.h"
#include "test_support/temp_folder.h"

#ifndef PNGTOPNM_EXE
#error "the build gives the path of pngtopnm (empty when it is missing)"
#endif

namespace {

namespace fs = std::filesystem;

// Parses a raw PPM ("P6", width, height, 255, pixels).
Image parsePpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, top = 0;
  in >> magic >> w >> h >> top;
  in.get();  // the single white space before the pixels
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(top, 255);
  Image image(w, h);
  std::string raw(static_cast<std::size_t>(w) * h * 3, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(raw.size()));
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] =
        Rgb{static_cast<std::uint8_t>(raw[3 * i]), static_cast<std::uint8_t>(raw[3 * i + 1]),
            static_cast<std::uint8_t>(raw[3 * i + 2])};
  return image;
}

// The picture in `path` as pngtopnm reads it.
Image readBack(const std::string& path) {
  const std::string reader = PNGTOPNM_EXE;
  if (reader.empty()) {
    ADD_FAILURE() << "pngtopnm not found at configure time: install netpbm";
    return Image();
  }
  std::FILE* pipe = ::popen((reader + " '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << reader;
    return Image();
  }
  std::string bytes;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    bytes.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << reader << " refused " << path;
  return parsePpm(bytes);
}

class Pictures : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir / name).string(); }
  test_support::TempFolder folder{"judge-pictures"};
  fs::path dir = folder.path();
};

const FigureTitle kTitle{"c_x.png", "case/truth.txt", "run/result.txt"};

std::string show(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Some pixel of the rectangle is dark: text or a tick was drawn there.
bool hasInk(const Image& page, int x0, int y0, int x1, int y1) {
  for (int y = std::max(y0, 0); y < std::min(y1, page.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, page.width); ++x) {
      const Rgb c = page.at(x, y);
      if (c.r < 100 && c.g < 100 && c.b < 100) return true;
    }
  return false;
}

const Swatch& swatch(const Figure& f, const std::string& label) {
  for (const Swatch& s : f.legend)
    if (s.label == label) return s;
  ADD_FAILURE() << "no legend entry '" << label << "'";
  return f.legend.at(0);
}

// Every part lies on the page, none over another, and the title is there.
void expectLaidOut(const Figure& f, const char* name) {
  ASSERT_FALSE(f.panels.empty()) << name;
  for (std::size_t i = 0; i < f.panels.size(); ++i) {
    const PlotArea& a = f.panels[i];
    EXPECT_TRUE(a.x > 0 && a.y > 0 && a.x + a.width() < f.page.width &&
                a.y + a.height() < f.page.height)
        << name << " panel " << i;
    for (std::size_t j = 0; j < i; ++j) {
      const PlotArea& b = f.panels[j];
      const bool apart = a.x >= b.x + b.width() || b.x >= a.x + a.width() ||
                         a.y >= b.y + b.height() || b.y >= a.y + a.height();
      EXPECT_TRUE(apart) << name << " panels " << j << " and " << i;
    }
  }
  EXPECT_TRUE(hasInk(f.page, 0, 0, f.page.width, 50)) << name << ": the title";
}

// Two spheres in the truth, one of them in the result: where they agree the
// counts agree (and are not 0), where the other sphere stands the truth
// counts more.
struct Case3 {
  VoxelVolume truth = drawVolume(confOf({{4, 4, 4, 3}, {13, 13, 12, 4}}), 20);
  VoxelVolume result = drawVolume(confOf({{13, 13, 12, 4}, {16, 3, 16, 2}}), 20);
};

TEST_F(Pictures, ProjectionsDifferenceIsNeutralWhereTheyAgreeAndTheBarsMatchThePanels) {
  const Case3 c;
  for (const Axis axis : {Axis::z, Axis::y, Axis::x}) {
    const Figure f = drawProjections(c.truth, c.result, axis, kTitle);
    const char* name = axis == Axis::z ? "z" : axis == Axis::y ? "y" : "x";
    expectLaidOut(f, name);
    ASSERT_EQ(f.panels.size(), 3u);
    ASSERT_EQ(f.bars.size(), 2u);
    const PlotArea &truthPanel = f.panels[0], &resultPanel = f.panels[1], &diff = f.panels[2];
    EXPECT_EQ(truthPanel.columns, 20);
    EXPECT_GE(truthPanel.width(), 300 - 19) << "magnified to about 300 pixels";
    const std::vector<Proj> t = axisCounts(c.truth, axis), r = axisCounts(c.result, axis);
    const long long top = countTop(t, r), diffTop = differenceTop(t, r);
    const ColourBar &counts = f.bars[0], &difference = f.bars[1];
    EXPECT_EQ(counts.lo, 0);
    EXPECT_EQ(counts.hi, top);
    EXPECT_EQ(difference.lo, -diffTop) << "centred on 0";
    EXPECT_EQ(difference.hi, diffTop);
    auto barColour = [&](const ColourBar& b, long long v) {
      EXPECT_EQ(b.valueAt(b.rowOf(v)), v) << "the bands are at least a row high here";
      return f.page.at(b.x + b.width / 2, b.rowOf(v));
    };
    EXPECT_EQ(barColour(difference, 0), kNeutralColour) << name;
    int agreeing = 0, truthMore = 0;
    for (int u = 0; u < 20; ++u)
      for (int w = 0; w < 20; ++w) {
        const std::size_t i = static_cast<std::size_t>(u) * 20 + w;
        const long long d = static_cast<long long>(r[i]) - t[i];
        const Rgb cell = f.page.at(diff.centreX(u), diff.centreY(w));
        if (d == 0) {
          EXPECT_EQ(cell, kNeutralColour) << name << " cell " << u << "," << w;
          agreeing += t[i] > 0;
        }
        // The bar shows, at the height of the cell's value, its colour.
        EXPECT_EQ(cell, barColour(difference, d)) << name << " " << u << "," << w;
        EXPECT_EQ(f.page.at(truthPanel.centreX(u), truthPanel.centreY(w)), barColour(counts, t[i]))
            << name << " " << u << "," << w;
        EXPECT_EQ(f.page.at(resultPanel.centreX(u), resultPanel.centreY(w)),
                  barColour(counts, r[i]))
            << name << " " << u << "," << w;
        if (d == -diffTop) {
          ++truthMore;
          EXPECT_GT(cell.r, cell.b) << "orange where the truth counts more";
        }
      }
    EXPECT_GT(agreeing, 0) << name << ": rays through the shared sphere agree";
    EXPECT_GT(truthMore, 0) << name;
  }
}

TEST_F(Pictures, SliceSheetLabelsEverySliceAndItsLegendIsItsColours) {
  const Case3 c;
  const Figure f = drawSliceSheet(c.truth, c.result, kTitle);
  expectLaidOut(f, "slices");
  ASSERT_EQ(f.panels.size(), 20u);
  for (int z = 0; z < 20; ++z) {
    EXPECT_EQ(f.labels[z], z);
    const PlotArea& a = f.panels[z];
    EXPECT_TRUE(hasInk(f.page, a.x, a.y - 18, a.x + a.width(), a.y - 2)) << "label of z " << z;
  }
  // Voxel (4, 4, 4) is in the truth only, (13, 13, 12) in both, (16, 3, 16)
  // in the result only, (0, 19, 0) in neither.
  auto at = [&](int x, int y, int z) {
    const PlotArea& a = f.panels[z];
    return f.page.at(a.centreX(x), a.centreY(y));
  };
  const struct {
    const char* label;
    Rgb seen;
  } entries[] = {{"truth only", at(4, 4, 4)},
                 {"both", at(13, 13, 12)},
                 {"result only", at(16, 3, 16)},
                 {"neither", at(0, 19, 0)}};
  for (const auto& e : entries) {
    const Swatch& s = swatch(f, e.label);
    EXPECT_EQ(f.page.at(s.x, s.y), e.seen) << e.label << ": legend " << show(f.page.at(s.x, s.y));
    EXPECT_TRUE(hasInk(f.page, s.x + 12, s.y - 8, s.x + 60, s.y + 8)) << e.label << ": its text";
  }
  EXPECT_EQ(at(4, 4, 4), kOnlyTruthColour);

  // A large cube shows one slice in k, at most 64, each labelled.
  const VoxelVolume big(130);
  const Figure sparse = drawSliceSheet(big, big, kTitle);
  ASSERT_EQ(sparse.labels.size(), 44u);
  for (std::size_t i = 0; i < sparse.labels.size(); ++i) EXPECT_EQ(sparse.labels[i], 3 * int(i));
}

TEST_F(Pictures, ViewShowsEachSphereWhereItStandsInItsColour) {
  const Case3 c;
  const Figure f = drawView(c.truth, c.result, kTitle);
  expectLaidOut(f, "view");
  ASSERT_EQ(f.panels.size(), 2u);
  const ViewCamera cam = viewCamera(20, f.panels[0].width());
  auto seen = [&](int panel, double x, double y, double z) {
    double col = 0, row = 0;
    cam.project(x, y, z, col, row);
    return f.page.at(f.panels[panel].x + static_cast<int>(col),
                     f.panels[panel].y + static_cast<int>(row));
  };
  // The sphere at (4, 4, 4) is the truth's only: in the truth panel the
  // point of it nearest the camera is orange, shaded; the result panel shows
  // what lies behind it.
  const double near[3] = {4 + 3 * cam.eye[0], 4 + 3 * cam.eye[1], 4 + 3 * cam.eye[2]};
  const Rgb truthOnly = seen(0, near[0], near[1], near[2]);
  EXPECT_GT(truthOnly.r, truthOnly.g);
  EXPECT_EQ(truthOnly.b, 0) << show(truthOnly);
  const Rgb behind = seen(1, near[0], near[1], near[2]);
  EXPECT_FALSE(behind.r > behind.g && behind.b == 0) << show(behind);
  // The shared sphere is grey in both.
  for (int panel : {0, 1}) {
    const Rgb both = seen(panel, 13, 13, 12 + 4);
    EXPECT_TRUE(both.r == both.g && both.g == both.b && both.r > 0) << panel << " " << show(both);
  }
  // The result's own sphere is blue in the result panel.
  const Rgb resultOnly = seen(1, 16 + 2 * cam.eye[0], 3 + 2 * cam.eye[1], 16 + 2 * cam.eye[2]);
  EXPECT_GT(resultOnly.b, resultOnly.r) << show(resultOnly);
  for (const char* label : {"both", "truth only", "result only"}) {
    const Swatch& s = swatch(f, label);
    EXPECT_EQ(f.page.at(s.x, s.y), s.colour) << label;
  }
  EXPECT_EQ(swatch(f, "truth only").colour, kOnlyTruthColour);
}

TEST_F(Pictures, TwoDPicturesAreAtLeast400PixelsWideWithTheirLegend) {
  for (const int size : {30, 64, 100, 401}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    // The truth: the left half; the result: the top half.
    std::vector<unsigned char> truth(static_cast<std::size_t>(size) * size, 0), result = truth;
    for (int row = 0; row < size; ++row)
      for (int col = 0; col < size; ++col) {
        truth[static_cast<std::size_t>(row) * size + col] = col < size / 2;
        result[static_cast<std::size_t>(row) * size + col] = row < size / 2;
      }
    const Figure overlay = drawOverlay2d(truth, result, size, kTitle);
    expectLaidOut(overlay, "overlay");
    const PlotArea& a = overlay.panels.at(0);
    EXPECT_GE(a.width(), 400) << size;
    EXPECT_EQ(a.columns, size);
    // Cell (u, w): w upward, so the top rows are the largest w.
    const int left = 0, right = size - 1, bottom = 0, topRow = size - 1;
    const struct {
      const char* label;
      int u, w;
    } cells[] = {{"both", left, topRow},
                 {"truth only", left, bottom},
                 {"result only", right, topRow},
                 {"neither", right, bottom}};
    for (const auto& e : cells) {
      const Swatch& s = swatch(overlay, e.label);
      EXPECT_EQ(overlay.page.at(a.centreX(e.u), a.centreY(e.w)), overlay.page.at(s.x, s.y))
          << size << " " << e.label;
    }
    EXPECT_EQ(swatch(overlay, "truth only").colour, kOnlyTruthColour);

    const Figure object = drawObject2d(truth, size, true, kTitle);
    expectLaidOut(object, "truth");
    const PlotArea& o = object.panels.at(0);
    EXPECT_GE(o.width(), 400) << size;
    const Swatch& on = swatch(object, "wall ring or inclusion");
    const Swatch& off = swatch(object, "background");
    EXPECT_EQ(object.page.at(o.centreX(left), o.centreY(bottom)), object.page.at(on.x, on.y));
    EXPECT_EQ(object.page.at(o.centreX(right), o.centreY(bottom)), object.page.at(off.x, off.y));
    EXPECT_NE(on.colour, off.colour);
  }
}

// The files: their names, and what a reader outside this project sees in
// them, pixel for pixel the pages drawn.
TEST_F(Pictures, WritesEveryPictureOfACaseAsPng) {
  ASSERT_TRUE(picturesSupported());
  const Case3 c;
  const PictureCase names{"case/truth.txt", "run/result.txt"};
  ASSERT_EQ(writePictures3d(path("c3"), names, c.truth, c.result).message, "");
  const int size = 30;
  std::vector<unsigned char> a(size * size, 1), b(size * size, 0);
  b[0] = 1;
  ASSERT_EQ(writePictures2d(path("c2"), names, a, b, size).message, "");

  auto title = [&](const char* file) {
    return FigureTitle{file, names.truthFile, names.resultFile};
  };
  const struct {
    const char* file;
    Figure drawn;
  } expected[] = {
      {"c3_proj_z.png", drawProjections(c.truth, c.result, Axis::z, title("c3_proj_z.png"))},
      {"c3_proj_y.png", drawProjections(c.truth, c.result, Axis::y, title("c3_proj_y.png"))},
      {"c3_proj_x.png", drawProjections(c.truth, c.result, Axis::x, title("c3_proj_x.png"))},
      {"c3_slices.png", drawSliceSheet(c.truth, c.result, title("c3_slices.png"))},
      {"c3_view.png", drawView(c.truth, c.result, title("c3_view.png"))},
      {"c2_truth.png", drawObject2d(a, size, true, title("c2_truth.png"))},
      {"c2_result.png", drawObject2d(b, size, false, title("c2_result.png"))},
      {"c2_overlay.png", drawOverlay2d(a, b, size, title("c2_overlay.png"))},
  };
  std::set<std::string> files, names_expected;
  for (const auto& entry : fs::directory_iterator(dir)) files.insert(entry.path().filename());
  for (const auto& e : expected) {
    names_expected.insert(e.file);
    const Image back = readBack(path(e.file));
    EXPECT_EQ(back.width, e.drawn.page.width) << e.file;
    EXPECT_EQ(back.height, e.drawn.page.height) << e.file;
    EXPECT_TRUE(back.pixels == e.drawn.page.pixels) << e.file;
  }
  EXPECT_EQ(files, names_expected);

  const PictureOutcome bad = writePictures3d(path("nowhere/c"), names, c.truth, c.result);
  EXPECT_TRUE(bad.failed);
  EXPECT_EQ(bad.message, "truthscore: cannot write '" + path("nowhere/c_proj_z.png") +
                             "': No such file or directory");
}

}  // namespace
