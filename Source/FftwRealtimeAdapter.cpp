/*  FFTW behind juce::dsp::FFT, without heap traffic while transforms run.

    JUCE plans its real-only transforms in place (FFTW_ESTIMATE | FFTW_UNALIGNED).
    For sizes from 256 up FFTW then picks buffered algorithms that allocate and free
    a buffer on every execution, which would put two allocations per channel and
    block on the audio thread, inside the convolution engine. Planned out of place,
    the same transforms run without allocating.

    The link routes the seven FFTW calls JUCE makes through here (-Wl,--wrap=..., set
    in CMakeLists.txt wherever FFTW is linked). Every plan JUCE gets is a Plan; a real
    transform that JUCE plans in place is planned out of place into a scratch buffer
    owned by that plan, and its result is copied back. Plans are still made and
    destroyed where JUCE makes and destroys them, under JUCE's plan lock.
*/

#include <fftw3.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

extern "C"
{
    fftwf_plan __real_fftwf_plan_dft_1d (int, fftwf_complex*, fftwf_complex*, int, unsigned);
    fftwf_plan __real_fftwf_plan_dft_r2c_1d (int, float*, fftwf_complex*, unsigned);
    fftwf_plan __real_fftwf_plan_dft_c2r_1d (int, fftwf_complex*, float*, unsigned);
    void __real_fftwf_destroy_plan (fftwf_plan);
    void __real_fftwf_execute_dft (fftwf_plan, fftwf_complex*, fftwf_complex*);
    void __real_fftwf_execute_dft_r2c (fftwf_plan, float*, fftwf_complex*);
    void __real_fftwf_execute_dft_c2r (fftwf_plan, fftwf_complex*, float*);

    // What the linker puts in their place, defined below.
    fftwf_plan __wrap_fftwf_plan_dft_1d (int, fftwf_complex*, fftwf_complex*, int, unsigned);
    fftwf_plan __wrap_fftwf_plan_dft_r2c_1d (int, float*, fftwf_complex*, unsigned);
    fftwf_plan __wrap_fftwf_plan_dft_c2r_1d (int, fftwf_complex*, float*, unsigned);
    void __wrap_fftwf_destroy_plan (fftwf_plan);
    void __wrap_fftwf_execute_dft (fftwf_plan, fftwf_complex*, fftwf_complex*);
    void __wrap_fftwf_execute_dft_r2c (fftwf_plan, float*, fftwf_complex*);
    void __wrap_fftwf_execute_dft_c2r (fftwf_plan, fftwf_complex*, float*);
}

namespace
{
struct Plan
{
    fftwf_plan plan = nullptr;

    // Only for a real transform that was asked for in place: it receives the
    // result, numOutputFloats of them, which are then copied over the input.
    std::unique_ptr<float[]> scratch;
    size_t numOutputFloats = 0;

    // FFTW lets several threads execute one plan on different arrays; the shared
    // scratch does not, so its users take turns, as with JUCE's own fallback FFT.
    std::atomic_flag scratchInUse = ATOMIC_FLAG_INIT;
};

class ScratchLock
{
public:
    explicit ScratchLock (std::atomic_flag& flagToUse)
        : flag (flagToUse)
    {
        while (flag.test_and_set (std::memory_order_acquire))
            std::this_thread::yield();
    }

    ~ScratchLock() { flag.clear (std::memory_order_release); }

    ScratchLock (const ScratchLock&) = delete;
    ScratchLock& operator= (const ScratchLock&) = delete;

private:
    std::atomic_flag& flag;
};

fftwf_plan release (std::unique_ptr<Plan> plan)
{
    return plan->plan != nullptr ? reinterpret_cast<fftwf_plan> (plan.release()) : nullptr;
}

Plan& planOf (fftwf_plan handle) { return *reinterpret_cast<Plan*> (handle); }

bool isInPlace (const void* in, const void* out) { return in == out; }

/** Scratch for the result of a real transform of size n that was planned in place. */
float* addScratch (Plan& plan, int n, size_t numOutputFloats)
{
    plan.scratch = std::make_unique<float[]> (2 * ((size_t) n / 2 + 1));
    plan.numOutputFloats = numOutputFloats;
    return plan.scratch.get();
}
} // namespace

extern "C"
{
    fftwf_plan __wrap_fftwf_plan_dft_1d (int n, fftwf_complex* in, fftwf_complex* out, int sign, unsigned flags)
    {
        auto plan = std::make_unique<Plan>();
        plan->plan = __real_fftwf_plan_dft_1d (n, in, out, sign, flags);
        return release (std::move (plan));
    }

    fftwf_plan __wrap_fftwf_plan_dft_r2c_1d (int n, float* in, fftwf_complex* out, unsigned flags)
    {
        auto plan = std::make_unique<Plan>();

        if (isInPlace (in, out))
            out = reinterpret_cast<fftwf_complex*> (addScratch (*plan, n, 2 * ((size_t) n / 2 + 1)));

        plan->plan = __real_fftwf_plan_dft_r2c_1d (n, in, out, flags);
        return release (std::move (plan));
    }

    fftwf_plan __wrap_fftwf_plan_dft_c2r_1d (int n, fftwf_complex* in, float* out, unsigned flags)
    {
        auto plan = std::make_unique<Plan>();

        if (isInPlace (in, out))
            out = addScratch (*plan, n, (size_t) n);

        plan->plan = __real_fftwf_plan_dft_c2r_1d (n, in, out, flags);
        return release (std::move (plan));
    }

    void __wrap_fftwf_destroy_plan (fftwf_plan handle)
    {
        if (handle == nullptr)
            return;

        std::unique_ptr<Plan> plan (&planOf (handle));
        __real_fftwf_destroy_plan (plan->plan);
    }

    void __wrap_fftwf_execute_dft (fftwf_plan handle, fftwf_complex* in, fftwf_complex* out)
    {
        __real_fftwf_execute_dft (planOf (handle).plan, in, out);
    }

    void __wrap_fftwf_execute_dft_r2c (fftwf_plan handle, float* in, fftwf_complex* out)
    {
        auto& plan = planOf (handle);

        if (plan.scratch == nullptr || ! isInPlace (in, out))
        {
            __real_fftwf_execute_dft_r2c (plan.plan, in, out);
            return;
        }

        const ScratchLock lock (plan.scratchInUse);
        __real_fftwf_execute_dft_r2c (plan.plan, in, reinterpret_cast<fftwf_complex*> (plan.scratch.get()));
        std::memcpy (out, plan.scratch.get(), plan.numOutputFloats * sizeof (float));
    }

    void __wrap_fftwf_execute_dft_c2r (fftwf_plan handle, fftwf_complex* in, float* out)
    {
        auto& plan = planOf (handle);

        if (plan.scratch == nullptr || ! isInPlace (in, out))
        {
            __real_fftwf_execute_dft_c2r (plan.plan, in, out);
            return;
        }

        const ScratchLock lock (plan.scratchInUse);
        __real_fftwf_execute_dft_c2r (plan.plan, in, plan.scratch.get());
        std::memcpy (out, plan.scratch.get(), plan.numOutputFloats * sizeof (float));
    }
}
