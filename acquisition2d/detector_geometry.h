#pragma once
// Where the detector of a 2D acquisition stands, apart from the projector
// that uses it: positions lo, lo + spacing, ... below hi, and the rotation
// centre (cx, cy). Every view of the bench sees a picture of pic_size pixels
// with positions 0 ... pic_size - 1, spacing 1 and the centre in the middle
// of the picture (49.5 for a picture of 100): ofPicture.

struct DetectorGeometry {
  double lo = 0.0;
  double hi = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  double spacing = 1.0;

  static DetectorGeometry ofPicture(int picSize) {
    const double hi = static_cast<double>(picSize) - 1.0;
    const double centre = (static_cast<double>(picSize) - 1.0) / 2;
    return DetectorGeometry{0.0, hi, centre, centre, 1.0};
  }
};
