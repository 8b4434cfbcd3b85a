// The 3D half of reconbench._core: the sphere model, spherecast's case,
// voxelbreed's search and the judge's 3D scores on numpy arrays.
//
// The sphere model's picture size, voxel cube, scratch projections,
// generator and operator probabilities are kept per thread of control
// (sphere3d/voxelbreed.h, recon3d/generation.h, support/random.h), so each
// Python thread has its own: calls from several threads run at once with the
// GIL released, each as it would alone. A reconstruction's callback runs on
// the reconstruction's thread between its iterations, where a call of the
// model would change the run's values under it: such a call is refused.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gen3d/case_extras.h"
#include "judge/scores3d.h"
#include "judge/voxel_volume.h"
#include "python/arrays.h"
#include "python/captured_stream.h"
#include "python/run_watch.h"
#include "python/score_pairs.h"
#include "recon3d/reconstruction.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxel_picture.h"
#include "sphere3d/voxelbreed.h"
#include "support/seed.h"
#include "support/wall_clock.h"

namespace py = pybind11;

namespace {

// Whether this thread is inside a 3D call: a reconstruction's callback
// that calls the model again would change the running search's values.
thread_local bool usingModel = false;

class ModelUse {
 public:
  ModelUse() {
    if (usingModel)
      throw std::runtime_error(
          "reconbench: the 3D model is busy with this thread's reconstruction (called from its "
          "callback?)");
    usingModel = true;
  }
  ~ModelUse() { usingModel = false; }
  ModelUse(const ModelUse&) = delete;
  ModelUse& operator=(const ModelUse&) = delete;
};

// Sizes the model's cube and scratch projections for side n without
// touching the generator (init would seed it).
void prepareModel(int n) {
  picSize = n;
  tmpProj = allocProjs(n);
  if (!tmpProj) throw arrays::MemoryFailure("Can't allocate memory for temporary projections.");
  if (!picture.allocate(n)) throw arrays::MemoryFailure("Can't allocate memory for picture.");
}

ProjectionMode modeOfAxes(const std::string& axes) {
  if (axes == "z") return ProjectionMode::kZOnly;
  if (axes == "zyx") return ProjectionMode::kThreeAxis;
  throw py::value_error("axes must be \"z\" or \"zyx\", not \"" + axes + "\"");
}

// axes given, or the projections' own: z-only projections have three
// equal blocks, three views of one volume almost never do.
ProjectionMode modeOf(const py::object& axes, const std::vector<Proj>& values, int n) {
  if (!axes.is_none()) return modeOfAxes(py::cast<std::string>(axes));
  const std::size_t block = static_cast<std::size_t>(n) * n;
  for (std::size_t i = 0; i < block; ++i)
    if (values[i] != values[block + i] || values[i] != values[2 * block + i])
      return ProjectionMode::kThreeAxis;
  return ProjectionMode::kZOnly;
}

py::array_t<Proj> projectionsArray(const Proj* values, int n) {
  py::array_t<Proj> out({3, n, n});
  std::copy(values, values + 3 * static_cast<std::size_t>(n) * n, out.mutable_data());
  return out;
}

py::array_t<std::int32_t> spheresArray(const Conf& conf) {
  py::array_t<std::int32_t> out({static_cast<py::ssize_t>(conf.data.size()), py::ssize_t{4}});
  auto a = out.mutable_unchecked<2>();
  for (std::size_t i = 0; i < conf.data.size(); ++i) {
    const Rudavi& s = conf.data[i];
    const auto k = static_cast<py::ssize_t>(i);
    a(k, 0) = s.x;
    a(k, 1) = s.y;
    a(k, 2) = s.z;
    a(k, 3) = s.r;
  }
  return out;
}

Conf confFrom(const py::handle& spheres, const char* what) {
  const std::vector<std::int32_t> v = arrays::intMatrix(spheres, what, 4);
  std::vector<Rudavi> data(v.size() / 4);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = Rudavi{v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
    if (data[i].r < 0)
      throw py::value_error(std::string(what) + ": sphere " + std::to_string(i) +
                            " has a negative radius");
  }
  return confOf(std::move(data));
}

int checkedSide(int n) {
  if (n <= 0) throw py::value_error("n must be positive, not " + std::to_string(n));
  return n;
}

py::array_t<bool> voxeliseArray(const py::handle& spheres, int n) {
  const Conf conf = confFrom(spheres, "spheres");
  checkedSide(n);
  std::vector<std::uint8_t> cube(static_cast<std::size_t>(n) * n * n);
  {
    py::gil_scoped_release release;
    ModelUse use;
    prepareModel(n);
    std::vector<Proj> scratch(3 * static_cast<std::size_t>(n) * n);
    makeProjs(&conf, scratch.data());
    std::size_t i = 0;
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z) cube[i++] = static_cast<std::uint8_t>(pictureVoxel(x, y, z));
  }
  py::array_t<bool> out({n, n, n});
  std::copy(cube.begin(), cube.end(), out.mutable_data());
  return out;
}

