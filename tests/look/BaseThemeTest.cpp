/*
 * Checks the two themes against one table of expected colours and against the few operations in
 * which they differ. Colours are looked up through child labels, so each value has to reach the
 * label from its parent's look and feel. A colour set on the label itself must override the
 * theme's and vanish again once removed. A plain JUCE look must not be taken for a theme.
 */
#include "look/DarkTheme.h"
#include "look/SteelTheme.h"
#include "support/HeadlessGui.h"

namespace
{
    class BaseThemeTest : public velmo::test::GuiTest {};

    // The expected ARGB value of one colour id under the dark theme and under the steel theme.
    struct ColourRow
    {
        int id;
        juce::uint32 dark, steel;
    };

    const ColourRow programColours[] = {
        { BaseTheme::controlColourId, 0xffc3c6cc, 0xffc3c6cc },
        { BaseTheme::controlTextColourId, 0xff000000, 0xff000000 },
        { BaseTheme::accentColourId, 0xffeeac18, 0xffeeac18 },
        { BaseTheme::backgroundColourId, 0xff454954, 0xffffffff },
        { BaseTheme::darkBackgroundColourId, 0xff16161c, 0xff16161c },
        { BaseTheme::axisMarkerColourId, 0xffc3c6cc, 0xff000000 },
        { BaseTheme::axisTextColourId, 0xffc3c6cc, 0xff000000 },
        { BaseTheme::curveEditorBackgroundColourId, 0xff232429, 0xffffffff },
        { BaseTheme::curveEditorOutlineColourId, 0xff4c4c4c, 0xff828282 },
        { BaseTheme::curveEditorGridColourId, 0xff4c4c4c, 0x26000000 },
        { BaseTheme::curveEditorHandleTextColourId, 0xffffffff, 0xffffffff },
        { BaseTheme::equalizerSumCurveColourId, 0xffffffff, 0xff000000 },
        { BaseTheme::equalizerSumCurveFillColourId, 0x26eeac18, 0x00000000 },
        { juce::Label::textColourId, 0xffffffff, 0xff000000 },
        { juce::Slider::thumbColourId, 0xffc3c6cc, 0xffd2691e },
        { juce::Slider::rotarySliderFillColourId, 0xffeeac18, 0xffd2691e },
        { juce::TextButton::buttonColourId, 0xffc3c6cc, 0xffffffff },
        { juce::TextButton::buttonOnColourId, 0xffeeac18, 0xffffda73 },
        { juce::ComboBox::buttonColourId, 0xffeeac18, 0xffffffff },
        { juce::ToggleButton::textColourId, 0xffffffff, 0xff000000 },
    };
}

TEST_F (BaseThemeTest, ColourIdsResolveThroughTheComponentsThemeAndOwnColoursWin)
{
    DarkTheme dark;
    SteelTheme steel;
    juce::Component editor, about;
    juce::Label insideEditor, insideAbout;
    editor.setLookAndFeel (&dark);
    about.setLookAndFeel (&steel);
    // The labels are added without being made visible, because colour lookup only needs the parent
    // chain.
    editor.addChildComponent (insideEditor);
    about.addChildComponent (insideAbout);

    for (auto& row : programColours)
    {
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        EXPECT_EQ (row.dark, insideEditor.findColour (row.id).getARGB());
        EXPECT_EQ (row.steel, insideAbout.findColour (row.id).getARGB());

        // A colour set on the component itself is preferred to its theme's.
        insideAbout.setColour (row.id, juce::Colour (0xff123456));
        EXPECT_EQ (0xff123456u, insideAbout.findColour (row.id).getARGB());
        // The dark label's value is unchanged, since the override lives on one component only.
        EXPECT_EQ (row.dark, insideEditor.findColour (row.id).getARGB());
        insideAbout.removeColour (row.id);
        EXPECT_EQ (row.steel, insideAbout.findColour (row.id).getARGB());
    }

    editor.setLookAndFeel (nullptr);
    about.setLookAndFeel (nullptr);
}

TEST_F (BaseThemeTest, ThemedOperationsDifferAsDocumented)
{
    DarkTheme dark;
    SteelTheme steel;
    std::vector<std::pair<const char*, BaseTheme*>> themes { { "dark", &dark }, { "steel", &steel } };

    // The dark theme's shadow is translucent black, while the steel theme's shadow colour is fully
    // transparent.
    EXPECT_EQ (0x32000000u, dark.getShadowColour().getARGB());
    EXPECT_EQ (0x00000000u, steel.getShadowColour().getARGB());
    EXPECT_FLOAT_EQ (1.5f, dark.getDefaultCurveThickness());
    EXPECT_FLOAT_EQ (1.0f, steel.getDefaultCurveThickness());
    EXPECT_FLOAT_EQ (1.0f, steel.getFontScaling());

    const juce::Colour base (0xff3366cc);
    juce::Colour line, fill;
    // The steel theme uses the base colour unchanged for the line and draws no fill.
    steel.getActiveBandCurveColours (base, line, fill);
    EXPECT_EQ (base, line);
    EXPECT_EQ (juce::Colours::transparentBlack, fill);

    // A base colour that is already translucent: alpha 0x40 × 0.5 = 0x20, × 0.2 = 12.8 → 0x0d.
    dark.getActiveBandCurveColours (base.withAlpha ((juce::uint8) 0x40), line, fill);
    EXPECT_EQ (0x203366ccu, line.getARGB());
    EXPECT_EQ (0x0d3366ccu, fill.getARGB());

    for (auto& [name, theme] : themes)
    {
        SCOPED_TRACE (name);
        // Each theme measures a title from its text, so a longer title must come out wider, and 40
        // is only a lower bound for the short title.
        EXPECT_GT (theme->getTitleWidth ("Nerova 2"), 40.0f);
        EXPECT_GT (theme->getTitleWidth ("Nerova 2 long title"), theme->getTitleWidth ("Nerova 2"));
    }
}

TEST_F (BaseThemeTest, OtherLookAndFeelsAreNotThemes)
{
    juce::LookAndFeel_V4 plain;
    juce::Component component;
    component.setLookAndFeel (&plain);
    // dynamic_cast gives null for a stock look, so code that needs theme-only operations can tell
    // a theme apart this way.
    EXPECT_EQ (nullptr, dynamic_cast<BaseTheme*> (&component.getLookAndFeel()));
    component.setLookAndFeel (nullptr);
}
