/*
 * Pins ProductName's output for two model names: digits stay, letters are raised, pw5100n becomes
 * PW5100N.
 */
#include "spool_common/spooler_labels.h"

#include <gtest/gtest.h>

namespace qvspool {
namespace {

TEST(SpoolerLabels, ProductNameHasTheMakerAndTheModelInCapitals) {
    EXPECT_EQ(ProductName("pw5100"), "Quorvel PW5100");
    EXPECT_EQ(ProductName("pw5100n"), "Quorvel PW5100N");
}

}  // namespace
}  // namespace qvspool
