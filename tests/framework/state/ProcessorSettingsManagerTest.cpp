/*
 * Tests the settings manager as it is mixed into StateTestProcessor. A fixture builds one
 * processor, sets it up with no preset folders and attaches a ProcessorEvents and a NameEvents
 * recorder. Each test then drives getState, setState, undo/redo or the A/B slot calls and compares
 * fingerprint() strings and the recorded events. A snapshot from getState is the saveState bytes
 * followed by the custom blocks again, an eight-byte trailer tag and the length-prefixed preset
 * name, and the tests pin this layout byte for byte. Refused input must leave values, name and
 * recorders untouched, and two tests without the fixture run a second thread against the name and
 * listener calls.
 */
#include "framework/state/StreamBytes.h"
#include "framework/state/StateTestProcessor.h"

#include "framework/state/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using velmo::ProcessorSettingsManager;
using velmo::files::MemoryStream;
using velmo::test::bytesOf;
using velmo::test::streamOf;
using velmo::test::NameEvents;
using velmo::test::ProcessorEvents;
using velmo::test::StateTestProcessor;

namespace
{
    // Returns a fresh memory stream holding p's getState snapshot, which tests either read with
    // bytesOf or pass back to setState.
    std::shared_ptr<MemoryStream> stateOf (StateTestProcessor& p)
    {
        auto stream = std::make_shared<MemoryStream> (1024);
        p.getState (stream);
        return stream;
    }

    /** A processor with its manager set up as the plug-in does, with no preset folders. */
    struct SettingsManager : public ::testing::Test
    {
        SettingsManager()
        {
            p.initialiseSettings ({}, {});
            p.addListener (&events);
            p.addListener (&names);
        }

        // The listeners are removed here, in the destructor body, before any member is destroyed.
        // p is declared first and so is destroyed after both recorders, and this removal is what
        // keeps it from holding pointers to them once they are gone.
        ~SettingsManager() override
        {
            p.removeListener (&events);
            p.removeListener (&names);
        }

        StateTestProcessor p;
        ProcessorEvents events;
        NameEvents names;
    };
}

TEST_F (SettingsManager, SettingsStateHasTheExactLayout)
{
    // There is one block, named "Ab" with the single data byte "z". The name "Hi" is set with
    // false, so nothing is announced.
    p.blocks = { { "Ab", "z" } };
    p.setCurrentPresetName ("Hi", false);
    auto const bytes = bytesOf (*stateOf (p));

    auto processorState = std::make_shared<MemoryStream> (1024);
    p.saveState (processorState);
    auto const head = bytesOf (*processorState);
    // The processor state alone is 4 bytes of N, six 8-byte index/value pairs (slot 4 included),
    // the 8-byte marker, 4 bytes of M, and then the block as a 4-byte name length, "Ab", a 4-byte
    // data length and "z". That gives 4 + 48 + 8 + 4 + 4 + 2 + 4 + 1 = 75 bytes.
    ASSERT_EQ (head.size(), 4u + 6u * 8u + 8u + 4u + 4u + 2u + 4u + 1u);

    std::vector<unsigned char> const tail {
        1, 0, 0, 0, 2, 0, 0, 0, 'A', 'b', 1, 0, 0, 0, 'z',  // the blocks again, no marker
        0x3e, 0x47, 0x43, 0x09, 0x4a, 0xaf, 0x04, 0x87,     // trailer tag
        2, 0, 0, 0, 'H', 'i'                                // preset name
    };
    // The snapshot must be exactly the processor state followed by the 29-byte tail, with nothing
    // between or after them, so 75 + 29 = 104 bytes.
    ASSERT_EQ (bytes.size(), head.size() + tail.size());
    EXPECT_EQ (std::vector<unsigned char> (bytes.begin(), bytes.begin() + (long) head.size()), head);
    EXPECT_EQ (std::vector<unsigned char> (bytes.begin() + (long) head.size(), bytes.end()), tail);
}

