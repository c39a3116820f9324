// Runs a statement that must end the process with a fatal message, and
// checks the exit status 1 and the text it printed. The tool prints only to
// standard output, so the child process sends standard output to the error
// stream, where the death test reads it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define EXPECT_FATAL(statement, text)                         \
    EXPECT_EXIT(                                              \
        {                                                     \
            dup2(STDERR_FILENO, STDOUT_FILENO);               \
            statement;                                        \
        },                                                    \
        ::testing::ExitedWithCode(1), text)
