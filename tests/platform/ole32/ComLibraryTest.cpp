// Tests of CoInitialize and CoUninitialize: counted per thread, S_OK only for the first call.
#include <gtest/gtest.h>

#include <thread>

#include "linux/Win32Internal.h"

namespace {

TEST(ComLibrary, FirstCallSucceedsLaterOnesSayAlreadyAndEachIsUndone) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // one is still open
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  // An extra uninitialisation does not make the count negative.
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(ComLibrary, EveryThreadCountsForItself) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  HRESULT other = E_FAIL;
  std::thread thread([&] {
    other = CoInitialize(nullptr);
    CoUninitialize();
  });
  thread.join();
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
}

}  // namespace
