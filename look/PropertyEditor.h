#pragma once

#include "framework/model/BasePropertyRepresentation.h"
#include "framework/model/PropertyContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class IconButton;
class PropertyEditor;

namespace velmo
{
class MultipleChoiceBase;
}

/** A page of a settings window: a component that can write what it shows back to where it came from. */
class PropertyPageComponent : public juce::Component
{
public:
    /** Writes the values the page shows into their store. */
    virtual void apply() = 0;
};

/** One row of a PropertyEditor: a label and a control for one presentation descriptor.

    A row owns its label and control; destroying the row deletes them, which takes them out of
    the form. Values are read from the container by update() and written back only by apply().

    Threading: message thread only.
*/
class BasePropertyUiElement
{
public:
    /** Sets up the parts every row has: the name and property id of the descriptor and, when the
        name is not empty, a label named after it (its text the name, followed by ":" unless the
        descriptor is a section header).
    */
    BasePropertyUiElement (PropertyEditor* editor, velmo::PropertyContainer* container,
                           std::shared_ptr<velmo::BasePropertyRepresentation> representation);

    virtual ~BasePropertyUiElement();

    /** The row's control, or null for a row without one. */
    virtual juce::Component* getControlComponent();

    /** The row's label, or null for a row without one. */
    virtual juce::Component* getLabelComponent();

    /** Stores the value the control shows in the container. Nothing here. */
    virtual void apply();

    /** Shows the value the container holds. Nothing here. */
    virtual void update();

    /** The form that owns the row. */
    PropertyEditor* editor;

    /** The container edited (not owned). */
    velmo::PropertyContainer* container;

    /** The descriptor the row was built from. */
    std::shared_ptr<velmo::BasePropertyRepresentation> representation;

    /** The descriptor's display name. */
    juce::String name;

    /** The row's label; absent when the name is empty. */
    std::unique_ptr<juce::Label> label;

    /** The id of the property the row edits. */
    int propertyId;

private:
    JUCE_DECLARE_NON_COPYABLE (BasePropertyUiElement)
};

/** A row that edits a property as text: a text editor, or an editable combo box when the
    descriptor offers suggestions. The text is converted to the type that the container currently
    holds for the property.
*/
class TextEditorUiElement : public BasePropertyUiElement
{
public:
    /** Builds the control from the descriptor (a velmo::TextEditorRepresentation; any other
        descriptor gives a plain, editable text editor) and shows the stored value.
    */
    TextEditorUiElement (PropertyEditor* editor, velmo::PropertyContainer* container,
                         std::shared_ptr<velmo::BasePropertyRepresentation> representation);
    ~TextEditorUiElement() override;

    /** Converts text to a value of the type the container holds for the property: bool (true for
        the translated "On", any case), double, float, int (leading blanks and one sign, up to the
        first other character, 0 without digits), juce::String or std::string. An empty Variant
        for any other type or a property the container does not hold.
    */
    Variant fromPropertyText (juce::String const& text) const;

    /** The text that shows a value: the translated "On"/"Off" for a bool, the number for double,
        float and int, the text itself for juce::String and std::string; empty otherwise.
    */
    static juce::String toPropertyText (Variant const& value);

    /** @internal */
    juce::Component* getControlComponent() override;
    /** @internal */
    void apply() override;
    /** @internal */
    void update() override;

    /** The control when the descriptor offers suggestions. */
    std::unique_ptr<juce::ComboBox> comboBox;

    /** The control otherwise. */
    std::unique_ptr<juce::TextEditor> textEditor;
};

/** A row that offers a fixed list of labelled choices in a combo box. */
class MultipleChoiceUiElement : public BasePropertyUiElement,
                                public juce::ComboBox::Listener
{
public:
    /** The item id that shows choice id 0 (a combo box item id may not be 0). */
    static constexpr int zeroChoiceItemId = 0x7fffffff;

    /** Builds the combo box from the descriptor's choices (a descriptor that is not a choice
        descriptor gives an empty combo box that stores nothing) and shows the stored value.
    */
    MultipleChoiceUiElement (PropertyEditor* editor, velmo::PropertyContainer* container,
                             std::shared_ptr<velmo::BasePropertyRepresentation> representation);
    ~MultipleChoiceUiElement() override;

    /** The combo box item id of a choice id. */
    static int toItemId (int choiceId) noexcept { return choiceId == 0 ? zeroChoiceItemId : choiceId; }

    /** The choice id of a combo box item id. */
    static int toChoiceId (int itemId) noexcept { return itemId == zeroChoiceItemId ? 0 : itemId; }

    /** @internal */
    juce::Component* getControlComponent() override;
    /** Stores the selected choice; stores nothing while no item is selected. */
    void apply() override;
    /** @internal */
    void update() override;
    /** @internal Tells the form when the selection differs from the stored value; stores nothing. */
    void comboBoxChanged (juce::ComboBox*) override;

    /** The descriptor seen as a choice descriptor; null when it is not one. */
    velmo::MultipleChoiceBase* choiceRepresentation = nullptr;

    /** The control. */
    std::unique_ptr<juce::ComboBox> comboBox;

    /** (choice id, label) pairs copied from the descriptor. */
    std::vector<std::tuple<int, std::string>> choices;
};

