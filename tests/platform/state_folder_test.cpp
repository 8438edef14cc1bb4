// The platform's state folder (<root>/.vqplatform) is made in one place with one mode, 0700,
// whichever part of the platform needs it first: only the board's user reaches its channels
// and kernel state.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include <vq/driver.h>

#include "PlatformTestSupport.h"

namespace {

class StateFolderTest : public vqtest::DeviceRootTest {};

TEST_F(StateFolderTest, WhoeverMakesItFirstMakesIt0700) {
  struct Case {
    const char* first;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"a named event (the kernel segment)",
       [] {
         HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"StateFolderTestEvent");
         EXPECT_NE(event, nullptr);
         if (event != nullptr) CloseHandle(event);
       }},
      {"a served device (the device channel)",
       [] {
         VQDRIVER* driver = VQDriverCreate(nullptr);
         ASSERT_NE(driver, nullptr);
         EXPECT_EQ(VQDriverServe(driver, u"STF1:", 0), 0);
         VQDriverDestroy(driver);
       }},
  };
  const mode_t oldMask = umask(0);  // the mode must not depend on the caller's mask
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TearDown();
    SetUp();
    ASSERT_FALSE(HostExists(".vqplatform"));
    c.use();
    struct stat st {};
    ASSERT_EQ(stat(Host(".vqplatform").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  umask(oldMask);
}

}  // namespace
