#pragma once

// Runs one of the build's command-line programs and collects what it prints and how it ends.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmo::test
{
struct ToolResult
{
    int exitCode = -1;     // -1 when the program could not be started
    juce::String output;   // stdout and stderr together
};

inline ToolResult runProgram (juce::StringArray const& commandLine, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    ToolResult result;
    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}

/** A command line as the argument vector exec and spawn take, ended by a null pointer. */
struct ArgumentVector
{
    explicit ArgumentVector (juce::StringArray const& commandLine)
    {
        for (auto const& argument : commandLine)
            arguments.push_back (argument.toStdString());
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
    }

    std::vector<std::string> arguments;
    std::vector<char*> argv;
};

/** A wait status as an exit code: 128 + the signal when a signal ended the program. */
inline int exitCodeOf (int status)
{
    return WIFEXITED (status) ? WEXITSTATUS (status) : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
}

/** Starts a program in the background with its stdout going to the descriptor `out` and its stderr
    to `err` (which may be the same), so that a test can send it signals or close the pipe it
    writes to while it runs. SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ start at their
    default handling and unblocked, whatever the test runner set. Returns the process id, or -1.
*/
inline pid_t startProgramWithOutputs (juce::StringArray const& commandLine, int out, int err)
{
    ArgumentVector arguments (commandLine);
    auto& argv = arguments.argv;

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_adddup2 (&files, out, 1);
    posix_spawn_file_actions_adddup2 (&files, err, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults, mask;
    sigemptyset (&defaults);
    for (auto const signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ })
        sigaddset (&defaults, signal);
    sigemptyset (&mask);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &mask);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &files, &attributes, argv.data(), environ) != 0)
        pid = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&files);
    return pid;
}

/** Starts a program in the background with its stdout and stderr going to `outputFile` (see
    startProgramWithOutputs). Returns the process id, or -1.
*/
inline pid_t startProgram (juce::StringArray const& commandLine, juce::File const& outputFile)
{
    auto const out = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    auto const pid = startProgramWithOutputs (commandLine, out, out);
    ::close (out);
    return pid;
}

/** Whether a program started with startProgram has ended; its exit code (128 + the signal when a
    signal ended it) goes to `exitCode`. With `wait` false it only looks.
*/
inline bool programHasEnded (pid_t pid, int& exitCode, bool wait)
{
    int status = 0;
    if (::waitpid (pid, &status, wait ? 0 : WNOHANG) != pid)
        return false;
    exitCode = exitCodeOf (status);
    return true;
}

/** Waits at most `timeoutMs` for a program started with startProgram to end, with its exit code in
    `exitCode`. A program still running then is killed (SIGKILL) and reaped, and false returned: a
    hang fails a test instead of stalling it.
*/
inline bool programEndsWithin (pid_t pid, int& exitCode, int timeoutMs)
{
    auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! programHasEnded (pid, exitCode, false))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (pid, SIGKILL);
            programHasEnded (pid, exitCode, true);
            return false;
        }
        ::usleep (1000);
    }
    return true;
}

/** Runs a program as startProgram does, its stdout and stderr going to `outputFile`, and waits at
    most `timeoutMs` for it (see programEndsWithin). The exit code is -2 when it had to be killed.
*/
inline ToolResult runProgramWithin (juce::StringArray const& commandLine, juce::File const& outputFile, int timeoutMs)
{
    ToolResult result;
    auto const pid = startProgram (commandLine, outputFile);
    if (pid <= 0)
        return result;
    int exitCode = -1;
    result.exitCode = programEndsWithin (pid, exitCode, timeoutMs) ? exitCode : -2;
    result.output = outputFile.loadFileAsString();
    return result;
}

