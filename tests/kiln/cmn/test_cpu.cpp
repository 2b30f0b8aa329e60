/*
 * Feeds scripted identification results and counters into processor detection, then checks the
 * vendor, signature, feature flags and clock that come out, and the memory copy and fill routines
 * chosen from them. A test edits g_fake or the environment, calls CPU_detect, which reads both
 * through fakecpuid and the override variables, and then looks at CPU_info. The order matters: a
 * change to the script shows up only after another detection, whereas a change to the flags
 * themselves takes effect at once. The fixture installs the fakes and takes them out again, and
 * the last test runs detection on the real processor.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kiln/cmn/cpu.h"
#include "kiln/cmn/fastmem.h"
#include "kiln/cmn/mem.h"

namespace {

// A scripted processor for the identification instruction.
struct FakeCpu {
  // Must have at least 12 characters, since fakecpuid copies three groups of four from it.
  const char* vendor = "GenuineIntel";
  uint32_t family = 6;
  uint32_t edx1 = 0;         // leaf 1 EDX
  uint32_t extmax = 0;       // leaf 0x80000000 EAX
  uint32_t extedx = 0;       // leaf 0x80000001 EDX
} g_fake;

// The slots are EAX, EBX, EDX, ECX in that order, not alphabetical, so the vendor text reads
// straight through slots 1 to 3 and the feature bits sit in slot 2. Unknown leaves return zeros.
void fakecpuid(uint32_t out[4], uint32_t leaf) {
  std::memset(out, 0, 16);
  if (leaf == 0) {
    out[0] = 1;
    std::memcpy(&out[1], g_fake.vendor, 4);
    std::memcpy(&out[2], g_fake.vendor + 4, 4);
    std::memcpy(&out[3], g_fake.vendor + 8, 4);
  } else if (leaf == 1) {
    // Family in bits 8 to 11, model in bits 4 to 7, stepping in bits 0 to 3: family 6 gives 0x632,
    // hence the model 3 and stepping 2 expected below.
    out[0] = (g_fake.family << 8) | (3 << 4) | 2;
    out[2] = g_fake.edx1;
  } else if (leaf == 0x80000000u) {
    out[0] = g_fake.extmax;
  } else if (leaf == 0x80000001u) {
    out[2] = g_fake.extedx;
  }
}

constexpr uint32_t TSC = 1u << 4, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25;

int64_t nofrequency() { return 0; }
// A frequency of zero means there is no performance counter; the two null readers depend on
// detection stopping there.
const CpuCounters kNoCounters{&nofrequency, nullptr, nullptr};

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeCpu{};
    // These variables override the detected flags, so values inherited from the shell would change
    // the results.
    for (const char* v : {"ISMMX", "ISK3D", "ISKNI", "ISMOVNT"}) unsetenv(v);
    CPU_setcpuidsource(&fakecpuid);
    CPU_setcounters(&kNoCounters);  // no clock measurement
  }
  void TearDown() override {
    for (const char* v : {"ISMMX", "ISK3D", "ISKNI", "ISMOVNT"}) unsetenv(v);
    CPU_setcpuidsource(nullptr);
    CPU_setcounters(nullptr);
    // Forgets the scripted processor, whose flags would otherwise go on choosing the copy and fill
    // routines in later tests.
    CPU_clear();
  }
};

TEST_F(CpuTest, ReadsSignatureFeaturesAndVendor) {
  g_fake.edx1 = TSC | CMOV | MMX | SSE;
  EXPECT_EQ(CPU_detect(), 0);  // no performance counter: no clock
  const CpuInfo& i = CPU_info();
  EXPECT_STREQ(i.vendor, "GenuineIntel");
  EXPECT_EQ(i.intel, 1);
  EXPECT_EQ(i.amd + i.cyrix + i.centaur, 0);
  EXPECT_EQ(i.family, 6);
  EXPECT_EQ(i.model, 3);
  EXPECT_EQ(i.stepping, 2);
  EXPECT_EQ(i.pentium, 1);
  EXPECT_EQ(i.p6, 1);
  EXPECT_EQ(i.tsc, 1);
  EXPECT_EQ(i.cmov, 1);
  EXPECT_EQ(i.mmx, 1);
  EXPECT_EQ(i.kni, 1);
  // The non-temporal store flag follows the SSE bit here; the next test shows AMD family 6 getting
  // it without that bit.
  EXPECT_EQ(i.movnt, 1);
  EXPECT_EQ(i.k3d, 0);
}

TEST_F(CpuTest, VendorsAndAmdNonTemporalStores) {
  struct Case {
    const char* vendor;
    uint32_t family;
    int32_t intel, amd, cyrix, centaur, movnt;
  };
  const Case cases[] = {
      {"AuthenticAMD", 6, 0, 1, 0, 0, 1},  // MOVNT without EDX bit 25
      {"AuthenticAMD", 5, 0, 1, 0, 0, 0},
      {"CyrixInstead", 6, 0, 0, 1, 0, 0},
      {"CentaurHauls", 6, 0, 0, 0, 1, 0},
      {"SomeoneElse!", 6, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    g_fake.vendor = c.vendor;
    g_fake.family = c.family;
    g_fake.edx1 = MMX;
    CPU_detect();
    const CpuInfo& i = CPU_info();
    EXPECT_EQ(i.intel, c.intel) << c.vendor;
    EXPECT_EQ(i.amd, c.amd) << c.vendor;
    EXPECT_EQ(i.cyrix, c.cyrix) << c.vendor;
    EXPECT_EQ(i.centaur, c.centaur) << c.vendor;
    EXPECT_EQ(i.movnt, c.movnt) << c.vendor << " family " << c.family;
  }
  // 3DNow! comes from the extended leaf, only when it exists.
  g_fake.vendor = "AuthenticAMD";
  // The feature bit is set while the highest extended leaf is still 0, so the first detection must
  // not trust it; raising extmax makes the leaf count.
  g_fake.extedx = 1u << 31;
  CPU_detect();
  EXPECT_EQ(CPU_info().k3d, 0);
  g_fake.extmax = 0x80000001u;
  CPU_detect();
  EXPECT_EQ(CPU_info().k3d, 1);
}

TEST_F(CpuTest, EnvironmentOverridesTheFlags) {
  struct Case {
    const char* var;
    const char* value;
    uint32_t edx1;
    // A pointer to member lets one table name a different flag in each row.
    std::atomic<int32_t> CpuInfo::*flag;
    int32_t want;
  };
  const Case cases[] = {
      {"ISMMX", "0", MMX, &CpuInfo::mmx, 0},
      {"ISMMX", "1", 0, &CpuInfo::mmx, 1},
      {"ISMMX", "yes", MMX, &CpuInfo::mmx, 0},  // not a number: 0
      {"ISK3D", "1", 0, &CpuInfo::k3d, 1},
      {"ISKNI", "1", 0, &CpuInfo::kni, 1},
      {"ISKNI", "0", SSE, &CpuInfo::kni, 0},
      {"ISMOVNT", "0", SSE, &CpuInfo::movnt, 0},
      {"ISMOVNT", "7", 0, &CpuInfo::movnt, 7},  // the number as given
  };
  for (const Case& c : cases) {
    // Set before detection, which is when the variable is read, and removed after the check so
    // that it does not leak into the next row.
    setenv(c.var, c.value, 1);
    g_fake.edx1 = c.edx1;
    CPU_detect();
    EXPECT_EQ(CPU_info().*c.flag, c.want) << c.var << "=" << c.value;
    unsetenv(c.var);
  }
}

TEST_F(CpuTest, FlagsChooseTheCopyAndFillRoutines) {
  CPU_clear();  // before detection: the plain routines
  EXPECT_EQ(MEM_copyroutine(), &memcopy_x86);
  EXPECT_EQ(MEM_fillroutine(), &memfill_x86);

  struct Case {
    const char* vendor;
    uint32_t family, edx1;
    const char* env;  // ISMMX value or null
    MemCopyFn copy;
    MemFillFn fill;
  };
  // SSE wins over MMX. An Intel processor of family 5 or 6 without usable MMX copies with the fild
  // routine but fills with the plain one; family 4, and AMD without MMX, use the plain pair.
  const Case cases[] = {
      {"GenuineIntel", 6, MMX | SSE, nullptr, &memcopy_sse, &memfill_sse},
      {"GenuineIntel", 6, MMX, nullptr, &memcopy_mmx, &memfill_mmx},
      {"GenuineIntel", 6, MMX, "0", &memcopy_fild, &memfill_x86},  // MMX switched off
      {"GenuineIntel", 5, 0, nullptr, &memcopy_fild, &memfill_x86},
      {"GenuineIntel", 4, 0, nullptr, &memcopy_x86, &memfill_x86},
      {"AuthenticAMD", 6, 0, nullptr, &memcopy_x86, &memfill_x86},
  };
  for (const Case& c : cases) {
    g_fake.vendor = c.vendor;
    g_fake.family = c.family;
    g_fake.edx1 = c.edx1;
    if (c.env) setenv("ISMMX", c.env, 1);
    CPU_detect();
    EXPECT_EQ(MEM_copyroutine(), c.copy) << c.vendor << " " << c.family << " " << c.edx1;
    EXPECT_EQ(MEM_fillroutine(), c.fill) << c.vendor << " " << c.family << " " << c.edx1;
    unsetenv("ISMMX");
  }
  // The renderer switches SSE off after detection.
  g_fake.vendor = "GenuineIntel";
  g_fake.edx1 = MMX | SSE;
  CPU_detect();
  // CPU_info hands out the live flags, and the routine is chosen from them when asked, so clearing
  // kni moves the copy to MMX without a new detection.
  CPU_info().kni = 0;
  EXPECT_EQ(MEM_copyroutine(), &memcopy_mmx);
}

TEST(CpuRound, RoundsToUsualClocks) {
  const struct {
    int64_t mhz, want;
  } cases[] = {{66, 67},   {98, 100},  {131, 133}, {166, 167}, {197, 200},
               {266, 267}, {298, 300}, {310, 300}, {445, 450}, {466, 467},
               {520, 533}, {866, 867}, {0, 0}};
  // The table is in megahertz and the function works in hertz. Clocks snap to the usual steps in
  // both directions: 310 falls to 300, while 520 rises to 533.
  for (const auto& c : cases)
    EXPECT_EQ(CPU_roundmhz(c.mhz * 1000000), c.want * 1000000) << c.mhz;
  EXPECT_EQ(CPU_roundmhz(398600000), 400000000);
  EXPECT_EQ(CPU_roundmhz(0), 0);
}

// Scripted counters: each read of the performance counter advances it by
// 1000; the time-stamp counter runs three times as fast.
uint64_t g_perf = 0;
// One million counts a second, so a fifth of a second is 200000 counts, or 200 reads of fakeperf.
int64_t fakefrequency() { return 1000000; }
uint64_t fakeperf() { return g_perf += 1000; }
// Reading the time stamp does not advance time; only fakeperf does.
uint64_t faketsc() { return g_perf * 3; }
const CpuCounters kFakeCounters{&fakefrequency, &fakeperf, &faketsc};

TEST_F(CpuTest, MeasuresTheClockAgainstThePerformanceCounter) {
  CPU_setcounters(&kFakeCounters);
  g_fake.edx1 = TSC;
  // 200000 counts per pass at 3 cycles each: 600000 per fifth of a second.
  const int64_t measured = CPU_measuretsc();
  // 600000 cycles in a fifth of a second make 3000000 a second. The 1% margin allows for the waits
  // ending on whole steps of 1000 counts.
  EXPECT_NEAR(double(measured), 3000000.0, 30000.0);
  EXPECT_EQ(CPU_detect(), CPU_roundmhz(measured));
  EXPECT_EQ(CPU_info().clock, CPU_roundmhz(measured));

  // A counter that never moves ends each wait instead of hanging.
  static const CpuCounters stuck{&fakefrequency, [] { return uint64_t(5); },
                                 [] { return uint64_t(0); }};
  CPU_setcounters(&stuck);
  EXPECT_EQ(CPU_measuretsc(), 0);
}

// Uses no fixture, so the real identification instruction and counters are in place.
TEST(CpuReal, DetectsThisProcessor) {
  CPU_detect();
  const CpuInfo& i = CPU_info();
#if defined(__x86_64__)
  EXPECT_EQ(CPU_hascpuid(), 1);
  EXPECT_EQ(std::strlen(i.vendor), 12u);
  // If ISMMX is set the flag is compared with itself, so an override in the environment does not
  // fail the test.
  EXPECT_EQ(i.mmx, std::getenv("ISMMX") ? i.mmx.load() : 1);
  EXPECT_EQ(i.tsc, 1);
  EXPECT_EQ(i.pentium, 1);
  // Loose: any machine this runs on is faster than 100 MHz.
  EXPECT_GT(i.clock, 100000000);
#endif
  CPU_clear();
}

}  // namespace
