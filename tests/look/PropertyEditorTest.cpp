/*
 * Tests for PropertyEditor, a form that turns each property descriptor passed to addProperty into
 * a row element with an optional label and a control, stacked from the top over a shared
 * PropertyContainer. Each control starts with the container's stored value. Edits stay in the
 * control until apply(), OK, Apply or Return writes them back, and then listeners hear
 * propertiesApplied. Choice edits are also reported early through displayValueChanged. Notifying
 * changes on the container flow back into the matching rows. The Window, Modal and Embedded modes
 * differ in button area, key handling, closing and background painting, and pumpMessages drains
 * posted messages where a step completes asynchronously.
 */
#include "framework/model/ButtonRepresentation.h"
#include "framework/model/HeaderRepresentation.h"
#include "framework/model/MultipleChoiceRepresentation.h"
#include "framework/model/TextEditorRepresentation.h"
#include "look/DarkTheme.h"
#include "look/IconButton.h"
#include "look/PropertyEditor.h"
#include "support/HeadlessGui.h"

#include <memory>
#include <string>
#include <vector>

using velmo::test::pumpMessages;

namespace
{
    /** A descriptor of a type no form knows. */
    struct UnknownRepresentation : velmo::BasePropertyRepresentation
    {
        // The id 7 and the type 5 are arbitrary; type 5 matches no row kind, so addProperty builds
        // no element for it, as the last-but-one test expects.
        UnknownRepresentation() : velmo::BasePropertyRepresentation (7, "Unknown") {}
        int getType() const override { return 5; }
    };

    /** A descriptor that says "choice" or "button" but is not one. */
    struct MislabelledRepresentation : velmo::BasePropertyRepresentation
    {
        MislabelledRepresentation (int typeToReport) : velmo::BasePropertyRepresentation (8, "Odd"), type (typeToReport) {}
        // Reports whatever type it was built with, so a plain base descriptor can claim to be a
        // text (1), choice (2) or button (3) row without having the matching derived class.
        int getType() const override { return type; }
        int type;
    };

    // Listener that counts propertiesApplied calls and records every displayValueChanged id and
    // value in order, so tests can check both how often and what was reported.
    struct FormEvents : PropertyEditor::Listener
    {
        void propertiesApplied (PropertyEditor*, velmo::PropertyContainer*) override { ++applied; }
        void displayValueChanged (PropertyEditor*, int id, Variant const& value) override { shown.push_back ({ id, value }); }

        int applied = 0;
        std::vector<std::pair<int, Variant>> shown;
    };

    // A text row over property id. Non-empty suggestions make the row a text-editable combo box
    // instead of a plain text editor.
    std::shared_ptr<velmo::TextEditorRepresentation> textRow (int id, std::string name, std::vector<std::string> suggestions = {})
    {
        return std::make_shared<velmo::TextEditorRepresentation> (id, std::move (name), std::move (suggestions));
    }

    // A two-way choice row whose choice ids 0 and 1 map to the stored bools false and true.
    std::shared_ptr<velmo::MultipleChoiceRepresentation<bool>> yesNoRow (int id)
    {
        return std::make_shared<velmo::MultipleChoiceRepresentation<bool>> (
            id, "Switch", std::vector<velmo::MultipleChoiceBase::Choice> { { 0, "No" }, { 1, "Yes" } });
    }

    // Builds a key press with no text character; the tests pass 13 for Return and 27 for Escape.
    juce::KeyPress key (int code, juce::ModifierKeys modifiers = {})
    {
        return juce::KeyPress (code, modifiers, 0);
    }

    class PropertyEditorTest : public velmo::test::GuiTest
    {
    protected:
        // Fills property 1 with a juce::String, 2 with an int and 3 with a bool. The flag is
        // false, as no form exists yet to follow them. Tests that store over these ids in a loop
        // reset them first.
        void SetUp() override
        {
            GuiTest::SetUp();
            container.setProperty (1, Variant (juce::String ("first")), false);
            container.setProperty (2, Variant (5), false);
            container.setProperty (3, Variant (true), false);
        }

        velmo::PropertyContainer container;
    };
}

