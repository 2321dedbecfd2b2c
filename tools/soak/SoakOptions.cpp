/*
 * Turns the command line into a set of options, or into a message that says what is wrong with it.
 * The parser walks the arguments once, from left to right, and passes numeric values through a
 * helper that checks form and range. The sampling interval depends on the duration, so both are
 * settled after the walk and may come in either order. The caller's options are assigned in one
 * step at the end, so a failure leaves them as they were.
 */
#include "SoakOptions.h"

namespace
{
// Both bounds are inclusive. Malformed text leaves value alone, but a number out of range has
// already been stored in it, so check the result first.
juce::Result parseNumber (const juce::String& name, const juce::String& text, double minimum, double maximum, double& value)
{
    const auto trimmed = text.trim();

    // Signs and exponents are refused, so "-5" and "1e3" fail here. Without a point both searches
    // give -1 and agree; "1.2.3" gives 1 and 3 and fails.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return juce::Result::fail (name + " needs a number, not \"" + text + "\"");

    value = trimmed.getDoubleValue();

    if (value < minimum || value > maximum)
        return juce::Result::fail (name + " must be between " + juce::String (minimum) + " and " + juce::String (maximum) + ", not " + trimmed);

    return juce::Result::ok();
}
} // namespace

// The defaults and the warm-up rule are written out by hand here, so a change to them elsewhere
// must be repeated in this text.
const char* SoakOptions::usage()
{
    return "usage: mistwright-soak [--minutes M | --seconds S] [--instances N] [--report FILE.csv]\n"
           "                       [--seed N] [--sample-seconds S] [--no-windows]\n"
           "\n"
           "Hosts N instances of the plug-in (default 4) for the given time (default 60 s):\n"
           "an audio thread per instance processes stereo noise, re-prepares at changing\n"
           "rates and block sizes and switches between realtime and offline; another\n"
           "thread automates every parameter, another saves and restores state and checks\n"
           "each restore; the main thread opens and closes the editors. Every output block\n"
           "must be finite and every restored state must save back exactly. Resident\n"
           "memory, heap, threads and open handles are sampled, and with windows the X\n"
           "server's windows, pixmaps and colormaps of this process's connections (through\n"
           "the X-Resource extension); all are written to the report, which must not exist\n"
           "yet, and none may grow after the warm-up (the first tenth, at least 30 s or\n"
           "half of a shorter run).\n"
           "Editors open in desktop windows (run under xvfb-run without a display) unless\n"
           "--no-windows is given. Exit status: 0 passed, 1 a check failed, 2 bad usage.\n";
}

juce::Result SoakOptions::parse (const juce::StringArray& arguments, SoakOptions& result)
{
    SoakOptions options;
    bool durationGiven = false, sampleGiven = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& name = arguments[i];

        if (name == "--help" || name == "-h")
        {
            // Parsing goes on, so a bad argument after --help still ends in an error.
            options.help = true;
            continue;
        }

        if (name == "--no-windows")
        {
            options.windows = false;
            continue;
        }

        // Keep this list in step with the branches below: a name without a branch would have its
        // value consumed and ignored.
        if (! name.startsWith ("--") || ! juce::StringArray { "--minutes", "--seconds", "--instances", "--report", "--seed", "--sample-seconds" }.contains (name))
            return juce::Result::fail ("unknown option \"" + name + "\"");

        if (i + 1 >= arguments.size())
            return juce::Result::fail (name + " needs a value");

        // Stepping i here keeps the loop from reading the value as an option.
        const auto& text = arguments[++i];
        double value = 0.0;

        if (name == "--minutes" || name == "--seconds")
        {
            // One flag serves both spellings, so repeating either fails too. Other options may
            // repeat, and the last one wins.
            if (durationGiven)
                return juce::Result::fail ("give the duration once, with --minutes or --seconds");

            const auto scale = name == "--minutes" ? 60.0 : 1.0;

            // The limits are one second to seven days in the option's own unit: --minutes accepts
            // up to 10080, and --minutes 2 stores 120 seconds.
            if (auto r = parseNumber (name, text, 1.0 / scale, 7.0 * 24.0 * 3600.0 / scale, value); r.failed())
                return r;

            options.durationSeconds = value * scale;
            durationGiven = true;
        }
        else if (name == "--instances")
        {
            if (auto r = parseNumber (name, text, 1.0, 32.0, value); r.failed())
                return r;

            // The helper lets a decimal point through, and the cast below would cut 2.5 to 2.
            if (! text.trim().containsOnly ("0123456789"))
                return juce::Result::fail ("--instances needs a whole number, not " + text);

            options.instances = (int) value;
        }
        else if (name == "--seed")
        {
            // Up to 1.0e15 a double holds every whole number exactly, and the seed times 1000, as
            // the soak uses it, still fits in 64 bits.
            if (auto r = parseNumber (name, text, 0.0, 1.0e15, value); r.failed())
                return r;

            if (! text.trim().containsOnly ("0123456789"))
                return juce::Result::fail ("--seed needs a whole number, not " + text);

            options.seed = (juce::int64) value;
        }
        else if (name == "--sample-seconds")
        {
            if (auto r = parseNumber (name, text, 0.1, 3600.0, value); r.failed())
                return r;

            options.sampleSeconds = value;
            sampleGiven = true;
        }
        else if (name == "--report")
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

            // Nothing is overwritten: an earlier run's figures stay where they are.
            if (file.exists())
                return juce::Result::fail ("the report " + file.getFullPathName() + " exists already; give another name");

            if (! file.getParentDirectory().isDirectory())
                return juce::Result::fail ("the report's folder " + file.getParentDirectory().getFullPathName() + " does not exist");

            options.reportFile = file;
        }
    }

    // A short try still gets a few samples in its warm-up and after it.
    if (! sampleGiven)
        options.sampleSeconds = juce::jlimit (0.5, 10.0, options.durationSeconds / 40.0);

    // This also checks the derived interval: a 60 s run gets 1.5 s and passes, while a 1 s run
    // gets the 0.5 s minimum, needs 2 s and fails unless a shorter interval is given.
    if (options.sampleSeconds * 4.0 > options.durationSeconds)
        return juce::Result::fail ("the run needs at least four samples: shorten --sample-seconds or lengthen the run");

    result = options;
    return juce::Result::ok();
}
