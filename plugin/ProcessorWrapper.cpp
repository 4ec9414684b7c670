#include "plugin/ProcessorWrapper.h"

#include "framework/state/BaseCustomData.h"
#include "framework/state/InputStream.h"
#include "framework/model/EditingCore.h"
#include "framework/state/MemoryStream.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "framework/state/ProcessorState.h"
#include "framework/model/ProductNames.h"
#include "plugin/LocalizationSetup.h"
#include "plugin/ParameterWrapper.h"
#include "plugin/ProcessorEditorWrapper.h"
#include "plugin/SettingsFile.h"
#include "plugin/SharedTheme.h"

#include <cstring>
#include <iostream>

namespace velmo
{
namespace
{
using velmo::editing::properties::productNamePropertyId;
using velmo::editing::properties::trackColourPropertyId;
using velmo::editing::properties::trackNamePropertyId;

using velmo::audio::SpeakerId;

/** The speakers of the default arrangement for a channel count. */
std::vector<SpeakerId> getDefaultArrangement (int numChannels)
{
    using S = SpeakerId;
    switch (numChannels)
    {
        case 1:  return { S::mono };
        case 2:  return { S::left, S::right };
        case 3:  return { S::left, S::right, S::centre };
        case 4:  return { S::left, S::right, S::leftSurround, S::rightSurround };
        case 5:  return { S::left, S::right, S::centre, S::leftSurround, S::rightSurround };
        case 6:  return { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround };
        case 7:  return { S::left, S::right, S::centre, S::leftSurround, S::rightSurround, S::sideLeft, S::sideRight };
        case 8:  return { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround, S::sideLeft, S::sideRight };
        case 9:  return { S::left, S::right, S::centre, S::leftSurround, S::rightSurround, S::sideLeft, S::sideRight,
                          S::topSideLeft, S::topSideRight };
        case 10: return { S::left, S::right, S::centre, S::lfe, S::leftSurround, S::rightSurround, S::sideLeft,
                          S::sideRight, S::topSideLeft, S::topSideRight };
        default: return std::vector<SpeakerId> ((size_t) juce::jmax (0, numChannels), S::undefined);
    }
}

/** The speaker that a JUCE channel type feeds. */
SpeakerId getSpeakerForChannelType (juce::AudioChannelSet::ChannelType type)
{
    using C = juce::AudioChannelSet;
    using S = SpeakerId;
    switch (type)
    {
        case C::left:              return S::left;
        case C::right:             return S::right;
        case C::centre:            return S::centre;
        case C::LFE:               return S::lfe;
        case C::leftSurround:      return S::leftSurround;
        case C::rightSurround:     return S::rightSurround;
        case C::leftCentre:        return S::leftOfCentre;
        case C::rightCentre:       return S::rightOfCentre;
        case C::centreSurround:    return S::surround;
        case C::leftSurroundSide:  return S::sideLeft;
        case C::rightSurroundSide: return S::sideRight;
        case C::topMiddle:         return S::topMiddle;
        case C::topFrontLeft:      return S::topFrontLeft;
        case C::topFrontCentre:    return S::topFrontCentre;
        case C::topFrontRight:     return S::topFrontRight;
        case C::topRearLeft:       return S::topRearLeft;
        case C::topRearCentre:     return S::topRearCentre;
        case C::topRearRight:      return S::topRearRight;
        case C::leftSurroundRear:  return S::leftSurround;
        case C::rightSurroundRear: return S::rightSurround;
        case C::topSideLeft:       return S::topSideLeft;
        case C::topSideRight:      return S::topSideRight;
        default:                   return S::undefined;
    }
}

/** The Latin-1 name of the older chunk layout: the bytes up to a NUL or the end of the data,
    read and converted in one step (a name may be as long as the chunk).
*/
juce::String readLatin1Name (velmo::files::InputStream& stream)
{
    std::string bytes ((size_t) juce::jmax (0LL, stream.getNumBytesRemaining()), '\0');
    bytes.resize ((size_t) juce::jmax (0, stream.read (bytes.data(), (int) bytes.size())));
    bytes.resize (std::min (bytes.size(), bytes.find ('\0')));

    // Bytes from 0x80 are the code points U+0080 ... U+00FF: two UTF-8 bytes each.
    std::string utf8;
    utf8.reserve (bytes.size() * 2);
    for (auto const c : bytes)
    {
        auto const byte = (unsigned char) c;
        if (byte < 0x80)
        {
            utf8 += (char) byte;
        }
        else
        {
            utf8 += (char) (0xc0 | (byte >> 6));
            utf8 += (char) (0x80 | (byte & 0x3f));
        }
    }

    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

} // namespace

//==================================================================================================
ProcessorWrapper::ProcessorWrapper (std::shared_ptr<velmo::audio::BaseAudioProcessor> processorToWrap,
                                    juce::String const& productNameToUse,
                                    juce::String const& pluginNameToUse,
                                    std::uint32_t pluginCodeToUse,
                                    juce::String const& versionTextToUse,
                                    int maxChannelsToUse,
                                    juce::AudioProcessor::BusesProperties const& buses)
    : juce::AudioProcessor (buses),
      pluginName (pluginNameToUse),
      pluginCode (pluginCodeToUse),
      productName (productNameToUse),
      majorVersion (versionTextToUse.upToFirstOccurrenceOf (".", false, false).getIntValue()),
      versionText (versionTextToUse),
      maxChannels (maxChannelsToUse),
      processor (std::move (processorToWrap))
{
    jassert (processor != nullptr);

    settingsName = makeSettingsName (productName, majorVersion);
    propertiesFile = SettingsFile::open (settingsName);

    processor->setProperty (productNamePropertyId, Variant (productName.toStdString()), true);
    initializeLocalization();

    processor->addListener (this);

    for (int i = 0; i < processor->getNumOfParameters(); ++i)
    {
        if (! processor->hasParameter (i))
            continue;

        auto parameter = std::make_unique<ParameterWrapper> (processor, i);
        processor->addListener (parameter.get());
        addParameter (parameter.release());
    }

    reportDefaultLatency();

    if (auto* manager = getSettingsManager())
    {
        SettingsFile::PropertyList persistent;
        manager->getPersistentProperties (persistent);
        if (! persistent.empty())
            SettingsFile::restore (*propertiesFile, *processor, persistent, getProcessorSettingsKey());
    }
}

void ProcessorWrapper::reportDefaultLatency()
{
    // Hosts may ask for the latency before they prepare the plug-in: until then it is the one of
    // the default buses at the default rate.
    auto const inputSet = getBusCount (true) > 0 ? getChannelLayoutOfBus (true, 0) : juce::AudioChannelSet();
    auto const outputSet = getBusCount (false) > 0 ? getChannelLayoutOfBus (false, 0) : juce::AudioChannelSet();
    if (inputSet.size() == 0 || outputSet.size() == 0)
        return;   // as prepareToPlay, which reports no latency for a side without channels

    auto const info = processor->getProcessingInfoFor (getFormatFromChannelSet (inputSet, defaultSampleRate),
                                                       getFormatFromChannelSet (outputSet, defaultSampleRate));
    reportedLatency = info.latencySamples + info.additionalLatency;
    setLatencySamples (reportedLatency);
}

ProcessorWrapper::~ProcessorWrapper()
{
    processor->removeListener (this);

    // The language is stored only when the user chooses it (and saved then): the one in effect
    // may come from LANG, and storing it here would undo another instance's later choice.

    if (auto* manager = getSettingsManager())
    {
        SettingsFile::PropertyList persistent;
        manager->getPersistentProperties (persistent);
        if (! persistent.empty())
            SettingsFile::store (*propertiesFile, *processor, persistent, "PROCESSOR-SETTINGS", getProcessorSettingsKey());
    }
}

void ProcessorWrapper::storeLanguage (velmo::editing::UILanguage language)
{
    propertiesFile->setValue ("UI-Language", ProductNames::getCodeForLanguage (static_cast<int> (language)));
}

ProcessorWrapper::ThemeReference::ThemeReference()
{
    velmo::theme::acquireSharedTheme();
}

ProcessorWrapper::ThemeReference::~ThemeReference()
{
    velmo::theme::releaseSharedTheme();
}

velmo::ProcessorSettingsManager* ProcessorWrapper::getSettingsManager() const
{
    return dynamic_cast<velmo::ProcessorSettingsManager*> (processor.get());
}

juce::String ProcessorWrapper::getProcessorSettingsKey() const
{
    return SettingsFile::getKey (juce::String::fromUTF8 (processor->getName().c_str()), "-Processor-Settings");
}

//==================================================================================================
juce::String ProcessorWrapper::makeSettingsName (juce::String const& name, int majorVersion)
{
    auto const last = name.getLastCharacter();
    auto const endsInLetterOrDigit = name.isNotEmpty() && juce::CharacterFunctions::isLetterOrDigit (last);
    auto const full = endsInLetterOrDigit ? name : name + juce::String (majorVersion);
    return ProductNames::getCompactName (full);
}

std::uint32_t ProcessorWrapper::packVersion (juce::String const& text)
{
    auto const tokens = juce::StringArray::fromTokens (text, ".", {});
    auto const part = [&tokens] (int i) { return (std::uint32_t) (i < tokens.size() ? tokens[i].getIntValue() : 0); };

    // The parts are added, not masked, as the chunks of earlier versions were written.
    return (part (0) << 16) + (part (1) << 8) + part (2);
}

velmo::audio::AudioFormat ProcessorWrapper::getFormatFromChannelSet (juce::AudioChannelSet const& set, double sampleRate)
{
    auto const numChannels = set.size();
    velmo::audio::AudioFormat format (sampleRate, getDefaultArrangement (numChannels));
    format.updateSpeakerDescriptions();

    for (int i = 0; i < numChannels; ++i)
        format.setSpeakerId (i, getSpeakerForChannelType (set.getTypeOfChannel (i)));

    return format;
}

juce::File ProcessorWrapper::getLocalizationFile (juce::String const& name, juce::String const& code)
{
    return LocalizationSetup::getLocalizationFile (name, code);
}

//==================================================================================================
void ProcessorWrapper::initializeLocalization()
{
    auto code = propertiesFile->containsKey ("UI-Language") ? propertiesFile->getValue ("UI-Language")
                                                           : LocalizationSetup::getSystemCode();

    // Only a listed code may become part of a file name; anything else means English.
    code = LocalizationSetup::getUsableCode (code);

    auto const productText = processor->getProperty (productNamePropertyId);
    auto const productNameText = productText.holds<std::string>() ? juce::String::fromUTF8 (productText.get<std::string>().c_str())
                                                                  : juce::String();

    auto const file = LocalizationSetup::findTranslationFile (juce::String::fromUTF8 (processor->getName().c_str()),
                                                              productNameText, code);

    velmo::editing::properties::_gPropertiesContainer.setProperty (
        velmo::editing::properties::uiLanguagePropertyId,
        static_cast<velmo::editing::UILanguage> (LocalizationSetup::getLanguageForCode (code)), true);

    LocalizationSetup::loadTranslations (file);
    LocalizationSetup::installTranslator();

    // The preset list was read, and "Reset" made the current preset, before the translation was
    // loaded: read again, the built-in "Reset" and the factory presets carry their names in the
    // new language from the start (in the Standalone there is no later instance to show them).
    // A name the current preset was given otherwise is kept.
    if (auto* manager = getSettingsManager())
    {
        auto const index = manager->getCurrentPresetIndex();
        auto const listedName = [manager, index]
        {
            auto const& presets = manager->getPresets();
            return juce::isPositiveAndBelow (index, presets.size()) ? presets.getReference (index).name : juce::String();
        };

        auto const nameBefore = listedName();
        manager->updatePresetTree();

        if (nameBefore.isNotEmpty() && manager->getCurrentPresetName() == nameBefore && listedName().isNotEmpty())
            manager->setCurrentPresetName (listedName(), false);
    }
}

//==================================================================================================
juce::String const ProcessorWrapper::getName() const
{
    return "Velmo " + pluginName;
}

juce::String ProcessorWrapper::getShortName() const
{
    return pluginName;
}

double ProcessorWrapper::getTailLengthSeconds() const
{
    return 0.0;
}

bool ProcessorWrapper::acceptsMidi() const
{
    return false;
}

bool ProcessorWrapper::producesMidi() const
{
    return false;
}

void ProcessorWrapper::reset()
{
    // A host resets from whatever thread it likes, often beside the audio thread. The reset is
    // handed to the audio thread: its next block starts the output delay again, which resets the
    // processor and primes the queue, so the audio thread never waits on the processor's lock for
    // another thread's reset (one preempted while holding it would stall the audio). Where no block
    // runs, the next block is the first to come out, so it comes out of a reset processor all the
    // same; prepareToPlay, which primes the output at once, resets the processor there itself.
    outputRestartRequested.store (true);
}

void ProcessorWrapper::releaseResources()
{
}

juce::AudioProcessorEditor* ProcessorWrapper::createEditor()
{
    // Components without a look of their own use the shared one (its fonts too, as the typeface
    // cache is cleared with it).
    velmo::theme::makeSharedThemeTheDefaultLook();

    std::unique_ptr<velmo::audio::ProcessorUI> ui (processor->createUserInterface());
    if (ui == nullptr)
        return nullptr;

    // The stored settings are applied before the editor is wrapped, so a stored size is in place
    // when the wrapper takes the editor's size, also in hosts that then fix the size.
    SettingsFile::PropertyList persistent;
    ui->getPersistentProperties (persistent);
    SettingsFile::restore (*propertiesFile, *ui, persistent, ProcessorEditorWrapper::getSettingsKey (*processor));

    // A language chosen in Preferences takes effect at the next start only if it is saved: it is
    // saved at once, so that the editor can say so when the settings cannot be saved.
    ui->settingsFolder = propertiesFile->getTarget().getParentDirectory();
    ui->saveUILanguage = [this, editor = ui.get()] (velmo::editing::UILanguage language)
    {
        auto const hadLanguage = propertiesFile->containsKey ("UI-Language");
        auto const previous = propertiesFile->getValue ("UI-Language");

        storeLanguage (language);
        auto const result = propertiesFile->write();
        if (result.failed())
        {
            // The user is told that the language stays as it is: the refused one must not be
            // written by a later save (the delayed one, the last one) either.
            if (hadLanguage)
                propertiesFile->setValue ("UI-Language", previous);
            else
                propertiesFile->removeValue ("UI-Language");

            // The box names the folder that refused: the nearest one that exists.
            editor->settingsFolder = propertiesFile->getFolderToName();
        }
        return result;
    };

    auto const hostName = getHostApplicationFile().getFileNameWithoutExtension();
    auto const fixedSizeHost = hostName.containsIgnoreCase ("edius");

    return new ProcessorEditorWrapper (*this, std::move (ui), processor, fixedSizeHost);
}

bool ProcessorWrapper::hasEditor() const
{
    return processor->hasUserInterface();
}

void ProcessorWrapper::updateTrackProperties (TrackProperties const& properties)
{
    processor->setProperty (trackNamePropertyId, Variant (properties.name.toStdString()), true);
    processor->setProperty (trackColourPropertyId, Variant ((unsigned int) properties.colour.getARGB()), true);
}

juce::File ProcessorWrapper::getHostApplicationFile() const
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath);
}

