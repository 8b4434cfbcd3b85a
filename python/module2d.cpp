// The 2D half of reconbench._core: parallel-beam projections of a pipe
// configuration, the generator's case, the driver's reconstruction and the
// judge's 2D scores on numpy arrays.
//
// The 2D side keeps pic_size, min_search_radius and the operators' timers
// process-wide, so the calls that use them (the case, the reconstruction and
// the judge) take one lock, with the GIL released; a reconstruction's
// callback that calls them again is refused instead of waiting for itself.

#include <pybind11/stl.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "geometry2d/picture_settings.h"
#include "judge/scores2d.h"
#include "python/arrays.h"
#include "python/captured_stream.h"
#include "python/run_watch.h"
#include "python/score_pairs.h"
#include "recon2d/control_files.h"
#include "recon2d/generator.h"
#include "recon2d/pipe_reconstruction.h"
#include "recon2d/selection.h"
#include "support/noise_model.h"
#include "support/random.h"
#include "support/seed.h"

namespace py = pybind11;

namespace {

// circles: (k, 3) of x, y, r, the wall first, then the bore, then the
// inclusions.
CircConf pipeFrom(const py::handle& circles, double lacCyl, double lacCirc) {
  // The first length is left open; realArray writes the number of circles found into shape[0].
  std::vector<long> shape{-1, 3};
  const std::vector<double> v = arrays::realArray(circles, "circles", shape);
  if (shape[0] < 2)
    throw py::value_error("circles must hold the wall and the bore at least, not " +
                          std::to_string(shape[0]) + " circles");
  CircConf conf;
  conf.nr_objects = static_cast<int>(shape[0]);
  for (long i = 0; i < shape[0]; ++i) {
    // The values lie row by row: circle 2 takes v[6], v[7] and v[8].
    const Circle c{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    // A radius of 0 passes; only negative ones are refused.
    if (c.r < 0)
      throw py::value_error("circles: circle " + std::to_string(i) + " has a negative radius");
    conf.data.push_back(c);
  }
  conf.lac_cyl = lacCyl;
  conf.lac_circ = lacCirc;
  return conf;
}

std::mutex pipeLock;
// Each thread has its own copy, so it can be read without holding the lock.
thread_local bool holdingPipe = false;  // this thread holds pipeLock

// Scope guard for the process-wide 2D state. Make it after releasing the GIL: a thread that waited
// for pipeLock with the GIL held would block a reconstruction that needs the GIL for its callback,
// and neither could go on. Declared after the release, it is also destroyed first, so the lock is
// free before the thread waits for the GIL again.
class PipeUse {
 public:
  PipeUse() {
    // Must come before the locking, since locking a std::mutex twice from one thread is undefined.
    // The throw leaves the flag as it was, and no destructor runs for the unfinished object, so
    // the outer guard stays in force.
    if (holdingPipe)
      throw std::runtime_error(
          "reconbench: the 2D side is busy with this thread's reconstruction (called from its "
          "callback?)");
    lock_ = std::unique_lock<std::mutex>(pipeLock);
    holdingPipe = true;
  }
  // The body runs before lock_ is destroyed, so the flag is cleared while the mutex is still held.
  ~PipeUse() { holdingPipe = false; }
  PipeUse(const PipeUse&) = delete;
  PipeUse& operator=(const PipeUse&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Makes a numpy array, so the GIL must be held. An empty configuration gives shape (0, 3).
py::array_t<double> circlesArray(const CircConf& conf) {
  py::array_t<double> out({static_cast<py::ssize_t>(conf.data.size()), py::ssize_t{3}});
  auto a = out.mutable_unchecked<2>();
  for (std::size_t i = 0; i < conf.data.size(); ++i) {
    const auto k = static_cast<py::ssize_t>(i);
    a(k, 0) = conf.data[i].x;
    a(k, 1) = conf.data[i].y;
    a(k, 2) = conf.data[i].r;
  }
  return out;
}

// Precondition: every view has as many bins as the first, because row i is written from offset i *
// bins without a check. No views give shape (0, 0). The GIL must be held.
py::array_t<double> viewsArray(const std::vector<Projection>& views) {
  const auto bins = static_cast<py::ssize_t>(views.empty() ? 0 : views[0].bins.size());
  py::array_t<double> out({static_cast<py::ssize_t>(views.size()), bins});
  for (std::size_t i = 0; i < views.size(); ++i)
    std::copy(views[i].bins.begin(), views[i].bins.end(), out.mutable_data() + i * bins);
  return out;
}

// The settings an init.t gives: the angles, NOISE_PERC when given and the
// coefficients; the checks of the generator's settings step.
InitParams settingsOf(const py::handle& angles, const py::object& noisePerc, double lacCyl,
                      double lacCirc, int picSize, int fewestAngles) {
  // Shared by the case, which asks for two angles at least, and the reconstruction, which is
  // content with one. All of it runs before the GIL is released, since it reads Python objects.
  InitParams s;
  std::vector<long> shape{-1};
  s.proj_angle = arrays::realArray(angles, "angles", shape);
  s.proj_num = static_cast<int>(s.proj_angle.size());
  if (s.proj_num < fewestAngles)
    throw py::value_error(
        "angles must hold " +
        (fewestAngles == 1 ? std::string("one angle") : std::to_string(fewestAngles) + " angles") +
        " at least, not " + std::to_string(s.proj_num));
  if (picSize < 1)
    throw py::value_error("pic_size must be positive, not " + std::to_string(picSize));
  // Multiplied as long long: 100000 views of 100000 bins are 10^10, beyond int.
  if (static_cast<long long>(s.proj_num) * picSize > kMaxProjectionBins)
    throw py::value_error(std::to_string(s.proj_num) + " views of " + std::to_string(picSize) +
                          " bins are more than the " + std::to_string(kMaxProjectionBins) +
                          " bins the generator holds");
  // None leaves noise and noise_perc at the defaults of InitParams. A given value, even 0, turns
  // the noise on.
  if (!noisePerc.is_none()) {
    s.noise = true;
    s.noise_perc = noisePerc.cast<double>();
  }
  s.lac_cyl = lacCyl;
  s.lac_circ = lacCirc;
  if (!std::isfinite(s.noise_perc) || !std::isfinite(lacCyl) || !std::isfinite(lacCirc))
    throw py::value_error("the noise and the attenuation coefficients must be finite");
  return s;
}

// The generator's case for -s SEED with the settings of an init.t (and -r
// -c CIRCLES, or --circles giving `user`): (circles, views, clean views).
py::tuple makePipeCase(std::uint32_t seed, int circles, const py::object& user,
                       const py::handle& angles, int picSize, const py::object& noisePerc,
                       double lacCyl, double lacCirc, double minRadius, const py::object& noiseText,
                       const py::object& noiseSeed) {
  // Every Python argument is turned into a C++ value first, so that the case itself can be made
  // without the GIL. The arrays are built after the GIL is back.
  const InitParams settings = settingsOf(angles, noisePerc, lacCyl, lacCirc, picSize, 2);
  // Written as a negated comparison so that NaN, for which >= is false, is refused too.
  if (!(minRadius >= kSmallestMinRadius))
    throw py::value_error("min_radius must be at least 1e-06, not " + std::to_string(minRadius));
  std::optional<CircConf> given;
  if (!user.is_none()) given = pipeFrom(user, lacCyl, lacCirc);
  noise::Model model;
  // An empty text from parse means success; anything else is the reason for the refusal. Without a
  // noise argument the model stays as constructed.
  if (!noiseText.is_none()) {
    const std::string why =
        noise::parse(py::cast<std::string>(noiseText), noise::kDefaultMu, model);
    if (!why.empty()) throw py::value_error("noise: " + why);
  }
  // Without a noise seed of its own the noise follows from the mixed case seed, so the same seed
  // repeats both circles and noise. A given noise seed is used as it is, without mixing.
  const std::uint32_t drawSeed =
      noiseSeed.is_none() ? noise::defaultSeed(seed::mix(seed)) : noiseSeed.cast<std::uint32_t>();
  CaseInMemory made;
  {
    py::gil_scoped_release release;
    PipeUse use;
    // Process-wide settings, written only with the lock held and before the case is made.
    pic_size = picSize;
    min_search_radius = minRadius;
    stdgen::srand(seed::mix(seed));
    made = make_case_in_memory(settings, circles, given ? &*given : nullptr, model, drawSeed);
    min_search_radius = kDefaultMinRadius;
  }
  // A failed builder becomes a RuntimeError; any other outcome but kDone is put down to the
  // arguments and becomes a ValueError.
  if (made.outcome == GeneratorOutcome::kBuilderFailed) throw std::runtime_error(made.why);
  if (made.outcome != GeneratorOutcome::kDone) throw py::value_error(made.why);
  return py::make_tuple(circlesArray(made.conf), viewsArray(made.views),
                        made.clean.empty() ? py::object(py::none()) : viewsArray(made.clean));
}

// The driver's files as values; the Python side fills them.
struct PipeOptions {
  // The two vectors are read in pairs by index: the defaults ask for 100 configurations of 3
  // circles and 100 of 4, 200 in all. They must have the same length.
  std::vector<int> circleCounts{3, 4}, repetitions{100, 100};
  py::object penalty = py::none();
  int maxIter = 1000;
  double target = 0, pCross = 0.25, pCount = 0.01, pMove = 0.01, pSize = 0.01;
  double projWeight = 0.0025, penaltyWeight = 0.2;
  bool tuned = false, exact = false;
  double lacCyl = 1, lacCirc = 1;
  py::object generationAngles = py::none();  // none: an out/init.t that is missing
  int generationPicSize = 100;
  py::object generationNoise = py::none();
};

// Handed to RunWatch to turn a log row into Python. It makes Python objects, so it must be called
// with the GIL held, which the run itself does not hold.
py::tuple pipeRowTuple(const PipeLogRow& r) {
  return py::make_tuple(r.generation, r.evaluations, r.best, r.mean, r.worst, r.inclusions_best,
                        r.seconds);
}

// Checks and copies the arguments into a PipeRunInput, runs the search without the GIL and under
// the 2D lock, then builds the result dictionary. Only C++ locals cross from the run to the
// result, since no Python object may be made while the GIL is released.
py::dict reconstructPipe(const py::handle& measured, const py::handle& angles, std::uint32_t seed,
                         double timeLimit, const py::object& callback, const PipeOptions& o) {
  PipeRunInput in;
  in.seed = seed;
  // The picture size is known only from the shape of `measured`, read below, so 1 stands in for
  // it. The bin limit in settingsOf then bounds just the number of angles.
  in.settings = settingsOf(angles, py::none(), o.lacCyl, o.lacCirc, 1, 1);
  in.settings.projector = o.exact ? Projector::kExact : Projector::kFast;
  // One row per angle is required and the row length is left open. With four angles a (4, 100)
  // array is accepted and gives pic_size 100.
  std::vector<long> shape{in.settings.proj_num, -1};
  in.measured = arrays::realArray(measured, "measured", shape);
  in.pic_size = static_cast<int>(shape[1]);
  if (in.pic_size < 1) throw py::value_error("measured must hold one bin per view at least");
  if (o.circleCounts.size() != o.repetitions.size() || o.circleCounts.empty())
    throw py::value_error("plan must hold one (circles, repetitions) pair at least");
  long long total = 0;
  for (std::size_t k = 0; k < o.circleCounts.size(); ++k) {
    if (o.repetitions[k] < 0 || o.circleCounts[k] < 0)
      throw py::value_error("plan: negative count in pair " + std::to_string(k));
    // A pair with 0 repetitions asks for nothing, so its circle count may be 0 or 1.
    if (o.repetitions[k] > 0 && o.circleCounts[k] < 2)
      throw py::value_error("plan: pair " + std::to_string(k) + " asks for configurations of " +
                            std::to_string(o.circleCounts[k]) +
                            " circles; the generator needs 2 or more (the wall and the bore)");
    // Summed as long long, so that many large int counts cannot overflow before the limit below is
    // tested.
    total += o.repetitions[k];
  }
  if (total == 0) throw py::value_error("plan asks for no configurations");
  if (total > (1 << 20)) throw py::value_error("plan asks for more than 1048576 configurations");
  in.plan.circle_counts = o.circleCounts;
  in.plan.repetitions = o.repetitions;
  // None leaves penalty_table as PipeRunInput constructs it.
  if (!o.penalty.is_none()) {
    std::vector<long> penaltyShape{-1};
    in.penalty_table = arrays::realArray(o.penalty, "penalty", penaltyShape);
  }
  in.params.max_iter = o.maxIter;
  in.params.target_value = o.target;
  in.params.p_cross = o.pCross;
  in.params.p_count = o.pCount;
  in.params.p_move = o.pMove;
  in.params.p_size = o.pSize;
  in.params.proj_weight = o.projWeight;
  in.params.penalty_weight = o.penaltyWeight;
  in.params.tuned = o.tuned;
  in.time_limit = timeLimit;
  if (o.generationAngles.is_none()) {
    // read_init's defaults for a missing file.
    in.generation.proj_num = 4;
    in.generation.proj_angle = {0, 45, 90, 135};
    in.generation.noise = true;
    in.generation.noise_perc = 15;
    if (o.generationPicSize < 1) throw py::value_error("generation pic_size must be positive");
  } else {
    // Here two angles are needed, as for a generated case. The coefficients are passed as 1, not
    // taken from lacCyl and lacCirc.
    in.generation = settingsOf(o.generationAngles, o.generationNoise, 1, 1, o.generationPicSize, 2);
  }
  in.generation_pic_size = o.generationPicSize;
  // Asked before the run starts, so an unusable callback is refused before any search time is
  // spent.
  requireCallable(callback);

  // Declared outside the block below because the run and improvement_output write to its stream;
  // it must outlive both, and its text is read after the run.
  CapturedStream out;
  RunWatch<PipeLogRow> watch(callback, pipeRowTuple);

  std::optional<std::string> failure;
  stop_rule::Stop reason = stop_rule::Stop::kGoOn;
  CircConf best;
  double bestValue = 0;
  int generations = 0;
  long long evaluations = 0;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release release;
    PipeUse use;
    min_search_radius = kDefaultMinRadius;
    // Standard output again when the run ends, however it ends.
    struct Improvements {
      // improvement_output is process-wide, so it is set with the lock held. As this object is
      // declared after `use`, it is cleared before the lock is given up; otherwise it could wipe
      // the stream of the next thread's run.
      explicit Improvements(std::FILE* f) { improvement_output = f; }
      ~Improvements() { improvement_output = nullptr; }
      Improvements(const Improvements&) = delete;
      Improvements& operator=(const Improvements&) = delete;
    } improvements(out.file());
    // `in` is moved from and must not be read after this.
    PipeReconstruction run(std::move(in), out.file());
    // A text means failure, and an empty optional means the run may go on. After a failed start
    // neither the loop nor finish() is reached.
    failure = run.start();
    if (!failure) {
      // The stop rule is asked before each generation, so a run may end without iterating at all.
      // The reason that ended the loop is kept for the result.
      while ((reason = run.stop(watch.says())) == stop_rule::Stop::kGoOn) {
        // Stored before look(), so that the newest row is already in watch.rows when it runs.
        watch.rows.push_back(run.iterate());
        watch.look();
      }
      // Called once the loop has stopped and before the results are read; they are copied out only
      // if it reports no failure.
      failure = run.finish();
      if (!failure) {
        best = run.best();
        bestValue = run.best_value();
        generations = run.generations();
        evaluations = run.evaluations();
        warnings = run.warnings();
      }
    }
  }
  // Needs the GIL, which is held again here. It comes before the failure test, so whatever it
  // throws takes precedence over a failure text of the run.
  watch.rethrow();
  if (failure) throw std::runtime_error("sinoforge: " + *failure);
  py::dict result;
  result["circles"] = circlesArray(best);
  result["lac_cyl"] = best.lac_cyl;
  result["lac_circ"] = best.lac_circ;
  result["fitness"] = bestValue;
  result["log"] = watch.log();
  result["generations"] = generations;
  result["evaluations"] = evaluations;
  result["stop_reason"] = watch.reasonText(reason);
  result["interrupted"] = watch.interrupted;
  // text() flushes the stream first, so lines still in its buffer are included.
  result["output"] = out.text();
  py::list w;
  for (const std::string& line : warnings) w.append(line);
  result["warnings"] = w;
  return result;
}

// One row of pic_size bins per angle, the views every program makes:
// detector positions 0 ... pic_size - 1, spacing 1, rotation centre in the
// middle of the picture. exact: proj angle by angle, as the generator
// projects a case; otherwise proj_fast, the reconstruction's scorer.
py::array_t<double> projectPipe(const py::handle& circles, double lacCyl, double lacCirc,
                                const py::handle& angles, int picSize, bool exact) {
  // No PipeUse is taken: the picture size reaches the projectors as detector range and centre, not
  // through pic_size. A reconstruction's callback can therefore call this without being refused.
  const CircConf conf = pipeFrom(circles, lacCyl, lacCirc);
  std::vector<long> shape{-1};
  const std::vector<double> a = arrays::realArray(angles, "angles", shape);
  if (a.empty()) throw py::value_error("angles must hold one angle at least");
  if (picSize < 1)
    throw py::value_error("pic_size must be positive, not " + std::to_string(picSize));
  if (!std::isfinite(lacCyl) || !std::isfinite(lacCirc))
    throw py::value_error("the attenuation coefficients must be finite");
  const double hi = static_cast<double>(picSize) - 1.0;
  // For picSize 100 the detectors lie at 0 ... 99 and the centre at 49.5; for 101 it is 50.
  const double centre = (static_cast<double>(picSize) - 1.0) / 2;
  std::vector<Projection> views(a.size());
  {
    py::gil_scoped_release release;
    if (exact) {
      for (std::size_t i = 0; i < views.size(); ++i)
        proj(views[i], conf, a[i], 0.0, hi, centre, centre, 1.0);
    } else {
      // proj_fast takes one pointer per view. They point into `views`, which must not be resized
      // while they are in use.
      std::vector<Projection*> pointers;
      for (Projection& view : views) pointers.push_back(&view);
      proj_fast(pointers.data(), conf, a.data(), static_cast<int>(a.size()), 0.0, hi, centre,
                centre, 1.0);
    }
  }
  // views[0] exists because an empty angle list was refused above.
  const auto bins = static_cast<py::ssize_t>(views[0].bins.size());
  py::array_t<double> out({static_cast<py::ssize_t>(views.size()), bins});
  for (std::size_t i = 0; i < views.size(); ++i)
    std::copy(views[i].bins.begin(), views[i].bins.end(), out.mutable_data() + i * bins);
  return out;
}

// truthscore 2d's scores: the run's settings are the angles, the picture
// size and the truth's coefficients (both configurations are scored with
// them, as the judge reads them from the run's init.t); the penalty table
// and the weights default to the driver's.
py::list score2d(const py::handle& truthCircles, double lacCyl, double lacCirc,
                 const py::handle& resultCircles, const py::handle& measured,
                 const py::handle& angles, int picSize, const py::object& penalty,
                 double projWeight, double penaltyWeight, bool exact) {
  Case2d c;
  c.truth = pipeFrom(truthCircles, lacCyl, lacCirc);
  c.result = pipeFrom(resultCircles, lacCyl, lacCirc);
  std::vector<long> angleShape{-1};
  c.settings.proj_angle = arrays::realArray(angles, "angles", angleShape);
  if (c.settings.proj_angle.empty()) throw py::value_error("angles must hold one angle at least");
  if (picSize < 1)
    throw py::value_error("pic_size must be positive, not " + std::to_string(picSize));
  // The limit is 2^28 pixels: a side of 16384 passes and 16385 is refused. The product is formed
  // as long long, since it could overflow int before the comparison.
  if (static_cast<long long>(picSize) * picSize > (1ll << 28))
    throw py::value_error("pic_size " + std::to_string(picSize) + " is too large");
  c.settings.proj_num = static_cast<int>(c.settings.proj_angle.size());
  c.settings.lac_cyl = lacCyl;
  c.settings.lac_circ = lacCirc;
  c.settings.projector = exact ? Projector::kExact : Projector::kFast;
  // Both lengths are fixed here, unlike in reconstructPipe, because pic_size is an argument. A
  // `measured` of another size is refused by realArray.
  std::vector<long> measuredShape{static_cast<long>(c.settings.proj_num), picSize};
  c.measured = arrays::realArray(measured, "measured", measuredShape);
  if (penalty.is_none()) {
    c.penaltyTable = driver_default_penalty_table();
  } else {
    std::vector<long> penaltyShape{-1};
    c.penaltyTable = arrays::realArray(penalty, "penalty", penaltyShape);
  }
  c.projWeight = projWeight;
  c.penaltyWeight = penaltyWeight;
  if (!std::isfinite(projWeight) || !std::isfinite(penaltyWeight))
    throw py::value_error("the weights must be finite");
  // Filled in the block below without the GIL and turned into Python pairs only after the GIL is
  // back.
  ScoreLine line;
  {
    py::gil_scoped_release release;
    PipeUse use;
    pic_size = picSize;
    line = scoreLine2d(scoreCase2d(c));
  }
  return scorePairs(line);
}

}  // namespace

// Kept outside the unnamed namespace so that module.cpp can link to it.
void bindPipe2d(py::module_& m) {
  m.def("project_pipe", &projectPipe, py::arg("circles"), py::arg("lac_cyl"), py::arg("lac_circ"),
        py::arg("angles"), py::arg("pic_size"), py::arg("exact") = true);
  m.def("make_pipe_case", &makePipeCase, py::arg("seed"), py::arg("circles"), py::arg("user"),
        py::arg("angles"), py::arg("pic_size"), py::arg("noise_perc"), py::arg("lac_cyl"),
        py::arg("lac_circ"), py::arg("min_radius"), py::arg("noise"), py::arg("noise_seed"));
  // The vector fields are converted by pybind11/stl.h, which copies. Reading circle_counts gives
  // Python a new list, and appending to that list does not change the options; the whole list must
  // be assigned.
  py::class_<PipeOptions>(m, "PipeOptions")
      .def(py::init<>())
      .def_readwrite("circle_counts", &PipeOptions::circleCounts)
      .def_readwrite("repetitions", &PipeOptions::repetitions)
      .def_readwrite("penalty", &PipeOptions::penalty)
      .def_readwrite("max_iter", &PipeOptions::maxIter)
      .def_readwrite("target", &PipeOptions::target)
      .def_readwrite("p_cross", &PipeOptions::pCross)
      .def_readwrite("p_count", &PipeOptions::pCount)
      .def_readwrite("p_move", &PipeOptions::pMove)
      .def_readwrite("p_size", &PipeOptions::pSize)
      .def_readwrite("proj_weight", &PipeOptions::projWeight)
      .def_readwrite("penalty_weight", &PipeOptions::penaltyWeight)
      .def_readwrite("tuned", &PipeOptions::tuned)
      .def_readwrite("exact", &PipeOptions::exact)
      .def_readwrite("lac_cyl", &PipeOptions::lacCyl)
      .def_readwrite("lac_circ", &PipeOptions::lacCirc)
      .def_readwrite("generation_angles", &PipeOptions::generationAngles)
      .def_readwrite("generation_pic_size", &PipeOptions::generationPicSize)
      .def_readwrite("generation_noise", &PipeOptions::generationNoise);
  m.def("reconstruct_pipe", &reconstructPipe, py::arg("measured"), py::arg("angles"),
        py::arg("seed"), py::arg("time_limit"), py::arg("callback"), py::arg("options"));
  // The default weights are read from RunParameters once, when the module is loaded, so they
  // follow that type. PipeOptions writes out its own, 0.0025 and 0.2. `exact` defaults to false
  // here but to true in project_pipe.
  const RunParameters defaults;
  m.def("score2d", &score2d, py::arg("truth"), py::arg("lac_cyl"), py::arg("lac_circ"),
        py::arg("result"), py::arg("measured"), py::arg("angles"), py::arg("pic_size"),
        py::arg("penalty") = py::none(), py::arg("proj_weight") = defaults.proj_weight,
        py::arg("penalty_weight") = defaults.penalty_weight, py::arg("exact") = false);
}
