// The 2D half of reconbench._core: parallel-beam projections of a pipe
// configuration on numpy arrays.

#include <cmath>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "python/arrays.h"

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

}  // namespace

void bindPipe2d(py::module_& m) {
  m.def("project_pipe", &projectPipe, py::arg("circles"), py::arg("lac_cyl"), py::arg("lac_circ"),
        py::arg("angles"), py::arg("pic_size"), py::arg("exact") = true);
}
