#pragma once

#include "run/RenderJob.h"

/** The jobs a JobRunner renders, each made whole only when it is needed, so that
    a plan of any size holds for each output only what tells it apart.
*/
class JobList
{
public:
    virtual ~JobList() = default;

    /** What the order of rendering goes by, known without making the job. */
    struct Grouping
    {
        int setIndex = 0;
        double sampleRate = 0.0;
        int numChannels = 0;
        bool upToDate = false;
    };

    virtual size_t size() const = 0;
    virtual RenderJob at (size_t index) const = 0;
    virtual Grouping groupingOf (size_t index) const = 0;
};
