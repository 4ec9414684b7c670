#include "framework/spectral/FourierTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace velmo::audio
{

/** The two plans of one real length, shared by every transform of that length. */
struct FourierTransform::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

namespace
{
    // Estimated plans take a millisecond or two to make; measured ones take hundreds of
    // milliseconds per length for a small gain, too long for a first audio block that plans.
    constexpr unsigned plannerFlags = FFTW_ESTIMATE;

    /** Every plan made in this process, by length. The planner may only run under `lock`. */
    struct PlanRegistry
    {
        std::mutex lock;
        std::map<int, std::unique_ptr<FourierTransform::Plans>> plansByLength;
    };

    PlanRegistry& getRegistry()
    {
        // Kept until the process ends so that transforms living in other static objects never see
        // their plans destroyed before them. Hosts load other libraries that plan with the same FFT
        // library in the same process, outside this registry's lock: its own planner lock is
        // switched on once, before this process makes its first plan.
        static auto* registry = []
        {
            fftwf_make_planner_thread_safe();
            return new PlanRegistry();
        }();
        return *registry;
    }

    bool isAligned (void const* p) noexcept
    {
        // Plans are made on buffers from the library's own allocator; executing them on other arrays
        // needs the same alignment. Signal rows start on 64-byte boundaries, so this always holds
        // for them.
        return fftwf_alignment_of (const_cast<float*> (static_cast<float const*> (p))) == 0;
    }

    /** Refuses an output with fewer channels or elements than the transform writes, before anything
        is written.
    */
    template <typename Output>
    void checkOutputCovers (char const* operation, Output const& out, int numChannels, int length, char const* unit)
    {
        if (out.getNumOfChannels() < numChannels || out.getNumOfSamples() < length)
            throw std::invalid_argument (std::string ("FourierTransform::") + operation + ": the output holds "
                                         + std::to_string (out.getNumOfChannels()) + " x " + std::to_string (out.getNumOfSamples())
                                         + " " + unit + ", " + std::to_string (numChannels) + " x " + std::to_string (length)
                                         + " are needed");
    }

    int floorLog2 (int n) noexcept
    {
        int halvings = 0;
        for (int v = n; v > 0; v >>= 1)
            ++halvings;
        return halvings > 1 ? halvings - 1 : 0;
    }
}

FourierTransform::FourierTransform() = default;

FourierTransform::~FourierTransform()
{
    release();
}

void FourierTransform::release() noexcept
{
    fftwf_free (realBuffer);
    fftwf_free (complexBuffer);
    realBuffer = nullptr;
    complexBuffer = nullptr;
    plans = nullptr;
    size = 0;
    order = 0;
}

void FourierTransform::allocate (int newSize)
{
    release();

    if (newSize < 1)
        return;

    auto& registry = getRegistry();
    Plans const* found = nullptr;
    {
        std::lock_guard<std::mutex> guard (registry.lock);
        auto& entry = registry.plansByLength[newSize];

        if (entry == nullptr)
        {
            auto* in = fftwf_alloc_real ((size_t) newSize);
            auto* out = fftwf_alloc_complex ((size_t) (newSize / 2 + 1));
            auto made = std::make_unique<Plans>();

            if (in != nullptr && out != nullptr)
            {
                made->forward = fftwf_plan_dft_r2c_1d (newSize, in, out, plannerFlags | FFTW_PRESERVE_INPUT);
                // The inverse always runs on a private copy of the spectrum, so it may overwrite it.
                made->inverse = fftwf_plan_dft_c2r_1d (newSize, out, in, plannerFlags | FFTW_DESTROY_INPUT);
            }

            fftwf_free (in);
            fftwf_free (out);

            if (made->forward == nullptr || made->inverse == nullptr)
            {
                if (made->forward != nullptr)
                    fftwf_destroy_plan (made->forward);
                if (made->inverse != nullptr)
                    fftwf_destroy_plan (made->inverse);
                registry.plansByLength.erase (newSize);
                throw std::runtime_error ("FourierTransform: no plan for length " + std::to_string (newSize));
            }

            entry = std::move (made);
        }

        found = entry.get();
    }

    realBuffer = fftwf_alloc_real ((size_t) newSize);
    complexBuffer = reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex ((size_t) (newSize / 2 + 1)));

    if (realBuffer == nullptr || complexBuffer == nullptr)
    {
        release();
        throw std::bad_alloc();
    }

    plans = found;
    size = newSize;
    order = floorLog2 (newSize);
}

void FourierTransform::planIfNeeded (int newSize)
{
    if (plans == nullptr || size != newSize)
        allocate (newSize);
}

void FourierTransform::forwardReal (Signal32 const& in, ComplexSignal32& out)
{
    for (int c = 0; c < in.getNumOfChannels(); ++c)
        forwardReal (in, out, c);
}

void FourierTransform::forwardReal (Signal32 const& in, ComplexSignal32& out, int channel)
{
    auto const numChannels = in.getNumOfChannels();
    auto const n = in.getNumOfSamples();

    if (n < 1 || numChannels < 1)
        return;

    if (channel < 0 || channel >= numChannels)
        throw std::invalid_argument ("FourierTransform::forwardReal: no channel " + std::to_string (channel));

    auto const bins = n / 2 + 1;

    checkOutputCovers ("forwardReal", out, numChannels, bins, "bins");

    planIfNeeded (n);

    auto const* src = in.getReadPointer (channel);
    auto* dst = out.getWritePointer (channel);

    float* source = const_cast<float*> (src); // the forward plan preserves its input
    if (! isAligned (src))
    {
        std::copy (src, src + n, realBuffer);
        source = realBuffer;
    }

    if (isAligned (dst))
    {
        fftwf_execute_dft_r2c (plans->forward, source, reinterpret_cast<fftwf_complex*> (dst));
    }
    else
    {
        fftwf_execute_dft_r2c (plans->forward, source, reinterpret_cast<fftwf_complex*> (complexBuffer));
        std::copy (complexBuffer, complexBuffer + bins, dst);
    }
}

void FourierTransform::inverseReal (ComplexSignal32 const& in, Signal32& out)
{
    auto const numChannels = in.getNumOfChannels();
    auto const bins = in.getNumOfSamples();

    if (bins < 1 || numChannels < 1)
        return;

    auto const n = (plans != nullptr && bins == size / 2 + 1) ? size : std::max (1, 2 * bins - 2);

    checkOutputCovers ("inverseReal", out, numChannels, n, "samples");

    planIfNeeded (n);

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* src = in.getReadPointer (c);
        std::copy (src, src + bins, complexBuffer);

        auto* dst = out.getWritePointer (c);

        if (isAligned (dst))
        {
            fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (complexBuffer), dst);
        }
        else
        {
            fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (complexBuffer), realBuffer);
            std::copy (realBuffer, realBuffer + n, dst);
        }
    }
}

} // namespace velmo::audio