// Expected geometry, traced from the numbers below: 16-pixel margin, labels 224 wide, controls
// from x 240 with width 600 - 256 = 344, and an 8-pixel gap between rows. Row 1 sits at y 16 with
// height 24. Row 2 sits at 16 + 24 + 8 = 48 and keeps the 30 its control was given. The header
// sits at 48 + 30 + 8 = 86, height 32, ending at 118.
TEST_F (PropertyEditorTest, RowsAreLaidOutFromTheTopAndTheFormTakesTheirHeight)
{
    struct Case
    {
        int mode;
        int expectedHeight;
    };

    // Embedded height is 118 + 8 = 126. Window and Modal add 48 more for the OK/Cancel/Apply
    // strip, giving 174.
    for (auto const c : { Case { PropertyEditor::Window, 174 }, Case { PropertyEditor::Modal, 174 },
                          Case { PropertyEditor::Embedded, 126 } })
    {
        SCOPED_TRACE (c.mode);
        PropertyEditor form ("Form", &container, c.mode);
        form.addProperty (textRow (1, "First"));
        form.addProperty (textRow (2, "Second"));
        form.addProperty (std::make_shared<velmo::HeaderRepresentation> ("Section"));

        // Enlarging one control before updateLayout shows that a row's height comes from its
        // control, not from a fixed row height.
        form.elements[1]->getControlComponent()->setSize (10, 30);
        form.updateLayout();

        auto const* first = form.elements[0].get();
        auto const* second = form.elements[1].get();
        auto const* header = form.elements[2].get();

        EXPECT_EQ (first->label->getBounds(), juce::Rectangle<int> (16, 16, 224, 24));
        EXPECT_EQ (const_cast<BasePropertyUiElement*> (first)->getControlComponent()->getBounds(),
                   juce::Rectangle<int> (240, 16, 600 - 256, 24));
        EXPECT_EQ (second->label->getBounds(), juce::Rectangle<int> (16, 48, 224, 30));
        EXPECT_EQ (header->label->getBounds(), juce::Rectangle<int> (16, 86, 600, 32));
        EXPECT_EQ (header->label->getText(), "Section");
        // Row labels get a colon appended to the display name, while the header's text is kept as
        // given and drawn in a 16-point bold font.
        EXPECT_EQ (first->label->getText(), "First:");
        EXPECT_TRUE (header->label->getFont().isBold());
        EXPECT_EQ (header->label->getFont().getHeight(), 16.0f);
        EXPECT_EQ (form.getWidth(), 600);
        EXPECT_EQ (form.getHeight(), c.expectedHeight);
    }
}

// Each button row takes 32 pixels plus an 8-pixel gap from the right end of the previous control
// and sits on that control's line. No new line is added, so the form is still only one row high:
// 16 + 32 + 48 = 96.
TEST_F (PropertyEditorTest, ButtonRowsTakeTheEndOfTheControlBeforeThem)
{
    int pressed = 0;
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    form.addProperty (textRow (1, "First"));
    form.addProperty (std::make_shared<velmo::ButtonRepresentation> (-1, "a", [&] { ++pressed; }));
    form.addProperty (std::make_shared<velmo::ButtonRepresentation> (-1, "b", [&] { pressed += 10; }));

    auto* control = form.elements[0]->getControlComponent();
    auto* firstButton = form.elements[1]->getControlComponent();
    auto* secondButton = form.elements[2]->getControlComponent();
    auto const fullWidth = 600 - 256;

    // The first button ends at the control area's right edge, 240 + 344 = 584, so x = 552. The
    // second is pushed 40 further left to 512. The text control shrinks by 2 * 40 = 80 to 264,
    // ending 8 pixels before the second button.
    EXPECT_EQ (firstButton->getBounds(), juce::Rectangle<int> (240 + fullWidth - 32, 16, 32, 24));
    EXPECT_EQ (secondButton->getBounds(), juce::Rectangle<int> (240 + fullWidth - 40 - 32, 16, 32, 24));
    EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (240, 16, fullWidth - 80, 24));
    EXPECT_EQ (form.elements[1]->getLabelComponent(), nullptr);
    EXPECT_EQ (form.getHeight(), 16 + 32 + 48);

    // The display name is the button's glyph, and pressing it runs the descriptor's callback.
    EXPECT_EQ (dynamic_cast<IconButton*> (secondButton)->icon, "b");
    dynamic_cast<juce::Button*> (secondButton)->triggerClick();
    // triggerClick delivers the click through the message loop, so the counter is read only after
    // pumping. A result of 10 rather than 11 shows only the pressed row's callback ran.
    pumpMessages (20);
    EXPECT_EQ (pressed, 10);
}