py::array_t<Proj> project(const py::handle& spheres, int n, const std::string& axes) {
  const Conf conf = confFrom(spheres, "spheres");
  checkedSide(n);
  const ProjectionMode mode = modeOfAxes(axes);
  std::vector<Proj> values(3 * static_cast<std::size_t>(n) * n);
  {
    py::gil_scoped_release release;
    ModelUse use;
    prepareModel(n);
    makeProjs(&conf, values.data(), mode);
  }
  return projectionsArray(values.data(), n);
}

py::array_t<Proj> projectVolumeArray(const py::handle& volume, const std::string& axes) {
  int n = 0;
  const std::vector<std::uint8_t> v = arrays::voxelCube(volume, "volume", n);
  const ProjectionMode mode = modeOfAxes(axes);
  std::vector<Proj> values;
  {
    py::gil_scoped_release release;
    VoxelVolume cube(n);
    std::size_t i = 0;
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z)
          if (v[i++]) cube.set(x, y, z);
    values = volumeProjections(cube, mode);
  }
  return projectionsArray(values.data(), n);
}

long long fitness(const py::handle& spheres, const py::handle& projections,
                  const py::object& axes) {
  const Conf conf = confFrom(spheres, "spheres");
  int n = 0;
  const std::vector<Proj> values = arrays::projectionBlocks(projections, "projections", n);
  const ProjectionMode mode = modeOf(axes, values, n);
  py::gil_scoped_release release;
  ModelUse use;
  prepareModel(n);
  return calcFitness(&conf, values.data(), mode);
}

py::tuple makeCase(std::uint32_t seed, int n, const std::string& axes, const py::object& noiseText,
                   const py::object& noiseSeed) {
  const ProjectionMode mode = modeOfAxes(axes);
  if (!pictureSizeSupported(n)) throw py::value_error("Picture size must be at least 10.");
  noise::Model model;
  if (!noiseText.is_none()) {
    const std::string why =
        noise::parse(py::cast<std::string>(noiseText), noise::kDefaultMu, model);
    if (!why.empty()) throw py::value_error("noise: " + why);
  }
  Conf conf;
  std::vector<Proj> values(3 * static_cast<std::size_t>(n) * n);
  {
    py::gil_scoped_release release;
    ModelUse use;
    // spherecast's steps: the size, init seeded with mix(seed), one member,
    // its projections, then its noise from a generator of the noise's own.
    picSize = n;
    const std::uint32_t generatorSeed = seed::mix(seed);
    if (!init(generatorSeed)) throw arrays::MemoryFailure("Can't initialize the program.");
    if (!genInitPop(&conf, 1)) throw arrays::MemoryFailure("Can't generate initial population.");
    makeProjs(&conf, values.data(), mode);
    if (model.kind != noise::Kind::kNone) {
      const std::vector<Proj> clean = values;
      const std::uint32_t drawSeed =
          noiseSeed.is_none() ? defaultNoiseSeed(generatorSeed) : noiseSeed.cast<std::uint32_t>();
      applyNoise(clean.data(), values.data(), n, mode, model, drawSeed);
    }
  }
  return py::make_tuple(spheresArray(conf), projectionsArray(values.data(), n));
}

py::tuple logRowTuple(const SphereLogRow& r) {
  return py::make_tuple(r.iteration, r.evaluations, r.best, r.mean, r.worst, r.spheresBest,
                        r.spheresBestPruned, r.spheresMean, r.seconds);
}

// The run's failure as an exception: the last line it printed, a message of
// voxelbreed's standard output or error.
[[noreturn]] void raiseRunFailure(int status, const std::string& out, const std::string& err) {
  std::string message;
  for (const std::string& line : linesOf(out))
    if (line.rfind("iteration: ", 0) != 0 && line.rfind("best fitness: ", 0) != 0) message = line;
  if (message.empty()) {
    const std::vector<std::string> errLines = linesOf(err);
    message = errLines.empty() ? "voxelbreed: the run failed" : errLines.back();
  }
  message += " (status " + std::to_string(status) + ")";
  if (message.rfind("voxelbreed: cannot resume from", 0) == 0) throw py::value_error(message);
  if (message.find("memory") != std::string::npos) throw arrays::MemoryFailure(message);
  throw std::runtime_error(message);
}

