// The 2D half of reconbench._core: parallel-beam projections of a pipe
// configuration on numpy arrays.

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "geometry2d/picture_settings.h"
#include "judge/scores2d.h"
#include "python/arrays.h"
#include "python/score_pairs.h"
#include "recon2d/control_files.h"

namespace py = pybind11;

namespace {

// circles: (k, 3) of x, y, r, the wall first, then the bore, then the
// inclusions.
CircConf pipeFrom(const py::handle& circles, double lacCyl, double lacCirc) {
  std::vector<long> shape{-1, 3};
  const std::vector<double> v = arrays::realArray(circles, "circles", shape);
  if (shape[0] < 2)
    throw py::value_error("circles must hold the wall and the bore at least, not " +
                          std::to_string(shape[0]) + " circles");
  CircConf conf;
  conf.nr_objects = static_cast<int>(shape[0]);
  for (long i = 0; i < shape[0]; ++i) {
    const Circle c{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    if (c.r < 0)
      throw py::value_error("circles: circle " + std::to_string(i) + " has a negative radius");
    conf.data.push_back(c);
  }
  conf.lac_cyl = lacCyl;
  conf.lac_circ = lacCirc;
  return conf;
}

// One row of pic_size bins per angle, the views every program makes:
// detector positions 0 ... pic_size - 1, spacing 1, rotation centre in the
// middle of the picture. exact: proj angle by angle, as the generator
// projects a case; otherwise proj_fast, the reconstruction's scorer.
py::array_t<double> projectPipe(const py::handle& circles, double lacCyl, double lacCirc,
                                const py::handle& angles, int picSize, bool exact) {
  const CircConf conf = pipeFrom(circles, lacCyl, lacCirc);
  std::vector<long> shape{-1};
  const std::vector<double> a = arrays::realArray(angles, "angles", shape);
  if (a.empty()) throw py::value_error("angles must hold one angle at least");
  if (picSize < 1)
    throw py::value_error("pic_size must be positive, not " + std::to_string(picSize));
  if (!std::isfinite(lacCyl) || !std::isfinite(lacCirc))
    throw py::value_error("the attenuation coefficients must be finite");
  const double hi = static_cast<double>(picSize) - 1.0;
  const double centre = (static_cast<double>(picSize) - 1.0) / 2;
  std::vector<Projection> views(a.size());
  {
    py::gil_scoped_release release;
    if (exact) {
      for (std::size_t i = 0; i < views.size(); ++i)
        proj(views[i], conf, a[i], 0.0, hi, centre, centre, 1.0);
    } else {
      std::vector<Projection*> pointers;
      for (Projection& view : views) pointers.push_back(&view);
      proj_fast(pointers.data(), conf, a.data(), static_cast<int>(a.size()), 0.0, hi, centre,
                centre, 1.0);
    }
  }
  const auto bins = static_cast<py::ssize_t>(views[0].bins.size());
  py::array_t<double> out({static_cast<py::ssize_t>(views.size()), bins});
  for (std::size_t i = 0; i < views.size(); ++i)
    std::copy(views[i].bins.begin(), views[i].bins.end(), out.mutable_data() + i * bins);
  return out;
}

// The judge scores with the process-wide pic_size; one score at a time.
std::mutex pictureLock;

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
  if (static_cast<long long>(picSize) * picSize > (1ll << 28))
    throw py::value_error("pic_size " + std::to_string(picSize) + " is too large");
  c.settings.proj_num = static_cast<int>(c.settings.proj_angle.size());
  c.settings.lac_cyl = lacCyl;
  c.settings.lac_circ = lacCirc;
  c.settings.projector = exact ? Projector::kExact : Projector::kFast;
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
  ScoreLine line;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> hold(pictureLock);
    pic_size = picSize;
    line = scoreLine2d(scoreCase2d(c));
  }
  return scorePairs(line);
}

}  // namespace

void bindPipe2d(py::module_& m) {
  m.def("project_pipe", &projectPipe, py::arg("circles"), py::arg("lac_cyl"), py::arg("lac_circ"),
        py::arg("angles"), py::arg("pic_size"), py::arg("exact") = true);
  const RunParameters defaults;
  m.def("score2d", &score2d, py::arg("truth"), py::arg("lac_cyl"), py::arg("lac_circ"),
        py::arg("result"), py::arg("measured"), py::arg("angles"), py::arg("pic_size"),
        py::arg("penalty") = py::none(), py::arg("proj_weight") = defaults.proj_weight,
        py::arg("penalty_weight") = defaults.penalty_weight, py::arg("exact") = false);
}
