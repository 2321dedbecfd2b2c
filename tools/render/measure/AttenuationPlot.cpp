/*
 * Renders a chart of level change against frequency and saves it as a PNG. draw samples the
 * predicted and the measured curve at the same frequencies, derives the level range and grid step
 * from their deepest point, and stores both in an Axes value that the drawing helpers use to place
 * things. The helpers paint in order onto one Graphics, so later calls cover earlier ones.
 * writePng is separate and takes any finished image.
 */
#include "AttenuationPlot.h"

#include "measure/AirResponse.h"

#include <BinaryData.h>

#include <cmath>

namespace AttenuationPlot
{
namespace
{
    // Laid out at 1000 x 580 and drawn at twice that, so the picture stays sharp on dense screens.
    constexpr int layoutWidth = 1000;
    constexpr int layoutHeight = 580;
    constexpr float pixelScale = 2.0f;

    namespace Colours
    {
        const juce::Colour background { 0xfff5f6f8 };
        const juce::Colour plotFill { 0xffffffff };
        const juce::Colour frame { 0xffc9ced6 };
        const juce::Colour minorGrid { 0xfff0f2f5 };
        const juce::Colour majorGrid { 0xffdfe3e9 };
        const juce::Colour axisText { 0xff5a6472 };
        const juce::Colour title { 0xff1b2330 };
        // The alpha of 0x7a, 122 of 255, lets the grid show through the wide target stroke.
        const juce::Colour target { 0x7a4d9de0 };
        const juce::Colour measured { 0xffd2461b };
    } // namespace Colours

    /** Maps frequency (log) and level (linear) into the plot area. */
    struct Axes
    {
        // The plot area in layout units, before pixelScale is applied.
        juce::Rectangle<float> area;
        // minFrequency must be above 0 and below maxFrequency, and minDecibels below maxDecibels,
        // or the mappings divide by zero or take a bad logarithm.
        double minFrequency, maxFrequency, minDecibels, maxDecibels;

        float x (double frequency) const
        {
            // Equal ratios take equal widths: from 20 to 20000 Hz, 200 Hz lies a third of the way
            // across. Nothing is clamped, so values out of range land outside the area.
            const auto proportion = std::log (frequency / minFrequency) / std::log (maxFrequency / minFrequency);
            return area.getX() + area.getWidth() * (float) proportion;
        }

        float y (double decibels) const
        {
            // Measured from the top, since y grows downwards: maxDecibels maps to the upper edge
            // and minDecibels to the lower.
            const auto proportion = (maxDecibels - decibels) / (maxDecibels - minDecibels);
            return area.getY() + area.getHeight() * (float) proportion;
        }
    };

    /** A grid step that divides the level range into at most eight parts. */
    double chooseDecibelStep (double range)
    {
        // The steps ascend, so the first that fits is the finest allowed. A range of 12 dB fails
        // at 1 (12 parts) and takes 2 (6 parts).
        for (auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0 })
            if (range / step <= 8.0)
                return step;

        return 100.0;
    }

    juce::String frequencyLabel (double frequency)
    {
        return frequency >= 1000.0 ? juce::String (frequency / 1000.0) + "k" : juce::String ((int) frequency);
    }

    juce::String decibelLabel (double decibels, double step)
    {
        const auto text = juce::String (decibels, step < 1.0 ? 1 : 0);
        // A tiny negative value rounds to a zero with a minus sign, which is dropped here.
        return text == "-0" || text == "-0.0" ? juce::String ("0") : text;
    }

    std::vector<double> logSpacedFrequencies (double minimum, double maximum, int count)
    {
        // The count must be at least 2, since the exponent divides by count - 1. With 480 points
        // from 20 to 20000 Hz, each frequency is about 1.45 percent above the one before.
        std::vector<double> frequencies ((size_t) count);

        for (int i = 0; i < count; ++i)
            frequencies[(size_t) i] = minimum * std::pow (maximum / minimum, (double) i / (double) (count - 1));

        return frequencies;
    }

