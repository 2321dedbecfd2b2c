#include "EmbeddedFontName.h"

#include <juce_graphics/juce_graphics.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
struct Resource
{
    const char* name;
    const char* fileName;
    const char* data;
    int size;
};

// In the order in which they are compiled in.
const Resource resources[] = {
    { "atomknob_grid_16x8_png",        "atomknob_grid_16x8.png",        BinaryData::atomknob_grid_16x8_png,        BinaryData::atomknob_grid_16x8_pngSize },
    { "allspinAtomknob_grid_16x8_png", "allspinAtomknob_grid_16x8.png", BinaryData::allspinAtomknob_grid_16x8_png, BinaryData::allspinAtomknob_grid_16x8_pngSize },
    { "background_png",                "background.png",                BinaryData::background_png,                BinaryData::background_pngSize },
    { "backgroundWithTitle_png",       "backgroundWithTitle.png",       BinaryData::backgroundWithTitle_png,       BinaryData::backgroundWithTitle_pngSize },
    { "SkModernistRegular_otf",        "Sk-Modernist-Regular.otf",      BinaryData::SkModernistRegular_otf,        BinaryData::SkModernistRegular_otfSize },
};

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

/** The chunks of a PNG file: tag -> payload (the last one of each tag). */
struct PngChunks
{
    std::map<juce::String, juce::MemoryBlock> chunks;
    juce::StringArray order;

    explicit PngChunks (const char* data, int size)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

        if (size < 8 || std::memcmp (bytes, signature, 8) != 0)
            return;

        for (int pos = 8; pos + 12 <= size;)
        {
            const auto length = (int) juce::ByteOrder::bigEndianInt (bytes + pos);
            const juce::String tag (reinterpret_cast<const char*> (bytes + pos + 4), 4);

            if (length < 0 || pos + 12 + length > size)
                return;

            chunks[tag] = juce::MemoryBlock (bytes + pos + 8, (size_t) length);
            order.add (tag);
            pos += 12 + length;
        }
    }

    bool has (const juce::String& tag) const { return chunks.count (tag) != 0; }
    const juce::uint8* payload (const juce::String& tag) const { return static_cast<const juce::uint8*> (chunks.at (tag).getData()); }
};

float luminance (juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}
} // namespace

TEST (Resources, NameListsHaveFiveEntriesInTableOrder)
{
    ASSERT_EQ (BinaryData::namedResourceListSize, 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], resources[i].fileName);

        // The entry at each index belongs to the same resource.
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]), resources[i].fileName);

        int size = 0;
        EXPECT_EQ (BinaryData::getNamedResource (BinaryData::namedResourceList[i], size), resources[i].data);
        EXPECT_EQ (size, resources[i].size);
    }
}

TEST (Resources, ResourceNamesFollowTheFileNames)
{
    // Hyphens removed, the dot before the extension turned into an underscore.
    for (const auto& r : resources)
    {
        const auto expected = juce::String (r.fileName).removeCharacters ("-").replace (".", "_");
        EXPECT_EQ (expected, juce::String (r.name));
        EXPECT_GT (r.size, 0);
    }
}

TEST (Resources, KnobStripsDecodeToTheirSizeAndFrameGrid)
{
    for (int i : { 0, 1 })
    {
        SCOPED_TRACE (resources[i].fileName);
        const auto strip = decode (resources[i].data, resources[i].size);

        ASSERT_TRUE (strip.isValid());
        EXPECT_EQ (strip.getWidth(), 1280);
        EXPECT_EQ (strip.getHeight(), 2560);
        EXPECT_TRUE (strip.hasAlphaChannel());

        // 8 columns by 16 rows of 160 x 160 frames.
        EXPECT_EQ (strip.getWidth() % 8, 0);
        EXPECT_EQ (strip.getHeight() % 16, 0);
        EXPECT_EQ (strip.getWidth() / 8, 160);
        EXPECT_EQ (strip.getHeight() / 16, 160);

        // PNG header: 16 bits per channel, RGBA, not interlaced; cHRM and bKGD chunks.
        const PngChunks png (resources[i].data, resources[i].size);
        ASSERT_TRUE (png.has ("IHDR"));
        const auto* ihdr = png.payload ("IHDR");
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (ihdr), 1280u);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (ihdr + 4), 2560u);
        EXPECT_EQ (ihdr[8], 16);
        EXPECT_EQ (ihdr[9], 6);
        EXPECT_EQ (ihdr[12], 0);
        EXPECT_TRUE (png.has ("cHRM"));
        EXPECT_TRUE (png.has ("bKGD"));
    }
}