std::uint32_t ProcessorWrapper::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

//==================================================================================================
bool ProcessorWrapper::isBusesLayoutSupported (BusesLayout const& layout) const
{
    if (layout.inputBuses.size() > processor->getNumOfInputs() || layout.outputBuses.size() > processor->getNumOfOutputs())
        return false;

    auto const hostFile = getHostApplicationFile();
    auto const hostName = hostFile.getFileNameWithoutExtension();
    auto const hostPath = hostFile.getFullPathName();

    // These hosts handle only stereo plug-ins properly.
    auto const limitToStereo = hostName.containsIgnoreCase ("edius")
                               || (hostName.containsIgnoreCase ("adobe premiere") && hostPath.containsIgnoreCase ("cs"));
    auto const channelLimit = limitToStereo ? 2 : maxChannels;

    auto const input = layout.getMainInputChannelSet();
    auto const output = layout.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled())
        return false;

    if (input != output && (hostName.containsIgnoreCase ("live") || ! processor->allowChannelCountChange()))
        return false;

    if (input.getAmbisonicOrder() >= 0 || output.getAmbisonicOrder() >= 0)
        return false;

    if (input.size() > channelLimit || output.size() > channelLimit)
        return false;

    auto const hasNamedChannel = [] (juce::AudioChannelSet const& set)
    {
        for (auto const type : set.getChannelTypes())
            if ((int) type <= 61)   // the types below the discrete ones name a speaker
                return true;
        return false;
    };

    return hasNamedChannel (input) && hasNamedChannel (output);
}