TEST_F (PropertyEditorTest, AButtonRowWithoutAControlBeforeItSitsAtTheRightEdge)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    form.addProperty (std::make_shared<velmo::ButtonRepresentation> (-1, "a", [] {}));
    // With no control before it, the button is placed where a control area's right end would be:
    // 600 - 16 - 32 = 552.
    EXPECT_EQ (form.elements[0]->getControlComponent()->getBounds(), juce::Rectangle<int> (600 - 48, 16, 32, 24));
}

TEST_F (PropertyEditorTest, OnlyPresentButtonsTakePlacesInTheButtonRow)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    // Turning autoSize off keeps the explicit 200-pixel height, so the button strip position can
    // be checked: y = 200 - 16 - 28 = 156.
    form.autoSize = false;
    form.setSize (600, 200);
    // Buttons are 96 wide with 8-pixel gaps starting at the margin: 16, 120, 224. Apply is laid
    // out even while hidden.
    EXPECT_EQ (form.okButton->getBounds(), juce::Rectangle<int> (16, 156, 96, 28));
    EXPECT_EQ (form.cancelButton->getBounds(), juce::Rectangle<int> (120, 156, 96, 28));
    EXPECT_EQ (form.applyButton->getBounds(), juce::Rectangle<int> (224, 156, 96, 28));
    EXPECT_TRUE (form.okButton->isVisible());
    EXPECT_FALSE (form.applyButton->isVisible());
    EXPECT_EQ (form.okButton->getTooltip(), "Applies changes and closes window");

    // Dropping the OK button and relaying out moves Cancel and Apply into the first two slots, so
    // slots go only to buttons that exist.
    form.okButton.reset();
    form.resized();
    EXPECT_EQ (form.cancelButton->getX(), 16);
    EXPECT_EQ (form.applyButton->getX(), 120);
}

TEST_F (PropertyEditorTest, ReturnAndEscapeFollowTheMode)
{
    struct Case
    {
        int mode;
        int keyCode;
        juce::ModifierKeys modifiers;
        bool consumed;
        bool applied;
        bool visibleAfter;
    };

    auto const none = juce::ModifierKeys();
    // Window mode takes only unmodified Return and Escape. Return applies and hides the form,
    // Escape hides it without applying, and any modifier or another key passes the press on
    // unconsumed. Embedded mode consumes both keys but never hides.
    Case const cases[] = {
        { PropertyEditor::Window, 13, none, true, true, false },
        { PropertyEditor::Window, 27, none, true, false, false },
        { PropertyEditor::Window, 13, juce::ModifierKeys::shiftModifier, false, false, true },
        { PropertyEditor::Window, 13, juce::ModifierKeys::ctrlModifier, false, false, true },
        { PropertyEditor::Window, 13, juce::ModifierKeys::altModifier, false, false, true },
        { PropertyEditor::Window, 27, juce::ModifierKeys::commandModifier, false, false, true },
        { PropertyEditor::Window, 'a', none, false, false, true },
        { PropertyEditor::Embedded, 13, none, true, true, true },
        { PropertyEditor::Embedded, 27, none, true, false, true },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " key " + juce::String (c.keyCode) + " mods " + juce::String (c.modifiers.getRawFlags()));
        // Earlier cases may have applied 9 into the shared container, so each case starts again
        // from 5.
        container.setProperty (2, Variant (5), false);

        PropertyEditor form ("Form", &container, c.mode);
        FormEvents events;
        form.addListener (&events);
        form.addProperty (textRow (2, "Number"));
        form.setVisible (true);
        dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->setText ("9");

        // Keys typed into a row reach the form through the row's control.
        auto* control = form.elements[0]->getControlComponent();
        // The press is routed with the row's control as its origin, the way a key typed into the
        // control arrives at the form.
        EXPECT_EQ (form.keyPressed (key (c.keyCode, c.modifiers), control), c.consumed);

        EXPECT_EQ (container.getProperty<int> (2, 0), c.applied ? 9 : 5);
        EXPECT_EQ (events.applied, c.applied ? 1 : 0);
        EXPECT_EQ (form.isVisible(), c.visibleAfter);
        form.removeListener (&events);
    }
}

