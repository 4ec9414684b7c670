// The worst block time per kind of host event, as a share of the block's real-time budget (the
// block's length in seconds): at 48 kHz stereo with blocks of 64 samples and at 192 kHz with 14
// channels and blocks of 512. The engine runs with everything on (the early-reflection filter with
// a learned curve, emphasis and smoothing) while the event happens: parameters automated every
// block, mode switches, state restores, undo and A/B and resets from another thread, resets on the
// audio thread, the first blocks after a new set-up, changing block sizes.
//
// A block's time depends on what else the machine does (preemption shows as a single long block),
// so every event runs three times: the table gives the worst block of the best run and of the
// worst run. For the events that come from another thread a second table gives the longest time
// that thread held the processing lock (which the audio thread waits for): what it does under the
// lock should be the swap of objects it made beforehand.
//
// A last table shows what the audio thread waits when the thread holding the lock is kept off its
// processor: the audio thread runs at real-time priority (SCHED_FIFO) and plays its blocks in real
// time on one core, while the other thread, at normal priority, shares another core with a thread
// that only spins. It gives the longest time the audio thread waited for the processing lock, with
// the lock as the processor has it (priority-inheriting) and with a plain std::recursive_mutex in
// its place (the lock calls below then take such a mutex instead), side by side under the same load.
// Only the processing lock is replaced: the engine's inner locks, which its holder may wait for,
// still inherit, but from a holder of normal priority they have no priority to pass on.
// Setting real-time priority needs root or CAP_SYS_NICE; without it the table says so and is
// measured at normal priority.
//
// The automation table gives the longest automation call on the audio thread: a host parameter's
// setValue (the plug-in's ParameterWrapper, which sets the value with its listeners notified),
// at real-time priority, once before every block played in real time, while a thread of normal
// priority on the audio thread's own core changes the listener list in a loop (an editor opened
// and closed) or sets another parameter with notification in a loop (a knob dragged), beside a
// thread that only spins there (a busy process on that core). The audio thread preempts that
// thread wherever it is; if it waits for anything that thread holds, it waits as long as the
// spinning thread keeps that thread from running.
//
// Run: build/bench/bench_HostEventBench [--quick] [--automation-only]; under load, with real-time
// priority (chrt -f).

#include "engine/NerovaProcessor.h"
#include "plugin/ParameterWrapper.h"
#include "framework/signal/VectorPath.h"
#include "framework/state/MemoryStream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <time.h>
#include <pthread.h>

using velmo::audio::AudioFormat;
using velmo::audio::Dereverberation;
using velmo::audio::NerovaProcessor;
using velmo::audio::Signal32;
using velmo::audio::SpeakerId;
using Clock = std::chrono::steady_clock;

