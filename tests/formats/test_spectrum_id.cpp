#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sans/formats/spectrum_id.h"

namespace sans::formats {
namespace {

TEST(SpectrumIdentifier, PadsNumberAndExtension) {
  struct Case {
    const char* typed;
    const char* identifier;
  };
  const Case cases[] = {
      {"500", "0500.00"},   {"500.3", "0500.03"},   {"12345.1", "2345.01"}, {"500.", "0500.00"},
      {"7.123", "0007.23"}, {"1.2.3", "01.2.03"},   {"-1", "00-1.00"},      {"0", "0000.00"},
      {".5", "0000.05"},    {"0500.03", "0500.03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_spectrum_identifier(c.typed), std::optional<std::string>(c.identifier))
        << "typed " << c.typed;
  }
}

TEST(SpectrumIdentifier, EmptyAnswerGivesNoIdentifier) {
  EXPECT_EQ(make_spectrum_identifier(""), std::nullopt);
}

}  // namespace
}  // namespace sans::formats