TEST_F (PropertyEditorTest, ModalFormsEndWithOneForOkAndTwoForCancel)
{
    struct Case
    {
        std::function<void (PropertyEditor&)> action;
        int result;
        bool applied;
    };

    // A modal form ends with 1 after Return or OK, which apply first. It ends with 2 after Escape,
    // Cancel or a close request from the window, which leave the container untouched.
    Case const cases[] = {
        { [] (PropertyEditor& f) { f.keyPressed (key (13), &f); }, 1, true },
        { [] (PropertyEditor& f) { f.keyPressed (key (27), &f); }, 2, false },
        { [] (PropertyEditor& f) { f.buttonClicked (f.okButton.get()); }, 1, true },
        { [] (PropertyEditor& f) { f.buttonClicked (f.cancelButton.get()); }, 2, false },
        { [] (PropertyEditor& f) { f.userTriedToCloseWindow(); }, 2, false },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        container.setProperty (2, Variant (5), false);
        PropertyEditor form ("Form", &container, PropertyEditor::Modal);
        form.addProperty (textRow (2, "Number"));
        dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->setText ("7");

        int result = -1;
        form.enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }));
        cases[i].action (form);
        // The modal callback is delivered through the message loop, so result is checked only
        // after pumping.
        pumpMessages (30);

        EXPECT_EQ (result, cases[i].result);
        EXPECT_FALSE (form.isCurrentlyModal());
        EXPECT_EQ (container.getProperty<int> (2, 0), cases[i].applied ? 7 : 5);
    }
}

TEST_F (PropertyEditorTest, ApplyButtonAppliesWithoutClosing)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    form.addProperty (textRow (2, "Number"));
    form.setVisible (true);
    dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->setText ("12");

    // Apply writes the row's 12 but leaves the window shown. Cancel afterwards only hides it.
    form.buttonClicked (form.applyButton.get());
    EXPECT_EQ (container.getProperty<int> (2, 0), 12);
    EXPECT_TRUE (form.isVisible());

    form.buttonClicked (form.cancelButton.get());
    EXPECT_FALSE (form.isVisible());
}

TEST_F (PropertyEditorTest, TextIsConvertedToTheStoredType)
{
    struct Case
    {
        Variant stored;
        std::string text;       // UTF-8
        std::string expected;   // the text form of the converted value; "<empty>" for an empty Variant
    };

    // Booleans become true only for "on" in any case; "yes" is false. Integers skip leading blanks
    // and stop at the first non-digit, so "  -42abc" gives -42. Text with no digits, such as "x1"
    // or "-", gives 0. Out-of-range input clamps to the int limits, e.g. "99999999999" gives
    // 2147483647. Unsupported stored types such as unsigned int, or no stored value at all, yield
    // an empty Variant.
    Case const cases[] = {
        { Variant (false), "on", "1" },
        { Variant (false), "ON", "1" },
        { Variant (true), "Off", "0" },
        { Variant (true), "yes", "0" },
        { Variant (0.0), "2.5", "2.500000" },
        { Variant (0.0f), "-1.25", "-1.250000" },
        { Variant (0), "  -42abc", "-42" },
        { Variant (0), "+7", "7" },
        { Variant (0), "x1", "0" },
        { Variant (0), "-", "0" },
        { Variant (0), "99999999999", "2147483647" },
        { Variant (0), "-99999999999", "-2147483648" },
        { Variant (std::string()), "t\xc3\xa9xt", "t\xc3\xa9xt" },
        { Variant ((unsigned int) 3), "5", "<empty>" },
        { Variant(), "5", "<empty>" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.text);
        velmo::PropertyContainer values;
        // The last case leaves property 1 absent altogether, so conversion is driven by a missing
        // property rather than by an empty stored value.
        if (! c.stored.isEmpty())
            values.setProperty (1, c.stored, false);

        PropertyEditor form ("Form", &values, PropertyEditor::Embedded);
        form.addProperty (textRow (1, "Value"));
        auto* row = dynamic_cast<TextEditorUiElement*> (form.elements[0].get());
        // fromPropertyText picks the target type from what the container holds under the row's id,
        // which is why each case builds its own container.
        auto const converted = row->fromPropertyText (juce::String::fromUTF8 (c.text.c_str()));
        EXPECT_EQ (converted.isEmpty() ? std::string ("<empty>") : converted.toString(), c.expected);
    }

    // A juce::String stays a juce::String.
    PropertyEditor form ("Form", &container, PropertyEditor::Embedded);
    form.addProperty (textRow (1, "Value"));
    // Property 1 in the fixture holds a juce::String, and the result must keep that type rather
    // than fall back to std::string.
    auto const converted = dynamic_cast<TextEditorUiElement*> (form.elements[0].get())->fromPropertyText ("abc");
    ASSERT_TRUE (converted.holds<juce::String>());
    EXPECT_EQ (converted.get<juce::String>(), "abc");
}