TEST_F (SettingsManager, StateAndSnapshotMatchTheirByteFixtures)
{
    p.blocks = { { "Ab", "xyz" } };
    p.setCurrentPresetName ("Hi", false);

    std::vector<unsigned char> const processorState {
        6, 0, 0, 0,                                         // N, the empty slot 4 included
        0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3f,                 // 0: 1.0
        1, 0, 0, 0, 0x00, 0x00, 0xc0, 0xc0,                 // 1: -6.0
        2, 0, 0, 0, 0x00, 0x00, 0x00, 0x00,                 // 2: off
        3, 0, 0, 0, 0x00, 0x00, 0x00, 0x00,                 // 3: choice 0
        4, 0, 0, 0, 0x00, 0x00, 0x00, 0x00,                 // 4: empty slot
        5, 0, 0, 0, 0x00, 0x00, 0x48, 0x42,                 // 5: 50.0
        0xaf, 0xd0, 0x5d, 0x04, 0xeb, 0x05, 0xa0, 0x96,     // custom-data marker
        1, 0, 0, 0,                                         // M
        2, 0, 0, 0, 'A', 'b', 3, 0, 0, 0, 'x', 'y', 'z'     // the block
    };
    // The snapshot fixture is built from the processor-state fixture, so the two cannot drift
    // apart: its first part must equal what saveState writes.
    std::vector<unsigned char> snapshot (processorState);
    for (unsigned char byte : std::vector<unsigned char> { 1, 0, 0, 0, 2, 0, 0, 0, 'A', 'b', 3, 0, 0, 0, 'x', 'y', 'z', // blocks again
                                0x3e, 0x47, 0x43, 0x09, 0x4a, 0xaf, 0x04, 0x87,              // trailer tag
                                2, 0, 0, 0, 'H', 'i' })                                     // preset name
        snapshot.push_back (byte);

    auto stream = std::make_shared<MemoryStream> (1024);
    ASSERT_TRUE (p.saveState (stream));
    // saveState writes only the processor state. getState adds the blocks again, the trailer tag
    // and the name after it.
    EXPECT_EQ (bytesOf (*stream), processorState);
    EXPECT_EQ (bytesOf (*stateOf (p)), snapshot);

    // And the fixture is read back: into a processor with other settings, every value and the name.
    auto const expected = p.fingerprint();
    // Each part the fixture carries (a value, the blocks and the name) is changed first. A restore
    // that skipped any of them would then show in the fingerprint or the name.
    p.time.setFromFloatValue (3.0f);
    p.blocks.clear();
    p.setCurrentPresetName ("Other", false);
    ASSERT_TRUE (p.setState (streamOf (snapshot)));
    EXPECT_EQ (p.fingerprint(), expected);
    EXPECT_EQ (p.getCurrentPresetName(), "Hi");
}

TEST_F (SettingsManager, SetStateRestoresValuesExactlyAndTheName)
{
    // 1.04 and 50.2 lie off the steps these parameters display. The bit-level fingerprint
    // therefore shows whether setState brings back the exact floats rather than rounded ones.
    p.time.setFromFloatValue (1.04f);
    p.mix.setFromFloatValue (50.2f);
    p.blocks = { { "Curve", "abc" } };
    p.setCurrentPresetName ("Room", false);
    auto const state = stateOf (p);
    auto const expected = p.fingerprint();

    p.time.setFromFloatValue (1.0f);
    p.mix.setFromFloatValue (50.0f);
    p.blocks.clear();
    p.setCurrentPresetName ("Other", false);
    // The log is cleared so the check below sees only what setState reports: one settings event
    // and no per-parameter change entries.
    events.log.clear();

    ASSERT_TRUE (p.setState (state));
    EXPECT_EQ (p.fingerprint(), expected);
    EXPECT_EQ (p.getCurrentPresetName(), "Room");
    // The name is announced exactly once, by setState. The earlier setCurrentPresetName calls
    // passed false and announced nothing.
    EXPECT_EQ (names.names, std::vector<juce::String> { "Room" });
    EXPECT_EQ (events.log, std::vector<std::string> { "settings" });
}

