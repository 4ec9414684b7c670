/*
 * Builds a settings form from presentation descriptors and keeps its controls in step with one
 * property container. PropertyEditor::addProperty picks a row class by the descriptor's type, adds
 * the row's label and control as children and lays the form out again. Rows copy values in when
 * they are built and in update(), which propertyChanged calls for rows with the changed id. They
 * write back only in apply(), which the form calls on each row in order before telling its
 * listeners. OK and Return apply and then close, Cancel and Escape only close, and what closing
 * does depends on the mode.
 */
#include "look/PropertyEditor.h"

#include "framework/model/ButtonRepresentation.h"
#include "framework/model/Localization.h"
#include "framework/model/MultipleChoiceBase.h"
#include "framework/model/TextEditorRepresentation.h"
#include "look/BaseTheme.h"
#include "look/IconButton.h"

#include <algorithm>
#include <climits>

namespace
{
    /** Layout of the form, in pixels. */
    constexpr int margin = 16;              // around the rows and left of the button row
    constexpr int labelWidth = 224;         // labels; controls start at margin + labelWidth
    // Controls of labelled rows start at x 240 and end one margin before the right edge, so in a
    // 600-wide form a control is 600 - 240 - 16 = 344 wide.
    constexpr int controlLeft = margin + labelWidth;
    constexpr int rowGap = 8;               // between rows and between a control and its buttons
    constexpr int minimumRowHeight = 24;
    constexpr int headerHeight = 32;        // a section title; the next row starts 8 below it
    // With formButtonBottom 44 and formButtonHeight 28, the form buttons end 16 above the bottom,
    // inside this 48-pixel band.
    constexpr int buttonRowSpace = 48;      // room under the rows for OK, Cancel and Apply
    constexpr int rowButtonWidth = 32;      // a button row's button at the end of a control
    constexpr int formButtonWidth = 96;
    constexpr int formButtonHeight = 28;
    // The step is the 96 button width plus an 8-pixel gap, so the buttons sit at x 16, 120 and
    // 224.
    constexpr int formButtonStep = 104;     // from one form button's left edge to the next one's
    constexpr int formButtonBottom = 44;    // the form buttons' top edge above the form's bottom
    constexpr int initialHeight = 100;

    /** "On" or "Off" as the plug-in's own labels show it: through the translator hook, which
        holds their translation (JUCE's mappings keep them English for JUCE's own switch).
    */
    juce::String switchWord (char const* word)
    {
        // This word is used both to show a bool and to parse it back in fromPropertyText, so a
        // bool round-trips only while both sides get the same translation.
        return juce::String::fromUTF8 (velmo::localization::translate (word).c_str());
    }

    constexpr int returnKeyCode = 13;
    constexpr int escapeKeyCode = 27;

    std::string toStdString (juce::String const& text)
    {
        return text.toStdString();
    }