TEST_F (PropertyEditorTest, TextRowsShowTheStoredValueAndFollowTheContainer)
{
    container.setProperty (4, Variant (0.5), false);
    container.setProperty (5, Variant (std::string ("utf\xc3\xa9")), false);

    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    for (int id : { 1, 2, 3, 4, 5, 99 })
        form.addProperty (textRow (id, "Row " + std::to_string (id)));

    auto text = [&] (size_t row) { return dynamic_cast<juce::TextEditor*> (form.elements[row]->getControlComponent())->getText(); };

    // Display text per stored type: a juce::String as is, an int in decimal, a bool as "On"/"Off",
    // a double in its short form, a std::string decoded from UTF-8, and an absent property as
    // empty text.
    EXPECT_EQ (text (0), "first");
    EXPECT_EQ (text (1), "5");
    EXPECT_EQ (text (2), "On");
    EXPECT_EQ (text (3), "0.5");
    EXPECT_EQ (text (4), juce::String::fromUTF8 ("utf\xc3\xa9"));
    EXPECT_EQ (text (5), "");

    // A change from elsewhere reaches the row that shows the property, and no other row.
    dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->setText ("typed");
    // The true flag makes the container notify. Only rows 1 and 2 are rewritten, so text typed
    // into row 0 for the untouched property 1 survives.
    container.setProperty (2, Variant (-3), true);
    container.setProperty (3, Variant (false), true);
    EXPECT_EQ (text (1), "-3");
    EXPECT_EQ (text (2), "Off");
    EXPECT_EQ (text (0), "typed");

    // Typing the translated "On" in any case stores true, anything else false.
    dynamic_cast<juce::TextEditor*> (form.elements[2]->getControlComponent())->setText ("oN");
    // apply writes every row, so this also stores "typed" into property 1.
    form.apply();
    EXPECT_TRUE (container.getProperty<bool> (3, false));
    dynamic_cast<juce::TextEditor*> (form.elements[2]->getControlComponent())->setText ("true");
    form.apply();
    EXPECT_FALSE (container.getProperty<bool> (3, true));

    // A row over a property the container does not hold stores an empty value.
    form.apply();
    EXPECT_TRUE (container.hasProperty (99));
    EXPECT_TRUE (container.getProperty (99).isEmpty());
}

TEST_F (PropertyEditorTest, ReadOnlyDescriptorsGiveReadOnlyTextEditors)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    // The trailing true marks the descriptor read-only. Two rows over the same id show that the
    // flag is per row.
    form.addProperty (std::make_shared<velmo::TextEditorRepresentation> (1, "Fixed", std::vector<std::string>(), true));
    form.addProperty (textRow (1, "Free"));
    EXPECT_TRUE (dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->isReadOnly());
    EXPECT_FALSE (dynamic_cast<juce::TextEditor*> (form.elements[1]->getControlComponent())->isReadOnly());
}

