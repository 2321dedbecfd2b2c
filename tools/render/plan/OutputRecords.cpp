#include "OutputRecords.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace OutputRecords
{
namespace
{
    /** What a record remembers of a file. */
    struct FileState
    {
        juce::int64 device = 0, inode = 0, size = 0, modified = 0; // modified: nanoseconds since 1970

        static std::optional<FileState> of (const juce::File& file)
        {
            struct stat info;

            if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                return {};

            return FileState { (juce::int64) info.st_dev, (juce::int64) info.st_ino, (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec };
        }
    };

    // JSON numbers are doubles in some readers: the large ones go as text.
    juce::var describeOutput (const FileState& state)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("device", juce::String (state.device));
        object->setProperty ("inode", juce::String (state.inode));
        object->setProperty ("size", juce::String (state.size));
        object->setProperty ("modified", juce::String (state.modified));
        return juce::var (object);
    }

    juce::var describeInput (const juce::File& input, const FileState& state)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("path", input.getFullPathName());
        object->setProperty ("size", juce::String (state.size));
        object->setProperty ("modified", juce::String (state.modified));
        return juce::var (object);
    }

    bool sameOutput (const juce::var& recorded, const FileState& state)
    {
        return recorded["device"].toString() == juce::String (state.device) && recorded["inode"].toString() == juce::String (state.inode)
               && recorded["size"].toString() == juce::String (state.size) && recorded["modified"].toString() == juce::String (state.modified);
    }

    bool sameInput (const juce::var& recorded, const juce::File& input, const FileState& state)
    {
        return recorded["path"].toString() == input.getFullPathName() && recorded["size"].toString() == juce::String (state.size)
               && recorded["modified"].toString() == juce::String (state.modified);
    }

    juce::File recordFileFor (const juce::File& outputDir, const juce::File& output)
    {
        return getFolder (outputDir).getChildFile (output.getRelativePathFrom (outputDir) + ".json");
    }

    /** The record, if it can be read whole; a damaged or cut-off one is as none. */
    juce::var readRecord (const juce::File& outputDir, const RenderJob& job)
    {
        const auto file = recordFileFor (outputDir, job.output);

        // Records are small; anything large is not one of ours.
        if (! file.existsAsFile() || file.getSize() > 1 << 20)
            return {};

        juce::var record;
        return juce::JSON::parse (file.loadFileAsString(), record).wasOk() && record.isObject() ? record : juce::var();
    }

    juce::String hexOfFnv1a (const void* data, size_t size, juce::uint64 hash = 0xcbf29ce484222325ULL)
    {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const juce::uint8*> (data)[i]) * 0x100000001b3ULL;

        return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
    }
} // namespace

juce::File getFolder (const juce::File& outputDir)
{
    return outputDir.getChildFile (".mistwright-records");
}

juce::String describeSettings (const RenderJob& job, const juce::String& pluginDescription, const juce::String& automationFingerprint)
{
    juce::StringArray values;

    // Exactly as given: a value that rounds to the same step still names another file.
    for (const auto& span : job.values)
        values.add (juce::String (span.from, 9) + ".." + juce::String (span.to, 9));

    const auto loop = job.loop == RenderOptions::LoopMode::on ? "on" : job.loop == RenderOptions::LoopMode::off ? "off"
                                                                                                                : "auto";
    return "program=" + juce::String (RenderOptions::versionText) + "; plugin=" + pluginDescription + "; values=" + values.joinIntoString (",")
           + "; automation=" + (job.automation != nullptr ? automationFingerprint : juce::String ("none")) + "; tail=" + (job.tail ? "yes" : "no")
           + "; loop=" + loop + "; metadata=" + (job.keepMetadata ? "kept" : "stripped") + "; dither=" + (job.dither ? "yes" : "no")
           + "; format=" + job.output.getFileExtension().toLowerCase()
           + "; encoding=" + (job.encoding.has_value() ? SampleEncodings::getName (*job.encoding) : juce::String ("the input's"));
}

juce::String fingerprintFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? juce::String ((juce::int64) bytes.getSize()) + ":" + hexOfFnv1a (bytes.getData(), bytes.getSize()) : juce::String();
}

