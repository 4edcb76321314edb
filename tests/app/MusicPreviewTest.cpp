// The music preview into a private PulseAudio daemon's null sink: a
// project-made tone is heard on the sink's monitor and the player ends by
// itself; Stop removes the stream at once; a damaged file and an unreachable
// server are refused, the music page saying so and staying usable.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "VelmoraLib/include/ConversionSettings.h"
#include "app/ModalDriver.h"
#include "app/ToneFile.h"
#include "pulse/PulseConnection.h"
#include "pulse/PulseDaemon.h"
#include "pulse/PulseRecorder.h"
#include "ui/MusicPage.h"
#include "ui/MusicPreviewPlayer.h"
#include "ui/VelmoraMsgBox.h"

namespace fs = std::filesystem;
using desktop_test::CModalDriver;
using desktop_test::IsBox;

namespace {

constexpr const char* kSink = "preview_test";

class MusicPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::path(std::getenv("KORVANE_TEST_ROOT")) / "preview";
        fs::create_directories(m_folder);
        std::string error;
        ASSERT_TRUE(m_daemon.Start((m_folder / "pulse").string(), 30000, error)) << error;
        ASSERT_TRUE(m_connection.Connect(m_daemon.ServerString(), 10000, error)) << error;
        ASSERT_TRUE(m_connection.LoadModule("module-null-sink", std::string("sink_name=") + kSink, error)) << error;
    }
    void TearDown() override
    {
        m_recorder.reset();
        m_connection.Disconnect();
        m_daemon.Stop();
    }

    ui::SoundOutput Output() const { return {m_daemon.ServerString(), kSink}; }

    void StartRecording()
    {
        m_recorder = std::make_unique<pulse::CPulseRecorder>(m_connection);
        std::string error;
        const std::string path = (m_folder / "monitor.wav").string();
        ASSERT_TRUE(m_recorder->Start(std::string(kSink) + ".monitor", [path](uint32_t) { return path; }, error)) << error;
    }
    // Ends the recording; the loudest sample heard.
    int StopRecording()
    {
        EXPECT_TRUE(m_recorder->Stop());
        return desktop_test::PeakOfWav(m_folder / "monitor.wav");
    }
    size_t OurStreams() { return m_connection.ListSinkInputs().size(); }

    fs::path m_folder;
    pulse::CPulseDaemon m_daemon;
    pulse::CPulseConnection m_connection;
    std::unique_ptr<pulse::CPulseRecorder> m_recorder;
};

} // namespace

TEST_F(MusicPreview, PlaysAToneToItsEndAndCanPlayAgain)
{
    const fs::path tone = desktop_test::MakeTone(m_folder / "tone.wav", 1.0);
    ui::CMusicPreviewPlayer player(Output());
    StartRecording();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(player.OpenPreview(tone.string()));
        ASSERT_TRUE(player.PlayPreview()) << player.GetLastError();
        EXPECT_TRUE(player.IsPlaying());
        // The end of the file ends the playing by itself (1 s of sound).
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player.IsPlaying(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return OurStreams() == 0; }, 10000));
    }
    EXPECT_GT(StopRecording(), 8000);  // the tone is at half scale (16000)
}

TEST_F(MusicPreview, StopEndsTheSoundAtOnce)
{
    const fs::path tone = desktop_test::MakeTone(m_folder / "long.wav", 30.0);
    ui::CMusicPreviewPlayer player(Output());
    ASSERT_TRUE(player.OpenPreview(tone.string()));
    ASSERT_TRUE(player.PlayPreview()) << player.GetLastError();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OurStreams() == 1; }, 10000));
    player.StopPreview();
    EXPECT_FALSE(player.IsPlaying());
    // The stream is gone when Stop returns: nothing more is heard.
    EXPECT_EQ(OurStreams(), 0u);
}

TEST_F(MusicPreview, RefusesWhatItCannotPlay)
{
    const fs::path damaged = m_folder / "damaged.wav";
    std::ofstream(damaged) << "RIFF\x24\x00\x00\x00WAVEfmt garbage that no reader takes";
    ui::CMusicPreviewPlayer player(Output());
    EXPECT_FALSE(player.OpenPreview(damaged.string()));
    EXPECT_FALSE(player.PlayPreview());
    EXPECT_FALSE(player.OpenPreview((m_folder / "missing.mp3").string()));

    // No server at that address.
    const fs::path tone = desktop_test::MakeTone(m_folder / "tone.wav", 1.0);
    ui::CMusicPreviewPlayer nowhere({"unix:" + (m_folder / "no-server").string(), kSink});
    ASSERT_TRUE(nowhere.OpenPreview(tone.string()));
    EXPECT_FALSE(nowhere.PlayPreview());
    EXPECT_NE(nowhere.GetLastError().find("cannot be reached"), std::string::npos) << nowhere.GetLastError();
    EXPECT_FALSE(nowhere.IsPlaying());
}

TEST_F(MusicPreview, MusicPagePlaysStopsAndSaysWhenItCannot)
{
    const fs::path tone = desktop_test::MakeTone(m_folder / "tone.wav", 1.0);
    const fs::path longTone = desktop_test::MakeTone(m_folder / "long.wav", 30.0);
    CConversionSettings settings;
    ui::CMusicPage page(settings, Output(), nullptr);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 10000));
    ASSERT_TRUE(page.AddMusicFile(tone.string()));
    ASSERT_TRUE(page.AddMusicFile(longTone.string()));
    QPushButton* play = page.GetPlayButton();

    // Without a selected row Play does nothing.
    page.GetList()->clearSelection();
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(play->text(), "Play");

    // The short tone plays to its end; the button comes back by itself.
    page.GetList()->setCurrentItem(page.GetList()->topLevelItem(0));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(play->text(), "Stop");
    EXPECT_TRUE(QTest::qWaitFor([&] { return play->text() == "Play"; }, 30000));

    // The long one is stopped by the button.
    page.GetList()->setCurrentItem(page.GetList()->topLevelItem(1));
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(play->text(), "Stop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return OurStreams() == 1; }, 10000));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(OurStreams(), 0u);

    // A file that became unreadable is refused with its name; the page stays usable.
    std::ofstream(tone, std::ios::trunc) << "no longer a wave file";
    page.GetList()->setCurrentItem(page.GetList()->topLevelItem(0));
    CModalDriver driver;
    driver.Then(IsBox(QString::fromStdString("'" + tone.string() + "' cannot be played")),
                [](QWidget* m) { desktop_test::ClickButton(m, ui::IDOK); });
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(driver.AllDone());
    EXPECT_EQ(play->text(), "Play");
    EXPECT_TRUE(page.isEnabled());

    // Closing the page while it plays stops the sound.
    page.GetList()->setCurrentItem(page.GetList()->topLevelItem(1));
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OurStreams() == 1; }, 10000));
    page.StopPlaying();
    EXPECT_EQ(OurStreams(), 0u);
}