juce::pointer_sized_int ProcessorWrapper::handleVstManufacturerSpecific (juce::int32, juce::pointer_sized_int, void*, float)
{
    return 0;
}

juce::pointer_sized_int ProcessorWrapper::handleVstPluginCanDo (juce::int32, juce::pointer_sized_int, void* ptr, float)
{
    auto const* text = static_cast<char const*> (ptr);
    return text != nullptr && std::strcmp (text, "wantsChannelCountNotifications") == 0 ? 1 : 0;
}

//==================================================================================================
void ProcessorWrapper::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    lv2BufferLength = (samplesPerBlock + 3) & ~3;   // JUCE's LV2 client lays its buffer out for this after this call

    // JUCE's LV2 client prepares the instance once, right after creating it and before the
    // host's first block: the host learns every starting value from that block's output events.
    // (The client starts listening only after the wrapper's constructor has run.)
    if (hostLearnsValuesOnlyFromNotifications())
        announceAllValues();

    try
    {
        processor->setEstimatedBlockSize (samplesPerBlock);

        auto const inputSet = getBusCount (true) > 0 ? getChannelLayoutOfBus (true, 0) : juce::AudioChannelSet();
        auto const outputSet = getBusCount (false) > 0 ? getChannelLayoutOfBus (false, 0) : juce::AudioChannelSet();
        auto input = getFormatFromChannelSet (inputSet, sampleRate);
        auto output = getFormatFromChannelSet (outputSet, sampleRate);

        if (input.getNumOfChannels() == 0 || output.getNumOfChannels() == 0)
        {
            // A side without channels: the processor gets mono on both sides and nothing else happens.
            input.speakers.assign (1, SpeakerId::mono);
            output.speakers.assign (1, SpeakerId::mono);
            input.updateSpeakerDescriptions();
            output.updateSpeakerDescriptions();
            processor->setFormat (input, output);
            return;
        }

        if (processor->getInputFormat() != input || processor->getOutputFormat() != output)
            processor->setFormat (input, output);

        auto const info = processor->getProcessingInfo();
        reportedLatency = info.latencySamples + info.additionalLatency;
        setLatencySamples (reportedLatency);

        // The output delay is set up here for the latency the blocks will have, so the first block
        // does not have to start it again on the audio thread; every buffer is made for the
        // longest block now.
        largestBlock = juce::jmax (4096, samplesPerBlock);
        fifoDelay = info.latencySamples;
        reserveAudioBuffers (input.getNumOfChannels());

        // The processor starts afresh and the queue is primed, as on every restart of the delay.
        restartOutputDelay();
        outputRestartRequested.store (false);
    }
    catch (std::exception const& e)
    {
        // A format the processor cannot take: its blocks then come out silent (the channel check
        // of the callback fails), which is better than taking the host down.
        std::cerr << e.what();
    }
}

