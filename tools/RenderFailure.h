// What ends a render early: a failure with its message and exit status. Shared by the render tool's
// command line, its input checks and its output writing; a signal's stop is in RenderStop.h.

#pragma once

#include <string>

namespace velmo::render
{
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;        // the job could not be done (files, formats, processing)
constexpr int exitUsage = 2;          // the command line is wrong

/** An error that ends the program with a message and an exit status. */
struct Failure
{
    std::string message;
    int status = exitFailure;
};
} // namespace velmo::render
