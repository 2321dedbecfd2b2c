/*
 * Checks that the factory presets, read back from their files, bring the values of the source
 * table into a plug-in instance. The table supplies the expected file names and values. Each file
 * goes through a small parser for the preset format, its 'Comp' chunk is restored into a new
 * instance, and the controller is then asked for the parameters. A file that cannot be opened
 * yields an empty result in the readers, and the test's own assertions turn that into a failure.
 */
#include "HostSession.h"
#include "PluginFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

// The factory presets that the build wrote, and the table they were made from. A
// test of an installed package names the installed folder in MISTWRIGHT_PRESET_DIR.
#ifndef MISTWRIGHT_PRESET_TABLE
    #error "the build names the preset table"
#endif

namespace
{
namespace fs = std::filesystem;

struct TablePreset
{
    std::string name;
    // In the order of PluginFacts::parameters, since the test pairs the two by index.
    std::array<double, 4> values {};
};

/** The table, read independently of the tool that reads it to write the presets. */
std::vector<TablePreset> readTable (const fs::path& file)
{
    std::vector<TablePreset> presets;
    std::ifstream stream (file);
    std::string line;
    bool headerSeen = false;

    while (std::getline (stream, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        // exchange() returns the old flag, so the first line that is neither empty nor a remark is
        // dropped as the header and later ones pass.
        if (! std::exchange (headerSeen, true))
            continue;

        std::stringstream fields (line);
        TablePreset preset;
        std::getline (fields, preset.name, ',');

        // A line "A,20,50,300,1" gives the name A and the values 20, 50, 300 and 1. A missing or
        // non-numeric field makes std::stod throw, which fails the test.
        for (auto& value : preset.values)
        {
            std::string field;
            std::getline (fields, field, ',');
            value = std::stod (field);
        }

        presets.push_back (preset);
    }

    return presets;
}

/** One chunk of a .vstpreset file: 'Comp' (component state), 'Cont' (controller). */
struct PresetFile
{
    std::string classId;
    // Keyed by the four-character chunk ID; if an ID occurs twice, the later chunk replaces the
    // earlier one.
    std::map<std::string, Bytes> chunks;
};

// Yields nothing when the integer would run past the end. The bytes are gathered unsigned and
// converted last, so FF FF FF FF read as a 32-bit signed integer gives -1.
template <typename Integer>
std::optional<Integer> readLittleEndian (const Bytes& bytes, std::size_t offset)
{
    if (offset + sizeof (Integer) > bytes.size())
        return std::nullopt;

    std::uint64_t value = 0;

    for (std::size_t i = 0; i < sizeof (Integer); ++i)
        value |= std::uint64_t (bytes[offset + i]) << (8 * i);

    return static_cast<Integer> (value);
}

/** The VST3 preset format: 'VST3', version 1, the class ID as 32 hexadecimal
    characters and the offset of the chunk list; the list is 'List', a count and,
    per chunk, its ID, offset and size.
*/
std::optional<PresetFile> parsePreset (const Bytes& bytes, std::string& problem)
{
    constexpr std::size_t headerSize = 4 + 4 + 32 + 8;

    // The comma expression stores the message and returns the empty optional in one statement.
    // Once this check has passed, the fixed header fields, up to byte 48, can be read without
    // testing each optional.
    if (bytes.size() < headerSize || std::memcmp (bytes.data(), "VST3", 4) != 0)
        return (problem = "no VST3 preset header", std::nullopt);

    if (readLittleEndian<std::int32_t> (bytes, 4) != 1)
        return (problem = "format version is not 1", std::nullopt);

    PresetFile preset;
    preset.classId.assign (bytes.begin() + 8, bytes.begin() + 40);
    const auto listOffset = *readLittleEndian<std::int64_t> (bytes, 40);

    // The casts keep the comparison signed, so a negative offset is rejected. The eight bytes are
    // the 'List' mark and the 32-bit count behind it.
    if (listOffset < (std::int64_t) headerSize || listOffset + 8 > (std::int64_t) bytes.size()
        || std::memcmp (bytes.data() + listOffset, "List", 4) != 0)
        return (problem = "no chunk list where the header says", std::nullopt);

    const auto count = *readLittleEndian<std::int32_t> (bytes, (std::size_t) listOffset + 4);

    for (std::int32_t i = 0; i < count; ++i)
    {
        // An entry takes 20 bytes: 4 for the ID, 8 for the offset, 8 for the size. With the list
        // at 148, entries start at 156 and 176.
        const auto entry = (std::size_t) listOffset + 8 + (std::size_t) i * 20;
        const auto offset = readLittleEndian<std::int64_t> (bytes, entry + 4);
        const auto size = readLittleEndian<std::int64_t> (bytes, entry + 12);

        // Chunk data must end where the list begins or earlier: 100 bytes at offset 48 end at 148
        // and just fit before a list at 148. The size is the entry's last field, so having read it
        // also proves that the ID below lies within the file.
        if (! offset || ! size || *offset < 0 || *size < 0 || *offset + *size > listOffset)
            return (problem = "chunk " + std::to_string (i) + " lies outside the data", std::nullopt);

        preset.chunks[std::string (bytes.begin() + (std::ptrdiff_t) entry, bytes.begin() + (std::ptrdiff_t) entry + 4)]
            = Bytes (bytes.begin() + *offset, bytes.begin() + *offset + *size);
    }

    return preset;
}

// Binary mode keeps Windows from translating line ends. A missing file gives no bytes, which
// parsePreset reports as a missing header.
Bytes readFile (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (stream), {});
}

fs::path sourcePath (std::string path)
{
#if defined(_WIN32)
    // Wine shows the build machine's root folder as drive Z:.
    if (! path.empty() && path.front() == '/')
        path = "Z:" + path;
#endif
    return fs::u8path (path);
}

std::optional<fs::path> presetFolder()
{
    // The run-time variable wins over the folder compiled in, and its path is taken as it stands,
    // without the drive prefix that sourcePath adds.
    if (const auto* installed = std::getenv ("MISTWRIGHT_PRESET_DIR"))
        return fs::u8path (installed);

#if defined(MISTWRIGHT_PRESET_DIR)
    return sourcePath (MISTWRIGHT_PRESET_DIR);
#else
    return std::nullopt;
#endif
}

std::string expectedClassId()
{
    std::string text;

    for (auto word : PluginFacts::componentClassId)
    {
        // Eight digits and the terminating zero. The padding matters: a word of 0x1 must appear as
        // 00000001 to keep the text at 32 characters.
        char hex[9];
        std::snprintf (hex, sizeof (hex), "%08X", word);
        text += hex;
    }

    return text;
}
} // namespace