TEST (Resources, KnobFramesHaveTransparentBackgroundsAndAMovingMagentaSphere)
{
    const auto strip = decode (BinaryData::atomknob_grid_16x8_png, BinaryData::atomknob_grid_16x8_pngSize);
    ASSERT_TRUE (strip.isValid());

    const juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readOnly);
    double previousAngle = 0.0;

    for (int frame = 0; frame < 128; ++frame)
    {
        SCOPED_TRACE (frame);
        const auto left = (frame % 8) * 160, top = (frame / 8) * 160;

        // Transparent background: the frame's border is clear.
        for (int k = 0; k < 160; k += 4)
        {
            EXPECT_EQ (pixels.getPixelColour (left + k, top).getAlpha(), 0);
            EXPECT_EQ (pixels.getPixelColour (left + k, top + 159).getAlpha(), 0);
            EXPECT_EQ (pixels.getPixelColour (left, top + k).getAlpha(), 0);
            EXPECT_EQ (pixels.getPixelColour (left + 159, top + k).getAlpha(), 0);
        }

        // Something opaque in the centre: the cluster.
        EXPECT_EQ (pixels.getPixelColour (left + 80, top + 80).getAlpha(), 255);

        // The magenta sphere: red and blue alike, little green (the nucleons are
        // either red or blue).
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < 160; ++y)
        {
            for (int x = 0; x < 160; ++x)
            {
                const auto c = pixels.getPixelColour (left + x, top + y);
                const int r = c.getRed(), gr = c.getGreen(), b = c.getBlue();
                if (c.getAlpha() > 200 && juce::jmin (r, b) > 2 * gr + 20
                    && std::abs (r - b) * 2 < juce::jmax (r, b))
                {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    n += 1;
                }
            }
        }

        ASSERT_GT (n, 50.0);
        const auto dx = sx / n - 80.0, dy = sy / n - 80.0;
        EXPECT_NEAR (std::hypot (dx, dy), 65.0, 4.0);

        // Clockwise angle from twelve o'clock: -135 degrees (half past seven) at
        // frame 0 to +135 degrees (half past four) at frame 127, in equal steps.
        // (The centroid of the magenta pixels leans a little towards the light.)
        const auto angle = juce::radiansToDegrees (std::atan2 (dx, -dy));
        EXPECT_NEAR (angle, -135.0 + 270.0 * frame / 127.0, 3.0);

        if (frame > 0)
        {
            EXPECT_NEAR (angle - previousAngle, 270.0 / 127.0, 0.3);
        }

        previousAngle = angle;
    }
}

TEST (Resources, BackgroundsDecodeToOpaque1600x900IndexedPictures)
{
    for (int i : { 2, 3 })
    {
        SCOPED_TRACE (resources[i].fileName);
        const auto picture = decode (resources[i].data, resources[i].size);

        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 1600);
        EXPECT_EQ (picture.getHeight(), 900);

        const PngChunks png (resources[i].data, resources[i].size);
        ASSERT_TRUE (png.has ("IHDR"));
        const auto* ihdr = png.payload ("IHDR");
        EXPECT_EQ (ihdr[8], 8);         // bit depth
        EXPECT_EQ (ihdr[9], 3);         // indexed colour
        EXPECT_EQ (ihdr[12], 0);        // not interlaced
        EXPECT_TRUE (png.has ("PLTE"));
        EXPECT_LE (png.chunks.at ("PLTE").getSize(), (size_t) 3 * 256);
        EXPECT_FALSE (png.has ("tRNS"));  // fully opaque

        ASSERT_TRUE (png.has ("sRGB"));
        EXPECT_EQ (png.payload ("sRGB")[0], 1); // relative colorimetric

        ASSERT_TRUE (png.has ("pHYs"));
        const auto* phys = png.payload ("pHYs");
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (phys), 2835u);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (phys + 4), 2835u);
        EXPECT_EQ (phys[8], 1);         // metres

        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 900; y += 37)
            for (int x = 0; x < 1600; x += 41)
                ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255);
    }
}

