#pragma once
// The image builder behind the C interface: keeps the titles, the menu and the
// output folder of one build and authors the image with dvdauthor (menu buttons
// with spumux). The image is authored in a scratch folder beside "DVD" and moved
// into place only when complete, so a failed or stopped build leaves no
// half-written image.
#include <atomic>
#include <string>
#include <vector>

#include "dvdimager/DVDImageBuild.h"
#include "dvdimager/HighlightPicture.h"

namespace dvdimager {

class CDvdImageBuilder {
public:
    CDvdImageBuilder() = default;
    ~CDvdImageBuilder();
    CDvdImageBuilder(const CDvdImageBuilder&) = delete;
    CDvdImageBuilder& operator=(const CDvdImageBuilder&) = delete;

    bool SetSingleTitle(const std::string& path);
    bool LoadMenuIni(const std::string& path);
    bool SetOutputFolder(const std::string& folder);
    bool SetProgressCallback(DVDImageBuildProgressCallback callback, void* userData);
    bool CreateMenuImages();
    bool Build();
    void Stop() { m_stop.store(true); }

    // What the last failing tool printed last (for the caller's log).
    const std::string& LastError() const { return m_lastError; }

private:
    struct Title {
        std::string file;
        MenuArea area;
    };

    bool MakeScratch();
    void RemoveScratch();
    bool PrepareMenu(int lastStep);
    bool WriteAuthorXml(const std::string& xmlPath, bool pal, const std::vector<std::string>& sources) const;
    // The command (ending in '|', which dvdauthor runs and reads) that turns a
    // title into a DVD program stream with navigation packs on the fly.
    static std::string TitleSource(const std::string& file);
    void Report(float percent, int step, int lastStep);
    void Fail(std::string text);

    std::vector<Title> m_titles;
    bool m_withMenu = false;
    std::string m_menuVideo;
    std::string m_outputFolder;
    std::string m_scratch;
    std::string m_menuReady; // the menu with its buttons, as dvdauthor takes it
    bool m_menuImagesReady = false;
    int m_frameWidth = 720;
    int m_frameHeight = 480;
    DVDImageBuildProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::atomic<bool> m_stop{false};
    std::string m_lastError;
};

} // namespace dvdimager