//==============================================================================
// The longest hold of the processing lock by a thread other than the block loop's, and the longest
// wait for it on the block loop's thread: this program replaces the mutex calls with timing forms
// that pass on to the real ones. They can also take a plain recursive mutex in place of the
// processing lock, to compare the lock with one that does not lend its holder the waiter's priority.
namespace
{
std::atomic<pthread_mutex_t*> timedMutex { nullptr };   // the processing lock of the processor in use
std::atomic<bool> plainInstead { false };                // take plainMutex in place of timedMutex
pthread_mutex_t plainMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;   // what std::recursive_mutex is
std::atomic<long long> longestHoldNs { 0 };
std::atomic<long long> longestHoldCpuNs { 0 };          // the time the thread ran during that hold
std::atomic<long long> longestAudioWaitNs { 0 };        // the block loop's longest wait for the lock
thread_local bool isAudioThread = false;
thread_local int timedDepth = 0;                        // the lock is recursive
thread_local Clock::time_point timedSince;
thread_local long long timedCpuSince = 0;

// The mutex this thread took for the processing lock, so that it releases the same one even when
// the choice changed meanwhile.
thread_local pthread_mutex_t* heldFor = nullptr;
thread_local pthread_mutex_t* heldInstead = nullptr;
thread_local int heldDepth = 0;

long long threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The real functions, found before main() runs (plain pointers: a function-local static would
// take a guard inside a mutex call).
using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realLock = nullptr;
MutexFunction realTryLock = nullptr;
MutexFunction realUnlock = nullptr;

void findRealFunctions()
{
    if (realLock != nullptr)
        return;
    realTryLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    realUnlock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_unlock"));
    realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
}

__attribute__ ((constructor (101))) void findRealFunctionsAtStart()
{
    findRealFunctions();
}

bool isTimed (pthread_mutex_t* m)
{
    return m == timedMutex.load (std::memory_order_relaxed);
}

/** The mutex to take for `m`. */
pthread_mutex_t* chooseFor (pthread_mutex_t* m)
{
    if (heldDepth > 0 && m == heldFor)
        return heldInstead;
    if (isTimed (m) && plainInstead.load (std::memory_order_relaxed))
        return &plainMutex;
    return m;
}

void noteChosen (pthread_mutex_t* m, pthread_mutex_t* chosen)
{
    if (heldDepth > 0 && m == heldFor)
        ++heldDepth;
    else if (isTimed (m))
    {
        heldFor = m;
        heldInstead = chosen;
        heldDepth = 1;
    }
}

/** The mutex to release for `m`. */
pthread_mutex_t* releaseFor (pthread_mutex_t* m)
{
    if (heldDepth > 0 && m == heldFor)
    {
        auto* const chosen = heldInstead;
        if (--heldDepth == 0)
            heldFor = heldInstead = nullptr;
        return chosen;
    }
    return m;
}

void noteTaken (pthread_mutex_t* m)
{
    if (isAudioThread || ! isTimed (m))
        return;
    if (timedDepth++ == 0)
    {
        timedSince = Clock::now();
        timedCpuSince = threadCpuNs();
    }
}

void noteReleased (pthread_mutex_t* m)
{
    if (isAudioThread || ! isTimed (m) || timedDepth <= 0)
        return;
    if (--timedDepth == 0)
    {
        // One other thread at a time holds the lock, so the pair is written by one thread.
        auto const held = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - timedSince).count();
        if (held > longestHoldNs.load())
        {
            longestHoldNs = held;
            longestHoldCpuNs = threadCpuNs() - timedCpuSince;
        }
    }
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    findRealFunctions();
    auto* const chosen = chooseFor (m);
    int result = 0;
    if (isAudioThread && isTimed (m) && realTryLock (chosen) != 0)
    {
        // Taken by another thread: the time until it is ours is the audio thread's wait.
        auto const since = Clock::now();
        result = realLock (chosen);
        auto const waited = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - since).count();
        if (waited > longestAudioWaitNs.load (std::memory_order_relaxed))
            longestAudioWaitNs = waited;   // only the block loop's thread writes it
    }
    else if (! (isAudioThread && isTimed (m)))
    {
        result = realLock (chosen);
    }
    if (result == 0)
    {
        noteChosen (m, chosen);
        noteTaken (m);
    }
    return result;
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    findRealFunctions();
    auto* const chosen = chooseFor (m);
    auto const result = realTryLock (chosen);
    if (result == 0)
    {
        noteChosen (m, chosen);
        noteTaken (m);
    }
    return result;
}

int pthread_mutex_unlock (pthread_mutex_t* m)
{
    findRealFunctions();
    noteReleased (m);
    return realUnlock (releaseFor (m));
}
}

