// reconbench._core: the bench's libraries on numpy arrays. The package's
// __init__.py gives these functions their documented signatures.

#include <pybind11/pybind11.h>

#include "python/arrays.h"

namespace py = pybind11;

void bindModel3d(py::module_& m);
void bindPipe2d(py::module_& m);

PYBIND11_MODULE(_core, m) {
  m.doc() = "The reconstruction bench's forward models, searches and judge";
  // Exceptions of other types leave this function again, and pybind11 hands them to its other
  // translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const arrays::MemoryFailure& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const arrays::FileFailure& e) {
      py::object error = py::reinterpret_steal<py::object>(
          PyObject_CallFunction(PyExc_OSError, "iss", e.error, e.what(), e.path.c_str()));
      // OSError picks a subclass from the errno, such as FileNotFoundError for ENOENT, so the type
      // is taken from the object made. If making it failed, Python's own error stands.
      if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
  });
  bindModel3d(m);
  bindPipe2d(m);
}
