// A change of what the early-reflection stage outputs (the filter switched on or off by "ER mode",
// a new "ER filter gain" or "ER low cut frequency") is crossfaded over about 10 ms, whatever the
// block length: it does not click. Once the fade is over, the output is that of an engine set up
// with the new state from the start: a filter switched on was fed all along, and a new response
// filters the whole input stream from its first sample.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;

constexpr double rate = 48000.0;
constexpr int numChannels = 2;
constexpr int fadeLength = 480;   // 10 ms at 48 kHz

/** A learned colouring with broad peaks and dips, strong at the low frequencies the sines use; shift
    moves the peaks (another room). */
Signal32 makeCurve (Dereverberation& engine, float shift = 0.0f)
{
    Signal32 curve (numChannels, engine.getLongFrameSize() / 2 + 1);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            curve.getWritePointer (c)[k] = 1.0f + 0.6f * std::sin (0.05f * (float) k + 0.5f * (float) c + shift);
    return curve;
}

struct Setting
{
    int index;
    float value;
};

/** A setting or change of index "loadCurve": a learned curve loaded from stored data (the value is
    its shift), as a state restore or the editor does on its own thread. */
constexpr int loadCurve = -1;

/** A change of index "loadEmptyCurve": an empty curve loaded (nothing learned), which drops the filter. */
constexpr int loadEmptyCurve = -2;

/** Every weight 1 (the spectral stage gives back its input, delayed), so that the output is the
    early-reflection stage's output; then the settings, and the learned curve (of shift 0 unless a
    setting loads another). */
void setUp (Dereverberation& engine, std::vector<Setting> const& settings)
{
    velmo::test::prepare (engine, numChannels, rate);
    velmo::test::setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);
    auto shift = 0.0f;
    for (auto const& setting : settings)
    {
        if (setting.index == loadCurve)
            shift = setting.value;
        else
            velmo::test::setParameter (engine, setting.index, setting.value);
    }
    engine.loadEarlyReflectionMagnitudes (makeCurve (engine, shift));
}

/** A parameter change at an input sample. */
struct Change
{
    int time;
    int index;
    float value;
};

/** A value moved in steps every 2 ms over 50 ms, as a host's automation does. */
std::vector<Change> ramp (int index, float from, float to, int start)
{
    std::vector<Change> changes;
    for (int step = 1; step <= 25; ++step)
        changes.push_back ({ start + (step - 1) * 96, index, from + (to - from) * (float) step / 25.0f });
    return changes;
}

/**
    Plays the input in blocks and returns the output stream per channel (sample k is the input's
    sample k processed, a latency later). The changes due in a block are made before it, as a host
    makes them between blocks, and the update worker is waited for, as the blocks would.
*/
std::vector<std::vector<float>> play (Dereverberation& engine, std::vector<std::vector<float>> const& input, int blockSize,
                                      std::vector<Change> const& changes)
{
    auto const length = (int) input.front().size();
    std::vector<std::vector<float>> output ((size_t) numChannels);
    size_t next = 0;
    Signal32 block (numChannels, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        auto const n = std::min (blockSize, length - start);
        bool changed = false;
        for (; next < changes.size() && changes[next].time < start + n; ++next, changed = true)
        {
            if (changes[next].index == loadCurve)
                engine.loadEarlyReflectionMagnitudes (makeCurve (engine, changes[next].value));
            else if (changes[next].index == loadEmptyCurve)
                engine.loadEarlyReflectionMagnitudes (Signal32());
            else
                engine.setParameterValue (changes[next].index, changes[next].value, nullptr, false);
        }
        if (changed)
            engine.waitForUpdates();

        block.ensureDimensions (numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (input[(size_t) c].data() + start, n, block.getWritePointer (c));

        auto const out = engine.process (block, false);
        for (int c = 0; c < numChannels; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), out.getReadPointer (c), out.getReadPointer (c) + out.getNumOfSamples());
    }
    return output;
}

/** Sines of 220 and 330 Hz, peak 0.3, with other phases in the second channel. */
std::vector<std::vector<float>> sines (int length)
{
    std::vector<std::vector<float>> input ((size_t) numChannels, std::vector<float> ((size_t) length));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            auto const t = (double) i / rate;
            input[(size_t) c][(size_t) i] = (float) (0.15 * std::sin (2.0 * M_PI * 220.0 * t + 0.9 * c)
                                                     + 0.15 * std::sin (2.0 * M_PI * 330.0 * t + 0.4 * c));
        }
    return input;
}

