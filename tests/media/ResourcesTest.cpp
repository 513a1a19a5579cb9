/*
 * Checks that resource lookup gives an empty result for an unknown id and, for the entries of the
 * embedded table, their own bytes uncopied.
 */
#include "media/Resources.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

TEST(ResourcesTest, UnknownResourcesAreEmpty) {
    EXPECT_TRUE(FindResource(ResourceType::Gif, 999999).empty());
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        const auto found = FindResource(r.type, r.id);
        EXPECT_EQ(found.data(), r.data) << r.id;
        EXPECT_EQ(found.size(), r.size);
    }
}

}  // namespace
}  // namespace zavrik