/** Starts a program in the background under a limit of one resource (setrlimit; none when
    `limit` is negative), with SIGXFSZ ignored or at its default and its stdout and stderr going
    to `outputFile`. A `closedDescriptor` of 0, 1 or 2 is closed for the program, as a shell's
    "0<&-", "1>&-" or "2>&-" does. Returns the process id, or -1.
*/
inline pid_t startProgramUnderLimit (juce::StringArray const& commandLine, juce::File const& outputFile, int resource,
                                     juce::int64 limit, bool sizeSignalIgnored, int closedDescriptor = -1)
{
    ArgumentVector arguments (commandLine);
    auto& argv = arguments.argv;
    auto const outputPath = outputFile.getFullPathName().toStdString();

    auto const pid = ::fork();
    if (pid != 0)
        return pid;

    // Only async-signal-safe calls between fork and exec.
    auto const out = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2 (out, 1) < 0 || ::dup2 (out, 2) < 0)
        ::_exit (127);
    if (closedDescriptor >= 0)
        ::close (closedDescriptor);
    struct rlimit const limits { (rlim_t) limit, (rlim_t) limit };
    struct sigaction handling {};
    handling.sa_handler = sizeSignalIgnored ? SIG_IGN : SIG_DFL;
    if ((limit >= 0 && ::setrlimit (resource, &limits) != 0) || ::sigaction (SIGXFSZ, &handling, nullptr) != 0)
        ::_exit (127);
    ::execv (argv[0], argv.data());
    ::_exit (127);
}

/** Runs a program as runProgramWithin does, with its address space limited to `maxAddressBytes`
    (RLIMIT_AS): a program that would take more memory fails to get it, quickly, instead of taking
    the machine's. A sanitizer reserves terabytes of address space, so a sanitized build runs it
    without the limit (the deadline still ends it). A `closedDescriptor` of 0, 1 or 2 is closed for
    the program (see startProgramUnderLimit).
*/
inline ToolResult runProgramWithinMemory (juce::StringArray const& commandLine, juce::File const& outputFile, int timeoutMs,
                                          juce::int64 maxAddressBytes, int closedDescriptor = -1)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool limited = false;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    constexpr bool limited = false;
  #else
    constexpr bool limited = true;
  #endif
#else
    constexpr bool limited = true;
#endif

    ToolResult result;
    auto const pid = startProgramUnderLimit (commandLine, outputFile, RLIMIT_AS, limited ? maxAddressBytes : -1, false,
                                             closedDescriptor);
    if (pid < 0)
        return result;
    int exitCode = -1;
    result.exitCode = programEndsWithin (pid, exitCode, timeoutMs) ? exitCode : -2;
    result.output = outputFile.loadFileAsString();
    return result;
}

/** Runs a program whose files may grow to `maxFileBytes` at most (RLIMIT_FSIZE): with SIGXFSZ
    ignored, a write beyond that fails as on a full disk; with SIGXFSZ at its default, as a shell's
    "ulimit -f" leaves it, the signal ends the program unless it ignores the signal itself. Its
    stdout and stderr go to `outputFile`, which lies under the same limit. Waits for it to end.
*/
inline ToolResult runProgramWithFileSizeLimit (juce::StringArray const& commandLine, juce::File const& outputFile,
                                               juce::int64 maxFileBytes, bool sizeSignalIgnored = true)
{
    ToolResult result;
    auto const pid = startProgramUnderLimit (commandLine, outputFile, RLIMIT_FSIZE, maxFileBytes, sizeSignalIgnored);
    if (pid < 0)
        return result;
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid)
        return result;
    result.exitCode = exitCodeOf (status);
    result.output = outputFile.loadFileAsString();
    return result;
}

/** How runProgramWithBytes starts a program. */
struct ByteRun
{
    std::vector<std::string> commandLine;   // the program and its arguments, as bytes that need not be UTF-8
    int workingFolder = -1;                 // a descriptor of the folder it runs in; -1: the test's own
    enum class StandardOutput { withErrors, closed, given } standardOutput = StandardOutput::withErrors;
    int givenOutput = -1;                   // the descriptor of a given standard output
    juce::int64 fileSizeLimit = -1;         // RLIMIT_FSIZE with SIGXFSZ ignored; -1: none
    int timeoutMs = 120000;
};

/** What a program printed, as the bytes it wrote: text from a program's arguments need not be
    UTF-8, and must not reach a juce::String unchecked.
*/
struct ByteToolResult
{
    int exitCode = -1;    // -1 when it could not be started, -2 when it had to be killed
    std::string output;   // its stderr, with its stdout unless that went elsewhere
};

