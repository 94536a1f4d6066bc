// The frame-stamped lines of a headless run.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "showcase/record/FrameJournal.h"

namespace game::showcase {
namespace {

// Notes lines in a journal and compares the stored list with the text echoed to the stream.
TEST(FrameJournal, StampsEachLineWithItsFrameAndEchoesItAsItComes) {
  std::ostringstream out;
  FrameJournal journal(&out);
  journal.Note(1, "state Home (level 1)");
  EXPECT_EQ(out.str(), "[frame     1] state Home (level 1)\n") << "written at once, not at the end";
  journal.Note(123456, "wide");
  // The frame number is right-aligned in five columns; a longer one widens the stamp and loses no
  // digit.
  EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"[frame     1] state Home (level 1)", "[frame 123456] wide"}));

  // Without a stream nothing is echoed, but the line is still kept.
  FrameJournal quiet(nullptr);
  quiet.Note(7, "kept");
  EXPECT_EQ(quiet.Lines(), std::vector<std::string>{"[frame     7] kept"});
}

}  // namespace
}  // namespace game::showcase
