#pragma once
// Wrappers of the real office for the capture's integration tests: every call
// goes on to the real office, and a test overrides the few calls it changes
// (an office killed as the show starts, a show that never leaves its last
// slide).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "office/Office.h"

namespace officewrap {

class ForwardingView : public office::CAbstractSlideShowView {
public:
    explicit ForwardingView(std::unique_ptr<office::CAbstractSlideShowView> real) : m_real(std::move(real)) {}

    void SetState(int state) override { m_real->SetState(state); }
    int GetState() override { return m_real->GetState(); }
    void Next() override { m_real->Next(); }
    void GotoSlide(int index, bool reset) override { m_real->GotoSlide(index, reset); }
    void Exit() override { m_real->Exit(); }
    int CurrentShowPosition() override { return m_real->CurrentShowPosition(); }
    bool IsRunning() override { return m_real->IsRunning(); }

protected:
    std::unique_ptr<office::CAbstractSlideShowView> m_real;
};

class ForwardingPresentation : public office::CAbstractPresentation {
public:
    explicit ForwardingPresentation(std::unique_ptr<office::CAbstractPresentation> real) : m_real(std::move(real)) {}

    std::string Name() override { return m_real->Name(); }
    std::string Path() override { return m_real->Path(); }
    std::vector<std::string> LoadWarnings() override { return m_real->LoadWarnings(); }
    int SlideCount() override { return m_real->SlideCount(); }
    std::string SlideName(int slide) override { return m_real->SlideName(slide); }
    office::SlideTiming GetTiming(int slide) override { return m_real->GetTiming(slide); }
    void SetTiming(int slide, const office::SlideTiming& timing) override { m_real->SetTiming(slide, timing); }
    int CountTriggeredEffects(int slide) override { return m_real->CountTriggeredEffects(slide); }
    int AutomateClickSteps(int slide, double seconds, bool deckTiming) override
    {
        return m_real->AutomateClickSteps(slide, seconds, deckTiming);
    }
    bool IsAdvanceTimeExact(int slide) override { return m_real->IsAdvanceTimeExact(slide); }
    office::PageSize GetPageSize() override { return m_real->GetPageSize(); }
    void SetPageSize(const office::PageSize& size) override { m_real->SetPageSize(size); }
    void ExportSlide(int slide, const std::string& path, int width, int height) override
    {
        m_real->ExportSlide(slide, path, width, height);
    }
    void AddBlankSlide(int index) override { m_real->AddBlankSlide(index); }
    std::vector<office::ShapeInfo> GetShapes(int slide) override { return m_real->GetShapes(slide); }
    office::SlideNotes GetSlideNotes(int slide) override { return m_real->GetSlideNotes(slide); }
    office::ShowSettings GetShowSettings() override { return m_real->GetShowSettings(); }
    void SetShowSettings(const office::ShowSettings& settings) override { m_real->SetShowSettings(settings); }
    int ConnectEvents(office::CAbstractOfficeEvents* events) override { return m_real->ConnectEvents(events); }
    std::unique_ptr<office::CAbstractSlideShowView> RunSlideShow() override { return m_real->RunSlideShow(); }
    std::unique_ptr<office::CAbstractSlideShowView> GetSlideShowView() override { return m_real->GetSlideShowView(); }
    office::FrameInfo GetFrame() override { return m_real->GetFrame(); }
    void Close() override { m_real->Close(); }

protected:
    std::unique_ptr<office::CAbstractPresentation> m_real;
};

// The real office application; what it opens comes wrapped by wrap.
class WrappingApplication : public office::CAbstractOfficeApplication {
public:
    using Wrap =
        std::function<std::unique_ptr<office::CAbstractPresentation>(std::unique_ptr<office::CAbstractPresentation>)>;

    WrappingApplication(std::shared_ptr<office::CAbstractOfficeApplication> real, Wrap wrap)
        : m_real(std::move(real)), m_wrap(std::move(wrap))
    {
    }

    std::unique_ptr<office::CAbstractPresentation> Open(const std::string& path, bool readOnly, bool withWindow) override
    {
        std::unique_ptr<office::CAbstractPresentation> real = m_real->Open(path, readOnly, withWindow);
        return real ? m_wrap(std::move(real)) : nullptr;
    }

    std::string Version() override { return m_real->Version(); }
    std::string Build() override { return m_real->Build(); }
    std::string OperatingSystem() override { return m_real->OperatingSystem(); }
    std::string ProductCode() override { return m_real->ProductCode(); }
    std::vector<std::string> AddIns() override { return m_real->AddIns(); }
    std::vector<office::FileType> FileTypes() override { return m_real->FileTypes(); }
    int PresentationCount() override { return m_real->PresentationCount(); }
    void EndAllSlideShows() override { m_real->EndAllSlideShows(); }
    void Quit() override { m_real->Quit(); }
    void Terminate() override { m_real->Terminate(); }
    std::string DisplayName() override { return m_real->DisplayName(); }

private:
    std::shared_ptr<office::CAbstractOfficeApplication> m_real;
    Wrap m_wrap;
};

} // namespace officewrap
