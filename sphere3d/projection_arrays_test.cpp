#include "sphere3d/projection_arrays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arrays/array_files.h"
#include "arrays/tiff_file.h"
#include "sphere3d/voxelbreed.h"
#include "support/random.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ProjectionArrays : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const { return test_support::read_file(dir_ / name); }
  test_support::TempFolder folder_{"sphere3d-arrays"};
  fs::path dir_ = folder_.path();
};

// A random configuration for the current picSize, from its own sequence.
Conf randomConf(std::uint32_t seed) {
  stdgen::Sequence draws(seed);
  std::vector<Rudavi> spheres(1 + draws.rand() % 8);
  for (Rudavi& s : spheres) s = drawRandomSphere(draws);
  return confOf(spheres);
}

std::vector<ArrayOutput> formats() {
  std::vector<ArrayOutput> f{ArrayOutput::kNpy};
  if (tiff_stack::supported()) f.push_back(ArrayOutput::kTiff);
  return f;
}

// Text -> array -> text gives the same bytes, for both modes and both array
// formats, odd and even sides; the array file is read by its content
// whatever its name, and a value above N (noisy data) survives.
TEST_F(ProjectionArrays, TextToArrayToTextIsIdentical) {
  for (const int n : {10, 11, 24}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    picSize = n;
    ASSERT_EQ(init(1u), 1);
    for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
      for (const ArrayOutput format : formats()) {
        const std::uint32_t seed =
            static_cast<std::uint32_t>(n * 7 + (mode == ProjectionMode::kZOnly));
        const Conf conf = randomConf(seed);
        std::unique_ptr<Proj[]> p = allocProjs(n);
        makeProjs(&conf, p.get(), mode);
        p[0] += 3 * n;  // a noisy value, above N
        if (mode == ProjectionMode::kZOnly) p[n * n] = p[2 * n * n] = p[0];
        ASSERT_EQ(writeProjs(path("a.txt").c_str(), p.get(), mode), 1);
        ProjectionFile text = readProjectionFile(path("a.txt").c_str());
        ASSERT_EQ(text.status, ProjectionReadStatus::kRead);
        ASSERT_EQ(writeProjectionArray(path("a.data"), text.values.get(), n, text.mode, format), "")
            << "seed " << seed;
        ProjectionFile array = readProjectionFile(path("a.data").c_str());
        ASSERT_EQ(array.status, ProjectionReadStatus::kRead) << array.problem << " seed " << seed;
        EXPECT_EQ(array.mode, mode);
        EXPECT_EQ(array.size, n);
        picSize = array.size;
        ASSERT_EQ(writeProjs(path("b.txt").c_str(), array.values.get(), array.mode), 1);
        EXPECT_EQ(read("b.txt"), read("a.txt")) << "n " << n << " seed " << seed;
      }
    }
  }
}

// The plain count of a voxel volume along each axis is what makeProjs
// gives for the configuration it was drawn from, in both modes.
TEST(VolumeProjection, VoxelisedConfigurationProjectsAsMakeProjs) {
  for (const int n : {10, 17, 32}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    picSize = n;
    ASSERT_EQ(init(1u), 1);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const Conf conf = randomConf(seed * 131 + n);
      const VoxelArray v = voxelise(conf, n);
      for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
        std::vector<Proj> want(3 * n * n);
        makeProjs(&conf, want.data(), mode);
        EXPECT_EQ(projectVolume(v, mode), want) << "n " << n << " seed " << seed;
      }
    }
  }
}

// A volume written and read back is the same cube; TIFF stores it as a
// z-stack (pages z, rows y, columns x) and the reader turns it back.
TEST_F(ProjectionArrays, VolumesRoundTripInEveryFormat) {
  picSize = 13;
  ASSERT_EQ(init(1u), 1);
  const VoxelArray v = voxelise(confOf({{2, 3, 4, 6}, {10, 1, 12, 5}}), 13);
  for (const ArrayOutput format : formats()) {
    ASSERT_EQ(writeVolumeFile(path("v.data"), v, format), "");
    VoxelArray back;
    ASSERT_EQ(readVolumeFile(path("v.data"), back), "");
    EXPECT_EQ(back.n, 13);
    EXPECT_EQ(back.voxels, v.voxels);
  }
  if (tiff_stack::supported()) {
    npy::Array stack;
    ASSERT_EQ(readArrayFile(path("v.data"), stack), "");
    // Voxel (x, y, z) = (2, 3, 4) is set: page 4, row 3, column 2.
    EXPECT_EQ(stack.bytes[(4 * 13 + 3) * 13 + 2], 255);
  }
}