TEST (Resources, BackgroundLayoutDarkBlotLightRightHalfAndSpot)
{
    const auto picture = decode (BinaryData::background_png, BinaryData::background_pngSize);
    ASSERT_TRUE (picture.isValid());

    const auto at = [&] (float fx, float fy) { return luminance (picture.getPixelAt ((int) (fx * 1600), (int) (fy * 900))); };

    // The blot in the upper left quarter is darker than the light right half...
    EXPECT_LT (at (0.25f, 0.25f), at (0.6f, 0.25f) - 0.25f);
    EXPECT_GT (at (0.6f, 0.25f), 0.6f);
    EXPECT_GT (at (0.9f, 0.1f), 0.6f);
    EXPECT_GT (at (0.9f, 0.9f), 0.6f);

    // ...and the small spot at (0.75, 0.5) is darker than its surroundings.
    EXPECT_LT (at (0.75f, 0.5f), at (0.75f, 0.35f) - 0.1f);
    EXPECT_LT (at (0.75f, 0.5f), at (0.85f, 0.5f) - 0.1f);
}

TEST (Resources, ValueTextBandStaysLightAndCalm)
{
    // The value text of the knobs is black and sits at design y 390 to 410 of 450,
    // design x 5 to 635 of 800: picture y 780 to 820 and x 10 to 1270. The knob
    // pictures above them (y 600 to 780) also want a quiet ground.
    for (auto* data : { BinaryData::background_png, BinaryData::backgroundWithTitle_png })
    {
        const auto size = data == BinaryData::background_png ? BinaryData::background_pngSize : BinaryData::backgroundWithTitle_pngSize;
        const auto picture = decode (data, size);
        ASSERT_TRUE (picture.isValid());

        float lowest = 1.0f, highest = 0.0f;
        for (int y = 600; y < 820; y += 2)
        {
            for (int x = 10; x < 1270; x += 2)
            {
                const auto l = luminance (picture.getPixelAt (x, y));
                lowest = juce::jmin (lowest, l);
                highest = juce::jmax (highest, l);
            }
        }

        EXPECT_GT (lowest, 0.55f);              // black text keeps a contrast of well over 4.5 : 1
        EXPECT_LT (highest - lowest, 0.25f);    // no strong shapes behind the knobs
    }
}

TEST (Resources, TitleAddsPaleLettersToTheSamePicture)
{
    const auto plain = decode (BinaryData::background_png, BinaryData::background_pngSize);
    const auto titled = decode (BinaryData::backgroundWithTitle_png, BinaryData::backgroundWithTitle_pngSize);
    ASSERT_TRUE (plain.isValid() && titled.isValid());

    // Where the two differ, the titled one is lighter (pale letters), and the
    // letters lie in the middle part of the picture, not at its sides.
    int lighter = 0, darker = 0, outside = 0;
    for (int y = 0; y < 900; y += 3)
    {
        for (int x = 0; x < 1600; x += 3)
        {
            const auto d = luminance (titled.getPixelAt (x, y)) - luminance (plain.getPixelAt (x, y));
            if (d > 0.04f)
            {
                ++lighter;
                outside += (x < 400 || x > 1200) ? 1 : 0;
            }
            else if (d < -0.04f)
            {
                ++darker;
            }
        }
    }

    EXPECT_GT (lighter, 2000);
    EXPECT_EQ (darker, 0);
    EXPECT_EQ (outside, 0);

    // Letters reach the top edge left of the centre.
    bool atTop = false;
    for (int x = 400; x < 800; ++x)
        atTop = atTop || luminance (titled.getPixelAt (x, 2)) - luminance (plain.getPixelAt (x, 2)) > 0.04f;
    EXPECT_TRUE (atTop);
}

TEST (Resources, FontIsAnOpenTypeCffFontThatLoadsAsATypeface)
{
    const auto* data = BinaryData::SkModernistRegular_otf;
    const auto size = (size_t) BinaryData::SkModernistRegular_otfSize;

    ASSERT_GT (size, (size_t) 12);
    EXPECT_EQ (juce::String (data, 4), "OTTO");

    const auto family = EmbeddedFontName::embeddedFamily();
    EXPECT_TRUE (family.isNotEmpty());

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), family);
}
