#pragma once

class QImage;

namespace tarvik {

// Blurs a premultiplied ARGB image in place with a Gaussian of `sigma` pixels, approximated by
// three box blurs each way (within a few percent of the true kernel).
void gaussianBlur(QImage& image, double sigma);

}  // namespace tarvik
