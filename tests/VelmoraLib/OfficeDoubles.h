#pragma once
// Scripted stand-ins for the office: an application that opens scripted
// presentations, for the session's unit tests.
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "office/Office.h"

namespace officetest {

struct FakeSlide {
    office::SlideTiming timing;
    int effects = 0;
    std::string name;
};

// Writes a BMP (24 bits, bottom-up) of one colour.
inline void WriteBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    uint32_t row = static_cast<uint32_t>((width * 3 + 3) & ~3);
    uint32_t size = 54 + row * static_cast<uint32_t>(height);
    std::string bytes(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = 54 + y * row + x * 3;
            bytes[at] = static_cast<char>(b);
            bytes[at + 1] = static_cast<char>(g);
            bytes[at + 2] = static_cast<char>(r);
        }
    std::ofstream(path, std::ios::binary) << bytes;
}

class FakeView : public office::CAbstractSlideShowView {
public:
    explicit FakeView(std::vector<std::string>* calls) : m_calls(calls) {}
    void SetState(int state) override { m_calls->push_back("State=" + std::to_string(state)); }
    int GetState() override { return 1; }
    void Next() override { m_calls->push_back("Next"); }
    void GotoSlide(int index, bool) override { m_calls->push_back("GotoSlide " + std::to_string(index)); }
    void Exit() override { m_calls->push_back("Exit"); }
    int CurrentShowPosition() override { return 1; }
    bool IsRunning() override { return true; }

private:
    std::vector<std::string>* m_calls;
};

class FakePresentation : public office::CAbstractPresentation {
public:
    std::vector<FakeSlide> slides;
    office::PageSize pageSize{720, 540};
    office::ShowSettings show;
    int connectResult = 0;
    office::CAbstractOfficeEvents* events = nullptr;
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> exportSizes;
    std::function<void(int slide, const std::string& path, int w, int h)> exporter;
    bool closeThrows = false;
    unsigned long frameWindow = 0x200001;
    std::vector<std::string> warnings;
    std::map<int, std::vector<office::ShapeInfo>> shapes;

    std::string Name() override { return "Deck.pptx"; }
    std::string Path() override { return "/decks"; }
    std::vector<std::string> LoadWarnings() override { return warnings; }
    int SlideCount() override { return static_cast<int>(slides.size()); }
    std::string SlideName(int slide) override { return slides.at(slide - 1).name; }
    office::SlideTiming GetTiming(int slide) override { return slides.at(slide - 1).timing; }
    void SetTiming(int slide, const office::SlideTiming& timing) override { slides.at(slide - 1).timing = timing; }
    int CountTriggeredEffects(int slide) override { return slides.at(slide - 1).effects; }
    std::map<int, double> clickSteps;
    int AutomateClickSteps(int slide, double seconds, bool) override
    {
        clickSteps[slide] = seconds;
        return slides.at(slide - 1).effects;
    }
    office::PageSize GetPageSize() override { return pageSize; }
    void SetPageSize(const office::PageSize& size) override { pageSize = size; }
    void ExportSlide(int slide, const std::string& path, int width, int height) override
    {
        exportSizes.emplace_back(width, height);
        if (exporter)
            exporter(slide, path, width, height);
        else
            WriteBmp(path, width, height, 255, 255, 255);
    }
    void AddBlankSlide(int index) override
    {
        calls.push_back("AddBlankSlide " + std::to_string(index));
        slides.insert(slides.begin() + (index - 1), FakeSlide{});
    }
    std::vector<office::ShapeInfo> GetShapes(int slide) override { return shapes[slide]; }
    // Speaker notes and titles by slide; notesError makes reading them fail.
    std::map<int, office::SlideNotes> notes;
    std::string notesError;
    office::SlideNotes GetSlideNotes(int slide) override
    {
        if (!notesError.empty())
            throw office::COfficeError(notesError);
        return notes[slide];
    }
    office::ShowSettings GetShowSettings() override { return show; }
    void SetShowSettings(const office::ShowSettings& settings) override { show = settings; }
    // Outlives the presentation, which its session owns and destroys.
    std::shared_ptr<int> unsubscriptions = std::make_shared<int>(0);
    int ConnectEvents(office::CAbstractOfficeEvents* e) override
    {
        if (e && connectResult != 0)
            return connectResult;
        if (!e && events)
            ++*unsubscriptions;
        events = e;
        return 0;
    }
    std::unique_ptr<office::CAbstractSlideShowView> RunSlideShow() override
    {
        calls.push_back("Run");
        return std::make_unique<FakeView>(&calls);
    }
    std::unique_ptr<office::CAbstractSlideShowView> GetSlideShowView() override { return nullptr; }
    office::FrameInfo GetFrame() override
    {
        office::FrameInfo info;
        info.frameWindow = frameWindow;
        return info;
    }
    void Close() override
    {
        calls.push_back("Close");
        if (closeThrows)
            throw office::COfficeError("the office went away");
    }
};

// An application whose Open hands out the presentation prepared by the test
// (once), then those queued, null, or an error.
class FakeApplication : public office::CAbstractOfficeApplication {
public:
    std::unique_ptr<FakePresentation> next;
    std::vector<std::unique_ptr<FakePresentation>> queued;
    FakePresentation* opened = nullptr;
    bool openThrows = false;
    bool addInsThrow = false;
    std::string version = "7.4.7.2";
    std::vector<std::string> addIns = {"Solver"};
    int quits = 0;

    std::string Version() override { return version; }
    std::string Build() override { return version; }
    std::string OperatingSystem() override { return "Linux"; }
    std::string ProductCode() override { return "LibreOffice 7.4"; }
    std::vector<std::string> AddIns() override
    {
        if (addInsThrow)
            throw office::COfficeError("the extension manager is gone");
        return addIns;
    }
    std::vector<office::FileType> FileTypes() override
    {
        return {{"All Files", "*.*"}, {"PowerPoint Presentation", "*.pptx"}};
    }
    std::unique_ptr<office::CAbstractPresentation> Open(const std::string&, bool, bool) override
    {
        if (openThrows)
            throw office::COfficeError("the file is damaged");
        if (!next && !queued.empty()) {
            next = std::move(queued.front());
            queued.erase(queued.begin());
        }
        opened = next.get();
        return std::move(next);
    }
    int PresentationCount() override { return 0; }
    void EndAllSlideShows() override {}
    void Quit() override { ++quits; }
    void Terminate() override { ++quits; }
    std::string DisplayName() override { return ":none"; }
};

} // namespace officetest