TEST_F (SettingsManager, ShortStateChangesNothing)
{
    auto const before = p.fingerprint();
    // Twelve zero bytes are refused. A refused state must leave the values as they were and reach
    // neither recorder.
    EXPECT_FALSE (p.setState (streamOf (std::vector<unsigned char> (12, 0))));
    EXPECT_EQ (p.fingerprint(), before);
    EXPECT_TRUE (events.log.empty());
    EXPECT_TRUE (names.names.empty());
}

TEST_F (SettingsManager, EmptyNameIsSetAndAnnounced)
{
    // Both names are set without announcing, so the only recorded entry comes from setState. An
    // empty name is still restored and announced, not treated as absent.
    p.setCurrentPresetName ("", false);
    auto const state = stateOf (p);
    p.setCurrentPresetName ("X", false);
    ASSERT_TRUE (p.setState (state));
    EXPECT_EQ (p.getCurrentPresetName(), "");
    EXPECT_EQ (names.names, std::vector<juce::String> { "" });
}

TEST_F (SettingsManager, EveryPrefixOfASnapshotIsRestoredOrRefusedWithoutPartialChange)
{
    p.level.setFromFloatValue (-40.0f);
    p.blocks = { { "Curve", "abc" } };
    p.setCurrentPresetName ("Room", false);
    auto const full = bytesOf (*stateOf (p));
    auto const expected = p.fingerprint();

    // Every cut is tried, from zero bytes up to one byte short of the whole snapshot, each on a
    // fresh processor.
    for (size_t length = 0; length < full.size(); ++length)
    {
        // target gets no initialiseSettings call and no fixture listeners. Its own NameEvents
        // records any announcement it makes.
        StateTestProcessor target;
        target.setCurrentPresetName ("Before", false);
        auto const before = target.fingerprint();
        NameEvents targetNames;
        target.addListener (&targetNames);

        if (target.setState (streamOf ({ full.begin(), full.begin() + (long) length })))
        {
            // Only a snapshot cut before its name part can be whole.
            EXPECT_EQ (target.fingerprint(), expected) << length;
            EXPECT_EQ (target.getCurrentPresetName(), "Before") << length;
        }
        else
        {
            EXPECT_EQ (target.fingerprint(), before) << length;
            EXPECT_EQ (target.getCurrentPresetName(), "Before") << length;
            // A refused snapshot must be rejected before setCustomDataElements runs, since that
            // call replaces the blocks.
            EXPECT_EQ (target.numOfCustomDataCalls, 0) << length;
        }

        // No cut announces a name. A restored cut lacks the name part, and a refused one changes
        // nothing.
        EXPECT_TRUE (targetNames.names.empty()) << length;
        target.removeListener (&targetNames);
    }
}

TEST_F (SettingsManager, RewritingALongerStreamKeepsItsLengthAndRestoresTheNewerState)
{
    p.blocks = { { "Long", std::string (100, 'x') } };
    auto const stream = stateOf (p);
    // The 100-byte block makes this snapshot longer than the one written next.
    auto const longLength = stream->getLength();

    p.blocks.clear();
    p.level.setFromFloatValue (-3.0f);
    auto const newer = p.fingerprint();
    // The smaller snapshot is written into the same stream and its length stays the longer one, so
    // bytes of the old snapshot remain after the newer one.
    p.getState (stream);
    EXPECT_EQ (stream->getLength(), longLength);

    p.level.setFromFloatValue (-50.0f);
    // setState must stop at the end of the newer snapshot and not take the stale bytes after it as
    // part of it.
    ASSERT_TRUE (p.setState (stream));
    EXPECT_EQ (p.fingerprint(), newer);
}

TEST_F (SettingsManager, UndoAndRedoWalkTheSnapshots)
{
    auto const start = p.fingerprint();
    // storeUndoState records the current settings as an undo entry, and the change made after it
    // is what undo reverts.
    p.storeUndoState();
    p.time.setFromFloatValue (1.04f); // a step smaller than the change threshold
    auto const changed = p.fingerprint();

    // Undo brings back the stored settings and moves the current ones onto the redo list. The
    // counts go from 1 undo and 0 redo to 0 and 1.
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.fingerprint(), start);
    EXPECT_EQ (p.getNumOfUndoStates(), 0);
    EXPECT_EQ (p.getNumOfRedoStates(), 1);

    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.fingerprint(), changed);
    EXPECT_EQ (p.getNumOfUndoStates(), 1);
    EXPECT_EQ (p.getNumOfRedoStates(), 0);

    // With the redo list empty, redo returns false and leaves the settings as they are.
    EXPECT_FALSE (p.redo());
    EXPECT_EQ (p.fingerprint(), changed);
}

