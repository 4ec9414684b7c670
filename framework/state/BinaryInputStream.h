#pragma once

namespace velmo::files
{

/** An abstract source of bytes.

    Threading: a stream is used by one thread at a time.
*/
class BinaryInputStream
{
public:
    /** Destroys the stream. */
    virtual ~BinaryInputStream() = default;

    /** Reads up to count bytes into data; returns the number of bytes read, 0 at the end. */
    virtual int read (void* data, int count) = 0;

    /** Moves the position at which the next read happens; false when the stream refuses it. */
    virtual bool setPosition (long long newPosition) = 0;

    /** Returns the position at which the next read happens. */
    virtual long long getPosition() const = 0;

    /** Returns the number of valid bytes in the stream. */
    virtual long long getLength() const = 0;

    /** True when setPosition can move the position. */
    virtual bool canSeek() const { return true; }

    /** Closes the stream, where that means anything for the kind of stream. */
    virtual void close() = 0;
};

} // namespace velmo::files