/** The largest sample-to-sample second difference over output samples [from, to). */
double largestSecondDifference (std::vector<std::vector<float>> const& output, int from, int to)
{
    double largest = 0.0;
    for (auto const& channel : output)
        for (int k = std::max (1, from); k + 1 < std::min (to, (int) channel.size()); ++k)
            largest = std::max (largest, (double) std::abs (channel[(size_t) k + 1] - 2.0f * channel[(size_t) k] + channel[(size_t) k - 1]));
    return largest;
}

struct Row
{
    char const* name;
    std::vector<Setting> settings;   // before the change
    std::vector<Change> changes;
};

constexpr int changeTime = 24000;   // half a second in

/** The changes with one more, in time order. */
std::vector<Change> withChange (std::vector<Change> changes, Change const& more)
{
    auto const at = std::find_if (changes.begin(), changes.end(), [&] (Change const& c) { return c.time > more.time; });
    changes.insert (at, more);
    return changes;
}

std::vector<Row> const& rows()
{
    using D = Dereverberation;
    static std::vector<Row> const table {
        { "ER mode entering 2", { { D::erModeIndex, 0.0f } }, { { changeTime, D::erModeIndex, 2.0f } } },
        { "ER mode leaving 2", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erModeIndex, 0.0f } } },
        { "ER mode leaving 2 and entering it again 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erModeIndex, 0.0f }, { changeTime + 240, D::erModeIndex, 2.0f } } },
        { "ER mode 2 to 1 (learning)", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erModeIndex, 1.0f } } },
        { "ER filter gain 0 to -8 dB", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erFilterGainIndex, -8.0f } } },
        { "ER filter gain -8 to 0 dB", { { D::erFilterGainIndex, -8.0f }, { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, 0.0f } } },
        { "ER filter gain 0 to -8 dB automated over 50 ms", { { D::erModeIndex, 2.0f } }, ramp (D::erFilterGainIndex, 0.0f, -8.0f, changeTime) },
        { "ER low cut 100 to 400 Hz", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erLowCutIndex, 400.0f } } },
        { "ER low cut 400 to 100 Hz", { { D::erLowCutIndex, 400.0f }, { D::erModeIndex, 2.0f } },
          { { changeTime, D::erLowCutIndex, 100.0f } } },
        { "ER low cut 100 to 400 Hz automated over 50 ms", { { D::erModeIndex, 2.0f } }, ramp (D::erLowCutIndex, 100.0f, 400.0f, changeTime) },
        // A switch of the mode while a new response fades in (at blocks shorter than the fade).
        { "ER filter gain 0 to -8 dB, ER mode leaving 2 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 240, D::erModeIndex, 0.0f } } },
        { "ER filter gain automated, ER mode leaving 2 midway", { { D::erModeIndex, 2.0f } },
          withChange (ramp (D::erFilterGainIndex, 0.0f, -8.0f, changeTime), { changeTime + 1200, D::erModeIndex, 0.0f }) },
        { "ER filter gain 0 to -8 dB, ER mode leaving 2 and entering it", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 96, D::erModeIndex, 0.0f }, { changeTime + 288, D::erModeIndex, 2.0f } } },
        // A curve loaded on another thread while a fade is under way.
        { "ER filter gain 0 to -8 dB, a curve loaded 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 240, loadCurve, 2.0f } } },
        { "ER mode entering 2, a curve loaded 5 ms later", { { D::erModeIndex, 0.0f } },
          { { changeTime, D::erModeIndex, 2.0f }, { changeTime + 240, loadCurve, 2.0f } } },
        { "an empty curve loaded (the filter dropped)", { { D::erModeIndex, 2.0f } }, { { changeTime, loadEmptyCurve, 0.0f } } },
        { "ER filter gain 0 to -8 dB, an empty curve loaded 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 240, loadEmptyCurve, 0.0f } } },
    };
    return table;
}
} // namespace

TEST (DereverberationErTransitions, ChangesOfTheEarlyReflectionStageDoNotClick)
{
    // Near the change, the output's largest second difference stays that of the steady sines: a step
    // between the two paths (or between two responses) would be a click many times larger.
    auto const length = changeTime + 14400;   // 0.3 s after the change
    auto const input = sines (length);

    for (auto const blockSize : { 1, 64, 512, 4096 })
    {
        for (auto const& row : rows())
        {
            Dereverberation engine;
            setUp (engine, row.settings);
            auto const output = play (engine, input, blockSize, row.changes);
            ASSERT_GT ((int) output.front().size(), changeTime + 8192) << row.name;

            // The sines' onset and the spectral stage's first frames are over after a quarter second.
            auto const steady = largestSecondDifference (output, 12000, changeTime - blockSize);
            auto const near = largestSecondDifference (output, changeTime - blockSize, (int) output.front().size());
            ASSERT_GT (steady, 1e-4) << row.name;
            auto const ratio = near / steady;
            std::printf ("[ clicks   ] blocks of %4d, %-62s %6.2f x steady\n", blockSize, row.name, ratio);
            EXPECT_LT (ratio, 3.0) << row.name << ", blocks of " << blockSize;
        }
    }
}