TEST_F (SettingsManager, StoringAfterUndoEmptiesRedo)
{
    p.storeUndoState();
    p.level.setFromFloatValue (-10.0f);
    p.undo();
    ASSERT_EQ (p.getNumOfRedoStates(), 1);
    // The counts run as follows: one undo entry after the first store, none after the undo with
    // one redo entry, then one undo entry again while the new store drops the redo entry.
    p.storeUndoState();
    EXPECT_EQ (p.getNumOfRedoStates(), 0);
    EXPECT_EQ (p.getNumOfUndoStates(), 1);
}

TEST_F (SettingsManager, EmptyListsDoNothing)
{
    auto const before = p.fingerprint();
    // Both lists start empty, so undo and redo return false, leave the settings and send no
    // settings event.
    EXPECT_FALSE (p.undo());
    EXPECT_FALSE (p.redo());
    EXPECT_EQ (p.fingerprint(), before);
    EXPECT_TRUE (events.log.empty());
}

TEST_F (SettingsManager, AlternateSlotStartsWithTheDefaultsAndIsTracked)
{
    auto const defaults = p.fingerprint();
    p.level.setFromFloatValue (-20.0f);
    p.blocks = { { "A", "1" } };
    auto const a = p.fingerprint();
    EXPECT_EQ (p.getActiveSlot(), ProcessorSettingsManager::Slot::a);

    // The name belongs to slot A and comes back when A is active again.
    p.setCurrentPresetName ("Mine", false);

    // The first switch brings up slot B with the defaults: level back to its default -6, no
    // blocks, and the name "Reset".
    ASSERT_TRUE (p.switchToAlternateSettings());
    EXPECT_EQ (p.getActiveSlot(), ProcessorSettingsManager::Slot::b);
    EXPECT_EQ (p.level.getValue(), -6.0f);
    EXPECT_TRUE (p.blocks.empty());
    EXPECT_EQ (p.getCurrentPresetName(), "Reset");

    // Switching back restores A's values, blocks and name exactly as they were.
    ASSERT_TRUE (p.switchToAlternateSettings());
    EXPECT_EQ (p.getActiveSlot(), ProcessorSettingsManager::Slot::a);
    EXPECT_EQ (p.fingerprint(), a);
    EXPECT_NE (a, defaults);
    EXPECT_EQ (p.getCurrentPresetName(), "Mine");
}

TEST_F (SettingsManager, CopyMakesTheInactiveSlotEqual)
{
    p.mix.setFromFloatValue (80.4f);
    // copyToAlternateSettings fills the inactive slot with the current settings, 80.4 included.
    // The later change to mix affects the active slot only.
    p.copyToAlternateSettings();
    auto const a = p.fingerprint();
    p.mix.setFromFloatValue (10.0f);
    ASSERT_TRUE (p.switchToAlternateSettings());
    EXPECT_EQ (p.fingerprint(), a);
}

TEST_F (SettingsManager, UndoAfterRedoAfterABReturnsTheRightStates)
{
    // A: level -10; B: defaults. Edits are made in B, then undone and redone, then A/B again.
    p.level.setFromFloatValue (-10.0f);
    auto const a = p.fingerprint();

    ASSERT_TRUE (p.switchToAlternateSettings());
    auto const b0 = p.fingerprint();

    p.storeUndoState();
    p.time.setFromFloatValue (2.5f);
    auto const b1 = p.fingerprint();

    p.storeUndoState();
    p.time.setFromFloatValue (2.54f);
    auto const b2 = p.fingerprint();

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.fingerprint(), b1);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.fingerprint(), b0);
    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.fingerprint(), b1);

    // Switching back to A leaves B's current settings, b1, in the inactive slot.
    ASSERT_TRUE (p.switchToAlternateSettings());
    EXPECT_EQ (p.fingerprint(), a);
    EXPECT_EQ (p.getActiveSlot(), ProcessorSettingsManager::Slot::a);

    // Undo works on the whole settings, whichever slot is active: the newest undo entry is
    // b0; redo then returns to A as it was before the undo, and once more to b2.
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.fingerprint(), b0);
    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.fingerprint(), a);
    ASSERT_TRUE (p.redo());
    EXPECT_EQ (p.fingerprint(), b2);
    EXPECT_FALSE (p.redo());

    // Slot B still holds b1, the settings it had when it was switched away from. The undo and redo
    // steps since then did not change it.
    ASSERT_TRUE (p.switchToAlternateSettings());
    EXPECT_EQ (p.fingerprint(), b1);
}

