// Two reconstructions in one process. A run owns its projections, its
// context (threads, kernels, scoring pool, known fitness values, offspring
// origins) and its population, so a run ends exactly as it does alone when
// another run has gone before it, at another picture size, and when another
// run goes on at the same time with its iterations interleaved: the same
// standard output, exit status, result file and final population. Between
// two runs' iterations only the values the generation step shares
// process-wide are handed over, as each run left them.

#include "recon3d/reconstruction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "recon3d/generation.h"
#include "support/random.h"
#include "test_support/program_runner.h"
#include "tests/truth_projections.h"

namespace {

// The generation step's process-wide values as a run leaves them.
struct SharedValues {
  std::uint32_t generator = 0;
  double probabilities[4] = {};
  int worst = 0;
  int worstAt = 0;

  static SharedValues save() {
    return SharedValues{
        stdgen::state(), {pos_CO, pos_m_nr, pos_m_move, pos_m_size}, worstfitness, worstplace};
  }
  void restore() const {
    stdgen::set_state(generator);
    pos_CO = probabilities[0];
    pos_m_nr = probabilities[1];
    pos_m_move = probabilities[2];
    pos_m_size = probabilities[3];
    worstfitness = worst;
    worstplace = worstAt;
  }
};

struct Outcome {
  std::string out;  // standard output
  int status = 0;
  std::string result;  // the result file
  std::vector<int> fitness;
  std::vector<std::vector<Rudavi>> members;
  bool operator==(const Outcome&) const = default;
};

// One run of the table below.
struct RunCase {
  std::vector<std::string> args;
  Kernels kernels;
  std::string resultFile;

  VoxelbreedSettings settings() const {
    std::vector<const char*> argv{"voxelbreed"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return scanVoxelbreedOptions(static_cast<int>(argv.size()), argv.data());
  }
};

// A run and what it has printed so far.
class CapturedRun {
 public:
  explicit CapturedRun(const RunCase& c) : case_(c), run_(c.settings()) {
    run_.context().kernels = c.kernels;
  }
  // Runs one step with standard output captured; false once the run is over.
  bool step() {
    if (over_) return false;
    testing::internal::CaptureStdout();
    if (!started_) {
      started_ = true;
      end_ = run_.start();
    } else {
      end_ = run_.iterate();
    }
    if (!end_ && run_.done()) end_ = run_.finish();
    outcome_.out += testing::internal::GetCapturedStdout();
    over_ = end_.has_value();
    return !over_;
  }
  Outcome outcome() {
    Outcome o = outcome_;
    o.status = *end_;
    o.result = test_support::read_file(case_.resultFile);
    o.fitness = run_.population().fitness;
    for (const Conf& c : run_.population().members) o.members.push_back(c.data);
    return o;
  }
  int iterations() const { return run_.iterations(); }

