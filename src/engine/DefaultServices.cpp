// The real components of this build (see DefaultServices.h).
#include "engine/DefaultServices.h"

#include "diagnostics/Log.h"
#include "engine/ConversionNoAnimations.h"
#include "engine/ConversionWithAnimations.h"
#include "engine/ManualConversion.h"
#include "engine/RenderedConversion.h"
#include "engine/RunDvdStep.h"
#include "media/AudioAssembler.h"
#include "media/EmbedMultimedia.h"
#include "office/Office.h"
#include "pulse/SourceRecording.h"

namespace {

// Each creator dereferences the params pointer and builds the named variant with it and the run's
// index, so the caller must pass a non-null pointer.
template <typename Conversion>
ConversionCreator CreatorOf()
{
    return [](ConversionParams* params, int index) -> std::unique_ptr<CSingleConversion> {
        return std::make_unique<Conversion>(*params, index);
    };
}

// Fills an AudioAssembler from the request and assembles the track. If InitAudioAssembler fails,
// the failure is logged and E_FAIL returned before the speech file and spans are set. Otherwise
// the speech fields are set after initialisation, and AssembleAudio's result is returned over the
// request's window and loop.
HRESULT AssembleSoundTrack(const SoundTrackRequest& request)
{
    AudioAssembler assembly;
    assembly.pProgress = request.progress;
    if (!InitAudioAssembler(request.workFolder, assembly, request.writer, request.layers, request.recordingsFolder,
                            request.narrationFile, request.duration)) {
        LogTrace("Error initializing audio assembler");
        return E_FAIL;
    }
    assembly.speechFile = request.speechFile;
    assembly.speechSpans = request.speechSpans;
    return AssembleAudio(assembly, request.playlist, request.windowStart, request.windowEnd, request.loop);
}

// Adapts the by-reference params to EmbedMultimedia, which takes a pointer; its result is returned
// unchanged.
HRESULT EmbedMovies(const std::string& videoFile, CProgressHandler* progress, const CFFMediaInfoArray& layers,
                    const AVFileParams& params)
{
    return EmbedMultimedia(videoFile, progress, layers, &params);
}

} // namespace

// Fills one ConversionServices value with this build's components, including creators for four
// variants keyed by NoAnimations, WithAnimations, Rendered and Manual.
ConversionServices DefaultConversionServices()
{
    ConversionServices services;
    // The office factory's error text goes back through the caller's string.
    services.officeFactory = [](std::string& error) { return office::CreateOfficeApplication(error); };
    // Sets the office display's OpenGL choice, then fits the display to the requested width and
    // height.
    services.prepareDisplay = [](const DisplayNeeds& needs) {
        office::SetDisplayOpenGl(needs.openGl);
        office::FitDisplayTo(needs.width, needs.height);
    };
    services.soundTrackAssembler = AssembleSoundTrack;
    services.movieEmbedder = EmbedMovies;
    services.creators[NoAnimations] = CreatorOf<CConversionNoAnimations>();
    // The show recorded as it plays, or rendered on the office's virtual clock.
    services.creators[WithAnimations] = CreatorOf<CConversionWithAnimations>();
    services.creators[Rendered] = CreatorOf<CRenderedConversion>();
    services.officeEnvironment = [](const std::vector<std::string>& entries) {
        office::SetOfficeEnvironment(entries);
    };
    services.creators[Manual] = CreatorOf<CManualConversion>();
    // The default source of the user's sound server.
    services.narrationInput = pulse::SourceRecordingOpener();
    // Authors the image; only a front end that can ask about burning burns.
    services.dvdStep = MakeDvdStep(nullptr);
    return services;
}
