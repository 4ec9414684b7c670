/*
 * Implements shared, aligned sample storage and the arithmetic on float signals. SignalData owns
 * one aligned block that holds every channel's row at a stride rounded up to the row alignment.
 * Signal is a view of a given channel and sample count onto a SignalData held through a
 * shared_ptr. getWritePointer copies the data first when it is shared, so writes never reach other
 * holders. The float operators and transforms each build a fresh result and apply one vector
 * routine per channel, using checkCovers to refuse a right operand that is too small. The file
 * also instantiates all four sample types, defines the empty signals and enables flush-to-zero on
 * the loading thread.
 */
#include "framework/signal/Signals.h"

#include "framework/signal/FloatingPointMode.h"
#include "framework/signal/VectorOperations.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace velmo::audio
{
//==================================================================================================
template <typename T>
int SignalData<T>::strideFor (int samples)
{
    static_assert (rowAlignment % sizeof (T) == 0, "a row must hold a whole number of elements");
    // The number of samples in one alignment block; every row is padded to a multiple of it.
    constexpr int64_t elementsPerBlock = rowAlignment / static_cast<int64_t> (sizeof (T));

    if (samples <= 0)
        return 0;

    // Rounds up to a whole block. Example: with 16 elements per block, 100 samples become 112 and
    // 16 stay 16.
    const auto rounded = (static_cast<int64_t> (samples) + elementsPerBlock - 1) / elementsPerBlock * elementsPerBlock;

    // A stride beyond int32 cannot be stored, so it is reported like any other failed allocation.
    if (rounded > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();

    return static_cast<int> (rounded);
}

// Negative counts are stored as 0, and a signal with no channels or no samples allocates nothing
// and keeps data null.
template <typename T>
SignalData<T>::SignalData (int channels, int samples)
    : numSamples (samples > 0 ? samples : 0),
      numChannels (channels > 0 ? channels : 0),
      stride (strideFor (samples))
{
    const auto elements = static_cast<size_t> (stride) * static_cast<size_t> (numChannels);

    if (elements == 0)
        return;

    // Guards the byte count against size_t overflow before it is handed to the allocator.
    if (elements > std::numeric_limits<size_t>::max() / sizeof (T))
        throw std::bad_alloc();

    // stride is a whole number of 64-byte blocks, so the size is a multiple of the alignment
    // as std::aligned_alloc requires.
    data = static_cast<T*> (std::aligned_alloc (rowAlignment, elements * sizeof (T)));

    if (data == nullptr)
        throw std::bad_alloc();
}

template <typename T>
SignalData<T>::~SignalData()
{
    // Memory from aligned_alloc is released with free, and freeing a null pointer does nothing.
    std::free (data);
}

//==================================================================================================
template <typename T>
Signal<T>::Signal (int channels, int samples)
    : numChannels (channels > 0 ? channels : 0),
      numSamples (samples > 0 ? samples : 0),
      data (std::make_shared<SignalData<T>> (channels, samples))
{
}

template <typename T>
const T* Signal<T>::getReadPointer (int channel) const noexcept
{
    // Checks the view's channel count rather than the storage's, so rows the buffer holds beyond
    // the view stay out of reach.
    if (data == nullptr || data->data == nullptr || channel < 0 || channel >= numChannels)
        return nullptr;

    // Rows lie one stride apart, so channel 2 starts at 2 times stride, on an aligned boundary.
    return data->data + static_cast<size_t> (channel) * static_cast<size_t> (data->stride);
}

template <typename T>
T* Signal<T>::getWritePointer (int channel)
{
    if (data == nullptr || data->data == nullptr || channel < 0 || channel >= numChannels)
        return nullptr;

    // Detaches before handing out a writable pointer, so other signals sharing this data keep
    // their samples.
    ensureUnique();
    return data->data + static_cast<size_t> (channel) * static_cast<size_t> (data->stride);
}

template <typename T>
void Signal<T>::ensureUnique()
{
    if (data == nullptr)
        return;

    // A use count of 1 means this signal is the only holder and may write in place.
    if (data.use_count() <= 1)
    {
        // The last other share may just have been dropped on another thread: make its reads of the
        // buffer happen before our writes to it.
        std::atomic_thread_fence (std::memory_order_acquire);
        return;
    }

    // The copy takes the storage's full dimensions, not the view's, and the memcpy includes the
    // padding, so the whole block comes across.
    auto fresh = std::make_shared<SignalData<T>> (data->numChannels, data->numSamples);

    if (fresh->data != nullptr)
        std::memcpy (static_cast<void*> (fresh->data), data->data,
                     static_cast<size_t> (fresh->stride) * static_cast<size_t> (fresh->numChannels) * sizeof (T));

    data = std::move (fresh);
}

template <typename T>
void Signal<T>::ensureDimensions (int channels, int samples)
{
    channels = channels > 0 ? channels : 0;
    samples = samples > 0 ? samples : 0;

    // Reallocates only when the buffer is too small. Otherwise the buffer and its old contents are
    // kept and only the view changes.
    if (data == nullptr || data->numChannels < channels || data->numSamples < samples)
        data = std::make_shared<SignalData<T>> (channels, samples);

    numChannels = channels;
    numSamples = samples;
}

//==================================================================================================
namespace
{
    using FloatSignal = Signal<float>;

    /** Refuses a right operand smaller than the left one, which would be read past its end. */
    void checkCovers (const FloatSignal& left, const FloatSignal& right)
    {
        // An empty left side reads nothing from the right, so any right operand will do.
        if (left.getNumOfSamples() == 0 || left.getNumOfChannels() == 0)
            return;

        // A right operand without storage would give null rows, so it is refused even when its
        // counts look large enough.
        if (right.getNumOfChannels() < left.getNumOfChannels() || right.getNumOfSamples() < left.getNumOfSamples()
            || right.getSignalData() == nullptr)
            vo::throwStatusError ("Operand smaller than the signal it is combined with");
    }

    /** A new signal of s's shape with fn (source row, destination row, count) applied to each channel. */
    template <typename Function>
    Signal32 mapChannels (const FloatSignal& s, Function&& fn)
    {
        // A fresh buffer, so the source is never written to.
        Signal32 result (s.getNumOfChannels(), s.getNumOfSamples());

        for (int c = 0; c < s.getNumOfChannels(); ++c)
            fn (s.getReadPointer (c), result.getWritePointer (c), s.getNumOfSamples());

        return result;
    }

    /** A new signal of left's shape with fn (right row, left row, destination row, count) per channel. */
    template <typename Function>
    Signal32 combineChannels (const FloatSignal& left, const FloatSignal& right, Function&& fn)
    {
        // Checked before allocating, so a refused operand costs no allocation.
        checkCovers (left, right);
        Signal32 result (left.getNumOfChannels(), left.getNumOfSamples());

        for (int c = 0; c < left.getNumOfChannels(); ++c)
            fn (right.getReadPointer (c), left.getReadPointer (c), result.getWritePointer (c), left.getNumOfSamples());

        return result;
    }
} // namespace

template <>
Signal<float>::Signal (int channels, int samples, float value)
    : Signal (channels, samples)
{
    // getWritePointer returns null for a signal without storage, and in that case numChannels is
    // 0, so the loop never runs.
    for (int c = 0; c < numChannels; ++c)
        vo::setToValue (value, getWritePointer (c), numSamples);
}

template <>
Signal32 Signal<float>::operator+ (const Signal<float>& b) const
{
    // The right operand's row is passed first; for add and multiply the order does not change the
    // result.
    return combineChannels (*this, b, [] (const float* other, const float* self, float* dst, int n)
                            { vo::add (other, self, dst, n); });
}

template <>
Signal32 Signal<float>::operator- (const Signal<float>& b) const
{
    // The vector subtract stores its second source minus its first.
    return combineChannels (*this, b, [] (const float* other, const float* self, float* dst, int n)
                            { vo::subtract (other, self, dst, n); });
}

template <>
Signal32 Signal<float>::operator* (const Signal<float>& b) const
{
    return combineChannels (*this, b, [] (const float* other, const float* self, float* dst, int n)
                            { vo::multiply (other, self, dst, n); });
}

template <>
Signal32 Signal<float>::operator/ (const Signal<float>& b) const
{
    // The vector divide stores its second source divided by its first.
    return combineChannels (*this, b, [] (const float* other, const float* self, float* dst, int n)
                            { vo::divide (other, self, dst, n); });
}

template <>
Signal<float>& Signal<float>::operator+= (const Signal<float>& b)
{
    // Adding to an empty signal takes b's data without copying; a later write through either
    // signal copies it first.
    if (data == nullptr || numSamples == 0)
    {
        numChannels = b.numChannels;
        numSamples = b.numSamples;
        data = b.data;
        return *this;
    }

    checkCovers (*this, b);

    for (int c = 0; c < numChannels; ++c)
    {
        // Taking the write pointer first detaches a shared buffer, so the in-place add leaves
        // other holders untouched.
        auto* dst = getWritePointer (c);
        vo::add (b.getReadPointer (c), dst, dst, numSamples);
    }

    return *this;
}

template <>
Signal32 Signal<float>::operator+ (float k) const
{
    return mapChannels (*this, [k] (const float* src, float* dst, int n) { vo::constantAdd (src, k, dst, n); });
}

template <>
Signal32 Signal<float>::operator* (float k) const
{
    return mapChannels (*this, [k] (const float* src, float* dst, int n) { vo::constantMultiply (src, k, dst, n); });
}

template <>
Signal32 Signal<float>::operator/ (float k) const
{
    return mapChannels (*this, [k] (const float* src, float* dst, int n) { vo::constantDivide (src, k, dst, n); });
}

template <>
Signal32 Signal<float>::operator-() const
{
    // Negation is multiplication by -1, through the same per-channel path as scaling.
    return mapChannels (*this, [] (const float* src, float* dst, int n) { vo::constantMultiply (src, -1.0f, dst, n); });
}

template <>
Signal32 Signal<float>::bound (const Signal<float>& s, float lo, float hi)
{
    return mapChannels (s, [lo, hi] (const float* src, float* dst, int n) { vo::bound (src, dst, lo, hi, n); });
}

template <>
Signal32 Signal<float>::lowerBound (const Signal<float>& s, float lo)
{
    return mapChannels (s, [lo] (const float* src, float* dst, int n) { vo::lowerBound (src, dst, lo, n); });
}

template <>
Signal32 Signal<float>::upperBound (const Signal<float>& s, float hi)
{
    return mapChannels (s, [hi] (const float* src, float* dst, int n) { vo::upperBound (src, dst, hi, n); });
}

template <>
Signal32 Signal<float>::log (const Signal<float>& s)
{
    return mapChannels (s, [] (const float* src, float* dst, int n) { vo::ln (src, dst, n); });
}

template <>
Signal32 Signal<float>::reverse (const Signal<float>& s)
{
    return mapChannels (s, [] (const float* src, float* dst, int n) { vo::reverse (src, dst, n); });
}

template <>
Signal32 Signal<float>::sumChannels (const Signal<float>& s)
{
    const int n = s.numSamples;
    // Always one channel of the source's length, even when the source has no channels.
    Signal32 result (1, n);
    auto* dst = result.getWritePointer (0);

    // Without channels or storage the result is n samples of silence rather than an error.
    if (s.numChannels == 0 || s.data == nullptr)
    {
        vo::setToZero (dst, n);
        return result;
    }

    // Channel 0 seeds the sum and the rest are added in order. Example: rows 1, 2 and 3 give 6.
    vo::copy (s.getReadPointer (0), dst, n);

    for (int c = 1; c < s.numChannels; ++c)
        vo::add (s.getReadPointer (c), dst, dst, n);

    return result;
}

template <>
std::vector<float> Signal<float>::getSums() const
{
    // One sum per channel, in channel order; a signal without channels gives an empty vector.
    std::vector<float> sums (static_cast<size_t> (numChannels), 0.0f);

    for (int c = 0; c < numChannels; ++c)
        sums[static_cast<size_t> (c)] = vo::calcSum (getReadPointer (c), numSamples);

    return sums;
}

template <>
float Signal<float>::getRmsLevel() const
{
    // Without channels, samples or storage the level is 0 rather than a division by zero.
    if (numSamples == 0 || numChannels == 0 || data == nullptr)
        return 0.0f;

    float sumOfSquares = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const float rms = vo::calcRms (getReadPointer (c), numSamples);
        // Squaring the RMS and multiplying by the length recovers the channel's sum of squares.
        // Example: RMS 0.5 over 4 samples gives 1.0.
        sumOfSquares += rms * rms * static_cast<float> (numSamples);
    }

    return std::sqrt (static_cast<float> (numChannels) * sumOfSquares / static_cast<float> (numSamples));
}

template <>
Signal32 Signal<float>::extractSection (int offset, int count) const
{
    // The end is computed in 64 bits so that offset plus count cannot overflow. Example: offset 10
    // and count 5 on 12 samples throws.
    if (count < 0 || offset < 0 || static_cast<int64_t> (offset) + count > numSamples)
        vo::throwStatusError ("Section outside the signal");

    Signal32 result (numChannels, count);

    for (int c = 0; c < numChannels; ++c)
        vo::copy (getReadPointer (c) + offset, result.getWritePointer (c), count);

    return result;
}

template <>
Signal32 Signal<float>::createMultichannelSignal (int n) const
{
    // Fewer than 2 requested channels returns this signal unchanged.
    if (n < 2)
        return Signal32 (*this);

    // Replication needs a channel 0 to copy from.
    if (numChannels < 1 || data == nullptr)
        vo::throwStatusError ("No channel to replicate");

    Signal32 result (n, numSamples);

    // Every output channel is a copy of channel 0; the source's other channels are not used.
    for (int c = 0; c < n; ++c)
        vo::copy (getReadPointer (0), result.getWritePointer (c), numSamples);

    return result;
}

//==================================================================================================
Signal32 ComplexSignal32::getMagnitudeSignal() const
{
    Signal32 result (numChannels, numSamples);

    // One magnitude per complex sample; the result is real, with the same shape.
    for (int c = 0; c < numChannels; ++c)
        vo::calcMagnitudes (getReadPointer (c), result.getWritePointer (c), numSamples);

    return result;
}

Signal32 ComplexSignal32::getPhaseSignal() const
{
    Signal32 result (numChannels, numSamples);

    // One phase per complex sample, worked out channel by channel like the magnitudes.
    for (int c = 0; c < numChannels; ++c)
        vo::calcPhases (getReadPointer (c), result.getWritePointer (c), numSamples);

    return result;
}

//==================================================================================================
template struct SignalData<float>;
template struct SignalData<std::complex<float>>;
template struct SignalData<double>;
template struct SignalData<std::complex<double>>;
// Explicit instantiations for float, double and their complex forms; the float members specialised
// above take the place of the generic ones.
template class Signal<float>;
template class Signal<std::complex<float>>;
template class Signal<double>;
template class Signal<std::complex<double>>;

// The shared empty signals hold no buffer, so they are initialised at compile time and are ready
// before any other unit's start-up code can reach them.
const Signal32 Signal32::empty;
const ComplexSignal32 ComplexSignal32::empty;
const Signal64 Signal64::empty;
const ComplexSignal64 ComplexSignal64::empty;

namespace
{
    /** Load-time set-up: the loading thread computes with flush-to-zero and denormals-are-zero. */
    struct LoadTimeSetUp
    {
        // Runs during this unit's static initialisation, so it only affects the thread that loads
        // the library.
        LoadTimeSetUp() noexcept { enableFlushToZero(); }
    };

    // The object exists only so that its constructor runs at load time.
    const LoadTimeSetUp loadTimeSetUp;
} // namespace

} // namespace velmo::audio