    juce::Path makeCurve (const Axes& axes, const std::vector<double>& frequencies, const std::vector<double>& decibels)
    {
        // Both vectors must have the same length, as one index serves both; empty ones give an
        // empty path.
        juce::Path path;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const juce::Point<float> point { axes.x (frequencies[i]), axes.y (decibels[i]) };

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    }

    void drawGrid (juce::Graphics& g, const Axes& axes, double decibelStep, const juce::Font& labelFont)
    {
        const auto& area = axes.area;
        g.setFont (labelFont);

        // Vertical lines at 1..9 of every decade; labels at 1, 2 and 5.
        for (auto decade = 10.0; decade <= axes.maxFrequency; decade *= 10.0)
        {
            for (int multiple = 1; multiple <= 9; ++multiple)
            {
                const auto frequency = decade * multiple;

                // The decades start at 10 Hz, below the axis, and the last one may run past its
                // end. From 20 to 20000 Hz this skips 10 Hz and 30 kHz upwards.
                if (frequency < axes.minFrequency || frequency > axes.maxFrequency)
                    continue;

                const auto x = axes.x (frequency);
                const auto labelled = multiple == 1 || multiple == 2 || multiple == 5;
                g.setColour (multiple == 1 ? Colours::majorGrid : Colours::minorGrid);
                g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());

                if (labelled)
                {
                    g.setColour (Colours::axisText);
                    g.drawText (frequencyLabel (frequency),
                                juce::Rectangle<float> (x - 30.0f, area.getBottom() + 6.0f, 60.0f, 18.0f),
                                juce::Justification::centredTop);
                }
            }
        }

        // Repeated subtraction gathers rounding error, and the tolerance keeps the lowest line
        // from being lost to it. The headroom above 0 dB gets no line.
        for (auto decibels = 0.0; decibels >= axes.minDecibels - 1.0e-9; decibels -= decibelStep)
        {
            const auto y = axes.y (decibels);
            // The exact comparison holds because the loop starts at exactly 0.0 and goes down from
            // there.
            g.setColour (juce::exactlyEqual (decibels, 0.0) ? Colours::frame : Colours::majorGrid);
            g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
            g.setColour (Colours::axisText);
            // The text is right-aligned and ends 8 units left of the plot area.
            g.drawText (decibelLabel (decibels, decibelStep),
                        juce::Rectangle<float> (area.getX() - 58.0f, y - 9.0f, 50.0f, 18.0f),
                        juce::Justification::centredRight);
        }

