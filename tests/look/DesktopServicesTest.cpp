#include "look/DesktopServices.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"

class DesktopServicesTest : public velmo::test::GuiTest {};

TEST_F (DesktopServicesTest, ReplacementsNestAndRestoreTheDefault)
{
    auto& standard = velmo::DesktopServices::get();
    velmo::test::RecordingDesktopServices outer, inner;

    {
        velmo::DesktopServices::ScopedReplacement useOuter (outer);
        EXPECT_EQ (&outer, &velmo::DesktopServices::get());
        {
            velmo::DesktopServices::ScopedReplacement useInner (inner);
            EXPECT_EQ (&inner, &velmo::DesktopServices::get());
        }
        EXPECT_EQ (&outer, &velmo::DesktopServices::get());
    }

    EXPECT_EQ (&standard, &velmo::DesktopServices::get());
}

TEST_F (DesktopServicesTest, RecordingStandInLetsATestAnswerForTheUser)
{
    velmo::test::RecordingDesktopServices desktop;
    velmo::DesktopServices::ScopedReplacement use (desktop);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Presets");
    menu.addItem (0x2001, "About");
    menu.addSeparator();
    menu.addItem (0x2002, "Help");

    int chosen = -1;
    velmo::DesktopServices::get().showMenu (menu, {}, [&chosen] (int id) { chosen = id; });
    ASSERT_EQ (1u, desktop.menus.size());
    EXPECT_EQ (juce::StringArray ({ "About", "Help" }), desktop.menus[0].getItemTexts());
    EXPECT_EQ (0x2002, desktop.menus[0].findItemId ("Help"));
    EXPECT_EQ (0, desktop.menus[0].findItemId ("Quit"));

    desktop.menus[0].choose (0x2002);
    EXPECT_EQ (0x2002, chosen);

    velmo::DesktopServices::get().copyTextToClipboard ("<Preset/>");
    EXPECT_EQ (juce::String ("<Preset/>"), velmo::DesktopServices::get().getTextFromClipboard());

    bool closed = false;
    velmo::DesktopServices::get().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nerova 2", "Restart", nullptr,
                                                  [&closed] { closed = true; });
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_EQ (juce::String ("Restart"), desktop.messages[0].message);
    desktop.messages[0].onClose();
    EXPECT_TRUE (closed);

    velmo::DesktopServices::get().showDialog (std::make_unique<juce::Component> ("content"), "About", nullptr, juce::Colours::white);
    ASSERT_EQ (1u, desktop.dialogs.size());
    EXPECT_EQ (juce::String ("content"), desktop.dialogs[0].content->getName());
}
