// The render tool's paths: the bytes the user gave are the bytes every system call takes, and
// messages show them as text. A name need not be UTF-8 (a Latin-1 "café" from an old archive), and
// JUCE's strings and paths must never see such bytes: it corrupts its heap on invalid UTF-8, and
// it would read an overlong "C0 AE C0 AE" as "..".

#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace velmo::render
{
/** The bytes as UTF-8 text to show: every well-formed UTF-8 sequence as it is, and each byte that
    is not part of one as U+FFFD. Overlong forms ("C0 80", "C0 AE"), surrogates and values beyond
    U+10FFFF are not well formed. Valid text comes back unchanged.
*/
std::string toShownText (std::string_view bytes);

/** toShownText as a juce::String: what outside bytes become when JUCE is to see them. */
juce::String toJuceString (std::string_view bytes);

/** A file named by a path as the user gave it. Every system call takes the path's very bytes: a
    relative path is taken by the system relative to the working folder, so that a folder whose name
    is not UTF-8, or whose path is longer than PATH_MAX, works as it does for cp. Only messages
    show it as text, in full.
*/
class GivenPath
{
public:
    /** The path as given on the command line. */
    explicit GivenPath (std::string pathBytes);

    /** A path JUCE holds (whose text is valid), by its UTF-8 bytes; implicit, for the callers of
        the input's code that hold a juce::File (the input fuzzer).
    */
    GivenPath (juce::File const& file);

    /** The path for system calls: the bytes given. */
    char const* getBytes() const noexcept { return bytes.c_str(); }
    std::string const& getByteString() const noexcept { return bytes; }

    /** The path as messages show it: after the working folder when it is relative, without "."
        steps and repeated or trailing "/", as text (see toShownText).
    */
    juce::String getFullPathName() const { return shown; }

    /** The path's last name, as bytes: what follows its last "/" (the whole path when it has none). */
    std::string getLastName() const;

    /** The last name's extension from its last ".", with the dot ("" when it has none), as text:
        what picks a format.
    */
    juce::String getFileExtension() const;

    /** What stat (which follows symbolic links) tells of the path. */
    bool exists() const;
    bool isDirectory() const;
    bool existsAsFile() const;

    /** Whether the user may read the file. */
    bool hasReadAccess() const;

private:
    std::string bytes;
    juce::String shown;
};

/** A file read through the descriptor a GivenPath's bytes open, as juce::FileInputStream reads a
    file: the same positions, seeks and short reads. Its length is that of the file it opened.
*/
class PathInputStream : public juce::InputStream
{
public:
    explicit PathInputStream (GivenPath const& path);
    ~PathInputStream() override;

    PathInputStream (PathInputStream const&) = delete;
    PathInputStream& operator= (PathInputStream const&) = delete;

    bool openedOk() const noexcept { return descriptor >= 0; }

    /** @internal */
    juce::int64 getTotalLength() override;
    /** @internal */
    bool isExhausted() override;
    /** @internal */
    int read (void* destination, int size) override;
    /** @internal */
    juce::int64 getPosition() override { return position; }
    /** @internal */
    bool setPosition (juce::int64 newPosition) override;

private:
    int descriptor = -1;
    juce::int64 position = 0;
};
} // namespace velmo::render