        // The frame comes last, so that it covers the ends of the grid lines.
        g.setColour (Colours::frame);
        g.drawRect (area, 1.0f);
    }

    void drawLegend (juce::Graphics& g, const Axes& axes, const juce::String& measuredLabel, const juce::Font& font)
    {
        // The box sits 18 units in from the left and bottom edges. Air absorbs less at low
        // frequencies, so the curves run high above this corner.
        const auto box = juce::Rectangle<float> (axes.area.getX() + 18.0f, axes.area.getBottom() - 80.0f, 300.0f, 62.0f);
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (Colours::majorGrid);
        g.drawRoundedRectangle (box, 6.0f, 1.0f);

        // rowY is the middle of a row, for the sample line and the text alike.
        const auto drawEntry = [&] (float rowY, juce::Colour colour, float thickness, const juce::String& text)
        {
            g.setColour (colour);
            g.drawLine (box.getX() + 14.0f, rowY, box.getX() + 50.0f, rowY, thickness);
            g.setColour (Colours::title);
            g.setFont (font);
            g.drawText (text, juce::Rectangle<float> (box.getX() + 62.0f, rowY - 10.0f, box.getWidth() - 70.0f, 20.0f), juce::Justification::centredLeft);
        };

        // The colours and widths repeat those of the strokes in draw; change them together or the
        // legend no longer matches the curves.
        drawEntry (box.getY() + 20.0f, Colours::target, 8.0f, "ISO 9613-1 target");
        drawEntry (box.getY() + 42.0f, Colours::measured, 2.2f, measuredLabel);
    }

    juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
    {
        return juce::Font (juce::FontOptions (typeface).withHeight (height));
    }

    /** The distance above, the other values and the sample rate below it. */
    void drawTitles (juce::Graphics& g, const Axes& axes, const RenderOptions::AirState& air, double sampleRate, const juce::Typeface::Ptr& typeface)
    {
        using RenderOptions::formatValue;

        g.setColour (Colours::title);
        // The two title rows fill 20 to 74 from the top, above the plot area, which starts at 92.
        g.setFont (fontOf (typeface, 26.0f));
        g.drawText ("Air absorption over " + formatValue (RenderOptions::distance, air.get (RenderOptions::distance)),
                    juce::Rectangle<float> (axes.area.getX(), 20.0f, axes.area.getWidth(), 32.0f),
                    juce::Justification::centredLeft);

        g.setColour (Colours::axisText);
        g.setFont (fontOf (typeface, 16.0f));
        g.drawText (formatValue (RenderOptions::temperature, air.get (RenderOptions::temperature)) + ", "
                        + formatValue (RenderOptions::humidity, air.get (RenderOptions::humidity)) + " relative humidity, "
                        + formatValue (RenderOptions::pressure, air.get (RenderOptions::pressure)) + "  |  sampled at "
                        + juce::String (sampleRate / 1000.0) + " kHz",
                    juce::Rectangle<float> (axes.area.getX(), 52.0f, axes.area.getWidth(), 22.0f),
                    juce::Justification::centredLeft);
    }

    void drawAxisNames (juce::Graphics& g, const Axes& axes, const juce::Typeface::Ptr& typeface)
    {
        g.setColour (Colours::axisText);
        g.setFont (fontOf (typeface, 16.0f));
        g.drawText ("Frequency (Hz)",
                    juce::Rectangle<float> (axes.area.getX(), axes.area.getBottom() + 32.0f, axes.area.getWidth(), 22.0f),
                    juce::Justification::centred);

        const auto centre = juce::Point<float> (24.0f, axes.area.getCentreY());
        // Saves the state before the rotation is added and restores it when the function returns;
        // otherwise whatever is drawn later would be turned as well.
        juce::Graphics::ScopedSaveState rotated (g);
        // A quarter turn anticlockwise about the text's own centre, so the 240 unit wide box
        // stands upright and reads from bottom to top.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText ("Level change (dB)", juce::Rectangle<float> (centre.x - 120.0f, centre.y - 11.0f, 240.0f, 22.0f), juce::Justification::centred);
    }

    /** The three frequencies of the renderer's summary, with their measured values. */
    void drawSummaryPoints (juce::Graphics& g, const Axes& axes, const std::vector<float>& measuredResponse, double sampleRate, const juce::Typeface::Ptr& typeface)
    {
        g.setFont (fontOf (typeface, 14.0f));

        for (auto frequency : { 1000.0, 4000.0, 10000.0 })
        {
            // Computed at the exact frequency rather than taken from the nearest point of the
            // curve.
            const auto decibels = AirResponse::responseDecibels (measuredResponse, frequency, sampleRate);

            // Points off the axes are left out together with their labels: at a sample rate of
            // 8000 Hz the axis ends at 4000, so the 10 kHz point is dropped.
            if (frequency > axes.maxFrequency || decibels < axes.minDecibels)
                continue;

            const juce::Point<float> point { axes.x (frequency), axes.y (decibels) };
            g.setColour (Colours::plotFill);
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (point));
            g.setColour (Colours::measured);
            g.drawEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (point), 2.0f);

            // The label ends 8 units left of the point and starts just below it; the curve falls
            // to the right, so it passes above the text.
            g.setColour (Colours::title);
            g.drawText (juce::String (frequency / 1000.0) + " kHz:  " + juce::String (decibels, 2) + " dB",
                        juce::Rectangle<float> (point.x - 150.0f, point.y + 4.0f, 142.0f, 18.0f),
                        juce::Justification::centredRight);
        }
    }
} // namespace

