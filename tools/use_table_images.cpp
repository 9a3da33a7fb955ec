// Linked into the program alone: before main runs, the images of the shipped
// definition files that the build generated are put to use.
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