void ProcessorWrapper::reserveAudioBuffers (int numInputChannels)
{
    auto const numOutputChannels = juce::jmax (1, getTotalNumOutputChannels());

    // The queue holds the delay, a block's result and what a block can hand back early (a hop).
    outputFifo.reserve (numOutputChannels, juce::jmax (0, fifoDelay) * 2 + 2 * largestBlock);
    inputSignal.ensureDimensions (juce::jmax (1, numInputChannels), largestBlock);
    outputBlock.ensureDimensions (numOutputChannels, largestBlock);

    // Every page is touched here rather than first on the audio thread.
    for (auto* signal : { &inputSignal, &outputBlock })
        for (int ch = 0; ch < signal->getNumOfChannels(); ++ch)
            juce::FloatVectorOperations::clear (signal->getWritePointer (ch), signal->getNumOfSamples());
}

void ProcessorWrapper::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    internalProcess (buffer, false);
    keepLv2BufferAtItsFullLength (buffer);
}

void ProcessorWrapper::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The processor renders the bypassed signal itself, so bypass keeps the latency.
    internalProcess (buffer, true);
    keepLv2BufferAtItsFullLength (buffer);
}

void ProcessorWrapper::keepLv2BufferAtItsFullLength (juce::AudioBuffer<float>& buffer) noexcept
{
#if JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5
    // JUCE 7.0.5's LV2 client runs every block in an audio buffer of its own, allocated when the
    // instance is made for the larger channel count of the two sides and prepareToPlay's block
    // size, and before each block it sets the buffer to the block's length keeping the content:
    // that compares with the buffer's length, not its capacity, so a block longer than the one
    // before reallocates on the audio thread. It copies the output with the block's length, not
    // the buffer's, so the buffer can be given its full length back once the block is done, and
    // the next block then only shortens it. Setting the length without keeping the content,
    // where the allocation is large enough, reuses the allocation and lays the channels out again
    // with that length's stride: the channels stay where they are (and nothing is allocated) as
    // long as the stride is the one the buffer has.
    // A block longer than the host announced (a host that raises its buffer size without
    // preparing again) makes JUCE reallocate once, laying the buffer out for that block's length:
    // from then on that is the length given back, so that the blocks after it, shorter or as long,
    // allocate nothing. Another JUCE version may do otherwise, so this is done for this one only.
    if (wrapperType != wrapperType_LV2)
        return;

    auto const numSamples = buffer.getNumSamples();
    auto const numChannels = buffer.getNumChannels();
    if (lv2BufferLength <= 0 || numChannels != juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()))
        return;

    // The length is kept as JUCE's samples per channel (a length rounded up to 4), which is how far
    // apart the channels lie.
    if (numSamples > lv2BufferLength)
        lv2BufferLength = (numSamples + 3) & ~3;   // JUCE has laid the buffer out anew for this block

    if (numSamples == lv2BufferLength
        || (numChannels > 1 && buffer.getReadPointer (1) - buffer.getReadPointer (0) != lv2BufferLength))
        return;

    buffer.setSize (numChannels, lv2BufferLength, false, false, true);