TEST_F (PropertyEditorTest, SuggestionRowsSelectTheSuggestionThatMatchesTheStoredValue)
{
    container.setProperty (2, Variant (20), false);
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    form.addProperty (textRow (2, "Number", { "10", "20", "30" }));
    form.addProperty (textRow (6, "Missing", { "10", "20" }));

    auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[0]->getControlComponent());
    ASSERT_NE (combo, nullptr);
    EXPECT_TRUE (combo->isTextEditable());
    EXPECT_EQ (combo->getNumItems(), 3);
    // Suggestion item ids start at 1 (index 0 is id 1), so the stored 20, the second suggestion,
    // selects id 2.
    EXPECT_EQ (combo->getItemId (0), 1);
    EXPECT_EQ (combo->getSelectedId(), 2);

    // Not among the suggestions: the text is shown as it is.
    container.setProperty (2, Variant (25), true);
    EXPECT_EQ (combo->getText(), "25");
    // Selected id 0 is JUCE's "nothing selected": the box still shows the unlisted 25 as its text.
    EXPECT_EQ (combo->getSelectedId(), 0);

    auto* missing = dynamic_cast<juce::ComboBox*> (form.elements[1]->getControlComponent());
    EXPECT_EQ (missing->getText(), "");
    // Lets posted combo box messages run while the form still exists.
    pumpMessages (20);
}

TEST_F (PropertyEditorTest, SuggestionRowOverTextKeepsTheStoredTextWhenConfirmedUnchanged)
{
    // Text values all have the same (empty) byte form; matching by bytes would select the first
    // suggestion and OK would overwrite the stored text with it.
    struct Case
    {
        juce::String stored;
        juce::String shown;
    };

    // Covers a stored text equal to the second suggestion, one outside the list, and one equal to
    // the first. Pressing OK must write back exactly what was stored in each case.
    for (auto const& c : { Case { "second", "second" }, Case { "elsewhere", "elsewhere" }, Case { "first", "first" } })
    {
        SCOPED_TRACE (c.stored);
        container.setProperty (1, Variant (c.stored), false);
        PropertyEditor form ("Form", &container, PropertyEditor::Window);
        form.addProperty (textRow (1, "Text", { "first", "second" }));
        form.setVisible (true);

        auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[0]->getControlComponent());
        EXPECT_EQ (combo->getText(), c.shown);

        form.buttonClicked (form.okButton.get());
        EXPECT_EQ (container.getProperty<juce::String> (1, {}), c.stored);
        pumpMessages (20);
    }
}

TEST_F (PropertyEditorTest, ChoiceIdZeroIsShownWithTheLargestItemId)
{
    container.setProperty (3, Variant (false), false);
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    FormEvents events;
    form.addListener (&events);
    form.addProperty (yesNoRow (3));
    pumpMessages (20);   // the asynchronous notification of the first selection

    auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[0]->getControlComponent());
    // JUCE combo box item ids cannot be 0, so choice 0 is shown with item id 0x7fffffff while
    // choice 1 keeps item id 1.
    EXPECT_EQ (combo->getItemId (0), 0x7fffffff);
    EXPECT_EQ (combo->getItemId (1), 1);
    EXPECT_EQ (combo->getItemText (1), "Yes");
    EXPECT_EQ (combo->getSelectedId(), 0x7fffffff);
    // Selecting the stored value on creation is not reported, as it matches the container.
    EXPECT_TRUE (events.shown.empty());

    // Another selection is reported once and stored only by apply().
    combo->setSelectedId (1, juce::sendNotificationSync);
    // A sync notification reports the new display value at once. The container still holds false,
    // since only apply stores.
    ASSERT_EQ (events.shown.size(), 1u);
    EXPECT_EQ (events.shown[0].first, 3);
    EXPECT_TRUE (events.shown[0].second.get<bool>());
    EXPECT_FALSE (container.getProperty<bool> (3, true));

    // Back to the stored value: nothing is reported.
    combo->setSelectedId (0x7fffffff, juce::sendNotificationSync);
    // Returning to the item that matches the stored false is not reported as a change.
    EXPECT_EQ (events.shown.size(), 1u);

    combo->setSelectedId (1, juce::sendNotificationSync);
    form.apply();
    EXPECT_TRUE (container.getProperty<bool> (3, false));
    // apply writes the selection, true, and fires propertiesApplied once.
    EXPECT_EQ (events.applied, 1);

    combo->setSelectedId (0x7fffffff, juce::sendNotificationSync);
    form.apply();
    EXPECT_FALSE (container.getProperty<bool> (3, true));

    // A change from elsewhere selects the matching item.
    container.setProperty (3, Variant (true), true);
    // A notifying change on the container reselects the matching item, here item id 1 for true.
    EXPECT_EQ (combo->getSelectedId(), 1);
    pumpMessages (20);
    form.removeListener (&events);
}

