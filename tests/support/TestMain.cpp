// The entry of every GoogleTest program (in place of GoogleTest's own main):
// the tests run in a program set up as ours are, where a write to a peer that
// has gone (an office that was ended, a child that stopped reading) fails with
// EPIPE instead of ending the program with SIGPIPE.
#include <gtest/gtest.h>

#include "platform/BrokenPipe.h"

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