bool isUpToDate (const juce::File& outputDir, const RenderJob& job, const juce::String& settings)
{
    const auto output = FileState::of (job.output);
    const auto input = FileState::of (job.input);

    if (! output.has_value() || ! input.has_value())
        return false;

    const auto record = readRecord (outputDir, job);
    return record.isObject() && record["settings"].toString() == settings && sameOutput (record["output"], *output)
           && sameInput (record["input"], job.input, *input) && record["reportEntry"].isString();
}

juce::Result write (const juce::File& outputDir, const RenderJob& job, const juce::String& settings, const juce::String& reportEntry)
{
    const auto output = FileState::of (job.output);
    const auto input = FileState::of (job.input);
    const auto file = recordFileFor (outputDir, job.output);
    const auto fail = [&file] (const juce::String& why)
    { return juce::Result::fail ("cannot write the record " + file.getFullPathName() + ", which --update needs: " + why); };

    if (! output.has_value() || ! input.has_value())
        return fail ("the output or its input is gone");

    if (auto created = file.getParentDirectory().createDirectory(); created.failed())
        return fail (created.getErrorMessage());

    auto* record = new juce::DynamicObject();
    record->setProperty ("output", describeOutput (*output));
    record->setProperty ("input", describeInput (job.input, *input));
    record->setProperty ("settings", settings);
    record->setProperty ("reportEntry", reportEntry);

    // Whole or not at all: a run stopped half way leaves the old record, which no
    // longer matches the new output, or none.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    const auto text = juce::JSON::toString (juce::var (record), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6));

    if (! temporary.getFile().replaceWithText (text + "\n", false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
        return fail ("the disk refused it");

    return juce::Result::ok();
}

juce::String readReportEntry (const juce::File& outputDir, const RenderJob& job)
{
    return readRecord (outputDir, job)["reportEntry"].toString();
}

void removeLeftovers (const juce::File& outputDir, const PlannedJobs& jobs, const std::vector<juce::File>& sideFiles)
{
    // The folders first, then the temporary files in them, which are few: only those
    // are looked up among the targets, so that memory does not grow with every name.
    std::set<juce::File> folders;

    for (const auto& file : sideFiles)
        if (file != juce::File())
            folders.insert (file.getParentDirectory());

    for (size_t place = 0; place < jobs.size(); ++place)
    {
        // The outputs of one input, and their records, share a folder each.
        if (place > 0 && jobs.getInputIndex (place) == jobs.getInputIndex (place - 1))
            continue;

        const auto output = jobs.getOutput (place);
        folders.insert (output.getParentDirectory());
        folders.insert (recordFileFor (outputDir, output).getParentDirectory());
    }

    // Per folder, each temporary file found by the name of the file it stands in for.
    std::map<juce::File, std::multimap<juce::String, juce::File>> found;

    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*_temp*", juce::File::findFiles))
        {
            // ".NAME_tempHEX.EXT", as juce::TemporaryFile names a hidden file beside NAME.EXT.
            const auto name = entry.getFile().getFileName();
            const auto ext = entry.getFile().getFileExtension();
            const auto stem = name.substring (1, name.lastIndexOf ("_temp"));
            const auto hex = name.substring (name.lastIndexOf ("_temp") + 5, name.length() - ext.length());

            if (hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef"))
                found[folder].emplace (stem + ext, entry.getFile());
        }
    }

    const auto removeFor = [&found] (const juce::File& target)
    {
        if (const auto inFolder = found.find (target.getParentDirectory()); inFolder != found.end())
        {
            const auto range = inFolder->second.equal_range (target.getFileName());

            for (auto it = range.first; it != range.second; ++it)
                it->second.deleteFile();

            inFolder->second.erase (range.first, range.second);
        }
    };

    if (found.empty())
        return;

    for (const auto& file : sideFiles)
        if (file != juce::File())
            removeFor (file);

    for (size_t place = 0; place < jobs.size(); ++place)
    {
        const auto output = jobs.getOutput (place);
        removeFor (output);
        removeFor (recordFileFor (outputDir, output));
    }
}
} // namespace OutputRecords