TEST_F (PropertyEditorTest, ChoiceRowsReportASelectionWhenNothingIsStored)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    FormEvents events;
    form.addListener (&events);
    form.addProperty (yesNoRow (40));
    auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[0]->getControlComponent());
    pumpMessages (20);
    // With property 40 absent, the row's first selection differs from what is stored and is
    // reported once the posted notification runs. The next selection adds a second report.
    EXPECT_EQ (events.shown.size(), 1u);   // the first selection, shown while nothing is stored

    combo->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (events.shown.size(), 2u);
    form.removeListener (&events);
}

TEST_F (PropertyEditorTest, AChoiceRowWithoutASelectionStoresNothing)
{
    // The stored value is not among the choices (a language the row does not list): the box shows
    // no selection, which must not be read as choice 0.
    using velmo::editing::UILanguage;
    container.setProperty (50, Variant (UILanguage::french), false);
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    FormEvents events;
    form.addListener (&events);
    form.addProperty (std::make_shared<velmo::MultipleChoiceRepresentation<UILanguage>> (
        50, "UI language", std::vector<velmo::MultipleChoiceBase::Choice> { { 0, "English (US)" }, { 1, "German (DE)" } }));
    pumpMessages (20);

    auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[0]->getControlComponent());
    // French is not among the listed choices, so nothing is selected and nothing is reported.
    EXPECT_EQ (combo->getSelectedId(), 0);
    EXPECT_TRUE (events.shown.empty());

    form.buttonClicked (form.okButton.get());
    // OK still counts as an apply and notifies the listener, but the row without a selection
    // leaves the stored value as it was.
    EXPECT_EQ (container.getProperty<UILanguage> (50, UILanguage::english), UILanguage::french);
    EXPECT_EQ (events.applied, 1);

    // A choice the user makes is stored as before.
    combo->setSelectedId (MultipleChoiceUiElement::toItemId (0), juce::sendNotificationSync);
    form.apply();
    EXPECT_EQ (container.getProperty<UILanguage> (50, UILanguage::french), UILanguage::english);
    form.removeListener (&events);
}

TEST_F (PropertyEditorTest, UnknownAndMislabelledDescriptorsNeverThrow)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    form.addProperty (std::make_shared<UnknownRepresentation>());
    // Neither an unknown type nor a null descriptor adds an element; both are skipped silently.
    EXPECT_TRUE (form.elements.empty());
    form.addProperty (nullptr);
    EXPECT_TRUE (form.elements.empty());

    // A text type that is no text descriptor: an editable text editor without suggestions.
    form.addProperty (std::make_shared<MislabelledRepresentation> (1));
    auto* editor = dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isReadOnly());

    // A choice type that is no choice descriptor: an empty combo box that stores nothing.
    form.addProperty (std::make_shared<MislabelledRepresentation> (2));
    auto* combo = dynamic_cast<juce::ComboBox*> (form.elements[1]->getControlComponent());
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getNumItems(), 0);

    // A button type that is no button descriptor, and a button descriptor without a callback:
    // pressing either does nothing instead of throwing out of JUCE's click handling.
    form.addProperty (std::make_shared<MislabelledRepresentation> (3));
    form.addProperty (std::make_shared<velmo::ButtonRepresentation> (-1, "x", nullptr));
    // Elements 2 and 3 are the two button rows. The first is built from a descriptor that only
    // reports the button type, and the second has a null callback.
    ASSERT_EQ (form.elements.size(), 4u);

    for (size_t i : { (size_t) 2, (size_t) 3 })
        EXPECT_NO_THROW (dynamic_cast<ButtonUiElement*> (form.elements[i].get())->buttonClicked (nullptr));

    // Property 8 is the id the mislabelled descriptors carry. Storing it gives apply and a later
    // notification a value to hand to the mislabelled rows.
    container.setProperty (8, Variant (1), false);
    EXPECT_NO_THROW (form.apply());
    EXPECT_NO_THROW (container.notifyPropertyChange (8));
}

