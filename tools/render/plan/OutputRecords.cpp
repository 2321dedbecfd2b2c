#include "OutputRecords.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

    /** One line each of what a record holds before the report entry. A line is
        compared as text, so a record is checked without parsing it.
    */
    constexpr const char* firstLine = "mistwright-render output record 1";

    juce::String quoted (const juce::String& text)
    {
        // One line whatever the text holds: JSON's quoting.
        return juce::JSON::toString (juce::var (text), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
    }

    juce::String describeOutputLine (const FileState& output)
    {
        return "output " + juce::String (output.device) + " " + juce::String (output.inode) + " " + juce::String (output.size) + " " + juce::String (output.modified);
    }

    juce::String describeInputLine (const juce::File& input, const FileState& state)
    {
        return "input " + juce::String (state.size) + " " + juce::String (state.modified) + " " + quoted (input.getFullPathName());
    }

    juce::String describeSettingsLine (const juce::String& settings) { return "settings " + quoted (settings); }

    juce::File recordFileFor (const juce::File& outputDir, const juce::File& output)
    {
        // Outputs lie inside the output folder, so their relative path is what follows it.
        const auto folder = outputDir.getFullPathName() + juce::File::getSeparatorString();
        const auto& path = output.getFullPathName();
        const auto relative = path.startsWith (folder) ? path.substring (folder.length()) : output.getRelativePathFrom (outputDir);
        return juce::File (getFolder (outputDir).getFullPathName() + juce::File::getSeparatorString() + relative + ".record");
    }

    /** The record's text, if it is there and of a sensible size. */
    juce::String readRecord (const juce::File& outputDir, const RenderJob& job)
    {
        // One open and one read: thousands of these are looked at before a job starts.
        const auto descriptor = ::open (recordFileFor (outputDir, job.output).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            return {};

        // Records are small; anything large is not one of ours.
        constexpr size_t largest = 1 << 16;
        std::vector<char> bytes (largest);
        size_t size = 0;

        for (ssize_t got = 0; size < largest && (got = ::read (descriptor, bytes.data() + size, largest - size)) > 0;)
            size += (size_t) got;

        ::close (descriptor);
        return size < largest ? juce::String::fromUTF8 (bytes.data(), (int) size) : juce::String();
    }

    /** The report entry, if the record's first lines are the ones given. */
    std::optional<juce::String> entryAfter (const juce::String& record, const juce::StringArray& lines)
    {
        auto rest = record;

        for (const auto& line : lines)
        {
            if (! rest.startsWith (line + "\n"))
                return std::nullopt;

            rest = rest.substring (line.length() + 1);
        }

        return rest;
    }

    juce::String hexOfFnv1a (const void* data, size_t size, juce::uint64 hash = 0xcbf29ce484222325ULL)
    {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const juce::uint8*> (data)[i]) * 0x100000001b3ULL;

        return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
    }

    /** Creates a folder and those above it. Job threads write records side by side,
        so another may create one of them first, which is no failure.
    */
    juce::Result createFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return juce::Result::ok();

        if (const auto parent = folder.getParentDirectory(); parent != folder)
            if (auto created = createFolder (parent); created.failed())
                return created;

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
            return juce::Result::ok();

        const auto why = juce::String (std::strerror (errno));
        return folder.isDirectory() ? juce::Result::ok() : juce::Result::fail (why);
    }

    /** Writes text (its line breaks "\n") into a new hidden file beside the target,
        named as juce::TemporaryFile names one, so that removeLeftovers finds it, and
        renames it over the target. Job threads write their records side by side, and
        every call on a folder takes its lock: this makes three (create, rename, and
        the unlink of a failure), where juce::TemporaryFile with File::replaceWithText,
        which writes through a temporary file of its own, made a dozen.
    */
    bool replaceThroughTemporary (const juce::File& target, const juce::String& text)
    {
        juce::MemoryOutputStream bytes;

        if (! bytes.writeText (text, false, false, "\n"))
            return false;

        thread_local juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto temporary = target.getSiblingFile ("." + target.getFileNameWithoutExtension() + "_temp"
                                                          + juce::String::toHexString (random.nextInt()) + target.getFileExtension());
            const auto path = temporary.getFullPathName().toStdString();
            const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;

                return false;
            }

            auto ok = true;

            for (size_t done = 0; ok && done < bytes.getDataSize();)
            {
                const auto num = ::write (fd, static_cast<const char*> (bytes.getData()) + done, bytes.getDataSize() - done);
                ok = num > 0 || (num < 0 && errno == EINTR);
                done += num > 0 ? (size_t) num : 0;
            }

            ok = ::close (fd) == 0 && ok;

            if (ok && ::rename (path.c_str(), target.getFullPathName().toRawUTF8()) == 0)
                return true;

            ::unlink (path.c_str());
            return false;
        }

        return false;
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

    const auto entry = entryAfter (readRecord (outputDir, job), { firstLine, describeOutputLine (*output), describeInputLine (job.input, *input), describeSettingsLine (settings) });
    return entry.has_value() && entry->isNotEmpty();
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

    if (auto created = createFolder (file.getParentDirectory()); created.failed())
        return fail (created.getErrorMessage());

    const auto text = juce::StringArray { firstLine, describeOutputLine (*output), describeInputLine (job.input, *input), describeSettingsLine (settings), reportEntry }
                          .joinIntoString ("\n");

    // Whole or not at all: a run stopped half way leaves the old record, which no
    // longer matches the new output, or none.
    if (! replaceThroughTemporary (file, text))
        return fail ("the disk refused it");

    return juce::Result::ok();
}

juce::String readReportEntry (const juce::File& outputDir, const RenderJob& job)
{
    const auto record = readRecord (outputDir, job);

    // Past the four lines that say what the entry is of.
    auto start = 0;

    for (int line = 0; line < 4; ++line)
    {
        const auto end = record.indexOfChar (start, '\n');

        if (end < 0)
            return {};

        start = end + 1;
    }

    return record.substring (start);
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