namespace
{
/** The product's processor with its processing lock in view, for the timing above. */
struct TimedProcessor : NerovaProcessor
{
    pthread_mutex_t* getProcessingLock() { return processingMutex.native_handle(); }
    bool inheritsPriority() const { return processingMutex.inheritsPriority(); }
};

struct Setting
{
    char const* name;
    double sampleRate;
    int numChannels;
    int blockSize;
};

AudioFormat makeFormat (double sampleRate, int numChannels)
{
    AudioFormat format;
    format.sampleRate = sampleRate;
    for (int c = 0; c < numChannels; ++c)
        format.speakers.push_back (numChannels == 1 ? SpeakerId (1) : SpeakerId (2 + c % 2));
    return format;
}

/** A processor set up as a busy session has it. */
std::unique_ptr<TimedProcessor> makeProcessor (Setting const& setting, bool everythingOn)
{
    auto processor = std::make_unique<TimedProcessor>();
    auto const format = makeFormat (setting.sampleRate, setting.numChannels);
    processor->setEstimatedBlockSize (setting.blockSize);
    processor->setFormat (format, format);
    processor->reset();

    if (everythingOn)
    {
        Signal32 curve (setting.numChannels, processor->getLongFrameSize() / 2 + 1);
        for (int c = 0; c < setting.numChannels; ++c)
            for (int k = 0; k < curve.getNumOfSamples(); ++k)
                curve.getWritePointer (c)[k] = 1.0f + 0.5f * std::sin (0.01f * (float) k + (float) c);
        processor->setParameterValue (Dereverberation::erModeIndex, 2.0f, nullptr, false);
        processor->setParameterValue (Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
        processor->setParameterValue (Dereverberation::spectralSmoothingIndex, 40.0f, nullptr, false);
        processor->loadEarlyReflectionMagnitudes (curve);
        processor->waitForUpdates();
    }
    return processor;
}

/** What happens around the blocks of one run. */
struct Event
{
    char const* name;
    std::function<void (NerovaProcessor&, int block)> beforeBlock;                 // on the audio thread
    std::function<void (NerovaProcessor&, int round)> elsewhere;                   // on another thread
    bool defaults = false;                                                         // everything off
    bool changingBlocks = false;
    bool newSetUp = false;                                                         // set up again now and then
    bool resetHandedOver = false;                                                  // the other thread asks for resets
};

float between (NerovaProcessor& p, int index, float share)
{
    float min = 0.0f, max = 1.0f;
    p.getParameterRange (index, min, max);
    return min + (max - min) * share;
}

std::vector<Event> makeEvents (Setting const& setting)
{
    auto const every = [&setting] (double seconds) { return std::max (1, (int) (seconds * setting.sampleRate) / setting.blockSize); };
    auto const automate = [] (int index)
    {
        return [index] (NerovaProcessor& p, int block) { p.setParameterValue (index, between (p, index, block % 2 == 0 ? 0.3f : 0.7f), nullptr, false); };
    };

    std::vector<Event> events;
    events.push_back ({ "steady, defaults", {}, {}, true });
    events.push_back ({ "steady, everything on", {}, {} });
    events.push_back ({ "reverb time automated", automate (Dereverberation::reverbTimeIndex), {} });
    events.push_back ({ "levels automated", [] (NerovaProcessor& p, int b)
                        {
                            for (int index : { 1, 2, 3 })
                                p.setParameterValue (index, between (p, index, b % 2 == 0 ? 0.3f : 0.7f), nullptr, false);
                        }, {} });
    events.push_back ({ "emphasis band automated", automate (Dereverberation::lowMidGainIndex), {} });
    events.push_back ({ "spectral smoothing automated", automate (Dereverberation::spectralSmoothingIndex), {} });
    events.push_back ({ "ER filter automated", [] (NerovaProcessor& p, int b)
                        {
                            for (int index : { 23, 24, 25 })
                                p.setParameterValue (index, between (p, index, b % 2 == 0 ? 0.3f : 0.7f), nullptr, false);
                        }, {} });
    auto const modeEvery = every (0.05);
    events.push_back ({ "ER mode switched", [modeEvery] (NerovaProcessor& p, int b)
                        {
                            static int const order[] = { 0, 2, 1, 2, 0, 1 };
                            if (b % modeEvery == 0)
                                p.setParameterValue (Dereverberation::erModeIndex, (float) order[(b / modeEvery) % 6], nullptr, false);
                        }, {} });
    events.push_back ({ "estimate reverb time toggled", [modeEvery] (NerovaProcessor& p, int b)
                        {
                            if (b % modeEvery == 0)
                                p.setParameterValue (Dereverberation::estimateReverbTimeIndex, (float) ((b / modeEvery) % 2), nullptr, false);
                        }, {} });
    events.push_back ({ "residual and dry switched", [modeEvery] (NerovaProcessor& p, int b)
                        {
                            if (b % modeEvery == 0)
                            {
                                p.setParameterValue (Dereverberation::residualModeIndex, (float) ((b / modeEvery) % 2), nullptr, false);
                                p.setParameterValue (Dereverberation::enableReverbIndex, (float) ((b / modeEvery / 2) % 2), nullptr, false);
                            }
                        }, {} });
    events.push_back ({ "ER learning", [] (NerovaProcessor& p, int b)
                        {
                            if (b == 0)
                                p.setParameterValue (Dereverberation::erModeIndex, 1.0f, nullptr, false);
                        }, {} });
    events.push_back ({ "state restore (other thread)", {}, [] (NerovaProcessor& p, int round)
                        {
                            static thread_local std::shared_ptr<velmo::files::MemoryStream> state;
                            if (round == 0)
                            {
                                state = std::make_shared<velmo::files::MemoryStream> (1024);
                                p.getState (state);
                            }
                            state->setPosition (0);
                            p.setState (state);
                        } });
    events.push_back ({ "undo and A/B (other thread)", {}, [] (NerovaProcessor& p, int round)
                        {
                            switch (round % 4)
                            {
                                case 0: p.storeUndoState(); p.setParameterValueAndNotifyAsGesture (Dereverberation::erHighCutIndex, 3000.0f + 50.0f * (float) (round % 40)); break;
                                case 1: p.undo(); break;
                                case 2: p.switchToAlternateSettings(); break;
                                default: p.redo(); break;
                            }
                        } });
    events.push_back ({ "curve load (other thread)", {}, [] (NerovaProcessor& p, int round)
                        {
                            Signal32 curve (p.getInputFormat().getNumOfChannels(), p.getLongFrameSize() / 2 + 1);
                            for (int c = 0; c < curve.getNumOfChannels(); ++c)
                                for (int k = 0; k < curve.getNumOfSamples(); ++k)
                                    curve.getWritePointer (c)[k] = 1.0f + 0.3f * std::sin (0.02f * (float) k + (float) (c + round));
                            p.loadEarlyReflectionMagnitudes (curve);
                        } });
    // A host's reset from another thread, as the host bridge hands it over: the thread raises a
    // flag, and the audio thread resets at the start of its next block.
    Event handedOver { "reset (other thread)", {}, [] (NerovaProcessor&, int) {} };
    handedOver.resetHandedOver = true;
    events.push_back (handedOver);
    auto const resetEvery = every (0.1);
    events.push_back ({ "reset (audio thread)", [resetEvery] (NerovaProcessor& p, int b)
                        {
                            if (b % resetEvery == resetEvery / 2)
                                p.reset();
                        }, {} });
    Event changing { "changing block sizes", {}, {} };
    changing.changingBlocks = true;
    events.push_back (changing);
    Event again { "first blocks after a new set-up", {}, {} };
    again.newSetUp = true;
    events.push_back (again);
    return events;
}

/** What one run measured. */
struct Result
{
    double worstBlock = 0.0;      // the worst block time over the block's budget
    double longestHoldMs = 0.0;   // the longest hold of the processing lock by the other thread
    double longestHoldCpuMs = 0.0;   // the time that thread ran during that hold (the rest it waited)
    double longestAudioWaitMs = 0.0; // the longest wait of the block loop for the processing lock
};

/** Where the threads of a run that keeps the lock's holder off its processor run. */
struct Inversion
{
    bool plainLock = false;   // a plain recursive mutex in place of the processor's
    int holderCore = -1;      // the other thread's core, shared with the spinning thread
    int audioCore = -1;       // the block loop's core (-1: any)
};

bool pinToCore (int core)
{
    if (core < 0)
        return true;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}

/** Normal priority for the calling thread (a thread inherits its creator's policy). */
void runAtNormalPriority()
{
    sched_param normal {};
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
}

/** The real-time priority the block loop asks for (a host's audio thread has one of its kind). */
constexpr int audioThreadPriority = 70;

/** Whether the last run had the block loop at real-time priority. */
bool audioThreadWasRealTime = false;

/** One run; with `inversion`, the block loop plays in real time at real-time priority while the
    other thread shares its core with a spinning thread at normal priority. */
Result run (Setting const& setting, Event const& event, double seconds, Inversion const* inversion = nullptr)
{
    auto processor = makeProcessor (setting, ! event.defaults);
    auto& p = *processor;
    isAudioThread = true;
    longestHoldNs = 0;
    longestHoldCpuNs = 0;
    longestAudioWaitNs = 0;
    plainInstead = inversion != nullptr && inversion->plainLock;
    timedMutex = p.getProcessingLock();
    std::atomic<bool> resetAsked { false };
    std::atomic<bool> spinning { inversion != nullptr };
    std::thread spinner;
    if (inversion != nullptr)
        spinner = std::thread ([&]
        {
            runAtNormalPriority();
            pinToCore (inversion->holderCore);
            while (spinning.load (std::memory_order_relaxed))
                ;
        });

    std::mt19937 random (5);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    Signal32 block (setting.numChannels, setting.blockSize);

    std::atomic<bool> running { true };
    std::thread other;
    if (event.elsewhere)
        other = std::thread ([&]
        {
            if (inversion != nullptr)
            {
                runAtNormalPriority();
                pinToCore (inversion->holderCore);
            }
            for (int round = 0; running.load(); ++round)
            {
                event.elsewhere (p, round);
                if (event.resetHandedOver)
                    resetAsked = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    // The block loop's own scheduling, put back after the run.
    int policyBefore = SCHED_OTHER;
    sched_param priorityBefore {};
    pthread_getschedparam (pthread_self(), &policyBefore, &priorityBefore);
    cpu_set_t coresBefore;
    pthread_getaffinity_np (pthread_self(), sizeof (coresBefore), &coresBefore);
    if (inversion != nullptr)
    {
        pinToCore (inversion->audioCore);
        sched_param realTime {};
        realTime.sched_priority = audioThreadPriority;
        audioThreadWasRealTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) == 0
                                 || policyBefore == SCHED_FIFO || policyBefore == SCHED_RR;
    }

    auto const total = (int) (seconds * setting.sampleRate);
    double worst = 0.0;
    int played = 0;
    auto const started = Clock::now();

    for (int b = 0; played < total; ++b)
    {
        auto n = setting.blockSize;
        if (event.changingBlocks)
        {
            static int const shares[] = { 8, 1, 3, 8, 2, 7, 5, 8, 4 };   // eighths of the block
            n = std::max (1, setting.blockSize * shares[b % 9] / 8 - (b % 3));
        }

        if (event.newSetUp && b % 200 == 100)
        {
            // A host that stops, sets up another format and comes back to this one.
            auto const other = makeFormat (setting.sampleRate / 2, setting.numChannels);
            auto const format = makeFormat (setting.sampleRate, setting.numChannels);
            p.setFormat (other, other);
            p.setFormat (format, format);
            p.reset();
        }

        if (inversion != nullptr)
        {
            // A host's audio thread waits for the device between blocks.
            std::this_thread::sleep_until (started + std::chrono::duration_cast<Clock::duration> (
                                                          std::chrono::duration<double> ((double) played / setting.sampleRate)));
        }

        if (event.beforeBlock)
            event.beforeBlock (p, b);

        block.ensureDimensions (setting.numChannels, n);
        for (int c = 0; c < setting.numChannels; ++c)
        {
            auto* x = block.getWritePointer (c);
            auto const level = ((played / 9600) % 2 == 0) ? 1.0f : 0.05f;
            for (int i = 0; i < n; ++i)
                x[i] = level * gaussian (random);
        }

        auto const start = Clock::now();
        if (resetAsked.exchange (false))
            p.reset();
        auto const out = p.process (block, false);
        auto const elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        worst = std::max (worst, elapsed / ((double) n / setting.sampleRate));
        played += n;
    }

    pthread_setschedparam (pthread_self(), policyBefore, &priorityBefore);
    pthread_setaffinity_np (pthread_self(), sizeof (coresBefore), &coresBefore);
    running = false;
    if (other.joinable())
        other.join();
    spinning = false;
    if (spinner.joinable())
        spinner.join();
    timedMutex = nullptr;
    plainInstead = false;
    return { worst, (double) longestHoldNs.load() / 1.0e6, (double) longestHoldCpuNs.load() / 1.0e6,
             (double) longestAudioWaitNs.load() / 1.0e6 };
}

/** A processor listener that only counts, as a host parameter's or an editor's does little. */
struct CountingListener : velmo::audio::BaseAudioProcessor::Listener
{
    std::atomic<long long> calls { 0 };
    void parameterChanged (int, float, void*) override { calls.fetch_add (1, std::memory_order_relaxed); }
};

/** What the normal-priority thread on the audio thread's core does in a loop. */
enum class Disturbance
{
    listenerChanges,   // adds a listener and removes it again
    knobDrag           // sets another parameter with notification
};

/** What one automation run measured. */
struct AutomationResult
{
    double longestCallMs = 0.0;   // the longest automation call on the audio thread
    long long calls = 0;          // automation calls made
    long long changes = 0;        // the other thread's listener changes or values set
};

/** One run: the audio thread, at real-time priority on `core`, sets the reverb time with
    notification before every block and plays the block in real time; a thread of normal priority
    on the same core disturbs it, beside a thread that spins there. */
AutomationResult runAutomation (Setting const& setting, Disturbance disturbance, double seconds, int core)
{
    std::shared_ptr<TimedProcessor> processor = makeProcessor (setting, true);
    auto& p = *processor;
    auto const index = Dereverberation::reverbTimeIndex;
    velmo::ParameterWrapper hostParameter (processor, index);   // what the host automates
    p.addListener (&hostParameter);

    std::atomic<bool> running { true };
    std::atomic<long long> changes { 0 };
    std::thread spinner ([&]
    {
        runAtNormalPriority();
        pinToCore (core);
        while (running.load (std::memory_order_relaxed))
            ;
    });
    std::thread other ([&]
    {
        runAtNormalPriority();
        pinToCore (core);
        CountingListener editor;
        for (long long n = 0; running.load (std::memory_order_relaxed); ++n)
        {
            if (disturbance == Disturbance::listenerChanges)
            {
                p.addListener (&editor);
                p.removeListener (&editor);
            }
            else
            {
                auto const index = Dereverberation::inputReverbLevelIndex;
                p.setParameterValue (index, between (p, index, n % 2 == 0 ? 0.25f : 0.75f), nullptr, true);
            }
            changes.fetch_add (1, std::memory_order_relaxed);
        }
    });

    int policyBefore = SCHED_OTHER;
    sched_param priorityBefore {};
    pthread_getschedparam (pthread_self(), &policyBefore, &priorityBefore);
    cpu_set_t coresBefore;
    pthread_getaffinity_np (pthread_self(), sizeof (coresBefore), &coresBefore);
    pinToCore (core);
    sched_param realTime {};
    realTime.sched_priority = audioThreadPriority;
    audioThreadWasRealTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) == 0
                             || policyBefore == SCHED_FIFO || policyBefore == SCHED_RR;

    std::mt19937 random (5);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    Signal32 block (setting.numChannels, setting.blockSize);
    auto const total = (int) (seconds * setting.sampleRate);
    float const values[2] = { 0.3f, 0.7f };   // normalised, as hosts pass them
    AutomationResult result;
    long long longestNs = 0;
    auto const started = Clock::now();

    for (int played = 0, b = 0; played < total; played += setting.blockSize, ++b)
    {
        std::this_thread::sleep_until (started + std::chrono::duration_cast<Clock::duration> (
                                                      std::chrono::duration<double> ((double) played / setting.sampleRate)));

        // The host's automation point for this block.
        auto const start = Clock::now();
        hostParameter.setValue (values[b % 2]);
        longestNs = std::max (longestNs, (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count());
        ++result.calls;

        for (int c = 0; c < setting.numChannels; ++c)
        {
            auto* x = block.getWritePointer (c);
            for (int i = 0; i < setting.blockSize; ++i)
                x[i] = gaussian (random);
        }
        p.process (block, false);
    }

    pthread_setschedparam (pthread_self(), policyBefore, &priorityBefore);
    pthread_setaffinity_np (pthread_self(), sizeof (coresBefore), &coresBefore);
    running = false;
    other.join();
    spinner.join();
    result.longestCallMs = (double) longestNs / 1.0e6;
    result.changes = changes.load();
    return result;
}

/** The automation table (see the top of this file). */
void printAutomationTable (Setting const& setting, double seconds, int core)
{
    auto const budgetMs = 1000.0 * setting.blockSize / setting.sampleRate;
    constexpr int runs = 5;
    std::printf ("\nLongest automation call (a host parameter's setValue, its listeners notified) on the audio\n"
                 "thread, at real-time priority on core %d, once before every block of %s played in\n"
                 "real time, while a normal-priority thread on the same core does the event in a loop beside\n"
                 "a spinning thread; in ms, best and worst of %d runs of %.1f s, in brackets as a share of the\n"
                 "block's budget (%.3f ms), and the other thread's changes per second\n\n",
                 core, setting.name, runs, seconds, budgetMs);
    std::printf ("%-40s  %-20s  %-20s  %s\n", "event on the audio thread's core", "best run", "worst run", "changes/s");

    bool everRealTime = true;
    for (auto const disturbance : { Disturbance::listenerChanges, Disturbance::knobDrag })
    {
        double best = 1.0e9, worst = 0.0;
        long long changes = 0;
        for (int r = 0; r < runs; ++r)
        {
            auto const result = runAutomation (setting, disturbance, seconds, core);
            best = std::min (best, result.longestCallMs);
            worst = std::max (worst, result.longestCallMs);
            changes += result.changes;
            everRealTime = everRealTime && audioThreadWasRealTime;
        }
        std::printf ("%-40s  %7.3f (%6.2f)      %7.3f (%6.2f)      %9.0f\n",
                     disturbance == Disturbance::listenerChanges ? "listener added and removed" : "knob dragged (another value notified)",
                     best, best / budgetMs, worst, worst / budgetMs, (double) changes / (runs * seconds));
        std::fflush (stdout);
    }
    if (! everRealTime)
        std::printf ("\nThe audio thread could not have real-time priority (SCHED_FIFO %d needs root or CAP_SYS_NICE):\n"
                     "measured at normal priority.\n", audioThreadPriority);
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false, automationOnly = false;
    for (int a = 1; a < argc; ++a)
    {
        quick = quick || std::strcmp (argv[a], "--quick") == 0;
        automationOnly = automationOnly || std::strcmp (argv[a], "--automation-only") == 0;
    }
    auto const seconds = quick ? 0.5 : 2.0;
    std::vector<Setting> const settings { { "48 kHz stereo, 64", 48000.0, 2, 64 }, { "192 kHz x 14, 512", 192000.0, 14, 512 } };

    // The audio thread's core for the automation table: the first this program may use.
    cpu_set_t usable;
    CPU_ZERO (&usable);
    sched_getaffinity (0, sizeof (usable), &usable);
    auto audioCore = -1;
    for (int c = 0; c < CPU_SETSIZE && audioCore < 0; ++c)
        if (CPU_ISSET (c, &usable))
            audioCore = c;

    std::printf ("Vector path: %s\n", velmo::simd::getPathName());

    if (automationOnly)
    {
        printAutomationTable (settings[0], seconds, audioCore);
        return 0;
    }

    // How long the update worker takes to make what a change needs: the stated delay of a change is
    // the block that sees it, this time, and the next block boundary.
    for (auto const& setting : settings)
    {
        auto processor = makeProcessor (setting, true);
        double filterTime = 0.0, curveTime = 0.0;
        for (int r = 0; r < 5; ++r)
        {
            auto start = Clock::now();
            processor->updateErFilter();
            filterTime = std::max (filterTime, std::chrono::duration<double> (Clock::now() - start).count());
            start = Clock::now();
            processor->refreshUpdates();   // kernel, emphasis curve and the filter again
            curveTime = std::max (curveTime, std::chrono::duration<double> (Clock::now() - start).count());
        }
        std::printf ("%s: early-reflection filter made in %.2f ms, kernel, curve and filter in %.2f ms (slowest of 5)\n",
                     setting.name, 1000.0 * filterTime, 1000.0 * curveTime);
    }
    std::printf ("\n");
    std::printf ("Worst block time / the block's real-time budget (best of 3 runs; worst run in brackets)\n\n");
    std::printf ("%-34s", "event");
    for (auto const& s : settings)
        std::printf ("  %-24s", s.name);
    std::printf ("\n");

    auto const events = makeEvents (settings[0]);
    std::vector<std::array<double, 2>> longestHolds (events.size(), { 0.0, 0.0 });
    std::vector<std::array<double, 2>> longestHoldsCpu (events.size(), { 0.0, 0.0 });
    for (size_t e = 0; e < events.size(); ++e)
    {
        std::printf ("%-34s", events[e].name);
        for (size_t s = 0; s < settings.size(); ++s)
        {
            auto const eventsHere = makeEvents (settings[s]);
            double best = 1.0e9, worstRun = 0.0;
            for (int r = 0; r < 3; ++r)
            {
                auto const result = run (settings[s], eventsHere[e], seconds);
                best = std::min (best, result.worstBlock);
                worstRun = std::max (worstRun, result.worstBlock);
                if (result.longestHoldMs > longestHolds[e][s])
                {
                    longestHolds[e][s] = result.longestHoldMs;
                    longestHoldsCpu[e][s] = result.longestHoldCpuMs;
                }
            }
            std::printf ("  %6.3f (%6.3f)           ", best, worstRun);
            std::fflush (stdout);
        }
        std::printf ("\n");
    }

    std::printf ("\nLongest hold of the processing lock by the other thread, in ms (worst of 3 runs; in brackets\n"
                 "the time the thread ran during it, the rest it was not running)\n\n");
    std::printf ("%-34s", "event");
    for (auto const& s : settings)
        std::printf ("  %-24s", s.name);
    std::printf ("\n");
    for (size_t e = 0; e < events.size(); ++e)
    {
        if (! events[e].elsewhere)
            continue;
        std::printf ("%-34s", events[e].name);
        for (size_t s = 0; s < settings.size(); ++s)
            std::printf ("  %8.3f (%8.3f)     ", longestHolds[e][s], longestHoldsCpu[e][s]);
        std::printf ("\n");
    }

    // The holder kept off its processor: it shares the last core this program may use with a
    // spinning thread, and the block loop runs on the first.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    sched_getaffinity (0, sizeof (allowed), &allowed);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &allowed))
            cores.push_back (c);
    Inversion inversion;
    inversion.holderCore = cores.empty() ? -1 : cores.back();
    inversion.audioCore = cores.size() < 2 ? -1 : cores.front();

    TimedProcessor probe;
    std::printf ("\nLongest wait of the audio thread for the processing lock while the thread holding it shares\n"
                 "core %d with a spinning thread (both at normal priority), the audio thread on core %d playing\n"
                 "in real time; in ms, worst of 3 runs, and in brackets as a share of the block's budget. Beside\n"
                 "it the other thread's longest hold of the lock in ms, and in brackets the time it ran during it.\n"
                 "The processor's lock %s its holder the waiter's priority.\n\n",
                 inversion.holderCore, inversion.audioCore, probe.inheritsPriority() ? "lends" : "does NOT lend (refused here)");
    std::printf ("%-34s%-9s", "event", "lock");
    for (auto const& s : settings)
        std::printf ("  %-32s", s.name);
    std::printf ("\n%-43s", "");
    for (size_t s = 0; s < settings.size(); ++s)
        std::printf ("  %-32s", "wait (budget)    hold (ran)");
    std::printf ("\n");

    bool everRealTime = true;
    for (size_t e = 0; e < events.size(); ++e)
    {
        if (! events[e].elsewhere || events[e].resetHandedOver)
            continue;
        for (auto const plainLock : { true, false })
        {
            inversion.plainLock = plainLock;
            std::printf ("%-34s%-9s", plainLock ? events[e].name : "", plainLock ? "plain" : "priority");
            for (size_t s = 0; s < settings.size(); ++s)
            {
                auto const eventsHere = makeEvents (settings[s]);
                Result longest;
                for (int r = 0; r < 3; ++r)
                {
                    auto const result = run (settings[s], eventsHere[e], seconds, &inversion);
                    longest.longestAudioWaitMs = std::max (longest.longestAudioWaitMs, result.longestAudioWaitMs);
                    if (result.longestHoldMs > longest.longestHoldMs)
                    {
                        longest.longestHoldMs = result.longestHoldMs;
                        longest.longestHoldCpuMs = result.longestHoldCpuMs;
                    }
                    everRealTime = everRealTime && audioThreadWasRealTime;
                }
                auto const budgetMs = 1000.0 * settings[s].blockSize / settings[s].sampleRate;
                std::printf ("  %7.3f (%6.3f) %7.3f (%6.3f)", longest.longestAudioWaitMs, longest.longestAudioWaitMs / budgetMs,
                             longest.longestHoldMs, longest.longestHoldCpuMs);
                std::fflush (stdout);
            }
            std::printf ("\n");
        }
    }
    if (! everRealTime)
        std::printf ("\nThe audio thread could not have real-time priority (SCHED_FIFO %d needs root or CAP_SYS_NICE):\n"
                     "measured at normal priority.\n", audioThreadPriority);
    std::printf ("\nplain: std::recursive_mutex's kind of lock in place of the processor's; priority: the processor's lock.\n");

    printAutomationTable (settings[0], seconds, audioCore);
    return 0;
}
