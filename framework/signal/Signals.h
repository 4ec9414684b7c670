#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** Multichannel blocks of samples.

    Every audio block, spectrum and curve of the program is a Signal: a channel count, a sample
    count and a shared buffer. Copying a signal is cheap: the copy shares the buffer, and whichever
    holder writes first takes a private copy (copy-on-write). Each channel row starts on a 64-byte
    boundary so that the vector functions (velmo::vo) run on aligned rows.

    Threading: a Signal object belongs to one thread at a time. Buffers may be shared between threads:
    the share count is atomic, and a writer always copies a shared buffer before writing.
*/
namespace velmo::audio
{
class Signal32;
class ComplexSignal32;
class Signal64;
class ComplexSignal64;

/** The aligned buffer behind one or more signals.

    Channel c starts at data + c * stride. stride is numSamples rounded up to a multiple of 64 bytes,
    so every row starts on a 64-byte boundary; the spare elements between numSamples and stride at
    the end of a row hold nothing defined.
*/
template <typename T>
struct SignalData
{
    /** The byte alignment of the buffer and of every row. */
    static constexpr int rowAlignment = 64;

    /** Allocates an uninitialised buffer for numChannels rows of numSamples elements.
        Negative counts count as 0; when stride * numChannels is 0 there is no buffer (data is null).
        Throws std::bad_alloc when the memory cannot be had.
    */
    SignalData (int numChannels, int numSamples);

    /** Frees the buffer. */
    ~SignalData();

    SignalData (const SignalData&) = delete;
    SignalData& operator= (const SignalData&) = delete;

    /** numSamples rounded up to a whole number of 64-byte blocks of T (0 stays 0). */
    static int strideFor (int numSamples);

    /** Samples per channel the buffer was made for (its capacity). */
    int32_t numSamples = 0;
    /** Channel rows the buffer was made for (its capacity). */
    int32_t numChannels = 0;
    /** Elements from the start of one row to the next. */
    int32_t stride = 0;
    /** Always 64. */
    int32_t alignment = rowAlignment;
    /** stride * numChannels elements, 64-byte aligned; null when that product is 0. */
    T* data = nullptr;
};

/** Maps an element type to the signal class the operations return. */
template <typename T> struct SignalClassFor;
template <> struct SignalClassFor<float> { using Type = Signal32; };
template <> struct SignalClassFor<std::complex<float>> { using Type = ComplexSignal32; };
template <> struct SignalClassFor<double> { using Type = Signal64; };
template <> struct SignalClassFor<std::complex<double>> { using Type = ComplexSignal64; };

/** A multichannel block of samples of type T over a shared copy-on-write buffer.

    The arithmetic members (operators, bound, log, sums ...) exist for float signals only.

    Size rules: the right operand of a binary operation needs at least the left operand's channel
    count and sample count; extractSection needs a range inside the signal; createMultichannelSignal
    (n >= 2) needs a channel. A request that breaks them is refused with the vector functions'
    std::runtime_error ("IPP exception: ..."); nothing outside a buffer is ever read or written.
*/
template <typename T>
class Signal
{
public:
    /** The element type. */
    using SampleType = T;
    /** The class the operations return (Signal32 for float, ...). */
    using SignalType = typename SignalClassFor<T>::Type;

    /** 0 channels, 0 samples, no buffer. */
    constexpr Signal() noexcept = default;

    /** A new buffer of that shape; the samples are not initialised. Negative counts count as 0. */
    Signal (int numChannels, int numSamples);

    /** A new buffer of that shape with every sample set to value (float signals only). */
    Signal (int numChannels, int numSamples, float value);

    /** The channel count. */
    int getNumOfChannels() const noexcept { return numChannels; }

    /** The sample count of each channel. */
    int getNumOfSamples() const noexcept { return numSamples; }

    /** True when there is no buffer or the sample count is 0. */
    bool isEmpty() const noexcept { return data == nullptr || numSamples == 0; }