#else
    juce::ignoreUnused (buffer);
#endif
}

void ProcessorWrapper::internalProcess (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;   // flush-to-zero and denormals-are-zero for this call

    auto const numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    try
    {
        auto const info = processor->getProcessingInfo();

        if (info.latencySamples + info.additionalLatency != reportedLatency)
        {
            reportedLatency = info.latencySamples + info.additionalLatency;
            setLatencySamples (reportedLatency);
        }

        if (info.latencySamples != fifoDelay)
        {
            fifoDelay = info.latencySamples;
            outputNeedsRestart = true;
        }

        // A block longer than the host announced goes to the processor in pieces, so that no buffer
        // has to grow on the audio thread.
        for (int start = 0; start < numSamples; start += largestBlock)
            processAndQueue (buffer, start, juce::jmin (largestBlock, numSamples - start), bypassed);
    }
    catch (std::exception const& e)
    {
        std::cerr << e.what();
        buffer.clear();
        outputNeedsRestart = true;
    }
    catch (...)
    {
        buffer.clear();
        outputNeedsRestart = true;
    }
}

void ProcessorWrapper::processAndQueue (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool bypassed)
{
    // The host buffer holds the input bus's channels first; a buffer without all of them, or a
    // bus that does not match the processor's input format, gives a silent block.
    auto const numInputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    if (numInputChannels != processor->getInputFormat().getNumOfChannels() || numInputChannels > buffer.getNumChannels())
    {
        buffer.clear();
        outputNeedsRestart = true;   // the processor missed this block: realign before the next one
        return;
    }

    if (outputRestartRequested.exchange (false))
        outputNeedsRestart = true;

    if (outputNeedsRestart)
        restartOutputDelay();

    // A host that renders offline (VST3's offline process mode, LV2's freeWheeling port) is not
    // waited for by anyone: the block waits for what the processor makes for the changes so far,
    // as the render tool does, so that each change is heard from the block the host put it in and
    // an export comes out the same every time. A real-time block never waits.
    if (isNonRealtime())
        processor->waitForUpdates();

    velmo::audio::Signal32 result;

    if (getBusCount (true) < 2)
    {
        inputSignal.ensureDimensions (numInputChannels, numSamples);
        for (int ch = 0; ch < numInputChannels; ++ch)
            std::memcpy (inputSignal.getWritePointer (ch), buffer.getReadPointer (ch, start), sizeof (float) * (size_t) numSamples);

        result = processor->process (inputSignal, bypassed);
    }
    else
    {
        std::vector<velmo::audio::Signal32> inputs, outputs;
        for (int bus = 0; bus < getBusCount (true); ++bus)
        {
            auto const first = getChannelIndexInProcessBlockBuffer (true, bus, 0);
            auto const count = juce::jmax (0, juce::jmin (getChannelCountOfBus (true, bus), buffer.getNumChannels() - first));
            velmo::audio::Signal32 signal (count, numSamples);
            for (int ch = 0; ch < count; ++ch)
                std::memcpy (signal.getWritePointer (ch), buffer.getReadPointer (first + ch, start), sizeof (float) * (size_t) numSamples);
            inputs.push_back (std::move (signal));
        }

        processor->process (inputs, outputs, bypassed);
        if (! outputs.empty())
            result = outputs.front();
    }

    if (fifoDelay > 0)
    {
        queueResult (result);

        if (outputFifo.getNumOfSamples() < numSamples)
        {
            writeOutput (buffer, {}, start, numSamples);   // not enough yet: silence, the queue waits
            return;
        }

        outputBlock.ensureDimensions (juce::jmax (1, outputFifo.getNumOfChannels()), numSamples);
        outputFifo.get (outputBlock);
        writeOutput (buffer, outputBlock, start, numSamples);
    }
    else
    {
        writeOutput (buffer, result, start, numSamples);
    }
}