struct SearchOptions {
  int population = 0, epsilon = 0, iterations = 0;
  double crossover = 0, count = 0, move = 0, resize = 0;
  int cap = 0, islands = 0;
  // voxelbreed's --checkpoint, --resume and --checkpoint-every; empty: none.
  std::string checkpoint, resume;
  double checkpointEvery = 300;
};

py::dict reconstruct(const py::handle& projections, std::uint32_t seed, bool tuned,
                     std::int64_t budget, double timeLimit, int threads, const py::object& callback,
                     const py::object& axes, const SearchOptions& options) {
  int n = 0;
  std::vector<Proj> values = arrays::projectionBlocks(projections, "projections", n);
  const ProjectionMode mode = modeOf(axes, values, n);
  if (!pictureSizeSupported(n)) throw py::value_error("Picture size must be at least 10.");
  requireCallable(callback);

  VoxelbreedSettings settings;
  settings.seed = seed;
  settings.tuned = tuned;
  settings.evaluationBudget = budget;
  settings.timeLimit = timeLimit;
  settings.threads = threads;
  if (options.population > 0) settings.popSize = options.population;
  settings.epsilon = options.epsilon;
  if (options.iterations > 0) settings.maxiter = options.iterations;
  settings.pos_CO = options.crossover;
  settings.pos_m_nr = options.count;
  settings.pos_m_move = options.move;
  settings.pos_m_size = options.resize;
  settings.sphereCap = options.cap;
  settings.islands = options.islands;
  settings.checkpointFileName = options.checkpoint;
  settings.resumeFileName = options.resume;
  settings.checkpointEverySeconds = options.checkpointEvery;
  // A checkpoint that cannot be read is a file's failure; one whose content
  // is refused is the run's (a ValueError with voxelbreed's reason).
  if (!options.resume.empty()) {
    errno = 0;
    if (std::FILE* f = std::fopen(options.resume.c_str(), "rb")) {
      std::fclose(f);
    } else {
      const int error = errno != 0 ? errno : ENOENT;
      throw arrays::FileFailure(
          error, "voxelbreed: cannot resume from '" + options.resume + "': " + std::strerror(error),
          options.resume);
    }
  }

  CapturedStream out, err;
  RunHost host;
  host.out = out.file();
  host.err = err.file();
  host.input = ProjArray{values.data(), n, mode};
  host.writeResult = false;
  RunWatch<SphereLogRow> watch(callback, logRowTuple);
  host.onRow = [&watch](const SphereLogRow& row) { watch.rows.push_back(row); };

  Conf best;
  int bestFitness = 0, iterations = 0, status = 0;
  long long evaluations = 0;
  RunEnd end;
  stop_rule::Stop reason = stop_rule::Stop::kGoOn;
  {
    py::gil_scoped_release release;
    ModelUse use;
    SphereReconstruction run(settings, host);
    end = run.start();
    if (!end) {
      // No timer: it would be the process's, not this run's.
      run.beginLoop(/*timer=*/false);
      watch.look();
      while ((reason = run.stop(watch.says())) == stop_rule::Stop::kGoOn) {
        end = run.iterate();
        if (end) break;
        run.checkpointIfDue();
        watch.look();
      }
    }
    if (!end) {
      // The state before the last simplification, from which a resumed run
      // finishes as this one does (voxelbreed writes it there too).
      run.writeCheckpoint();
      status = run.finish();
      // The finish's row (the tuned search's) reaches the callback too; a
      // stop it asks for, or Ctrl-C, is then how the run ended.
      if (status == 0 && watch.rowsUnseen()) {
        watch.look();
        if (const stop_rule::HostSays says = watch.says(); says.asked || says.signal != 0)
          reason = run.stop(says);
      }
    }
    if (!end && status == 0) {
      best = run.population().members[static_cast<std::size_t>(run.population().bestitem)];
      bestFitness = run.population().bestfitness;
      iterations = run.iterations();
      evaluations = run.context().evaluations.load();
    }
  }
  watch.rethrow();
  if (end) raiseRunFailure(*end, out.text(), err.text());
  if (status != 0) raiseRunFailure(status, out.text(), err.text());

  py::list warnings;
  for (const std::string& line : linesOf(err.text())) warnings.append(line);
  py::dict result;
  result["spheres"] = spheresArray(best);
  result["fitness"] = bestFitness;
  result["log"] = watch.log();
  result["iterations"] = iterations;
  result["evaluations"] = evaluations;
  result["stop_reason"] = watch.reasonText(reason);
  result["interrupted"] = watch.interrupted;
  result["output"] = out.text();
  result["warnings"] = warnings;
  return result;
}

