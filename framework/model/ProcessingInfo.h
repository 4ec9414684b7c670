#pragma once

#include <cstdint>

namespace velmo::audio
{

/** What a processor tells the host bridge about its timing on every block. */
struct ProcessingInfo
{
    /** Samples by which the output lags the input; the host bridge delays its output by it. */
    std::int32_t latencySamples = 0;

    /** Added to latencySamples only in the latency reported to the host. */
    std::int32_t additionalLatency = 0;
};

} // namespace velmo::audio