void ProcessorWrapper::restartOutputDelay()
{
    outputFifo.clear();
    processor->reset();
    primeOutputQueue();
    outputNeedsRestart = false;
}

void ProcessorWrapper::primeOutputQueue()
{
    auto const numChannels = getTotalNumOutputChannels();
    if (fifoDelay > 0 && numChannels > 0)
        outputFifo.addSilence (numChannels, fifoDelay);
}

void ProcessorWrapper::queueResult (velmo::audio::Signal32 const& result)
{
    if (result.getNumOfSamples() <= 0)
        return;

    auto const numChannels = getTotalNumOutputChannels();
    if (result.getNumOfChannels() == numChannels || numChannels <= 0)
    {
        outputFifo.add (result);
        return;
    }

    // The queue keeps one channel count and would restart (losing its priming) on another one:
    // give it the bus's channels, silent where the processor gave none.
    velmo::audio::Signal32 conformed (numChannels, result.getNumOfSamples(), 0.0f);
    for (int ch = 0; ch < juce::jmin (numChannels, result.getNumOfChannels()); ++ch)
        if (auto const* source = result.getReadPointer (ch))
            std::memcpy (conformed.getWritePointer (ch), source, sizeof (float) * (size_t) result.getNumOfSamples());

    outputFifo.add (conformed);
}

