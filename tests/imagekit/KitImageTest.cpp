#include "imagekit/KitImage.h"

#include <gtest/gtest.h>

TEST(KitImage, CreatesBlankImage) {
    imagekit::KitImage image;
    ASSERT_TRUE(image.create(3, 2, 24));
}
