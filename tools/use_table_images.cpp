// Linked into the program and the shared library alone: before main runs (or as the
// library is loaded), the images of the shipped definition files that the build
// generated are put to use.
#include "tables/table_image.h"

namespace {
struct UseShippedImages {
  UseShippedImages() {
    std::size_t count = 0;
    const TableImage* images = shippedTableImages(count);
    useTableImages(images, count);
  }
} useShippedImages;
}  // namespace