    /** Elements from one row to the next in the buffer (0 without a buffer). */
    int getStride() const noexcept { return data != nullptr ? data->stride : 0; }

    /** The buffer itself, shared with the other holders (null without a buffer). */
    const SignalData<T>* getSignalData() const noexcept { return data.get(); }

    /** Channel c in the shared buffer, without a copy. Null when c is not a channel of this signal
        or there is no buffer. Do not write through it.
    */
    const T* getReadPointer (int channel) const noexcept;

    /** Makes the buffer unique (ensureUnique), then returns channel c for writing.
        Null when c is not a channel of this signal or there is no buffer.
    */
    T* getWritePointer (int channel);

    /** The copy-on-write step: when the buffer is shared with another signal, this signal takes a
        private copy of the same capacity and lets go of the shared one. Otherwise nothing happens.
    */
    void ensureUnique();

    /** Reshapes the signal. When the buffer holds at least numChannels rows of numSamples samples it
        is kept as it is (not made unique, contents untouched); otherwise a new uninitialised buffer
        of exactly that shape replaces it. Per-block work buffers use this to avoid allocating.
        Negative counts count as 0.
    */
    void ensureDimensions (int numChannels, int numSamples);

    //==============================================================================================
    // Float signals only. Every operation returning a signal returns one with a buffer of its own
    // (createMultichannelSignal for n < 2 excepted). The result has the left operand's shape.

    /** this + b, sample by sample. */
    SignalType operator+ (const Signal& b) const;
    /** this - b. */
    SignalType operator- (const Signal& b) const;
    /** this * b. */
    SignalType operator* (const Signal& b) const;
    /** this / b. */
    SignalType operator/ (const Signal& b) const;
    /** this := this + b. When this has no buffer or 0 samples it becomes a copy of b (sharing b's
        buffer).
    */
    Signal& operator+= (const Signal& b);
    /** Every sample plus k. */
    SignalType operator+ (float k) const;
    /** Every sample times k. */
    SignalType operator* (float k) const;
    /** Every sample divided by k. */
    SignalType operator/ (float k) const;
    /** Every sample negated. */
    SignalType operator-() const;

    /** s clamped sample by sample to [lo, hi]. */
    static SignalType bound (const Signal& s, float lo, float hi);
    /** Samples below lo become lo. */
    static SignalType lowerBound (const Signal& s, float lo);
    /** Samples above hi become hi. */
    static SignalType upperBound (const Signal& s, float hi);
    /** Natural logarithm of every sample (0 gives -infinity). */
    static SignalType log (const Signal& s);
    /** Every channel in reversed sample order. */
    static SignalType reverse (const Signal& s);
    /** One channel of s's length: channel 0 of s plus every further channel. A signal without
        channels gives one channel of zeros.
    */
    static SignalType sumChannels (const Signal& s);

    /** The sum of each channel. */
    std::vector<float> getSums() const;

    /** sqrt (C * S / N) with S the sum of the squares of all samples of all channels, C the channel
        count and N the sample count: the channel count multiplies, so C identical channels give C
        times the RMS of one. 0 for a signal without samples or channels.
    */
    float getRmsLevel() const;

    /** The same channels, count samples each, copied from [offset, offset + count). */
    SignalType extractSection (int offset, int count) const;

    /** For n >= 2, n channels, each a copy of channel 0; for n < 2 this signal as it is (sharing
        its buffer).
    */
    SignalType createMultichannelSignal (int n) const;

protected:
    /** Channel count. */
    int32_t numChannels = 0;
    /** Samples per channel. */
    int32_t numSamples = 0;
    /** The buffer; null for a signal without one. */
    std::shared_ptr<SignalData<T>> data;
};

//==================================================================================================
/** A float signal: audio blocks, frames, magnitude spectra and curves. */
class Signal32 : public Signal<float>
{
public:
    using Signal<float>::Signal;