/** A row with a button that runs the descriptor's callback; its icon glyph is the display name. */
class ButtonUiElement : public BasePropertyUiElement,
                        public juce::Button::Listener
{
public:
    /** Builds the button; the callback is copied from a velmo::ButtonRepresentation (empty for
        any other descriptor).
    */
    ButtonUiElement (PropertyEditor* editor, velmo::PropertyContainer* container,
                     std::shared_ptr<velmo::BasePropertyRepresentation> representation);
    ~ButtonUiElement() override;

    /** @internal */
    juce::Component* getControlComponent() override;
    /** @internal A button row has no label. */
    juce::Component* getLabelComponent() override;
    /** @internal Runs the callback; a button without a callback does nothing. */
    void buttonClicked (juce::Button*) override;

    /** Run when the button is pressed. */
    std::function<void()> callback;

    /** The control. */
    std::unique_ptr<IconButton> button;
};

/** A section title: a label in a bold 16-point font, with no control. */
class HeaderUiElement : public BasePropertyUiElement
{
public:
    /** Makes the title label bold, 16 high. */
    HeaderUiElement (PropertyEditor* editor, velmo::PropertyContainer* container,
                     std::shared_ptr<velmo::BasePropertyRepresentation> representation);
};

/** A form that edits the properties of one property container, one row per presentation
    descriptor, with OK, Cancel and Apply buttons under the rows.

    Values are copied from the container into the controls when a row is built and whenever the
    container reports a change of a shown property; they are written back only by apply(). OK and
    Return apply and close, Cancel and Escape close; what closing means depends on the mode.

    Threading: message thread only. The container must be changed on the message thread while a
    form observes it, because its change notifications update the controls directly.
*/
class PropertyEditor : public PropertyPageComponent,
                       public juce::Button::Listener,
                       public juce::KeyListener,
                       public velmo::PropertyContainer::Listener
{
public:
    /** How the form closes and whether it paints and listens to its own keys. */
    enum Mode
    {
        Window   = 0,  /**< Closing hides the form. */
        Modal    = 1,  /**< Closing ends the modal state (1 for OK and Return, 2 for Cancel and Escape). */
        Embedded = 2   /**< Closing does nothing; no background, no key listener of its own. */
    };

    /** Told about the form's changes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** apply() wrote the rows' values into the container. */
        virtual void propertiesApplied (PropertyEditor* editor, velmo::PropertyContainer* container) = 0;

        /** A control shows a value that differs from the stored one and is not applied yet. */
        virtual void displayValueChanged (PropertyEditor* editor, int propertyId, Variant const& value) = 0;
    };

    /** Width the form takes when it sizes itself. */
    static constexpr int autoWidth = 600;

    /** Makes an empty form over a container, which must outlive it. The form listens to the
        container, shows OK and Cancel and holds a hidden Apply button.
    */
    PropertyEditor (juce::String const& name, velmo::PropertyContainer* container, int mode);

    /** Leaves the container's listeners and deletes the buttons and the rows. */
    ~PropertyEditor() override;

    /** Builds the row for a descriptor (by its type: 0 and 1 text, 2 choices, 3 button, 4 header;
        other types give no row), shows its parts and lays the form out again.
    */
    void addProperty (std::shared_ptr<velmo::BasePropertyRepresentation> representation);

    /** Removes every row. */
    void clearProperties();

    /** Places the rows from the top, labels at the left and controls right of them; button rows
        take the right end of the control before them. With autoSize the form becomes 600 wide
        and as high as its rows (+ 48 for the button row unless embedded).
    */
    void updateLayout();

    /** Calls apply() on every row in order, then tells the form listeners. */
    void apply() override;

    /** Appends a form listener (not owned). */
    void addListener (Listener* listener);

    /** Removes every occurrence of a form listener. */
    void removeListener (Listener* listener);

    /** Passes a display change of a row on to the form listeners. */
    void displayValueChanged (int propertyId, Variant const& value);

    /** Closes the form as its mode says: result 1 for OK, 2 for Cancel. */
    void close (int result);

    /** The container edited (not owned). */
    velmo::PropertyContainer* container;

    /** The rows, in display order. */
    std::vector<std::shared_ptr<BasePropertyUiElement>> elements;

    /** The form listeners (not owned). */
    std::list<Listener*> listeners;

    /** The button row; any button may be absent. */
    std::unique_ptr<juce::TextButton> okButton, cancelButton, applyButton;

    /** One of Mode. */
    int mode;

    /** After every layout the form resizes itself to 600 wide and the height of its content. */
    bool autoSize = true;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void buttonClicked (juce::Button*) override;
    /** @internal */
    bool keyPressed (juce::KeyPress const&, juce::Component*) override;
    using juce::Component::keyPressed;
    /** @internal */
    void userTriedToCloseWindow() override;
    /** @internal */
    void propertyChanged (int id, Variant const& value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyEditor)
};