// A projections file (text, .npy or TIFF) as voxelbreed reads it:
// (projections, axes). A file that cannot be opened or read raises
// OSError, one whose content is refused ValueError, both with voxelbreed's
// message and the reason.
py::tuple readProjections(const std::string& path) {
  ProjectionFile file;
  {
    py::gil_scoped_release release;
    file = readProjectionFile(path.c_str());
  }
  if (file.status != ProjectionReadStatus::kRead) {
    std::string message = projectionReadMessage(file.status);
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (file.error != 0)
      throw arrays::FileFailure(file.error, message + " " + std::strerror(file.error), path);
    if (!file.problem.empty())
      message += " '" + path + "': " + file.problem;
    else
      message += " '" + path + "'";
    throw py::value_error(message);
  }
  return py::make_tuple(projectionsArray(file.values.get(), file.size),
                        file.mode == ProjectionMode::kThreeAxis ? "zyx" : "z");
}

py::list score3d(const py::handle& truth, const py::handle& result, const py::handle& projections,
                 const py::object& axes) {
  Case3d c;
  c.truth = confFrom(truth, "truth");
  c.result = confFrom(result, "result");
  c.projections = arrays::projectionBlocks(projections, "projections", c.n);
  c.mode = modeOf(axes, c.projections, c.n);
  if (c.n > kMaxJudgeSide)
    throw py::value_error("projections: side " + std::to_string(c.n) + " is above the judge's " +
                          std::to_string(kMaxJudgeSide));
  for (const Conf* conf : {&c.truth, &c.result})
    if (conf->nrObjects > kMaxJudgeSpheres)
      throw py::value_error("more than " + std::to_string(kMaxJudgeSpheres) + " spheres");
  ScoreLine line;
  {
    py::gil_scoped_release release;
    ModelUse use;  // the z-only fitness is the programs' own evaluator
    prepareModel(c.n);
    line = scoreLine3d(scoreCase3d(c));
  }
  return scorePairs(line);
}

}  // namespace

void bindModel3d(py::module_& m) {
  m.def("voxelise", &voxeliseArray, py::arg("spheres"), py::arg("n"));
  m.def("project", &project, py::arg("spheres"), py::arg("n"), py::arg("axes") = "z");
  m.def("project_volume", &projectVolumeArray, py::arg("volume"), py::arg("axes") = "z");
  m.def("fitness", &fitness, py::arg("spheres"), py::arg("projections"),
        py::arg("axes") = py::none());
  m.def("make_case", &makeCase, py::arg("seed"), py::arg("n"), py::arg("axes"), py::arg("noise"),
        py::arg("noise_seed"));
  py::class_<SearchOptions>(m, "SearchOptions")
      .def(py::init<>())
      .def_readwrite("population", &SearchOptions::population)
      .def_readwrite("epsilon", &SearchOptions::epsilon)
      .def_readwrite("iterations", &SearchOptions::iterations)
      .def_readwrite("crossover", &SearchOptions::crossover)
      .def_readwrite("count", &SearchOptions::count)
      .def_readwrite("move", &SearchOptions::move)
      .def_readwrite("resize", &SearchOptions::resize)
      .def_readwrite("cap", &SearchOptions::cap)
      .def_readwrite("islands", &SearchOptions::islands)
      .def_readwrite("checkpoint", &SearchOptions::checkpoint)
      .def_readwrite("resume", &SearchOptions::resume)
      .def_readwrite("checkpoint_every", &SearchOptions::checkpointEvery);
  m.def("reconstruct", &reconstruct, py::arg("projections"), py::arg("seed"), py::arg("tuned"),
        py::arg("budget"), py::arg("time_limit"), py::arg("threads"), py::arg("callback"),
        py::arg("axes"), py::arg("options"));
  m.def("read_projections", &readProjections, py::arg("path"));
  m.def("score3d", &score3d, py::arg("truth"), py::arg("result"), py::arg("projections"),
        py::arg("axes") = py::none());
}