/** Runs a program as a child whose arguments and working folder are given as bytes, a folder open
    as a descriptor (whose path may be longer than PATH_MAX), and reads what it prints through a
    pipe, which no file-size limit reaches. A program that runs past the deadline is killed.
*/
inline ByteToolResult runProgramWithBytes (ByteRun const& run)
{
    ByteToolResult result;
    std::vector<std::string> arguments (run.commandLine);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    int ends[2] = { -1, -1 };
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return result;

    auto const pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        using Output = ByteRun::StandardOutput;
        if (::dup2 (ends[1], 2) < 0)
            ::_exit (127);
        if (run.standardOutput == Output::closed)
            ::close (1);
        else if (::dup2 (run.standardOutput == Output::given ? run.givenOutput : ends[1], 1) < 0)
            ::_exit (127);
        struct sigaction handling {};
        handling.sa_handler = SIG_IGN;
        struct rlimit const limits { (rlim_t) run.fileSizeLimit, (rlim_t) run.fileSizeLimit };
        if ((run.workingFolder >= 0 && ::fchdir (run.workingFolder) != 0)
            || (run.fileSizeLimit >= 0 && (::setrlimit (RLIMIT_FSIZE, &limits) != 0 || ::sigaction (SIGXFSZ, &handling, nullptr) != 0)))
            ::_exit (127);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (ends[1]);
    if (pid < 0)
    {
        ::close (ends[0]);
        return result;
    }

    auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) run.timeoutMs;
    bool killed = false;
    for (;;)
    {
        auto const now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
        {
            ::kill (pid, SIGKILL);
            killed = true;
            break;
        }
        struct pollfd reading { ends[0], POLLIN, 0 };
        if (::poll (&reading, 1, (int) (deadline - now)) <= 0)
            continue;
        char buffer[4096];
        auto const got = ::read (ends[0], buffer, sizeof (buffer));
        if (got > 0)
            result.output.append (buffer, (size_t) got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close (ends[0]);
    int exitCode = -1;
    if (killed)
        programHasEnded (pid, exitCode, true);
    else
        killed = ! programEndsWithin (pid, exitCode, (int) std::max<juce::int64> (0, (juce::int64) deadline - juce::Time::getMillisecondCounter()));
    result.exitCode = killed ? -2 : exitCode;
    return result;
}

/** Removes the folders of freshTestFolder when their test ends without a failure; a failed
    test's folder stays, for a look at what it left.
*/
class PassedTestFolderRemover : public ::testing::EmptyTestEventListener
{
public:
    static void removeWhenPassed (juce::File const& folder)
    {
        // GoogleTest owns the listener once appended.
        static auto* const remover = []
        {
            auto* const listener = new PassedTestFolderRemover();
            ::testing::UnitTest::GetInstance()->listeners().Append (listener);
            return listener;
        }();
        remover->folders.addIfNotAlreadyThere (folder);
    }

    void OnTestEnd (::testing::TestInfo const& test) override
    {
        if (! test.result()->Failed())
            for (auto const& folder : folders)
                folder.deleteRecursively();
        folders.clear();
    }

private:
    juce::Array<juce::File> folders;
};

/** The running test's own folder, group/<test name> under the test binary folder, emptied first:
    CTest runs the tests of a file in parallel processes, and what an earlier run left must not
    change this one. It is removed when the test passes (or skips), and kept when it fails.
*/
inline juce::File freshTestFolder (juce::String const& group)
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = juce::File (VELMO_TEST_BINARY_DIR).getChildFile (group)
                      .getChildFile (test != nullptr ? juce::String (test->name()) : juce::String ("shared"));
    folder.deleteRecursively();
    if (test != nullptr)
        PassedTestFolderRemover::removeWhenPassed (folder);

    // Another test process may be making the shared parent folder at the same moment, and
    // JUCE then fails to make this one: the parent exists afterwards, so a second try works.
    if (! folder.createDirectory().wasOk())
        folder.createDirectory();
    return folder;
}

/** Every file and folder below `folder`, by path relative to it: what a refused command must
    leave exactly as it was (no output, no temporary file).
*/
inline juce::StringArray listFolder (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace velmo::test
