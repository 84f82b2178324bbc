// COM's reading of a ThreadingModel value, by which the library makes its
// graph and norvdiag judges a registration.
#include "common/threading_model.h"

#include <gtest/gtest.h>

TEST(ThreadingModel, TheThreeKnownValuesInAnyCaseAndEverythingElseIsMainThreaded) {
  const struct {
    const char* value;
    ClassThreading threading;
  } cases[] = {
      {"Both", ClassThreading::kBoth},          {"both", ClassThreading::kBoth},
      {"Apartment", ClassThreading::kApartment}, {"APARTMENT", ClassThreading::kApartment},
      {"Free", ClassThreading::kFree},          {"fReE", ClassThreading::kFree},
      {"", ClassThreading::kMainOnly},          {"Neutral", ClassThreading::kMainOnly},
      {"Single", ClassThreading::kMainOnly},    {"Apartments", ClassThreading::kMainOnly},
      {"Apart", ClassThreading::kMainOnly},     {"Both ", ClassThreading::kMainOnly},
  };
  for (const auto& c : cases) EXPECT_EQ(ThreadingOfModel(c.value), c.threading) << '"' << c.value << '"';
}
