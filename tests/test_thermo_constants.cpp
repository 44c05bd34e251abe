// Mean element masses: the values of the isotope table summed as doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "thermo_constants.h"

namespace {

TEST(ElementMasses, KnownMeanMasses) {
  const std::vector<double> m = initmass();
  ASSERT_EQ(m.size(), 150u);
  // Sums of isotope mass times abundance in increasing mass number, as doubles.
  EXPECT_EQ(m[1], 1.0079407540557772);     // H
  EXPECT_EQ(m[3], 6.94003660291572);       // Li
  EXPECT_EQ(m[6], 12.010735896735248);     // C
  EXPECT_EQ(m[8], 15.999404924318277);     // O
  EXPECT_EQ(m[26], 55.845144433865904);    // Fe
  EXPECT_EQ(m[79], 196.96656879);          // Au
  EXPECT_EQ(m[92], 238.0289104616574);     // U
  EXPECT_EQ(m[118], 294.21392);            // Og
}

TEST(ElementMasses, SingleIsotopesAndChosenIsotopes) {
  const std::vector<double> m = initmass();
  EXPECT_EQ(m[11], 22.989769282);   // Na, one natural isotope
  EXPECT_EQ(m[43], 97.9072124);     // Tc-98, no natural composition
  EXPECT_EQ(m[106], 271.13393);     // Sg-271
  EXPECT_EQ(m[108], 269.13375);     // Hs-269
  EXPECT_EQ(m[115], 289.19363);     // Mc-289
  EXPECT_EQ(m[90], 232.0380558);    // Th-232 from its composition
  EXPECT_EQ(m[0], 0.0);
  for (int z = 119; z < 150; ++z) EXPECT_EQ(m[z], 0.0) << z;
}

// Every element 1 to 118 has a mass near Z times 2 to 2.6 (heavier than Z
// protons, lighter than the heaviest nuclides), and its abundances add up to 1.
TEST(ElementMasses, EveryElementIsCovered) {
  const std::vector<double> m = initmass();
  std::map<int, double> total;
  for (std::size_t k = 0; k < kIsotopeCount; ++k) {
    const IsotopeRow &r = kIsotopes[k];
    total[r.z] += r.abundance;
    EXPECT_GE(r.a, r.z);
    EXPECT_NEAR(r.mass, r.a, 0.5) << r.z << "-" << r.a;  // mass within half a unit of A
    if (k > 0) {
      EXPECT_TRUE(kIsotopes[k - 1].z < r.z || kIsotopes[k - 1].a < r.a) << "order at " << k;
    }
  }
  for (int z = 1; z <= 118; ++z) {
    EXPECT_NEAR(total[z], 1.0, 1e-6) << z;
    EXPECT_GT(m[z], z) << z;
    EXPECT_LT(m[z], 2.6 * z + 2) << z;
  }
  const std::vector<double> again = initmass();
  EXPECT_EQ(again, m);
}

}  // namespace
