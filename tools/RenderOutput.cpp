// The render tool's output: a temporary file, checked writes, and the move into place.

#include "RenderOutput.h"

#include "RenderFailure.h"
#include "RenderStop.h"

#include "framework/state/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace velmo::render
{
/** The temporary file, written without a buffer of its own so that every failure shows at the
    write that met it, and its first failure kept. JUCE's FileOutputStream holds its last bytes back
    until it is closed, drops the outcome of that last write, and takes a short write for a whole
    one when it seeks: near a full disk, a cut file would pass for a complete one.
*/
class OutputFile::CheckedFile
{
public:
    /** Makes the file `name` in the folder open as `folder`. It is opened for reading too, so that
        its header can be read back through the same descriptor wherever the folder has gone.
    */
    CheckedFile (int folder, std::string const& name)
        : descriptor (::openat (folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666))
    {
        if (descriptor < 0)
            error = errno;
    }

    ~CheckedFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    CheckedFile (CheckedFile const&) = delete;
    CheckedFile& operator= (CheckedFile const&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** Gives the file the permission bits of `other` when that is a regular file (through a
        symbolic link, its target), so that an output replaced by this file keeps who may read and
        write it. Where the file system refuses (one without such bits), the file keeps its own.
    */
    void keepPermissionsOf (std::string const& other)
    {
        struct stat info {};
        if (descriptor >= 0 && ::stat (other.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            (void) ::fchmod (descriptor, info.st_mode & 0777);
    }

    /** The first failure's errno, or 0. */
    int getError() const noexcept { return error; }

    bool write (void const* data, size_t size)
    {
        auto const* bytes = static_cast<char const*> (data);
        while (size > 0 && error == 0)
        {
            auto const written = ::write (descriptor, bytes, size);
            if (written < 0)
            {
                if (errno != EINTR)
                    error = errno;
                continue;
            }
            if (written == 0)
            {
                error = EIO;
                break;
            }
            // A short write is followed by another for the rest, which then says why it fails.
            bytes += written;
            size -= (size_t) written;
            position += written;
        }
        return error == 0;
    }

    bool setPosition (juce::int64 newPosition)
    {
        if (error == 0 && ::lseek (descriptor, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
            error = errno != 0 ? errno : EIO;
        if (error == 0)
            position = newPosition;
        return error == 0;
    }

    juce::int64 getPosition() const noexcept { return position; }

    /** Reads up to `size` bytes from the file's start, without moving the write position; the
        number read (fewer where the file ends), or -1 when the read fails.
    */
    ssize_t readStart (void* data, size_t size) const
    {
        size_t done = 0;
        while (done < size)
        {
            auto const got = ::pread (descriptor, static_cast<char*> (data) + done, size - done, (off_t) done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += (size_t) got;
        }
        return (ssize_t) done;
    }

    /** Puts what was written on the disk and closes the file; false when either fails (the
        system may report a failed write only here).
    */
    bool close()
    {
        if (error == 0 && ::fsync (descriptor) != 0 && errno != EINVAL)   // EINVAL: a file system without fsync
            error = errno;
        if (::close (descriptor) != 0 && errno != EINTR && error == 0)
            error = errno;
        descriptor = -1;
        return error == 0;
    }

    /** What the writer writes through: the writer owns and deletes its stream, the file stays. */
    class Stream : public juce::OutputStream
    {
    public:
        explicit Stream (CheckedFile& fileToUse) : file (fileToUse) {}

        void flush() override {}   // nothing is held back
        bool setPosition (juce::int64 newPosition) override { return file.setPosition (newPosition); }
        juce::int64 getPosition() override { return file.getPosition(); }
        bool write (void const* data, size_t size) override { return file.write (data, size); }

    private:
        CheckedFile& file;
    };

private:
    int descriptor;
    int error = 0;
    juce::int64 position = 0;
};

std::string reasonFor (int error)
{
    std::string reason = std::strerror (error);
    if (! reason.empty())
        reason[0] = (char) std::tolower ((unsigned char) reason[0]);
    return reason;
}

namespace
{
/** A float WAV as JUCE writes it has either a 16-byte "fmt " chunk (one, two or more than eight
    channels) or the extensible form (three to eight). Common readers expect floating-point WAVs in
    the plain 18-byte form with its extension size, followed by a "fact" chunk, and some warn about
    anything else. JUCE pads its header with a "JUNK" chunk right before "fmt ", so the plain form
    fits in place and the file's size stays the same. Any other layout is left alone.
*/
void completeFloatWavHeader (OutputFile::CheckedFile& out)
{
    juce::MemoryBlock header (4096);
    auto const got = out.readStart (header.getData(), header.getSize());
    if (got < 0)
        return;
    header.setSize ((size_t) got);

    auto const* bytes = static_cast<char const*> (header.getData());
    auto const size = (int) header.getSize();
    auto const readInt = [bytes] (int at) { return (int) juce::ByteOrder::littleEndianInt (bytes + at); };
    auto const readShort = [bytes] (int at) { return (int) juce::ByteOrder::littleEndianShort (bytes + at); };
    auto const isName = [bytes] (int at, char const* name) { return std::memcmp (bytes + at, name, 4) == 0; };

    if (size < 12 || ! isName (0, "RIFF") || ! isName (8, "WAVE"))
        return;

    constexpr int ieeeFloat = 3;
    constexpr int extensible = 0xfffe;
    int junk = -1;   // a "JUNK" chunk right before the current one

    for (int at = 12; at + 8 <= size;)
    {
        auto const chunkSize = readInt (at + 4);
        if (chunkSize < 0 || chunkSize > size)
            return;

        if (isName (at, "fmt "))
        {
            auto const end = at + 8 + chunkSize;
            if (junk < 0 || end > size || chunkSize < 16)
                return;

            auto const tag = readShort (at + 8);
            auto const isPlainFloat = tag == ieeeFloat && chunkSize == 16;
            auto const isExtensibleFloat = tag == extensible && chunkSize == 40 && readInt (at + 32) == ieeeFloat;
            auto const junkPayload = end - junk - 8 - (8 + 18) - (8 + 4);
            if (! (isPlainFloat || isExtensibleFloat) || junkPayload < 0)
                return;

            auto const blockAlign = readShort (at + 20);
            juce::uint32 frames = 0;
            for (int d = end; d + 8 <= size;)
            {
                auto const dataSize = (juce::uint32) readInt (d + 4);
                if (isName (d, "data"))
                {
                    frames = blockAlign > 0 ? dataSize / (juce::uint32) blockAlign : 0;
                    break;
                }
                // A size beyond the header read would step past it, or, turned negative, back.
                if (dataSize > (juce::uint32) size)
                    break;
                d += 8 + (int) dataSize + (int) (dataSize & 1);
            }

            juce::MemoryOutputStream rewritten;
            rewritten.write ("JUNK", 4);
            rewritten.writeInt (junkPayload);
            rewritten.writeRepeatedByte (0, (size_t) junkPayload);
            rewritten.write ("fmt ", 4);
            rewritten.writeInt (18);
            rewritten.writeShort ((short) ieeeFloat);
            rewritten.write (bytes + at + 10, 14);   // channels, rate, bytes per second, block align, bits
            rewritten.writeShort (0);                // no further extension
            rewritten.write ("fact", 4);
            rewritten.writeInt (4);
            rewritten.writeInt ((int) frames);
            if ((int) rewritten.getDataSize() != end - junk)
                return;

            // A failure is kept by the file and refused when it is closed.
            if (out.setPosition (junk))
                out.write (rewritten.getData(), rewritten.getDataSize());
            return;
        }

        junk = isName (at, "JUNK") ? at : -1;
        at += 8 + chunkSize + (chunkSize & 1);
    }
}

} // namespace

void takeClosedStandardDescriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, as those below it are taken.
        auto const opened = ::open ("/dev/null", O_RDONLY);
        if (opened > descriptor)
        {
            ::dup2 (opened, descriptor);
            ::close (opened);
        }
    }
}

void checkOutputPath (GivenPath const& inputFile, GivenPath const& outputFile)
{
    // The same file by another path too: through a linked folder, a symbolic link or a hard link.
    std::error_code error;
    if (inputFile.getByteString() == outputFile.getByteString()
        || std::filesystem::equivalent (inputFile.getByteString(), outputFile.getByteString(), error))
        throw Failure { "The output must not overwrite the input", exitUsage };

    auto const path = outputFile.getFullPathName().toStdString();
    if (outputFile.isDirectory())
        throw Failure { "Cannot write " + path + ": it is a folder; give the output file's name", exitUsage };

    // "out/x.wav/" names a folder x.wav, not a file. The path as shown drops the trailing "/", so
    // the path as given tells.
    auto const lastName = outputFile.getLastName();
    if (lastName.empty() || lastName == "." || lastName == "..")
    {
        auto const ending = "/" + lastName;
        auto const endsWithName = path.size() >= ending.size() && path.compare (path.size() - ending.size(), ending.size(), ending) == 0;
        auto const named = endsWithName ? path : path + ending;
        throw Failure { "Cannot write " + named + ": it names a folder; give the output file's name", exitUsage };
    }

    // An existing output the user may not write is refused, as cp refuses it, although the
    // folder would let it be replaced.
    if (outputFile.existsAsFile() && ::access (outputFile.getBytes(), W_OK) != 0 && errno == EACCES)
        throw Failure { "Cannot write " + path + ": no permission" };
}

juce::AudioFormat* findOutputFormat (juce::AudioFormatManager& formats, GivenPath const& file)
{
    auto const extension = file.getFileExtension();
    auto* format = extension.isEmpty() ? nullptr : formats.findFormatForFileExtension (extension);
    if (format == nullptr)
        throw Failure { "Cannot write " + file.getFullPathName().toStdString()
                        + ": give the output the extension .wav, .aif, .aiff or .flac", exitUsage };
    return format;
}

/** The input's bit depth when the output format can write it, else 24 (or the nearest it has). */
int chooseBitDepth (juce::AudioFormat& format, juce::AudioFormatReader const& reader)
{
    auto const depths = format.getPossibleBitDepths();
    if (depths.contains ((int) reader.bitsPerSample))
        return (int) reader.bitsPerSample;
    if (depths.contains (24))
        return 24;
    return depths.isEmpty() ? 16 : depths.getLast();
}

/** Float samples as the integers of an integer output, rounded to the nearest step. The writers'
    own conversion truncates towards the step below once the sample is scaled to their depth, which
    puts every sample half a step low on average; so the steps are made here and handed over as
    integers, in the top bits of an int as the writers take them. Beyond full scale the sample is
    limited to the highest or lowest step, as the writer does.
*/
IntegerSamples::IntegerSamples (int numChannelsToUse, int bitsPerSample)
    : numChannels (numChannelsToUse),
      stepsToFullScale (std::ldexp (1.0, bitsPerSample - 1)),
      stepSize (std::ldexp (1.0, 32 - bitsPerSample)),
      pointers ((size_t) numChannelsToUse + 1, nullptr)   // the writers read up to a null pointer
{
}

int const** IntegerSamples::convert (float const* const* channels, int count)
{
    if (samples.size() < (size_t) (numChannels * count))
        samples.resize ((size_t) (numChannels * count));

    for (int c = 0; c < numChannels; ++c)
    {
        auto* destination = samples.data() + (size_t) c * (size_t) count;
        for (int i = 0; i < count; ++i)
        {
            auto const x = (double) channels[c][i];
            auto const step = std::isnan (x) ? 0.0 : std::round (x * stepsToFullScale);   // halves away from 0
            destination[i] = (int) (juce::jlimit (-stepsToFullScale, stepsToFullScale - 1.0, step) * stepSize);
        }
        pointers[(size_t) c] = destination;
    }
    return pointers.data();
}

OutputFile::OutputFile (GivenPath const& targetFile)
    : target (targetFile)
{
    // The output's folder and name are the path's bytes before and after its last "/", as the
    // user gave them: a name need not be UTF-8, and a relative folder is found from the working
    // folder by the system, however long that one's path.
    auto const& path = target.getByteString();
    auto const shownPath = target.getFullPathName().toStdString();
    auto const slash = path.find_last_of ('/');
    auto const folderPath = slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
    auto const name = path.substr (slash + 1);   // the whole path when it has no "/"

    auto const longestName = ::pathconf (folderPath.c_str(), _PC_NAME_MAX);
    auto const longest = longestName > 0 ? (size_t) longestName : (size_t) NAME_MAX;
    if (name.size() > longest)
        throw Failure { "Cannot write " + shownPath + ": " + reasonFor (ENAMETOOLONG) };
    temporaryName = velmo::FileReplacement::temporarySiblingName (name, longest, {});

    // The folder is held open, and the temporary file is made, moved into place and removed
    // relative to it: a folder moved elsewhere during the render takes the file along, and it is
    // removed there.
    folder = ::open (folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    auto error = errno;
    if (folder >= 0)
    {
        rememberTemporaryFile (folder, temporaryName);
        file = std::make_unique<CheckedFile> (folder, temporaryName);
        if (file->isOpen())
        {
            file->keepPermissionsOf (path);
            return;
        }
        forgetTemporaryFile();
        error = file->getError();
        file.reset();   // nothing was made, so nothing is to be removed
        ::close (folder);
    }

    struct stat info {};
    auto const isFolder = ::stat (folderPath.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    throw Failure { "Cannot write " + shownPath + ": "
                    + (! isFolder ? std::string ("no such folder") : error == EACCES ? std::string ("no permission") : reasonFor (error)) };
}

void OutputFile::open (juce::AudioFormat& outputFormat, double sampleRate, int numChannels, int bitsPerSample)
{
    format = &outputFormat;
    auto stream = std::make_unique<CheckedFile::Stream> (*file);
    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    // A FLAC writer writes the stream's first bytes as it is made, and is not made when they
    // cannot be written: that is a failed write, not a format the writer refuses.
    if (writer == nullptr && file->getError() != 0)
        failToWrite();
    if (writer == nullptr)
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() + " as "
                        + format->getFormatName().toStdString() + " with " + std::to_string (numChannels)
                        + " channels at " + juce::String (sampleRate).toStdString() + " Hz" };
    stream.release();   // the writer owns it now

    if (! writer->isFloatingPoint())
        integerSamples = std::make_unique<IntegerSamples> (numChannels, (int) writer->getBitsPerSample());
}

OutputFile::~OutputFile()
{
    writer.reset();
    if (file != nullptr)
    {
        file.reset();
        ::unlinkat (folder, temporaryName.c_str(), 0);
    }
    forgetTemporaryFile();
    ::close (folder);
}

void OutputFile::failToWrite() const
{
    auto const error = file->getError();
    auto const isFull = error == 0 || error == ENOSPC || error == EDQUOT || error == EFBIG;
    throw Failure { "Cannot write " + target.getFullPathName().toStdString() + ": "
                    + (isFull ? std::string ("disk full?") : reasonFor (error)) };
}

void OutputFile::write (float const* const* channels, int numChannels, int count)
{
    // Integer samples end at full scale: count what the writer will clip.
    if (integerSamples != nullptr)
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                if (! (std::abs (channels[c][i]) <= 1.0f))
                    ++clippedSamples;

    auto const written = integerSamples != nullptr ? writer->write (integerSamples->convert (channels, count), count)
                                                   : writer->writeFromFloatArrays (channels, numChannels, count);
    if (! written || file->getError() != 0)
        failToWrite();
}

void OutputFile::finish()
{
    auto const isFloatWav = writer->isFloatingPoint() && dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;
    writer.reset();   // writes the header's sizes (a FLAC its last frames and its summary)
    if (isFloatWav && file->getError() == 0)
        completeFloatWavHeader (*file);
    file->keepPermissionsOf (target.getByteString());   // the output's bits now, should they have changed meanwhile
    if (! file->close())
        failToWrite();
}

void OutputFile::commit()
{
    stopIfAsked (target);   // the last moment at which the output is still as it was

    // A rename replaces the output whole or not at all. (JUCE's move deletes the output first and,
    // when the rename fails, copies.) The file is taken from its folder wherever that is now, and
    // put at the path the user gave: where the folder has been moved away, there is no such
    // folder any more, the rename fails, and the destructor removes the file in the moved folder.
    if (::renameat (folder, temporaryName.c_str(), AT_FDCWD, target.getBytes()) != 0)
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() + ": " + reasonFor (errno) };
    forgetTemporaryFile();
    file.reset();   // the file is the output now: nothing to remove
}
} // namespace velmo::render
