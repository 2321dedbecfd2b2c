#include "InputTree.h"

#include "commandline/RenderOptions.h"
#include "plan/RenderPlan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace InputTree
{
namespace
{
    bool isAudio (const juce::File& file)
    {
        return file.hasFileExtension (RenderOptions::audioExtensions) && ! file.isHidden();
    }

    /** What is in a folder, hidden entries left out: each entry's file, whether it is a
        folder (through a link) and whether it is a link. The kinds come with the names
        where the file system gives them, so that a tree of many files costs no system
        call for each but the identity of those kept; JUCE's iterator makes three.
    */
    template <typename Visit>
    void forEachChild (const juce::File& folder, Visit&& visit)
    {
        namespace fs = std::filesystem;
        std::error_code error;

        for (fs::directory_iterator it (folder.getFullPathName().toStdString(), error), end; ! error && it != end; it.increment (error))
        {
            const auto name = juce::String::fromUTF8 (it->path().filename().c_str());

            if (name.startsWithChar ('.'))
                continue;

            std::error_code kindError;
            const auto isLink = it->is_symlink (kindError);
            const auto isFolder = it->is_directory (kindError);
            visit (folder.getChildFile (name), isFolder, isLink);
        }
    }

    juce::String join (const juce::String& folder, const juce::String& name)
    {
        return folder.isEmpty() ? name : folder + "/" + name;
    }

    /** Sorts by a name worked out once for each, not at every comparison. */
    template <typename Item, typename GetName>
    void sortByName (std::vector<Item>& items, GetName getName)
    {
        std::vector<std::pair<juce::String, size_t>> names;
        names.reserve (items.size());

        for (size_t i = 0; i < items.size(); ++i)
            names.emplace_back (getName (items[i]), i);

        std::stable_sort (names.begin(), names.end(), [] (const auto& a, const auto& b)
                          { return a.first.compare (b.first) < 0; });
        std::vector<Item> sorted;
        sorted.reserve (items.size());

        for (const auto& name : names)
            sorted.push_back (std::move (items[name.second]));

        items = std::move (sorted);
    }

    /** The audio files directly in a folder, in name order, as without --recursive. */
    std::vector<Input> listFolder (const juce::File& folder)
    {
        std::vector<Input> found;

        forEachChild (folder, [&] (const juce::File& child, bool isFolder, bool)
                      {
                          if (! isFolder && isAudio (child))
                              found.push_back ({ child, {}, FileIdentity::of (child).value_or (FileIdentity {}) }); });

        sortByName (found, [] (const Input& input)
                    { return input.file.getFileName(); });
        return found;
    }

    /** Walks a tree: first everything reached without following a link, then the
        linked folders that lead somewhere not yet walked, so that the names of the
        outputs come from the real places, whatever order the links sort in.
    */
    class TreeWalk
    {
    public:
        /** The output folder counts as walked already. */
        explicit TreeWalk (const juce::File& outputDir)
        {
            if (const auto id = FileIdentity::of (outputDir))
                walked.insert (*id);
        }

        std::vector<Input> run (const juce::File& root)
        {
            if (const auto id = FileIdentity::of (root))
                walked.insert (*id);

            walk (root, {});

            for (size_t i = 0; i < linkedFolders.size(); ++i)
            {
                const auto [folder, relative] = linkedFolders[i];

                if (const auto id = FileIdentity::of (folder); id.has_value() && walked.insert (*id).second)
                    walk (folder, relative);
            }

            return keepEachFileOnce();
        }

    private:
        struct Found
        {
            Input input;
            bool isLink;
        };

        std::set<FileIdentity> walked;
        std::vector<std::pair<juce::File, juce::String>> linkedFolders;
        std::vector<Found> files;

        void walk (const juce::File& folder, const juce::String& relative)
        {
            forEachChild (folder, [&] (const juce::File& child, bool isFolder, bool isLink)
                          {
                              if (isFolder)
                              {
                                  if (isLink)
                                      linkedFolders.emplace_back (child, join (relative, child.getFileName()));
                                  else if (const auto id = FileIdentity::of (child); id.has_value() && walked.insert (*id).second)
                                      walk (child, join (relative, child.getFileName()));
                              }
                              else if (isAudio (child))
                              {
                                  files.push_back ({ { child, relative, FileIdentity::of (child).value_or (FileIdentity {}) }, isLink });
                              } });
        }

        /** A link to a file that the tree holds already is dropped, the file kept. */
        std::vector<Input> keepEachFileOnce()
        {
            sortByName (files, [] (const Found& found)
                        { return found.input.getRelativeName(); });
            std::set<FileIdentity> real;

            for (const auto& found : files)
                if (! found.isLink)
                    real.insert (found.input.identity);

            std::set<FileIdentity> linked;
            std::vector<Input> kept;

            for (const auto& found : files)
                if (! found.isLink || (real.count (found.input.identity) == 0 && linked.insert (found.input.identity).second))
                    kept.push_back (found.input);

            return kept;
        }
    };

    /** Names the first input that repeats an earlier one, after sorting by identity. */
    juce::Result checkEachGivenOnce (const std::vector<Input>& inputs)
    {
        std::map<FileIdentity, size_t> first;
        auto repeated = inputs.size();

        for (size_t i = 0; i < inputs.size(); ++i)
            if (! first.emplace (inputs[i].identity, i).second)
                repeated = std::min (repeated, i);

        if (repeated < inputs.size())
            return juce::Result::fail ("the input " + inputs[repeated].file.getFullPathName() + " is given twice");

        return juce::Result::ok();
    }
} // namespace

juce::String Input::getRelativeName() const
{
    return join (folder, file.getFileName());
}

juce::Result expand (const juce::StringArray& paths, bool recursive, const juce::File& outputDir, std::vector<Input>& inputs)
{
    for (const auto& path : paths)
    {
        const auto file = RenderPlan::resolve (path);

        if (file.isDirectory())
        {
            auto found = recursive ? TreeWalk (outputDir).run (file) : listFolder (file);

            if (found.empty())
                return juce::Result::fail ("the folder " + file.getFullPathName() + " holds no WAV, AIFF or FLAC files"
                                           + (recursive ? ", nor do its subfolders" : ""));

            inputs.insert (inputs.end(), found.begin(), found.end());
        }
        else if (! file.existsAsFile())
        {
            return juce::Result::fail ("the input " + file.getFullPathName() + " does not exist");
        }
        else
        {
            inputs.push_back ({ file, {}, FileIdentity::of (file).value_or (FileIdentity {}) });
        }
    }

    return checkEachGivenOnce (inputs);
}
} // namespace InputTree
