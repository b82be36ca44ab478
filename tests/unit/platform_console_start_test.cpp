// A program that never resets the console (vpack, whose decoder writes its
// counts to it) still finds it as every run starts: the whole screen as the
// window, the cursor at its top-left, attribute 7, no key pending. Checked
// in a fresh process, before anything else has touched the console.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/console.h"

namespace {

TEST(ConsoleAtStart, IsReadyBeforeAnyReset)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts the test binary anew
    EXPECT_EXIT(
        {
            bool ready = cursorColumn() == 1 && cursorRow() == 1 && currentTextAttribute() == 7;
            writeNumber(42);
            ready = ready && screenChar(1, 1) == '4' && screenChar(2, 1) == '2' && screenAttribute(1, 1) == 7 &&
                    cursorColumn() == 3;
            moveCursor(80, 25);
            writeChar('x'); // the last cell scrolls the whole screen
            ready = ready && screenChar(80, 24) == 'x' && screenChar(1, 1) == ' ' && cursorColumn() == 1;
            std::exit(ready ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