    /** A decimal integer: leading white space, one sign, then digits up to the first other
        character; 0 without digits. Values beyond the int range are clamped.
    */
    int parseInteger (juce::String const& text)
    {
        auto p = text.getCharPointer();

        // isEmpty() marks the end of the text, so a text of only blanks ends here and yields 0.
        while (! p.isEmpty() && p.isWhitespace())
            ++p;

        bool negative = false;

        // At most one sign is taken, so "--5" stops at the second '-' and gives 0.
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        long long magnitude = 0;

        // isDigit has already been checked, so getHexDigitValue only ever yields 0 to 9 here.
        for (; ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        {
            magnitude = magnitude * 10 + (long long) juce::CharacterFunctions::getHexDigitValue (*p);
            // Capping at INT_MAX + 1 keeps a long run of digits from overflowing long long and
            // still lets "-2147483648" reach INT_MIN. For example "99999999999" caps at 2147483648
            // and is then clamped to 2147483647.
            magnitude = std::min (magnitude, (long long) INT_MAX + 1);
        }

        auto const value = negative ? -magnitude : magnitude;
        return (int) std::clamp (value, (long long) INT_MIN, (long long) INT_MAX);
    }

    bool sameBytes (Variant const& a, Variant const& b)
    {
        // Two values count as equal when their binary forms match; the suggestion match in
        // TextEditorUiElement::update avoids this for juce::String.
        return a.toBinary() == b.toBinary();
    }
}

//==================================================================================================
BasePropertyUiElement::BasePropertyUiElement (PropertyEditor* editorToUse, velmo::PropertyContainer* containerToUse,
                                              std::shared_ptr<velmo::BasePropertyRepresentation> representationToUse)
    : editor (editorToUse),
      container (containerToUse),
      representation (std::move (representationToUse)),
      name (juce::String::fromUTF8 (representation->displayName.c_str())),
      propertyId (representation->propertyId)
{
    // A row whose name is empty gets no label, and updateLayout then places it like a button row.
    if (name.isNotEmpty())
    {
        auto const isHeader = representation->getType() == velmo::BasePropertyRepresentation::headerType;
        // For example, the name "Size" gives the label "Size:", while a header named "Size" keeps
        // "Size".
        label = std::make_unique<juce::Label> (name, isHeader ? name : name + ":");
    }
}

BasePropertyUiElement::~BasePropertyUiElement() = default;

juce::Component* BasePropertyUiElement::getControlComponent()
{
    // A row without a control but with a label is laid out as a section title.
    return nullptr;
}

juce::Component* BasePropertyUiElement::getLabelComponent()
{
    return label.get();
}

// Rows that inherit this, such as headers and buttons, are skipped by PropertyEditor::apply.
void BasePropertyUiElement::apply()
{
}

void BasePropertyUiElement::update()
{
}

//==================================================================================================
TextEditorUiElement::TextEditorUiElement (PropertyEditor* editorToUse, velmo::PropertyContainer* containerToUse,
                                          std::shared_ptr<velmo::BasePropertyRepresentation> representationToUse)
    : BasePropertyUiElement (editorToUse, containerToUse, std::move (representationToUse))
{
    // Another descriptor of a text type has no suggestions and is editable.
    auto const* textRepresentation = dynamic_cast<velmo::TextEditorRepresentation const*> (representation.get());

    // Only a TextEditorRepresentation with suggestions gets a combo box; its readOnly flag is then
    // not applied.
    if (textRepresentation != nullptr && ! textRepresentation->suggestions.empty())
    {
        comboBox = std::make_unique<juce::ComboBox>();
        comboBox->setEditableText (true);

        // Item ids start at 1 because a combo box item id of 0 means no item.
        int itemId = 1;
        for (auto const& suggestion : textRepresentation->suggestions)
            comboBox->addItem (juce::String::fromUTF8 (suggestion.c_str()), itemId++);

        // The form listens to the control's keys in every mode, so Return inside an embedded form
        // still applies, even though closing then does nothing.
        comboBox->addKeyListener (editor);
    }
    else
    {
        textEditor = std::make_unique<juce::TextEditor>();
        textEditor->setPasswordCharacter (0);
        textEditor->setReadOnly (textRepresentation != nullptr && textRepresentation->readOnly);
        textEditor->addKeyListener (editor);
    }

    // Fills the control with the stored value as soon as the row exists.
    update();
}

TextEditorUiElement::~TextEditorUiElement() = default;

juce::Component* TextEditorUiElement::getControlComponent()
{
    if (textEditor != nullptr)
        return textEditor.get();

    return comboBox.get();
}

Variant TextEditorUiElement::fromPropertyText (juce::String const& text) const
{
    // The target type is read from the container's current value at conversion time, not from the
    // descriptor.
    auto const stored = container != nullptr ? container->getProperty (propertyId) : Variant();

    if (stored.holds<bool>())
        return Variant (text.equalsIgnoreCase (switchWord ("On")));

    if (stored.holds<double>())
        return Variant (text.getDoubleValue());

    if (stored.holds<float>())
        return Variant ((float) text.getDoubleValue());

    if (stored.holds<int>())
        return Variant (parseInteger (text));

    if (stored.holds<juce::String>())
        return Variant (text);

    if (stored.holds<std::string>())
        return Variant (toStdString (text));

    // For a property the container does not hold, the result is an empty Variant, and apply writes
    // that empty value.
    return {};
}

juce::String TextEditorUiElement::toPropertyText (Variant const& value)
{
    if (value.holds<bool>())
        return value.get<bool>() ? switchWord ("On") : switchWord ("Off");

    if (value.holds<double>())
        return juce::String (value.get<double>());

    if (value.holds<float>())
        return juce::String ((double) value.get<float>());

    if (value.holds<int>())
        return juce::String (value.get<int>());

    if (value.holds<juce::String>())
        return value.get<juce::String>();

    if (value.holds<std::string>())
        return juce::String::fromUTF8 (value.get<std::string>().c_str());

    return {};
}

void TextEditorUiElement::apply()
{
    if (container == nullptr)
        return;

    // The constructor always makes exactly one of the two controls, so one of these is non-null.
    auto const text = textEditor != nullptr ? textEditor->getText() : comboBox->getText();
    container->setProperty (propertyId, fromPropertyText (text), true);
}

void TextEditorUiElement::update()
{
    auto const stored = container != nullptr ? container->getProperty (propertyId) : Variant();
    auto const text = toPropertyText (stored);

    if (textEditor != nullptr)
    {
        // true asks the text editor to send its change message.
        textEditor->setText (text, true);
        return;
    }

    // Looks for a suggestion whose converted value equals the stored one, so the box selects that
    // item instead of showing free text.
    if (comboBox->getNumItems() > 0 && ! stored.isEmpty())
    {
        for (int i = 0; i < comboBox->getNumItems(); ++i)
        {
            // Suggestions go through the same conversion as typed text, so with a stored int 5 the
            // suggestion "05" converts to 5 and is selected.
            auto const candidate = fromPropertyText (comboBox->getItemText (i));

            // Every juce::String value has the same (empty) byte form, so texts are compared by
            // their characters; otherwise the first suggestion would replace the stored text as
            // soon as the form is confirmed.
            auto const matches = stored.holds<juce::String>() ? candidate.holds<juce::String>() && candidate.get<juce::String>() == stored.get<juce::String>()
                                                              : ! candidate.isEmpty() && sameBytes (candidate, stored);
            if (matches)
            {
                comboBox->setSelectedId (comboBox->getItemId (i), juce::sendNotificationAsync);
                return;
            }
        }
    }

    // Without a match the stored value is shown as free text, with no item selected.
    comboBox->setText (text, juce::sendNotificationAsync);
}

//==================================================================================================
MultipleChoiceUiElement::MultipleChoiceUiElement (PropertyEditor* editorToUse, velmo::PropertyContainer* containerToUse,
                                                  std::shared_ptr<velmo::BasePropertyRepresentation> representationToUse)
    : BasePropertyUiElement (editorToUse, containerToUse, std::move (representationToUse)),
      choiceRepresentation (dynamic_cast<velmo::MultipleChoiceBase*> (representation.get()))
{
    comboBox = std::make_unique<juce::ComboBox>();

    if (choiceRepresentation != nullptr)
        choices = choiceRepresentation->choices;

    for (auto const& [choiceId, text] : choices)
        comboBox->addItem (juce::String::fromUTF8 (text.c_str()), toItemId (choiceId));

    update();
    // The listener is added only after the first selection has been made.
    comboBox->addListener (this);
}

MultipleChoiceUiElement::~MultipleChoiceUiElement()
{
    // The combo box is a member and outlives the destructor body, so the row unregisters here
    // before it is destroyed.
    comboBox->removeListener (this);
}

juce::Component* MultipleChoiceUiElement::getControlComponent()
{
    return comboBox.get();
}

void MultipleChoiceUiElement::apply()
{
    // A box with no selection shows a stored value that is not among the choices (a language
    // the page does not list, say); it reads as item id 0, which must not turn into choice 0.
    if (choiceRepresentation == nullptr || container == nullptr || comboBox->getSelectedId() == 0)
        return;

    auto const choiceId = toChoiceId (comboBox->getSelectedId());
    // The choice descriptor turns the choice id into the Variant that is stored.
    container->setProperty (representation->propertyId, choiceRepresentation->convertToVariant (choiceId), true);
}

void MultipleChoiceUiElement::update()
{
    if (choiceRepresentation == nullptr)
        return;

    // The descriptor reads the current choice id from the container, which may be null.
    comboBox->setSelectedId (toItemId (choiceRepresentation->getChoiceId (container)), juce::sendNotificationAsync);
}

void MultipleChoiceUiElement::comboBoxChanged (juce::ComboBox*)
{
    if (choiceRepresentation == nullptr || container == nullptr || comboBox->getSelectedId() == 0)
        return;

    auto const value = choiceRepresentation->convertToVariant (toChoiceId (comboBox->getSelectedId()));

    // Only notifies the form: a selection that equals the stored value, or a property the
    // container does not hold, decides whether listeners hear of it. Nothing is written.
    if (! container->hasProperty (propertyId) || ! sameBytes (container->getProperty (propertyId), value))
        editor->displayValueChanged (propertyId, value);
}

//==================================================================================================
ButtonUiElement::ButtonUiElement (PropertyEditor* editorToUse, velmo::PropertyContainer* containerToUse,
                                  std::shared_ptr<velmo::BasePropertyRepresentation> representationToUse)
    : BasePropertyUiElement (editorToUse, containerToUse, std::move (representationToUse))
{
    // The display name becomes the icon; the base class still makes a label for it, but
    // getLabelComponent hides it, so the form never shows it.
    button = std::make_unique<IconButton> (juce::String(), juce::String());
    button->setIcon (name);
    button->addListener (this);

    // The callback is copied once; later changes to the descriptor's callback do not reach the
    // button.
    if (auto const* buttonRepresentation = dynamic_cast<velmo::ButtonRepresentation const*> (representation.get()))
        callback = buttonRepresentation->callback;
}

ButtonUiElement::~ButtonUiElement()
{
    button->removeListener (this);
}

juce::Component* ButtonUiElement::getControlComponent()
{
    return button.get();
}

juce::Component* ButtonUiElement::getLabelComponent()
{
    return nullptr;
}

void ButtonUiElement::buttonClicked (juce::Button*)
{
    // Runs inside JUCE's click handling, where an exception would end the program.
    if (callback)
        callback();
}

//==================================================================================================
HeaderUiElement::HeaderUiElement (PropertyEditor* editorToUse, velmo::PropertyContainer* containerToUse,
                                  std::shared_ptr<velmo::BasePropertyRepresentation> representationToUse)
    : BasePropertyUiElement (editorToUse, containerToUse, std::move (representationToUse))
{
    if (label != nullptr)
        label->setFont (juce::Font (16.0f, juce::Font::bold));
}

//==================================================================================================
PropertyEditor::PropertyEditor (juce::String const& name, velmo::PropertyContainer* containerToUse, int modeToUse)
    : container (containerToUse),
      mode (modeToUse)
{
    setName (name);

    if (container != nullptr)
        container->addListener (this);

    // Starts at 600 by 100; the first addProperty resizes the form to fit its rows while autoSize
    // is set.
    setSize (autoWidth, initialHeight);

    okButton = std::make_unique<juce::TextButton> (TRANS ("OK"), TRANS ("Applies changes and closes window"));
    cancelButton = std::make_unique<juce::TextButton> (TRANS ("Cancel"), TRANS ("Closes window without applying any changes"));
    applyButton = std::make_unique<juce::TextButton> (TRANS ("Apply"), TRANS ("Applies changes"));

    addAndMakeVisible (*okButton);
    addAndMakeVisible (*cancelButton);
    // Apply is a child but stays hidden until someone makes it visible; resized still gives it
    // bounds.
    addChildComponent (*applyButton);

    okButton->addListener (this);
    cancelButton->addListener (this);
    applyButton->addListener (this);

    setOpaque (true);

    // Embedded forms leave their own keys to the enclosing component; their controls still report
    // Return and Escape here.
    if (mode != Embedded)
        addKeyListener (this);
}

PropertyEditor::~PropertyEditor()
{
    if (mode != Embedded)
        removeKeyListener (this);

    // Leaving the container first means no change notification can reach rows that are about to be
    // destroyed.
    if (container != nullptr)
        container->removeListener (this);

    applyButton.reset();
    cancelButton.reset();
    okButton.reset();
    // Destroying the rows deletes their labels and controls, which takes them out of this
    // component.
    elements.clear();
}

void PropertyEditor::addProperty (std::shared_ptr<velmo::BasePropertyRepresentation> representation)
{
    if (representation == nullptr)
        return;

    std::shared_ptr<BasePropertyUiElement> element;

    switch (representation->getType())
    {
        case velmo::BasePropertyRepresentation::textType:
        case velmo::BasePropertyRepresentation::textWithSuggestionsType:
            element = std::make_shared<TextEditorUiElement> (this, container, representation);
            break;
        case velmo::BasePropertyRepresentation::multipleChoiceType:
            element = std::make_shared<MultipleChoiceUiElement> (this, container, representation);
            break;
        case velmo::BasePropertyRepresentation::buttonType:
            element = std::make_shared<ButtonUiElement> (this, container, representation);
            break;
        case velmo::BasePropertyRepresentation::headerType:
            element = std::make_shared<HeaderUiElement> (this, container, representation);
            break;
        // A descriptor of any other type is dropped without a row.
        default:
            return;
    }

    if (auto* control = element->getControlComponent())
        addAndMakeVisible (control);

    if (auto* rowLabel = element->getLabelComponent())
        addAndMakeVisible (rowLabel);

    elements.push_back (std::move (element));
    // The layout runs after every added row, so with autoSize the form grows row by row.
    updateLayout();
}

void PropertyEditor::clearProperties()
{
    // No layout runs here; the form keeps its size until the next updateLayout.
    elements.clear();
}

void PropertyEditor::updateLayout()
{
    auto const width = getWidth();
    int y = margin;
    juce::Component* previousControl = nullptr;

    for (auto const& element : elements)
    {
        auto* rowLabel = element->getLabelComponent();
        auto* control = element->getControlComponent();

        // A label without a control is a section title spanning from the left margin, taking 32 +
        // 8 = 40 pixels of height.
        if (rowLabel != nullptr && control == nullptr)
        {
            rowLabel->setBounds (margin, y, width, headerHeight);
            y += headerHeight + rowGap;
            previousControl = nullptr;
        }
        else if (rowLabel != nullptr)
        {
            // A control keeps its own height when that is taller than 24; a control with height 0
            // gets 24.
            auto const h = std::max (minimumRowHeight, control->getHeight());
            control->setBounds (controlLeft, y, width - controlLeft - margin, h);
            rowLabel->setBounds (margin, y, labelWidth, h);
            y += h + rowGap;
            // Remembered so that a following button row can take space from this control.
            previousControl = control;
        }
        else if (control != nullptr && previousControl != nullptr)
        {
            // Button rows take their places from right to left at the end of the control before them.
            auto const previous = previousControl->getBounds();
            // In a 600-wide form a control at x 240, 344 wide, gives the button x 552 to 584 and
            // shrinks to 344 - 32 - 8 = 304. A second button then takes 512 to 544 from the
            // shrunken control. Each layout resets labelled controls to full width, so the
            // shrinking does not add up across runs.
            auto const e = std::min (rowButtonWidth, previous.getWidth());
            control->setBounds (previous.getRight() - e, previous.getY(), e, previous.getHeight());
            previousControl->setBounds (previous.getX(), previous.getY(),
                                        std::max (0, previous.getWidth() - e - rowGap), previous.getHeight());
        }
        else if (control != nullptr)
        {
            auto const h = std::max (minimumRowHeight, control->getHeight());
            // With no control before it, as after a header, the button goes at width - 48, x 552
            // in a 600-wide form, on the current row.
            control->setBounds (width - 3 * margin, y, rowButtonWidth, h);
        }
    }

    if (autoSize)
        setSize (autoWidth, mode == Embedded ? y : y + buttonRowSpace);
}

void PropertyEditor::apply()
{
    for (auto const& element : elements)
        element->apply();

    // Iterates over a copy, so a listener may add or remove listeners during its callback.
    for (auto* listener : std::list<Listener*> (listeners))
        listener->propertiesApplied (this, container);
}

void PropertyEditor::addListener (Listener* listener)
{
    // Adding a listener twice makes it hear each event twice.
    listeners.push_back (listener);
}

void PropertyEditor::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PropertyEditor::displayValueChanged (int propertyId, Variant const& value)
{
    for (auto* listener : std::list<Listener*> (listeners))
        listener->displayValueChanged (this, propertyId, value);
}

void PropertyEditor::close (int result)
{
    if (mode == Modal)
        exitModalState (result);
    else if (mode == Window)
        setVisible (false);
}

void PropertyEditor::paint (juce::Graphics& g)
{
    if (mode == Embedded)
        return;

    // A look-and-feel that is not a BaseTheme leaves the background unpainted.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
        theme->paintBackground (g, getWidth(), getHeight());
}

void PropertyEditor::resized()
{
    // Runs first because updateLayout may call setSize, which runs resized again at the new size;
    // the buttons below are then placed against the final height.
    updateLayout();

    int x = margin;

    for (auto* button : { okButton.get(), cancelButton.get(), applyButton.get() })
    {
        if (button == nullptr)
            continue;

        // The buttons' top edge is 44 above the bottom edge, so they line up along the bottom of
        // the form.
        button->setBounds (x, getHeight() - formButtonBottom, formButtonWidth, formButtonHeight);
        x += formButtonStep;
    }
}

void PropertyEditor::buttonClicked (juce::Button* button)
{
    if (button == applyButton.get())
    {
        apply();
    }
    else if (button == okButton.get())
    {
        apply();
        // close only ends the modal state or hides the form after the values have been written.
        close (1);
    }
    else if (button == cancelButton.get())
    {
        close (2);
    }
}

bool PropertyEditor::keyPressed (juce::KeyPress const& key, juce::Component*)
{
    auto const modifiers = key.getModifiers();

    // Any modifier lets the key pass to other handlers, so Shift+Return neither applies nor
    // closes.
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    if (key.getKeyCode() == returnKeyCode)
    {
        apply();
        close (1);
        return true;
    }

    if (key.getKeyCode() == escapeKeyCode)
    {
        close (2);
        return true;
    }

    return false;
}

void PropertyEditor::userTriedToCloseWindow()
{
    // The window's close button counts as Cancel: Modal ends with 2, while every other mode hides
    // the form.
    if (mode == Modal)
        exitModalState (2);
    else
        setVisible (false);
}

void PropertyEditor::propertyChanged (int id, Variant const&)
{
    // Each row with this id is updated; rows read the value from the container again and ignore
    // the value passed in.
    for (auto const& element : elements)
        if (element->propertyId == id)
            element->update();
}
