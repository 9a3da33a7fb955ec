// Puts the images of the shipped definition files that the tests link to use while it
// lives, and none again after it (the tests load tables parsed by default). Without
// images in the build it leaves the parser in use.
#pragma once

#include "tables/table_image.h"

// Whether the tests link the images.
#if YOMEL_TEST_TABLE_IMAGES
inline constexpr bool kTableImagesLinked = true;
#else
inline constexpr bool kTableImagesLinked = false;
#endif

struct TableImagesInUse {
  TableImagesInUse() {
#if YOMEL_TEST_TABLE_IMAGES
    std::size_t count = 0;
    const TableImage* images = shippedTableImages(count);
    useTableImages(images, count);
#endif
  }
  ~TableImagesInUse() { useTableImages(nullptr, 0); }
  TableImagesInUse(const TableImagesInUse&) = delete;
  TableImagesInUse& operator=(const TableImagesInUse&) = delete;
};