TEST_F (SettingsManager, CorruptAlternateSlotIsRefused)
{
    // Slot B is filled with twenty 0xff bytes that are no valid snapshot. The switch must fail,
    // keep A active and leave its settings unchanged.
    p.setAlternateSettings (streamOf (std::vector<unsigned char> (20, 0xff)));
    auto const before = p.fingerprint();
    EXPECT_FALSE (p.switchToAlternateSettings());
    EXPECT_EQ (p.fingerprint(), before);
    EXPECT_EQ (p.getActiveSlot(), ProcessorSettingsManager::Slot::a);
}

// Found by the plug-in's stress test under ThreadSanitizer: a host saving its state on its own
// thread read the preset name while the editor's undo replaced it, so it could copy a freed text.
TEST (SettingsManagerThreads, PresetNameIsWholeWhileAnotherThreadReplacesIt)
{
    // This processor gets no initialiseSettings call and no listeners, so only the name storage
    // and the index read are exercised.
    StateTestProcessor p;
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            p.setCurrentPresetName (i % 2 == 0 ? juce::String ("Small room") : juce::String ("A rather longer hall name"), false);
    });

    int whole = 0;
    for (int i = 0; i < 20000; ++i)
    {
        auto const name = p.getCurrentPresetName();
        // A torn read would give text matching neither name. Empty is accepted because the reader
        // may run before the writer's first call.
        whole += (name == "Small room" || name == "A rather longer hall name" || name.isEmpty()) ? 1 : 0;
        // The index is read too, with its result unused, so that call also runs alongside the
        // writer.
        p.getCurrentPresetIndex();
    }
    stop = true;
    writer.join();
    EXPECT_EQ (whole, 20000);
}

// An editor opens and closes on the message thread while a host restores its state on its own
// thread: joining and leaving must not race the host's announcement, and a listener that has left
// (and is deleted right after, as a closing editor's header is) is never called.
TEST (SettingsManagerThreads, ListenersMayJoinAndLeaveWhileAnotherThreadAnnounces)
{
    // Counts announcements. calls is only changed from inside presetNameChanged, and the test
    // reads it after the host thread has joined.
    struct Counting : public velmo::ProcessorSettingsManager::Listener
    {
        void presetNameChanged (juce::String const&) override { ++calls; }
        int calls = 0;
    };

    StateTestProcessor p;
    Counting steady;
    p.addListener (&steady);

    std::atomic<bool> stop { false };
    std::atomic<int> announced { 0 };
    std::thread host ([&]
    {
        while (! stop.load())
        {
            // Passing true announces the name to the registered listeners, here on the host
            // thread.
            p.setCurrentPresetName ("Restored", true);
            ++announced;
        }
    });

    for (int i = 0; i < 5000; ++i)
    {
        // Each passing listener is added and removed while the host keeps announcing. The yield
        // gives the host a chance to announce between the two calls.
        auto passing = std::make_unique<Counting>();
        p.addListener (passing.get());
        std::this_thread::yield();
        p.removeListener (passing.get());
        passing.reset();   // deleted at once: a late call would touch freed memory
    }

    stop = true;
    host.join();
    p.removeListener (&steady);
    // The steady listener stays registered throughout, so it must have heard each announcement
    // exactly once. Both counts are read after join, so every increment the host made is visible.
    EXPECT_EQ (announced.load(), steady.calls);
}
