#pragma once
// The 3D sphere model shared by voxelbreed and spherecast: sphere
// configurations, the voxel cube they are drawn into, their projections and
// fitness, and the two text file formats.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sphere3d/projection_mode.h"

// One projection value: a count of set voxels in one column.
using Proj = std::int32_t;

// One sphere. Not constrained: a sphere may reach outside the cube, and only
// its part inside is drawn.
struct Rudavi {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::int32_t r;

  // The same centre and the same radius.
  bool operator==(const Rudavi&) const = default;
};

// One configuration. Invariant: data.size() == nrObjects. The configuration
// owns its spheres; moving a Conf hands them over.
struct Conf {
  std::int32_t nrObjects = 0;
  std::vector<Rudavi> data;
};

// The configuration of these spheres, in this order.
inline Conf confOf(std::vector<Rudavi> spheres) {
  Conf c;
  c.nrObjects = static_cast<std::int32_t>(spheres.size());
  c.data = std::move(spheres);
  return c;
}

// A projection array together with the picture size it was made for and
// what its blocks count: 3 * size^2 values in the layout of makeProjs for
// that mode. It only points; the values belong to whoever made them.
struct ProjArray {
  const Proj* values = nullptr;
  int size = 0;
  ProjectionMode mode = ProjectionMode::kZOnly;
};

// The model's picture size, scratch projections and voxel cube below are
// the programs' process-wide values, kept per thread: a program is one
// thread of control that uses them (its scoring threads get what they read
// from it, recon3d/parallel_scoring.h), and each thread of Python that uses
// the package has its own, so two runs in two threads never meet in them.
// The plain values are constinit: reached from other files without the
// check for a thread's first use that a dynamic initialisation needs. All
// take the general-dynamic access form: where the linker rewrites the
// initial-exec form inside a program it leaves the sanitizer's null check
// reading stale flags (a false report); the general form has no such check
// and, resolved by the linker in a program, costs the same.
#define RECONBENCH_PER_THREAD __attribute__((tls_model("global-dynamic")))

// Side of the cube and of each projection block. Set by readInput
// (voxelbreed) or by the command line (spherecast) before init; never changed
// after init. 0 until one of them sets it.
extern thread_local constinit int picSize RECONBENCH_PER_THREAD;

// Scratch projections of calcFitness: 3 * picSize^2 values, allocated by init.
extern thread_local std::unique_ptr<Proj[]> tmpProj RECONBENCH_PER_THREAD;

// The voxel cube of makeProjs and calcFitness (voxel_picture.h), with what
// it shows. Allocated by init for picSize; redrawn by every makeProjs and
// calcFitness.
class VoxelPicture;
extern thread_local VoxelPicture picture RECONBENCH_PER_THREAD;

// The voxel cube after the last makeProjs / calcFitness: 0 or 1. Coordinates
// outside the cube read as 0.
int pictureVoxel(int x, int y, int z);

// Seeds the standard generator (with the clock in whole seconds, or with
// `seed`) and allocates tmpProj and the voxel cube. Returns 1, or 0 after
// printing the failure's message. A program calls it once; calling it again
// (tests do) reallocates both for the current picSize.
int init();
int init(unsigned seed);

// Fills population[0 .. popSize-1] with fresh random configurations.
// Returns 1, or 0 when a configuration's spheres cannot be allocated.
// Precondition: pictureSizeSupported(picSize); for other sizes it draws
// nothing and returns 0.
int genInitPop(Conf* population, int popSize);

// Redraws the cube from conf and writes its 3 * picSize^2 projections:
// three equal blocks of counts along z, or, in three-axis mode, the counts
// along z, y and x (projection_mode.h).
void makeProjs(const Conf* conf, Proj* proj);
void makeProjs(const Conf* conf, Proj* proj, ProjectionMode mode);

// Sum of |proj[i] - projections of conf| over all 3 * picSize^2 values, the
// projections made as makeProjs makes them in the same mode.
// Equals the 32-bit sum whenever that sum fits an int; a sum that
// would not fit (only possible with values far from 0 ... picSize in proj, or
// with picSize above 894) gives INT_MAX instead of wrapping.
int calcFitness(const Conf* conf, const Proj* proj);
int calcFitness(const Conf* conf, const Proj* proj, ProjectionMode mode);

// Reads a projections file; sets picSize from it. Returns the values, or
// null after printing the failure's message. Whatever follows the
// 3 * picSize^2 values is ignored, a trailer too: this is the reader that
// knows nothing of three-axis files.
std::unique_ptr<Proj[]> readInput(const char* fileName);

// Write the projections / configuration file formats, whole: the file is
// replaced only once everything is written. Return 1, or 0 after printing
// "Can't open output file.\n" (it cannot be opened) or "Can't write output
// file.\n" (a write failed; the earlier file stays as it was). In
// three-axis mode the projections are followed by kThreeAxisTrailer.
int writeProjs(const char* filename, const Proj* p);
int writeProjs(const char* filename, const Proj* p, ProjectionMode mode);
// The text writeProjs writes (the side picSize, the values, the trailer of a
// three-axis file), onto an open stream; for writers with messages of their own.
void printProjs(std::FILE* out, const Proj* p, ProjectionMode mode);
int writeConf(const char* filename, const Conf* conf);

// The pair spherecast writes, a configuration and its projections, so that
// they always belong together: the configuration file is replaced only
// together with the projections file, once both are written completely.
// The messages are writeConf's, then writeProjs's; the result names the file
// whose write failed, and neither target has changed then (only a crash
// between the two renames, or a failure of the second, leaves them apart).
enum class CaseWrite { kWritten, kConfFailed, kProjsFailed };
CaseWrite writeCase(const char* confFile, const Conf* conf, const char* projFile, const Proj* p,
                    ProjectionMode mode = ProjectionMode::kZOnly);