    /** 0 channels, 0 samples, no buffer. */
    constexpr Signal32() noexcept = default;

    /** Takes over any float signal (sharing its buffer). */
    Signal32 (const Signal<float>& other) : Signal<float> (other) {}

    /** Takes over any float signal. */
    Signal32 (Signal<float>&& other) noexcept : Signal<float> (std::move (other)) {}

    /** The shared empty signal: 0 channels, 0 samples, no buffer. Assign it to drop a signal. */
    static const Signal32 empty;
};

/** A complex float signal: spectra of N/2 + 1 bins. */
class ComplexSignal32 : public Signal<std::complex<float>>
{
public:
    using Signal<std::complex<float>>::Signal;

    /** 0 channels, 0 samples, no buffer. */
    constexpr ComplexSignal32() noexcept = default;

    /** Takes over any complex float signal (sharing its buffer). */
    ComplexSignal32 (const Signal<std::complex<float>>& other) : Signal<std::complex<float>> (other) {}

    /** Takes over any complex float signal. */
    ComplexSignal32 (Signal<std::complex<float>>&& other) noexcept : Signal<std::complex<float>> (std::move (other)) {}

    /** A float signal of the same shape holding |z| of every bin. */
    Signal32 getMagnitudeSignal() const;

    /** A float signal of the same shape holding atan2 (im, re) of every bin. */
    Signal32 getPhaseSignal() const;

    /** The shared empty signal. */
    static const ComplexSignal32 empty;
};

/** A double signal; only its empty instance is used. */
class Signal64 : public Signal<double>
{
public:
    using Signal<double>::Signal;

    /** 0 channels, 0 samples, no buffer. */
    constexpr Signal64() noexcept = default;

    /** The shared empty signal. */
    static const Signal64 empty;
};

/** A complex double signal; only its empty instance is used. */
class ComplexSignal64 : public Signal<std::complex<double>>
{
public:
    using Signal<std::complex<double>>::Signal;

    /** 0 channels, 0 samples, no buffer. */
    constexpr ComplexSignal64() noexcept = default;

    /** The shared empty signal. */
    static const ComplexSignal64 empty;
};

//==================================================================================================
// The float operations are defined for float signals only.
template <> Signal<float>::Signal (int, int, float);
template <> Signal32 Signal<float>::operator+ (const Signal<float>&) const;
template <> Signal32 Signal<float>::operator- (const Signal<float>&) const;
template <> Signal32 Signal<float>::operator* (const Signal<float>&) const;
template <> Signal32 Signal<float>::operator/ (const Signal<float>&) const;
template <> Signal<float>& Signal<float>::operator+= (const Signal<float>&);
template <> Signal32 Signal<float>::operator+ (float) const;
template <> Signal32 Signal<float>::operator* (float) const;
template <> Signal32 Signal<float>::operator/ (float) const;
template <> Signal32 Signal<float>::operator-() const;
template <> Signal32 Signal<float>::bound (const Signal<float>&, float, float);
template <> Signal32 Signal<float>::lowerBound (const Signal<float>&, float);
template <> Signal32 Signal<float>::upperBound (const Signal<float>&, float);
template <> Signal32 Signal<float>::log (const Signal<float>&);
template <> Signal32 Signal<float>::reverse (const Signal<float>&);
template <> Signal32 Signal<float>::sumChannels (const Signal<float>&);
template <> std::vector<float> Signal<float>::getSums() const;
template <> float Signal<float>::getRmsLevel() const;
template <> Signal32 Signal<float>::extractSection (int, int) const;
template <> Signal32 Signal<float>::createMultichannelSignal (int) const;

extern template struct SignalData<float>;
extern template struct SignalData<std::complex<float>>;
extern template struct SignalData<double>;
extern template struct SignalData<std::complex<double>>;
extern template class Signal<float>;
extern template class Signal<std::complex<float>>;
extern template class Signal<double>;
extern template class Signal<std::complex<double>>;

} // namespace velmo::audio
