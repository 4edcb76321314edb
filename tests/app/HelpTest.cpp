// Help contexts resolve to the installed pages and to anchors those pages have.
#include <gtest/gtest.h>

#include <QFile>

#include "app/Help.h"

// Each context must give a local file under /help/, the expected fragment, a page that opens, and
// the anchor present in that page.
TEST(Help, ContextsResolveToPagesAndAnchorsThatExist)
{
    struct Case {
        uint32_t context;
        const char* page;
        const char* anchor;
    };
    // Two contexts, 0 among them, are expected to give index.htm with no fragment.
    const Case cases[] = {
        {0x20093, "Presentation Options.htm", "Timing"}, {0x20099, "Presentation Options.htm", "Audio"},
        {0x2009A, "Presentation Options.htm", "Slide"},  {0x2009B, "Presentation Options.htm", "Conversion"},
        {0x200A8, "Presentation Options.htm", "Music"},  {0x24EC0, "Video Settings.htm", ""},
        {0x24ECB, "Video Settings.htm", ""},             {0, "index.htm", ""},
        {0x20066, "index.htm", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        const QUrl url = app::GetHelpUrl(c.context);
        ASSERT_TRUE(url.isLocalFile());
        EXPECT_TRUE(url.toLocalFile().endsWith(QString("/help/") + c.page));
        EXPECT_EQ(url.fragment(), c.anchor);
        QFile page(url.toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << url.toLocalFile().toStdString();
        const QByteArray html = page.readAll();
        // An empty anchor skips the id check. A non-empty one must appear as the exact bytes
        // id="anchor" in the page.
        if (*c.anchor) {
            EXPECT_TRUE(html.contains(QByteArray("id=\"") + c.anchor + "\"")) << c.anchor;
        }
    }
}