void ProcessorWrapper::writeOutput (juce::AudioBuffer<float>& buffer, velmo::audio::Signal32 const& block, int start, int numSamples)
{
    if (getBusCount (false) == 0)
        return;

    auto const first = getChannelIndexInProcessBlockBuffer (false, 0, 0);
    auto const numChannels = juce::jmin (getChannelCountOfBus (false, 0), buffer.getNumChannels() - first);
    auto const available = juce::jmin (numSamples, block.getNumOfSamples());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* destination = buffer.getWritePointer (first + ch, start);
        auto const* source = ch < block.getNumOfChannels() ? block.getReadPointer (ch) : nullptr;
        auto const copied = source != nullptr ? juce::jmax (0, available) : 0;

        if (copied > 0)
            std::memcpy (destination, source, sizeof (float) * (size_t) copied);

        if (copied < numSamples)
            juce::FloatVectorOperations::clear (destination + copied, numSamples - copied);
    }
}

//==================================================================================================
int ProcessorWrapper::getNumPrograms()
{
    auto* manager = getSettingsManager();
    return manager != nullptr ? manager->getPresets().size() : 0;
}

int ProcessorWrapper::getCurrentProgram()
{
    auto* manager = getSettingsManager();
    return manager != nullptr ? manager->getCurrentPresetIndex() : 0;
}

void ProcessorWrapper::setCurrentProgram (int index)
{
    // Hosts send a program change while they restore a session; it must not overwrite the
    // settings just restored. Unsigned arithmetic keeps this right across the counter's wrap.
    if (getMillisecondCounter() - lastStateLoadTime.load() < programChangeBlockMs)
        return;

    auto* manager = getSettingsManager();
    if (manager == nullptr || index < 0 || index >= manager->getPresets().size())
        return;   // an index outside the list is refused, never stored

    // A host that selects programs through a parameter of its own (VST3) ignores the preset's
    // parameter changes while it does so; it is told the new values right afterwards.
    if (manager->setCurrentPresetIndex (index))
        programChangeAnnouncer.triggerAsyncUpdate();
}

void ProcessorWrapper::ProgramChangeAnnouncer::handleAsyncUpdate()
{
    wrapper.announceAllValues();
}

juce::String const ProcessorWrapper::getProgramName (int index)
{
    auto* manager = getSettingsManager();
    if (manager == nullptr || index < 0 || index >= manager->getPresets().size())
        return {};

    return manager->getPresets().getReference (index).name;
}

void ProcessorWrapper::changeProgramName (int index, juce::String const& newName)
{
    if (auto* manager = getSettingsManager())
        manager->renamePreset (index, newName);
}

//==================================================================================================
void ProcessorWrapper::getStateInformation (juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation (destData);
}

void ProcessorWrapper::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
        stream->writeUInt32 (manufacturerCode);
        stream->writeUInt32 (pluginCode);
        stream->writeUInt32 (packVersion (versionText));
        processor->saveState (stream);
        stream->writeUInt64 (currentSettingsTag);
        auto* manager = getSettingsManager();
        stream->writeString ((manager != nullptr ? manager->getCurrentPresetName() : juce::String()).toStdString());
        destData.replaceAll (stream->getData(), (size_t) stream->getLength());
    }
    catch (std::exception const& e)
    {
        std::cerr << e.what();
        destData.reset();
    }
}