//==============================================================================
TEST (FactoryPresets, EachPresetOfTheTableRestoresItsValuesInAFreshInstance)
{
    const auto folder = presetFolder();

    if (! folder)
        GTEST_SKIP() << "this build writes no presets; set MISTWRIGHT_PRESET_DIR to check installed ones";

    const auto table = readTable (sourcePath (MISTWRIGHT_PRESET_TABLE));
    // Guards against a table that was not found, which would be empty and let the loops below pass
    // without checking anything.
    ASSERT_GE (table.size(), 6u);

    std::vector<std::string> expectedFiles, files;

    for (const auto& preset : table)
        expectedFiles.push_back (preset.name + ".vstpreset");

    for (const auto& entry : fs::directory_iterator (*folder))
        files.push_back (entry.path().filename().u8string());

    // Directory order is unspecified, so both lists are sorted. Comparing them whole also catches
    // surplus files in the folder.
    std::sort (expectedFiles.begin(), expectedFiles.end());
    std::sort (files.begin(), files.end());
    EXPECT_EQ (files, expectedFiles) << "in " << folder->u8string();

    HostSession session;

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        std::string problem;
        const auto preset = parsePreset (readFile (*folder / fs::u8path (row.name + ".vstpreset")), problem);
        ASSERT_TRUE (preset.has_value()) << problem;
        EXPECT_EQ (preset->classId, expectedClassId());
        ASSERT_EQ (preset->chunks.count ("Comp"), 1u);
        EXPECT_EQ (preset->chunks.count ("Cont"), 1u);

        // A new instance per row, so that no value can be left over from the preset before.
        auto instance = session.createInstance();
        ASSERT_EQ (instance->getProblem(), "");
        ASSERT_EQ (instance->restoreState (preset->chunks.at ("Comp")), Steinberg::kResultOk);

        for (std::size_t i = 0; i < PluginFacts::parameters.size(); ++i)
        {
            const auto& parameter = PluginFacts::parameters[i];
            // The controller got its values from the component's state inside restoreState. The
            // table holds plain values, so a distance of 300 is expected as 0.3.
            EXPECT_NEAR (instance->getController().getParamNormalized (parameter.getId()),
                         parameter.toNormalised (row.values[i]), 1.0e-6)
                << PluginFacts::toAscii (parameter.idString);
        }

        EXPECT_EQ (instance->getController().getParamNormalized (PluginFacts::bypassParameterId), 0.0);
    }
}