// ---------------------------------------------------------------------------
// Three-axis projections files.
//
// A three-axis file is a projections file whose 3 N^2 values (block 0 along
// z, block 1 along y, block 2 along x) are followed by a trailer: a line
// end, then the line "axes zyx 1" and its line end. "axes" marks the
// trailer, "zyx" names the axes the blocks count along, in block order, and
// "1" is the version of this trailer. A reader that takes the size, then
// 3 N^2 values and ignores the rest reads the same values from it.
inline constexpr char kThreeAxisTrailer[] = "\naxes zyx 1\n";

// How reading a projections file with readProjectionFile ended. The first
// six are readInput's outcomes, in the order of its steps.
enum class ProjectionReadStatus {
  kRead,
  kCannotOpen,        // "Can't open file.\n"
  kNoPictureSize,     // "Can't read picture size.\n"
  kWrongPictureSize,  // "Wrong picture size.\n"
  kNoMemory,          // "Can't allocate memory for projection data.\n"
  kNoData,            // "Can't read projection data.\n"
  kBadTrailer,        // all values read, but the trailer after them is unusable
};

// A projections file as readProjectionFile read it.
struct ProjectionFile {
  ProjectionReadStatus status = ProjectionReadStatus::kCannotOpen;
  bool sizeRead = false;  // the picture size was read (it is kept when a later step fails)
  int size = 0;
  std::unique_ptr<Proj[]> values;  // 3 size^2 values when status is kRead, else null
  // kThreeAxis when the values are followed by a valid trailer; kZOnly when
  // nothing or anything else follows them (that is ignored, as readInput
  // ignores it).
  ProjectionMode mode = ProjectionMode::kZOnly;
  // Why the file is refused, one line without the file's name: set with
  // kBadTrailer, and with kNoData when the trailer stands among the values.
  std::string problem;
  // Where and why a text file's read stopped, for a refusal that neither the
  // system (error) nor the trailer (problem) explains: the value read, the
  // line, the count of values read ("line 2: value 151 of the 300, 'x', is
  // not a whole number"). One line without the file's name; empty otherwise.
  std::string detail;
  // What a reader should say of a file that is read along z only though it
  // looks meant for three axes (a stray value before the trailer, the
  // marker in capitals), one line without the file's name; empty otherwise.
  std::string warning;
  // The system's reason (errno) when the file could not be opened or its
  // stream failed while reading; 0 when the refusal is about what it holds.
  int error = 0;
};

// Reads a projections file as readInput does, and the trailer after its
// values: a text after the values that begins with the word "axes" must be
// a whole trailer of a known version naming the axes "zyx". Prints nothing
// and leaves picSize alone.
ProjectionFile readProjectionFile(const char* fileName);

// readInput's message for a failed read: kBadTrailer gives "Can't read
// projection data.\n"; kRead gives "".
const char* projectionReadMessage(ProjectionReadStatus status);

// How a command reports a read that failed: projectionReadMessage on
// standard output, then one standard-error line with the file's name and
// the system's reason, the trailer's problem or the detail. Prints nothing
// for kRead.
void reportProjectionRead(const ProjectionFile& file, const char* fileName);

// The configuration file's text: "%d\n" with the sphere count, then one
// "%d %d %d %d\n" line per sphere. writeConf writes it; voxelbreed also shows
// it on standard output when its result cannot be written.
void printConf(std::FILE* out, const Conf& conf);

// ---------------------------------------------------------------------------
// Additions used by both commands.

// Picture sizes below 10 make the radius rule divide by picSize / 2 - 4,
// which is 0 or negative there. Both commands refuse such sizes before
// drawing any sphere, with this one-line message on standard output.
inline constexpr int kMinPictureSize = 10;
inline constexpr char kPictureSizeTooSmall[] = "Picture size must be at least 10.\n";
bool pictureSizeSupported(int size);
// The reason beside kPictureSizeTooSmall, without the source's name:
// "picture size 9 is below 10, the smallest ...".
std::string pictureSizeTooSmallText(int size);

// Why the model's arrays for a picture of `size` cannot be had, for the
// standard-error line beside an allocation message: the 3 size^2
// projection values, or the cube of size^3 voxels, are beyond the limit
// below or were refused by the system. No source name.
std::string projectionsMemoryText(int size);
std::string cubeMemoryText(int size);

// No single allocation of the model asks for more than this many bytes; a
// larger request counts as a failed allocation. This keeps huge sizes from
// depending on the machine's overcommit policy or the sanitizer's allocator.
inline constexpr std::uint64_t kMaxAllocationBytes = std::uint64_t{1} << 34;  // 16 GiB

// A projection array of 3 * size^2 values (contents not set), or null
// when size <= 0 or the array cannot be allocated. Prints nothing.
std::unique_ptr<Proj[]> allocProjs(int size);

// One random sphere for the current picSize: four draws of the standard
// generator, x, y, z, then r = rand() % (picSize / 2 - 4) + 5. The rule of
// genInitPop and of the sphere-insertion mutation. Precondition:
// pictureSizeSupported(picSize).
Rudavi drawRandomSphere();
// The same from `draws`, a stdgen::Sequence or stdgen::ProcessSequence.
template <class Draws>
Rudavi drawRandomSphere(Draws& draws) {
  // Four draws, in this order. picSize / 2 - 4 rounds toward zero; for the
  // supported sizes (>= 10) it is at least 1, so r lies in 5 ... picSize / 2.
  Rudavi s;
  s.x = draws.rand() % picSize;
  s.y = draws.rand() % picSize;
  s.z = draws.rand() % picSize;
  s.r = draws.rand() % (picSize / 2 - 4) + 5;
  return s;
}
