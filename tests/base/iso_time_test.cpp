/*
 * Checks which ISO 8601 texts base::iso8601 reads, how base::isoformat writes them back and which
 * moment base::epoch_seconds gives. A table drives most of it, with refused texts as rows of their
 * own; the second test looks at what the parsed value remembers about its source.
 */
#include "base/iso_time.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr double MAY_FIRST_10H = 1714557600;  // 2024-05-01T10:00:00Z

// The offset stays in the text but is taken out of the epoch: 12:00 at +02:00 and 09:30 at -00:30
// are both 10:00 UTC. A date alone counts from midnight, 10 hours or 36000 seconds earlier.
TEST(Iso8601, TheFormsKaggleSendsAndTheirPythonForm) {
  struct Row {
    const char* text;
    const char* iso;  // nullptr: not read
    // Left empty where only the text form is compared.
    std::optional<double> epoch = std::nullopt;
  } rows[] = {
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00", MAY_FIRST_10H},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00+00:00", MAY_FIRST_10H},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00+00:00", MAY_FIRST_10H},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500000+00:00", MAY_FIRST_10H + 0.5},
      {"2024-05-01T10:00:00,25Z", "2024-05-01T10:00:00.250000+00:00", MAY_FIRST_10H + 0.25},
      // Any length of fraction: microseconds are shown, finer digits cut.
      {"2024-05-01T10:00:00.123456789123Z", "2024-05-01T10:00:00.123456+00:00"},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T12:00:00+02:00", MAY_FIRST_10H},
      {"2024-05-01T09:30:00-0030", "2024-05-01T09:30:00-00:30", MAY_FIRST_10H},
      {"2024-05-01T13:00:00+03", "2024-05-01T13:00:00+03:00", MAY_FIRST_10H},
      {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00-00:00", MAY_FIRST_10H},
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00", MAY_FIRST_10H},  // no zone: UTC
      {"2024-05-01T10:00Z", "2024-05-01T10:00:00+00:00", MAY_FIRST_10H},
      {"  2024-05-01T10:00:00Z\n", "2024-05-01T10:00:00+00:00", MAY_FIRST_10H},
      {"2024-05-01", "2024-05-01T00:00:00", MAY_FIRST_10H - 36000},  // a date alone
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59+00:00"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T10:60:00Z", nullptr},
      {"2024-05-01T10:00:60Z", nullptr},
      {"2024-05-01T10:00:00+24:00", nullptr},
      {"2024-05-01T10:00:00.Z", nullptr},
      {"2024-05-01T10:00:00 Z", nullptr},
      {"2024-05-01T10", nullptr},
      {"0000-01-01", nullptr},
      {"2024-5-1", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& r : rows) {
    auto t = base::iso8601(r.text);
    if (!r.iso) {
      EXPECT_EQ(t, std::nullopt) << r.text;
      continue;
    }
    // Must be ASSERT, since the lines below dereference t.
    ASSERT_TRUE(t) << r.text;
    EXPECT_EQ(base::isoformat(*t), r.iso) << r.text;
    if (r.epoch) {
      EXPECT_DOUBLE_EQ(base::epoch_seconds(*t), *r.epoch) << r.text;
    }
  }
}

TEST(Iso8601, SaysWhetherATimeWasGivenAndKeepsTheZoneAsWritten) {
  auto date = base::iso8601("2024-05-01");
  ASSERT_TRUE(date);
  // isoformat writes a date alone with 00:00:00, so this flag is what tells it from a real
  // midnight.
  EXPECT_FALSE(date->has_time);
  auto z = base::iso8601("2024-05-01T10:00:00.25Z");
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->has_time);
  // Kept as Z although isoformat writes it as +00:00.
  EXPECT_EQ(z->zone, base::IsoTime::Zone::Z);
  // The second argument stands in place of the "T", and the fraction .25 is filled up to six
  // digits.
  EXPECT_EQ(base::isoformat(*z, ' '), "2024-05-01 10:00:00.250000+00:00");
}

}  // namespace