TEST (DereverberationErTransitions, AfterTheFadeTheOutputIsThatOfAnEngineSetUpWithTheNewState)
{
    // From the end of the fade on, sample for sample, the output equals that of an engine that had
    // the new state from the start, also within the filter's length after the change: a filter
    // switched on starts from the input it was fed while it was off (not from silence), and a new
    // response filters the whole input stream (no result computed with the old response is left).
    using D = Dereverberation;
    struct Case
    {
        char const* name;
        std::vector<Setting> before;
        std::vector<Change> changes;
        std::vector<Setting> after;
    };
    std::vector<Case> const cases {
        { "ER mode entering 2", { { D::erModeIndex, 0.0f } }, { { changeTime, D::erModeIndex, 2.0f } }, { { D::erModeIndex, 2.0f } } },
        { "ER mode leaving 2", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erModeIndex, 0.0f } }, { { D::erModeIndex, 0.0f } } },
        { "ER filter gain 0 to -8 dB", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erFilterGainIndex, -8.0f } },
          { { D::erFilterGainIndex, -8.0f }, { D::erModeIndex, 2.0f } } },
        { "ER low cut 100 to 400 Hz", { { D::erModeIndex, 2.0f } }, { { changeTime, D::erLowCutIndex, 400.0f } },
          { { D::erLowCutIndex, 400.0f }, { D::erModeIndex, 2.0f } } },
        // Changes that come while a fade is under way (at blocks shorter than the fade).
        { "ER filter gain 0 to -8 dB, ER mode leaving 2 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 240, D::erModeIndex, 0.0f } },
          { { D::erFilterGainIndex, -8.0f }, { D::erModeIndex, 0.0f } } },
        { "ER filter gain 0 to -8 dB, a curve loaded 5 ms later", { { D::erModeIndex, 2.0f } },
          { { changeTime, D::erFilterGainIndex, -8.0f }, { changeTime + 240, loadCurve, 2.0f } },
          { { D::erFilterGainIndex, -8.0f }, { D::erModeIndex, 2.0f }, { loadCurve, 2.0f } } },
        { "ER mode entering 2, a curve loaded 5 ms later", { { D::erModeIndex, 0.0f } },
          { { changeTime, D::erModeIndex, 2.0f }, { changeTime + 240, loadCurve, 2.0f } },
          { { D::erModeIndex, 2.0f }, { loadCurve, 2.0f } } },
    };

    auto const length = changeTime + 16384;
    auto const noise = velmo::test::noise ((size_t) length, 0.2f, 38);
    std::vector<std::vector<float>> const input { noise, std::vector<float> (noise.rbegin(), noise.rend()) };

    for (auto const blockSize : { 64, 512, 4096 })
    {
        for (auto const& row : cases)
        {
            Dereverberation changed, reference;
            setUp (changed, row.before);
            setUp (reference, row.after);
            auto const a = play (changed, input, blockSize, row.changes);
            auto const b = play (reference, input, blockSize, {});
            auto const filterLength = changed.getLongFrameSize() / 2;

            // A change is taken at the start of the block that holds it; the fade ends 10 ms later. A
            // filter made during a fade is installed at the first block after it, and fades in turn.
            auto const taken = changeTime / blockSize * blockSize;
            auto const last = row.changes.back().time / blockSize * blockSize;
            auto const from = last + fadeLength + (row.changes.size() > 1 ? fadeLength + blockSize : 0);
            auto const to = std::min ((int) a.front().size(), from + filterLength + 4096);
            ASSERT_EQ (a.front().size(), b.front().size()) << row.name;
            ASSERT_GT (to, from + filterLength) << row.name;

            double difference = 0.0, level = 0.0, before = 0.0;
            for (int c = 0; c < numChannels; ++c)
                for (int k = 12000; k < to; ++k)
                {
                    auto const d = (double) std::abs (a[(size_t) c][(size_t) k] - b[(size_t) c][(size_t) k]);
                    if (k >= from)
                        difference = std::max (difference, d);
                    else if (k < taken)
                        before = std::max (before, d);
                    level = std::max (level, (double) std::abs (b[(size_t) c][(size_t) k]));
                }

            // Before the change the two differ clearly; after the fade they are the same.
            EXPECT_GT (before, 1e-2 * level) << row.name << ", blocks of " << blockSize;
            EXPECT_LT (difference, 1e-5 * level) << row.name << ", blocks of " << blockSize << ": before " << before;
        }
    }
}