TEST_F (PropertyEditorTest, ClearingRowsTakesTheirPartsOutOfTheForm)
{
    PropertyEditor form ("Form", &container, PropertyEditor::Window);
    auto const buttons = form.getNumChildComponents();
    form.addProperty (textRow (1, "First"));
    form.addProperty (std::make_shared<velmo::HeaderRepresentation> ("Section"));
    // A text row adds a label and a control, and a header adds one label, so three children join
    // the form's own buttons.
    EXPECT_EQ (form.getNumChildComponents(), buttons + 3);

    form.clearProperties();
    EXPECT_EQ (form.getNumChildComponents(), buttons);

    // The form keeps working after a rebuild in place.
    form.addProperty (textRow (2, "Second"));
    container.setProperty (2, Variant (8), true);
    // A row added after clearProperties still follows notifying container changes.
    EXPECT_EQ (dynamic_cast<juce::TextEditor*> (form.elements[0]->getControlComponent())->getText(), "8");
}

TEST_F (PropertyEditorTest, TheFormLeavesTheContainerWhenItGoes)
{
    {
        PropertyEditor form ("Form", &container, PropertyEditor::Window);
        form.addProperty (textRow (2, "Number"));
    }

    // Once the form is destroyed, a notifying change on the container must not reach it, so the
    // form must stop listening when it goes.
    EXPECT_NO_THROW (container.setProperty (2, Variant (3), true));
}

TEST_F (PropertyEditorTest, PaintsTheThemeBackgroundUnlessEmbedded)
{
    DarkTheme theme;
    // Makes the dark theme the default look and feel for this scope, so painting uses its colours.
    velmo::test::ScopedDefaultLookAndFeel look (theme);

    container.setProperty (3, Variant (true), false);
    PropertyEditor form ("Preferences", &container, PropertyEditor::Window);
    form.addProperty (std::make_shared<velmo::HeaderRepresentation> ("User Interface Settings"));
    form.addProperty (yesNoRow (3));
    form.addProperty (textRow (1, "Name"));
    form.addProperty (textRow (2, "Count", { "5", "10" }));
    form.setVisible (true);

    // Painting over a magenta fill shows which pixels the form covers. The image is also written
    // out as a PNG named after the case.
    auto const image = velmo::test::paintComponent (form, juce::Colours::magenta);
    velmo::test::writePng (image, "property-editor-window");

    // The point (590, 5) lies in the top-right margin, outside every row, so only the form's own
    // background can cover it.
    auto const background = velmo::test::pixelAt (image, 590.0f, 5.0f);
    EXPECT_FALSE (velmo::test::coloursMatch (background, juce::Colours::magenta, 10));
    EXPECT_TRUE (background.isOpaque());

    // Text of the header and the labels is drawn.
    auto const textPixels = velmo::test::countPixels (image, { 16, 16, 224, 32 }, [&] (juce::Colour c)
    {
        return ! velmo::test::coloursMatch (c, background, 40);
    });
    EXPECT_GT (textPixels, 20);

    PropertyEditor embedded ("Embedded", &container, PropertyEditor::Embedded);
    embedded.addProperty (yesNoRow (3));
    embedded.setVisible (true);
    auto const plain = velmo::test::paintComponent (embedded, juce::Colours::magenta);
    // An embedded form paints no background, so the magenta fill shows through at the same corner.
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (plain, 590.0f, 3.0f), juce::Colours::magenta));
    pumpMessages (20);
}