TEST(ProjectionArrayShapes, RefusesShapesAndValuesThatAreNoProjections) {
  struct Case {
    const char* what;
    npy::Array array;
    const char* reason;
  };
  npy::Array notWhole = npy::zeros('f', 8, {2, 2});
  npy::setReal(notWhole, 3, 0.5);
  npy::Array tooLarge = npy::zeros('i', 8, {3, 1, 1});
  npy::setWhole(tooLarge, 1, 1ll << 40);
  const Case cases[] = {
      {"four blocks", npy::zeros('i', 4, {4, 2, 2}), "is neither (3, N, N)"},
      {"not square", npy::zeros('i', 4, {3, 2, 3}), "is neither"},
      {"one dimension", npy::zeros('i', 4, {12}), "shape (12,) is neither"},
      {"empty", npy::zeros('i', 4, {0, 0}), "is neither"},
      {"bool", npy::zeros('b', 1, {2, 2}), "bool, not counts"},
      {"real that is not whole", notWhole, "element 3 (0.500000) is not a whole number"},
      {"beyond an int", tooLarge, "element 1"},
  };
  for (const Case& c : cases) {
    int n = -1;
    std::unique_ptr<Proj[]> values;
    ProjectionMode mode = ProjectionMode::kZOnly;
    bool noMemory = true;
    const std::string reason = projectionsFromArray(c.array, n, values, mode, noMemory);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(values, nullptr) << c.what;
    EXPECT_EQ(n, -1) << c.what;
    EXPECT_FALSE(noMemory) << c.what;
  }
  // Whole reals and any integer kind are counts.
  npy::Array reals = npy::zeros('f', 4, {1, 1});
  npy::setReal(reals, 0, 7.0);
  int n = 0;
  std::unique_ptr<Proj[]> values;
  ProjectionMode mode = ProjectionMode::kThreeAxis;
  bool noMemory = false;
  ASSERT_EQ(projectionsFromArray(reals, n, values, mode, noMemory), "");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(mode, ProjectionMode::kZOnly);
  EXPECT_EQ((std::vector<Proj>{values[0], values[1], values[2]}), (std::vector<Proj>{7, 7, 7}));
}

TEST_F(ProjectionArrays, WritersRefuseWhatTheFormatCannotHoldAndWriteNothing) {
  std::vector<Proj> p(3 * 4, 1);
  p[5] = 2;  // the second z block differs from the first
  EXPECT_NE(
      writeProjectionArray(path("z.npy"), p.data(), 2, ProjectionMode::kZOnly, ArrayOutput::kNpy)
          .find("the three z blocks differ at value 1"),
      std::string::npos);
  EXPECT_FALSE(fs::exists(path("z.npy")));
  if (tiff_stack::supported()) {
    std::vector<Proj> big(3 * 4, 1);
    big[7] = 70000;
    EXPECT_NE(writeProjectionArray(path("big.tif"), big.data(), 2, ProjectionMode::kThreeAxis,
                                   ArrayOutput::kTiff)
                  .find("value 7 (70000) does not fit a 16-bit TIFF page"),
              std::string::npos);
    big[7] = -1;
    EXPECT_NE(writeProjectionArray(path("big.tif"), big.data(), 2, ProjectionMode::kThreeAxis,
                                   ArrayOutput::kTiff),
              "");
    EXPECT_FALSE(fs::exists(path("big.tif")));
  }
}

// An array file the projections reader refuses: readInput's message for the
// step, the reason for standard error, picSize only once a size is known.
TEST_F(ProjectionArrays, ReaderGivesTheStepsMessageAndTheReason) {
  struct Case {
    const char* what;
    std::string bytes;
    ProjectionReadStatus status;
    const char* problem;
  };
  npy::Array cube = npy::zeros('u', 1, {2, 2, 2});
  npy::Array real = npy::zeros('f', 8, {3, 2, 2});
  npy::setReal(real, 5, 1.25);
  const std::string good = npy::encode(npy::zeros('i', 4, {3, 2, 2}));
  const Case cases[] = {
      {"truncated header", good.substr(0, 30), ProjectionReadStatus::kNoPictureSize,
       "the header is cut short"},
      {"truncated data", good.substr(0, good.size() - 1), ProjectionReadStatus::kNoPictureSize,
       "the data is cut short"},
      {"a cube", npy::encode(cube), ProjectionReadStatus::kWrongPictureSize, "shape (2, 2, 2)"},
      {"reals", npy::encode(real), ProjectionReadStatus::kNoData, "element 5 (1.250000)"},
  };
  for (const Case& c : cases) {
    std::ofstream(path("bad.npy"), std::ios::binary) << c.bytes;
    const ProjectionFile f = readProjectionFile(path("bad.npy").c_str());
    EXPECT_EQ(f.status, c.status) << c.what;
    EXPECT_NE(f.problem.find(c.problem), std::string::npos) << c.what << ": " << f.problem;
    EXPECT_EQ(f.values, nullptr) << c.what;
    EXPECT_EQ(f.sizeRead, c.status == ProjectionReadStatus::kNoData) << c.what;
  }
}

}  // namespace
