// The pictures in a build without Cairo: none, and a note saying why; the
// scores do not depend on them.
#include "judge/pictures.h"

bool picturesSupported() { return false; }

namespace {

PictureOutcome none(const std::string& prefix) {
  return PictureOutcome{"truthscore: cannot draw the pictures '" + prefix +
                            "_*.png': this truthscore was built without Cairo "
                            "(Debian: libcairo2-dev)",
                        false};
}

}  // namespace

PictureOutcome writePictures2d(const std::string& prefix, const PictureCase&,
                               const std::vector<unsigned char>&, const std::vector<unsigned char>&,
                               int) {
  return none(prefix);
}

PictureOutcome writePictures3d(const std::string& prefix, const PictureCase&, const VoxelVolume&,
                               const VoxelVolume&) {
  return none(prefix);
}