 private:
  RunCase case_;
  SphereReconstruction run_;
  Outcome outcome_;
  RunEnd end_;
  bool started_ = false;
  bool over_ = false;
};

Outcome alone(const RunCase& c) {
  CapturedRun run(c);
  while (run.step()) {
  }
  return run.outcome();
}

TEST(TwoReconstructions, EachEndsAsItDoesAlone) {
  test_support::TempFolder dir;
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string(),
                    c = (dir / "c.txt").string();
  writeTruth(a, 24, confOf({{8, 9, 12, 6}, {15, 14, 10, 5}}));
  writeTruth(b, 24, confOf({{12, 12, 12, 9}}));
  writeTruth(c, 31, confOf({{10, 20, 15, 8}, {20, 10, 15, 7}}));
  // Different seeds, population sizes, iteration limits, operators, thread
  // counts and kernels; the third at another picture size.
  const RunCase runA{{"-i", a,     "-o", (dir / "ra.txt").string(),
                      "-s", "3",   "-p", "30",
                      "-m", "25",  "-1", "0.5",
                      "-2", "0.3", "-3", "0.4",
                      "-4", "0.4", "-j", "1"},
                     Kernels::fastest,
                     (dir / "ra.txt").string()};
  const RunCase runB{{"-i", b, "-o", (dir / "rb.txt").string(), "-s", "8", "-p", "17", "-m", "40",
                      "-1", "0.9", "-3", "0.6", "-4", "0.2", "-j", "3"},
                     Kernels::portable,
                     (dir / "rb.txt").string()};
  const RunCase runC{{"-i", c,     "-o", (dir / "rc.txt").string(),
                      "-s", "5",   "-p", "21",
                      "-m", "15",  "-1", "0.4",
                      "-2", "0.5", "-3", "0.5",
                      "-4", "0.5", "-j", "2"},
                     Kernels::fastest,
                     (dir / "rc.txt").string()};

  const Outcome aloneA = alone(runA);
  const Outcome aloneC = alone(runC);
  const Outcome aloneB = alone(runB);
  // Real runs: they iterate and improve on their initial best.
  for (const Outcome* o : {&aloneA, &aloneB, &aloneC}) {
    EXPECT_EQ(o->status, 0) << o->out;
    const std::vector<std::string> lines = test_support::lines_of(o->out);
    ASSERT_GE(lines.size(), 2u) << o->out;
    int initial = 0, iteration = 0, last = 0, item = 0;
    ASSERT_EQ(std::sscanf(lines.front().c_str(), "best fitness: %d", &initial), 1) << o->out;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "iteration: %d - best fitness: %d (%d)", &iteration,
                          &last, &item),
              3)
        << o->out;
    EXPECT_LT(last, initial) << o->out;
  }
  EXPECT_EQ(test_support::lines_of(aloneA.out).size(), 26u);
  EXPECT_EQ(test_support::lines_of(aloneB.out).size(), 41u);
  EXPECT_NE(aloneA.out, aloneB.out);

  // After runs at another size, A again, alone.
  EXPECT_EQ(alone(runA), aloneA);

  // A and B at once, an iteration of each in turn.
  CapturedRun bothA(runA), bothB(runB);
  bool goA = true, goB = true;
  SharedValues leftByA, leftByB;
  while (goA || goB) {
    if (goA) {
      leftByA.restore();
      goA = bothA.step();
      leftByA = SharedValues::save();
    }
    if (goB) {
      leftByB.restore();
      goB = bothB.step();
      leftByB = SharedValues::save();
    }
  }
  EXPECT_EQ(bothA.iterations(), 25);
  EXPECT_EQ(bothB.iterations(), 40);
  const Outcome interleavedA = bothA.outcome();
  const Outcome interleavedB = bothB.outcome();
  EXPECT_EQ(interleavedA.out, aloneA.out);
  EXPECT_EQ(interleavedB.out, aloneB.out);
  EXPECT_EQ(interleavedA, aloneA);
  EXPECT_EQ(interleavedB, aloneB);
}

}  // namespace

// A plain run's summary points to -t once its result piles up spheres that
// change nothing: half as many again as change the drawing, and 5 or more.
TEST(TunedSearchNote, OnlyForResultsThatPileUpSpheres) {
  const struct {
    int spheres, pruned;
    bool note;
  } cases[] = {
      {123, 74, true},                                    // the worked experiment's run b
      {145, 93, true}, {156, 82, true}, {92, 62, false},  // its run a: 92 < 1.5 x 62
      {93, 62, true},                                     // just at half as many again
      {10, 10, false},                 // every sphere counts, as after the tuned search
      {8, 3, true},    {7, 3, false},  // 4 more only
      {0, 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> note = tunedSearchNote(c.spheres, c.pruned);
    ASSERT_EQ(note.has_value(), c.note) << c.spheres << " of " << c.pruned;
    if (note) {
      EXPECT_EQ(*note, "the result holds " + std::to_string(c.spheres) + " spheres, of which " +
                           std::to_string(c.pruned) +
                           " change its drawing; -t, the tuned search, prunes such spheres and "
                           "usually reaches a lower fitness at equal evaluations");
    }
  }
}
