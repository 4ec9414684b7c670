#pragma once

#include "framework/signal/Signals.h"

#include <complex>

namespace velmo::audio
{

/**
    Real fast Fourier transform of every channel of a signal, in both directions, with no scaling.

    A real frame of N samples becomes N/2 + 1 complex bins (bin k stands for k * sampleRate / N);
    the imaginary parts of bin 0 and, for an even N, of bin N/2 are 0. A forward transform followed
    by an inverse one returns N times the input.

    The transform plans itself for the length it is given and plans again only when that length
    changes, so a stream of frames of one size plans once. Any length of at least 1 is accepted;
    powers of two are the fast case and the only ones this system uses.

    Threading: one object belongs to one thread at a time (its work buffers are shared by all its
    calls). Planning goes through one process-wide lock because the planner of the underlying
    library is not thread-safe; plans are kept per length for the life of the process and shared by
    every transform, and executing a plan takes no lock.
*/
class FourierTransform
{
public:
    /** An unplanned transform; the first transform plans it. */
    FourierTransform();

    /** Releases the work buffers (the shared plans stay with the process). */
    ~FourierTransform();

    FourierTransform (FourierTransform const&) = delete;
    FourierTransform& operator= (FourierTransform const&) = delete;

    /** Plans for the real length `size`. A size below 1 leaves the transform unplanned. */
    void allocate (int size);

    /**
        Channel c of `out` := the forward transform of channel c of `in`, for every channel of `in`.

        The length is `in`'s sample count; the transform plans again when it differs from the planned
        one. `out` must have at least `in`'s channel count and N/2 + 1 bins per channel; otherwise
        std::invalid_argument is thrown and nothing is written. `out` is written through its
        copy-on-write path, so a signal sharing its buffer keeps its contents. An input of 0 samples
        has nothing to transform and leaves `out` untouched.
    */
    void forwardReal (Signal32 const& in, ComplexSignal32& out);

    /** The same as forwardReal (in, out) for channel `channel` alone (a work that is spread over
        several calls, one channel at a time). A channel that `in` does not have is refused with
        std::invalid_argument.
    */
    void forwardReal (Signal32 const& in, ComplexSignal32& out, int channel);

    /**
        Channel c of `out` := the inverse transform of channel c of `in`, for every channel of `in`.

        The spectrum of B bins is taken to stand for the planned length N when B = N/2 + 1, and for
        N = 2B - 2 (at least 1) otherwise. `out` must have at least `in`'s channel count and N samples
        per channel, else std::invalid_argument is thrown and nothing is written. `in` is never
        changed. A spectrum of 0 bins leaves `out` untouched.
    */
    void inverseReal (ComplexSignal32 const& in, Signal32& out);

    /** The planned real length N, 0 while unplanned. */
    int getSize() const noexcept { return size; }

    /** floor (log2 N) of the planned length, 0 for N of 1 or less. */
    int getOrder() const noexcept { return order; }

    /** The plans of one length, made once per process and shared (opaque outside the transform). */
    struct Plans;

private:

    void planIfNeeded (int newSize);
    void release() noexcept;

    Plans const* plans = nullptr;
    float* realBuffer = nullptr;              // N samples, used when a caller's row is misaligned
    std::complex<float>* complexBuffer = nullptr; // N/2 + 1 bins, the inverse works on this copy
    int size = 0;
    int order = 0;
};

} // namespace velmo::audio
