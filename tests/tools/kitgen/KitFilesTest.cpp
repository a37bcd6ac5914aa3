// The kit kitgen makes is the one the program loads: the program's sound table and the kit's file
// list name the same files in the same order.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "app/SoundTable.h"
#include "tools/kitgen/KitFiles.h"

TEST(KitFilesTest, AreTheFilesOfTheProgramsSoundTableInSlotOrder) {
  ASSERT_EQ(std::size(kSoundFiles), std::size(kitgen::kKitFiles));
  for (const SoundFile& file : kSoundFiles) {
    ASSERT_GE(file.nSlot, 0);
    ASSERT_LT(static_cast<std::size_t>(file.nSlot), std::size(kitgen::kKitFiles));
    EXPECT_EQ(file.szPath, std::string(kitgen::kKitFiles[file.nSlot])) << "slot " << file.nSlot;
  }
}