void ProcessorWrapper::setStateInformation (void const* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

std::vector<float> ProcessorWrapper::getHostParameterValues() const
{
    std::vector<float> values;
    for (auto* parameter : getParameters())
        values.push_back (parameter->getValue());
    return values;
}

void ProcessorWrapper::announceChangedValues (std::vector<float> const& before)
{
    auto const& parameters = getParameters();
    for (int i = 0; i < parameters.size() && i < (int) before.size(); ++i)
    {
        auto* wrapper = dynamic_cast<ParameterWrapper*> (parameters[i]);
        if (wrapper == nullptr)
            continue;

        auto const now = wrapper->getValue();
        if (std::memcmp (&now, &before[(size_t) i], sizeof (float)) != 0)
            wrapper->announceValueToHost();
    }
}

void ProcessorWrapper::announceAllValues()
{
    for (auto* parameter : getParameters())
        if (auto* wrapped = dynamic_cast<ParameterWrapper*> (parameter))
            wrapped->announceValueToHost();
}

bool ProcessorWrapper::hostLearnsValuesOnlyFromNotifications() const
{
    return wrapperType == wrapperType_LV2;
}

void ProcessorWrapper::setCurrentProgramStateInformation (void const* data, int sizeInBytes)
{
    // Hosts that keep their own copy of the values (LV2 hosts) learn of a value only from a
    // change notification: the values are told, outside any gesture, on this thread while the
    // host is still restoring, so that they are not taken for the user's automation. An LV2 host
    // is told every value, since it may never have learnt the ones the restore kept; other hosts
    // only the changed ones (JUCE's VST3 client ignores them while it restores and reads all
    // values afterwards).
    auto const before = getHostParameterValues();

    try
    {
        constexpr int headerSize = 12;
        if (data != nullptr && sizeInBytes >= headerSize)
        {
            auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
            stream->write (data, sizeInBytes);
            stream->setPosition (0);

            std::uint32_t maker = 0, plugin = 0, version = 0;
            if (stream->readUInt32 (maker) && stream->readUInt32 (plugin) && stream->readUInt32 (version)
                && maker == manufacturerCode && plugin == pluginCode)
                parseSettings (stream, version);
        }
    }
    catch (std::exception const& e)
    {
        std::cerr << e.what();
    }

    if (hostLearnsValuesOnlyFromNotifications())
        announceAllValues();
    else
        announceChangedValues (before);
    lastStateLoadTime.store (getMillisecondCounter());
}

bool ProcessorWrapper::readUtf8Name (std::string const& bytes, juce::String& name)
{
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return false;

    name = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    return true;
}

bool ProcessorWrapper::checkProcessorState (velmo::files::InputStream& stream) const
{
    auto* customData = dynamic_cast<velmo::audio::BaseCustomData*> (processor.get());
    velmo::audio::ProcessorState probe;
    auto const start = stream.getPosition();
    if (! probe.read (stream, customData != nullptr))
        return false;

    // A block the processor knows but could not use refuses the state, before the name is applied.
    if (probe.hasCustomData && ! customData->checkCustomDataElements (probe.customData))
    {
        stream.setPosition (start);
        return false;
    }
    return true;
}

bool ProcessorWrapper::parseSettings (std::shared_ptr<velmo::files::InputStream> stream, unsigned int)
{
    // Everything is read and checked before anything is applied, so a cut or corrupt chunk
    // leaves the settings as they were.
    auto const start = stream->getPosition();
    if (! checkProcessorState (*stream))
        return false;

    bool hasName = false;
    juce::String name;

    std::uint64_t tag = 0;
    auto const tagPosition = stream->getPosition();
    if (stream->readUInt64 (tag))
    {
        if (tag == currentSettingsTag)
        {
            std::string bytes;
            if (! stream->readStringExactly (bytes) || ! readUtf8Name (bytes, name))
                return false;
            hasName = true;
        }
        else if (tag == legacySettingsTag)
        {
            name = readLatin1Name (*stream);
            hasName = true;
        }
        else
        {
            stream->setPosition (tagPosition);
        }
    }

    stream->setPosition (start);
    if (! processor->loadState (stream))
        return false;

    if (hasName)
        applyPresetName (name);

    return true;
}

void ProcessorWrapper::applyPresetName (juce::String const& name)
{
    if (auto* manager = getSettingsManager())
        manager->setCurrentPresetName (manager->getNameInCurrentLanguage (name), true);
}

} // namespace velmo