juce::Image draw (const RenderOptions::AirState& air,
                  double sampleRate,
                  const std::vector<float>& measuredResponse,
                  const juce::String& pluginName)
{
    // The font is embedded in the program, so the picture does not depend on the fonts installed.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::SkModernistRegular_otf,
                                                                   (size_t) BinaryData::SkModernistRegular_otfSize);

    // A sampled response says nothing above half the sample rate: 44100 Hz gives the full 20000,
    // 32000 Hz stops at 16000.
    const auto maxFrequency = std::min (20000.0, 0.5 * sampleRate);
    const auto frequencies = logSpacedFrequencies (20.0, maxFrequency, 480);
    // Filled in step with frequencies, as makeCurve needs.
    std::vector<double> target, measured;

    for (auto frequency : frequencies)
    {
        target.push_back (AirResponse::isoDecibels (air, frequency));
        measured.push_back (AirResponse::responseDecibels (measuredResponse, frequency, sampleRate));
    }

    // Down to the deepest loss in view, but not far below the design's 100 dB floor.
    const auto deepest = std::max (-110.0, std::min (*std::min_element (target.begin(), target.end()), *std::min_element (measured.begin(), measured.end())));
    // At least 1 dB, so that a nearly flat curve is not magnified until rounding errors fill the
    // plot, and the range is never zero.
    const auto range = std::max (1.0, -deepest);
    const auto step = chooseDecibelStep (range);
    // Rounds the range up to whole steps: 37.2 dB takes a step of 5 and gives -40. The small
    // subtraction keeps a range that is already a whole number of steps from gaining another
    // through rounding.
    const auto bottom = -step * std::ceil (range / step - 1.0e-9);

    // The top lies 4 percent of the depth above 0 dB, 1.6 dB for a bottom of -40. That is about 16
    // units, enough for the 8 unit wide stroke to run along 0 dB without being clipped.
    Axes axes { { 86.0f, 92.0f, 880.0f, 420.0f }, 20.0, maxFrequency, bottom, 0.04 * -bottom };

    // The image is 2000 x 1160 pixels. The last argument leaves them uncleared, so the fillAll
    // below must cover the whole picture.
    juce::Image image (juce::Image::RGB, (int) (layoutWidth * pixelScale), (int) (layoutHeight * pixelScale), false);
    juce::Graphics g (image);
    // From here on, coordinates are in layout units.
    g.addTransform (juce::AffineTransform::scale (pixelScale));

    g.fillAll (Colours::background);
    g.setColour (Colours::plotFill);
    g.fillRect (axes.area);

    drawTitles (g, axes, air, sampleRate, typeface);
    drawGrid (g, axes, step, fontOf (typeface, 14.0f));
    drawAxisNames (g, axes, typeface);

    {
        // The clip lasts to the end of this block. It cuts off curves that go below the bottom of
        // the axis, and must be gone before the legend is drawn.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (axes.area.toNearestInt());

        g.setColour (Colours::target);
        g.strokePath (makeCurve (axes, frequencies, target), juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The thin measured line goes over the wide target, so where the two agree it runs down
        // the middle of the band.
        g.setColour (Colours::measured);
        g.strokePath (makeCurve (axes, frequencies, measured), juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        drawSummaryPoints (g, axes, measuredResponse, sampleRate, typeface);
    }

    drawLegend (g, axes, "Measured through " + pluginName, fontOf (typeface, 15.0f));
    return image;
}

bool writePng (const juce::Image& image, const juce::File& target, juce::String& error)
{
    // The hidden file lies beside the target, and its destructor removes it on the failing returns
    // below.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope closes the stream before the file is moved into place.
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
        {
            error = "cannot write the plot " + target.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
            return false;
        }

        juce::PNGImageFormat png;

        // The flush runs if the encoder succeeded, and brings out write errors that buffering
        // would hide, such as a full disk.
        if (! png.writeImageToStream (image, stream) || (stream.flush(), stream.getStatus().failed()))
        {
            error = "writing the plot " + target.getFullPathName() + " failed";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the plot into place at " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace AttenuationPlot
