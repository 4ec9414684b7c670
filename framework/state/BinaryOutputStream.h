#pragma once

namespace velmo::files
{

/** An abstract sink of bytes.

    Threading: a stream is used by one thread at a time.
*/
class BinaryOutputStream
{
public:
    /** Destroys the stream. */
    virtual ~BinaryOutputStream() = default;

    /** Writes count bytes from data at the current position; returns the number of bytes written. */
    virtual int write (void const* data, int count) = 0;

    /** Hands buffered bytes on, where the stream buffers any. */
    virtual void flush() = 0;

    /** Moves the position at which the next write happens; false when the stream refuses it. */
    virtual bool setPosition (long long newPosition) = 0;

    /** Returns the position at which the next write happens. */
    virtual long long getPosition() const = 0;

    /** True when setPosition can move the position. */
    virtual bool canSeek() const { return true; }

    /** Closes the stream, where that means anything for the kind of stream. */
    virtual void close() = 0;
};

} // namespace velmo::files
